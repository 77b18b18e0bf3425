#!/usr/bin/env bash
# Times a 10 us transient of a long LTRA line (RLC, 1 us delay) over
# 100,000 fixed steps in ostrel and `ngspice -b`, with each program's peak
# memory, and the far end's largest difference relative to its swing
# (ngspice's run is cut off after NG_TIMEOUT seconds, default 600).
# ngspice is a reference peer only; this is not part of CI.
# Usage: bench/peer/lines_speed.sh [path/to/ostrel]   (KEEP=dir keeps the files)
set -euo pipefail
OSTREL=${1:-build/bin/ostrel}
source "$(dirname "$0")/peer_setup.sh"
body=$'V1 in 0 PULSE(0 1 0.1u 5n 5n 0.5u 2u)\nRs in a 50\nO1 a 0 b 0 tl\nRl b 0 75\n.model tl LTRA(r=0.1 l=250n c=100p len=200)\n.options reltol=1e-4 abstol=1e-12 vntol=1e-7'
printf '* long line\n%s\n.tran 0.1n 10u 0 0.1n\n.end\n' "$body" >"$work/long.cir"
printf '* long line\n%s\n.control\nset wr_vecnames\noption numdgt=15\ntran 0.1n 10u 0 0.1n\nwrdata %s v(b)\n.endc\n.end\n' \
    "$body" "$work/long.ng" >"$work/long.sp"
measure() {  # <label> <command...>: wall and user seconds, peak kB
    /usr/bin/time -o "$work/$1.time" -f '%e %U %M' "${@:2}" >/dev/null 2>&1 || true
    read -r wall user kb < <(tail -1 "$work/$1.time")
    echo "$1: wall ${wall} s, user ${user} s, peak ${kb} kB"
}
measure ostrel "$OSTREL" run "$work/long.cir"
# ngspice's LTRA convolves the whole history at every step: bound its run.
measure ngspice timeout "${NG_TIMEOUT:-600}" ngspice -b "$work/long.sp"
[[ -s $work/long.ng ]] || { echo "ngspice did not finish within ${NG_TIMEOUT:-600} s"; exit 0; }
"$OSTREL" convert "$work/long.raw" "$work/long.csv" -s "V(b)" >/dev/null
PYTHONPATH="$(dirname "$0")" python3 - "$work" <<'PY'
import sys
from peer_csv import interpolated_difference, ostrel
w = sys.argv[1]
a = ostrel(w + '/long.csv')
with open(w + '/long.ng') as f:
    next(f)
    b = [tuple(map(float, l.split()[:2])) for l in f if l.strip()]
worst, _ = interpolated_difference(a, b)
swing = max(y for _, y in b) - min(y for _, y in b)
print(f'points ours {len(a)} ngspice {len(b)}; far end largest difference / swing {worst / swing:.2e}')
PY
