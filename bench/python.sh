#!/usr/bin/env bash
# Builds the Python module and its C++ baseline in Release (build-bench/) and
# prints the module's table: bench/python.sh [ROUNDS] (default 5).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
cmake -S . -B build-bench -G Ninja -DCMAKE_BUILD_TYPE=Release "-DCMAKE_CXX_FLAGS_RELEASE=-O2 -DNDEBUG" \
  -DKRV_BUILD_TESTS=OFF >/dev/null
cmake --build build-bench --target krv610h38_python bench_command krvctl >/dev/null
/usr/bin/python3 bench/python_bench.py build-bench "${1:-5}"
