#!/usr/bin/env bash
# Compares the output noise of a HiSIM-HV (level 73) common-source stage
# with ngspice's HiSIM-HV 1.2.4 from 1 Hz to 100 GHz, with the thermal noise
# of the series resistances and the channel, flicker and induced gate noise
# switched on (cothrml, coflick, coign), for the cards given (default: every
# card of bench/peer/hisimhv/; a p-channel card gets negated supplies).
# ngspice is a reference peer only; this is not part of CI.
# Usage: bench/peer/hisimhv_noise_compare.sh [path/to/ostrel] [card ...]
# KEEP=dir keeps the netlists and results in dir.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
OSTREL=${1:-build/bin/ostrel}
shift || true
source "$here/peer_setup.sh"
cards=("$@")
if ((${#cards[@]} == 0)); then
    for f in "$here"/hisimhv/*.lib; do cards+=("$f"); done
fi
ctl() { printf '.control\nset wr_vecnames\noption numdgt=15\n%s\n.endc\n.end\n' "$1"; }
for card in "${cards[@]}"; do
    [[ -f $card ]] || card="$here/hisimhv/$card.lib"
    name=$(basename "$card" .lib)
    sgn=""
    grep -qi 'pmos' "$card" && sgn=-
    {
        echo "* HiSIM-HV common-source stage"
        echo "VDD vdd 0 ${sgn}12"
        echo "VIN in 0 DC ${sgn}3 AC 1"
        echo "RL vdd out 20k"
        echo "M1 out in 0 0 mn w=10u l=3u ad=20p as=20p pd=24u ps=24u $(sed -n 's/^\* instance: //p' "$card")"
        echo "CL out 0 1p"
        echo ".options reltol=1e-7 abstol=1e-15 vntol=1e-9"
        cat "$card"
        echo "+ coflick=1 cothrml=1 coign=1 nfalp=1e-19 nftrp=1e10 falph=1"
    } >"$work/$name.body"
    { cat "$work/$name.body"; echo ".noise V(out) VIN dec 5 1 100G"; echo ".end"; } >"$work/$name.cir"
    { cat "$work/$name.body"; ctl "noise V(out) VIN dec 5 1 100G
setplot noise1
wrdata $work/$name.ng onoise_spectrum"; } >"$work/$name.sp"
    "$OSTREL" run "$work/$name.cir" >"$work/$name.ostrel.log" 2>&1 || { echo "$name:"; tail -3 "$work/$name.ostrel.log"; continue; }
    ngspice -b "$work/$name.sp" >"$work/$name.ngspice.log" 2>&1 || true
    "$OSTREL" convert "$work/$name.raw" "$work/$name.csv" -s "V(onoise)" >/dev/null
    python3 - "$work" "$name" <<'PY'
import csv, sys
w, name = sys.argv[1:3]
o = list(csv.reader(open(f"{w}/{name}.csv")))[1:]
n = [l.split() for l in open(f"{w}/{name}.ng")][1:]
r = [(float(a[0]), float(a[1]) / float(b[1]) - 1) for a, b in zip(o, n)]
f, worst = max(r, key=lambda x: abs(x[1]))
print(f"{name:10s} output noise at 1 Hz ostrel {float(o[0][1]):.6e} V/rtHz, relative {r[0][1]:+.1e};"
      f" at 1 MHz {[x[1] for x in r if abs(x[0] - 1e6) < 1][0]:+.1e}; worst 1 Hz-100 GHz {worst:+.1e} at {f:.3g} Hz")
PY
done
