#!/usr/bin/env bash
# Peak resident memory (and wall time) of `ostrel run` on the paths whose
# memory depends on the width of a run or on how it ends, for three builds
# side by side: this one, main before the change (14e44097) and 8c7803fd.
# Each build of an older commit is made in a git worktree of its own under
# /tmp (only the `ostrel` target), or taken from MAIN=path / OLD=path.
#   - RC ladder, every signal written (no .save), `.tran 0.2u 200u 0 0.2u`:
#     8,000 and 32,000 stages, and the peak per stage between them;
#   - the same with two saved signals;
#   - 100,000 stages, 151 points (`.tran 0.2u 30u 0 0.2u`);
#   - a 300-stage ladder, `.tran 0 0.25 0 1u`, run to its end, and sent
#     SIGINT after 5 s (STOP_AT=seconds): its partial results are written.
# The .raw of each ladder is compared with the first build's (the Date line
# aside) and the .osw of two runs of this build byte for byte. PEERS=1 also
# runs bench/peer/speed.sh with each build, PLL=1 bench/stepped_memory.sh
# (the corpus' 4046 PLL, several GB). Prints the load average with each
# figure. Not part of CI: it needs some GB of disk and a few minutes.
# Usage: bench/memory_paths.sh [NEW_OSTREL]
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
repo=$(cd "$here/.." && pwd)
NEW=${1:-$repo/build/bin/ostrel}
NEW=$(cd "$(dirname "$NEW")" && pwd)/$(basename "$NEW")
STOP_AT=${STOP_AT:-5}
[[ -x /usr/bin/time ]] || { echo "/usr/bin/time is needed for peak memory (apt-get install time)"; exit 2; }

# build_at COMMIT: the path of an `ostrel` built at COMMIT in a worktree of
# its own (made once, reused by later runs).
build_at() {
    local commit=$1 dir=/tmp/ostrel-bench-${1:0:8}
    if [[ ! -x $dir/build/bin/ostrel ]]; then
        [[ -d $dir ]] || git -C "$repo" worktree add --detach "$dir" "$commit" >/dev/null 2>&1
        cmake -S "$dir" -B "$dir/build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
            "-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=-O2 -DNDEBUG" -DCMAKE_EXE_LINKER_FLAGS=-Wl,--strip-debug >/dev/null
        cmake --build "$dir/build" -j "${JOBS:-4}" --target ostrel >/dev/null
    fi
    echo "$dir/build/bin/ostrel"
}

MAIN=${MAIN:-$(build_at 14e44097)}
OLD=${OLD:-$(build_at 8c7803fd)}
builds=("$NEW" "$MAIN" "$OLD")
labels=(new main-14e44097 8c7803fd)

work=$(mktemp -d "${TMPDIR:-/tmp}/memory-paths.XXXXXX")
ref=$work/ref  # the first build's files, compared with the others'
mkdir -p "$ref"
trap 'rm -rf "$work"' EXIT

# ladder N SAVED TRAN: an RC ladder of N stages (10 ohm, 10 pF a stage),
# every signal written, or V(n1) and V(nN) saved when SAVED is 1.
ladder() {
    awk -v n="$1" -v saved="$2" -v tran="$3" 'BEGIN {
        print "* rc ladder " n
        print "V1 n0 0 PULSE(0 1 0 1u 1u 50u 100u)"
        for (i = 1; i <= n; i++) printf "R%d n%d n%d 10\nC%d n%d 0 10p\n", i, i - 1, i, i, i
        if (saved == 1) print ".save V(n1) V(n" n ")"
        print tran
        print ".end"
    }'
}

load() { cut -d' ' -f1-3 /proc/loadavg; }

# peak BIN NETLIST: "KB seconds" of one run; its results stay in $work/run.
# A run that fails says so on stderr, so that its figure is not taken for
# a result.
peak() {
    if ! /usr/bin/time -f "%M %e" -o "$work/time" "$1" run "$2" >"$work/out" 2>&1; then
        echo "FAILED: $1 run $(basename "$2"): $(tail -1 "$work/out")" >&2
    fi
    tail -1 "$work/time"
}

# stopped BIN NETLIST SECONDS: "KB seconds" of a run sent SIGINT after SECONDS.
stopped() {
    /usr/bin/time -f "%M %e" -o "$work/time" "$1" run "$2" >"$work/out" 2>&1 &
    local timer=$! child=""
    sleep "$3"
    child=$(pgrep -P "$timer" || true)
    [[ -n $child ]] && kill -INT "$child"
    wait "$timer" || true
    tail -1 "$work/time"
}

