#!/usr/bin/env bash
# Runs the same krvctl commands with the Linux build and, under Wine, with the
# Windows build, and fails unless both print the same and end the same way.
# Line ends do not count, nor do the clock columns of sense rows (the time of
# day and the seconds since start).
#   compare-krvctl.sh LINUX_KRVCTL WINDOWS_KRVCTL [command ...]
# Each command is one quoted argument list; by default the simulated board's
# status of both chips and a few rows of chip 2's load currents.
set -uo pipefail
linux=$1 windows=$2
shift 2
commands=("$@")
[ "${#commands[@]}" -gt 0 ] || commands=(
  "--simulate status 2"
  "--simulate status 5"
  "--simulate sense 2 --source current --channels all --count 3 --interval 10"
)

normalise() {
  tr -d '\r' | grep -v "wine32\|multiarch\|dpkg --add-architecture\|apt-get install" |
    sed -E 's/^[0-9]{4}-[0-9]{2}-[0-9]{2}T[0-9:.]+Z,[0-9.]+,/TIME,SECONDS,/'
}

passed=0 failed=0
for command in "${commands[@]}"; do
  read -r -a arguments <<<"$command"
  # Each side starts from a simulated board of its own: the Linux one keeps
  # its state under XDG_RUNTIME_DIR, the Windows one in the Wine prefix.
  state=$(mktemp -d)
  expected=$(XDG_RUNTIME_DIR=$state "$linux" "${arguments[@]}" 2>&1 | normalise; echo "exit ${PIPESTATUS[0]}")
  rm -rf "$state"
  actual=$(env -u XDG_RUNTIME_DIR wine "$windows" "${arguments[@]}" 2>&1 | normalise; echo "exit ${PIPESTATUS[0]}")
  if [ "$expected" = "$actual" ]; then
    passed=$((passed + 1))
    echo "same: krvctl $command ($(printf '%s\n' "$expected" | wc -l) lines)"
  else
    failed=$((failed + 1))
    echo "DIFFERENT: krvctl $command"
    diff <(printf '%s\n' "$expected") <(printf '%s\n' "$actual") | sed 's/^/    /'
  fi
done
echo "krvctl: $passed passed, $failed failed"
[ "$failed" -eq 0 ]
