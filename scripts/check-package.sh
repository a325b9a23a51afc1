#!/usr/bin/env bash
# Builds the Debian package and checks it as a user meets it: lintian, its
# dependencies, then the programs started from the unpacked package, in a
# working directory that holds no copy of the pictures, away from the tree.
#   scripts/check-package.sh [PACKAGE.deb]   (default: build one with scripts/package.sh)
set -euo pipefail
deb=
if [ "$#" -gt 0 ]; then deb="$(cd "$(dirname "$1")" && pwd)/$(basename "$1")"; fi
cd "$(dirname "$0")/.."
source_dir=$PWD

if [ -n "$deb" ]; then
  bash scripts/install-deps.sh --package
else
  bash scripts/package.sh
  debs=(krv610h38-configurator_*.deb)
  deb="$PWD/${debs[0]}"
fi
build_dir="$(cd "${KRV_PACKAGE_BUILD_DIR:-build-package}" 2>/dev/null && pwd || true)"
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
recommends="$(dpkg-deb --field "$deb" Recommends)"
echo "Recommends: $recommends"
# Help > "User's Guide" opens the page through xdg-open.
if ! grep -q '\bxdg-utils\b' <<<"$recommends"; then
  echo "The package does not recommend xdg-utils." >&2
  exit 1
fi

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
            usr/share/metainfo/example.krv610h38.configurator.metainfo.xml \
            usr/share/man/man1/krv610h38-configurator.1.gz \
            usr/share/doc/krv610h38-configurator/copyright \
            usr/share/doc/krv610h38-configurator/changelog.Debian.gz; do
  if [ ! -s "$root/$file" ]; then
    echo "The package lacks /$file." >&2
    exit 1
  fi
done

echo "--- AppStream metainfo"
metainfo="$root/usr/share/metainfo/example.krv610h38.configurator.metainfo.xml"
# Warnings fail it too: a software centre may pass over what it warns about.
if ! appstreamcli validate --no-net "$metainfo"; then
  echo "The package's AppStream metainfo does not pass appstreamcli validate --no-net." >&2
  exit 1
fi
# Software centres find a command's package by the binaries it provides.
provided="$(sed -n 's|^ *<binary>\(.*\)</binary>$|\1|p' "$metainfo" | sort)"
installed="$(find "$root/usr/bin" -type f -printf '%f\n' | sort)"
if [ "$provided" != "$installed" ]; then
  echo "The metainfo provides the binaries [$(echo $provided)], the package installs [$(echo $installed)]." >&2
  exit 1
fi

echo "--- man pages against --help"
# Every long option that a program's help lists (on the lines that start with
# an option, up to the gap before its description) is in its man page.
help_options() {
  { "$1" --help | grep -E '^  +-' | sed -E 's/   .*//' | grep -o -- '--[a-z][a-z-]*' || true; } | sort -u
}
man_options() {
  zcat "$1" | sed -e 's/\\f[BIRP]//g' -e 's/\\-/-/g' | grep -o -- '--[a-z][a-z-]*' | sort -u
}
for program in "$root"/usr/bin/*; do
  name="$(basename "$program")"
  options="$(help_options "$program")"
  if [ -z "$options" ]; then
    echo "$name --help lists no options." >&2
    exit 1
  fi
  missing="$(comm -23 <(printf '%s\n' "$options") <(man_options "$root/usr/share/man/man1/$name.1.gz"))"
  if [ -n "$missing" ]; then
    echo "The man page of $name does not describe $(echo $missing)." >&2
    exit 1
  fi
  echo "$name: $(echo $options) in the man page."
done

echo "--- build paths"
# The programs must not name the folders they were built in: the source
# tree, and the build tree where it lies outside it.
build_paths=("$source_dir")
case "$build_dir" in "" | "$source_dir"/*) ;; *) build_paths+=("$build_dir") ;; esac
for program in "$root"/usr/bin/*; do
  for path in "${build_paths[@]}"; do
    # Qt's string literals are UTF-16, so both kinds of text are searched.
    if found="$({ strings -a "$program"; strings -a -e l "$program"; } | grep -F -- "$path")"; then
      printf '%s\n' "$found" | head -n 5 >&2
      echo "/usr/bin/$(basename "$program") names the build machine's $path." >&2
      exit 1
    fi
  done
done
echo "No program names ${build_paths[*]}."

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

python_dir="$root/usr/lib/python3/dist-packages"
if [ -d "$python_dir/krv610h38" ]; then
  echo "--- the unpacked Python module"
  # The example suite from the source tree, on the package's module: first
  # with its conftest naming the plugin, then with the plugin's entry point alone.
  cp -r "$source_dir/examples/python" "$temporary/examples"
  for round in "with conftest" "by entry point"; do
    echo "example suite, plugin $round:"
    if ! PYTHONPATH="$python_dir" PYTHONDONTWRITEBYTECODE=1 timeout 600 \
         /usr/bin/python3 -m pytest -q -p no:cacheprovider "$temporary/examples"; then
      echo "The example suite failed on the unpacked Python module (plugin $round)." >&2
      exit 1
    fi
    rm -f "$temporary/examples/conftest.py"
  done
fi

echo "Package checked: $deb"
