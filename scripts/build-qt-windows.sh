#!/usr/bin/env bash
# Builds Qt 6 for 64-bit Windows (mingw-w64, POSIX threads) from source, so
# that the window can be cross-built: qtbase (with Qt Test) from Debian's own
# source package, and Qt Charts from its upstream source. Debian's Qt of the
# same version serves as the host tools (moc, rcc, uic).
#
# Qt goes into a cache folder outside the source tree, one per Qt version and
# set of options, shared by every checkout on the machine. When that folder is
# complete nothing is built.
#   scripts/build-qt-windows.sh           builds what is missing, then prints the Qt folder
#   scripts/build-qt-windows.sh --where   only prints the Qt folder (built or not)
# KRV_QT_WINDOWS_CACHE   the cache folder (default: ~/.cache/krv610h38-configurator)
# KRV_QTCHARTS_SOURCE    Qt Charts 6.4.2 source, a tarball or a folder
#                        (default: ../shared/vendor/, checked against its SHA256SUMS)
set -euo pipefail
cd "$(dirname "$0")/.."
source_dir=$PWD

qt_version=6.4.2
cache_root=${KRV_QT_WINDOWS_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/krv610h38-configurator}

# The compilers Qt is built with are those the project uses (cmake/mingw-w64-x86_64.cmake),
# but Qt's DLLs link the compiler's runtime as DLLs, as every Windows Qt does.
toolchain_text='set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(CMAKE_C_COMPILER x86_64-w64-mingw32-gcc-posix)
set(CMAKE_CXX_COMPILER x86_64-w64-mingw32-g++-posix)
set(CMAKE_RC_COMPILER x86_64-w64-mingw32-windres)
set(CMAKE_FIND_ROOT_PATH /usr/x86_64-w64-mingw32)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)'

# Only what the window and its tests use. The third-party libraries are
# Qt's bundled copies, built into its DLLs, so the folder carries no others.
# tabletevent: Debian's source leaves out wintab.h. OpenGL stays on (dynamic):
# without it this version's Windows platform plugin does not compile. So
# does Direct2D: without it QtGui leaves out the DirectWrite font database
# that the platform plugin still links to. Direct2D 1.1 is what the
# separate Direct2D platform plugin needs, which compiles the whole Windows
# plugin over again and is not shipped.
base_options=(
  -DCMAKE_BUILD_TYPE=Release -DBUILD_SHARED_LIBS=ON
  -DQT_BUILD_EXAMPLES=OFF -DQT_BUILD_TESTS=OFF -DQT_BUILD_BENCHMARKS=OFF
  -DFEATURE_sql=OFF -DFEATURE_network=OFF -DFEATURE_dbus=OFF -DFEATURE_printsupport=OFF
  -DFEATURE_concurrent=OFF -DFEATURE_xml=OFF -DFEATURE_tabletevent=OFF
  -DFEATURE_vulkan=OFF -DFEATURE_jpeg=OFF -DFEATURE_gif=OFF -DFEATURE_direct2d1_1=OFF
  -DFEATURE_system_zlib=OFF -DFEATURE_system_pcre2=OFF -DFEATURE_system_png=OFF
  -DFEATURE_system_jpeg=OFF -DFEATURE_system_freetype=OFF -DFEATURE_system_harfbuzz=OFF
  -DFEATURE_system_doubleconversion=OFF -DFEATURE_system_libb2=OFF
)
charts_options=(-DQT_BUILD_EXAMPLES=OFF -DQT_BUILD_TESTS=OFF)

key=$(printf '%s\n' "$qt_version" "$toolchain_text" "${base_options[@]}" -- "${charts_options[@]}" |
  sha256sum | cut -c1-12)
prefix=$cache_root/qt-$qt_version-mingw-$key

if [ "${1:-}" = "--where" ]; then
  echo "$prefix"
  exit 0
fi
if [ -f "$prefix/.complete" ]; then
  echo "Qt $qt_version for Windows: $prefix"
  exit 0
fi

bash scripts/install-deps.sh qt-windows

# Qt Charts' source is checked before anything long starts.
charts_source=${KRV_QTCHARTS_SOURCE:-}
if [ -z "$charts_source" ]; then
  vendor=$source_dir/../shared/vendor
  charts_source=$vendor/qtcharts-everywhere-src-$qt_version.tar.gz
  if [ ! -f "$charts_source" ]; then
    echo "Qt Charts $qt_version source not found: set KRV_QTCHARTS_SOURCE to its tarball or folder (README, Windows)." >&2
    exit 1
  fi
  if ! (cd "$vendor" && grep " qtcharts-everywhere-src-$qt_version.tar.gz\$" SHA256SUMS | sha256sum --check --quiet); then
    echo "$charts_source does not match $vendor/SHA256SUMS." >&2
    exit 1
  fi
