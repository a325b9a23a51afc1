#!/usr/bin/env bash
# Builds the benchmarks in Release (in build-bench/, apart from the everyday
# build) and runs them: the window's (bench/gui) and, when present, the link's
# (bench/link.sh). Prints one table; every figure is the median of
# interleaved runs beside a baseline measured in the same session.
#   bench/run.sh [ROUNDS]     (default 5)
set -euo pipefail
cd "$(dirname "$0")/.."
rounds="${1:-5}"

bash scripts/install-deps.sh
# -O2: GCC 12 at -O3 raises a false -Wrestrict in std::string code, and warnings are errors.
cmake -S . -B build-bench -G Ninja -DCMAKE_BUILD_TYPE=Release "-DCMAKE_CXX_FLAGS_RELEASE=-O2 -DNDEBUG" \
  -DKRV_BUILD_TESTS=OFF -DKRV_BUILD_GUI=ON >/dev/null
cmake --build build-bench --target gui_bench >/dev/null

# Without a runtime directory (root in CI) Qt warns at every start of every
# measured child; a private one keeps the table readable.
if [ -z "${XDG_RUNTIME_DIR:-}" ]; then
  XDG_RUNTIME_DIR=$(mktemp -d)
  export XDG_RUNTIME_DIR
  trap 'rm -rf "$XDG_RUNTIME_DIR"' EXIT
fi

echo "| what | measured | baseline | goal |"
echo "|---|---|---|---|"

# The window is measured on a virtual X server when there is one, as a
# desktop would show it; off screen otherwise.
gui=(build-bench/bench/gui/gui_bench table "$rounds")
if command -v xvfb-run >/dev/null 2>&1; then
  xvfb-run -a -s "-screen 0 1280x1024x24" "${gui[@]}"
else
  QT_QPA_PLATFORM=offscreen "${gui[@]}"
fi

# The link's benchmarks print rows of the same table; their own header is dropped.
link_rows=$(bash bench/link.sh)
grep '^|' <<<"$link_rows" | grep -v -e '^| what ' -e '^|---'
