#!/usr/bin/env bash
# Builds the configurator and runs it on the built-in simulated board.
# Pass --real to talk to a bridge on USB instead (see the udev rule in the README).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build --target krv610h38-configurator
cd build
if [ "${1:-}" = "--real" ]; then
  exec ./krv610h38-configurator
fi
exec ./krv610h38-configurator --simulate "$@"
