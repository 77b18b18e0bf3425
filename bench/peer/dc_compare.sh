#!/usr/bin/env bash
# Compares one MOSFET family with `ngspice -b` card by card on DC curves:
# output curves (drain current against drain voltage) and transfer curves
# (against gate voltage from below threshold into strong inversion). The
# family's folder holds its cards and `dc.sh`, which says what it runs and
# what to expect: CURVES, SPEC, MLINE, FLOOR, VECTORS and optionally WIDTH
# (see mos_dc_curves in peer_setup.sh).
# ngspice (Debian package) is a reference peer only; this is not part of CI.
# Usage: bench/peer/dc_compare.sh FAMILY [path/to/ostrel] [card ...]
#   FAMILY: bsim12, bsim3, bsim4 or hisimhv (a folder under bench/peer/
#   with a dc.sh);
#   card: a file name under bench/peer/FAMILY/ without .lib, or the path of
#   any .lib file with a model of the family named mn (default: every card).
# KEEP=dir keeps the netlists and results in dir.
# Columns: the largest difference over the largest current of the curve, and
# the worst pointwise relative difference where the current is above FLOOR.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
family=${1:-}
[[ -n $family && -f $here/$family/dc.sh ]] || {
    echo "usage: $0 FAMILY [path/to/ostrel] [card ...] (FAMILY: a folder of $here with a dc.sh)"
    exit 2
}
shift
OSTREL=${1:-build/bin/ostrel}
shift || true
command -v python3 >/dev/null || { echo "python3 is needed for the figures"; exit 2; }
source "$here/peer_setup.sh"
CARD_DIR="$here/$family"
OPTS=".options reltol=1e-7 abstol=1e-15 vntol=1e-9 gmin=1e-12"
source "$CARD_DIR/dc.sh"
mos_dc_curves "$@"
