#!/usr/bin/env bash
# Compares our BSIM4 MOSFETs (level 14) with ngspice's on a five-stage ring
# oscillator (the period over the last cycles), a common-source amplifier's
# AC gain from 1 kHz to 100 GHz and its output noise over the same range,
# with the n- and p-channel cards of bench/peer/bsim4/ (or the cards given);
# then the non-quasi-static models on the n-channel card: a gate step with
# trnqsmod=1 (drain and gate currents) and the amplifier's AC gain with
# acnqsmod=1 up to 1 THz, on a 1 um channel whose roll-off shows there.
# ngspice is a reference peer only; this is not part of CI.
# Usage: bench/peer/bsim4_tran_ac.sh [path/to/ostrel] [n-card p-card]
# KEEP=dir keeps the netlists and results in dir.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
OSTREL=${1:-build/bin/ostrel}
ncard=${2:-$here/bsim4/b4n.lib}
pcard=${3:-$here/bsim4/b4p.lib}
source "$here/peer_setup.sh"
models() { cat "$ncard"; sed 's/^\.model mn pmos/.model mp pmos/' "$pcard"; }
dev="ad=0.2p as=0.2p pd=2.4u ps=2.4u"
{
    echo "* BSIM4 five-stage ring oscillator"
    echo "VDD vdd 0 1.2"
    for i in 1 2 3 4 5; do
        o=$((i % 5 + 1))
        echo "M${i}n o$o o$i 0 0 mn w=1u l=0.1u $dev"
        echo "M${i}p o$o o$i vdd vdd mp w=2u l=0.1u ad=0.4p as=0.4p pd=4.4u ps=4.4u"
    done
    echo "C1 o1 0 5f"
    echo ".ic V(o1)=0 V(o2)=1.2 V(o3)=0 V(o4)=1.2 V(o5)=0"
    echo ".tran 1p 2n 0 1p"
    echo ".options reltol=1e-6 abstol=1e-15 vntol=1e-9"
    models
} >"$work/ring.body"
{
    echo "* BSIM4 common-source amplifier"
    echo "VDD vdd 0 1.2"
    echo "VIN in 0 DC 0.55 AC 1"
    echo "RL vdd out 5k"
    echo "M1 out in 0 0 mn w=4u l=0.1u ad=0.8p as=0.8p pd=8.4u ps=8.4u"
    echo "CL out 0 20f"
    echo ".options reltol=1e-7 abstol=1e-15 vntol=1e-9"
    cat "$ncard"
} >"$work/amp.body"
nqsdev="w=4u l=1u ad=0.8p as=0.8p pd=8.4u ps=8.4u"
{
    echo "* BSIM4 gate step with the charge-deficit channel"
    echo "VDD d 0 1.2"
    echo "VG g 0 PULSE(0 1.2 20p 5p 5p 100p 400p)"
    echo "M1 d g 0 0 mn $nqsdev"
    echo ".tran 0.2p 200p 0 0.02p"
    echo ".options reltol=1e-6 abstol=1e-15 vntol=1e-9"
    cat "$ncard"
    echo "+ trnqsmod=1"
} >"$work/step.body"
{
    echo "* BSIM4 p-channel gate step, drain and source exchanged, charge-deficit channel"
    echo "VDD d 0 -1.2"
    echo "VG g 0 PULSE(0 -1.2 20p 5p 5p 100p 400p)"
    echo "M1 0 g d 0 mp $nqsdev"
    echo ".tran 0.2p 200p 0 0.02p"
    echo ".options reltol=1e-6 abstol=1e-15 vntol=1e-9"
    sed 's/^\.model mn pmos/.model mp pmos/' "$pcard"
    echo "+ trnqsmod=1 xpart=0.4"
} >"$work/pstep.body"
{
    echo "* BSIM4 common-source amplifier, small-signal NQS"
    echo "VDD vdd 0 1.2"
    echo "VIN in 0 DC 0.55 AC 1"
    echo "RL vdd out 5k"
    echo "M1 out in 0 0 mn $nqsdev"
    echo "CL out 0 2f"
    echo ".options reltol=1e-7 abstol=1e-15 vntol=1e-9"
    cat "$ncard"
    echo "+ acnqsmod=1"
} >"$work/ampq.body"
ctl() { printf '.control\nset wr_vecnames\noption numdgt=15\n%s\n.endc\n.end\n' "$1"; }
{ cat "$work/ring.body"; echo ".end"; } >"$work/ring.cir"
{ cat "$work/ring.body"; ctl "run
wrdata $work/ring.ng v(o1)"; } >"$work/ring.sp"
{ cat "$work/amp.body"; echo ".ac dec 5 1k 100G"; echo ".end"; } >"$work/amp.cir"
{ cat "$work/amp.body"; echo ".ac dec 5 1k 100G"; ctl "run
wrdata $work/amp.ng vdb(out)"; } >"$work/amp.sp"
{ cat "$work/amp.body"; echo ".noise V(out) VIN dec 5 1k 100G"; echo ".end"; } >"$work/ampn.cir"
{ cat "$work/amp.body"; ctl "noise V(out) VIN dec 5 1k 100G
setplot noise1
wrdata $work/ampn.ng onoise_spectrum"; } >"$work/ampn.sp"
for c in step pstep; do
    { cat "$work/$c.body"; echo ".end"; } >"$work/$c.cir"
    { cat "$work/$c.body"; ctl "run
wrdata $work/$c.ng i(vdd) i(vg)"; } >"$work/$c.sp"
done
{ cat "$work/ampq.body"; echo ".ac dec 5 1k 1T"; echo ".end"; } >"$work/ampq.cir"
{ cat "$work/ampq.body"; echo ".ac dec 5 1k 1T"; ctl "run
wrdata $work/ampq.ng vdb(out) vp(out)"; } >"$work/ampq.sp"
for c in ring amp ampn step pstep ampq; do
    "$OSTREL" run "$work/$c.cir" >"$work/$c.ostrel.log" 2>&1 || { tail -3 "$work/$c.ostrel.log"; exit 1; }
    ngspice -b "$work/$c.sp" >"$work/$c.ngspice.log" 2>&1 || true
done
"$OSTREL" convert "$work/ring.raw" "$work/ring.csv" -s "V(o1)" >/dev/null
"$OSTREL" convert "$work/amp.raw" "$work/amp.csv" -s "V(out)" >/dev/null
"$OSTREL" convert "$work/ampn.raw" "$work/ampn.csv" -s "V(onoise)" >/dev/null
for c in step pstep; do "$OSTREL" convert "$work/$c.raw" "$work/$c.csv" -s "I(VDD)" -s "I(VG)" >/dev/null; done
"$OSTREL" convert "$work/ampq.raw" "$work/ampq.csv" -s "V(out)" >/dev/null
python3 - "$work" <<'PY'
import csv, math, sys
w = sys.argv[1]
rows = lambda p: list(csv.reader(open(p)))[1:]
ng = lambda p: [l.split() for l in open(p)][1:]
def periods(t, v, level=0.6):
    xs = [t[i - 1] + (level - v[i - 1]) * (t[i] - t[i - 1]) / (v[i] - v[i - 1])
          for i in range(1, len(t)) if v[i - 1] < level <= v[i]]
    return [b - a for a, b in zip(xs, xs[1:])]
o = rows(f"{w}/ring.csv"); n = ng(f"{w}/ring.ng")
po = periods([float(r[0]) for r in o], [float(r[1]) for r in o])[-1]
pn = periods([float(r[0]) for r in n], [float(r[1]) for r in n])[-1]
print(f"ring period   ostrel {po:.6e} s  ngspice {pn:.6e} s  relative {(po - pn) / pn:+.1e}")
o = rows(f"{w}/amp.csv"); n = ng(f"{w}/amp.ng")
d = [20 * math.log10(math.hypot(float(a[1]), float(a[2]))) - float(b[1]) for a, b in zip(o, n)]
print(f"AC gain       at 1 kHz ostrel {20 * math.log10(math.hypot(float(o[0][1]), float(o[0][2]))):.6f} dB;"
      f" worst difference 1 kHz-100 GHz {max(map(abs, d)):.1e} dB")
o = rows(f"{w}/ampn.csv"); n = ng(f"{w}/ampn.ng")
r = [float(a[1]) / float(b[1]) - 1 for a, b in zip(o, n)]
print(f"output noise  at 1 kHz ostrel {float(o[0][1]):.6e} V/rtHz, relative {r[0]:+.1e};"
      f" worst 1 kHz-100 GHz {max(map(abs, r)):.1e}")
import bisect
for c, col, name in (("step", 1, "drain"), ("step", 2, "gate"), ("pstep", 1, "p-channel reverse drain")):
    o = rows(f"{w}/{c}.csv"); n = ng(f"{w}/{c}.ng")
    to = [float(r[0]) for r in o]
    vo = [float(r[col]) for r in o]
    def at(t):
        i = min(max(bisect.bisect_left(to, t), 1), len(to) - 1)
        return vo[i - 1] + (t - to[i - 1]) / (to[i] - to[i - 1]) * (vo[i] - vo[i - 1])
    vn = [(float(r[0]), float(r[2 * col - 1])) for r in n]
    peak = max(abs(v) for _, v in vn)
    worst = max(abs(at(t) - v) for t, v in vn)
    print(f"trnqsmod step {name} current: peak {peak:.4e} A, worst difference {worst / peak:.1e} of the peak")
o = rows(f"{w}/ampq.csv"); n = ng(f"{w}/ampq.ng")
d = [20 * math.log10(math.hypot(float(a[1]), float(a[2]))) - float(b[1]) for a, b in zip(o, n)]
p = [(math.degrees(math.atan2(float(a[2]), float(a[1])) - float(b[3])) + 180) % 360 - 180 for a, b in zip(o, n)]
print(f"acnqsmod gain at 1 THz ostrel {20 * math.log10(math.hypot(float(o[-1][1]), float(o[-1][2]))):.4f} dB;"
      f" worst difference 1 kHz-1 THz {max(map(abs, d)):.1e} dB, phase {max(map(abs, p)):.1e} degrees")
PY
