#!/usr/bin/env bash
# The Windows setup program and window under Wine and Xvfb, against the simulator: a silent install
# into a fresh prefix, the installed pelnora.exe driven by a scripted session (PELNORA_SCRIPT) on
# COM5 (the simulator's pseudo-terminal), its files compared byte for byte with the Linux window's
# from the same script and simulator, its settings read back from the registry, a picture of every
# page, then a silent uninstall.
#   BUILD_DIR (default build/): the Linux build (pelnora, pelnora-sim); configured when missing.
#   WIN_GUI_BUILD_DIR (default build-win-gui/): the cross build, the prefix and the results.
#   PELNORA_TEST_DISPLAY (default :99): the Xvfb display started for Wine.
#   PELNORA_SETUP: a setup program to check instead of building one.
#   --measure: also time a 65535-point download through COM5 beside the Linux window.
set -uo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
measure=0
[ "${1:-}" = "--measure" ] && measure=1

. scripts/lib.sh
. scripts/lib-windows.sh
need_packages wine64 wine fonts-wine fonts-dejavu-core xvfb cmake ninja-build qt6-base-dev qt6-serialport-dev libtinyxml-dev \
    libsqlite3-dev sqlite3 \
    libcli11-dev nlohmann-json3-dev || exit 1

t0=$(date +%s)
echo "== Setup program (scripts/package-windows.sh)"
setup=${PELNORA_SETUP:-$(scripts/package-windows.sh | tail -n 1)}
[ -f "$setup" ] || { echo "test-windows-gui: no setup program" >&2; exit 1; }
echo "$setup ($(stat -c %s "$setup") bytes)"
t_package=$(date +%s)

BUILD_DIR=${BUILD_DIR:-build}
echo "== Linux build ($BUILD_DIR)"
if [ ! -f "$BUILD_DIR/CMakeCache.txt" ]; then
    cmake -S . -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DPELNORA_TESTS=OFF \
        -DPELNORA_BENCH=OFF >/dev/null || exit 1
fi
# The window is needed on this side too (the CLI's Windows test configures this folder without it).
grep -q '^PELNORA_GUI:BOOL=ON' "$BUILD_DIR/CMakeCache.txt" ||
    cmake -S . -B "$BUILD_DIR" -DPELNORA_GUI=ON >/dev/null || exit 1
cmake --build "$BUILD_DIR" -j"$(nproc)" --target pelnora pelnora-sim >/dev/null || exit 1
sim_bin="$root/$BUILD_DIR/sim/pelnora-sim"
linux_gui="$root/$BUILD_DIR/app/pelnora"

win_dir=$(cd "${WIN_GUI_BUILD_DIR:-build-win-gui}" && pwd)
work="$win_dir/e2e"
rm -rf "$work"
mkdir -p "$work/lin" "$work/win" "$work/shots"

display=${PELNORA_TEST_DISPLAY:-:99}
xvfb_pid=
if [ ! -S "/tmp/.X11-unix/X${display#:}" ]; then
    Xvfb "$display" -screen 0 1280x1024x24 -nolisten tcp >/dev/null 2>&1 &
    xvfb_pid=$!
    sleep 1
fi
export DISPLAY=$display
echo "== Fresh Wine prefix"
fresh_wine_prefix "$win_dir/wineprefix"
# The prefix has no Tahoma (the dialogs' font) of its own: Wine's is put in its font folder (without
# it Wine answers with a math font that lacks Cyrillic and, in edit boxes, draws no digits), and a
# monospaced face stands in for Courier New (the terminal's), as a replacement that Wine lists under
# that name (a mere substitute is not listed, and Qt would fall back to a serif face).
cp /usr/share/wine/fonts/tahoma.ttf /usr/share/wine/fonts/tahomabd.ttf "$WINEPREFIX/drive_c/windows/Fonts/"
wine reg add 'HKCU\Software\Wine\Fonts\Replacements' /v "Courier New" /d "DejaVu Sans Mono" /f \
    >/dev/null 2>&1
# A port of Wine's own list, which Wine enters in HARDWARE\DEVICEMAP\SERIALCOMM when it starts.
wine reg add 'HKLM\Software\Wine\Ports' /v COM7 /d /dev/null /f >/dev/null 2>&1
wineserver -w
# Local time alike on both sides (the track times of the files).
export TZ=MSK-3

