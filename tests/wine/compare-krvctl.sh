#!/usr/bin/env bash
# krvctl.exe under Wine against the Linux krvctl. Each command runs on both,
# from a folder of each side's own, and must print the same and end the same
# way; line ends, the clock columns of sense rows (time of day, seconds since
# start) and the bridge's node name do not count. Nor do two things Wine's HID
# bus cannot know of an emulated hidraw node: it names every such node's
# manufacturer "hidraw", and gives the device's instance ID as its first
# hardware ID; what the bridge is matched by (VID_5A3C, PID_000D) stays.
#
# On the emulated bridge: both programs run inside a umockdev testbed whose
# bridge a simulated board answers (wine_bridge_launcher), without --simulate,
# so krvctl.exe goes through SetupAPI and HID.DLL and the Linux krvctl through
# hidraw; the command reports the bridge received must be the same bytes too.
#
# On the simulated board: configuration files saved to and loaded from names
# with letters beyond ASCII in folder and file names, and a save that fails
# leaves nothing behind.
#
#   compare-krvctl.sh LINUX_KRVCTL WINDOWS_KRVCTL WINE_BRIDGE_LAUNCHER
set -uo pipefail
linux=$(realpath "$1") windows=$(realpath "$2") launcher=$(realpath "$3")

# Wine turns the arguments into UTF-16 by the locale's code set.
export LC_ALL=C.UTF-8
work=$(mktemp -d "${TMPDIR:-/tmp}/krv-compare.XXXXXX")
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/linux" "$work/windows" "$work/linux-state"

