#!/usr/bin/env bash
# Peak memory of `stubsmith make --image` on camera-size pictures, natively
# and with the 32-bit stubsmith.exe under Wine (when built): the goal is at
# most 512 MiB for every picture make takes.
#
# usage: bench/stubsmith/picture_memory.sh
# Needs ImageMagick's convert (to make the pictures) and /usr/bin/time.
set -euo pipefail

ROOT=$(cd "$(dirname "$0")/../.." && pwd)
BIN="$ROOT/build/bin"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
printf 'PATCH\000\000\001\000\001\102EOF' >p.ips

# A noisy gradient, so that the files are the size a camera's are.
picture() {  # [FORMAT:]NAME WIDTHxHEIGHT OPTIONS...
  local name=$1 size=$2
  shift 2
  convert -size "$size" gradient:navy-orange -attenuate 0.6 +noise Gaussian "$@" "$name"
}
picture cam24.jpg 6000x4000 -quality 92 -sampling-factor 2x2
picture cam40.jpg 8000x5000 -quality 92 -sampling-factor 2x2
picture cam60.jpg 9504x6336 -quality 92 -sampling-factor 2x2
picture prog40.jpg 8000x5000 -quality 92 -sampling-factor 2x2 -interlace JPEG
picture full36.jpg 7500x4800 -quality 92 -sampling-factor 1x1 -interlace JPEG
picture png24:cam40.png 8000x5000

runs=("$BIN/stubsmith")
if [ -f "$BIN/stubsmith.exe" ] && command -v wine >/dev/null; then
  export PATCHER_ROOT="$ROOT"
  # shellcheck source=../../scripts/wine-env.sh
  . "$ROOT/scripts/wine-env.sh"
  patcher_wine_prefix
  cp "$BIN/stubsmith.exe" "$BIN/patcher.exe" .
  runs+=("wine stubsmith.exe")
fi
printf '%-12s %-22s %10s %8s  %s\n' picture tool "peak MiB" seconds result
for f in cam24.jpg cam40.jpg cam60.jpg prog40.jpg full36.jpg cam40.png; do
  for tool in "${runs[@]}"; do
    # shellcheck disable=SC2086  # "wine stubsmith.exe" is two words
    /usr/bin/time -o time.txt -f '%M %e' $tool make --ips p.ips -o Fix.exe --image "$f" >/dev/null 2>err.txt &&
      result=made || result="refused: $(tail -1 err.txt)"
    read -r kib seconds <time.txt
    printf '%-12s %-22s %10d %8s  %s\n' "$f" "${tool##*/}" $((kib / 1024)) "$seconds" "$result"
  done
done
