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
