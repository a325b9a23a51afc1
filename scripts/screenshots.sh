#!/usr/bin/env bash
# Builds the configurator and takes a picture of each of its five pages and
# its tool windows on the simulated board (two bridges, so that the bridge
# list has a choice): scripts/screenshots.sh [DIR] (default: screenshots/).
# Runs under a virtual X server when one is available, else off screen.
# KRV_BUILD_DIR chooses the build directory (default: build/).
set -euo pipefail
cd "$(dirname "$0")/.."

out="${1:-screenshots}"
mkdir -p "$out"
out="$(cd "$out" && pwd)"

build="${KRV_BUILD_DIR:-build}"

bash scripts/install-deps.sh
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" --target krv610h38-configurator

# The program reads its pictures from images/ beside it, so it runs there.
cd "$build"
run=(./krv610h38-configurator --simulate=2 --screenshots "$out")
if command -v xvfb-run >/dev/null 2>&1; then
  xvfb-run -a -s "-screen 0 1280x1024x24" "${run[@]}" >/dev/null
else
  QT_QPA_PLATFORM=offscreen "${run[@]}" >/dev/null
fi

for page in 01-command-center 02-fault-view 03-device-settings 04-console-writer 05-log 06-register-map 07-select-bridge 08-bridge-traffic; do
  if [ ! -s "$out/$page.png" ]; then
    echo "Missing $out/$page.png" >&2
    exit 1
  fi
done
echo "Screenshots in $out"
