#!/usr/bin/env bash
# Compares our BSIM3 MOSFETs (levels 7, 8, 49) with `ngspice -b` (its
# levels 8/49 are BSIM3v3.3.0) on our own cards:
#  - DC curves (dc_compare.sh bsim3, settings in bsim3/dc.sh): output curves
#    (drain current against drain voltage at two gate voltages, bulk at
#    -0.5 V) and transfer curves (against gate voltage from below threshold
#    into strong inversion at a small and a large drain voltage);
#  - a 5-stage ring oscillator (n1/p1 inverters): the period;
#  - a common-source amplifier with a resistive load: the AC gain at 1 kHz
#    and 100 MHz.
# ngspice (Debian package) is a reference peer only; this is not part of CI.
# Usage: bench/peer/bsim3_compare.sh [path/to/ostrel] [card ...]
# KEEP=dir keeps the netlists and results in dir.
# DC columns: the largest difference over the largest current of the curve,
# and the worst pointwise relative difference where |I| > 1 pA.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
OSTREL=${1:-build/bin/ostrel}
shift || true
command -v python3 >/dev/null || { echo "python3 is needed for the figures"; exit 2; }
source "$here/peer_setup.sh"
"$here/dc_compare.sh" bsim3 "$OSTREL" "$@"

# The ring oscillator and the amplifier use n1 and p1 (p1 renamed mp).
models() {
    cat "$here/bsim3/n1.lib"
    sed 's/^\.model mn pmos/.model mp pmos/' "$here/bsim3/p1.lib"
}

ring() {
    local dialect=$1
    echo "* 5-stage ring oscillator"
    echo "VDD vdd 0 2.5"
    local i o
    for i in 1 2 3 4 5; do
        o=$((i % 5 + 1))
        echo "MP$i n$o n$i vdd vdd mp w=4u l=0.35u ad=4p as=4p pd=10u ps=10u"
        echo "MN$i n$o n$i 0 0 mn w=2u l=0.35u ad=2p as=2p pd=6u ps=6u"
        echo "C$i n$o 0 5f"
    done
    echo ".ic V(n1)=0 V(n2)=2.5 V(n3)=0 V(n4)=2.5 V(n5)=1.25"
    models
    echo ".options reltol=1e-6 abstol=1e-14 vntol=1e-9"
    if [[ $dialect == ngspice ]]; then
        echo ".tran 1p 20n uic"
        echo ".control"
        echo "run"
        echo "meas tran t1 WHEN V(n1)=1.25 RISE=5"
        echo "meas tran t2 WHEN V(n1)=1.25 RISE=15"
        echo "let period = (t2 - t1) / 10"
        echo "print period"
        echo ".endc"
    else
        echo ".tran 0 20n 0 1p uic"
        echo ".meas tran t1 WHEN V(n1)=1.25 RISE=5"
        echo ".meas tran t2 WHEN V(n1)=1.25 RISE=15"
        echo ".meas tran period PARAM (t2-t1)/10"
    fi
    echo ".end"
}

amp() {
    local dialect=$1
    echo "* common-source amplifier"
    echo "VDD vdd 0 2.5"
    echo "VIN in 0 DC 0.8 AC 1"
    echo "RL vdd out 10k"
    echo "CL out 0 50f"
    echo "M1 out in 0 0 mn w=10u l=0.5u ad=20p as=20p pd=24u ps=24u"
    models
    if [[ $dialect == ngspice ]]; then
        echo ".ac dec 1 1k 100meg"
        echo ".control"
        echo "run"
        echo "print vdb(out)"
        echo ".endc"
    else
        echo ".ac dec 1 1k 100meg"
    fi
    echo ".end"
}

ring ostrel >"$work/ring.cir"
ring ngspice >"$work/ring.sp"
"$OSTREL" run --no-store "$work/ring.cir" >"$work/ring.ostrel.log" 2>&1 || { echo "ostrel failed on the ring"; tail -3 "$work/ring.ostrel.log"; }
ngspice -b "$work/ring.sp" >"$work/ring.ngspice.log" 2>&1 || true
ours=$(grep -io 'period: [^=]*=[-0-9.e+]*' "$work/ring.ostrel.log" | sed 's/.*=//' | head -1 || true)
[[ -n $ours ]] || ours=$(grep -io 'period *= *[-0-9.e+]*' "$work/ring.ostrel.log" | sed 's/.*= *//' | head -1 || true)
peer=$(grep -io 'period *= *[-0-9.e+]*' "$work/ring.ngspice.log" | sed 's/.*= *//' | head -1 || true)
echo "ring oscillator period: ostrel $ours, ngspice $peer"
[[ -n $ours && -n $peer ]] && python3 -c "import sys; a, b = map(float, sys.argv[1:]); print(f'  difference {100 * (a - b) / b:+.4f} %')" "$ours" "$peer"

amp ostrel >"$work/amp.cir"
amp ngspice >"$work/amp.sp"
"$OSTREL" run "$work/amp.cir" >"$work/amp.ostrel.log" 2>&1 || { echo "ostrel failed on the amplifier"; tail -3 "$work/amp.ostrel.log"; }
"$OSTREL" convert "$work/amp.raw" "$work/amp.csv" -s "V(out)" >/dev/null
ngspice -b "$work/amp.sp" >"$work/amp.ngspice.log" 2>&1 || true
python3 - "$work" <<'PY'
import csv, math, re, sys
work = sys.argv[1]
peer = []
for line in open(f"{work}/amp.ngspice.log"):
    m = re.match(r"\s*\d+\s+([-+0-9.e]+)\s+([-+0-9.e]+)", line)
    if m:
        peer.append((float(m.group(1)), float(m.group(2))))
ours = []
with open(f"{work}/amp.csv") as f:
    r = csv.reader(f)
    head = next(r)
    for row in r:
        freq = float(row[0])
        if len(row) >= 3:
            mag = math.hypot(float(row[1]), float(row[2]))
        else:
            v = complex(row[1].replace("i", "j")) if "i" in row[1] or "j" in row[1] else float(row[1])
            mag = abs(v)
        ours.append((freq, 20 * math.log10(mag)))
for (f, a), (_, b) in zip(ours, peer):
    print(f"amplifier gain at {f:9.3g} Hz: ostrel {a:.6f} dB, ngspice {b:.6f} dB, difference {a - b:+.2e} dB")
PY
