#!/usr/bin/env bash
# Compares our HiSIM-HV MOSFETs (level 73) with ngspice's HiSIM-HV 1.2.4
# (`ngspice -b`) card by card on DC curves: output curves up to 50 V (drain
# current against drain voltage at two gate voltages, bulk at -1 V) and
# transfer curves from below threshold into strong inversion at a small and
# a large drain voltage.
# ngspice (Debian package) is a reference peer only; this is not part of CI.
# The cards give `version=1.2.4` (ngspice's level 73 is another version
# without it) and every parameter whose default differs between the two.
# Usage: bench/peer/hisimhv_compare.sh [path/to/ostrel] [card ...]
#   card: a file name under bench/peer/hisimhv/ without .lib, or the path of
#   any .lib file with a level 73 model named mn (default: every card).
# KEEP=dir keeps the netlists and results in dir.
# A card line "* instance: ..." adds instance parameters to the transistor.
# Columns, for the drain, gate and bulk currents: the largest difference over
# the largest current of the curve, and
# the worst pointwise relative difference where the current is above 1 pA.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
OSTREL=${1:-build/bin/ostrel}
shift || true
command -v python3 >/dev/null || { echo "python3 is needed for the figures"; exit 2; }
source "$here/peer_setup.sh"
cards=("$@")
if ((${#cards[@]} == 0)); then
    for f in "$here"/hisimhv/*.lib; do cards+=("$(basename "$f" .lib)"); done
fi

OPTS=".options reltol=1e-7 abstol=1e-15 vntol=1e-9 gmin=1e-12"
# name: sweep source, fixed drain, gate and bulk voltages, sweep range (all
# for an n-channel card; a p-channel card negates them).
CURVES=(out8 out4 lin sat)
declare -A SPEC=(
    [out8]="VD 0 8 -1 0 50 0.25"
    [out4]="VD 0 4 -1 0 50 0.25"
    [lin]="VG 0.1 0 -1 -1 10 0.05"
    [sat]="VG 20 0 0 -1 10 0.05"
)

# netlist <card> <curve> <dialect> <data file>
netlist() {
    local card=$1 curve=$2 dialect=$3 data=$4
    shift 4
    local pol=1
    grep -qi 'pmos' "$card" && pol=-1
    read -r src vd vg vb lo hi step <<<"${SPEC[$curve]}"
    local p="python3 -c"
    echo "* hisimhv $curve curve"
    echo "VD d 0 $($p "print($vd * $pol)")"
    echo "VG g 0 $($p "print($vg * $pol)")"
    echo "VB b 0 $($p "print($vb * $pol)")"
    echo ".dc $src $($p "print($lo * $pol, $hi * $pol, $step * $pol)")"
    echo "M1 d g 0 b mn w=10u l=3u ad=20p as=20p pd=24u ps=24u $(sed -n 's/^\* instance: //p' "$card")"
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

figures() {
    PYTHONPATH="$here" python3 -c "import sys, peer_csv
peer_csv.curve_lines(sys.argv[1], sys.argv[2], [(c, ['VD', 'VG', 'VB']) for c in sys.argv[3:]], 1e-12, 8)" "$work" "$1" "${CURVES[@]}"
}

echo "$OPTS"
printf "%-8s %-9s %-6s %10s %10s %s\n" card curve current "max/top" "ptwise" "at"
for card in "${cards[@]}"; do
    [[ -f $card ]] || card="$here/hisimhv/$card.lib"
    [[ -f $card ]] || { echo "no card file $card"; continue; }
    for c in "${CURVES[@]}"; do run_pair "$card" "$c" VD VG VB || true; done
    figures "$(basename "$card" .lib)"
done
