#!/usr/bin/env bash
# Compares our BSIM-SOI MOSFETs (level 9, BSIMSOI 3.2) with ngspice's SOI
# model (its level 10, a later version of the same family) on DC curves:
# output curves at three gate voltages and transfer curves at a small and a
# large drain voltage, card by card; then the period of a five-stage ring
# oscillator of body-tied inverters; and the temperature node of a
# seven-node self-heating device.
# The cards of bench/peer/bsimsoi/ give only parameters both versions share,
# and leave the later version's added effects at their defaults (off).
# ngspice is a reference peer only; this is not part of CI.
# Usage: bench/peer/bsimsoi_compare.sh [path/to/ostrel] [card ...]
#   card: a file name under bench/peer/bsimsoi/ without .lib (default: all).
# KEEP=dir keeps the netlists and results in dir.
# Columns: the largest difference over the largest current of the curve, and
# the worst pointwise relative difference where the current is above 1 pA.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
OSTREL=${1:-build/bin/ostrel}
shift || true
command -v python3 >/dev/null || { echo "python3 is needed for the figures"; exit 2; }
source "$here/peer_setup.sh"
cards=("$@")
if ((${#cards[@]} == 0)); then
    for f in "$here"/bsimsoi/*.lib; do cards+=("$(basename "$f" .lib)"); done
fi

OPTS=".options reltol=1e-6 abstol=1e-15 gmin=1e-12"
CURVES=(out tr)
# name: the sweep lines for an n-channel card; a p-channel card negates them.
declare -A SPEC=(
    [out]="VD 0 2 0.05 VG 0.4 1.6 0.4"
    [tr]="VG 0 1.8 0.02 VD 0.05 1.55 1.5"
)

# netlist <card> <curve> <dialect> <data file> <vectors...>
netlist() {
    local card=$1 curve=$2 dialect=$3 data=$4
    shift 4
    local pol=1 level=9 body=""
    grep -qi 'pmos' "$card" && pol=-1
    [[ $dialect == ngspice ]] && level=10
    grep -q 'rbody' "$card" && body=" 0"
    read -r s1 a1 b1 c1 s2 a2 b2 c2 <<<"${SPEC[$curve]}"
    local p="python3 -c"
    echo "* bsimsoi $curve curve"
    echo "VD d 0 $pol"
    echo "VG g 0 $pol"
    echo "VE e 0 0"
    echo ".dc $s1 $($p "print($a1 * $pol, $b1 * $pol, $c1 * $pol)") $s2 $($p "print($a2 * $pol, $b2 * $pol, $c2 * $pol)")"
    echo "M1 d g 0 e$body mn w=10u l=1u"
    sed "s/level=9/level=$level/" "$card"
    echo "$OPTS"
    if [[ $dialect == ngspice ]]; then
        ngspice_wrdata "$data" "$@"
    else
        echo ".save I(VD)"
    fi
    echo ".end"
}

figures() {
    PYTHONPATH="$here" python3 - "$work" "$1" "${CURVES[@]}" <<'PY'
import sys, csv, peer_csv
work, card, curves = sys.argv[1], sys.argv[2], sys.argv[3:]
for c in curves:
    base = f"{work}/{c}-{card}"
    try:
        ours = [float(r[-1]) for r in list(csv.reader(open(f"{base}.VD.csv")))[1:]]
        ng = [float(l.split()[1]) for l in list(open(f"{base}.ngspice.txt"))[1:] if l.strip()]
    except OSError:
        print(f"{card:8s} {c:4s} no result")
        continue
    if len(ours) != len(ng):
        print(f"{card:8s} {c:4s} sweeps differ ({len(ours)} / {len(ng)})")
        continue
    top = max(abs(x) for x in ng)
    full = max(abs(a - b) for a, b in zip(ours, ng)) / top
    pts = [abs(a - b) / abs(b) for a, b in zip(ours, ng) if abs(b) > 1e-12]
    print(f"{card:8s} {c:4s} {full:10.2e} {max(pts):10.2e}")
PY
}

echo "$OPTS"
printf "%-8s %-4s %10s %10s\n" card curve "max/top" "ptwise"
for card in "${cards[@]}"; do
    [[ -f $card ]] || card="$here/bsimsoi/$card.lib"
    [[ -f $card ]] || { echo "no card file $card"; continue; }
    for c in "${CURVES[@]}"; do run_pair "$card" "$c" VD || true; done
    figures "$(basename "$card" .lib)"
done

# The ring oscillator: five inverters of body-tied devices on 5 fF loads.
ring() {
    local dialect=$1 level=9
    [[ $dialect == ngspice ]] && level=10
    local mp="tox=3n tsi=50n tbox=150n nch=3e17 capmod=2 soimod=0"
    echo "* bsimsoi ring oscillator"
    echo ".model mn nmos level=$level $mp vth0=0.4 u0=400"
    echo ".model mp pmos level=$level $mp vth0=-0.4 u0=150"
    echo "VDD vdd 0 1.5"
    for i in 1 2 3 4 5; do
        local j=$((i % 5 + 1))
        echo "MN$i n$j n$i 0 0 0 mn w=2u l=0.5u ad=1p as=1p pd=5u ps=5u"
        echo "MP$i n$j n$i vdd 0 vdd mp w=4u l=0.5u ad=2p as=2p pd=9u ps=9u"
        echo "C$i n$j 0 5f"
    done
    echo ".ic v(n1)=0 v(n2)=1.5"
    echo ".tran 5p 20n 0 5p"
    echo ".options reltol=1e-4 abstol=1e-12"
    if [[ $dialect == ngspice ]]; then
        echo ".control"; echo "run"; echo "wrdata $work/ring.ngspice.txt v(n1)"; echo ".endc"
    else
        echo ".save V(n1)"
    fi
    echo ".end"
}
ring ostrel >"$work/ring.cir"
ring ngspice >"$work/ring.sp"
"$OSTREL" run "$work/ring.cir" >"$work/ring.ostrel.log" 2>&1 || { echo "ostrel failed on the ring"; exit 1; }
"$OSTREL" convert "$work/ring.raw" "$work/ring.csv" -s "V(n1)" >/dev/null
(cd "$work" && ngspice -b ring.sp >ring.ngspice.log 2>&1) || true
python3 - "$work" <<'PY'
import sys, csv
w = sys.argv[1]
def period(rows):
    c = [t0 + (0.75 - v0) * (t1 - t0) / (v1 - v0)
         for (t0, v0), (t1, v1) in zip(rows, rows[1:]) if v0 < 0.75 <= v1 and t0 > 5e-9]
    return (c[-1] - c[0]) / (len(c) - 1)
ours = [(float(r[-2]), float(r[-1])) for r in list(csv.reader(open(f"{w}/ring.csv")))[1:]]
ng = [tuple(map(float, l.split()[:2])) for l in open(f"{w}/ring.ngspice.txt") if l.strip()]
po, pn = period(ours), period(ng)
print(f"ring period: ostrel {po:.6g} s, ngspice {pn:.6g} s, relative difference {abs(po - pn) / pn:.1e}")
PY

# A seven-node self-heating device: its temperature node (the seventh) with
# a thermal resistor of its own to ground, at one bias.
tnode() {
    local level=9
    [[ $1 == ngspice ]] && level=10
    echo "* bsimsoi temperature node"
    echo ".model mn nmos level=$level tox=5n tsi=50n tbox=200n nch=6e17 vth0=0.45 u0=400 soimod=0 capmod=2 shmod=1 rth0=0.01"
    echo "VD d 0 1.5"
    echo "VG g 0 1.2"
    echo "VE e 0 0"
    echo "M1 d g 0 e p b t mn w=10u l=1u"
    echo "Rb b p 1k"
    echo "VP p 0 0"
    echo "Rt t 0 1meg"
    echo ".op"
    echo "$OPTS"
    if [[ $1 == ngspice ]]; then
        printf '.control\nrun\nwrdata %s v(t) i(vd)\n.endc\n' "$work/tnode.ngspice.txt"
    fi
    echo ".end"
}
tnode ostrel >"$work/tnode.cir"
tnode ngspice >"$work/tnode.sp"
"$OSTREL" run "$work/tnode.cir" >"$work/tnode.ostrel.log" 2>&1 || { echo "ostrel failed on the temperature node"; exit 1; }
"$OSTREL" convert "$work/tnode.raw" "$work/tnode.csv" >/dev/null
(cd "$work" && ngspice -b tnode.sp >tnode.ngspice.log 2>&1) || true
python3 - "$work" <<'PY'
import sys, csv
w = sys.argv[1]
head, row = list(csv.reader(open(f"{w}/tnode.csv")))[:2]
o = dict(zip(head, map(float, row)))
# wrdata writes a scale column before each vector.
n = [float(x) for x in open(f"{w}/tnode.ngspice.txt").read().split()]
rise, idr = o["V(t)"], o["I(VD)"]
print(f"temperature node: rise ostrel {rise:.6g} K, ngspice {n[1]:.6g} K, relative {abs(rise - n[1]) / n[1]:.1e};"
      f" drain current relative {abs(idr - n[3]) / abs(n[3]):.1e}")
PY
