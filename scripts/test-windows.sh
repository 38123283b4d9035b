#!/usr/bin/env bash
# The core and pelnora-cli built for Windows (mingw-w64, static) and run under Wine against the
# simulator: the simulator's pseudo-terminal is the prefix's COM5, and every answer and file of
# the Windows CLI is compared with the Linux CLI's from the same simulator.
#   BUILD_DIR (default build/): the Linux build that gives pelnora-sim and pelnora-cli.
#   WIN_BUILD_DIR (default build-win/): the cross build, TinyXML's source and the Wine prefix.
#   --measure: also time the 65535-point track over the Wine COM port beside the Linux CLI.
set -uo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
measure=0
[ "${1:-}" = "--measure" ] && measure=1

. scripts/lib.sh
. scripts/lib-windows.sh
need_packages g++-mingw-w64-x86-64 wine64 wine dpkg-dev build-essential tcl cmake ninja-build googletest \
    libtinyxml-dev zlib1g-dev libz-mingw-w64-dev libcli11-dev nlohmann-json3-dev libsqlite3-dev sqlite3 || exit 1

BUILD_DIR=${BUILD_DIR:-build}
WIN_BUILD_DIR=${WIN_BUILD_DIR:-build-win}
mkdir -p "$WIN_BUILD_DIR"
win_dir=$(cd "$WIN_BUILD_DIR" && pwd)

tinyxml=$(tinyxml_source "$win_dir") || exit 1
sqlite=$(sqlite_source "$win_dir") || exit 1

echo "== Cross build ($WIN_BUILD_DIR)"
cmake -S . -B "$WIN_BUILD_DIR" -G Ninja -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake \
    -DCMAKE_BUILD_TYPE=RelWithDebInfo -DPELNORA_WERROR=ON -DPELNORA_TINYXML_SOURCE="$tinyxml" \
    -DPELNORA_SQLITE_SOURCE="$sqlite" -DPELNORA_FLIGHT_LIBRARY=ON >/dev/null || exit 1
cmake --build "$WIN_BUILD_DIR" -j"$(nproc)" --target pelnora-cli pelnora_windows_tests || exit 1
echo "== Linux build ($BUILD_DIR)"
if [ ! -f "$BUILD_DIR/CMakeCache.txt" ]; then
    cmake -S . -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DPELNORA_GUI=OFF \
        -DPELNORA_TESTS=OFF -DPELNORA_BENCH=OFF >/dev/null || exit 1
fi
cmake --build "$BUILD_DIR" -j"$(nproc)" --target pelnora-sim pelnora-cli || exit 1

sim_bin="$root/$BUILD_DIR/sim/pelnora-sim"
linux_cli="$root/$BUILD_DIR/cli/pelnora-cli"
win_cli="$win_dir/cli/pelnora-cli.exe"
work="$win_dir/e2e"
rm -rf "$work"
mkdir -p "$work/lin" "$work/win"

echo "== Fresh Wine prefix"
fresh_wine_prefix "$win_dir/wineprefix"
trap 'stop_sim; wineserver -k 2>/dev/null' EXIT

# Runs the Windows CLI in win/ and the Linux CLI in lin/ with the same arguments, neither with
# the flight library (it has checks of its own below).
win() { (cd "$work/win" && timeout 120 wine "$win_cli" --port COM5 --no-library "$@"); }
lin() { (cd "$work/lin" && timeout 120 "$linux_cli" --port "$port" --no-library "$@"); }

# same NAME ARGS...: both CLIs exit alike and print the same standard output (the Windows
# console's text mode ends lines with CR LF).
same() {
    local name=$1
    shift
    win "$@" 2>"$work/win.err" | tr -d '\r' >"$work/win.out"
    local win_rc=${PIPESTATUS[0]}
    lin "$@" >"$work/lin.out" 2>"$work/lin.err"
    local lin_rc=$?
    if [ "$win_rc" -ne "$lin_rc" ]; then
        fail "$name" "exit $win_rc on Windows, $lin_rc on Linux: $(head -c 300 "$work/win.err")"
    elif ! cmp -s "$work/win.out" "$work/lin.out"; then
        fail "$name" "$(diff "$work/win.out" "$work/lin.out" | head -5)"
    else
        pass "$name (exit $win_rc)"
    fi
}

