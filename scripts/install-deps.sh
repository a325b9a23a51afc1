#!/usr/bin/env bash
# Installs the Debian packages the build, the tests and the screenshots need
# (with --package, also those that build and check the Debian package).
# Idempotent: asks apt only for what is missing, and stays quiet when nothing is.
#   install-deps.sh           the Linux build, its tests and the screenshots
#   install-deps.sh windows   only the Windows cross build and Wine to run it
#   install-deps.sh --package also what builds and checks the Debian package
#   install-deps.sh windows-gui  only what the window's Windows compile check needs
#   install-deps.sh qt-windows   only what building Qt for Windows needs
#   install-deps.sh windows-package  only what the Windows folder and installer need
set -euo pipefail

packages=(
  build-essential cmake ninja-build pkg-config
  qt6-base-dev qt6-charts-dev libqt6opengl6-dev libgl-dev
  libudev-dev umockdev libumockdev-dev libglib2.0-dev
  libgtest-dev libgmock-dev
  xvfb xauth fonts-dejavu-core
  xdg-utils
  clang libclang-rt-14-dev
  libcli11-dev nlohmann-json3-dev
  libbenchmark-dev python3
  pybind11-dev python3-dev python3-numpy python3-pytest
  mosquitto mosquitto-clients libmosquitto-dev libssl-dev python3-paho-mqtt openssl
)

# Building and checking the Debian package: scripts/install-deps.sh --package
# (scripts/package.sh and scripts/check-package.sh pass it).
if [ "${1:-}" = "--package" ]; then
  packages+=(dpkg-dev file lintian help2man librsvg2-bin appstream desktop-file-utils)
fi

# The Windows cross build: mingw-w64's POSIX-thread compiler (std::thread),
# GoogleTest's sources to build with it, the command-line tool's header-only
# libraries, Wine to run the results, and the
# umockdev testbed that lets Wine's HID bus see an emulated bridge.
windows_packages=(
  cmake ninja-build pkg-config build-essential
  g++-mingw-w64-x86-64-posix mingw-w64-x86-64-dev
  googletest libcli11-dev nlohmann-json3-dev
  wine wine64 python3 fonts-dejavu-core
  libudev-dev umockdev libumockdev-dev libglib2.0-dev
)
if [ "${1:-}" = "windows" ]; then
  packages=("${windows_packages[@]}")
fi
# The window's sources compiled for Windows against the host's Qt headers
# (scripts/check-windows-gui.sh).
if [ "${1:-}" = "windows-gui" ]; then
  packages=(g++-mingw-w64-x86-64-posix mingw-w64-x86-64-dev qt6-base-dev qt6-charts-dev)
fi

# Qt for Windows, built from source (scripts/build-qt-windows.sh): the
# cross compilers, Debian's Qt of the same version as host tools, and apt's
# source download.
if [ "${1:-}" = "qt-windows" ]; then
  packages=(cmake ninja-build g++-mingw-w64-x86-64-posix mingw-w64-x86-64-dev
            qt6-base-dev qt6-base-dev-tools xz-utils dpkg-dev)
fi
# The Windows folder and installer (scripts/package-windows.sh): the
# cross binutils that read import tables and strip, zip, and wixl for the .msi.
if [ "${1:-}" = "windows-package" ]; then
  packages=(binutils-mingw-w64-x86-64 zip wixl python3)
fi

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if [ "${#missing[@]}" -eq 0 ]; then
  exit 0
fi

sudo_cmd=()
if [ "$(id -u)" -ne 0 ]; then
  sudo_cmd=(sudo)
fi

echo "Installing: ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
"${sudo_cmd[@]}" apt-get update -qq
"${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
