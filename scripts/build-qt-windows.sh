#!/usr/bin/env bash
# Qt for Windows, built here once per machine: qtbase (Core, Gui, Widgets, the windows platform
# plugin and the Windows styles) cross-compiled with mingw-w64, static, from Debian's source
# package of the host's own Qt version, with the host Qt's tools (moc, rcc, uic).
# The result is cached in a folder keyed by the Qt version and the build options; a second run
# only prints that folder. Prints the install prefix on its last line.
#   QT_WIN_CACHE (default ~/.cache/pelnora): where sources and builds are kept.
#   QT_WIN_JOBS (default nproc): parallel compile jobs.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)

cache=${QT_WIN_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/pelnora}
jobs=${QT_WIN_JOBS:-$(nproc)}

. scripts/lib.sh
need_packages g++-mingw-w64-x86-64-posix dpkg-dev cmake ninja-build qt6-base-dev qt6-base-dev-tools xz-utils

# The host Qt's package version: the source package fetched is exactly this one.
deb_version=$(dpkg-query -W -f='${Version}' qt6-base-dev)
qt_version=${deb_version%%+*}
qt_version=${qt_version%%-*}

# Everything the program does not use is switched off. Changing this list changes the cache key.
options=(
    -DBUILD_SHARED_LIBS=OFF
    -DCMAKE_BUILD_TYPE=Release
    # -O1 everywhere (Qt would otherwise build Core and Gui with -O3): the quickest to compile.
    -DQT_USE_DEFAULT_CMAKE_OPTIMIZATION_FLAGS=ON
    "-DCMAKE_C_FLAGS_RELEASE=-O1 -DNDEBUG"
    "-DCMAKE_CXX_FLAGS_RELEASE=-O1 -DNDEBUG"
    -DQT_BUILD_EXAMPLES=OFF -DQT_BUILD_TESTS=OFF -DQT_BUILD_BENCHMARKS=OFF
    -DQT_BUILD_TOOLS_WHEN_CROSSCOMPILING=OFF
    -DBUILD_WITH_PCH=ON
    -DFEATURE_network=OFF -DFEATURE_sql=OFF -DFEATURE_dbus=OFF -DFEATURE_opengl=OFF
    -DFEATURE_printsupport=OFF -DFEATURE_testlib=OFF -DFEATURE_concurrent=OFF
    -DFEATURE_xml=OFF -DFEATURE_vulkan=OFF -DFEATURE_direct2d=OFF
    -DFEATURE_androiddeployqt=OFF -DFEATURE_qmake=OFF
    -DFEATURE_zstd=OFF -DFEATURE_icu=OFF -DFEATURE_freetype=OFF -DFEATURE_fontconfig=OFF
    -DFEATURE_jpeg=OFF -DFEATURE_gif=OFF -DFEATURE_ico=OFF
    -DFEATURE_sessionmanager=OFF -DFEATURE_pdf=OFF
    # Debian's source has no Wintab headers (their licence), so no tablet events.
    -DFEATURE_tabletevent=OFF
    # With OpenGL off the windows plugin still asks for the software-GL check when dynamic GL is
    # on, and does not compile.
    -DFEATURE_dynamicgl=OFF
    # The DirectWrite font database is built only with Direct2D (off), yet the windows plugin
    # asks for it whenever directwrite3 is on: GDI fonts instead.
    -DFEATURE_directwrite3=OFF
    -DFEATURE_textmarkdownreader=OFF -DFEATURE_textmarkdownwriter=OFF
    -DFEATURE_textodfwriter=OFF -DFEATURE_system_zlib=OFF -DFEATURE_system_pcre2=OFF
    -DFEATURE_system_png=OFF -DFEATURE_system_harfbuzz=OFF
    -DFEATURE_system_doubleconversion=OFF
)
toolchain="$root/cmake/mingw-w64-x86_64.cmake"
key=$( { printf '%s\n' "$deb_version" "${options[@]}"; cat "$toolchain"; } | sha256sum | cut -c1-12)
prefix="$cache/qt-win-$qt_version-$key"

# One build at a time per cache folder: a second caller waits and then takes the cached result.
mkdir -p "$cache"
exec 9>"$cache/qt-win-$qt_version-$key.lock"
flock 9
if [ -f "$prefix/.complete" ]; then
    echo "Qt for Windows from the cache" >&2
    echo "$prefix"
    exit 0
fi

src_root="$cache/src"
src="$src_root/qtbase-$deb_version"
if [ ! -f "$src/.unpacked" ]; then
    echo "Fetching qt6-base $deb_version source" >&2
    debian_source "$src_root" "qt6-base=$deb_version" "$src"
    touch "$src/.unpacked"
fi

build="$cache/build-qt-win-$qt_version-$key"
mkdir -p "$build"
echo "Building Qt $qt_version for Windows into $prefix" >&2
cmake -S "$src" -B "$build" -G Ninja \
    -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
    -DCMAKE_INSTALL_PREFIX="$prefix" \
    -DQT_HOST_PATH=/usr \
    -DQT_HOST_PATH_CMAKE_DIR=/usr/lib/x86_64-linux-gnu/cmake \
    -DCMAKE_CROSSCOMPILING_EMULATOR= \
    "${options[@]}" >"$build/configure.log" 2>&1 ||
    { tail -n 60 "$build/configure.log" >&2; exit 1; }
cmake --build "$build" -j"$jobs" >&2
cmake --install "$build" >/dev/null
touch "$prefix/.complete"
rm -rf "$build"
echo "$prefix"