elif [ ! -e "$charts_source" ]; then
  echo "KRV_QTCHARTS_SOURCE: $charts_source not found." >&2
  exit 1
fi

start=$(date +%s)
# apt's download sandbox (user _apt) must be able to enter the folders.
mkdir -p -m 0755 "$cache_root"
work=$cache_root/work-$key
rm -rf "$work" "$prefix"
mkdir -p -m 0755 "$work" "$work/apt" "$work/apt/lists" "$work/apt/cache" "$work/src"
printf '%s\n' "$toolchain_text" >"$work/mingw.cmake"

echo "=== qtbase $qt_version source, from Debian's source package ==="
# A deb-src twin of the machine's own Debian sources, given to apt privately:
# the system's sources, lists and cache stay as they are, and apt runs
# beside another apt.
if [ -f /etc/apt/sources.list.d/debian.sources ]; then
  sed 's/^Types: deb$/Types: deb-src/' /etc/apt/sources.list.d/debian.sources >"$work/apt/src.sources"
  source_list=$work/apt/src.sources
else
  sed -n 's/^deb /deb-src /p' /etc/apt/sources.list >"$work/apt/src.list"
  source_list=$work/apt/src.list
fi
apt_source=(-o Dir::Etc::sourcelist="$source_list" -o Dir::Etc::sourceparts=/dev/null
            -o Dir::State::Lists="$work/apt/lists" -o Dir::Cache="$work/apt/cache" -o Debug::NoLocking=1)
# /root is closed to apt's download user; as root apt would say so and go on as root anyway.
[ "$(id -u)" -eq 0 ] && apt_source+=(-o APT::Sandbox::User=root)
apt-get -qq "${apt_source[@]}" update
(cd "$work/src" && apt-get -qq "${apt_source[@]}" source --download-only "qt6-base")
base_tarball=$(find "$work/src" -maxdepth 1 -name "qt6-base_$qt_version*.orig.tar.*" | head -n1)
if [ -z "$base_tarball" ]; then
  echo "Debian's qt6-base source is not version $qt_version:" "$(ls "$work/src")" >&2
  exit 1
fi
tar -C "$work" -xf "$base_tarball"

echo "=== qtbase $qt_version for Windows (about 1070 steps) ==="
cmake -S "$work/qtbase-everywhere-src-$qt_version" -B "$work/build-base" -G Ninja \
  -DCMAKE_TOOLCHAIN_FILE="$work/mingw.cmake" \
  -DQT_HOST_PATH=/usr -DQT_HOST_PATH_CMAKE_DIR=/usr/lib/x86_64-linux-gnu/cmake \
  -DCMAKE_INSTALL_PREFIX="$prefix" "${base_options[@]}" >"$work/configure-base.log"
cmake --build "$work/build-base" --parallel "$(nproc)"
cmake --install "$work/build-base" --strip >/dev/null

echo "=== Qt Charts $qt_version for Windows ==="
if [ -d "$charts_source" ]; then
  charts_dir=$charts_source
else
  mkdir -p "$work/charts"
  tar -C "$work/charts" -xf "$charts_source"
  charts_dir=$(find "$work/charts" -mindepth 1 -maxdepth 1 -type d | head -n1)
fi
cmake -S "$charts_dir" -B "$work/build-charts" -G Ninja \
  -DCMAKE_TOOLCHAIN_FILE="$prefix/lib/cmake/Qt6/qt.toolchain.cmake" \
  "${charts_options[@]}" >"$work/configure-charts.log"
cmake --build "$work/build-charts" --parallel "$(nproc)"
cmake --install "$work/build-charts" --strip >/dev/null

# The licence texts of what the DLLs carry go with them into every folder made from them.
mkdir -p "$prefix/licenses/qtbase" "$prefix/licenses/qtcharts"
cp "$work/qtbase-everywhere-src-$qt_version"/LICENSES/* "$prefix/licenses/qtbase/"
cp "$charts_dir"/LICENSES/* "$prefix/licenses/qtcharts/"
(cd "$work/qtbase-everywhere-src-$qt_version/src/3rdparty" &&
  find . \( -iname 'LICENSE*' -o -iname 'COPYING*' -o -name qt_attribution.json \) -type f \
    -exec cp --parents {} "$prefix/licenses/qtbase/" \;)

rm -rf "$work"
touch "$prefix/.complete"
echo "Qt $qt_version for Windows built in $(($(date +%s) - start)) s: $prefix"
