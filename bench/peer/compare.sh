#!/usr/bin/env bash
# Times `ostrel run` against `ngspice -b` on the same circuits and compares a
# measured value. ngspice (Debian package) is a reference peer only; this is
# not part of CI. Usage: bench/peer/compare.sh [path/to/ostrel]
set -euo pipefail
OSTREL=${1:-build/bin/ostrel}
command -v ngspice >/dev/null || { echo "ngspice is not installed (apt-get install ngspice)"; exit 2; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# name | ostrel netlist | ngspice netlist | .meas name
ladder() {  # an RC ladder of $1 stages driven by a pulse
    local n=$1 dialect=$2
    echo "* rc ladder $n"
    echo "V1 n0 0 PULSE(0 1 0 1n 1n 5u 10u)"
    for ((i = 1; i <= n; i++)); do
        echo "R$i n$((i - 1)) n$i 100"
        echo "C$i n$i 0 10p"
    done
    if [[ $dialect == ngspice ]]; then
        echo ".tran 10n 20u"
        echo ".control"; echo "run"; echo "meas tran vmax MAX V(n$n)"; echo ".endc"
    else
        echo ".tran 20u"
        echo ".meas tran vmax MAX V(n$n)"
    fi
    echo ".end"
}

timeit() { local s e; s=$(date +%s.%N); "$@" >"$work/out" 2>&1 || true; e=$(date +%s.%N); echo "$e - $s" | bc; }

printf "%-16s %12s %12s %14s %14s\n" circuit "ostrel s" "ngspice s" "ostrel vmax" "ngspice vmax"
for n in 10 100 1000; do
    ladder $n ostrel >"$work/l$n.cir"
    ladder $n ngspice >"$work/l$n.sp"
    t1=$(timeit "$OSTREL" run --no-store "$work/l$n.cir")
    v1=$(grep -o 'vmax: MAX(V(n[0-9]*))=[-0-9.e+]*' "$work/out" | sed 's/.*=//')
    t2=$(timeit ngspice -b "$work/l$n.sp")
    v2=$(grep -o 'vmax *= *[-0-9.e+]*' "$work/out" | sed 's/.*= *//')
    printf "%-16s %12.3f %12.3f %14s %14s\n" "ladder-$n" "$t1" "$t2" "$v1" "$v2"
done