# same_file NAME FILE ARGS...: both exit 0 and write byte-identical FILE.
same_file() {
    local name=$1 file=$2
    shift 2
    rm -f "$work/win/$file" "$work/lin/$file"
    win "$@" >/dev/null 2>"$work/win.err"
    local win_rc=$?
    lin "$@" >/dev/null 2>"$work/lin.err"
    local lin_rc=$?
    if [ "$win_rc" -ne 0 ] || [ "$lin_rc" -ne 0 ]; then
        fail "$name" "exit $win_rc on Windows, $lin_rc on Linux: $(head -c 300 "$work/win.err")"
    elif [ ! -s "$work/win/$file" ] || ! cmp -s "$work/win/$file" "$work/lin/$file"; then
        fail "$name" "$(cmp "$work/win/$file" "$work/lin/$file" 2>&1)"
    else
        pass "$name ($(stat -c %s "$work/win/$file") bytes, identical)"
    fi
}

echo "== End-to-end against the simulator on COM5"
win_version=$(wine "$win_cli" --version 2>/dev/null | tr -d '\r')
lin_version=$("$linux_cli" --version 2>/dev/null)
if [ -n "$win_version" ] && [ "$win_version" = "$lin_version" ]; then
    pass "--version ($win_version)"
else
    fail "--version" "Windows \"$win_version\", Linux \"$lin_version\""
fi
start_sim --demo
same "query" query
same "utc" utc 3 30
same "interval" interval 5
same "table" table
# Local time: the same zone on both sides (POSIX rule and the Windows C runtime read it alike).
TZ=MSK-3 same_file "download of all tracks" tracks.kml download --all --output tracks.kml
TZ=MSK-3 same_file "marks" marks.kml marks --output marks.kml
cp "$root/examples/moscow-route.kml" "$work/win/route.kml"
cp "$root/examples/moscow-route.kml" "$work/lin/route.kml"
same "route" route route.kml
sleep 0.5  # the device takes a quiet line as the end of a route: no command straight after it
# The other route formats, read as on Linux (the KMZ through the static zlib): what would go.
for f in route.kmz routes.rte task.cup; do
    cp "$root/tests/data/route/$f" "$work/win/$f"
    cp "$root/tests/data/route/$f" "$work/lin/$f"
done
same "route --dry-run of a KMZ" route route.kmz --dry-run
same "route --dry-run --json of an OziExplorer route" route routes.rte --route 2 --dry-run --json
same "route --dry-run of a CUP task" route task.cup --task 2 --dry-run
# A folder as the route: refused with the same message, nothing sent.
mkdir -p "$work/win/folder.kml" "$work/lin/folder.kml"
win route folder.kml >/dev/null 2>"$work/win.err"
win_rc=$?
lin route folder.kml >/dev/null 2>"$work/lin.err"
lin_rc=$?
if [ "$win_rc" -eq 1 ] && [ "$lin_rc" -eq 1 ] && [ "$(tr -d '\r' <"$work/win.err")" = "$(cat "$work/lin.err")" ]; then
    pass "route of a folder refused ($(head -n 1 "$work/lin.err"))"
else
    fail "route of a folder refused" "exit $win_rc on Windows, $lin_rc on Linux: $(cat "$work/win.err")"
fi
same "clear" clear --yes --force
same "table after clear" table

# Every format, the summary as JSON and the file on standard output, as on Linux.
start_sim --demo
TZ=MSK-3 same_file "download as GPX" tracks.gpx download --all --format gpx --output tracks.gpx
TZ=MSK-3 same_file "download as KML with time" timed.kml download --all --format kml-time \
    --output timed.kml
