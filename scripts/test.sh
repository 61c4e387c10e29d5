#!/usr/bin/env bash
# Builds and runs every test: the plain build (with the end-to-end run of the
# application), then the address and undefined-behaviour sanitizer build,
# then the thread sanitizer build, and last gives the fuzz targets a fixed,
# reproducible run (scripts/fuzz.sh).
# Tests that create windows run under a virtual X display.
set -euo pipefail

root="$(cd "$(dirname "$0")/.." && pwd)"
"$root/scripts/install-deps.sh"

jobs="$(nproc)"

run_suite ()
{
    local name="$1"; shift
    local build="$root/build/$name"

    echo "=== $name: configure and build"
    cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo "$@"
    cmake --build "$build" --parallel "$jobs"

    echo "=== $name: run"
    (cd "$build" && xvfb-run -a -s "-screen 0 1280x1024x24" ctest --output-on-failure --parallel "$jobs" --timeout 600)
}

export ASAN_OPTIONS="detect_leaks=1:abort_on_error=1:strict_string_checks=1"
export LSAN_OPTIONS="suppressions=$root/tests/sanitizers/lsan.supp:print_suppressions=0"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
export TSAN_OPTIONS="halt_on_error=1:second_deadlock_stack=1:suppressions=$root/tests/sanitizers/tsan.supp"

suites="${ZEVO4_TEST_SUITES:-plain asan tsan fuzz}"

for suite in $suites; do
    case "$suite" in
        plain) run_suite tests ;;
        asan)  run_suite tests-asan -DZEVO4_SANITIZE_ADDRESS=ON -DZEVO4_END_TO_END_TESTS=OFF ;;
        tsan)  run_suite tests-tsan -DZEVO4_SANITIZE_THREAD=ON -DZEVO4_END_TO_END_TESTS=OFF ;;
        fuzz)  "$root/scripts/fuzz.sh" ;;
        *) echo "unknown suite $suite" >&2; exit 2 ;;
    esac
done
