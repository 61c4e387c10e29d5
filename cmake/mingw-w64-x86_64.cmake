# Cross-compiles for 64-bit Windows with Debian's MinGW-w64 (the POSIX-thread
# variant, which has std::thread and std::mutex), linking everything
# statically so the program needs only the system's own DLLs.
#
# Programs built for the target, such as the resource embedder, run on the
# build machine through Wine, in a prefix of the build tree's own.

set (CMAKE_SYSTEM_NAME Windows)
set (CMAKE_SYSTEM_PROCESSOR x86_64)

set (ZEVO4_MINGW_TRIPLE x86_64-w64-mingw32)
set (CMAKE_C_COMPILER   ${ZEVO4_MINGW_TRIPLE}-gcc-posix)
set (CMAKE_CXX_COMPILER ${ZEVO4_MINGW_TRIPLE}-g++-posix)
set (CMAKE_RC_COMPILER  ${ZEVO4_MINGW_TRIPLE}-windres)

# The MinGW sysroot and the libraries cross-built for it (ZEVO4_WINDOWS_DEPS,
# see scripts/build-windows.sh). Host programs (juceaide, pkg-config) are
# still found on the host.
set (CMAKE_FIND_ROOT_PATH /usr/${ZEVO4_MINGW_TRIPLE} ${ZEVO4_WINDOWS_DEPS})
set (CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set (CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set (CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set (CMAKE_FIND_ROOT_PATH_MODE_PACKAGE BOTH)

set (CMAKE_EXE_LINKER_FLAGS_INIT "-static")

set (CMAKE_CROSSCOMPILING_EMULATOR
     env WINEPREFIX=${CMAKE_BINARY_DIR}/wine WINEDEBUG=-all WINEDLLOVERRIDES=mscoree,mshtml= wine)