rm -rf "$work/win/igc" "$work/lin/igc"
TZ=MSK-3 win download --all --format igc --output igc >/dev/null 2>"$work/win.err"
win_rc=$?
TZ=MSK-3 lin download --all --format igc --output igc >/dev/null 2>"$work/lin.err"
lin_rc=$?
if [ "$win_rc" -eq 0 ] && [ "$lin_rc" -eq 0 ] && [ -n "$(ls "$work/win/igc" 2>/dev/null)" ] &&
   diff -r "$work/win/igc" "$work/lin/igc" >/dev/null; then
    pass "download as IGC ($(ls "$work/win/igc" | wc -l) files, identical)"
else
    fail "download as IGC" "exit $win_rc on Windows, $lin_rc on Linux: $(diff -r "$work/win/igc" "$work/lin/igc" 2>&1 | head -n 3)"
fi
TZ=MSK-3 same "download --json" download 0 2 --json --output json.kml
# -o -: the file's bytes on standard output, untouched by the console's text mode.
TZ=MSK-3 win download 1 3 -o - >"$work/win/stdout.kml" 2>"$work/win.err"
win_rc=$?
TZ=MSK-3 lin download 1 3 -o - >"$work/lin/stdout.kml" 2>"$work/lin.err"
lin_rc=$?
if [ "$win_rc" -eq 0 ] && [ "$lin_rc" -eq 0 ] && [ -s "$work/win/stdout.kml" ] &&
   cmp -s "$work/win/stdout.kml" "$work/lin/stdout.kml"; then
    pass "download -o - ($(stat -c %s "$work/win/stdout.kml") bytes on standard output, identical)"
else
    fail "download -o -" "exit $win_rc on Windows, $lin_rc on Linux: $(cmp "$work/win/stdout.kml" "$work/lin/stdout.kml" 2>&1)"
fi

# The flight library: a download without a file goes into %LOCALAPPDATA%\Velmarin\Pelnora, is
# listed as the Linux CLI lists the same flights, and exported as the Linux CLI exports them.
echo "== The flight library (%LOCALAPPDATA%)"
local_app=$(wine cmd /c echo %LOCALAPPDATA% 2>/dev/null | tr -d '\r')
library_file=$(winepath -u "$local_app\\Velmarin\\Pelnora\\library.sqlite" 2>/dev/null)
rm -rf "$(dirname "$library_file")" "$work/lin/library.sqlite"
start_sim --demo
(cd "$work/win" && TZ=MSK-3 timeout 120 wine "$win_cli" --port COM5 download 0 2) >/dev/null 2>"$work/win.err"
win_rc=$?
(cd "$work/lin" && TZ=MSK-3 timeout 120 "$linux_cli" --port "$port" --library library.sqlite \
    download 0 2) >/dev/null 2>"$work/lin.err"
lin_rc=$?
if [ "$win_rc" -eq 0 ] && [ "$lin_rc" -eq 0 ] && [ -f "$library_file" ] &&
   [ "$(sqlite3 "$library_file" "PRAGMA integrity_check; SELECT count(*) FROM flights;" | tr '\n' ' ')" = "ok 2 " ]; then
    pass "download into the library ($(winepath -w "$library_file" 2>/dev/null | tr -d '\r'), 2 flights)"
else
    fail "download into the library" "exit $win_rc on Windows, $lin_rc on Linux, file \"$library_file\": $(tr '\r' '\n' <"$work/win.err" | grep -a . | tail -n 2)"
fi
(cd "$work/win" && timeout 60 wine "$win_cli" library list --json) 2>"$work/win.err" | tr -d '\r' |
    grep -v '"downloadedAt"' >"$work/win.out"
(cd "$work/lin" && "$linux_cli" --library library.sqlite library list --json) 2>"$work/lin.err" |
    grep -v '"downloadedAt"' >"$work/lin.out"
if [ "$(grep -c '"id"' "$work/win.out")" -eq 2 ] && cmp -s "$work/win.out" "$work/lin.out"; then
    pass "library list --json (2 flights, as on Linux but for the download time)"
else
    fail "library list --json" "$(diff "$work/win.out" "$work/lin.out" | head -n 6) $(cat "$work/win.err")"
