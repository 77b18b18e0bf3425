#!/usr/bin/env bash
# Compares the gate resistance of our BSIM-SOI MOSFETs (level 9, rgatemod 1,
# 2 and 3) with ngspice's SOI model (its level 10) on a body-tied
# common-source stage with a resistive load: a fast gate step (the drain
# voltage and the gate supply's current over time) and the AC sweep of the
# same stage from 1 MHz to 100 GHz (the gain and the gate's input current)
# at a gate bias below threshold (0.4 V) and one above (0.9 V).
# The card gives only parameters both versions share.
# Closing note: the channel's share of the gate conductance (rgatemod 2 and
# 3) is xrcrg1 (xrcrg2 vt beta + Ids) here, as in BSIMSOI 3.2 and in BSIM4
# (where ngspice's level 14 agrees with ours); the later version takes
# Ids/Vdseff for Ids. Below threshold the term is negligible and the two
# programs agree to some 1e-5; above it the transient step and the 0.9 V
# sweep differ by tens of percent. With Ids/Vdseff put in for the test, all
# three modes agree to 1e-12 in AC and 7e-4 of the peak in the step.
# ngspice is a reference peer only; this is not part of CI.
# Usage: bench/peer/bsimsoi_rgate.sh [path/to/ostrel] [rgatemod ...]
# KEEP=dir keeps the netlists and results in dir.
# Columns: the largest difference over the largest value of the curve, for
# V(d) and I(VG) in the transient, and the worst relative difference of the
# complex values in the AC sweep.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
OSTREL=${1:-build/bin/ostrel}
shift || true
command -v python3 >/dev/null || { echo "python3 is needed for the figures"; exit 2; }
source "$here/peer_setup.sh"
modes=("$@")
((${#modes[@]})) || modes=(1 2 3)

# body <rgatemod> <level> <analysis>
body() {
    local rg=$1 level=$2 an=$3
    echo "* bsimsoi gate resistance, rgatemod $rg, $an"
    echo ".model mn nmos level=$level tox=5n tsi=50n tbox=200n nch=6e17 vth0=0.45 u0=400 soimod=0 capmod=2"
    echo "+ rbody=100 rgatemod=$rg rshg=100 xrcrg1=12 xrcrg2=1 cgso=2e-10 cgdo=2e-10 cgdl=1e-10 cgsl=1e-10"
    echo "VDD vdd 0 1.5"
    echo "RL vdd d 5k"
    echo "VE e 0 0"
    case $an in
        tran) echo "VG g 0 pulse(0 1.2 50p 20p 20p 400p 1n)"; echo ".tran 0.5p 600p 0 0.5p" ;;
        ac04) echo "VG g 0 DC 0.4 AC 1"; echo ".ac dec 5 1e6 1e11" ;;
        ac09) echo "VG g 0 DC 0.9 AC 1"; echo ".ac dec 5 1e6 1e11" ;;
    esac
    echo "M1 d g 0 e 0 mn w=10u l=1u ad=5p as=5p pd=12u ps=12u"
    echo ".options reltol=1e-6 abstol=1e-15 vntol=1e-9 gmin=1e-12"
}

for rg in "${modes[@]}"; do
    for an in tran ac04 ac09; do
        b="$work/rg$rg-$an"
        { body "$rg" 9 "$an"; echo ".save V(d) I(VG)"; echo ".end"; } >"$b.cir"
        { body "$rg" 10 "$an"; printf '.control\nset wr_vecnames\noption numdgt=15\nrun\nwrdata %s v(d) i(vg)\n.endc\n.end\n' "$b.ng"; } >"$b.sp"
        "$OSTREL" run "$b.cir" >"$b.ostrel.log" 2>&1 || { echo "ostrel failed on rgatemod $rg $an:"; tail -3 "$b.ostrel.log"; continue; }
        "$OSTREL" convert "$b.raw" "$b.csv" -s "V(d)" "I(VG)" >/dev/null
        ngspice -b "$b.sp" >"$b.ngspice.log" 2>&1 || true
    done
done

python3 - "$work" "${modes[@]}" <<'PY'
import bisect, csv, sys
w, modes = sys.argv[1], sys.argv[2:]
def ours(p):
    return [[float(x) for x in r] for r in list(csv.reader(open(p)))[1:]]
def ng(p):
    return [[float(x) for x in l.split()] for l in list(open(p))[1:] if l.strip()]
def interp(t, ts, vs):
    i = min(max(bisect.bisect_left(ts, t), 1), len(ts) - 1)
    t0, t1 = ts[i - 1], ts[i]
    return vs[i - 1] + (vs[i] - vs[i - 1]) * (t - t0) / (t1 - t0) if t1 > t0 else vs[i]
print(f"{'rgatemod':8s} {'tran V(d)':>10s} {'tran I(VG)':>10s} {'0.4 V(d)':>10s} {'0.4 I(VG)':>10s}"
      f" {'0.9 V(d)':>10s} {'0.9 I(VG)':>10s}")
for rg in modes:
    row = []
    try:
        o, n = ours(f"{w}/rg{rg}-tran.csv"), ng(f"{w}/rg{rg}-tran.ng")
        ts = [r[0] for r in o]
        for col_o, col_n in ((1, 1), (2, 3)):
            vs = [r[col_o] for r in o]
            top = max(abs(r[col_n]) for r in n)
            row.append(max(abs(interp(r[0], ts, vs) - r[col_n]) for r in n if r[0] <= ts[-1]) / top)
        for an in ("ac04", "ac09"):
            o, n = ours(f"{w}/rg{rg}-{an}.csv"), ng(f"{w}/rg{rg}-{an}.ng")
            # ostrel: freq, re, im per signal; ngspice: freq, re, im per vector.
            for col_o, col_n in ((1, 1), (3, 4)):
                row.append(max(abs(complex(a[col_o], a[col_o + 1]) - complex(b[col_n], b[col_n + 1]))
                               / abs(complex(b[col_n], b[col_n + 1])) for a, b in zip(o, n)))
        print(f"{rg:8s} " + " ".join(f"{x:10.2e}" for x in row))
    except (OSError, ValueError, IndexError) as e:
        print(f"{rg:8s} no result ({e})")
PY
