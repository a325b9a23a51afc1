# What the broker benchmarks (rack.sh, agent-soak.sh) share: krvctl built
# in Release in a folder of the benchmark's own, and the processes they
# start, stopped whatever way the benchmark ends. Sourced, not run.

# Builds krvctl in DIR, apart from the everyday build.
build_krvctl() {
  # -O2: GCC 12 at -O3 raises a false -Wrestrict in std::string code, and warnings are errors.
  cmake -S . -B "$1" -G Ninja -DCMAKE_BUILD_TYPE=Release "-DCMAKE_CXX_FLAGS_RELEASE=-O2 -DNDEBUG" \
    -DKRV_BUILD_TESTS=OFF -DKRV_BUILD_GUI=OFF >/dev/null
  cmake --build "$1" --target krvctl -j2 >/dev/null
}

started=()   # the order they are stopped in: whatever the broker serves first, the broker last

# A child that has exited but was not waited for still has a /proc entry.
running() { [ -e "/proc/$1" ] && ! grep -q '^State:[[:space:]]*Z' "/proc/$1/status" 2>/dev/null; }

# SIGTERM to each process started here, then SIGKILL to any still there 10 s later.
stop_started() {
  local pid
  for pid in "${started[@]}"; do kill -TERM "$pid" 2>/dev/null || true; done
  for pid in "${started[@]}"; do
    for _ in $(seq 100); do running "$pid" || break; sleep 0.1; done
    kill -KILL "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
  done
}
