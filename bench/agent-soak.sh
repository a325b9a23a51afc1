#!/usr/bin/env bash
# A soak of krvctl agent: one agent of 25 simulated bridges (each sensing 4
# channels every 300 ms) on a Mosquitto of its own on a loopback port, with
# persistence, for MINUTES. Requests (status, switch, fault injection) go to
# the bridges with one malformed request a second among them, and the broker
# is stopped with SIGTERM and started again on the same port every
# RESTART_EVERY seconds, its persistent sessions kept. Prints one table:
# fault edges delivered against raised, answers against requests, the
# agent's RSS at minute 1 against the end, restarts survived against done.
# Exits non-zero when the agent died. Nothing it started outlives it,
# whether it ends, fails or is interrupted.
#   bench/agent-soak.sh [MINUTES] [--minutes M] [--restart-every SECONDS]
#                       [--leave-out CASE,...] [--logs DIR]
# MINUTES defaults to 10, RESTART_EVERY to 120. --leave-out skips malformed
# cases (non-utf8, empty, 1mib, nul, no-response-topic,
# wildcard-response-topic, big-correlation); --logs DIR keeps the agent's
# and the broker's logs there.
set -euo pipefail
cd "$(dirname "$0")/.."

usage() {
  echo "usage: bench/agent-soak.sh [MINUTES] [--minutes M] [--restart-every SECONDS] [--leave-out CASE,...] [--logs DIR]" >&2
  exit 2
}
whole() { case "$1" in '' | *[!0-9]* | 0*) return 1 ;; esac; }
minutes=10
restart_every=120
leave_out=""
logs=""
while [ $# -gt 0 ]; do
  case "$1" in
    --minutes) [ $# -ge 2 ] || usage; minutes="$2"; shift 2 ;;
    --minutes=*) minutes="${1#*=}"; shift ;;
    --restart-every) [ $# -ge 2 ] || usage; restart_every="$2"; shift 2 ;;
    --restart-every=*) restart_every="${1#*=}"; shift ;;
    --leave-out) [ $# -ge 2 ] || usage; leave_out="$2"; shift 2 ;;
    --leave-out=*) leave_out="${1#*=}"; shift ;;
    --logs) [ $# -ge 2 ] || usage; logs="$2"; shift 2 ;;
    --logs=*) logs="${1#*=}"; shift ;;
    -h | --help) sed -n '2,17p' "$0" | sed 's/^# \{0,1\}//'; exit 0 ;;
    *) whole "$1" || usage; minutes="$1"; shift ;;
  esac
done
whole "$minutes" || { echo "agent-soak: minutes must be a whole number, at least 1" >&2; exit 2; }
whole "$restart_every" || { echo "agent-soak: --restart-every must be whole seconds, at least 1" >&2; exit 2; }
# A restart needs time to stop, start and see 25 bridges reconnect.
[ "$restart_every" -ge 10 ] || { echo "agent-soak: --restart-every must be at least 10 seconds" >&2; exit 2; }
serials=SOAK

bash scripts/install-deps.sh
source bench/processes.sh
build_krvctl build-soak

work=$(mktemp -d)

# The soak restarts the broker: the one running now is not our child, and
# is known by the id it left in broker.pid and by its configuration file on
# its command line (so that no other broker is ever signalled).
stop_restarted_broker() {
  local pid
  pid=$(cat "$work/broker.pid" 2>/dev/null || true)
  case "$pid" in '' | *[!0-9]*) return 0 ;; esac
  running "$pid" || return 0
  tr '\0' ' ' <"/proc/$pid/cmdline" 2>/dev/null | grep -qF -- "$work/broker.conf" || return 0
  kill -TERM "$pid" 2>/dev/null || true
  for _ in $(seq 100); do running "$pid" || return 0; sleep 0.1; done
  kill -KILL "$pid" 2>/dev/null || true
}

cleanup() {
  local status=$?
  trap - EXIT INT TERM
  stop_started
  stop_restarted_broker
  # An interrupted run is no failure to explain.
  if [ "$status" -ne 0 ] && [ "$status" -ne 130 ] && [ "$status" -ne 143 ]; then
    for log in "$work"/*.log; do
      [ -s "$log" ] && { echo "--- $(basename "$log") (last lines)" >&2; tail -n 5 "$log" >&2; }
    done
  fi
  if [ -n "$logs" ]; then
    mkdir -p "$logs" && cp "$work"/*.log "$logs"/ 2>/dev/null || true
  fi
  rm -rf "$work"
  exit "$status"
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

port=$(/usr/bin/python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
mkdir "$work/store"
# Run as root, the broker would drop to a user that cannot read its own
# configuration. Saved only when it stops (SIGTERM), so that each restart
# brings back every persistent session and the messages queued for it.
cat >"$work/broker.conf" <<EOF
user $(id -un)
listener $port 127.0.0.1
allow_anonymous true
persistence true
persistence_location $work/store/
autosave_interval 0
max_queued_messages 100000
log_type error
log_type warning
log_type notice
log_timestamp_format %H:%M:%S
EOF
/usr/sbin/mosquitto -c "$work/broker.conf" >>"$work/broker.log" 2>&1 &
broker=$!
started=("$broker")
echo "$broker" >"$work/broker.pid"

# The agent would keep trying a broker that is not there yet, but with a
# backoff that the soak would then count as its own.
accepting=no
for _ in $(seq 300); do
  running "$broker" || break
  if (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null; then accepting=yes; break; fi
  sleep 0.1
done
[ "$accepting" = yes ] || { echo "agent-soak: the broker did not start on port $port" >&2; exit 1; }

HOME="$work" XDG_STATE_HOME="$work/state" build-soak/krvctl agent --broker "mqtt://127.0.0.1:$port" \
  --simulate=25 --simulated-serials "$serials" --sense 2:current:1-4:300 --files "$work" \
  >"$work/agent.log" 2>&1 &
agent=$!
started=("$agent" "${started[@]}")

# In the background and waited for, so that Ctrl-C or SIGTERM reaches the trap at once.
/usr/bin/python3 bench/agent_soak.py --port "$port" --minutes "$minutes" --restart-every "$restart_every" \
  --serial-prefix "$serials" --agent-pid "$agent" --agent-log "$work/agent.log" \
  --broker-pid "$broker" --broker-conf "$work/broker.conf" --broker-log "$work/broker.log" \
  --broker-pid-file "$work/broker.pid" --leave-out "$leave_out" &
soak=$!
started=("$soak" "${started[@]}")
status=0
wait "$soak" || status=$?
started=("${started[@]:1}")   # waited for: its id is no longer ours to signal
exit "$status"
