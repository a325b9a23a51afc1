#!/usr/bin/env bash
# The Windows installer under Wine: installs it as an administrator would
# (msiexec /qn), checks the folder under Program Files against the folder it
# was made from, the Start menu entries and the entry in the uninstall list,
# runs the installed programs with nothing but their own DLLs and plugins
# (the window through its screenshot tour on the simulated board), then
# uninstalls and checks that none of what it installed is left.
#   tests/wine/installer.sh INSTALLER.msi FOLDER   (WINEPREFIX: a prefix of the caller's)
set -euo pipefail
msi=$1
source_folder=$2
: "${WINEPREFIX:?a Wine prefix of its own}"

fail() { echo "FAIL: $*" >&2; exit 1; }
pass() { echo "ok: $*"; }
drive_c=$WINEPREFIX/drive_c
folder="$drive_c/Program Files/KRV610H38 Configurator"
uninstall_key='HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall'
listed() { wine reg query "$uninstall_key" /s 2>/dev/null | tr -d '\r' | grep -q "DisplayName.*KRV610H38 Configurator"; }
shortcuts() { find "$drive_c" -path '*Start Menu*' -name '*KRV610H38*' 2>/dev/null | sort; }
# The programs must find everything in their own folder.
# (Wine hands no QT_* variable on to them in any case.)
unset WINEPATH

[ -e "$folder" ] && fail "something is installed before the installer ran: $folder"
wine msiexec /i "$(winepath -w "$msi")" /qn || fail "msiexec /i ended with $?"
wineserver -w

expected=$(cd "$source_folder" && find . -type f | sort)
installed=$(cd "$folder" && find . -type f | sort)
[ "$expected" = "$installed" ] || fail "the installed files differ from the folder's: $(diff <(echo "$expected") <(echo "$installed") | head -20)"
cmp -s "$source_folder/krv610h38-configurator.exe" "$folder/krv610h38-configurator.exe" || fail "the installed program differs"
pass "$(echo "$installed" | wc -l) files under Program Files\\KRV610H38 Configurator, as in the folder"

menu=$(shortcuts)
for entry in "KRV610H38 Configurator.lnk" "KRV610H38 Configurator User's Guide.lnk" "KRV610H38 Configurator Licence.lnk"; do
  grep -qF "/KRV610H38 Configurator/$entry" <<<"$menu" || fail "no Start menu entry $entry in: $menu"
done
pass "Start menu: $(grep -c '\.lnk$' <<<"$menu") entries"
listed || fail "no entry in the uninstall list"
pass "listed under Apps (uninstall list)"

version=$(wine "$folder/krvctl.exe" --version 2>&1 | tr -d '\r')
[[ "$version" == krvctl* ]] || fail "the installed krvctl.exe says: $version"
pass "installed krvctl.exe: $version"
shots=$(mktemp -d "${TMPDIR:-/tmp}/krv-installed-shots.XXXXXX")
timeout 300 wine "$folder/krv610h38-configurator.exe" -platform offscreen --simulate \
  --screenshots "$(winepath -w "$shots")" >"$shots/output.txt" 2>&1 || fail "the installed window ended with $?: $(tail -5 "$shots/output.txt")"
for page in 01-command-center 02-fault-view 03-device-settings 04-console-writer 05-log; do
  [ -s "$shots/$page.png" ] || fail "the installed window left no $page.png: $(ls "$shots")"
done
pass "installed window ran its screenshot tour: $(ls "$shots" | grep -c '\.png$') pictures"
rm -rf "$shots"

wine msiexec /x "$(winepath -w "$msi")" /qn || fail "msiexec /x ended with $?"
wineserver -w
[ ! -e "$folder" ] || fail "left under Program Files: $(cd "$folder" && find . | head)"
[ -z "$(shortcuts)" ] || fail "left in the Start menu: $(shortcuts)"
! listed || fail "still in the uninstall list"
! wine reg query 'HKCU\Software\KRV Team' >/dev/null 2>&1 || fail "registry key HKCU\\Software\\KRV Team left"
pass "uninstalled: nothing of it left"
