#!/usr/bin/env bash
# Compiles the window's sources (app/*.cpp, ui/*.cpp) for 64-bit Windows with
# mingw-w64, syntax only, against the build machine's Qt 6 headers: Debian has
# no Qt for mingw to link the window with, but its headers are the same on
# every system and pick the Windows side from the compiler's _WIN32, so a call
# or header that exists only on Linux fails here as it would on Windows.
# Nothing is linked or written; the window itself is built on Windows (README).
#   scripts/check-windows-gui.sh [FILE.cpp ...]   (default: every app/ and ui/ source)
# KRV_JOBS sets how many files are compiled at once (default: 2).
set -euo pipefail
cd "$(dirname "$0")/.."
source_dir=$PWD

bash scripts/install-deps.sh windows-gui

compiler=x86_64-w64-mingw32-g++-posix
qt_headers=$(qtpaths6 --query QT_INSTALL_HEADERS)
qt_data=$(qtpaths6 --query QT_INSTALL_ARCHDATA)
qt_tools=$(qtpaths6 --query QT_INSTALL_LIBEXECS)

# What the window's target gets in a Release build on a mingw-w64 Qt: the
# project's own options and definitions (CMakeLists.txt), the Qt modules it
# links, and the definitions Qt's platform target hands every user on Windows.
flags=(-std=c++20 -fsyntax-only -Wall -Wextra -Werror
       -DNDEBUG -DQT_NO_DEBUG "-DKRV_SOURCE_DIR=\"$source_dir\""
       -DUNICODE -D_UNICODE -DWIN32 -DWIN64 -D_WIN64 -D_ENABLE_EXTENDED_ALIGNED_STORAGE
       -DMINGW_HAS_SECURE_API=1
       -I"$source_dir")
# Qt's headers are the system's: their own warnings are not the project's.
flags+=(-isystem "$qt_headers" -isystem "$qt_data/mkspecs/win32-g++")
for module in Core Gui Widgets Charts OpenGL OpenGLWidgets; do
  flags+=(-isystem "$qt_headers/Qt$module" "-DQT_${module^^}_LIB")
done

if [ "$#" -gt 0 ]; then
  sources=("$@")
else
  sources=(app/*.cpp ui/*.cpp)
fi

work=$(mktemp -d "${TMPDIR:-/tmp}/krv-windows-gui.XXXXXX")
trap 'rm -rf "$work"' EXIT
mkdir "$work/generated" "$work/logs"
flags+=(-I"$work/generated")

# A source that includes what the build generates for it (moc's "Name.moc" or
# "moc_Name.cpp", uic's "ui_Name.h") gets it from the host's moc and uic, whose
# output is the same for every target system.
for source in "${sources[@]}"; do
  while IFS= read -r generated; do
    [ -e "$work/generated/$generated" ] && continue
    case "$generated" in
      *.moc)
        "$qt_tools/moc" -I"$source_dir" -o "$work/generated/$generated" "$source" ;;
      moc_*.cpp)
        header=$(dirname "$source")/${generated#moc_}
        "$qt_tools/moc" -I"$source_dir" -o "$work/generated/$generated" "${header%.cpp}.h" ;;
      ui_*.h)
        form=$(dirname "$source")/${generated#ui_}
        "$qt_tools/uic" -o "$work/generated/$generated" "${form%.h}.ui" ;;
    esac
  done < <(sed -n 's/^[[:space:]]*#[[:space:]]*include[[:space:]]*"\([^"/]*\.moc\|moc_[^"/]*\.cpp\|ui_[^"/]*\.h\)".*/\1/p' "$source")
done

# Each compiler's report goes to a log of its own, named after the source.
log_of() { printf '%s/logs/%s.log' "$work" "${1//\//_}"; }
export -f log_of
export compiler work
printf '%s\0' "${sources[@]}" | xargs -0 -n1 -P"${KRV_JOBS:-2}" bash -c '
  source=${!#}
  "$compiler" "$@" >"$(log_of "$source")" 2>&1 || : >"$(log_of "$source").failed"
' compile "${flags[@]}"

failed=()
for source in "${sources[@]}"; do
  log=$(log_of "$source")
  if [ -e "$log.failed" ] || [ ! -e "$log" ]; then
    failed+=("$source")
    echo "--- $source does not compile for Windows:" >&2
    [ -e "$log" ] && head -n 60 "$log" >&2
  fi
done

if [ "${#failed[@]}" -gt 0 ]; then
  echo "Windows compile check of the window: ${#failed[@]} of ${#sources[@]} files failed: ${failed[*]}" >&2
  exit 1
fi
echo "Windows compile check of the window: all ${#sources[@]} sources compile with $compiler."
