#!/usr/bin/env bash
# The agent's tests (tests/mqtt: requests, hostile ones, floods, broker
# restarts, hot-plug) against the krvctl of a sanitizer build, so that the
# agent's own threads (request queue, publishers, the MQTT callbacks) run
# instrumented. The tests' harness (the testbed module, the Python module)
# comes from the plain build in build/, which must exist; a report from the
# agent's sanitizer fails the test that started it.
#   scripts/test-agent-sanitized.sh BUILD_DIR [PYTEST ARGUMENTS...]   (default: tests/mqtt)
set -euo pipefail
cd "$(dirname "$0")/.."
sanitized=${1:?usage: scripts/test-agent-sanitized.sh BUILD_DIR [PYTEST ARGUMENTS...]}
shift
[ -x "$sanitized/krvctl" ] || { echo "no krvctl in $sanitized" >&2; exit 2; }
[ -d build/python-tests ] || { echo "build/ has no testbed module: run scripts/test.sh first" >&2; exit 2; }

mosquitto=$(command -v mosquitto || echo /usr/sbin/mosquitto)
export KRVCTL=$PWD/$sanitized/krvctl MOSQUITTO=$mosquitto KRV_AGENT_SANITIZED=1
export PYTHONPATH=$PWD/build/python:$PWD/build/python-tests PYTHONDONTWRITEBYTECODE=1
# umockdev's preload library comes before the sanitizer's runtime in the agent.
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1}:verify_asan_link_order=0
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
export TSAN_OPTIONS=${TSAN_OPTIONS:-halt_on_error=1:second_deadlock_stack=1}:suppressions=$PWD/.ci/tsan-agent.supp
export LSAN_OPTIONS=${LSAN_OPTIONS:-suppressions=$PWD/.ci/lsan.supp}
[ "$#" -gt 0 ] || set -- tests/mqtt
umockdev-wrapper /usr/bin/python3 -m pytest -q -p no:cacheprovider "$@"
