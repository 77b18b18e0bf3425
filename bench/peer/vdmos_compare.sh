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
        echo ".control"
        echo "set wr_vecnames"
        echo "option numdgt=15"
        echo "run"
        echo "wrdata $data i(vd)"
        echo ".endc"
    fi
    echo ".end"
}

# run_pair <card> <gate volts>: leaves $work/<card>-<vg>.csv (ostrel) and
# $work/<card>-<vg>.ngspice.txt
run_pair() {
    local card=$1 vg=$2 name base
    name=$(basename "$card" .lib)
    base="$work/$name-$vg"
    rm -f "$base".*
    netlist "$card" "$vg" ostrel - >"$base.cir"
    netlist "$card" "$vg" ngspice "$base.ngspice.txt" >"$base.sp"
    if ! "$OSTREL" run "$base.cir" >"$base.ostrel.log" 2>&1; then
        echo "ostrel failed on $name at vgs=$vg:"; tail -3 "$base.ostrel.log"; return 1
    fi
    "$OSTREL" convert "$base.raw" "$base.csv" -s "I(VD)" >/dev/null
    ngspice -b "$base.sp" >"$base.ngspice.log" 2>&1 || true
    [[ -s $base.ngspice.txt ]] || { echo "ngspice failed on $name at vgs=$vg:"; tail -3 "$base.ngspice.log"; return 1; }
}

figures() {  # figures <card name> <gate volts>
    python3 - "$work" "$1" "$2" <<'PY'
import csv, sys
work, card, vg = sys.argv[1:4]
base = f"{work}/{card}-{vg}"
try:
    with open(f"{base}.ngspice.txt") as f:
        next(f)
        b = [(float(p[0]), float(p[1])) for p in (l.split() for l in f) if len(p) >= 2]
    with open(f"{base}.csv") as f:
        r = csv.reader(f)
        next(r)
        a = [(float(x[0]), float(x[1])) for x in r if len(x) >= 2]
except (OSError, ValueError, StopIteration):
    print(f"{card:8s} {vg:>4s}  no result")
    sys.exit(0)
if len(a) != len(b) or any(abs(x[0] - y[0]) > 1e-9 for x, y in zip(a, b)):
    print(f"{card:8s} {vg:>4s}  sweeps differ ({len(a)} / {len(b)} points)")
    sys.exit(0)
top = max(abs(y[1]) for y in b) or 1.0
full = max(abs(x[1] - y[1]) for x, y in zip(a, b)) / top
pts = [(abs(x[1] - y[1]) / abs(y[1]), x[0]) for x, y in zip(a, b) if abs(y[1]) > 1e-6]
worst = max(pts) if pts else (0.0, float("nan"))
print(f"{card:8s} {vg:>4s}  {full:10.2e} {worst[0]:10.2e} @{worst[1]:+6.2f} V")
PY
}

echo "$OPTS"
printf "%-8s %4s  %10s %10s %s\n" card vgs "max/top" "ptwise" "at"
for card in "${cards[@]}"; do
    [[ -f $card ]] || card="$here/vdmos/$card.lib"
    [[ -f $card ]] || { echo "no card file $card"; continue; }
    for vg in "${GATES[@]}"; do
        # a failed run leaves its result file missing; the figures say so
        run_pair "$card" "$vg" || true
        figures "$(basename "$card" .lib)" "$vg"
    done
done
