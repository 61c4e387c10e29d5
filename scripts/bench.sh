#!/usr/bin/env bash
# Builds the benchmark in Release and prints its table. It measures and never
# fails on the numbers; for steady figures run it on an otherwise idle machine.
# Arguments go to the program (--realtime: see bench/Benchmark.cpp).
# ZEVO4_BENCH_JOBS limits the parallel build jobs (default: all CPUs).
set -euo pipefail

root="$(cd "$(dirname "$0")/.." && pwd)"
# Beside what everything needs: FluidSynth, the peer, and the General MIDI
# SoundFont it plays the same notes with.
"$root/scripts/install-deps.sh" libfluidsynth-dev fluid-soundfont-gm

build="$root/build/bench"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DZEVO4_BUILD_BENCH=ON -DZEVO4_BUILD_TESTS=OFF
cmake --build "$build" --target zevo4_bench --parallel "${ZEVO4_BENCH_JOBS:-$(nproc)}"

exec "$build/bench/zevo4_bench" "$@"
