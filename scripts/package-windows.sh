#!/usr/bin/env bash
# Gathers what a Windows user gets from a Windows build with the window
# (scripts/build-windows.sh, once scripts/build-qt-windows.sh has built Qt):
#   dist/krv610h38-configurator-VERSION-windows-x64/      the folder to copy and run
#   dist/krv610h38-configurator-VERSION-windows-x64.zip   that folder, zipped
#   dist/krv610h38-configurator-VERSION-x64.msi           the installer
# The folder holds the programs, the Qt and compiler runtime DLLs they import
# (found in their import tables, transitively), the plugins Qt loads, the
# pictures, the user's guide and the licence texts.
#   scripts/package-windows.sh [BUILD_DIR]   (default: build-windows)
set -euo pipefail
cd "$(dirname "$0")/.."
source_dir=$PWD
build_dir=${1:-${KRV_WINDOWS_BUILD_DIR:-$source_dir/build-windows}}
qt_prefix=$(bash scripts/build-qt-windows.sh --where)
qt_version=$(basename "$qt_prefix" | cut -d- -f2)

bash scripts/install-deps.sh windows-package

version=$(sed -n 's/^project(krv610h38-configurator VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
program=$build_dir/krv610h38-configurator.exe
if [ ! -f "$program" ] || [ ! -f "$qt_prefix/.complete" ]; then
  echo "No window in $build_dir: build Qt (scripts/build-qt-windows.sh), then scripts/build-windows.sh." >&2
  exit 1
fi

dist=$build_dir/dist
name=krv610h38-configurator-$version-windows-x64
folder=$dist/$name
rm -rf "$folder" "$dist/$name.zip" "$dist/krv610h38-configurator-$version-x64.msi"
mkdir -p "$folder"

objdump=x86_64-w64-mingw32-objdump
runtime_dirs=("$qt_prefix/bin" "$(dirname "$(x86_64-w64-mingw32-g++-posix -print-libgcc-file-name)")"
              /usr/x86_64-w64-mingw32/lib)

# Copies the DLLs a program or DLL imports from Qt or the compiler's runtime,
# and theirs in turn; what it does not find there is Windows' own.
declare -A gathered=()
gather_imports() {
  local dll found dir
  while read -r dll; do
    [ -n "${gathered[${dll,,}]:-}" ] && continue
    found=
    for dir in "${runtime_dirs[@]}"; do
      if [ -f "$dir/$dll" ]; then found=$dir/$dll; break; fi
    done
    [ -z "$found" ] && continue
    gathered[${dll,,}]=1
    cp "$found" "$folder/$dll"
    gather_imports "$folder/$dll"
  done < <("$objdump" -p "$1" | sed -n 's/^\s*DLL Name: \(.*\)$/\1/p')
}

cp "$program" "$folder/"
[ -f "$build_dir/krvctl.exe" ] && cp "$build_dir/krvctl.exe" "$folder/"
# Qt looks for its plugins beside the program: the platform (the window
# system), the offscreen one (for -platform offscreen: --screenshots on a
# machine without a desktop, such as a build server), and the style that
# makes the window look like the rest of Windows.
for plugin in platforms/qwindows.dll platforms/qoffscreen.dll styles/qwindowsvistastyle.dll; do
  mkdir -p "$folder/$(dirname "$plugin")"
  cp "$qt_prefix/plugins/$plugin" "$folder/$plugin"
done
for binary in "$folder"/*.exe "$folder"/*/*.dll; do
  gather_imports "$binary"
done
x86_64-w64-mingw32-strip --strip-unneeded "$folder"/*.exe "$folder"/*.dll "$folder"/*/*.dll

mkdir -p "$folder/images/shown"
cp images/*.png "$folder/images/"
cp images/shown/*.png "$folder/images/shown/"
mkdir -p "$folder/docs"
cp docs/users-guide.html "$folder/docs/"
[ -d docs/screenshots ] && cp -r docs/screenshots "$folder/docs/"

# The licence texts: the program's, Qt's, and those of the parts Qt and the
# compiler's runtime carry into the folder.
cp LICENSE "$folder/LICENSE.txt"
licenses=$folder/licenses
mkdir -p "$licenses/mingw-w64-runtime"
cp -r "$qt_prefix/licenses/qtbase" "$qt_prefix/licenses/qtcharts" "$licenses/"
for package in gcc-mingw-w64-base mingw-w64-common; do
  cp "/usr/share/doc/$package/copyright" "$licenses/mingw-w64-runtime/$package.txt"
done
cat >"$licenses/README.txt" <<EOF
KRV610H38 Configurator $version is licensed under the GNU General Public License,
version 3 or (at your option) any later version: ../LICENSE.txt.

Its source, and how to build this folder from it, come with the program's
source distribution (README.md, "Windows").

This folder also carries:
- Qt $qt_version (Qt6*.dll, platforms/, styles/): qtbase/ and qtcharts/ hold
  its licence texts; the program uses Qt under the GNU GPL version 3. Qt's
  bundled third-party parts built into the DLLs (zlib, libpng, FreeType,
  HarfBuzz, PCRE2, double-conversion, md4c and others) have their notices in
  qtbase/ beside their attribution files.
- The GNU compiler's runtime (libstdc++-6.dll, libgcc_s_seh-1.dll) and
  MinGW-w64's thread library (libwinpthread-1.dll): mingw-w64-runtime/.
EOF

# Windows' own tools read the text files with either line ending; Notepad
# of older Windows only with CR LF.
find "$folder" -name '*.txt' -exec sed -i 's/\r\?$/\r/' {} +

(cd "$dist" && rm -f "$name.zip" && zip -qr -9 "$name.zip" "$name")

# The installer: Windows Installer (.msi) from the same folder.
wxs=$dist/installer
rm -rf "$wxs" && mkdir -p "$wxs"
(cd "$dist" && find "$name" -type f | sort) |
  wixl-heat -p "$name/" --component-group ProgramFiles --var var.SourceDir --directory-ref INSTALLDIR --win64 \
    >"$wxs/files.wxs"
sed "s/@VERSION@/$version/g" packaging/windows/krv610h38-configurator.wxs >"$wxs/product.wxs"
cp "$build_dir/krv610h38-configurator.ico" "$wxs/"
# wixl takes the files' paths relative to where it runs.
(cd "$dist" && wixl --arch x64 -D SourceDir="$name" -D Win64=yes -D Icon=installer/krv610h38-configurator.ico \
  -o "krv610h38-configurator-$version-x64.msi" installer/product.wxs installer/files.wxs)

du -sh "$folder" | sed 's/\t.*//; s/^/folder:    /'
for file in "$dist/$name.zip" "$dist/krv610h38-configurator-$version-x64.msi"; do
  printf '%-10s %s bytes  %s\n' "$(basename "${file##*.}"):" "$(stat -c %s "$file")" "$file"
done
