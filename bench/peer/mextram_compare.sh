#!/usr/bin/env bash
# Compares our Mextram transistors with ngspice's Mextram 504 (level=6 there)
# card by card on Gummel plots (collector and base current against the
# base-emitter voltage at VCB = 0) and on the forward output curve (collector
# current against the collector voltage at a fixed base voltage, through
# quasi-saturation into avalanche).
# ngspice is a reference peer only; this is not part of CI. Debian's ngspice
# is built without its Verilog-A models and has no Mextram: the script says so
# and stops (exit 2) when the peer does not know level 6.
# Usage: bench/peer/mextram_compare.sh [path/to/ostrel] [card ...]
#   card: a file name under bench/peer/mextram/ without .lib, or the path of
#   any .lib file with a Mextram model named qn at level 504 (default: every
#   card under mextram/). The cards give only parameters that Mextram 504.x
#   versions share (no buried-layer resistances, no Zener current).
# KEEP=dir keeps the netlists and results in dir.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
OSTREL=${1:-build/bin/ostrel}
shift || true
command -v python3 >/dev/null || { echo "python3 is needed for the figures"; exit 2; }
source "$here/peer_setup.sh"
cards=("$@")
if ((${#cards[@]} == 0)); then
    for f in "$here"/mextram/*.lib; do cards+=("$(basename "$f" .lib)"); done
fi

printf '* probe\nQ1 c b 0 qn\nV1 b 0 0.7\nV2 c 0 1\n.model qn npn level=6\n.op\n.end\n' >"$work/probe.sp"
if ! ngspice -b "$work/probe.sp" 2>&1 | grep -q "^No. of Data Rows"; then
    echo "this ngspice has no Mextram (level 6): nothing to compare"
    exit 2
fi

OPTS=".options reltol=1e-7 abstol=1e-14 vntol=1e-9 gmin=1e-15"

# netlist <card> <sweep> <dialect> <data file> <vector...>
netlist() {
    local card=$1 sweep=$2 dialect=$3 data=$4
    shift 4
    local pol=1
    grep -qi 'pnp' "$card" && pol=-1
    echo "* mextram $sweep"
    if [[ $sweep == gummel ]]; then
        echo "VB b 0 0"
        echo "E1 cc 0 b 0 1"
        echo "VC c cc 0"
        echo ".dc VB $(python3 -c "print(0.2 * $pol, 1.0 * $pol, 0.01 * $pol)")"
    else
        echo "VB b 0 $(python3 -c "print(0.8 * $pol)")"
        echo "VC c 0 0"
        echo ".dc VC $(python3 -c "print(0, 10 * $pol, 0.05 * $pol)")"
    fi
    echo "Q1 c b 0 0 qn"
    if [[ $dialect == ngspice ]]; then
        sed 's/level=504/level=6/' "$card"
    else
        cat "$card"
    fi
    echo "$OPTS"
    if [[ $dialect == ngspice ]]; then
        ngspice_wrdata "$data" "$@"
    fi
    echo ".end"
}

figures() {
    PYTHONPATH="$here" python3 -c "import sys, peer_csv
peer_csv.curve_lines(sys.argv[1], sys.argv[2], [('gummel', ['VC', 'VB']), ('output', ['VC'])], 1e-9, 8)" "$work" "$1"
}

echo "$OPTS"
printf "%-8s %-9s %-6s %10s %10s %s\n" card curve current "max/top" "ptwise" "at"
for card in "${cards[@]}"; do
    [[ -f $card ]] || card="$here/mextram/$card.lib"
    [[ -f $card ]] || { echo "no card file $card"; continue; }
    run_pair "$card" gummel VC VB || true
    run_pair "$card" output VC || true
    figures "$(basename "$card" .lib)"
done
