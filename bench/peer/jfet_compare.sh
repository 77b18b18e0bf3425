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
        ngspice_wrdata "$data" "$@"
    fi
    echo ".end"
}

# figures <card name>: one line per curve and current: the largest difference
# over the largest current of the curve, and the worst pointwise relative
# difference where the current is above 1 nA (and where it is).
figures() {
    PYTHONPATH="$here" python3 -c "import sys, peer_csv
peer_csv.curve_lines(sys.argv[1], sys.argv[2], [('output', ['VD']), ('transfer', ['VD', 'VG'])], 1e-9, 10)" "$work" "$1"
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
