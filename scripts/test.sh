#!/usr/bin/env bash
# Builds and runs every test: the plain build (with the end-to-end run of the
# application), then the address and undefined-behaviour sanitizer build,
# then the thread sanitizer build, then gives the fuzz targets a fixed,
# reproducible run (scripts/fuzz.sh), and last cross-compiles the Windows
# application with MinGW-w64 and runs it and its unit tests under Wine
# (scripts/build-windows.sh, tests/e2e/e2e_windows.py).
# Tests that create windows run under a virtual X display.
set -euo pipefail

root="$(cd "$(dirname "$0")/.." && pwd)"
"$root/scripts/install-deps.sh"

# shellcheck source=scripts/asan-config.sh
source "$root/scripts/asan-config.sh"

jobs="$(nproc)"
started_all=$SECONDS
timings=()

# Runs one stage and says how long it took, so a slow stage shows in every log.
timed ()
{
    local label="$1"; shift
    local started=$SECONDS
    "$@"
    local took=$((SECONDS - started))
    timings+=("$label: ${took} s")
    echo "=== $label: ${took} s"
}

# The build directory's name, then cmake's arguments.
run_suite ()
{
    local name="$1"; shift
    local build="$root/build/$name"

    echo "=== $name: configure and build"
    timed "$name configure" cmake -S "$root" -B "$build" "$@"
    timed "$name build" cmake --build "$build" --parallel "$jobs"

    echo "=== $name: run"
    timed "$name run" bash -c 'cd "$1" && xvfb-run -a -s "-screen 0 1280x1024x24" ctest --output-on-failure --parallel "$2" --timeout 600' _ "$build" "$jobs"
}

run_windows ()
{
    local build="$root/build/windows"
    ZEVO4_TEST_CODE_OPTIONS=-O0 "$root/scripts/build-windows.sh" Zevo4_Standalone zevo4_engine_tests zevo4_e2e_render_editor zevo4_e2e_repaint_window ResourceEmbedder

    # The embedder, built for Windows and run through Wine, writes the same
    # bytes as the host's own build of it.
    echo "=== windows: the embedder's output against the host's"
    local scratch
    scratch="$(mktemp -d)"
    mkdir -p "$scratch/host" "$scratch/windows"
    c++ -std=c++17 -O1 -o "$scratch/ResourceEmbedder" "$root/resources/embed/ResourceEmbedder.cpp"
    "$scratch/ResourceEmbedder" "$scratch/host" "$root"/resources/*.wav "$root"/resources/*.png
    WINEPREFIX="$build/wine" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=" \
        wine "$build/ResourceEmbedder.exe" "$scratch/windows" "$root"/resources/*.wav "$root"/resources/*.png
    cmp "$scratch/host/Images.h" "$scratch/windows/Images.h"
    cmp "$scratch/host/Images.cpp" "$scratch/windows/Images.cpp"
    rm -rf "$scratch"

    echo "=== windows: run under Wine"
    python3 "$root/tests/e2e/e2e_windows.py" \
        "$build/Zevo4_artefacts/Release/Standalone/Zevo4W.exe" \
        "$build/tests/zevo4_e2e_render_editor.exe" \
        "$build/tests/zevo4_e2e_repaint_window.exe" \
        "$build/tests/zevo4_engine_tests.exe" \
        "$build/artefacts"
}

export ASAN_OPTIONS="detect_leaks=1:abort_on_error=1:strict_string_checks=1"
export LSAN_OPTIONS="suppressions=$root/tests/sanitizers/lsan.supp:print_suppressions=0"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
export TSAN_OPTIONS="halt_on_error=1:second_deadlock_stack=1:suppressions=$root/tests/sanitizers/tsan.supp"

suites="${ZEVO4_TEST_SUITES:-plain asan tsan fuzz windows}"

# The native builds are clang's, which reads JUCE's headers once into a
# precompiled header (the Windows build keeps GCC's eye on the same code).
# Line tables, not full debugging information: a backtrace or a sanitizer
# report still names file and line, and the compile takes a third less time.
plain_cmake_args=(-G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
                  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++
                  "-DCMAKE_C_FLAGS_RELWITHDEBINFO=-O2 -gline-tables-only -DNDEBUG"
                  "-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=-O2 -gline-tables-only -DNDEBUG"
                  -DZEVO4_TEST_CODE_OPTIONS=-O0)
tsan_cmake_args=(-G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
                 -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++
                 "-DCMAKE_C_FLAGS_RELWITHDEBINFO=-O1 -gline-tables-only -DNDEBUG"
                 "-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=-O1 -gline-tables-only -DNDEBUG"
                 -DZEVO4_TEST_CODE_OPTIONS=-O0
                 -DZEVO4_SANITIZE_THREAD=ON -DZEVO4_END_TO_END_TESTS=OFF)

for suite in $suites; do
    case "$suite" in
        plain) run_suite tests "${plain_cmake_args[@]}" ;;
        # Built with clang and the fuzz targets beside the tests: the fuzz
        # suite then runs what this one built.
        asan)  run_suite "$(basename "$asan_build")" "${asan_cmake_args[@]}" ;;
        tsan)  run_suite tests-tsan "${tsan_cmake_args[@]}" ;;
        fuzz)  timed "fuzz" "$root/scripts/fuzz.sh" ;;
        windows) timed "windows" run_windows ;;
        *) echo "unknown suite $suite" >&2; exit 2 ;;
    esac
done

echo "=== times"
printf '    %s\n' "${timings[@]}"
echo "    total: $((SECONDS - started_all)) s"
