#!/usr/bin/env bash
# Peak memory per element of a large circuit: `ostrel run` of an RC ladder
# of many stages (32,000 by default, the transient of bench/peer/speed.sh's
# rc row) against `ngspice -b`, whole process under time(1), with two saved
# signals and with each program's default outputs. Prints the peak resident
# size and its share per stage (KiB), and the ratio to ngspice. A second
# program (BASE=path/to/ostrel, e.g. the build before a change) is run
# interleaved with the first. REPEAT=n runs each n times and prints the
# medians (the machine may be shared). Not part of CI.
# Usage: bench/peer/ladder_memory.sh [path/to/ostrel] [stages]
set -euo pipefail
OSTREL=${1:-build/bin/ostrel}
n=${2:-32000}
repeat=${REPEAT:-1}
[[ -x /usr/bin/time ]] || { echo "/usr/bin/time is needed for peak memory (apt-get install time)"; exit 2; }
source "$(dirname "$0")/peer_setup.sh"
OSTREL=$(cd "$(dirname "$OSTREL")" && pwd)/$(basename "$OSTREL")
programs=("$OSTREL")
[[ -n ${BASE:-} ]] && programs+=("$(cd "$(dirname "$BASE")" && pwd)/$(basename "$BASE")")

# ladder <saved?> <dialect>
ladder() {
    rc_ladder "$n"
    if [[ $1 == 1 ]]; then echo ".save V(n1) V(n$n)"; fi
    if [[ $2 == ngspice ]]; then echo ".tran 20n 20u"; else echo ".tran 0 20u"; fi
    echo ".end"
}

# peak <command...>: the peak resident kilobytes of one run (its results removed).
peak() {
    /usr/bin/time -f "%M" -o "$work/rss" "$@" >/dev/null 2>&1 || true
    rm -f "$work"/*.raw "$work"/*.osw "$work"/*.db
    cat "$work/rss"
}

echo "RC ladder of $n stages, peak resident (median of $repeat), load average $(cut -d' ' -f1-3 /proc/loadavg)"
printf '%-10s %-40s %12s %14s %10s\n' outputs program "peak MiB" "KiB per stage" "/ ngspice"
for saved in 1 0; do
    ladder "$saved" ostrel >"$work/ladder.cir"
    ladder "$saved" ngspice >"$work/ladder_ng.cir"
    declare -A kb=()
    ng=()
    for ((r = 0; r < repeat; r++)); do
        for p in "${programs[@]}"; do kb[$p]+=" $(peak "$p" run "$work/ladder.cir")"; done
        if [[ $saved == 1 ]]; then
            ng+=("$(peak ngspice -b "$work/ladder_ng.cir")")
        else
            ng+=("$(peak ngspice -b -r "$work/ladder_ng.raw" "$work/ladder_ng.cir")")
        fi
    done
    ngm=$(median "${ng[@]}")
    label=$([[ $saved == 1 ]] && echo "two saved" || echo "default")
    for p in "${programs[@]}" ngspice; do
        # shellcheck disable=SC2086
        m=$([[ $p == ngspice ]] && echo "$ngm" || median ${kb[$p]})
        awk -v o="$label" -v p="$p" -v m="$m" -v n="$n" -v g="$ngm" \
            'BEGIN { printf "%-10s %-40s %12.1f %14.2f %10.2f\n", o, p, m / 1024, m / n, m / g }'
    done
    unset kb
done