finish() {
    stop_sim
    wineserver -k 2>/dev/null
    [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null
}
trap finish EXIT

echo "== Silent install"
progs="$WINEPREFIX/drive_c/Program Files/Pelnora"
t_install=$(date +%s)
wine "$setup" /S >/dev/null 2>&1
wineserver -w
t_install=$(( $(date +%s) - t_install ))
uninstall_key='HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\Pelnora'
if [ -f "$progs/pelnora.exe" ] && [ -f "$progs/pelnora-cli.exe" ] &&
   [ -f "$progs/translations/qtbase_ru.qm" ] && [ -f "$progs/uninstall.exe" ]; then
    pass "silent install into Program Files ($(du -sk "$progs" | cut -f1) KiB, $t_install s)"
else
    fail "silent install into Program Files" "$(ls -la "$progs" 2>&1)"
fi
if wine reg query "$uninstall_key" 2>/dev/null | tr -d '\r' | grep -q "DisplayName.*REG_SZ.*Pelnora"; then
    pass "uninstaller registered in Programs and Features"
else
    fail "uninstaller registered in Programs and Features"
fi
if ls "$WINEPREFIX/drive_c/ProgramData/Microsoft/Windows/Start Menu/Programs/Pelnora.lnk" >/dev/null 2>&1; then
    pass "Start menu entry"
else
    fail "Start menu entry"
fi
if [ "$(od -An -tx1 -j "$(( $(od -An -tu4 -j 60 -N 4 "$progs/pelnora.exe") + 92 ))" -N 2 "$progs/pelnora.exe" | tr -d ' ')" = "0200" ]; then
    pass "pelnora.exe is a window program (GUI subsystem, no console)"
else
    fail "pelnora.exe is a window program (GUI subsystem, no console)"
fi

# Runs the installed window (win) or the Linux window (lin) with the script run.txt in its folder.
gui() {
    local side=$1
    if [ "$side" = win ]; then
        (cd "$work/win" && PELNORA_SCRIPT=run.txt timeout 300 wine "$progs/pelnora.exe") \
            >"$work/win/stdout" 2>"$work/win/stderr"
    else
        (cd "$work/lin" && PELNORA_SCRIPT=run.txt XDG_CONFIG_HOME="$work/lin/config" \
            XDG_DATA_HOME="$work/lin/data" QT_QPA_PLATFORM=offscreen timeout 300 "$linux_gui") \
            >"$work/lin/stdout" 2>"$work/lin/stderr"
    fi
}

echo "== The first run"
printf 'log first.txt\ntranslate QPlatformTheme Cancel\nports\nclose\n' >"$work/win/run.txt"
start=$(date +%s%3N)
gui win
painted=$(sed -n 's/^painted //p' "$work/win/first.txt")
[ -n "$painted" ] && echo "start to first painted window under Wine: $((painted - start)) ms"
settings='HKCU\Software\Velmarin\Pelnora'
if wine reg query "$settings\\Comport" 2>/dev/null | tr -d '\r' | grep -Eq "^ +Name +REG_SZ +COM1$"; then
    pass "first run's port COM1"
else
    fail "first run's port COM1" "$(wine reg query "$settings" /s 2>&1 | tr -d '\r')"
fi
# The port box lists the COMn names of SERIALCOMM, Wine's COM7 among them, and nothing else.
ports=$(sed -n 's/^ports //p' "$work/win/first.txt")
if echo " $ports " | grep -q " COM7 " && echo "$ports" | grep -Eq '^COM[0-9]+( COM[0-9]+)*$'; then
    pass "the port box lists SERIALCOMM's ports ($ports)"
else
    fail "the port box lists SERIALCOMM's ports" "\"$ports\""
fi
if grep -q "^translate QPlatformTheme Cancel: Отмена$" "$work/win/first.txt"; then
    pass "Qt's Russian translation from the installed files"
else
    fail "Qt's Russian translation from the installed files" "$(cat "$work/win/first.txt")"
fi

echo "== Connect, table, two tracks as KML and as GPX, route, terminal (Windows and Linux)"
script() {
    cat <<EOF
log log.txt
port $1
connect
page 3
table
select 0 1
file two.kml 0
tracks
file two.gpx 2
tracks
page 2
file route.kml
route
wait 600
page 5
EOF
    echo "shots ../shots/$2"
    echo close
}
cp "$root/examples/moscow-route.kml" "$work/win/route.kml"
cp "$root/examples/moscow-route.kml" "$work/lin/route.kml"
start_sim --demo
script "$port" lin-page >"$work/lin/run.txt"
gui lin
start_sim --demo
script COM5 page >"$work/win/run.txt"
gui win
stop_sim
for f in two.kml two.gpx; do
    if [ -s "$work/win/$f" ] && cmp -s "$work/win/$f" "$work/lin/$f"; then
        pass "$f ($(stat -c %s "$work/win/$f") bytes, identical to Linux)"
    else
        fail "$f identical to Linux" "$(cmp "$work/win/$f" "$work/lin/$f" 2>&1)"
    fi
done
# The two tracks went into the flight library under %LOCALAPPDATA%, as on Linux under XDG_DATA_HOME.
library_file=$(ls "$WINEPREFIX"/drive_c/users/*/AppData/Local/Velmarin/Pelnora/library.sqlite 2>/dev/null | head -n 1)
query='PRAGMA integrity_check; SELECT count(*) FROM flights;'
if [ -n "$library_file" ] && [ "$(sqlite3 "$library_file" "$query" | tr '\n' ' ')" = "ok 2 " ] &&
   [ "$(sqlite3 "$work/lin/data/Velmarin/Pelnora/library.sqlite" "$query" | tr '\n' ' ')" = "ok 2 " ]; then
    pass "the tracks in the flight library (%LOCALAPPDATA%\\Velmarin\\Pelnora\\library.sqlite)"
else
    fail "the tracks in the flight library" "\"$library_file\": $(sqlite3 "$library_file" "$query" 2>&1)"
fi
# What the window said, both sides alike but for the folder and its separators.
win_folder=$(winepath -w "$work/win" 2>/dev/null | tr -d '\r')
normal() { grep -v '^painted ' "$1" | sed -e "s|$2||g" -e 's|\\|/|g'; }
normal "$work/win/log.txt" "$(printf '%s\\' "$win_folder" | sed 's|\\|\\\\|g')" >"$work/win/log.norm"
normal "$work/lin/log.txt" "$work/lin/" >"$work/lin/log.norm"
if grep -q "^message information: Маршрут передан успешно$" "$work/win/log.norm" &&
   grep -q "^rows 7$" "$work/win/log.norm" && cmp -s "$work/win/log.norm" "$work/lin/log.norm"; then
    pass "the window's messages as on Linux ($(grep -c '^message' "$work/win/log.norm") messages)"
else
    fail "the window's messages as on Linux" "$(diff "$work/win/log.norm" "$work/lin/log.norm" | head -n 10)"
fi

echo "== Settings in the registry"
reg=$(wine reg query "$settings" /s 2>/dev/null | tr -d '\r')
echo "$reg" >"$work/registry.txt"
# key-path|value|type|expected data (empty: any)
ok=1
while IFS='|' read -r key value type data; do
    block=$(echo "$reg" | K="HKEY_CURRENT_USER\\Software\\Velmarin\\Pelnora$key" \
        awk '$0==ENVIRON["K"]{on=1; next} /^HKEY/{on=0} on')
    line=$(echo "$block" | grep -E "^ +$value +REG_" | head -n 1)
    if ! echo "$line" | grep -Eq "^ +$value +$type +${data:-.*}$"; then
        ok=0
        echo "     $key\\$value: \"$line\", expected $type $data"
    fi
done <<'EOF'
\Comport|Name|REG_SZ|COM5
\Comport|Baud rate|REG_SZ|
|Tab select|REG_DWORD|0x5
\Terminal|Bytes in line|REG_SZ|
\Track|Interval|REG_SZ|
\UTC Time|Hour|REG_DWORD|
\UTC Time|Minute|REG_DWORD|
\Anemometer|Calibration Anemometer|REG_DWORD|
\Anemometer|Onboard Anemometer|REG_DWORD|
EOF
if [ "$ok" -eq 1 ]; then
    pass "the nine settings under HKCU\\Software\\Velmarin\\Pelnora (strings REG_SZ, numbers REG_DWORD)"
else
    fail "the nine settings under HKCU\\Software\\Velmarin\\Pelnora" "$reg"
fi
shots=$(ls "$work/shots"/page[0-9]*.png 2>/dev/null | wc -l)
if [ "$shots" -ge 7 ]; then
    pass "a picture of every page ($work/shots)"
else
    fail "a picture of every page" "$shots pictures"
fi

if [ "$measure" -eq 1 ]; then
    echo "== 65535-point track through COM5 and through the pty"
    for side in lin win; do
        start_sim --empty --big-track 65535
        p=$port
        [ "$side" = win ] && p=COM5
        printf 'log big.txt\nport %s\nconnect\npage 3\ntable\nselect 0\nfile big.kml 0\nstamp start\ntracks\nstamp end\nclose\n' \
            "$p" >"$work/$side/run.txt"
        gui "$side"
        s=$(sed -n 's/^start //p' "$work/$side/big.txt")
        e=$(sed -n 's/^end //p' "$work/$side/big.txt")
        echo "$side: $((e - s)) ms, $(stat -c %s "$work/$side/big.kml" 2>/dev/null || echo 0) bytes"
    done
    stop_sim
    if cmp -s "$work/win/big.kml" "$work/lin/big.kml"; then
        pass "65535-point track identical"
    else
        fail "65535-point track identical"
    fi
fi

echo "== Silent uninstall"
wine "$progs/uninstall.exe" /S >/dev/null 2>&1
wineserver -w
if [ ! -e "$progs" ] && ! wine reg query "$uninstall_key" >/dev/null 2>&1 &&
   [ ! -e "$WINEPREFIX/drive_c/ProgramData/Microsoft/Windows/Start Menu/Programs/Pelnora.lnk" ]; then
    pass "nothing left under Program Files, uninstall entry and Start menu entry gone"
else
    fail "nothing left under Program Files" "$(find "$progs" 2>&1 | head)"
fi
if wine reg query "$settings\\Comport" 2>/dev/null | tr -d '\r' | grep -q "Name"; then
    pass "the user's settings stay"
else
    fail "the user's settings stay"
fi

echo "setup program $(( t_package - t0 )) s, Wine tests $(( $(date +%s) - t_package )) s"
passed_failed
