#!/usr/bin/env bash
# Builds the Python module in build/ and runs the example lab suite in
# examples/python on simulated boards. Further arguments go to pytest, e.g.
# --krv-device /dev/hidraw3 to run it on a real bridge.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build --target krv610h38_python
PYTHONPATH="$PWD/build/python${PYTHONPATH:+:$PYTHONPATH}" \
  /usr/bin/python3 -m pytest -p no:cacheprovider examples/python "$@"
