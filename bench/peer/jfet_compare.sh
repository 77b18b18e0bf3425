#!/usr/bin/env bash
# Compares our JFETs with `ngspice -b` card by card on DC curves: the output
# curve (drain current against drain voltage, from -1 V into saturation, at a
# fixed gate) and the transfer curve (drain and gate current against gate
# voltage, from below pinch-off to a forward-biased gate, at a fixed drain).
# ngspice (Debian package) is a reference peer only; this is not part of CI.
# Usage: bench/peer/jfet_compare.sh [path/to/ostrel] [card ...]
#   card: a file name under bench/peer/jfet/ without .lib, or the path of any
#   .lib file with a JFET model named jn (default: every card under jfet/).
# KEEP=dir keeps the netlists and results in dir.
# Expected differences: ngspice-39's JFET ignores n, isr and nr (the recomb
# card), so gate currents and the drain current where gate leakage makes it
# up differ there; elsewhere the drain currents agree to about 1e-7 and a
# forward-biased gate current to about 4e-5, the part of the Boltzmann
# constant over the charge that the two programs take differently.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
OSTREL=${1:-build/bin/ostrel}
shift || true
command -v python3 >/dev/null || { echo "python3 is needed for the figures"; exit 2; }
source "$here/peer_setup.sh"
cards=("$@")
if ((${#cards[@]} == 0)); then
    for f in "$here"/jfet/*.lib; do cards+=("$(basename "$f" .lib)"); done
fi

# Newton tolerances tight enough that convergence error stays far below the
# 1e-4 target.
OPTS=".options reltol=1e-7 abstol=1e-15 vntol=1e-9 gmin=1e-12"

# netlist <card> <sweep> <dialect> <data file> <vector...>
netlist() {
    local card=$1 sweep=$2 dialect=$3 data=$4
    shift 4
    local pol=1
    grep -qi 'pjf' "$card" && pol=-1
    echo "* jfet $sweep curve"
    if [[ $sweep == output ]]; then
        echo "VD d 0 0"
        echo "VG g 0 $(python3 -c "print(-0.5 * $pol)")"
        echo ".dc VD $(python3 -c "print(-1 * $pol, 10 * $pol, 0.05 * $pol)")"
    else
        echo "VD d 0 $(python3 -c "print(5 * $pol)")"
        echo "VG g 0 0"
        echo ".dc VG $(python3 -c "print(-3 * $pol, 0.6 * $pol, 0.01 * $pol)")"
    fi
    echo "J1 d g 0 jn"
    cat "$card"
    echo "$OPTS"
    if [[ $dialect == ngspice ]]; then
        echo ".control"
        echo "set wr_vecnames"
        echo "option numdgt=15"
        echo "run"
        echo "wrdata $data $*"
        echo ".endc"
    fi
    echo ".end"
}

# run_pair <card> <sweep> <vector>...: leaves $work/<sweep>-<card>.<vector>.csv
# from ostrel and $work/<sweep>-<card>.ngspice.txt
run_pair() {
    local card=$1 sweep=$2
    shift 2
    local name base v
    name=$(basename "$card" .lib)
    base="$work/$sweep-$name"
    rm -f "$base".*
    netlist "$card" "$sweep" ostrel - >"$base.cir"
    local ng=()
    for v in "$@"; do ng+=("i(${v,,})"); done
    netlist "$card" "$sweep" ngspice "$base.ngspice.txt" "${ng[@]}" >"$base.sp"
    if ! "$OSTREL" run "$base.cir" >"$base.ostrel.log" 2>&1; then
        echo "ostrel failed on $sweep/$name:"; tail -3 "$base.ostrel.log"; return 1
    fi
    for v in "$@"; do
        "$OSTREL" convert "$base.raw" "$base.$v.csv" -s "I($v)" >/dev/null
    done
    ngspice -b "$base.sp" >"$base.ngspice.log" 2>&1 || true
    [[ -s $base.ngspice.txt ]] || { echo "ngspice failed on $sweep/$name:"; tail -3 "$base.ngspice.log"; return 1; }
}

# figures <card name>: one line per curve and current: the largest difference
# over the largest current of the curve, and the worst pointwise relative
# difference where the current is above 1 nA (and where it is).
figures() {
    python3 - "$work" "$1" <<'EOF'
import csv, sys
work, card = sys.argv[1], sys.argv[2]

def ngspice(path, col):
    rows = []
    with open(path) as f:
        next(f)
        for line in f:
            p = line.split()
            if len(p) >= 2 * col + 2:
                rows.append((float(p[2 * col]), float(p[2 * col + 1])))
    return rows

def ostrel(path):
    with open(path) as f:
        r = csv.reader(f)
        next(r)
        return [(float(a[0]), float(a[1])) for a in r if len(a) >= 2]

for sweep, vecs in (("output", ["VD"]), ("transfer", ["VD", "VG"])):
    for col, v in enumerate(vecs):
        base = f"{work}/{sweep}-{card}"
        try:
            a, b = ostrel(f"{base}.{v}.csv"), ngspice(f"{base}.ngspice.txt", col)
        except (OSError, ValueError, StopIteration):
            print(f"{card:10s} {sweep:9s} I({v})  no result")
            continue
        if len(a) != len(b) or any(abs(x[0] - y[0]) > 1e-9 for x, y in zip(a, b)):
            print(f"{card:10s} {sweep:9s} I({v})  sweeps differ ({len(a)} / {len(b)} points)")
            continue
        top = max(abs(y[1]) for y in b) or 1.0
        full = max(abs(x[1] - y[1]) for x, y in zip(a, b)) / top
        pts = [(abs(x[1] - y[1]) / abs(y[1]), x[0]) for x, y in zip(a, b) if abs(y[1]) > 1e-9]
        worst = max(pts) if pts else (0.0, float("nan"))
        print(f"{card:10s} {sweep:9s} I({v})  {full:10.2e} {worst[0]:10.2e} @{worst[1]:+6.2f} V")
EOF
}

echo "$OPTS"
printf "%-10s %-9s %-6s %10s %10s %s\n" card curve current "max/top" "ptwise" "at"
for card in "${cards[@]}"; do
    [[ -f $card ]] || card="$here/jfet/$card.lib"
    [[ -f $card ]] || { echo "no card file $card"; continue; }
    # a failed run leaves its result file missing; the figures say so
    run_pair "$card" output VD || true
    run_pair "$card" transfer VD VG || true
    figures "$(basename "$card" .lib)"
done
