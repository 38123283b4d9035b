# shellcheck shell=bash
# Shell helpers shared by the scripts (sourced). Messages go to standard error, so a script's
# standard output stays its own.

SUDO=
[ "$(id -u)" -eq 0 ] || SUDO=sudo

# need_packages PACKAGE...: installs those of the Debian packages that are missing.
need_packages() {
    local missing=() p
    for p in "$@"; do
        dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
    done
    [ ${#missing[@]} -eq 0 ] && return 0
    echo "Installing: ${missing[*]}" >&2
    export DEBIAN_FRONTEND=noninteractive
    $SUDO apt-get update -qq >&2
    $SUDO apt-get install -y -qq -o DPkg::Lock::Timeout=600 --no-install-recommends "${missing[@]}" >&2 ||
        { echo "$(basename "$0"): could not install ${missing[*]}" >&2; return 1; }
}

# debian_source FOLDER PACKAGE[=VERSION] TARGET: Debian's source package (its patches applied)
# downloaded into FOLDER and unpacked as TARGET, fetched through apt with a private source list
# under FOLDER/apt, so the machine's own apt configuration stays as it is.
debian_source() {
    local folder=$1 wanted=$2 target=$3
    local name=${wanted%%=*} apt_dir="$1/apt" codename dsc
    mkdir -p "$apt_dir/lists/partial"
    codename=$(. /etc/os-release && echo "${VERSION_CODENAME:-bookworm}")
    printf 'deb-src http://deb.debian.org/debian %s main\ndeb-src http://deb.debian.org/debian-security %s-security main\n' \
        "$codename" "$codename" >"$apt_dir/sources.list"
    local apt_opts=(-o "Dir::Etc::SourceList=$apt_dir/sources.list" -o Dir::Etc::SourceParts=/dev/null
                    -o "Dir::State::Lists=$apt_dir/lists" -o Debug::NoDropPrivs=1)
    if [ "$wanted" = "$name" ]; then
        dsc="${name}_*.dsc"
    else
        local version=${wanted#*=}
        dsc="${name}_${version#*:}.dsc"
    fi
    # shellcheck disable=SC2086  # $dsc may be a pattern
    if ! apt-get "${apt_opts[@]}" update -qq >&2 ||
       ! (cd "$folder" && apt-get "${apt_opts[@]}" source --download-only -qq "$wanted" >&2) ||
       ! rm -rf "$target" ||
       ! (cd "$folder" && dpkg-source -q -x $dsc "$target" >/dev/null); then
        echo "$(basename "$0"): could not get the Debian source package $wanted" >&2
        return 1
    fi
}
