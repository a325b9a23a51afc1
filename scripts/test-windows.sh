#!/usr/bin/env bash
# Runs the Windows build (scripts/build-windows.sh) under Wine, headless, in a
# throwaway prefix: the unit tests of the plain layers and the Win32 helpers,
# the Win32 backend and device notices end to end against the emulated bridge
# on Wine's HID bus, and krvctl.exe against the Linux krvctl, on that bridge
# and on the simulated board. Where the build has the window: the window's
# tests (offscreen) on the simulated board, the window on the emulated bridge,
# and the installer's install, run and uninstall.
set -euo pipefail
cd "$(dirname "$0")/.."
source_dir=$PWD
build_dir=${KRV_WINDOWS_BUILD_DIR:-$source_dir/build-windows}
linux_build=$source_dir/build

export WINEDEBUG=-all WINEARCH=win64
WINEPREFIX=$(mktemp -d "${TMPDIR:-/tmp}/krv-wine.XXXXXX")
export WINEPREFIX
cleanup() {
  wineserver -k 2>/dev/null || true
  rm -rf "$WINEPREFIX"
}
trap cleanup EXIT

# Debian's wine wrapper says on every start that the 32-bit half is missing;
# only 64-bit programs run here.
quiet() { "$@" 2>&1 | grep -v "wine32\|multiarch\|dpkg --add-architecture\|apt-get install" || true; }

echo "=== Wine prefix (first start takes a while) ==="
start=$(date +%s)
quiet wineboot -i
# Wine 8 starts the HID bus that reads hidraw nodes only with its SDL bus off.
quiet wine reg add 'HKLM\System\CurrentControlSet\Services\winebus' /v 'Enable SDL' /t REG_DWORD /d 0 /f
wineserver -w
echo "prefix ready after $(($(date +%s) - start)) s"

# The launcher is a Linux program: it owns the umockdev testbed.
cmake -S . -B "$linux_build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$linux_build" --target wine_bridge_launcher
cmake -S . -B "$build_dir" -DKRV_WINE_LAUNCHER="$linux_build/tests/wine_bridge_launcher" >/dev/null

echo "=== Windows tests under Wine ==="
rm -f "$build_dir"/tests/test-logs/*.txt
if ! ctest --test-dir "$build_dir" --output-on-failure; then
  # The window's tests report into files (a pipe loses them under Wine).
  for log in "$build_dir"/tests/test-logs/*.txt; do
    [ -f "$log" ] && grep -q '^FAIL!' "$log" && { echo "--- $log"; grep -v '^PASS' "$log"; }
  done
  exit 1
fi

krvctl_exe=$(find "$build_dir" -maxdepth 2 -name krvctl.exe -type f 2>/dev/null | head -n1)
if [ -n "$krvctl_exe" ]; then
  echo "=== krvctl.exe against the Linux krvctl ==="
  cmake --build "$linux_build" --target krvctl
  linux_krvctl=$(find "$linux_build" -maxdepth 2 -name krvctl -type f -perm -u+x | head -n1)
  bash tests/wine/compare-krvctl.sh "$linux_krvctl" "$krvctl_exe" "$linux_build/tests/wine_bridge_launcher"
fi

installer=$(find "$build_dir/dist" -maxdepth 1 -name '*.msi' 2>/dev/null | head -n1)
if [ -n "$installer" ]; then
  echo "=== The installer under Wine ==="
  bash tests/wine/installer.sh "$installer" "${installer%-x64.msi}-windows-x64"
fi
