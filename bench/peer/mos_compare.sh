#!/usr/bin/env bash
# Compares our classic MOSFETs with `ngspice -b` card by card: the DC transfer
# curve of a CMOS inverter and the period of a 5-stage CMOS ring oscillator.
# ngspice (Debian package) is a reference peer only; this is not part of CI.
# Usage: bench/peer/mos_compare.sh [path/to/ostrel] [card ...]
#   card: a file name under bench/peer/mos/ without .lib, or the path of any
#   .lib file with models nch and pch (default: every card under mos/).
# KEEP=dir keeps the netlists and results in dir; DC_OPTS, DC, TRAN_OPTS and
# TRAN replace the option and analysis lines below. CGG=1 adds, per card, the
# small-signal gate capacitance of the n-channel device at a few biases (1 MHz
# gate current), which shows where the gate charge models part.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
OSTREL=${1:-build/bin/ostrel}
shift || true
command -v python3 >/dev/null || { echo "python3 is needed for the figures"; exit 2; }
source "$(dirname "$0")/peer_setup.sh"
cards=("$@")
if ((${#cards[@]} == 0)); then
    for f in "$here"/mos/*.lib; do cards+=("$(basename "$f" .lib)"); done
fi

VDD=5
# The same options in both simulators. DC: Newton tolerances tight enough that
# convergence error stays far below the 1e-4 target (the .raw file keeps node
# voltages in single precision, so DC figures bottom out near 5e-8 of VDD).
# Transient: trapezoidal rule, tight local truncation error and the same
# maximum step (ngspice otherwise caps its step at tstep, ostrel at
# tstop/1024), so the period reflects the models rather than step control.
DC_OPTS=${DC_OPTS:-".options reltol=1e-6 abstol=1e-15 vntol=1e-9 gmin=1e-12"}
DC=${DC:-".dc VIN 0 $VDD 1m"}
TRAN_OPTS=${TRAN_OPTS:-".options reltol=1e-4 abstol=1e-12 vntol=1e-6 chgtol=1e-16 trtol=1 gmin=1e-12 method=trap"}
TRAN=${TRAN:-".tran 1p 40n 0 1p"}

# netlist <body> <card> <options> <analysis> <dialect> <vector> <data file>
netlist() {
    local body=$1 card=$2 opts=$3 analysis=$4 dialect=$5 vec=$6 data=$7
    cat "$here/mos/$body.cir" "$card"
    echo "$opts"
    echo "$analysis"
    if [[ $dialect == ngspice ]]; then
        ngspice_wrdata "$data" "$vec"
    fi
    echo ".end"
}

# run_pair <body> <card> <options> <analysis> <vector>: leaves the results in
# $work/<body>-<card name>.ostrel.csv and .ngspice.txt
run_pair() {
    local body=$1 card=$2 opts=$3 analysis=$4 vec=$5
    local name base
    name=$(basename "$card" .lib)
    base="$work/$body-$name"
    rm -f "$base".*
    netlist "$body" "$card" "$opts" "$analysis" ostrel "$vec" - >"$base.cir"
    netlist "$body" "$card" "$opts" "$analysis" ngspice "$vec" "$base.ngspice.txt" >"$base.sp"
    if ! "$OSTREL" run "$base.cir" >"$base.ostrel.log" 2>&1; then
        echo "ostrel failed on $body/$name:"; tail -3 "$base.ostrel.log"; return 1
    fi
    "$OSTREL" convert "$base.raw" "$base.ostrel.csv" -s "$vec" >/dev/null
    ngspice -b "$base.sp" >"$base.ngspice.log" 2>&1 || true
    [[ -s $base.ngspice.txt ]] || { echo "ngspice failed on $body/$name:"; tail -3 "$base.ngspice.log"; return 1; }
}

figures() {  # figures <card>: prints one result line
    python3 - "$work" "$1" "$VDD" "$here" <<'EOF'
import sys
sys.path.insert(0, sys.argv[4])
from peer_csv import compare, load, ngspice, ostrel
work, card, vdd = sys.argv[1], sys.argv[2], float(sys.argv[3])

def dc(base):
    # pointwise where the output is above 1 mV, where gmin and leakage no
    # longer decide it
    r = compare(load(ostrel, base + ".ostrel.csv"), load(ngspice, base + ".ngspice.txt"), vdd, 1e-3)
    return "sweeps differ" if isinstance(r, str) and r.startswith("sweeps") else r

def period(rows):
    # rising mid-supply crossings, linearly interpolated; the first three
    # cycles are start-up
    if rows is None:
        return None, 0
    ts = []
    for (t0, v0), (t1, v1) in zip(rows, rows[1:]):
        if v0 < vdd / 2 <= v1 and v1 != v0:
            ts.append(t0 + (vdd / 2 - v0) * (t1 - t0) / (v1 - v0))
    ts = ts[3:]
    if len(ts) < 3:
        return None, 0
    return (ts[-1] - ts[0]) / (len(ts) - 1), len(ts) - 1

d = dc(f"{work}/inverter-{card}")
pa, na = period(load(ostrel, f"{work}/ring-{card}.ostrel.csv"))
pb, nb = period(load(ngspice, f"{work}/ring-{card}.ngspice.txt"))
dcs = d if isinstance(d, str) else f"{d[0]:10.2e} {d[1]:10.2e} @{d[2]:5.3f}"
if pa and pb:
    per = f"{pa * 1e12:10.2f} {pb * 1e12:10.2f} {100 * (pa - pb) / pb:+8.3f}%  ({min(na, nb)} cycles)"
else:
    per = f"no oscillation (ostrel {pa}, ngspice {pb})"
print(f"{card:12s} {dcs:>30s}   {per}")
EOF
}

# cgg <card>: one line per bias: vgs vds, ostrel and ngspice Cgg in fF
cgg() {
    local card=$1 base="$work/cgg" vd vg io in
    for vd in 0 5; do
        for vg in -1 0 0.5 1 2 5; do
            {
                echo "* gate capacitance"
                echo "VG g 0 DC $vg AC 1"
                echo "VD d 0 $vd"
                echo "M1 d g 0 0 nch L=1u W=2u AD=4p AS=4p PD=8u PS=8u"
                cat "$card"
            } >"$base.body"
            { cat "$base.body"; echo ".ac lin 1 1Meg 1Meg"; echo ".end"; } >"$base.cir"
            {
                cat "$base.body"
                echo ".control"; echo "ac lin 1 1Meg 1Meg"; echo "print imag(i(vg))"; echo ".endc"; echo ".end"
            } >"$base.sp"
            "$OSTREL" run "$base.cir" >/dev/null 2>&1 || true
            io=$("$OSTREL" query "$base.raw" 'I(VG)' --csv 2>/dev/null | tail -1 | cut -d, -f3 || true)
            in=$(ngspice -b "$base.sp" 2>/dev/null | awk '/^imag/{print $3}' || true)
            python3 -c "import math,sys
f = lambda s: abs(float(s)) / (2e6 * math.pi) * 1e15 if s else float('nan')
a, b = f('$io'), f('$in')
d = '%+7.1f%%' % (100 * (a - b) / b) if b else ''
print('    vgs=%-4s vds=%s   Cgg ostrel %7.3f fF   ngspice %7.3f fF   %s' % ('$vg', '$vd', a, b, d))"
        done
    done
}

echo "DC: $DC_OPTS; $DC"
echo "TRAN: $TRAN_OPTS; $TRAN"
printf "%-12s %10s %10s %8s   %10s %10s %9s\n" card "dc max/VDD" "dc ptwise" "at vin" \
    "ostrel ps" "ngspice ps" "period"
for card in "${cards[@]}"; do
    [[ -f $card ]] || card="$here/mos/$card.lib"
    [[ -f $card ]] || { echo "no card file $card"; continue; }
    # a failed run leaves its result file missing; the figures say so
    run_pair inverter "$card" "$DC_OPTS" "$DC" "v(out)" || true
    run_pair ring "$card" "$TRAN_OPTS" "$TRAN" "v(n1)" || true
    figures "$(basename "$card" .lib)"
    [[ -n ${CGG:-} ]] && cgg "$card"
done
