#!/usr/bin/env bash
# Builds the Debian package krv610h38-configurator_<version>_<arch>.deb:
#   scripts/package.sh [OUTDIR]   (default: the top of the source tree)
# then install it with: sudo apt install ./krv610h38-configurator_*.deb
# KRV_PACKAGE_BUILD_DIR chooses the build directory (default: build-package/).
set -euo pipefail
cd "$(dirname "$0")/.."

out="${1:-.}"
mkdir -p "$out"
out="$(cd "$out" && pwd)"
build="${KRV_PACKAGE_BUILD_DIR:-build-package}"

bash scripts/install-deps.sh --package

# Debian's hardening flags, all of them (fortified calls, stack protector,
# read-only relocations, immediate binding), as dpkg-buildpackage would give
# them. CMake reads no CPPFLAGS, so they ride with CXXFLAGS.
export DEB_BUILD_MAINT_OPTIONS=hardening=+all
CXXFLAGS="$(dpkg-buildflags --get CPPFLAGS) $(dpkg-buildflags --get CXXFLAGS)"
LDFLAGS="$(dpkg-buildflags --get LDFLAGS)"
export CXXFLAGS LDFLAGS

# The flags are read only when the cache is made, so it is made anew; the
# metainfo is made with it, under its id's name, and no older one may linger.
rm -f "$build/CMakeCache.txt" "$build"/packaging/*.metainfo.xml
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_INSTALL_PREFIX=/usr \
  -DKRV_PACKAGE=ON -DKRV_BUILD_TESTS=OFF -DKRV_BUILD_BENCH=OFF >/dev/null
cmake --build "$build"

# Errors fail the build; lesser remarks are shown (scripts/check-package.sh
# wants none).
metainfo=("$build"/packaging/*.metainfo.xml)
if ! report="$(appstreamcli validate --no-net "${metainfo[@]}" 2>&1)"; then
  if printf '%s\n' "$report" | grep -q '^E:'; then
    printf '%s\n' "$report" >&2
    echo "The AppStream metainfo is not valid." >&2
    exit 1
  fi
  printf 'AppStream metainfo valid, with remarks:\n%s\n' "$(grep -E '^[WI]:' <<<"$report")"
fi
desktop-file-validate packaging/krv610h38-configurator.desktop

rm -f "$build"/krv610h38-configurator_*.deb
(cd "$build" && cpack -G DEB >/dev/null)
debs=("$build"/krv610h38-configurator_*.deb)
if [ "${#debs[@]}" -ne 1 ] || [ ! -f "${debs[0]}" ]; then
  echo "cpack made no single package: ${debs[*]}" >&2
  exit 1
fi
rm -f "$out"/krv610h38-configurator_*.deb
cp "${debs[0]}" "$out/"
echo "$out/$(basename "${debs[0]}")"
