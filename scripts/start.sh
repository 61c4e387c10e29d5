#!/usr/bin/env bash
# Builds the application in Release and starts it.
set -euo pipefail

root="$(cd "$(dirname "$0")/.." && pwd)"
"$root/scripts/install-deps.sh"

build="$root/build/release"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DZEVO4_BUILD_TESTS=OFF
cmake --build "$build" --target Zevo4_Standalone

exec "$build/Zevo4_artefacts/Release/Standalone/Zevo4"