fi
rm -f "$work/win/library.kml" "$work/lin/library.kml"
(cd "$work/win" && TZ=MSK-3 timeout 60 wine "$win_cli" library export --all -o library.kml) >/dev/null 2>&1
(cd "$work/lin" && TZ=MSK-3 "$linux_cli" --library library.sqlite library export --all -o library.kml) \
    >/dev/null 2>&1
if [ -s "$work/win/library.kml" ] && cmp -s "$work/win/library.kml" "$work/lin/library.kml"; then
    pass "library export --all ($(stat -c %s "$work/win/library.kml") bytes, identical)"
else
    fail "library export --all" "$(cmp "$work/win/library.kml" "$work/lin/library.kml" 2>&1)"
fi
(cd "$work/win" && timeout 60 wine "$win_cli" --port COM5 table --json) 2>/dev/null | tr -d '\r' >"$work/win.out"
if [ "$(grep -c '"inLibrary": *true' "$work/win.out")" -eq 2 ]; then
    pass "table marks the two stored tracks"
else
    fail "table marks the two stored tracks" "$(grep -a inLibrary "$work/win.out" | head -n 7)"
fi

# Ctrl-C (Wine turns SIGINT into the console's control event) in the middle of a download at
# 115200 baud: the track on the line is finished whole, the next are not asked for, and the
# file holds exactly the tracks received, as the Linux CLI writes them.
start_sim --demo --baud 115200
rm -f "$work/win/stopped.kml"
(cd "$work/win" && TZ=MSK-3 exec wine "$win_cli" --port COM5 --no-library download --all --json \
    --output stopped.kml) >"$work/win.out" 2>"$work/win.err" &
win_pid=$!
sleep 5
kill -INT "$win_pid" 2>/dev/null
wait "$win_pid"
win_rc=$?
summary=$(tr -d ' \r\n' <"$work/win.out")
saved=$(echo "$summary" | sed -n 's/.*"saved":\[\([0-9,]*\)\].*/\1/p' | tr ',' ' ')
start_sim --demo
rm -f "$work/lin/stopped.kml"
# shellcheck disable=SC2086
[ -n "$saved" ] && TZ=MSK-3 lin download $saved --output stopped.kml >/dev/null 2>&1
if [ "$win_rc" -eq 130 ] && echo "$summary" | grep -q '"stopped":true' &&
   [ -n "$saved" ] && [ "$(echo "$saved" | wc -w)" -lt 7 ] &&
   cmp -s "$work/win/stopped.kml" "$work/lin/stopped.kml"; then
    pass "Ctrl-C in a download (exit 130, tracks $saved written whole, identical)"
else
    fail "Ctrl-C in a download" "exit $win_rc, saved \"$saved\": $summary $(tr '\r' '\n' <"$work/win.err" | grep -a . | tail -n 2)"
fi

# A track whose checksum does not match is dropped: the others are written, exit 3 as on Linux.
start_sim --demo --bad-checksum 1
TZ=MSK-3 lin download --all --drop-bad --output partial.kml >/dev/null 2>"$work/lin.err"
lin_rc=$?
start_sim --demo --bad-checksum 1
TZ=MSK-3 win download --all --drop-bad --output partial.kml >/dev/null 2>"$work/win.err"
win_rc=$?
if [ "$win_rc" -eq 3 ] && [ "$lin_rc" -eq 3 ] && cmp -s "$work/win/partial.kml" "$work/lin/partial.kml"; then
    pass "download with a checksum failure (exit 3, $(stat -c %s "$work/win/partial.kml") bytes, identical)"
else
    fail "download with a checksum failure" "exit $win_rc on Windows, $lin_rc on Linux: $(tr '\r' '\n' <"$work/win.err" | grep -av "^Получение" | grep -a . | head -n 2)"
fi

