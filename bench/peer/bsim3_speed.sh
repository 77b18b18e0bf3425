#!/usr/bin/env bash
# Load time per Newton iteration of 1,000 BSIM3 instances (a chain of 500
# CMOS inverters with the n1/p1 cards): ngspice's transient load time over
# its transient iterations (`rusage`), beside our group's load of the same
# chain in a transient step (build/bench/sim_bsim3_bench, a build with
# -DOSTREL_BENCH=ON). Run on a quiet machine; both figures move with load.
# ngspice is a reference peer only; this is not part of CI.
# Usage: bench/peer/bsim3_speed.sh [path/to/sim_bsim3_bench]
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
BENCH=${1:-build/bench/sim_bsim3_bench}
command -v ngspice >/dev/null || { echo "ngspice is not installed (apt-get install ngspice)"; exit 2; }
[[ -x $BENCH ]] || { echo "no benchmark program at $BENCH"; exit 2; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
{
    echo "* bsim3 chain"
    echo "VDD vdd 0 2.5"
    echo "VIN n0 0 PULSE(0 2.5 0 50p 50p 1n 2n)"
    for ((i = 0; i < 500; i++)); do
        echo "MP$i n$((i + 1)) n$i vdd vdd mp w=4u l=0.35u ad=4p as=4p pd=10u ps=10u"
        echo "MN$i n$((i + 1)) n$i 0 0 mn w=2u l=0.35u ad=2p as=2p pd=6u ps=6u"
    done
    cat "$here/bsim3/n1.lib"
    sed 's/^\.model mn pmos/.model mp pmos/' "$here/bsim3/p1.lib"
    echo ".tran 10p 4n"
    echo ".control"
    # ngspice loads its devices on two threads by default; ours is one
    # thread, so the per-iteration figure compares one thread with one.
    echo "set num_threads=1"
    echo "run"
    echo "rusage all"
    echo ".endc"
    echo ".end"
} >"$work/chain.sp"
ngspice -b "$work/chain.sp" >"$work/ngspice.log" 2>&1 || true
"$BENCH" --benchmark_filter='500/1' --benchmark_format=csv >"$work/ours.csv" 2>/dev/null
python3 - "$work" <<'PY'
import re, sys
work = sys.argv[1]
log = open(f"{work}/ngspice.log").read()
load = float(re.search(r"Transient load time = ([0-9.e+-]+)", log).group(1))
iters = int(re.search(r"Transient iterations = (\d+)", log).group(1))
ours = None
for line in open(f"{work}/ours.csv"):
    if line.startswith('"BM_Bsim3ChainLoad/500/1"'):
        ours = float(line.split(",")[3]) * 1e-6  # cpu_time in us
peer = load / iters
print(f"ngspice (one thread): {iters} transient iterations, load {load:.3f} s, {peer * 1e3:.3f} ms per iteration")
print(f"ostrel:  {ours * 1e3:.3f} ms per load (1,000 instances)")
print(f"ratio ostrel/ngspice: {ours / peer:.2f}")
PY
