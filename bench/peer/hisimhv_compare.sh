#!/usr/bin/env bash
# Compares our HiSIM-HV MOSFETs (level 73) with ngspice's HiSIM-HV 1.2.4
# (`ngspice -b`) card by card on DC curves: output curves up to 50 V (drain
# current against drain voltage at two gate voltages, bulk at -1 V) and
# transfer curves from below threshold into strong inversion at a small and
# a large drain voltage.
# ngspice (Debian package) is a reference peer only; this is not part of CI.
# The cards give `version=1.2.4` (ngspice's level 73 is another version
# without it) and every parameter whose default differs between the two.
# Usage: bench/peer/hisimhv_compare.sh [path/to/ostrel] [card ...]
#   card: a file name under bench/peer/hisimhv/ without .lib, or the path of
#   any .lib file with a level 73 model named mn (default: every card).
# KEEP=dir keeps the netlists and results in dir.
# A card line "* instance: ..." adds instance parameters to the transistor.
# Columns, for the drain, gate and bulk currents: the largest difference over
# the largest current of the curve, and
# the worst pointwise relative difference where the current is above 1 pA.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
OSTREL=${1:-build/bin/ostrel}
shift || true
command -v python3 >/dev/null || { echo "python3 is needed for the figures"; exit 2; }
source "$here/peer_setup.sh"
cards=("$@")
CARD_DIR="$here/hisimhv"
OPTS=".options reltol=1e-7 abstol=1e-15 vntol=1e-9 gmin=1e-12"
# name: sweep source, fixed drain, gate and bulk voltages, sweep range (all
# for an n-channel card; a p-channel card negates them).
CURVES=(out8 out4 lin sat)
declare -A SPEC=(
    [out8]="VD 0 8 -1 0 50 0.25"
    [out4]="VD 0 4 -1 0 50 0.25"
    [lin]="VG 0.1 0 -1 -1 10 0.05"
    [sat]="VG 20 0 0 -1 10 0.05"
)
MLINE="M1 d g 0 b mn w=10u l=3u ad=20p as=20p pd=24u ps=24u"
FLOOR=1e-12
VECTORS=(VD VG VB)
mos_dc_curves "${cards[@]}"
