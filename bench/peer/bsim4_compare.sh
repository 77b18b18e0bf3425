#!/usr/bin/env bash
# Compares our BSIM4 MOSFETs (level 14) with ngspice's BSIM4 (`ngspice -b`)
# card by card on DC curves of a short device (w=1u l=0.1u): output curves at
# two gate voltages with the bulk at 0 and -0.5 V, transfer curves from below
# threshold into strong inversion at a small and a large drain voltage, and a
# drain sweep through zero (the source and drain exchange roles).
# ngspice (Debian package) is a reference peer only; this is not part of CI.
# The cards give `version=4.6.1` (ngspice's default is a later release).
# Usage: bench/peer/bsim4_compare.sh [path/to/ostrel] [card ...]
#   card: a file name under bench/peer/bsim4/ without .lib, or the path of
#   any .lib file with a level 14 model named mn (default: every card).
# KEEP=dir keeps the netlists and results in dir.
# Columns: the largest difference over the largest current of the curve, and
# the worst pointwise relative difference where the current is above 1 pA.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
OSTREL=${1:-build/bin/ostrel}
shift || true
command -v python3 >/dev/null || { echo "python3 is needed for the figures"; exit 2; }
source "$here/peer_setup.sh"
cards=("$@")
CARD_DIR="$here/bsim4"
OPTS=".options reltol=1e-7 abstol=1e-15 vntol=1e-9 gmin=1e-12"
# name: sweep source, fixed drain, gate and bulk voltages, sweep range (all
# for an n-channel card; a p-channel card negates them).
CURVES=(${CURVES_ONLY:-out12 out06 lin sat rev})
declare -A SPEC=(
    [out12]="VD 0 1.2 0 0 1.2 0.02"
    [out06]="VD 0 0.6 -0.5 0 1.2 0.02"
    [lin]="VG 0.05 0 0 -0.2 1.2 0.01"
    [sat]="VG 1.2 0 -0.3 -0.2 1.2 0.01"
    [rev]="VD 0 1.0 0 -1.2 1.2 0.02"
)
MLINE="M1 d g 0 b mn w=1u l=0.1u ad=0.2p as=0.2p pd=2.4u ps=2.4u nrd=1 nrs=1"
FLOOR=1e-12
VECTORS=(VD VB)
WIDTH=9
mos_dc_curves "${cards[@]}"
