#!/usr/bin/env bash
# Builds the benchmark in Release and prints its table. It measures and never
# fails on the numbers; for steady figures run it on an otherwise idle machine.
# Arguments go to the program (--realtime: see bench/Benchmark.cpp).
# ZEVO4_BENCH_JOBS limits the parallel build jobs (default: all CPUs).
set -euo pipefail

root="$(cd "$(dirname "$0")/.." && pwd)"
"$root/scripts/install-deps.sh"

# What only the benchmark needs: FluidSynth, its peer, and the General MIDI
# SoundFont it plays the same notes with.
bench_packages=(libfluidsynth-dev fluid-soundfont-gm)

missing=()
for p in "${bench_packages[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
        missing+=("$p")
    fi
done

if [ ${#missing[@]} -gt 0 ]; then
    sudo_cmd=()
    if [ "$(id -u)" -ne 0 ]; then
        sudo_cmd=(sudo)
    fi
    echo "Installing: ${missing[*]}"
    "${sudo_cmd[@]}" apt-get update -qq
    DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

build="$root/build/bench"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DZEVO4_BUILD_BENCH=ON -DZEVO4_BUILD_TESTS=OFF
cmake --build "$build" --target zevo4_bench --parallel "${ZEVO4_BENCH_JOBS:-$(nproc)}"

exec "$build/bench/zevo4_bench" "$@"
