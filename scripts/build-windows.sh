#!/usr/bin/env bash
# Cross-compiles the Windows application Zevo4W.exe on Debian with MinGW-w64.
#
#   scripts/build-windows.sh [TARGET...]     (default: Zevo4_Standalone)
#
# Debian's JUCE leaves the image codecs to the application, and Debian ships
# no MinGW build of libpng or libjpeg: both are cross-built once, statically,
# from Debian's own source packages into build/windows-deps and reused from
# then on (zlib comes from libz-mingw-w64-dev). The sources are fetched with
# a package list of this script's own; the machine's apt sources stay as
# they are. The application is built in build/windows; the program is
# build/windows/Zevo4_artefacts/Release/Standalone/Zevo4W.exe.
#
# ZEVO4_WINDOWS_JOBS limits the parallel build jobs (default: all CPUs);
# ZEVO4_TEST_CODE_OPTIONS gives the tests' own code compile options of its own.
set -euo pipefail

root="$(cd "$(dirname "$0")/.." && pwd)"
"$root/scripts/install-deps.sh" \
    g++-mingw-w64-x86-64-posix gcc-mingw-w64-x86-64-posix libz-mingw-w64-dev \
    wine wine64 dpkg-dev

jobs="${ZEVO4_WINDOWS_JOBS:-$(nproc)}"
toolchain="$root/cmake/mingw-w64-x86_64.cmake"
deps="$root/build/windows-deps"
prefix="$deps/prefix"
build="$root/build/windows"

#==============================================================================
build_dependencies ()
{
    local work="$deps/work"
    rm -rf "$work" "$prefix"
    mkdir -p "$work/apt/lists/partial" "$work/apt/cache/archives/partial" "$work/src"

    echo "=== windows: fetch the libpng and libjpeg-turbo sources"
    cat > "$work/apt/sources.list" <<'LIST'
deb-src [signed-by=/usr/share/keyrings/debian-archive-keyring.gpg] http://deb.debian.org/debian bookworm main
deb-src [signed-by=/usr/share/keyrings/debian-archive-keyring.gpg] http://deb.debian.org/debian bookworm-updates main
LIST
    local apt=(apt-get -q -o "Dir::Etc::SourceList=$work/apt/sources.list" -o Dir::Etc::SourceParts=/dev/null
               -o "Dir::State::Lists=$work/apt/lists" -o "Dir::Cache=$work/apt/cache"
               -o Debug::NoLocking=1 -o APT::Sandbox::User=root)
    "${apt[@]}" update > "$work/apt/update.log"
    (cd "$work/src" && "${apt[@]}" source --download-only libpng1.6 libjpeg-turbo > "$work/apt/source.log")

    for dsc in "$work"/src/*.dsc; do
        (cd "$work/src" && dpkg-source --no-check -x "$(basename "$dsc")" > /dev/null)
    done

    local png jpeg
    png="$(find "$work/src" -maxdepth 1 -type d -name 'libpng1.6-*' | head -n1)"
    jpeg="$(find "$work/src" -maxdepth 1 -type d -name 'libjpeg-turbo-*' | head -n1)"

    local common=(-G Ninja -DCMAKE_BUILD_TYPE=Release -DCMAKE_TOOLCHAIN_FILE="$toolchain"
                  -DCMAKE_INSTALL_PREFIX="$prefix" -DCMAKE_POSITION_INDEPENDENT_CODE=OFF)

    echo "=== windows: cross-build libjpeg-turbo"
    cmake -S "$jpeg" -B "$work/jpeg" "${common[@]}" \
        -DENABLE_SHARED=OFF -DENABLE_STATIC=ON -DWITH_SIMD=OFF -DWITH_TURBOJPEG=OFF \
        > "$work/jpeg.log"
    cmake --build "$work/jpeg" --parallel "$jobs" >> "$work/jpeg.log"
    cmake --install "$work/jpeg" >> "$work/jpeg.log"

    # JUCE's loader reads the library's internals, and includes it inside a
    # namespace after <windows.h> has declared the global `boolean`, which
    # makes jconfig.h leave it out: the loader wants one in its namespace.
    cp "$jpeg/jpegint.h" "$prefix/include/"
    cat >> "$prefix/include/jconfig.h" <<'HEADER'

/* The same type once more in the scope that includes this, for C++ code that
   includes the library inside a namespace after <windows.h>. */
#if defined (__cplusplus) && defined (__RPCNDR_H__)
typedef unsigned char boolean;
#endif
HEADER

    echo "=== windows: cross-build libpng"
    cmake -S "$png" -B "$work/png" "${common[@]}" \
        -DPNG_SHARED=OFF -DPNG_STATIC=ON -DPNG_TESTS=OFF -DPNG_EXECUTABLES=OFF \
        -DZLIB_INCLUDE_DIR=/usr/x86_64-w64-mingw32/include \
        -DZLIB_LIBRARY=/usr/x86_64-w64-mingw32/lib/libz.a > "$work/png.log"
    cmake --build "$work/png" --parallel "$jobs" >> "$work/png.log"
    cmake --install "$work/png" >> "$work/png.log"

    rm -rf "$work"
    touch "$prefix/.complete"
}

if [ ! -f "$prefix/.complete" ]; then
    build_dependencies
fi

#==============================================================================
echo "=== windows: configure and build ${*:-Zevo4_Standalone}"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
    -DZEVO4_WINDOWS_DEPS="$prefix" \
    -DZEVO4_TEST_CODE_OPTIONS="${ZEVO4_TEST_CODE_OPTIONS:-}" \
    -DJUCE_DIR="$(dirname "$(dpkg -L juce-modules-source | grep '/JUCEConfig.cmake$' | head -n1)")"
cmake --build "$build" --parallel "$jobs" --target "${@:-Zevo4_Standalone}"
