#!/usr/bin/env bash
# Runs the same krvctl commands with the Linux build and, under Wine, with the
# Windows build, and fails unless both print the same (line ends aside).
#   compare-krvctl.sh LINUX_KRVCTL WINDOWS_KRVCTL [command ...]
# Each command is one quoted argument list; the default is the simulated
# board's status of chip 2 and its sense readings.
set -uo pipefail
linux=$1 windows=$2
shift 2
commands=("$@")
[ "${#commands[@]}" -gt 0 ] || commands=("--simulate status 2" "--simulate sense")

passed=0 failed=0
for command in "${commands[@]}"; do
  read -r -a arguments <<<"$command"
  expected=$("$linux" "${arguments[@]}" 2>&1; echo "exit $?")
  actual=$(wine "$windows" "${arguments[@]}" 2>&1 | grep -v "wine32\|multiarch\|dpkg --add-architecture\|apt-get install" |
           tr -d '\r'; echo "exit ${PIPESTATUS[0]}")
  if [ "$expected" = "$actual" ]; then
    passed=$((passed + 1))
    echo "same: krvctl $command"
  else
    failed=$((failed + 1))
    echo "DIFFERENT: krvctl $command"
    diff <(printf '%s\n' "$expected") <(printf '%s\n' "$actual") | sed 's/^/    /'
  fi
done
echo "krvctl: $passed passed, $failed failed"
[ "$failed" -eq 0 ]
