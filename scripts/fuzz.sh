#!/usr/bin/env bash
# Builds the fuzzers with clang's libFuzzer and the address and
# undefined-behaviour sanitizers in build/fuzz, then runs each for a bounded
# time over its seed corpus and every kept regression input: the state
# restore, the user-kit store as the program opens it, and the XML and store
# reading alone (fast). Any finding
# (crash, sanitizer report, timeout, memory blow-up) fails the script; the
# input that caused it is left in build/fuzz/findings/ and belongs in
# tests/fuzz/regressions/ once the fault is fixed.
#
# ZEVO4_FUZZ_SECONDS sets the running time of each fuzzer (default 60).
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
cmake --build "$build" --target zevo4_state_fuzzer zevo4_store_fuzzer zevo4_xml_fuzzer --parallel "$jobs"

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

fuzz_tests="$root/tests/fuzz"
status=0

run_fuzzer ()
{
    local name="$1"; shift
    mkdir -p "$work/$name"
    echo "=== fuzz: $name for $seconds s"
    "$build/tests/fuzz/zevo4_${name}_fuzzer" \
        -max_total_time="$seconds" -timeout=10 -rss_limit_mb=4096 -max_len=8192 \
        -print_final_stats=1 -artifact_prefix="$findings/$name-" \
        "$work/$name" "$@" || status=$?
}

run_fuzzer state "$fuzz_tests/corpus" "$fuzz_tests/regressions"
run_fuzzer store "$fuzz_tests/store-corpus" "$fuzz_tests/store-regressions"
run_fuzzer xml "$fuzz_tests/xml-corpus" "$fuzz_tests/store-corpus" "$fuzz_tests/store-regressions"

if [ "$status" -ne 0 ] || [ -n "$(ls -A "$findings")" ]; then
    echo "=== fuzz: FAILED (status $status); inputs in $findings:" >&2
    ls -l "$findings" >&2 || true
    exit 1
fi

echo "=== fuzz: no findings"
