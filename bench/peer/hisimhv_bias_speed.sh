#!/usr/bin/env bash
# HiSIM-HV evaluations per second at pseudo-random biases, ours beside
# ngspice: N devices (four cards of bench/peer/hisimhv/ in turn: plain,
# leakage on, p-channel, symmetric resistances), each with its drain, gate
# and bulk held by sources at its own bias (vds up to 50 V with a few in
# reverse mode, vgs from accumulation to strong inversion, vbs from -5 V to
# slightly forward; the same seed for both programs), re-evaluated at every
# point of a DC sweep of an unrelated source.
# ngspice runs on one thread; its load time and iterations come from
# `rusage`. Ours: the process's CPU time split by a callgrind run (the
# share of instructions inside the HiSIM-HV group's load, and the number of
# loads, each a Newton iteration or the output's final load).
# Evaluations per second = N x loads / device-load time. Both programs'
# whole-process CPU times are printed too, and four drain currents compared.
# ngspice is a reference peer only; this is not part of CI.
# Usage: bench/peer/hisimhv_bias_speed.sh [path/to/ostrel] [devices] [points]
# KEEP=dir keeps the netlists and results in dir; NOGRIND=1 skips callgrind
# (whole-process times only); CARDS="hvn ..." names other cards to take in
# turn; REPEAT=k runs each program k times and keeps the least times.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
OSTREL=${1:-build/bin/ostrel}
n=${2:-400}
points=${3:-201}
source "$here/peer_setup.sh"
python3 - "$here/hisimhv" "$n" "$points" ${CARDS:-hvn hvn_leak hvp hvn_sym} >"$work/bias.body" <<'PY'
import os, random, sys
carddir, n, points = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
cards = []
for k, name in enumerate(sys.argv[4:]):
    text = open(os.path.join(carddir, name + ".lib")).read()
    inst = "".join(l[len("* instance: "):] for l in text.splitlines() if l.startswith("* instance: "))
    pch = any(l.lower().startswith(".model mn pmos") for l in text.splitlines())
    cards.append((text.replace(".model mn ", f".model m{k} "), inst, -1.0 if pch else 1.0))
rng = random.Random(53)
print(f"* {n} HiSIM-HV devices at fixed pseudo-random biases")
for i in range(1, n + 1):
    k = (i - 1) % len(cards)
    _, inst, s = cards[k]
    vds = rng.uniform(-0.5, 0.0) if rng.random() < 0.05 else rng.uniform(0.0, 50.0)
    vgs = rng.uniform(-5.0, 15.0)
    vbs = rng.uniform(-5.0, 0.3)
    print(f"VD{i} d{i} 0 {s * vds:.6f}")
    print(f"VG{i} g{i} 0 {s * vgs:.6f}")
    print(f"VB{i} b{i} 0 {s * vbs:.6f}")
    print(f"M{i} d{i} g{i} 0 b{i} m{k} w=10u l=3u ad=20p as=20p pd=24u ps=24u" + (" " + inst if inst else ""))
print("VX x 0 0")
print("RX x 0 1k")
for text, _, _ in cards:
    print(text.rstrip())
print(f".dc VX 0 1 {1.0 / (points - 1):.9g}")
PY
{ cat "$work/bias.body"; echo ".save I(VD1) I(VD2) I(VD3) I(VD4)"; echo ".end"; } >"$work/bias.cir"
{
    cat "$work/bias.body"
    echo ".control"
    echo "set num_threads=1"
    echo "run"
    echo "print i(vd1)[$((points - 1))] i(vd2)[$((points - 1))] i(vd3)[$((points - 1))] i(vd4)[$((points - 1))]"
    echo "rusage all"
    echo ".endc"
    echo ".end"
} >"$work/bias.sp"
# CPU time (user + system) of one child process.
cputime() {
    python3 - "$@" <<'PY'
import resource, subprocess, sys
def spent():
    r = resource.getrusage(resource.RUSAGE_CHILDREN)
    return r.ru_utime + r.ru_stime
before = spent()
with open(sys.argv[1], "w") as log:
    subprocess.run(sys.argv[2:], stdout=log, stderr=subprocess.STDOUT)
print(f"{spent() - before:.3f}")
PY
}
# On a shared machine the least of a few runs is the figure least
# disturbed by the others.
ours_t="" peer_t="" peer_load=""
for ((r = 0; r < ${REPEAT:-1}; r++)); do
    t=$(cputime "$work/bias.ostrel.log" "$OSTREL" run "$work/bias.cir")
    grep -qi error "$work/bias.ostrel.log" && { tail -3 "$work/bias.ostrel.log"; exit 1; }
    ours_t=$(python3 -c "print(min(float(x) for x in '$t $ours_t'.split()))")
    t=$(cputime "$work/bias.ngspice.log" ngspice -b "$work/bias.sp")
    peer_t=$(python3 -c "print(min(float(x) for x in '$t $peer_t'.split()))")
    t=$(sed -n 's/^Matrix load time = //p' "$work/bias.ngspice.log")
    peer_load=$(python3 -c "print(min(float(x) for x in '$t $peer_load'.split()))")
