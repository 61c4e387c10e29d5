#!/usr/bin/env bash
# Builds the fuzz targets with clang's libFuzzer and the address and
# undefined-behaviour sanitizers, in the sanitizer build the unit tests use
# (build/tests-asan, scripts/asan-config.sh: if scripts/test.sh built it
# already, nothing is compiled again), and runs them: the state
# restore, the user-kit store as the program opens it, and the XML and store
# reading alone (fast).
#
#   scripts/fuzz.sh              a fixed run: a fixed seed and number of runs
#                                over the committed corpus and regressions, so
#                                that a finding shows up the same way on every
#                                machine (this is what scripts/test.sh runs)
#   scripts/fuzz.sh --explore    open-ended: a random seed, for a time, with
#                                the corpus growing in build/fuzz/corpus
#
# ZEVO4_FUZZ_SEED and ZEVO4_FUZZ_RUNS change the fixed run (defaults: seed 1;
# runs per target by its speed, 300 of the full state restore, which rebuilds
# every track's sounds, 5000 of the store and 30000 of the XML reading),
# ZEVO4_FUZZ_SECONDS the exploring time (default 600).
#
# Any finding (crash, sanitizer report, timeout, memory blow-up) fails the
# script; the input that caused it is left in build/fuzz/findings/ and belongs
# in tests/fuzz/regressions/ once the fault is mended.
set -euo pipefail

root="$(cd "$(dirname "$0")/.." && pwd)"
"$root/scripts/install-deps.sh"

mode=fixed
case "${1:-}" in
    "") ;;
    --explore) mode=explore ;;
    *) echo "usage: $0 [--explore]" >&2; exit 2 ;;
esac

# shellcheck source=scripts/asan-config.sh
source "$root/scripts/asan-config.sh"
build="$root/build/fuzz"
jobs="$(nproc)"

echo "=== fuzz: configure and build"
CC=clang CXX=clang++ cmake -S "$root" -B "$asan_build" "${asan_cmake_args[@]}"
cmake --build "$asan_build" --target zevo4_state_fuzzer zevo4_store_fuzzer zevo4_xml_fuzzer --parallel "$jobs"

# The fuzzer makes its home (the processor opens its settings there) in a
# scratch folder, which a crash may leave behind.
mkdir -p "$build"
findings="$build/findings"
export TMPDIR="$build/tmp"
rm -rf "$findings" "$TMPDIR"
mkdir -p "$findings" "$TMPDIR"

export ASAN_OPTIONS="detect_leaks=1:abort_on_error=1:strict_string_checks=1"
export LSAN_OPTIONS="suppressions=$root/tests/sanitizers/lsan.supp:print_suppressions=0"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"

# The state inputs stay small; the store inputs reach the store's limits
# (ten names of a thousand characters, written out, are some 25 KB).
common=(-timeout=10 -rss_limit_mb=4096 -print_final_stats=1 -artifact_prefix="$findings/")

# Runs one target over its committed inputs. New inputs it finds go to the
# first folder, never into the sources: a fresh one for a fixed run, so that
# every fixed run starts from the same corpus.
run_target ()
{
    local folder="$1" name="$2" fixedRuns="$3" maxLen="$4"; shift 4
    local fuzzer="$asan_build/$folder/zevo4_${name}_fuzzer"
    local status=0

    if [ "$mode" = fixed ]; then
        local seed="${ZEVO4_FUZZ_SEED:-1}" runs="${ZEVO4_FUZZ_RUNS:-$fixedRuns}"
        local work="$build/scratch-$name"
        rm -rf "$work"; mkdir -p "$work"
        echo "=== fuzz: $name, seed $seed, $runs runs"
        "$fuzzer" -seed="$seed" -runs="$runs" "${common[@]}" "$maxLen" "$work" "$@" || status=$?
    else
        local seconds="${ZEVO4_FUZZ_SECONDS:-600}"
        local work="$build/corpus-$name"
        mkdir -p "$work"
        echo "=== fuzz: $name, exploring for $seconds s"
        "$fuzzer" -max_total_time="$seconds" "${common[@]}" "$maxLen" "$work" "$@" || status=$?
    fi

    if [ "$status" -ne 0 ] || [ -n "$(ls -A "$findings")" ]; then
        echo "=== fuzz: $name FAILED (status $status); inputs in $findings:" >&2
        ls -l "$findings" >&2 || true
        exit 1
    fi
}

run_target tests/fuzz state 300 -max_len=8192 "$root/tests/fuzz/corpus" "$root/tests/fuzz/regressions"
run_target tests/fuzz store 5000 -max_len=65536 "$root/tests/fuzz/store-corpus" "$root/tests/fuzz/store-regressions"
run_target tests/storage/fuzz xml 30000 -max_len=65536 "$root/tests/storage/fuzz/xml-corpus" "$root/tests/fuzz/store-corpus" "$root/tests/fuzz/store-regressions"

echo "=== fuzz: no findings"
