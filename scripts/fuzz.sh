#!/usr/bin/env bash
# Builds the libFuzzer targets in build-fuzz/ (clang, address and undefined
# behaviour sanitizers, no window) and runs each for SECONDS (default 30) on
# its corpus in tests/fuzz/corpus/<target>/. New inputs go to a scratch
# directory, so the committed corpora stay small; a finding is left as
# build-fuzz/findings/<target>/crash-* and fails the script.
set -euo pipefail
cd "$(dirname "$0")/.."

seconds="${1:-30}"
bash scripts/install-deps.sh
targets=(config descriptor console answers settings simstate channels batch agent)

cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_CXX_COMPILER=clang++ -DKRV_FUZZ=ON >/dev/null
cmake --build build-fuzz

export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
export ASAN_OPTIONS=detect_leaks=1

failed=()
for target in "${targets[@]}"; do
  corpus="tests/fuzz/corpus/$target"
  scratch="build-fuzz/scratch/$target"
  findings="build-fuzz/findings/$target"
  rm -rf "$scratch"
  mkdir -p "$scratch" "$findings"
  echo "=== fuzz_$target for ${seconds}s ==="
  if ! build-fuzz/tests/fuzz/fuzz_"$target" "$scratch" "$corpus" \
      -max_total_time="$seconds" -max_len=4200 -timeout=10 -rss_limit_mb=2048 \
      -artifact_prefix="$findings/" -print_final_stats=1 2>"build-fuzz/fuzz_$target.log"; then
    tail -n 40 "build-fuzz/fuzz_$target.log"
    failed+=("$target")
    continue
  fi
  grep -E "^stat::number_of_executed_units|^Done" "build-fuzz/fuzz_$target.log" || true
done

if [ "${#failed[@]}" -ne 0 ]; then
  echo "fuzz findings in: ${failed[*]} (inputs under build-fuzz/findings/)"
  echo "fuzz: $(( ${#targets[@]} - ${#failed[@]} )) passed, ${#failed[@]} failed"
  exit 1
fi
echo "fuzz: each target ran ${seconds}s without findings"
echo "fuzz: ${#targets[@]} passed, 0 failed"
