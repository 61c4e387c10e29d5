#!/usr/bin/env bash
# Runs the application end to end: a virtual display, a JACK server with the
# dummy driver, real clicks, real audio and the settings it leaves behind.
#
# Usage: run.sh APP RENDERER ARTEFACT-DIR [SCRIPT]
#
# SCRIPT is the run to make, e2e.py (the default) or another script beside it
# built on e2e.py's helpers.
set -euo pipefail

if [ $# -ne 3 ] && [ $# -ne 4 ]; then
    echo "usage: $0 APP RENDERER ARTEFACT-DIR [SCRIPT]" >&2
    exit 2
fi

missing=()
for tool in python3 Xvfb jackd jack_lsp jack_capture xdotool xwininfo import convert; do
    command -v "$tool" > /dev/null || missing+=("$tool")
done

if [ ${#missing[@]} -gt 0 ]; then
    echo "missing tools: ${missing[*]} (scripts/install-deps.sh installs them)" >&2
    exit 1
fi

mkdir -p "$3"
exec python3 "$(dirname "$0")/${4:-e2e.py}" "$1" "$2" "$3"
