#!/usr/bin/env bash
# Installs, with apt-get, every Debian package the build, the application and
# the tests need, and any further packages named as arguments. Safe to run
# again: only missing packages are fetched.
set -euo pipefail

packages=(
    g++ cmake ninja-build pkg-config
    juce-modules-source libjack-jackd2-dev libflac-dev libvorbis-dev libogg-dev zlib1g-dev
    libgtest-dev
    xvfb xauth fonts-dejavu-core
    jackd2 jack-capture xdotool x11-utils imagemagick python3 gdb
    clang libclang-rt-14-dev llvm
)

packages+=("$@")

missing=()
for p in "${packages[@]}"; do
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
    # jackd2 asks whether to allow realtime priority; the tests run it without.
    echo "jackd2 jackd/tweak_rt_limits boolean false" | "${sudo_cmd[@]}" debconf-set-selections
    "${sudo_cmd[@]}" apt-get update -qq
    DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
