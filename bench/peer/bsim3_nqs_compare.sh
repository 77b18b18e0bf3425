#!/usr/bin/env bash
# Compares our BSIM3 non-quasi-static charge model (nqsmod) with ngspice's
# level 8 (`ngspice -b`) in gate-step transients of a long-channel device
# (l = w = 10 um, card n1 of bench/peer/bsim3/) at Vds = 1.5 V: a fast
# step (20 ps rise, shorter than the channel's relaxation time) and a slow
# one (5 ns rise), each with nqsmod 0 and 1 on the element.
# ngspice (Debian package) is a reference peer only; this is not part of CI.
# Usage: bench/peer/bsim3_nqs_compare.sh [path/to/ostrel]
# KEEP=dir keeps the netlists and results in dir.
# Columns: the largest difference of the drain and gate currents I(VD),
# I(VG) from ngspice's (interpolated onto our time points, leaving out three
# time steps around each corner of the pulse, where the currents jump) over
# the largest |I| of each, and that largest |I|.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
OSTREL=${1:-build/bin/ostrel}
command -v python3 >/dev/null || { echo "python3 is needed for the figures"; exit 2; }
source "$here/peer_setup.sh"
OPTS=".options reltol=1e-6 abstol=1e-15 vntol=1e-9 gmin=1e-12 chgtol=1e-18"
# step name: rise time, pulse width, stop time, time step
declare -A STEP=([fast]="20p 2n 4n 2p" [slow]="5n 10n 25n 20p")

# netlist <step> <nqsmod> <dialect> <data file>
netlist() {
    local step=$1 nqs=$2 dialect=$3 data=$4
    read -r rise width stop dt <<<"${STEP[$step]}"
    echo "* bsim3 nqsmod=$nqs gate step ($step)"
    echo "VD d 0 1.5"
    echo "VG g 0 pulse(0 2 0.1n $rise $rise $width 100n)"
    echo "M1 d g 0 0 mn w=10u l=10u ad=20p as=20p pd=24u ps=24u nqsmod=$nqs"
    cat "$here/bsim3/n1.lib"
    echo "$OPTS"
    echo ".tran $dt $stop 0 $dt"
    if [[ $dialect == ngspice ]]; then
        ngspice_wrdata "$data" "i(vd) i(vg)"
    fi
    echo ".end"
}

echo "$OPTS"
printf "%-5s %-7s %12s %12s %12s %12s\n" step nqsmod "I(VD)/top" "top" "I(VG)/top" "top"
for step in fast slow; do
    for nqs in 0 1; do
        base="$work/nqs-$step-$nqs"
        netlist "$step" "$nqs" ostrel - >"$base.cir"
        netlist "$step" "$nqs" ngspice "$base.ngspice.txt" >"$base.sp"
        if ! "$OSTREL" run "$base.cir" >"$base.ostrel.log" 2>&1; then
            echo "ostrel failed on $step/$nqs:"; tail -3 "$base.ostrel.log"; continue
        fi
        "$OSTREL" convert "$base.raw" "$base.vd.csv" -s "I(VD)" >/dev/null
        "$OSTREL" convert "$base.raw" "$base.vg.csv" -s "I(VG)" >/dev/null
        ngspice -b "$base.sp" >"$base.ngspice.log" 2>&1 || true
        [[ -s $base.ngspice.txt ]] || { echo "ngspice failed on $step/$nqs"; tail -3 "$base.ngspice.log"; continue; }
        read -r rise width stop dt <<<"${STEP[$step]}"
        PYTHONPATH="$here" python3 -c "import sys, peer_csv
def sec(v):
    return float(v.replace('p', 'e-12').replace('n', 'e-9'))
rise, width, dt = sec(sys.argv[4]), sec(sys.argv[5]), sec(sys.argv[6])
corners = [0.1e-9, 0.1e-9 + rise, 0.1e-9 + rise + width, 0.1e-9 + 2 * rise + width]
out = []
for i, f in enumerate(['vd', 'vg']):
    a = peer_csv.ostrel(sys.argv[1] + '.' + f + '.csv')
    b = peer_csv.ngspice(sys.argv[1] + '.ngspice.txt', i)
    top = max(abs(r[1]) for r in b) or 1.0
    a = [r for r in a if all(abs(r[0] - c) > 3 * dt for c in corners)]
    worst, _ = peer_csv.interpolated_difference(a, b)
    out.append('%12.2e %12.3e' % (worst / top, top))
print('%-5s %-7s %s' % (sys.argv[2], sys.argv[3], ' '.join(out)))" "$base" "$step" "$nqs" "$rise" "$width" "$dt"
    done
done
