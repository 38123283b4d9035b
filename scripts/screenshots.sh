#!/usr/bin/env bash
# Builds, then runs every pelnora-shots-* program offscreen in each look: light and dark, at
# the window's own size and at 1000x560 (a 1024x600 screen less its panel), at 100 % and 200 %.
# Pictures go to BUILD_DIR/screenshots/<theme>-<scale>[-1024x600]/.
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD_DIR=${BUILD_DIR:-build}
bash scripts/build.sh
out="$BUILD_DIR/screenshots"
mkdir -p "$out"
export QT_QPA_PLATFORM=offscreen
# The pictures never read or write the user's own settings or flight library.
home=$(mktemp -d)
trap 'rm -rf "$home"' EXIT
export XDG_CONFIG_HOME="$home/config" XDG_DATA_HOME="$home/data"
mapfile -t programs < <(find "$BUILD_DIR" -type f -name 'pelnora-shots-*' -perm -u+x | sort)
if [ "${#programs[@]}" = 0 ]; then
  echo "no pelnora-shots-* programs under $BUILD_DIR" >&2
  exit 1
fi
status=0
for theme in light dark; do
  for scale in 1 2; do
    for size in "" 1000x560; do
      folder="$out/$theme-$((scale * 100))${size:+-1024x600}"
      mkdir -p "$folder"
      for shots in "${programs[@]}"; do
        echo "== $(basename "$shots") $theme $((scale * 100)) % ${size:-own size}"
        PELNORA_SHOTS_THEME=$theme QT_SCALE_FACTOR=$scale PELNORA_SHOTS_SIZE=$size \
          "$shots" "$folder" || status=1
      done
    done
  done
done
echo "pictures in $out"
exit $status
