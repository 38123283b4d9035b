# shellcheck shell=bash
# Helpers shared by the Windows build and test scripts (sourced, after scripts/lib.sh).

# tinyxml_source FOLDER: prints the folder of TinyXML's source under FOLDER, fetched from
# Debian's source package when missing (the cross builds compile it in).
tinyxml_source() {
    local tinyxml="$1/tinyxml-src/tinyxml"
    if [ ! -f "$tinyxml/tinyxml.cpp" ]; then
        mkdir -p "$1/tinyxml-src"
        debian_source "$1/tinyxml-src" tinyxml "$tinyxml" || return 1
    fi
    echo "$tinyxml"
}

# sqlite_source FOLDER: prints the folder of SQLite's amalgamation (sqlite3.c, sqlite3.h) under
# FOLDER, made from Debian's source package (of the host's libsqlite3-dev version) when missing.
# Needs tclsh and a host C compiler.
sqlite_source() {
    local dir="$1/sqlite-src" version
    if [ ! -f "$dir/amalgamation/sqlite3.c" ]; then
        version=$(dpkg-query -W -f='${Version}' libsqlite3-dev 2>/dev/null)
        mkdir -p "$dir"
        debian_source "$dir" "sqlite3${version:+=$version}" "$dir/sqlite3" || return 1
        rm -rf "$dir/build"
        mkdir -p "$dir/build"
        if ! (cd "$dir/build" && ../sqlite3/configure --disable-tcl >configure.log 2>&1 &&
              make sqlite3.c >make.log 2>&1); then
            echo "$(basename "$0"): could not make SQLite's amalgamation (see $dir/build)" >&2
            return 1
        fi
        mkdir -p "$dir/amalgamation"
        cp "$dir/build/sqlite3.c" "$dir/build/sqlite3.h" "$dir/amalgamation/"
    fi
    echo "$dir/amalgamation"
}

# fresh_wine_prefix FOLDER: a new Wine prefix in FOLDER, exported as WINEPREFIX, quiet and
# without the .NET and HTML installers.
fresh_wine_prefix() {
    export WINEPREFIX=$1 WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
    rm -rf "$WINEPREFIX"
    wineboot -i >/dev/null 2>&1
    wineserver -w
}

# The simulator: start_sim OPTIONS... stops the one running and starts pelnora-sim ($sim_bin)
# with its output in $work; its pseudo-terminal ($port) becomes the prefix's COM5.
sim_pid=
stop_sim() {
    if [ -n "$sim_pid" ] && kill -0 "$sim_pid" 2>/dev/null; then
        kill "$sim_pid" 2>/dev/null
        wait "$sim_pid" 2>/dev/null
    fi
    sim_pid=
}
start_sim() {
    stop_sim
    "$sim_bin" "$@" >"$work/sim.out" 2>"$work/sim.err" &
    sim_pid=$!
    port=
    for _ in $(seq 1 100); do
        port=$(head -n 1 "$work/sim.out" 2>/dev/null)
        [ -n "$port" ] && break
        sleep 0.05
    done
    [ -n "$port" ] || { echo "$(basename "$0" .sh): the simulator did not start" >&2; exit 1; }
    ln -sfn "$port" "$WINEPREFIX/dosdevices/com5"
}

# pass NAME, fail NAME [DETAILS]: one check's outcome; passed_failed prints the count on the
# closing line and fails when a check did.
passed=0
failed=0
pass() { passed=$((passed + 1)); echo "PASS $1"; }
fail() { failed=$((failed + 1)); echo "FAIL $1"; [ -n "${2:-}" ] && echo "$2" | sed 's/^/     /'; }
passed_failed() {
    echo "$passed passed, $failed failed"
    [ "$failed" -eq 0 ]
}
