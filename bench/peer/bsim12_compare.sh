#!/usr/bin/env bash
# Compares our BSIM1 (level 4) and BSIM2 (level 5) MOSFETs with `ngspice -b`
# card by card on DC curves: the output curve (drain current against drain
# voltage at two gate voltages, bulk at -1 V) and the transfer curves (drain
# current against gate voltage from below threshold into strong inversion,
# at a small and a large drain voltage).
# ngspice (Debian package) is a reference peer only; this is not part of CI.
# Usage: bench/peer/bsim12_compare.sh [path/to/ostrel] [card ...]
#   card: a file name under bench/peer/bsim12/ without .lib, or the path of
#   any .lib file with a level 4 or 5 model named mn (default: every card).
# KEEP=dir keeps the netlists and results in dir.
# Columns: the largest difference over the largest current of the curve, and
# the worst pointwise relative difference where the current is above 1 nA.
# Expected: about 1e-7 on every card here. A BSIM2 card without vbb differs
# by design: ngspice takes vbb = 5 and so evaluates every bulk-source voltage
# as +10 V, we take -5.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
OSTREL=${1:-build/bin/ostrel}
shift || true
command -v python3 >/dev/null || { echo "python3 is needed for the figures"; exit 2; }
source "$here/peer_setup.sh"
cards=("$@")
if ((${#cards[@]} == 0)); then
    for f in "$here"/bsim12/*.lib; do cards+=("$(basename "$f" .lib)"); done
fi

OPTS=".options reltol=1e-7 abstol=1e-15 vntol=1e-9 gmin=1e-12"
# name: sweep source, fixed drain, gate and bulk voltages, sweep range (all
# for an n-channel card; a p-channel card negates them).
CURVES=(out3 out1 lin sat)
declare -A SPEC=(
    [out3]="VD 0 3 -1 0 5 0.02"
    [out1]="VD 0 1.5 -1 0 5 0.02"
    [lin]="VG 0.1 0 -1 -1 5 0.01"
    [sat]="VG 3 0 0 -1 5 0.01"
)

# netlist <card> <curve> <dialect> <data file>
netlist() {
    local card=$1 curve=$2 dialect=$3 data=$4
    local pol=1
    grep -qi 'pmos' "$card" && pol=-1
    read -r src vd vg vb lo hi step <<<"${SPEC[$curve]}"
    local p="python3 -c"
    echo "* bsim $curve curve"
    echo "VD d 0 $($p "print($vd * $pol)")"
    echo "VG g 0 $($p "print($vg * $pol)")"
    echo "VB b 0 $($p "print($vb * $pol)")"
    echo ".dc $src $($p "print($lo * $pol, $hi * $pol, $step * $pol)")"
    echo "M1 d g 0 b mn w=10u l=2u ad=20p as=20p pd=24u ps=24u"
    cat "$card"
    echo "$OPTS"
    if [[ $dialect == ngspice ]]; then
        echo ".control"
        echo "set wr_vecnames"
        echo "option numdgt=15"
        echo "run"
        echo "wrdata $data i(vd)"
        echo ".endc"
    fi
    echo ".end"
}

# run_pair <card> <curve>: leaves $work/<curve>-<card>.csv from ostrel and
# $work/<curve>-<card>.ngspice.txt
run_pair() {
    local card=$1 curve=$2 name base
    name=$(basename "$card" .lib)
    base="$work/$curve-$name"
    rm -f "$base".*
    netlist "$card" "$curve" ostrel - >"$base.cir"
    netlist "$card" "$curve" ngspice "$base.ngspice.txt" >"$base.sp"
    if ! "$OSTREL" run "$base.cir" >"$base.ostrel.log" 2>&1; then
        echo "ostrel failed on $curve/$name:"; tail -3 "$base.ostrel.log"; return 1
    fi
    "$OSTREL" convert "$base.raw" "$base.csv" -s "I(VD)" >/dev/null
    ngspice -b "$base.sp" >"$base.ngspice.log" 2>&1 || true
    [[ -s $base.ngspice.txt ]] || { echo "ngspice failed on $curve/$name:"; tail -3 "$base.ngspice.log"; return 1; }
}

figures() {
    python3 - "$work" "$1" "${CURVES[@]}" <<'EOF'
import csv, sys
work, card, curves = sys.argv[1], sys.argv[2], sys.argv[3:]

def ngspice(path):
    rows = []
    with open(path) as f:
        next(f)
        for line in f:
            p = line.split()
            if len(p) >= 2:
                rows.append((float(p[0]), float(p[1])))
    return rows

def ostrel(path):
    with open(path) as f:
        r = csv.reader(f)
        next(r)
        return [(float(a[0]), float(a[1])) for a in r if len(a) >= 2]

for c in curves:
    base = f"{work}/{c}-{card}"
    try:
        a, b = ostrel(f"{base}.csv"), ngspice(f"{base}.ngspice.txt")
    except (OSError, ValueError, StopIteration):
        print(f"{card:8s} {c:5s} no result")
        continue
    if len(a) != len(b) or any(abs(x[0] - y[0]) > 1e-9 for x, y in zip(a, b)):
        print(f"{card:8s} {c:5s} sweeps differ ({len(a)} / {len(b)} points)")
        continue
    top = max(abs(y[1]) for y in b) or 1.0
    full = max(abs(x[1] - y[1]) for x, y in zip(a, b)) / top
    pts = [(abs(x[1] - y[1]) / abs(y[1]), x[0]) for x, y in zip(a, b) if abs(y[1]) > 1e-9]
    worst = max(pts) if pts else (0.0, float("nan"))
    print(f"{card:8s} {c:5s} {full:10.2e} {worst[0]:10.2e} @{worst[1]:+6.2f} V")
EOF
}

echo "$OPTS"
printf "%-8s %-5s %10s %10s %s\n" card curve "max/top" "ptwise" "at"
for card in "${cards[@]}"; do
    [[ -f $card ]] || card="$here/bsim12/$card.lib"
    [[ -f $card ]] || { echo "no card file $card"; continue; }
    for c in "${CURVES[@]}"; do run_pair "$card" "$c" || true; done
    figures "$(basename "$card" .lib)"
done