passed=0 failed=0
pass() { passed=$((passed + 1)); echo "same: $1"; }
fail() {
  failed=$((failed + 1))
  echo "DIFFERENT: $1"
  [ $# -lt 3 ] || diff <(printf '%s\n' "$2") <(printf '%s\n' "$3") | sed 's/^/    /'
}

# A Wine service that faults (the first program of a Wine session starts
# them, and they write to its error output) is set aside and reported at the
# end: the program's own crash would still show in its exit status.
normalise() {
  tr -d '\r' | grep -v "wine32\|multiarch\|dpkg --add-architecture\|apt-get install" |
    awk -v aside="$work/wine-faults" '/^wine: Unhandled .*starting debugger/ { print >> aside; next } { print }' |
    sed -E -e 's/^[0-9]{4}-[0-9]{2}-[0-9]{2}T[0-9:.]+Z,[0-9.]+,/TIME,SECONDS,/' \
      -e 's#^(/dev/hidraw[0-9]+|\\\\\?\\hid\#[^ ]+)  #NODE  #' \
      -e 's#"node": "[^"]*"#"node": "NODE"#' \
      -e 's#(HID\\VID_5A3C&PID_000D)[^ "]*#\1...#' -e 's#(manufacturer=|"manufacturer": )"[^"]*"#\1"..."#' \
      -e '/^launcher: program exit/d' -e 's/, served [0-9]+ configuration read\(s\)//'
}

# side NAME ARGUMENTS...: one run on the emulated bridge, in that side's folder.
on_bridge() {
  local side=$1
  shift
  if [ "$side" = linux ]; then
    (cd "$work/linux" && umockdev-wrapper "$launcher" --commands -- "$linux" "$@") 2>&1 | normalise
  else
    (cd "$work/windows" && umockdev-wrapper "$launcher" --commands -- wine "$windows" "$@") 2>&1 | normalise
  fi
  echo "exit ${PIPESTATUS[0]}"
}

# The same on the simulated board: the Linux one keeps its state under its
# own XDG_RUNTIME_DIR, the Windows one in the Wine prefix.
simulated() {
  local side=$1
  shift
  if [ "$side" = linux ]; then
    (cd "$work/linux" && XDG_RUNTIME_DIR=$work/linux-state "$linux" --simulate "$@") 2>&1 | normalise
  else
    (cd "$work/windows" && env -u XDG_RUNTIME_DIR wine "$windows" --simulate "$@") 2>&1 | normalise
  fi
  echo "exit ${PIPESTATUS[0]}"
}

# compare RUNNER ARGUMENTS...
compare() {
  local runner=$1
  shift
  local expected actual
  expected=$("$runner" linux "$@")
  actual=$("$runner" windows "$@")
  if [ "$expected" = "$actual" ]; then
    pass "krvctl $* ($runner, $(printf '%s\n' "$expected" | grep -c '^launcher: bridge [0-9]* command') commands)"
  else
    fail "krvctl $* ($runner)" "$expected" "$actual"
  fi
}

same_file() {
  if cmp -s "$work/linux/$1" "$work/windows/$1"; then pass "file $1"; else fail "file $1 (or missing)"; fi
}

echo "--- krvctl.exe uses the system's HID calls"
imports=$(x86_64-w64-mingw32-objdump -p "$windows" | sed -n 's/^\s*DLL Name: //p' | tr 'a-z' 'A-Z')
for dll in HID.DLL SETUPAPI.DLL; do
  if grep -qx "$dll" <<<"$imports"; then pass "krvctl.exe imports $dll"; else fail "krvctl.exe does not import $dll"; fi
done

echo "--- on the emulated bridge, without --simulate"
compare on_bridge list
compare on_bridge status 2
compare on_bridge switch 2 1 on
compare on_bridge read 2 1D
compare on_bridge write 2 21 05
compare on_bridge faults 2
compare on_bridge sense 2 --source current --channels all --count 3 --interval 10
compare on_bridge save board.txt
same_file board.txt
compare on_bridge load board.txt
# --device takes the node as each system names it: each side asks its own list.
node_of() {
  sed -n 's/^ *"node": "\(.*\)",\?$/\1/p' | head -n1 | sed 's/\\\\/\\/g'
}
linux_node=$(cd "$work/linux" && umockdev-wrapper "$launcher" -- "$linux" --json list 2>/dev/null | node_of)
windows_node=$(cd "$work/windows" && umockdev-wrapper "$launcher" -- wine "$windows" --json list 2>/dev/null | tr -d '\r' | node_of)
expected=$(on_bridge linux --device "$linux_node" status 2)
actual=$(on_bridge windows --device "$windows_node" status 2)
if [ -n "$windows_node" ] && [ "$expected" = "$actual" ]; then
  pass "krvctl --device NODE status 2 (node $windows_node)"
else
  fail "krvctl --device NODE status 2 (nodes '$linux_node' and '$windows_node')" "$expected" "$actual"
fi

echo "--- file names beyond ASCII, on the simulated board"
folder='Prüfung Ω'
mkdir -p "$work/linux/$folder" "$work/windows/$folder"
compare simulated reset
for name in 'ä.cfg' 'Ж.cfg' 'Ω Жä.cfg'; do
  compare simulated save "$folder/$name"
  same_file "$folder/$name"
  compare simulated load "$folder/$name"
done
compare simulated sense 2 --source current --channels 1 --count 2 --interval 10 --output "$folder/Ж-sense.csv"
# A save that cannot replace its target (a folder of that name) fails on both
# and leaves no temporary file behind. The reason is the system's own words.
mkdir -p "$work/linux/$folder/Жä.cfg" "$work/windows/$folder/Жä.cfg"
for side in linux windows; do
  outcome=$(simulated "$side" save "$folder/Жä.cfg" | tail -n1)
  listing=$(cd "$work/$side/$folder" && ls -A | tr '\n' '/')
  if [ "$outcome" = "exit 1" ] && [ "$listing" = "ä.cfg/Ω Жä.cfg/Ж-sense.csv/Ж.cfg/Жä.cfg/" ]; then
    pass "failed save on $side leaves nothing behind"
  else
    fail "failed save on $side: $outcome, folder holds $listing"
  fi
done

if [ -s "$work/wine-faults" ]; then
  echo "note: a Wine process faulted beside krvctl.exe (its exit status and output matched):"
  sed 's/^/    /' "$work/wine-faults"
fi
echo "krvctl: $passed passed, $failed failed"
[ "$failed" -eq 0 ]
