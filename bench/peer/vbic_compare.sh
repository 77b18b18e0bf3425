#!/usr/bin/env bash
# Compares our VBIC transistors with ngspice's VBIC (level=4 there) card by
# card on Gummel plots: collector and base current against the base-emitter
# voltage with the collector held at the base voltage (VCB = 0), and on the
# forward output curve (collector current against the collector voltage at
# a fixed base current drive, through quasi-saturation).
# ngspice (Debian package) is a reference peer only; this is not part of CI.
# Usage: bench/peer/vbic_compare.sh [path/to/ostrel] [card ...]
#   card: a file name under bench/peer/vbic/ without .lib, or the path of any
#   .lib file with a VBIC model named qn at level 4 (default: every card
#   under vbic/).
# KEEP=dir keeps the netlists and results in dir.
# Expected differences: at the card's tnom the currents agree to about 1e-7
# of the curve's largest current and 1e-5 pointwise. Away from tnom (hot.lib)
# they part by design: ngspice-39's currents there grow with the base-emitter
# voltage as if the thermal voltage of the exponentials stayed at its tnom
# value (its saturation currents do follow the temperature), while ours take
# the thermal voltage at the device temperature. Series resistances below
# about 10 mOhm (ours never go below 1 mOhm) make ngspice's currents of an
# ampere and more fall short of ours, as if it held them at about 10 mOhm;
# the cards give 10 mOhm or more.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
OSTREL=${1:-build/bin/ostrel}
shift || true
command -v python3 >/dev/null || { echo "python3 is needed for the figures"; exit 2; }
source "$here/peer_setup.sh"
cards=("$@")
if ((${#cards[@]} == 0)); then
    for f in "$here"/vbic/*.lib; do cards+=("$(basename "$f" .lib)"); done
fi

# Newton tolerances tight enough that convergence error stays far below the
# 1e-3 target.
OPTS=".options reltol=1e-7 abstol=1e-14 vntol=1e-9 gmin=1e-15"

# netlist <card> <sweep> <dialect> <data file> <vector...>
netlist() {
    local card=$1 sweep=$2 dialect=$3 data=$4
    shift 4
    local pol=1
    grep -qi 'pnp' "$card" && pol=-1
    echo "* vbic $sweep"
    if [[ $sweep == gummel ]]; then
        echo "VB b 0 0"
        echo "E1 cc 0 b 0 1"
        echo "VC c cc 0"
        echo ".dc VB $(python3 -c "print(0.2 * $pol, 1.0 * $pol, 0.01 * $pol)")"
    else
        echo "VB b 0 $(python3 -c "print(0.78 * $pol)")"
        echo "VC c 0 0"
        echo ".dc VC $(python3 -c "print(0, 3 * $pol, 0.02 * $pol)")"
    fi
    echo "Q1 c b 0 0 qn"
    cat "$card"
    echo "$OPTS"
    if [[ $dialect == ngspice ]]; then
        ngspice_wrdata "$data" "$@"
    fi
    echo ".end"
}

# figures <card name>: one line per curve and current: the largest difference
# over the largest current of the curve, and the worst pointwise relative
# difference where the current is above 1 nA (and where it is): below that
# the Newton tolerances decide the last digits.
figures() {
    PYTHONPATH="$here" python3 -c "import sys, peer_csv
peer_csv.curve_lines(sys.argv[1], sys.argv[2], [('gummel', ['VC', 'VB']), ('output', ['VC'])], 1e-9, 8)" "$work" "$1"
}

echo "$OPTS"
printf "%-8s %-9s %-6s %10s %10s %s\n" card curve current "max/top" "ptwise" "at"
for card in "${cards[@]}"; do
    [[ -f $card ]] || card="$here/vbic/$card.lib"
    [[ -f $card ]] || { echo "no card file $card"; continue; }
    # a failed run leaves its result file missing; the figures say so
    run_pair "$card" gummel VC VB || true
    run_pair "$card" output VC || true
    figures "$(basename "$card" .lib)"
done
