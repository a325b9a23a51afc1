#!/usr/bin/env bash
# Builds the link benchmarks (Release, in build-bench-link/ unless
# KRV_BENCH_BUILD says otherwise; the umockdev testbed comes with the tests), runs them with interleaved repetitions and prints one
# table: what | measured | baseline in the same run | goal.
# ROUNDS=30 sets the repetitions of each benchmark.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build=${KRV_BENCH_BUILD:-$root/build-bench-link}
rounds=${ROUNDS:-30}

launcher=()
if command -v ccache >/dev/null; then launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache); fi
# -O2: GCC 12 at -O3 reports false -Wrestrict warnings in std::string code.
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DCMAKE_CXX_FLAGS_RELEASE="-O2 -DNDEBUG" \
  -DKRV_BUILD_GUI=OFF -DKRV_BUILD_TESTS=ON -DKRV_BUILD_BENCH=ON "${launcher[@]}" >/dev/null
cmake --build "$build" --target bench_link bench_link_hidraw bench_link_resources >/dev/null

out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
common=(--benchmark_repetitions="$rounds" --benchmark_enable_random_interleaving=true
        --benchmark_format=json --benchmark_out_format=json)

echo "Running the in-process round trips ($rounds interleaved rounds)..." >&2
"$build/bench/bench_link" "${common[@]}" --benchmark_min_time=0.05 --benchmark_out="$out/sim.json" >/dev/null
echo "Running the hidraw round trips under umockdev ($rounds interleaved rounds)..." >&2
umockdev-wrapper "$build/bench/bench_link_hidraw" "${common[@]}" --benchmark_min_time=0.1 \
  --benchmark_out="$out/hidraw.json" >/dev/null
echo "Running 10 000 transactions for memory and threads..." >&2
"$build/bench/bench_link_resources" 10000 >"$out/resources.txt"

python3 "$root/bench/link_table.py" "$out"
