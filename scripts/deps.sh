#!/usr/bin/env bash
# Installs the Debian packages the build, the tests and the demo need (when missing).
#   scripts/deps.sh [PACKAGE...]   also the packages named (the fuzz and package scripts' own)
set -euo pipefail

packages=(
  build-essential cmake ninja-build pkg-config
  qt6-base-dev libgl-dev qt6-serialport-dev qt6-translations-l10n
  libtinyxml-dev zlib1g-dev libcli11-dev nlohmann-json3-dev libsqlite3-dev sqlite3 python3
  libgtest-dev libgmock-dev
  gpsbabel libxml2-utils gdal-bin
  tzdata fonts-dejavu-core locales
  "$@"
)

# shellcheck source=scripts/lib.sh
. "$(dirname "$0")/lib.sh"
need_packages "${packages[@]}"

# A Russian locale, so the tests can show that numbers in files keep the full stop under it.
if ! locale -a 2>/dev/null | grep -qi '^ru_RU\.utf-\?8$'; then
  $SUDO localedef -i ru_RU -f UTF-8 ru_RU.UTF-8 || echo "note: ru_RU.UTF-8 locale not generated"
fi
