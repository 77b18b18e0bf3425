#!/usr/bin/env bash
# Compares .digital logic with ngspice's XSPICE digital models: a 4-bit
# counter clocked at 1 MHz drives a DAC into an RC. ngspice has no counter
# primitive, so its side is a synchronous counter of d_dff, d_xor and d_and
# with picosecond gate delays, the clock arrives through an adc_bridge and
# the DAC is four dac_bridges summed by a B source. Our counter's tpd is the
# flip-flop's clk_delay plus the bridge's and the flip-flop's 1 ps delays.
# Prints the worst transition-time difference over all bits and the worst
# analog difference as a fraction of the DAC's 1.5 V swing.
# Reference peer only, not part of CI. Usage: bench/peer/digital_compare.sh [path/to/ostrel]
set -euo pipefail
OSTREL=${1:-build/bin/ostrel}
here=$(cd "$(dirname "$0")" && pwd)
source "$here/peer_setup.sh"

cat >"$work/cnt.cir" <<'NET'
* 4-bit counter into a DAC and an RC
V1 vin 0 PULSE(0 1 0.5u 1p 1p 0.5u 1u)
R0 vin 0 1k
.digital
UA a2d clk vin vth=0.5
UC counter q[3:0] clk tpd=2.002n
UD dac d q[3:0] vlsb=0.1 trise=10n rout=1
.enddigital
R1 d out 1k
C1 out 0 1n
.tran 20u
.end
NET

cat >"$work/cnt.sp" <<NET
* 4-bit counter into a DAC and an RC, XSPICE
V1 vin 0 PULSE(0 1 0.5u 1p 1p 0.5u 1u)
R0 vin 0 1k
aclk [vin] [clk] adc1
.model adc1 adc_bridge(in_low=0.5 in_high=0.5 rise_delay=1e-12 fall_delay=1e-12)
ainv0 q0 nq0 inv1
a_x1 [q1 q0] t1 xor1
a_a1 [q1 q0] c1 and1
a_x2 [q2 c1] t2 xor1
a_a2 [q2 c1] c2 and1
a_x3 [q3 c2] t3 xor1
adff0 nq0 clk nul nul q0 nq0x dff1
adff1 t1 clk nul nul q1 nq1x dff1
adff2 t2 clk nul nul q2 nq2x dff1
adff3 t3 clk nul nul q3 nq3x dff1
.model inv1 d_inverter(rise_delay=1e-12 fall_delay=1e-12)
.model xor1 d_xor(rise_delay=1e-12 fall_delay=1e-12)
.model and1 d_and(rise_delay=1e-12 fall_delay=1e-12)
.model dff1 d_dff(clk_delay=2e-9 rise_delay=1e-12 fall_delay=1e-12 ic=0)
adac [q0 q1 q2 q3] [b0 b1 b2 b3] dac1
.model dac1 dac_bridge(out_low=0 out_high=1 t_rise=10n t_fall=10n)
Bs s 0 V=0.1*(v(b0)+2*v(b1)+4*v(b2)+8*v(b3))
Rs s d 1
R1 d out 1k
C1 out 0 1n
.tran 1n 20u
.control
run
eprint q0 q1 q2 q3 > $work/cnt.events.txt
wrdata $work/cnt.ngspice.txt v(d) v(out)
.endc
.end
NET

"$OSTREL" run "$work/cnt.cir" >"$work/ostrel.log" 2>&1 || { echo "ostrel failed:"; tail -3 "$work/ostrel.log"; exit 1; }
"$OSTREL" --json query "$work/cnt.osw" --digital >"$work/cnt.digital.json"
"$OSTREL" convert "$work/cnt.raw" "$work/d.csv" -s "V(d)" >/dev/null
"$OSTREL" convert "$work/cnt.raw" "$work/out.csv" -s "V(out)" >/dev/null
ngspice -b "$work/cnt.sp" >"$work/ngspice.log" 2>&1 || true
[[ -s $work/cnt.ngspice.txt ]] || { echo "ngspice failed:"; tail -3 "$work/ngspice.log"; exit 1; }

PYTHONPATH="$here" python3 - "$work" <<'PY'
import json, sys
from peer_csv import load, ngspice, ostrel, interpolated_difference
work = sys.argv[1]

def edges(changes):
    out, prev = [], None
    for t, v in changes:
        if prev is not None and v != prev:
            out.append((t, v))
        prev = v
    return out

ours = {}
for tr in json.load(open(f"{work}/cnt.digital.json"))["digital"]:
    ours[tr["name"]] = edges([(float(t), w) for t, w in tr["changes"]])
peer = {k: [] for k in range(4)}
last = [None] * 4
for line in open(f"{work}/cnt.events.txt"):
    p = line.split()
    if len(p) != 5:
        continue
    try:
        t = float(p[0])
    except ValueError:
        continue
    for k in range(4):
        v = p[1 + k].rstrip("sruz")
        if last[k] is not None and v != last[k]:
            peer[k].append((t, v))
        last[k] = v
worst, count = 0.0, 0
for k in range(4):
    a, b = ours.get(f"D(q[{k}])", []), peer[k]
    if len(a) != len(b):
        print(f"q[{k}]: {len(a)} transitions against ngspice's {len(b)}")
    for (ta, va), (tb, vb) in zip(a, b):
        if va != vb:
            print(f"q[{k}]: value {va} against {vb} at {ta:.6e}")
        worst = max(worst, abs(ta - tb))
        count += 1
print(f"transitions compared: {count}, worst time difference: {worst * 1e12:.3f} ps")
swing = 1.5
for col, node in enumerate(["d", "out"]):
    a = load(ostrel, f"{work}/{node}.csv")
    b = load(ngspice, f"{work}/cnt.ngspice.txt", col)
    if a is None or b is None:
        print(f"V({node}): no result")
        continue
    diff, _ = interpolated_difference(a, b)
    print(f"V({node}): worst difference {diff * 1e3:.3f} mV = {100 * diff / swing:.3f} % of the swing")
PY
