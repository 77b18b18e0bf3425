#!/usr/bin/env bash
# Time and peak memory of the paths that used to grow faster than their
# input, for two builds side by side: connectivity of overlapping collinear
# wires (`check`), the time limit over a slow netlisting (`run --timeout 1`),
# `meas -s` of many statements, and a stepped `.op` of many steps. Prints
# the load average with the figures. Not part of CI.
# Usage: bench/bounds_paths.sh NEW_OSTREL [OLD_OSTREL]
#   OLD_BIG=1 measures the old build's 20,000-row check too (before the
#   change: minutes and about 17 GB).
set -euo pipefail
NEW=${1:?usage: bounds_paths.sh NEW_OSTREL [OLD_OSTREL]}
OLD=${2:-}
[[ -x /usr/bin/time ]] || { echo "/usr/bin/time is needed for peak memory (apt-get install time)"; exit 2; }
work=$(mktemp -d "${TMPDIR:-/tmp}/bounds-paths.XXXXXX")
trap 'rm -rf "$work"' EXIT

# rows N: N wires along one row of 16N, N short wires standing on it, and a
# source and resistor so that the sheet runs.
rows() {
  local n=$1
  {
    echo "Version 4"
    echo "SHEET 1 880 680"
    awk -v n="$n" 'BEGIN {
      for (i = 0; i < n; i++) printf "WIRE 0 0 %d 0\n", 16 * n
      for (i = 1; i <= n; i++) printf "WIRE %d 0 %d -16\n", 16 * i, 16 * i
    }'
    echo "FLAG 0 96 0"
    echo "SYMBOL voltage 0 0 R0"
    echo "SYMATTR InstName V1"
    echo "SYMATTR Value 1"
    echo "SYMBOL res $((16 * n - 16)) -16 R0"
    echo "SYMATTR InstName R1"
    echo "SYMATTR Value 1k"
    echo "FLAG $((16 * n - 16)) 80 0"
    echo "TEXT 0 152 Left 2 !.op"
  } >"$work/rows$n.asc"
}

# slanted N: N diagonal wires side by side, each box covering the others' ends.
slanted() {
  local n=$1
  {
    echo "Version 4"
    echo "SHEET 1 880 680"
    awk -v n="$n" 'BEGIN { for (i = 0; i < n; i++) printf "WIRE %d 0 %d %d\n", 16 * i, 16 * i + 16 * n, 16 * n }'
    echo "FLAG 0 0 0"
  } >"$work/slanted$n.asc"
}

# meas N: a transient result and N statements for it.
meas() {
  local n=$1
  printf 'rc\nv1 in 0 pulse(0 1 0 1u 1u 1m 2m)\nr1 in out 1k\nc1 out 0 1u\n.tran 0 2m 0 10u\n.end\n' >"$work/rc.cir"
  awk -v n="$n" 'BEGIN { for (i = 0; i < n; i++) printf ".meas tran m%d MAX V(out)\n", i }' >"$work/meas$n.txt"
}

# pins N: a call of a subcircuit of N pins, each with a label.
pins() {
  local n=$1
  awk -v n="$n" 'BEGIN {
    printf "pins\nv1 n0 0 1\nr0 n0 0 1k\nx1"
    for (i = 0; i < n; i++) printf " n%d", i
    printf " big ;\302\247pnba"
    for (i = 0; i < n; i++) printf " l%d)", i
    printf "\n.subckt big"
    for (i = 0; i < n; i++) printf " p%d", i
    printf "\nr1 p0 p1 1k\n.ends\n.op\n.end\n"
  }' >"$work/pins$n.cir"
}

# stepped N: a three-resistor .op stepped N times.
stepped() {
  local n=$1
  printf 'div\nv1 in 0 1\nr1 in mid {r}\nr2 mid out 1k\nr3 out 0 1k\n.param r=1k\n.step param r 1 %d 1\n.op\n.end\n' \
    "$n" >"$work/step$n.cir"
}

# side LABEL ARGS...: the figure for each build; what each printed is kept
# in $work/out.new and $work/out.old.
side() {
  local label=$1
  shift
  for b in new old; do
    local bin=$NEW
    if [[ $b == old ]]; then
      [[ -n $OLD ]] || continue
      bin=$OLD
    fi
    /usr/bin/time -f '%e %M %x' -o "$work/time" "$bin" "$@" >"$work/out.$b" 2>&1 || true
    read -r wall kb code < <(tail -1 "$work/time")
    # A run stopped by its time limit ends with an exit code too: shown, not hidden.
    local ended=""
    [[ $code == 0 ]] || ended="   exit $code: $(tail -1 "$work/out.$b")"
    printf '%-40s %-4s %7.2f s %8.1f MB   load %s%s\n' "$label" "$b" "$wall" "$(echo "$kb / 1024" | bc -l)" \
      "$(cut -d' ' -f1-3 /proc/loadavg)" "$ended"
  done
}

# same WHAT: whether the two builds' last outputs are the same.
same() {
  [[ -n $OLD ]] || return 0
  if cmp -s "$work/out.new" "$work/out.old"; then echo "$1: the same for both builds"; else echo "$1: DIFFERS"; fi
}

rows 4000
rows 20000
slanted 20000
meas 100000
stepped 20000
pins 100000

echo "figure                                   build   wall     peak"
side "check, 4,000 overlapping rows" check "$work/rows4000.asc"
if [[ -n ${OLD_BIG:-} ]]; then
  side "check, 20,000 overlapping rows" check "$work/rows20000.asc"
else
  OLD_SAVED=$OLD
  OLD=
  side "check, 20,000 overlapping rows" check "$work/rows20000.asc"
  OLD=$OLD_SAVED
fi
side "check, 20,000 slanted wires" check "$work/slanted20000.asc"
side "run --timeout 1, 4,000 rows" run --timeout 1 "$work/rows4000.asc"
"$NEW" run "$work/rc.cir" >/dev/null 2>&1
side "meas -s, 100,000 statements" meas "$work/rc.raw" -s "$work/meas100000.txt"
same "meas -s output"
side "run --timeout 2, 100,000-pin call" run --timeout 2 "$work/pins100000.cir"
side "stepped .op, 20,000 steps" run "$work/step20000.cir"
