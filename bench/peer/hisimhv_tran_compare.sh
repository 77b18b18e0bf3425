#!/usr/bin/env bash
# Compares our HiSIM-HV MOSFETs (level 73) with ngspice's HiSIM-HV 1.2.4
# (`ngspice -b`) in switching transients: a gate driven through a resistor
# from a pulse, the drain pulled up through a load resistor. Every card of
# bench/peer/hisimhv/ by default, with the overlap charge models switched
# between the three solutions of the overlap surface potential, off, the
# constant-doping extension and the linear, gate-bulk and lateral-field terms,
# and with non-quasi-static charges, at the default delays and at delays of
# a few nanoseconds, which move the drain by about a tenth of its swing.
# ngspice (Debian package) is a reference peer only; this is not part of CI.
# Usage: bench/peer/hisimhv_tran_compare.sh [path/to/ostrel] [card ...]
# KEEP=dir keeps the netlists and results in dir.
# Columns: the largest difference of v(d) and of v(gi) from ngspice's
# (interpolated onto our time points) over the swing of each.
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
OPTS=".options reltol=1e-6 abstol=1e-15 vntol=1e-9 gmin=1e-12 chgtol=1e-18"
# variant name: extra model parameters
VARIANTS=("newton:coqovsm=1" "three:coqovsm=0" "ceiling:coqovsm=2" "noadov:coadov=0"
    "cst:nover=0 cgso=2e-10 cgbo=1e-10 xqy=2e-7 xqy1=1e-15 xqy2=1 cvdsover=0.3"
    "lat:cgso=2e-10 cgbo=1e-10 xqy=2e-7 xqy1=1e-15 xqy2=1 cvdsover=0.3"
    "nqs:conqs=1" "nqsslow:conqs=1 dly1=2e-9 dly2=1e6 dly3=0.02"
    "heat:coselfheat=1 rth0=0.02 cth0=1e-7 powrat=1 shemax=500 rthtemp1=0 rthtemp2=0 rth0w=0 rth0nf=0 prattemp1=0 prattemp2=0 cotemp=2 rdtemp1=2e-3 rdvdtemp1=2e-3")

# netlist <card> <extra> <dialect> <data file>
netlist() {
    local card=$1 extra=$2 dialect=$3 data=$4
    local pol=1
    grep -qi 'pmos' "$card" && pol=-1
    echo "* hisimhv switching transient"
    echo "VDD vdd 0 $((20 * pol))"
    echo "RL vdd d 5k"
    echo "VG g 0 pulse(0 $((10 * pol)) 5n 10n 10n 100n 250n)"
    echo "RG g gi 200k"
    echo "M1 d gi 0 0 mn w=10u l=3u ad=20p as=20p pd=24u ps=24u"
    cat "$card"
    echo "+ $extra"
    echo "$OPTS"
    echo ".tran 0.5n 300n 0 0.5n"
    if [[ $dialect == ngspice ]]; then
        echo ".control"
        echo "set wr_vecnames"
        echo "option numdgt=15"
        echo "run"
        echo "wrdata $data v(d) v(gi)"
        echo ".endc"
    fi
    echo ".end"
}

echo "$OPTS"
printf "%-8s %-8s %12s %12s\n" card variant "v(d)/swing" "v(gi)/swing"
for card in "${cards[@]}"; do
    [[ -f $card ]] || card="$here/hisimhv/$card.lib"
    [[ -f $card ]] || { echo "no card file $card"; continue; }
    name=$(basename "$card" .lib)
    for v in "${VARIANTS[@]}"; do
        vn=${v%%:*}
        base="$work/tran-$name-$vn"
        netlist "$card" "${v#*:}" ostrel - >"$base.cir"
        netlist "$card" "${v#*:}" ngspice "$base.ngspice.txt" >"$base.sp"
        if ! "$OSTREL" run "$base.cir" >"$base.ostrel.log" 2>&1; then
            echo "ostrel failed on $name/$vn:"; tail -3 "$base.ostrel.log"; continue
        fi
        "$OSTREL" convert "$base.raw" "$base.d.csv" -s "V(d)" >/dev/null
        "$OSTREL" convert "$base.raw" "$base.gi.csv" -s "V(gi)" >/dev/null
        ngspice -b "$base.sp" >"$base.ngspice.log" 2>&1 || true
        [[ -s $base.ngspice.txt ]] || { echo "ngspice failed on $name/$vn"; continue; }
        PYTHONPATH="$here" python3 -c "import sys, peer_csv
out = []
for i, f in enumerate(['d', 'gi']):
    a = peer_csv.ostrel(sys.argv[1] + '.' + f + '.csv')
    b = peer_csv.ngspice(sys.argv[1] + '.ngspice.txt', i)
    ys = [r[1] for r in b]
    worst, _ = peer_csv.interpolated_difference(a, b)
    out.append('%12.2e' % (worst / ((max(ys) - min(ys)) or 1.0)))
print('%-8s %-8s %s' % (sys.argv[2], sys.argv[3], ' '.join(out)))" "$base" "$name" "$vn"
    done
done
