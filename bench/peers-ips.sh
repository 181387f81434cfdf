#!/usr/bin/env bash
# stubsmith apply against cp and Flips on the four 16 MiB patch shapes of
# bench/patch, whole process, in one interleaved run; each also followed by
# a sync of the file it wrote, as stubsmith apply flushes its target.
#
# usage: bench/peers-ips.sh [STUBSMITH ...]
#   (default: build/native/tools/stubsmith/stubsmith; give two builds, the
#   old one first, for a before/after table from the same run)
# env: ROUNDS (default 5), FLIPS (default /work/shared/peers/flips), STUB (a
#   patcher.exe: each shape is also applied as a shipped copy made with it by
#   `stubsmith make`, in the rows NAME.exe; Flips applies the .ips there too)
#
# One round runs, per shape: cp of the pristine target into the work file
# (timed: the cp column) and `sync` of the copy (cp+sync: both together),
# `stubsmith apply PATCH WORK` in place for each build (a fresh cp and sync
# before each, untimed after the first), then `flips --apply PATCH PRISTINE
# OUT` and `sync OUT` (flips, flips+sync). Every build's result is compared
# with Flips' output, byte for byte. The table shows medians and each build's
# ratio to cp+sync and to flips+sync; the goal is apply at most 2x cp+sync
# and no slower than flips+sync, on every shape.
set -euo pipefail

ROOT=$(cd "$(dirname "$0")/.." && pwd)
ROUNDS=${ROUNDS:-5}
FLIPS=${FLIPS:-/work/shared/peers/flips}
BUILDS=("$@")
[ ${#BUILDS[@]} -gt 0 ] || BUILDS=("$ROOT/build/native/tools/stubsmith/stubsmith")
for b in "${BUILDS[@]}" "$FLIPS"; do
  [ -x "$b" ] || { echo "peers-ips.sh: $b is not there (build it first)" >&2; exit 2; }
done

WORK=$(mktemp -d "${TMPDIR:-/tmp}/peers-ips.XXXXXX")
trap 'rm -rf "$WORK"' EXIT
SHAPES=(200k_x8 256_x65535 runs top_offsets)
STUB=${STUB:-}

# The same shapes as bench/patch and bench/shell/patch_speed.py.
ROOT_DIR=$ROOT python3 - "$WORK" <<'EOF'
import os, sys
root = os.environ["ROOT_DIR"]
sys.path.insert(0, os.path.join(root, "bench", "shell"))
sys.path.insert(0, os.path.join(root, "tests", "fixtures", "ips"))
import ipsfix
from patch_speed import NAMES, TARGET_SIZE, shape
work = sys.argv[1]
for n, name in enumerate(NAMES):
    with open(os.path.join(work, name + ".ips"), "wb") as f:
        f.write(ipsfix.ips(shape(n)))
with open(os.path.join(work, "pristine.bin"), "wb") as f:
    f.write(b"\x11" * TARGET_SIZE)
EOF

# What each build applies: the .ips of each shape, and with STUB its shipped copy.
ROWS=()
for s in "${SHAPES[@]}"; do
  ROWS+=("$s")
  if [ -n "$STUB" ]; then
    "${BUILDS[-1]}" make --ips "$WORK/$s.ips" -o "$WORK/$s.exe" --stub "$STUB" >/dev/null
    ROWS+=("$s.exe")
  fi
done

# Milliseconds the command took, into $ms; then, with synced, the
# milliseconds of the command and a sync of the file it wrote (the last
# word) together, into $ms_synced.
timed() {
  local t0=$EPOCHREALTIME
  "$@" >/dev/null 2>&1 || { echo "peers-ips.sh: failed: $*" >&2; exit 1; }
  local t1=$EPOCHREALTIME
  ms=$(python3 -c "print(f'{($t1 - $t0) * 1000:.2f}')")
}
synced() {
  local t0=$EPOCHREALTIME
  "$@" >/dev/null 2>&1 || { echo "peers-ips.sh: failed: $*" >&2; exit 1; }
  local t1=$EPOCHREALTIME
  sync "${@: -1}"
  local t2=$EPOCHREALTIME
  ms=$(python3 -c "print(f'{($t1 - $t0) * 1000:.2f}')")
  ms_synced=$(python3 -c "print(f'{($t2 - $t0) * 1000:.2f}')")
}

declare -A TIMES
for ((round = 0; round < ROUNDS; ++round)); do
  for s in "${ROWS[@]}"; do
    patch=$WORK/$s pristine=$WORK/pristine.bin out=$WORK/flips.out
    [ "${s%.exe}" != "$s" ] || patch=$WORK/$s.ips
    synced cp "$pristine" "$WORK/t.bin"
    TIMES[$s,cp]+=" $ms"
    TIMES[$s,cpsync]+=" $ms_synced"
    for i in "${!BUILDS[@]}"; do
      [ "$i" -eq 0 ] || { cp "$pristine" "$WORK/t.bin" && sync "$WORK/t.bin"; }
      timed "${BUILDS[$i]}" apply "$patch" "$WORK/t.bin"
      TIMES[$s,$i]+=" $ms"
      mv "$WORK/t.bin" "$WORK/t$i.bin"
    done
    rm -f "$out"
    synced "$FLIPS" --apply "$WORK/${s%.exe}.ips" "$pristine" "$out"
    TIMES[$s,flips]+=" $ms"
    TIMES[$s,flipssync]+=" $ms_synced"
    for i in "${!BUILDS[@]}"; do
      cmp -s "$WORK/t$i.bin" "$out" || { echo "peers-ips.sh: ${BUILDS[$i]} and Flips differ on $s" >&2; exit 1; }
    done
  done
done

median() { tr ' ' '\n' | grep . | sort -g | awk '{v[NR] = $1} END {print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2}'; }
echo "medians of $ROUNDS rounds, ms; ratios: stubsmith apply / cp+sync (goal: at most 2) and / flips+sync (goal: at most 1)"
for i in "${!BUILDS[@]}"; do echo "build $i: ${BUILDS[$i]}"; done
printf '%-16s %8s %8s %8s %8s' shape cp cp+sync flips flips+sy
for i in "${!BUILDS[@]}"; do printf ' %9s %7s %8s' "apply$i" "x cp+sy" "x fl+sy"; done
echo
for s in "${ROWS[@]}"; do
  cp_ms=$(median <<<"${TIMES[$s,cp]}")
  cpsync_ms=$(median <<<"${TIMES[$s,cpsync]}")
  flips_ms=$(median <<<"${TIMES[$s,flips]}")
  flipssync_ms=$(median <<<"${TIMES[$s,flipssync]}")
  printf '%-16s %8.1f %8.1f %8.1f %8.1f' "$s" "$cp_ms" "$cpsync_ms" "$flips_ms" "$flipssync_ms"
  for i in "${!BUILDS[@]}"; do
    a=$(median <<<"${TIMES[$s,$i]}")
    printf ' %9.1f %7.2f %8.2f' "$a" "$(awk "BEGIN {print $a / $cpsync_ms}")" "$(awk "BEGIN {print $a / $flipssync_ms}")"
  done
  echo
done
