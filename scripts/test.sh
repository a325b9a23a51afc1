#!/usr/bin/env bash
# Builds everything in build/ and runs every test: unit, stress, GUI (offscreen)
# and the end-to-end tests of the hidraw backend under umockdev.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build
ctest --test-dir build --output-on-failure -j"$(nproc)" "$@"
