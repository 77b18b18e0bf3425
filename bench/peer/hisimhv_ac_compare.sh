#!/usr/bin/env bash
# Compares our HiSIM-HV MOSFETs (level 73) with ngspice's HiSIM-HV 1.2.4
# (`ngspice -b`) in AC: at operating points in forward and reverse mode,
# each terminal driven in turn at 1 MHz, the complex currents of the four
# terminal sources (the conductances and the capacitances of the device),
# over the overlap-charge models, and with non-quasi-static charges (default
# delays, and delays of a few nanoseconds).
# ngspice (Debian package) is a reference peer only; this is not part of CI.
# Usage: bench/peer/hisimhv_ac_compare.sh [path/to/ostrel] [card ...]
# KEEP=dir keeps the netlists and results in dir.
# Columns: the largest difference of a real and of an imaginary part over
# the largest real and imaginary part of the same drive.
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
VARIANTS=("newton:coqovsm=1" "three:coqovsm=0" "ceiling:coqovsm=2" "src:coovlps=1 novers=5e16 cvdsover=0.3"
    "cst:nover=0 cgso=2e-10 cgbo=1e-10 xqy=2e-7 xqy1=1e-15 xqy2=1"
    "nqs:conqs=1" "nqsslow:conqs=1 dly1=2e-9 dly2=1e6 dly3=0.02"
    "heat:coselfheat=1 rth0=0.02 cth0=1e-7 powrat=1 shemax=500 rthtemp1=0 rthtemp2=0 rth0w=0 rth0nf=0 prattemp1=0 prattemp2=0 cotemp=2 rdtemp1=2e-3 rdvdtemp1=2e-3")
# bias name: vd vg vs vb (n-channel)
BIASES=("sat:13.6 5.8 0 0" "lin:0.3 8 0 -1" "rev:0 6 2 0" "off:20 -1 0 0")

# netlist <card> <extra> <bias> <drive> <dialect> <data file>
netlist() {
    local card=$1 extra=$2 bias=$3 drive=$4 dialect=$5 data=$6
    local pol=1
    grep -qi 'pmos' "$card" && pol=-1
    read -r vd vg vs vb <<<"$bias"
    echo "* hisimhv ac"
    for n in d g s b; do
        local v
        case $n in d) v=$vd ;; g) v=$vg ;; s) v=$vs ;; b) v=$vb ;; esac
        echo "V$n $n 0 $(awk "BEGIN {print $v * $pol}") $([[ $drive == "$n" ]] && echo ac 1)"
    done
    echo "M1 d g s b mn w=10u l=3u ad=20p as=20p pd=24u ps=24u"
    cat "$card"
    echo "+ $extra"
    echo ".ac lin 1 1e6 1e6"
    if [[ $dialect == ngspice ]]; then
        echo ".control"
        echo "run"
        echo "wrdata $data real(i(vd)) imag(i(vd)) real(i(vg)) imag(i(vg)) real(i(vs)) imag(i(vs)) real(i(vb)) imag(i(vb))"
        echo ".endc"
    fi
    echo ".end"
}

printf "%-8s %-8s %-5s %-5s %10s %10s\n" card variant bias drive "re" "im"
for card in "${cards[@]}"; do
    [[ -f $card ]] || card="$here/hisimhv/$card.lib"
    [[ -f $card ]] || { echo "no card file $card"; continue; }
    name=$(basename "$card" .lib)
    for v in "${VARIANTS[@]}"; do
        for bias in "${BIASES[@]}"; do
            for drive in d g b; do
                base="$work/ac-$name-${v%%:*}-${bias%%:*}-$drive"
                netlist "$card" "${v#*:}" "${bias#*:}" $drive ostrel - >"$base.cir"
                netlist "$card" "${v#*:}" "${bias#*:}" $drive ngspice "$base.ngspice.txt" >"$base.sp"
                if ! "$OSTREL" run "$base.cir" >"$base.ostrel.log" 2>&1; then
                    echo "ostrel failed on $name/${v%%:*}/${bias%%:*}:"; tail -2 "$base.ostrel.log"; continue
                fi
                "$OSTREL" convert "$base.raw" "$base.csv" -s "I(VD)" -s "I(VG)" -s "I(VS)" -s "I(VB)" >/dev/null
                ngspice -b "$base.sp" >"$base.ngspice.log" 2>&1 || true
                [[ -s $base.ngspice.txt ]] || { echo "ngspice failed on $base"; continue; }
                python3 -c "import sys
ours = [float(x) for x in open(sys.argv[1] + '.csv').read().splitlines()[1].split(',')[1:]]
ng = [float(x) for x in open(sys.argv[1] + '.ngspice.txt').read().split()]
ng = [ng[2 * k + 1] for k in range(8)]
out = []
for part in (0, 1):
    a = [ours[2 * k + part] for k in range(4)]
    b = [ng[2 * k + part] for k in range(4)]
    top = max(abs(x) for x in b) or 1.0
    out.append('%10.2e' % (max(abs(x - y) for x, y in zip(a, b)) / top))
print('%-8s %-8s %-5s %-5s %s' % tuple(sys.argv[2:6] + [' '.join(out)]))" "$base" "$name" "${v%%:*}" "${bias%%:*}" $drive
            done
        done
    done
done