clean() { rm -f "$work"/*.raw "$work"/*.osw "$work"/*.log "$work"/*.db "$work"/*.kept; }

# same_raw A B: the two .raw files alike but for their Date line.
same_raw() {
    local d
    d=$(cmp -l "$1" "$2" 2>/dev/null | wc -l || true)
    if [[ $(stat -c %s "$1") == $(stat -c %s "$2") && $d -le 24 ]]; then echo "same"; else echo "DIFFERENT ($d bytes)"; fi
}

echo "cores: $(nproc), memory available: $(awk '/MemAvailable/ {print int($2 / 1048576)}' /proc/meminfo) GB"
for i in 0 1 2; do echo "${labels[$i]}: ${builds[$i]}"; done
echo

tran=".tran 0.2u 200u 0 0.2u"
for saved in 0 1; do
    what=$([[ $saved == 1 ]] && echo "two saved" || echo "default outputs")
    ladder 8000 "$saved" "$tran" >"$work/l8.cir"
    ladder 32000 "$saved" "$tran" >"$work/l32.cir"
    printf '%-16s %-16s %10s %10s %14s %10s   %s\n' "RC ladder" build "8k MiB" "32k MiB" "KiB/stage" "32k s" "load / .raw"
    for i in 0 1 2; do
        read -r k8 _ <<<"$(peak "${builds[$i]}" "$work/l8.cir")"
        clean
        read -r k32 s32 <<<"$(peak "${builds[$i]}" "$work/l32.cir")"
        if [[ $i == 0 ]]; then
            mv "$work/l32.raw" "$ref/first.raw"
            cmp_note="(reference)"
        else
            cmp_note=".raw $(same_raw "$ref/first.raw" "$work/l32.raw")"
        fi
        awk -v w="$what" -v b="${labels[$i]}" -v a="$k8" -v c="$k32" -v s="$s32" -v l="$(load)" -v n="$cmp_note" \
            'BEGIN { printf "%-16s %-16s %10.1f %10.1f %14.2f %10.2f   %s %s\n", w, b, a / 1024, c / 1024, (c - a) / 24000, s, l, n }'
        clean
    done
    if [[ $saved == 0 ]]; then
        # Two runs of this build write the same store.
        "$NEW" run "$work/l8.cir" >/dev/null 2>&1 && mv "$work/l8.osw" "$ref/first.osw"
        "$NEW" run "$work/l8.cir" >/dev/null 2>&1
        if cmp -s "$ref/first.osw" "$work/l8.osw"; then echo ".osw of two runs: same bytes"; else echo ".osw of two runs: DIFFERENT"; fi
        clean
    fi
    rm -f "$ref/first.raw" "$ref/first.osw"
    echo
done

ladder 100000 0 ".tran 0.2u 30u 0 0.2u" >"$work/l100.cir"
printf '%-34s %-16s %10s %10s   %s\n' "RC ladder 100k stages, 151 points" build "peak MiB" "s" load
for i in 0 1 2; do
    read -r k s <<<"$(peak "${builds[$i]}" "$work/l100.cir")"
    awk -v b="${labels[$i]}" -v k="$k" -v s="$s" -v l="$(load)" \
        'BEGIN { printf "%-34s %-16s %10.1f %10.2f   %s\n", "", b, k / 1024, s, l }'
    clean
done
echo

ladder 300 0 ".tran 0 0.25 0 1u" >"$work/l300.cir"
printf '%-34s %-16s %12s %12s %8s   %s\n' "300 stages, .tran 0 0.25 0 1u" build "whole MiB" "stopped MiB" ratio load
for i in 0 1 2; do
    read -r kw _ <<<"$(peak "${builds[$i]}" "$work/l300.cir")"
    clean
    read -r ks _ <<<"$(stopped "${builds[$i]}" "$work/l300.cir" "$STOP_AT")"
    note=$(grep -o "Cancelled: .*" "$work/out" || echo "not stopped")
    awk -v b="${labels[$i]}" -v w="$kw" -v s="$ks" -v l="$(load)" -v n="$note" \
        'BEGIN { printf "%-34s %-16s %12.1f %12.1f %8.2f   %s (%s)\n", "", b, w / 1024, s / 1024, s / w, l, n }'
    clean
done

if [[ ${PEERS:-0} == 1 ]]; then
    for i in 0 1 2; do
        echo
        echo "bench/peer/speed.sh with ${labels[$i]}"
        "$here/peer/speed.sh" "${builds[$i]}"
    done
fi
if [[ ${PLL:-0} == 1 ]]; then
    echo
    "$here/stepped_memory.sh" "$NEW" "$MAIN"
fi
