#!/usr/bin/env bash
# A rack of 100 simulated boards on one machine: a Mosquitto broker of its
# own on a loopback port, four krvctl agents of 25 simulated bridges each
# (every bridge sensing 4 channels every 300 ms, every fault poller at its own
# 500 ms), and a subscriber that measures, over a window of SECONDS, messages
# per second, the agents' and the broker's CPU, and how soon fault edges
# arrive after they were raised. Prints one table. Nothing it started
# outlives it, whether it ends, fails or is interrupted.
#   bench/rack.sh [SECONDS]    (the measuring window, default 30)
set -euo pipefail
cd "$(dirname "$0")/.."
seconds="${1:-30}"
case "$seconds" in
  '' | *[!0-9]* | 0) echo "usage: bench/rack.sh [SECONDS]  (a whole number of seconds, at least 1)" >&2; exit 2 ;;
esac
agents=4
boards_per_agent=25

bash scripts/install-deps.sh
source bench/processes.sh
build_krvctl build-bench

work=$(mktemp -d)

cleanup() {
  local status=$?
  trap - EXIT INT TERM
  stop_started
  # An interrupted run is no failure to explain.
  if [ "$status" -ne 0 ] && [ "$status" -ne 130 ] && [ "$status" -ne 143 ]; then
    for log in "$work"/*.log; do
      [ -s "$log" ] && { echo "--- $(basename "$log") (last lines)" >&2; tail -n 5 "$log" >&2; }
    done
  fi
  rm -rf "$work"
  exit "$status"
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

port=$(/usr/bin/python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
# Run as root, the broker would drop to a user that cannot read its own configuration.
cat >"$work/broker.conf" <<EOF
user $(id -un)
listener $port 127.0.0.1
allow_anonymous true
persistence false
log_type error
log_type warning
EOF
/usr/sbin/mosquitto -c "$work/broker.conf" >"$work/broker.log" 2>&1 &
broker=$!
started=("$broker")

# The agents keep trying a broker that is not there yet, but then the first
# seconds would measure their reconnection instead of the rack.
accepting=no
for _ in $(seq 300); do
  running "$broker" || break
  if (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null; then accepting=yes; break; fi
  sleep 0.1
done
[ "$accepting" = yes ] || { echo "rack: the broker did not start on port $port" >&2; exit 1; }

prefixes=()
agent_pids=()
for n in $(seq "$agents"); do
  prefixes+=("RACK$n")
  HOME="$work" XDG_STATE_HOME="$work/state" build-bench/krvctl agent --broker "mqtt://127.0.0.1:$port" \
    --simulate="$boards_per_agent" --simulated-serials "RACK$n" --sense 2:current:1-4:300 --files "$work" \
    >"$work/agent$n.log" 2>&1 &
  agent_pids+=("$!")
  started=("$!" "${started[@]}")
done

# In the background and waited for, so that Ctrl-C or SIGTERM reaches the trap at once.
/usr/bin/python3 bench/rack_bench.py --port "$port" --seconds "$seconds" --boards "$boards_per_agent" \
  --serials "$(IFS=,; echo "${prefixes[*]}")" --agent-pids "$(IFS=,; echo "${agent_pids[*]}")" \
  --broker-pid "$broker" &
bench=$!
started=("$bench" "${started[@]}")
status=0
wait "$bench" || status=$?
started=("${started[@]:1}")   # waited for: its id is no longer ours to signal
exit "$status"
