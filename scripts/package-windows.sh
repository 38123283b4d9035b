#!/usr/bin/env bash
# The setup program for Windows, Pelnora-<version>-setup.exe: Qt for Windows (from its cache when
# present, scripts/build-qt-windows.sh), pelnora.exe and pelnora-cli.exe cross-built with
# mingw-w64 and linked statically, then NSIS. Prints the setup program's path on its last line;
# each stage's wall time goes to standard error.
#   WIN_GUI_BUILD_DIR (default build-win-gui/): the cross build, TinyXML's source and the stage.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)

SUDO=
[ "$(id -u)" -eq 0 ] || SUDO=sudo
need=()
for p in g++-mingw-w64-x86-64-posix binutils-mingw-w64-x86-64 nsis qt6-translations-l10n dpkg-dev \
         cmake ninja-build; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || need+=("$p")
done
if [ ${#need[@]} -gt 0 ]; then
    echo "Installing: ${need[*]}" >&2
    export DEBIAN_FRONTEND=noninteractive
    $SUDO apt-get update -qq
    $SUDO apt-get install -y -qq -o DPkg::Lock::Timeout=600 --no-install-recommends "${need[@]}" >&2
fi

stage_start=$(date +%s)
stage_done() { echo "== $1: $(( $(date +%s) - stage_start )) s" >&2; stage_start=$(date +%s); }

qt=$(scripts/build-qt-windows.sh | tail -n 1)
stage_done "Qt for Windows ($qt)"

build=${WIN_GUI_BUILD_DIR:-build-win-gui}
mkdir -p "$build"
build=$(cd "$build" && pwd)

# TinyXML from Debian's source package, through apt with a private source list.
tinyxml="$build/tinyxml-src/tinyxml"
if [ ! -f "$tinyxml/tinyxml.cpp" ]; then
    apt_dir="$build/apt"
    mkdir -p "$apt_dir/lists/partial" "$build/tinyxml-src"
    codename=$(. /etc/os-release && echo "${VERSION_CODENAME:-bookworm}")
    printf 'deb-src http://deb.debian.org/debian %s main\ndeb-src http://deb.debian.org/debian-security %s-security main\n' \
        "$codename" "$codename" >"$apt_dir/sources.list"
    apt_opts=(-o "Dir::Etc::SourceList=$apt_dir/sources.list" -o Dir::Etc::SourceParts=/dev/null
              -o "Dir::State::Lists=$apt_dir/lists" -o Debug::NoDropPrivs=1)
    apt-get "${apt_opts[@]}" update -qq
    (cd "$build/tinyxml-src" && apt-get "${apt_opts[@]}" source --download-only -qq tinyxml)
    (cd "$build/tinyxml-src" && rm -rf tinyxml && dpkg-source -q -x tinyxml_*.dsc tinyxml >/dev/null)
fi

# Qt's own toolchain file puts its prefix on the search path and loads ours.
cmake -S . -B "$build" -G Ninja \
    -DCMAKE_TOOLCHAIN_FILE="$qt/lib/cmake/Qt6/qt.toolchain.cmake" \
    -DQT_CHAINLOAD_TOOLCHAIN_FILE="$root/cmake/mingw-w64-x86_64.cmake" \
    -DQT_HOST_PATH=/usr -DQT_HOST_PATH_CMAKE_DIR=/usr/lib/x86_64-linux-gnu/cmake \
    -DCMAKE_BUILD_TYPE=RelWithDebInfo -DPELNORA_WERROR=ON -DPELNORA_GUI=ON -DPELNORA_TESTS=OFF \
    -DPELNORA_TINYXML_SOURCE="$tinyxml" >"$build/configure.log" 2>&1 ||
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
