#!/usr/bin/env bash
# Times a DC sweep of 100 HiSIM-HV MOSFETs (level 73), each with its own
# drain resistor, under `ostrel run` and `ngspice -b`, whole process, and
# compares one drain voltage at the end of the sweep; then the same 100
# devices switched by a gate pulse in a transient (each drain with a load
# capacitor), timed the same way, with one drain voltage compared at 200 ns,
# the devices on.
# ngspice is a reference peer only; this is not part of CI.
# Usage: bench/peer/hisimhv_speed.sh [path/to/ostrel] [points]
# KEEP=dir keeps the netlists and results in dir.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
OSTREL=${1:-build/bin/ostrel}
points=${2:-2001}
source "$here/peer_setup.sh"
card=$(cat "$here/hisimhv/hvn.lib")
n=100
step=$(python3 -c "print(10 / ($points - 1))")
body() {
    echo "* $n HiSIM-HV switches"
    echo "VDD vdd 0 40"
    echo "VG g 0 0"
    for ((i = 1; i <= n; i++)); do
        echo "R$i vdd d$i $((1000 + 10 * i))"
        echo "M$i d$i g 0 0 mn w=10u l=3u"
    done
    echo "$card"
    echo ".dc VG 0 10 $step"
}
{ body; echo ".save V(d$n)"; echo ".end"; } >"$work/sw.cir"
{ body; echo ".control"; echo "run"; echo "print v(d$n)[$((points - 1))]"; echo ".endc"; echo ".end"; } >"$work/sw.sp"
t0=$(date +%s.%N)
"$OSTREL" run "$work/sw.cir" >"$work/sw.ostrel.log" 2>&1 || { tail -3 "$work/sw.ostrel.log"; exit 1; }
t1=$(date +%s.%N)
ngspice -b "$work/sw.sp" >"$work/sw.ngspice.log" 2>&1 || true
t2=$(date +%s.%N)
ours=$("$OSTREL" query "$work/sw.raw" "V(d$n)" --at 10 2>/dev/null | grep -Eo '[-+0-9.e]+$' | tail -1)
theirs=$(grep -Eo '= *[-+0-9.e]+' "$work/sw.ngspice.log" | tail -1 | tr -d '= ')
python3 - "$t0" "$t1" "$t2" "$ours" "$theirs" "$points" "$n" <<'PY'
import sys
t0, t1, t2 = map(float, sys.argv[1:4])
o, g = float(sys.argv[4]), float(sys.argv[5])
pts, n = int(sys.argv[6]), int(sys.argv[7])
print(f"{n} devices, {pts} sweep points")
print(f"ostrel  {t1 - t0:7.3f} s   V(d{n}) at 10 V: {o:.9g}")
print(f"ngspice {t2 - t1:7.3f} s   V(d{n}) at 10 V: {g:.9g}")
print(f"time ratio ostrel/ngspice: {(t1 - t0) / (t2 - t1):.2f}; relative difference {abs(o - g) / abs(g):.1e}")
PY

# The switching transient.
tbody() {
    echo "* $n HiSIM-HV switches in a transient"
    echo "VDD vdd 0 40"
    echo "VG g 0 pulse(0 10 50n 20n 20n 200n 500n)"
    for ((i = 1; i <= n; i++)); do
        echo "R$i vdd d$i $((1000 + 10 * i))"
        echo "C$i d$i 0 $((1 + i % 5))p"
        echo "M$i d$i g 0 0 mn w=10u l=3u ad=20p as=20p pd=24u ps=24u"
    done
    echo "$card"
    echo ".tran 1n 1u"
}
{ tbody; echo ".save V(d$n)"; echo ".end"; } >"$work/tr.cir"
{ tbody; echo ".control"; echo "run"; echo "meas tran vend find v(d$n) at=200n"; echo ".endc"; echo ".end"; } >"$work/tr.sp"
t0=$(date +%s.%N)
"$OSTREL" run "$work/tr.cir" >"$work/tr.ostrel.log" 2>&1 || { tail -3 "$work/tr.ostrel.log"; exit 1; }
t1=$(date +%s.%N)
ngspice -b "$work/tr.sp" >"$work/tr.ngspice.log" 2>&1 || true
t2=$(date +%s.%N)
ours=$("$OSTREL" query "$work/tr.raw" "V(d$n)" --at 200n 2>/dev/null | grep -Eo '[-+0-9.e]+$' | tail -1)
theirs=$(awk '/^vend/ {print $3}' "$work/tr.ngspice.log")
python3 - "$t0" "$t1" "$t2" "$ours" "$theirs" "$n" <<'PY'
import sys
t0, t1, t2 = map(float, sys.argv[1:4])
o, g = float(sys.argv[4]), float(sys.argv[5])
n = int(sys.argv[6])
print(f"{n} devices, switching transient to 1 us")
print(f"ostrel  {t1 - t0:7.3f} s   V(d{n}) at 200 ns: {o:.9g}")
print(f"ngspice {t2 - t1:7.3f} s   V(d{n}) at 200 ns: {g:.9g}")
print(f"time ratio ostrel/ngspice: {(t1 - t0) / (t2 - t1):.2f}; difference over the 40 V swing {abs(o - g) / 40:.1e}")
PY
