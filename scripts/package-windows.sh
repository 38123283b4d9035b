#!/usr/bin/env bash
# The setup program for Windows, Pelnora-<version>-setup.exe: Qt for Windows (from its cache when
# present, scripts/build-qt-windows.sh), pelnora.exe and pelnora-cli.exe cross-built with
# mingw-w64 and linked statically, then NSIS. Prints the setup program's path on its last line;
# each stage's wall time goes to standard error.
#   WIN_GUI_BUILD_DIR (default build-win-gui/): the cross build, TinyXML's and SQLite's sources and
#   the stage.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)

. scripts/lib.sh
. scripts/lib-windows.sh
need_packages g++-mingw-w64-x86-64-posix binutils-mingw-w64-x86-64 nsis qt6-translations-l10n dpkg-dev \
    cmake ninja-build build-essential tcl libsqlite3-dev

stage_start=$(date +%s)
stage_done() { echo "== $1: $(( $(date +%s) - stage_start )) s" >&2; stage_start=$(date +%s); }

qt=$(scripts/build-qt-windows.sh | tail -n 1)
stage_done "Qt for Windows ($qt)"

build=${WIN_GUI_BUILD_DIR:-build-win-gui}
mkdir -p "$build"
build=$(cd "$build" && pwd)

tinyxml=$(tinyxml_source "$build")
sqlite=$(sqlite_source "$build")

# Qt's own toolchain file puts its prefix on the search path and loads ours.
cmake -S . -B "$build" -G Ninja \
    -DCMAKE_TOOLCHAIN_FILE="$qt/lib/cmake/Qt6/qt.toolchain.cmake" \
    -DQT_CHAINLOAD_TOOLCHAIN_FILE="$root/cmake/mingw-w64-x86_64.cmake" \
    -DQT_HOST_PATH=/usr -DQT_HOST_PATH_CMAKE_DIR=/usr/lib/x86_64-linux-gnu/cmake \
    -DCMAKE_BUILD_TYPE=RelWithDebInfo -DPELNORA_WERROR=ON -DPELNORA_GUI=ON -DPELNORA_TESTS=OFF \
    -DPELNORA_TINYXML_SOURCE="$tinyxml" -DPELNORA_SQLITE_SOURCE="$sqlite" -DPELNORA_FLIGHT_LIBRARY=ON \
    >"$build/configure.log" 2>&1 ||
    { tail -n 40 "$build/configure.log" >&2; exit 1; }
cmake --build "$build" -j"$(nproc)" --target pelnora pelnora-cli >&2
stage_done "pelnora.exe and pelnora-cli.exe"

version=$(sed -n 's/^#define PELNORA_VERSION "\(.*\)"/\1/p' "$build/generated/link/Version.h")
[ -n "$version" ] || { echo "package-windows: no version in $build/generated/link/Version.h" >&2; exit 1; }
stage="$build/stage"
rm -rf "$stage"
mkdir -p "$stage/translations"
x86_64-w64-mingw32-strip -o "$stage/pelnora.exe" "$build/app/pelnora.exe"
x86_64-w64-mingw32-strip -o "$stage/pelnora-cli.exe" "$build/cli/pelnora-cli.exe"
cp resources/pelnora.ico "$stage/"
cp /usr/share/qt6/translations/qtbase_ru.qm "$stage/translations/"
setup="$build/Pelnora-$version-setup.exe"
makensis -V2 -DVERSION="$version" -DSTAGE="$stage" -DOUTFILE="$setup" \
    resources/windows/pelnora.nsi >&2
stage_done "setup program"
echo "$setup"
