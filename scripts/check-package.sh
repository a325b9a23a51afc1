#!/usr/bin/env bash
# Builds the Debian package and checks it as a user meets it: lintian, its
# dependencies, then the programs started from the unpacked package, in a
# working directory that holds no copy of the pictures, away from the tree.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/package.sh
debs=(krv610h38-configurator_*.deb)
deb="$PWD/${debs[0]}"
echo "=== $deb"

echo "--- lintian"
lintian --fail-on error --display-info "$deb"

depends="$(dpkg-deb --field "$deb" Depends)"
echo "Depends: $depends"
for library in libqt6widgets6 libqt6charts6 libudev1; do
  if ! grep -q "\b$library\b" <<<"$depends"; then
    echo "The package does not depend on $library." >&2
    exit 1
  fi
done

echo "--- contents"
dpkg-deb --contents "$deb" | awk '{print $1, $6}'

temporary="$(mktemp -d)"
trap 'rm -rf "$temporary"' EXIT
root="$temporary/root"
dpkg-deb --extract "$deb" "$root"
mkdir "$temporary/work"
cd "$temporary/work"

for file in usr/bin/krv610h38-configurator \
            usr/share/krv610h38-configurator/images/redBut.png \
            usr/share/krv610h38-configurator/images/greenBut.png \
            usr/share/krv610h38-configurator/images/shown/redBut.png \
            usr/share/krv610h38-configurator/images/shown/greenBut.png \
            usr/share/krv610h38-configurator/docs/users-guide.html \
            usr/lib/udev/rules.d/70-krv610h38.rules \
            usr/share/applications/krv610h38-configurator.desktop \
            usr/share/icons/hicolor/scalable/apps/krv610h38-configurator.svg \
            usr/share/icons/hicolor/48x48/apps/krv610h38-configurator.png \
            usr/share/metainfo/krv610h38-configurator.metainfo.xml \
            usr/share/man/man1/krv610h38-configurator.1.gz \
            usr/share/doc/krv610h38-configurator/copyright \
            usr/share/doc/krv610h38-configurator/changelog.Debian.gz; do
  if [ ! -s "$root/$file" ]; then
    echo "The package lacks /$file." >&2
    exit 1
  fi
done

# The screenshot tour on the simulated board; prints why it failed.
tour() {
  local shots="$1"
  if ! QT_QPA_PLATFORM=offscreen timeout 600 "$root/usr/bin/krv610h38-configurator" \
         --simulate --screenshots "$shots" >"$shots.out" 2>"$shots.err"; then
    cat "$shots.out" "$shots.err" >&2
    echo "The unpacked configurator failed." >&2
    exit 1
  fi
  for page in 01-command-center 02-fault-view 03-device-settings 04-console-writer 05-log; do
    if ! file --brief "$shots/$page.png" 2>/dev/null | grep -q '^PNG image data'; then
      cat "$shots.err" >&2
      echo "The unpacked configurator wrote no $shots/$page.png." >&2
      exit 1
    fi
  done
}

echo "--- the unpacked configurator"
tour "$temporary/shots"
# The program says on standard error when it falls back to its built-in copies.
if grep -q 'Indicator pictures' "$temporary/shots.err"; then
  cat "$temporary/shots.err" >&2
  echo "The unpacked configurator did not find the package's indicator pictures." >&2
  exit 1
fi
echo "Screenshots written, indicator pictures from /usr/share/krv610h38-configurator/images."

# The same check must fail when the pictures are gone, or it proves nothing.
mv "$root/usr/share/krv610h38-configurator/images" "$temporary/images-away"
tour "$temporary/shots-without-pictures"
if ! grep -q 'Indicator pictures' "$temporary/shots-without-pictures.err"; then
  echo "Without its pictures the configurator did not say so: the check above proves nothing." >&2
  exit 1
fi
mv "$temporary/images-away" "$root/usr/share/krv610h38-configurator/images"

if [ -e "$root/usr/bin/krvctl" ]; then
  echo "--- the unpacked krvctl"
  if [ ! -s "$root/usr/share/man/man1/krvctl.1.gz" ]; then
    echo "The package has krvctl but no man page for it." >&2
    exit 1
  fi
  status="$(timeout 300 "$root/usr/bin/krvctl" --simulate status 2)"
  if [ -z "$status" ]; then
    echo "krvctl --simulate status 2 printed nothing." >&2
    exit 1
  fi
  printf '%s\n' "$status"
fi

echo "Package checked: $deb"
