#!/usr/bin/env bash
# Builds the configurator and takes a picture of each of its five pages and
# its tool windows on the simulated board (two bridges, so that the bridge
# list has a choice): scripts/screenshots.sh [DIR] (default: screenshots/).
# Runs under a virtual X server of 1600×1000 when one is available, else off
# screen: once at scale factor 1 into DIR, once at scale factor 2 into
# DIR/scale-2. The program fails the run when a window is not wholly on the
# screen or smaller than its contents need.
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
for scale in 1 2; do
  dir=$out
  [ "$scale" = 1 ] || dir=$out/scale-$scale
  mkdir -p "$dir"
  run=(./krv610h38-configurator --simulate=2 --screenshots "$dir")
  if command -v xvfb-run >/dev/null 2>&1; then
    QT_SCALE_FACTOR=$scale xvfb-run -a -s "-screen 0 1600x1000x24" "${run[@]}" >/dev/null
  else
    QT_SCALE_FACTOR=$scale QT_QPA_PLATFORM=offscreen "${run[@]}" >/dev/null
  fi

  for page in 01-command-center 02-fault-view 03-device-settings 04-console-writer 05-log 06-register-map 07-select-bridge 08-bridge-traffic; do
    if [ ! -s "$dir/$page.png" ]; then
      echo "Missing $dir/$page.png" >&2
      exit 1
    fi
  done
done
echo "Screenshots in $out"
