#!/usr/bin/env bash
# Compares A-devices with ngspice on our own circuits: ngspice has no such
# devices, so each is set against the plain elements that behave the same
# way (an OTA in its linear range against a transconductance, the
# modulator at a fixed control voltage against a sine source). Reference
# peer only, not part of CI. Usage: bench/peer/adev_compare.sh [path/to/ostrel]
set -euo pipefail
OSTREL=${1:-build/bin/ostrel}
command -v ngspice >/dev/null || { echo "ngspice is not installed (apt-get install ngspice)"; exit 2; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# name | ostrel element lines | ngspice element lines | shared lines | measured node
# (lines within a field separated by ";")
cases=(
  "ota-linear|A1 in 0 0 0 0 0 out 0 OTA g=1m linear vhigh=10 vlow=-10|G1 out 0 in 0 1m|V1 in 0 SIN(0 1 1k);R1 out 0 1k;C1 out 0 100n|out"
  "modulate|A1 ctl 0 0 0 0 cosout out 0 MODULATE mark=1k space=0;R2 cosout 0 1k|V2 out 0 SIN(0 1 1k)|V1 ctl 0 1;R1 out 0 1k|out"
)

run_case() {
    local name=$1 node=$5 ours peer shared
    ours=$(tr ';' '\n' <<<"$2"); peer=$(tr ';' '\n' <<<"$3"); shared=$(tr ';' '\n' <<<"$4")
    { echo "* $name"; echo "$ours"; echo "$shared"; echo ".tran 3m"
      echo ".meas tran vmax MAX V($node)"; echo ".meas tran vat FIND V($node) AT=2.3m"; echo ".end"; } >"$work/$name.cir"
    { echo "* $name"; echo "$peer"; echo "$shared"; echo ".tran 1u 3m"
      echo ".control"; echo "run"; echo "meas tran vmax MAX V($node)"; echo "meas tran vat FIND V($node) AT=2.3m"
      echo ".endc"; echo ".end"; } >"$work/$name.sp"
    "$OSTREL" run --no-store "$work/$name.cir" >"$work/o.txt" 2>&1 || true
    ngspice -b "$work/$name.sp" >"$work/n.txt" 2>&1 || true
    local o1 o2 n1 n2
    o1=$(grep -io 'vmax: [^=]*=[-0-9.e+]*' "$work/o.txt" | sed 's/.*=//' | head -1 || true)
    o2=$(grep -io 'vat: [^=]*=[-0-9.e+]*' "$work/o.txt" | sed 's/.*=//' | head -1 || true)
    n1=$(grep -io 'vmax *= *[-0-9.e+]*' "$work/n.txt" | sed 's/.*= *//' | head -1 || true)
    n2=$(grep -io 'vat *= *[-0-9.e+]*' "$work/n.txt" | sed 's/.*= *//' | head -1 || true)
    printf "%-12s %14s %14s %14s %14s\n" "$name" "$o1" "$n1" "$o2" "$n2"
}

printf "%-12s %14s %14s %14s %14s\n" circuit "ostrel vmax" "ngspice vmax" "ostrel v@2.3m" "ngspice v@2.3m"
for c in "${cases[@]}"; do
    IFS='|' read -r name ours peer shared node <<<"$c"
    run_case "$name" "$ours" "$peer" "$shared" "$node"
done