done
for k in 1 2 3 4; do
    "$OSTREL" query "$work/bias.raw" "I(VD$k)" --at 1 2>/dev/null | grep -Eo '[-+0-9.e]+$' | tail -1
done >"$work/bias.ours.txt"
share=""
if [[ -z ${NOGRIND:-} ]] && command -v valgrind >/dev/null; then
    rm -f "$work/bias.raw"
    valgrind --tool=callgrind --callgrind-out-file="$work/bias.cg" "$OSTREL" run "$work/bias.cir" \
        >"$work/bias.cg.log" 2>&1
    # From the root: below the source tree the tool shortens paths and
    # loses callers.
    share=$(cd / && callgrind_annotate --tree=caller "$work/bias.cg" 2>/dev/null | python3 -c '
import re, sys
total, callers, ir, loads = 0, [], 0, 0
for line in sys.stdin:
    m = re.match(r" *([0-9,]+) \([ 0-9.]+%\)  (<|\*|PROGRAM TOTALS)", line)
    if not m:
        callers = []
        continue
    cost = int(m.group(1).replace(",", ""))
    if m.group(2) == "PROGRAM TOTALS":
        total = cost
    elif m.group(2) == "<":
        calls = re.search(r"\(([0-9,]+)x\)", line)
        callers.append((cost, int(calls.group(1).replace(",", "")) if calls else 0))
    else:
        if "HisimHvGroup::load(" in line:
            ir += sum(c for c, _ in callers)
            loads += sum(k for _, k in callers)
        callers = []
print(ir / total, loads)')
fi
python3 - "$work" "$n" "$points" "$ours_t" "$peer_t" "$share" "$peer_load" <<'PY'
import re, sys
work, n, pts = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
ours_t, peer_t, load = float(sys.argv[4]), float(sys.argv[5]), float(sys.argv[7])
log = open(f"{work}/bias.ngspice.log").read()
iters = int(re.search(r"Total iterations = (\d+)", log).group(1))
theirs = [float(v) for v in re.findall(r"^i\(vd\d\)\[\d+\] = ([-+0-9.e]+)", log, re.M)]
ours = [float(v) for v in open(f"{work}/bias.ours.txt").read().split()]
diff = max(abs(a - b) / max(abs(b), 1e-30) for a, b in zip(ours, theirs)) if ours and theirs else float("nan")
print(f"{n} devices at fixed biases, DC sweep of {pts} points; four drain currents agree to {diff:.1e}")
print(f"whole process, CPU s: ostrel {ours_t:.3f}, ngspice {peer_t:.3f}, ratio {ours_t / peer_t:.2f}")
peer = n * iters / load
print(f"ngspice (one thread): {iters} iterations, load {load:.3f} s, {peer / 1e3:.0f}k evaluations/s")
if sys.argv[6]:
    share, loads = sys.argv[6].split()
    dev = ours_t * float(share)
    rate = n * int(loads) / dev
    print(f"ostrel:  {loads} loads, {float(share) * 100:.1f} % of instructions in the load, "
          f"load {dev:.3f} s, {rate / 1e3:.0f}k evaluations/s")
    print(f"per evaluation ostrel/ngspice: {peer / rate:.2f}")
PY
