#!/usr/bin/env bash
# Times a transient of a chain of BSIM-SOI inverters (body-tied devices,
# level 9 here and ngspice's level 10) under `ostrel run` and `ngspice -b`:
# the simulation time of each, the accepted time points, the Newton
# iterations (ours from the results' metadata, ngspice's from `rusage`), the
# time per iteration and its ratio, and the delay through the chain in both.
# ngspice loads on one thread, as ours does.
# ngspice is a reference peer only; this is not part of CI.
# Usage: bench/peer/bsimsoi_speed.sh [path/to/ostrel] [stages]
# KEEP=dir keeps the netlists and results in dir; REPEAT=n (default 3) runs
# each program n times and takes its shortest time, as a busy machine only
# ever adds to it.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
OSTREL=${1:-build/bin/ostrel}
n=${2:-50}
source "$here/peer_setup.sh"
body() {
    local level=$1 mp="tox=3n tsi=50n tbox=150n nch=3e17 capmod=2 soimod=0"
    echo "* $n BSIM-SOI inverters"
    echo ".model mn nmos level=$level $mp vth0=0.4 u0=400"
    echo ".model mp pmos level=$level $mp vth0=-0.4 u0=150"
    echo "VDD vdd 0 1.5"
    echo "VIN n0 0 pulse(0 1.5 1n 100p 100p 4n 10n)"
    for ((i = 1; i <= n; i++)); do
        echo "MN$i n$i n$((i - 1)) 0 0 0 mn w=2u l=0.5u ad=1p as=1p pd=5u ps=5u"
        echo "MP$i n$i n$((i - 1)) vdd 0 vdd mp w=4u l=0.5u ad=2p as=2p pd=9u ps=9u"
        echo "C$i n$i 0 5f"
    done
    echo ".tran 5p 20n"
    echo ".options reltol=1e-4 abstol=1e-12"
}
{ body 9; echo ".save V(n$n)"; echo ".end"; } >"$work/chain.cir"
{
    body 10
    echo ".control"; echo "set num_threads=1"; echo "run"; echo "rusage time"; echo "rusage tranpoints"; echo "rusage traniter"
    echo "rusage trantime"; echo "wrdata $work/chain.ngspice.txt v(n$n)"; echo ".endc"; echo ".end"
} >"$work/chain.sp"
rm -f "$work"/chain.[0-9]*.json "$work"/chain.ngspice.[0-9]*.log
for ((r = 0; r < ${REPEAT:-3}; r++)); do
    "$OSTREL" --json run "$work/chain.cir" >"$work/chain.$r.json" 2>"$work/chain.err" || { tail -3 "$work/chain.err"; exit 1; }
    (cd "$work" && ngspice -b chain.sp >chain.ngspice.$r.log 2>&1) || true
done
"$OSTREL" convert "$work/chain.raw" "$work/chain.csv" -s "V(n$n)" >/dev/null
python3 - "$work" "$n" <<'PY'
import sys, json, csv, re, glob
w, n = sys.argv[1], int(sys.argv[2])
runs = [json.load(open(p)) for p in sorted(glob.glob(f"{w}/chain.[0-9]*.json"))]
j = runs[0]
ours_ms, ours_pts = min(r["timing"]["simulate_ms"] for r in runs), j["points"]
# The store's header JSON is written again at the end of the run with its
# "meta" list of statistics; the last one holds "Iterations".
store = open(j["files"]["store"], "rb").read().decode("latin-1")
at = store.rindex('"meta":') + len('"meta":')
meta = dict(json.JSONDecoder().raw_decode(store, at)[0])
ours_it = int(meta["Iterations"])
logs = [open(p).read() for p in sorted(glob.glob(f"{w}/chain.ngspice.[0-9]*.log"))]
def grab(key, log):
    m = re.search(key + r"\s*=\s*([0-9.eE+-]+)", log)
    return float(m.group(1)) if m else float("nan")
ng_s = min(grab("Transient analysis time", log) for log in logs)
ng_pts, ng_it = grab("Transient timepoints", logs[0]), grab("Transient iterations", logs[0])
def cross(rows):
    return next((t0 + (0.75 - v0) * (t1 - t0) / (v1 - v0)
                 for (t0, v0), (t1, v1) in zip(rows, rows[1:]) if (v0 - 0.75) * (v1 - 0.75) < 0 and t0 > 1e-9), float("nan"))
ours = [(float(r[-2]), float(r[-1])) for r in list(csv.reader(open(f"{w}/chain.csv")))[1:]]
ng = [tuple(map(float, l.split()[:2])) for l in open(f"{w}/chain.ngspice.txt") if l.strip()]
to, tn = cross(ours), cross(ng)
print(f"{n} stages, 20 ns")
ours_ipt, ng_ipt = ours_ms / ours_it * 1e3, ng_s / ng_it * 1e6
print(f"ostrel  simulate  {ours_ms / 1e3:7.3f} s, {ours_pts:5d} points, {ours_it:5d} iterations, "
      f"{ours_ms / ours_pts * 1e3:7.1f} us per point, {ours_ipt:7.1f} us per iteration")
print(f"ngspice transient {ng_s:7.3f} s, {ng_pts:5.0f} points, {ng_it:5.0f} iterations, "
      f"{ng_s / ng_pts * 1e6:7.1f} us per point, {ng_ipt:7.1f} us per iteration (one thread)")
print(f"per iteration ostrel/ngspice: {ours_ipt / ng_ipt:.2f}; per point: {ours_ms / ours_pts * 1e3 / (ng_s / ng_pts * 1e6):.2f}")
print(f"first crossing of the last stage: ostrel {to:.6g} s, ngspice {tn:.6g} s, relative {abs(to - tn) / tn:.1e}")
PY
