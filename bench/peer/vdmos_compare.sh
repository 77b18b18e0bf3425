#!/usr/bin/env bash
# Compares our VDMOS transistors with `ngspice -b` card by card on DC output
# curves: drain current against drain voltage from -1 V (body diode and
# reversed channel) to 20 V, at three gate voltages, on the same model card.
# ngspice (Debian package) is a reference peer only; this is not part of CI.
# Usage: bench/peer/vdmos_compare.sh [path/to/ostrel] [card ...]
#   card: a file name under bench/peer/vdmos/ without .lib, or the path of any
#   .lib file with a VDMOS model named mn (default: every card under vdmos/).
# KEEP=dir keeps the netlists and results in dir.
# Figures per curve: the largest difference over the largest current of the
# curve, and the worst pointwise relative difference where the current is
# above 1 uA.
# Without card arguments a transient follows: a 12 V buck converter (100 kHz,
# duty 0.4, 10 uH, 100 uF, 5 ohm) whose gate is driven from the switch node
# through 5 ohm, on a card with a smooth turn-on, with and without rg; the
# figures are the mean output over 5 to 6 ms (about 5.42 V here, 5.43 V in
# ngspice) and the time points written.
# Expected differences: with the drain above the source the channel currents
# agree to the precision of the .raw file (about 1e-7), except where theta is
# given: ngspice-39 divides by 1 + theta*vgs, we by 1 + theta*(smoothed
# overdrive), so the triode card differs by some 10 per cent. With the drain
# below the source ngspice-39 keeps the sign of vds in the lambda factor of
# the reversed channel (1 + lambda*vds, vds < 0) where we use the reversed
# voltage; that is the 1 to 2 per cent near -0.7 V on every card with lambda.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
OSTREL=${1:-build/bin/ostrel}
shift || true
command -v python3 >/dev/null || { echo "python3 is needed for the figures"; exit 2; }
source "$here/peer_setup.sh"
cards=("$@")
if ((${#cards[@]} == 0)); then
    for f in "$here"/vdmos/*.lib; do cards+=("$(basename "$f" .lib)"); done
fi

OPTS=".options reltol=1e-7 abstol=1e-15 vntol=1e-9 gmin=1e-12"
GATES=(4 5 7)

# netlist <card> <gate volts> <dialect> <data file>
netlist() {
    local card=$1 vg=$2 dialect=$3 data=$4
    shift 4
    local pol=1
    grep -qi 'pchan' "$card" && pol=-1
    echo "* vdmos output curve at vgs = $vg"
    echo "VD d 0 0"
    echo "VG g 0 $((pol * vg))"
    echo ".dc VD $((-1 * pol)) $((20 * pol)) $(python3 -c "print(0.05 * $pol)")"
    echo "M1 d g 0 mn"
    cat "$card"
    echo "$OPTS"
    if [[ $dialect == ngspice ]]; then
        ngspice_wrdata "$data" "$@"
    fi
    echo ".end"
}

figures() {  # figures <card name> <gate volts>
    PYTHONPATH="$here" python3 -c "import sys, peer_csv
peer_csv.curve_lines(sys.argv[1], sys.argv[2], [(sys.argv[3], ['VD'])], 1e-6, 8)" "$work" "$1" "$2"
}

echo "$OPTS"
printf "%-8s %-9s %-6s %10s %10s %s\n" card vgs current "max/top" "ptwise" "at"
for card in "${cards[@]}"; do
    [[ -f $card ]] || card="$here/vdmos/$card.lib"
    [[ -f $card ]] || { echo "no card file $card"; continue; }
    for vg in "${GATES[@]}"; do
        # a failed run leaves its result file missing; the figures say so
        run_pair "$card" "$vg" VD || true
        figures "$(basename "$card" .lib)" "$vg"
    done
done

(($# > 0)) && exit 0

# buck <card parameters> <dialect>
buck() {
    echo "* buck converter, gate driven from the switch node"
    echo "VIN in 0 12"
    echo "VP p 0 PULSE(0 15 0 10n 10n 4u 10u)"
    echo "E1 drv sw p 0 1"
    echo "RDRV drv g 5"
    echo "M1 in g sw mn"
    echo "D1 0 sw df"
    echo "L1 sw out 10u"
    echo "C1 out 0 100u"
    echo "RL out 0 5"
    echo ".model mn vdmos($1)"
    echo ".model df d"
    echo ".tran 100n 6m 0 100n"
    if [[ $2 == ngspice ]]; then
        echo ".control"
        echo "run"
        echo "meas tran vavg avg v(out) from=5m to=6m"
        echo "rusage all"
        echo ".endc"
    fi
    echo ".end"
}

echo
printf "%-32s %10s %10s %9s %9s %9s\n" "buck card" "ostrel" "ngspice" "diff" "points" "ng.points"
for card in "vto=3 kp=30 ksubthres=.1" "vto=3 kp=30 ksubthres=.1 rg=3"; do
    base="$work/buck-${card// /_}"
    buck "$card" ostrel >"$base.cir"
    buck "$card" ngspice >"$base.sp"
    ours=failed points=-
    if "$OSTREL" run "$base.cir" >"$base.ostrel.log" 2>&1; then
        ours=$("$OSTREL" query --json "$base.raw" "V(out)" --stats --from 5m --to 6m |
            python3 -c "import json, sys; print('%.4f' % json.load(sys.stdin)['stats'][0]['avg'])")
        points=$(grep -a -o "[0-9]* points" "$base.ostrel.log" | head -1 | cut -d' ' -f1 || true)
    fi
    ngspice -b "$base.sp" >"$base.ngspice.log" 2>&1 || true
    ng=$(awk '/^vavg/ {printf "%.4f", $3}' "$base.ngspice.log")
    ngpoints=$(awk -F= '/Accepted timepoints/ {gsub(/ /, "", $2); print $2}' "$base.ngspice.log")
    [[ -n $ng ]] || ng=failed
    diff=$(python3 -c "import sys
try: print('%+.2f%%' % (100 * (float(sys.argv[1]) / float(sys.argv[2]) - 1)))
except ValueError: print('-')" "$ours" "$ng")
    printf "%-32s %10s %10s %9s %9s %9s\n" "$card" "$ours" "$ng" "$diff" "${points:--}" "${ngpoints:--}"
done
