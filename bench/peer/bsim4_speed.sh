#!/usr/bin/env bash
# Times a transient of a chain of BSIM4 inverters (level 14, the n- and
# p-channel cards of bench/peer/bsim4/) driven by a pulse, under `ostrel run`
# and `ngspice -b` (on one thread, as ours runs): simulation time, accepted
# time points, Newton iterations (ours from the results' "Iterations" entry,
# ngspice's from `.options acct`), time per point and per iteration, and the
# ratio of time per iteration; compares the last stage's voltage at the end.
# ngspice is a reference peer only; this is not part of CI.
# Usage: bench/peer/bsim4_speed.sh [path/to/ostrel] [stages]
# KEEP=dir keeps the netlists and results in dir.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
OSTREL=${1:-build/bin/ostrel}
n=${2:-100}
source "$here/peer_setup.sh"
body() {
    echo "* $n BSIM4 inverters"
    echo "VDD vdd 0 1.2"
    echo "VIN n0 0 PULSE(0 1.2 0.1n 50p 50p 1n 2n)"
    for ((i = 1; i <= n; i++)); do
        echo "MN$i n$i n$((i - 1)) 0 0 mn w=1u l=0.1u ad=0.2p as=0.2p pd=2.4u ps=2.4u"
        echo "MP$i n$i n$((i - 1)) vdd vdd mp w=2u l=0.1u ad=0.4p as=0.4p pd=4.4u ps=4.4u"
    done
    cat "$here/bsim4/b4n.lib"
    sed 's/^\.model mn pmos/.model mp pmos/' "$here/bsim4/b4p.lib"
    echo ".tran 1p 6n"
}
{ body; echo ".end"; } >"$work/chain.cir"
{ body; echo ".options acct"; echo ".control"; echo "set num_threads=1"; echo "run"; echo "rusage all"; echo "print v(n$n)[length(v(n$n))-1]"; echo ".endc"; echo ".end"; } >"$work/chain.sp"
"$OSTREL" --json run "$work/chain.cir" >"$work/chain.json" 2>"$work/chain.ostrel.log" || { tail -3 "$work/chain.ostrel.log"; exit 1; }
ngspice -b "$work/chain.sp" >"$work/chain.ngspice.log" 2>&1 || true
ours=$("$OSTREL" query "$work/chain.raw" "V(n$n)" --at 6n 2>/dev/null | grep -Eo '[-+0-9.e]+$' | tail -1)
python3 - "$work" "$ours" "$n" <<'PY'
import json, re, sys
work, ours, n = sys.argv[1], float(sys.argv[2]), int(sys.argv[3])
d = json.load(open(f"{work}/chain.json"))
log = open(f"{work}/chain.ngspice.log").read()
def grab(name):
    m = re.search(name + r"\s*=?\s*([-+0-9.eE]+)", log)
    return float(m.group(1)) if m else float("nan")
t_ng, pts_ng, it_ng = grab("Transient analysis time"), grab("Transient timepoints"), grab("Transient iterations")
v_ng = float(re.findall(r"= *([-+0-9.e]+)", log)[-1])
t_os, pts_os = d["timing"]["simulate_ms"] / 1e3, d["points"]
it_os = float(re.findall(rb'"Iterations","(\d+)"', open(d["files"]["store"], "rb").read())[-1])
print(f"{n} inverters ({2 * n} BSIM4 devices), 6 ns transient")
print(f"ostrel  {t_os:7.3f} s  {pts_os:6d} points  {1e6 * t_os / pts_os:8.1f} us/point  {it_os:6.0f} iterations"
      f"  {1e6 * t_os / it_os:6.1f} us/iteration   V(n{n}) {ours:.6g}")
print(f"ngspice {t_ng:7.3f} s  {pts_ng:6.0f} points  {1e6 * t_ng / pts_ng:8.1f} us/point  {it_ng:6.0f} iterations"
      f"  {1e6 * t_ng / it_ng:6.1f} us/iteration   V(n{n}) {v_ng:.6g}")
print(f"time ratio ostrel/ngspice: {t_os / t_ng:.2f}, per iteration: {(t_os / it_os) / (t_ng / it_ng):.2f}")
PY
