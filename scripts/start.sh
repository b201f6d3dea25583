#!/usr/bin/env bash
# Builds gaugelab and starts the desktop program.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release -DGAUGELAB_GUI=ON -DGAUGELAB_BENCH=ON >/dev/null
cmake --build build --target gaugelab gaugelab-cli
exec build/bin/gaugelab "$@"
