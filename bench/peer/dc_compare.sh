#!/usr/bin/env bash
# Compares one device family with `ngspice -b` card by card on DC curves:
# for a MOSFET family output curves (drain current against drain voltage)
# and transfer curves (against gate voltage from below threshold into strong
# inversion), for the others the curves its folder names. The family's
# folder holds its cards and `dc.sh`, which says what it runs and what to
# expect: for a MOSFET family CURVES, SPEC, MLINE, FLOOR, VECTORS and
# optionally WIDTH (see mos_dc_curves in peer_setup.sh); otherwise CURVES,
# CURRENTS, FLOOR, the netlist of a curve and optionally OPTS and WIDTH (see
# dc_curves there).
# ngspice (Debian package) is a reference peer only; this is not part of CI.
# Usage: bench/peer/dc_compare.sh FAMILY [path/to/ostrel] [card ...]
#   FAMILY: bsim12, bsim3, bsim4, hisimhv, jfet, vbic or mextram (a folder
#   under bench/peer/ with a dc.sh);
#   card: a file name under bench/peer/FAMILY/ without .lib, or the path of
#   any .lib file with a model of the family named as its dc.sh says (mn for
#   a MOSFET) (default: every card).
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
if declare -p SPEC &>/dev/null; then
    mos_dc_curves "$@"
else
    dc_curves "$@"
fi
