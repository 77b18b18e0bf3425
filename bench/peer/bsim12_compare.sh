#!/usr/bin/env bash
# Compares our BSIM1 (level 4) and BSIM2 (level 5) MOSFETs with `ngspice -b`
# card by card on DC curves: the output curve (drain current against drain
# voltage at two gate voltages, bulk at -1 V) and the transfer curves (drain
# current against gate voltage from below threshold into strong inversion,
# at a small and a large drain voltage).
# ngspice (Debian package) is a reference peer only; this is not part of CI.
# Usage: bench/peer/bsim12_compare.sh [path/to/ostrel] [card ...]
#   card: a file name under bench/peer/bsim12/ without .lib, or the path of
#   any .lib file with a level 4 or 5 model named mn (default: every card).
# KEEP=dir keeps the netlists and results in dir.
# Columns: the largest difference over the largest current of the curve, and
# the worst pointwise relative difference where the current is above 1 nA.
# Expected: about 1e-7 on every card here. A BSIM2 card without vbb differs
# by design: ngspice takes vbb = 5 and so evaluates every bulk-source voltage
# as +10 V, we take -5.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
OSTREL=${1:-build/bin/ostrel}
shift || true
command -v python3 >/dev/null || { echo "python3 is needed for the figures"; exit 2; }
source "$here/peer_setup.sh"
cards=("$@")
CARD_DIR="$here/bsim12"
OPTS=".options reltol=1e-7 abstol=1e-15 vntol=1e-9 gmin=1e-12"
# name: sweep source, fixed drain, gate and bulk voltages, sweep range (all
# for an n-channel card; a p-channel card negates them).
CURVES=(out3 out1 lin sat)
declare -A SPEC=(
    [out3]="VD 0 3 -1 0 5 0.02"
    [out1]="VD 0 1.5 -1 0 5 0.02"
    [lin]="VG 0.1 0 -1 -1 5 0.01"
    [sat]="VG 3 0 0 -1 5 0.01"
)
MLINE="M1 d g 0 b mn w=10u l=2u ad=20p as=20p pd=24u ps=24u"
FLOOR=1e-9
VECTORS=(VD)
mos_dc_curves "${cards[@]}"
