#!/usr/bin/env bash
# Cross-builds the plain layers, the unit tests, the Win32 bridge test and
# krvctl.exe for 64-bit Windows with mingw-w64, into build-windows/. Every
# .exe is linked statically and runs on a bare Windows (and under Wine:
# scripts/test-windows.sh). Where Qt for Windows has been built
# (scripts/build-qt-windows.sh), the window and its tests are built too, and
# the folder and installer a Windows user gets (scripts/package-windows.sh).
#   scripts/build-windows.sh [extra cmake --build arguments]
set -euo pipefail
cd "$(dirname "$0")/.."
source_dir=$PWD
build_dir=${KRV_WINDOWS_BUILD_DIR:-$source_dir/build-windows}
prefix=$build_dir/prefix
toolchain=$source_dir/cmake/mingw-w64-x86_64.cmake

bash scripts/install-deps.sh windows

launcher=()
if command -v ccache >/dev/null; then launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache); fi

# GoogleTest, from the sources Debian ships, built once with the cross compiler.
if [ ! -f "$prefix/lib/cmake/GTest/GTestConfig.cmake" ]; then
  echo "=== GoogleTest for Windows ==="
  cmake -S /usr/src/googletest -B "$build_dir/googletest" -G Ninja -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DCMAKE_INSTALL_PREFIX="$prefix" "${launcher[@]}" >/dev/null
  cmake --build "$build_dir/googletest"
  cmake --install "$build_dir/googletest" >/dev/null
fi

# Header-only libraries of the command-line tool: the host's headers and
# package files work for the target as they stand, but only copied under the
# target's root (the host's /usr/include must stay out of a Windows build).
staged=()
for package in CLI11:CLI nlohmann_json:nlohmann; do
  name=${package%%:*} headers=${package##*:}
  if [ -d "/usr/include/$headers" ] && [ -d "/usr/share/cmake/$name" ]; then
    if [ ! -d "$prefix/usr/include/$headers" ]; then
      mkdir -p "$prefix/usr/include" "$prefix/usr/share/cmake"
      cp -r "/usr/include/$headers" "$prefix/usr/include/"
      cp -r "/usr/share/cmake/$name" "$prefix/usr/share/cmake/"
    fi
    staged+=("-D${name}_DIR=$prefix/usr/share/cmake/$name")
  fi
done
# krvctl finds CLI11 by its header.
[ -d "$prefix/usr/include/CLI" ] && staged+=("-DCLI11_INCLUDE_DIR=$prefix/usr/include")

# With Qt for Windows, its toolchain file leads and hands on to the project's.
qt_prefix=$(bash scripts/build-qt-windows.sh --where)
if [ -f "$qt_prefix/.complete" ]; then
  echo "=== Windows build, with the window (Qt: $qt_prefix) ==="
  toolchain_options=(-DCMAKE_TOOLCHAIN_FILE="$qt_prefix/lib/cmake/Qt6/qt.toolchain.cmake"
                     -DQT_CHAINLOAD_TOOLCHAIN_FILE="$toolchain" -DKRV_BUILD_GUI=ON)
  toolchain_used=$qt_prefix/lib/cmake/Qt6/qt.toolchain.cmake
else
  echo "=== Windows build (no Qt for Windows: scripts/build-qt-windows.sh builds it) ==="
  toolchain_options=(-DCMAKE_TOOLCHAIN_FILE="$toolchain" -DKRV_BUILD_GUI=OFF)
  toolchain_used=$toolchain
fi
# A tree set up with the other toolchain cannot change it: it starts afresh.
configured_toolchain=$(sed -n 's/^CMAKE_TOOLCHAIN_FILE:[A-Z]*=//p' "$build_dir/CMakeCache.txt" 2>/dev/null || true)
if [ -n "$configured_toolchain" ] && [ "$configured_toolchain" != "$toolchain_used" ]; then
  rm -rf "$build_dir/CMakeCache.txt" "$build_dir/CMakeFiles"
fi
# -O2 as the Linux build uses: GCC 12's -O3 warns falsely (-Wrestrict) inside std::string.
cmake -S . -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=Release -DCMAKE_CXX_FLAGS_RELEASE="-O2 -DNDEBUG" \
  "${toolchain_options[@]}" -DKRV_CROSS_PREFIX="$prefix" -DKRV_BUILD_BENCH=OFF \
  -DGTest_DIR="$prefix/lib/cmake/GTest" "${staged[@]}" "${launcher[@]}" >/dev/null
cmake --build "$build_dir" "$@"
find "$build_dir" -maxdepth 3 -name '*.exe' -not -path '*/CMakeFiles/*' -not -path "$prefix/*" \
  -not -path "$build_dir/dist/*" -printf '%s bytes  %p\n'

if [ -f "$build_dir/krv610h38-configurator.exe" ]; then
  echo "=== The Windows folder and installer ==="
  bash scripts/package-windows.sh "$build_dir"
fi
