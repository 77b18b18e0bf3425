#!/usr/bin/env bash
# Compares our charge-defined capacitor (Q=) and flux-defined inductor
# (Flux=) with plain C and L in `ngspice -b` on the same RC and RL
# transients. Prints the largest difference relative to the signal's peak;
# the plain_l row (our own linear inductor) tells how much of the flux
# row's difference is the inductor's and not the Flux= law's.
# ngspice (Debian package) is a reference peer only; this is not part of CI.
# Usage: bench/peer/nonlinear_lc_compare.sh [path/to/ostrel]
# KEEP=dir keeps the netlists and results in dir.
set -euo pipefail
OSTREL=${1:-build/bin/ostrel}
command -v python3 >/dev/null || { echo "python3 is needed for the figures"; exit 2; }
source "$(dirname "$0")/peer_setup.sh"

OPTS=".options reltol=1e-4 abstol=1e-12 vntol=1e-7"

run_case() {
    local name=$1 ours=$2 peer=$3 vec=$4 tstop=$5 base="$work/$1"
    local src="V1 in 0 PULSE(0 1 0 $(python3 -c "print($tstop / 100)") $(python3 -c "print($tstop / 100)") $(python3 -c "print($tstop / 4)") $(python3 -c "print($tstop / 2)"))"
    printf '* %s\n%s\n%s\n%s\n.tran 0 %s 0 %s\n.end\n' "$name" "$src" "$ours" "$OPTS" "$tstop" \
        "$(python3 -c "print($tstop / 1024)")" >"$base.cir"
    {
        printf '* %s\n%s\n%s\n%s\n.control\nset wr_vecnames\noption numdgt=15\n' "$name" "$src" "$peer" "$OPTS"
        echo "tran $(python3 -c "print($tstop / 1024)") $tstop 0 $(python3 -c "print($tstop / 1024)")"
        echo "wrdata $base.ng $vec"
        printf '.endc\n.end\n'
    } >"$base.sp"
    "$OSTREL" run "$base.cir" >"$base.log" 2>&1 || { echo "$name: ostrel failed"; tail -3 "$base.log"; return 1; }
    "$OSTREL" convert "$base.raw" "$base.csv" -s "V(out)" >/dev/null
    ngspice -b "$base.sp" >"$base.nglog" 2>&1 || true
    [[ -s $base.ng ]] || { echo "$name: ngspice failed"; tail -3 "$base.nglog"; return 1; }
    PYTHONPATH="$(dirname "$0")" python3 - "$base" "$name" <<'PY'
import csv, sys
from peer_csv import interpolated_difference
base, name = sys.argv[1], sys.argv[2]
with open(base + '.csv') as f:
    r = csv.reader(f); next(r)
    a = [(float(x[0]), float(x[1])) for x in r if x]
with open(base + '.ng') as f:
    next(f)
    b = [[float(x) for x in line.split()] for line in f if line.strip()]
worst, peak = interpolated_difference(a, b)
print(f'{name:10s} {len(a):7d} {worst / peak:12.2e}')
PY
}

printf '%-10s %7s %12s\n' case points "diff/peak"
run_case charge "R1 in out 1k"$'\n'"C1 out 0 Q=100p*x" "R1 in out 1k"$'\n'"C1 out 0 100p" "v(out)" 2e-6 || true
run_case flux "R1 in out 10"$'\n'"L1 out 0 Flux=1m*x" "R1 in out 10"$'\n'"L1 out 0 1m" "v(out)" 1e-3 || true
run_case plain_l "R1 in out 10"$'\n'"L1 out 0 1m Rser=0" "R1 in out 10"$'\n'"L1 out 0 1m" "v(out)" 1e-3 || true
