#!/usr/bin/env bash
# Sets up a fresh Debian 12 machine, builds Tarvan and starts it with the
# given arguments (packages, folders or http:// addresses; none to install it).
set -euo pipefail
cd "$(dirname "$0")/.."
bash tools/setup.sh program
# The program alone: its tests and benchmarks need what only the full set-up installs.
cmake -S . -B build -DTARVAN_BUILD_TESTS=OFF -DTARVAN_BUILD_BENCHMARKS=OFF >/dev/null
cmake --build build -j"$(nproc)" --target tarvan
exec build/tarvan "$@"
