#!/usr/bin/env bash
# Builds the state fuzzer with clang's libFuzzer and the address and
# undefined-behaviour sanitizers in build/fuzz, then runs it for a bounded
# time over the seed corpus and every kept regression input. Any finding
# (crash, sanitizer report, timeout, memory blow-up) fails the script; the
# input that caused it is left in build/fuzz/findings/ and belongs in
# tests/fuzz/regressions/ once the fault is fixed.
#
# ZEVO4_FUZZ_SECONDS sets the running time (default 60).
set -euo pipefail

root="$(cd "$(dirname "$0")/.." && pwd)"
"$root/scripts/install-deps.sh"

build="$root/build/fuzz"
seconds="${ZEVO4_FUZZ_SECONDS:-60}"
jobs="$(nproc)"

echo "=== fuzz: configure and build"
CC=clang CXX=clang++ cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
    -DZEVO4_SANITIZE_ADDRESS=ON -DZEVO4_BUILD_FUZZERS=ON -DZEVO4_BUILD_TESTS=OFF
cmake --build "$build" --target zevo4_state_fuzzer --parallel "$jobs"

# New inputs the fuzzer finds go to the first folder, never into the sources.
# The fuzzer makes its home (the processor opens its settings there) in a
# scratch folder of the build, which a crash may leave behind.
work="$build/corpus"
findings="$build/findings"
export TMPDIR="$build/tmp"
rm -rf "$findings" "$TMPDIR"
mkdir -p "$work" "$findings" "$TMPDIR"

export ASAN_OPTIONS="detect_leaks=1:abort_on_error=1:strict_string_checks=1"
export LSAN_OPTIONS="suppressions=$root/tests/sanitizers/lsan.supp:print_suppressions=0"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"

echo "=== fuzz: run for $seconds s"
status=0
"$build/tests/fuzz/zevo4_state_fuzzer" \
    -max_total_time="$seconds" -timeout=10 -rss_limit_mb=4096 -max_len=8192 \
    -print_final_stats=1 -artifact_prefix="$findings/" \
    "$work" "$root/tests/fuzz/corpus" "$root/tests/fuzz/regressions" || status=$?

if [ "$status" -ne 0 ] || [ -n "$(ls -A "$findings")" ]; then
    echo "=== fuzz: FAILED (status $status); inputs in $findings:" >&2
    ls -l "$findings" >&2 || true
    exit 1
fi

echo "=== fuzz: no findings"