# A slow line: at 110 baud a 32-byte record takes 2.9 s, longer than the read time-out, so
# each read's whole time-out must grow by the line time of the bytes it asks for.
start_sim --empty --big-track 3
lin download --all --output slow.kml >/dev/null 2>&1
start_sim --empty --big-track 3 --baud 110
start=$(date +%s%N)
win --baud 110 download --all --output slow.kml >"$work/win.out" 2>"$work/win.err"
rc=$?
ms=$((($(date +%s%N) - start) / 1000000))
if [ "$rc" -eq 0 ] && cmp -s "$work/win/slow.kml" "$work/lin/slow.kml"; then
    pass "3-point track at 110 baud ($ms ms, identical)"
else
    fail "3-point track at 110 baud" "exit $rc after $ms ms: $(tr '\r' '\n' <"$work/win.err" | grep -a . | tail -n 2)"
fi

# A device that does not answer: the time-out record ends the read; no hang.
start_sim --demo --silent 33
start=$(date +%s%N)
win query >"$work/win.out" 2>"$work/win.err"
rc=$?
ms=$((($(date +%s%N) - start) / 1000000))
if [ "$rc" -eq 1 ] && grep -q "Прибор не отвечает" "$work/win.err" "$work/win.out"; then
    pass "silent device (exit 1 after $ms ms)"
else
    fail "silent device" "exit $rc: $(cat "$work/win.err" "$work/win.out")"
fi

# A port that does not exist: the system's text for "file not found" (code 2).
stop_sim
rm -f "$WINEPREFIX/dosdevices/com9"
(cd "$work/win" && timeout 60 wine "$win_cli" --port COM9 query) >"$work/win.out" 2>"$work/win.err"
rc=$?
if [ "$rc" -eq 1 ] && grep -Eqi "file not found|cannot find the file" "$work/win.err"; then
    pass "missing port: $(head -n 1 "$work/win.err" | tr -d '\r')"
else
    fail "missing port" "exit $rc: $(cat "$work/win.err")"
fi

# The device hangs up in the middle of a download: an error, not silence, and the file that
# was there stays as it was.
start_sim --demo --hangup-after 3000
echo "old" >"$work/win/kept.kml"
start=$(date +%s%N)
win download --all --drop-bad --output kept.kml >"$work/win.out" 2>"$work/win.err"
rc=$?
ms=$((($(date +%s%N) - start) / 1000000))
if [ "$rc" -eq 1 ] && [ "$(cat "$work/win/kept.kml")" = "old" ] && [ "$ms" -lt 30000 ]; then
    pass "hang-up (exit 1 after $ms ms: $(tr '\r' '\n' <"$work/win.err" | grep -av "^Получение" | grep -a . | head -n 1); old file kept)"
else
    fail "hang-up" "exit $rc after $ms ms: $(tail -n 3 "$work/win.err")"
fi
stop_sim

echo "== Windows unit tests under Wine (the port cases against the simulator on COM5)"
start_sim --demo
if (cd "$work" && PELNORA_TEST_COM=COM5 timeout 300 wine \
        "$win_dir/tests/windows/pelnora_windows_tests.exe" --gtest_brief=1) >"$work/unit.out" 2>&1; then
    pass "unit tests ($(grep -Eo '[0-9]+ tests?' "$work/unit.out" | tail -n 1))"
else
    fail "unit tests" "$(grep -aE 'FAILED|Failure|error' "$work/unit.out" | head -n 10)"
fi
stop_sim

if [ "$measure" -eq 1 ]; then
    for scenario in "--demo" "--empty --big-track 65535"; do
        echo "== Download of all tracks (pelnora-sim $scenario) over COM5 and over the pty"
        # shellcheck disable=SC2086
        start_sim $scenario
        for side in win lin; do
            rm -f "$work/$side/big.kml"
            start=$(date +%s%N)
            $side download --all --output big.kml >/dev/null 2>&1
            rc=$?
            ms=$((($(date +%s%N) - start) / 1000000))
            echo "$side: exit $rc, $ms ms, $(stat -c %s "$work/$side/big.kml" 2>/dev/null || echo 0) bytes"
        done
        if cmp -s "$work/win/big.kml" "$work/lin/big.kml"; then
            pass "measured files identical ($scenario)"
        else
            fail "measured files identical ($scenario)"
        fi
    done
    stop_sim
fi

passed_failed
