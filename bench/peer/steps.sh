#!/usr/bin/env bash
# Times a stepped run serially and in parallel, whole process: 64 .step
# points of a 500-stage RC ladder transient, every signal written (about
# 0.45 GB of .raw and 0.9 GB of .osw), against what a user would do with
# ngspice instead: one `ngspice -b -r` process per step value, eight at a
# time (xargs -P8), each writing its own .raw of ngspice's default outputs.
# Prints the wall times, peak memory and the bytes written, the speed-up of
# the parallel run over the serial one (`.options threads=1` makes the
# program run the points one after another) and its ratio to ngspice, and
# checks that both of our runs wrote the same .raw (the date in its header
# aside). ROUNDS=n runs the three n times, interleaved, and prints medians
# (the machine may be shared). Not part of CI.
# Usage: bench/peer/steps.sh [path/to/ostrel] [stages] [steps]
# KEEP=dir keeps the netlists in dir (the results are removed after each run:
# they take 1.3 GB); put it on tmpfs (KEEP=/dev/shm/...) to leave the disk
# out of the figures.
set -euo pipefail
OSTREL=${1:-build/bin/ostrel}
n=${2:-500}
steps=${3:-64}
rounds=${ROUNDS:-1}
[[ -x /usr/bin/time ]] || { echo "/usr/bin/time is needed (apt-get install time)"; exit 2; }
source "$(dirname "$0")/peer_setup.sh"
OSTREL=$(cd "$(dirname "$OSTREL")" && pwd)/$(basename "$OSTREL")

{
    echo "* rc ladder $n stages, $steps steps"
    echo "V1 n0 0 PULSE(0 1 0 1n 1n 5u 10u)"
    for ((i = 1; i <= n; i++)); do
        echo "R$i n$((i - 1)) n$i {r}"
        echo "C$i n$i 0 1p"
    done
    echo ".param r=1"
    echo ".step param r 1 $steps 1"
    echo ".tran 0 20u"
    echo ".meas tran vmax MAX V(n$n)"
    echo ".end"
} >"$work/steps.cir"

sed 's/^\.end$/.options threads=1\n.end/' "$work/steps.cir" >"$work/serial.cir"

# One ngspice netlist per step value, ngspice's own defaults for what it
# saves, its time step chosen as in speed.sh.
mkdir -p "$work/ng"
for ((k = 1; k <= steps; k++)); do
    sed -e "s/^\.param r=1$/.param r=$k/" -e '/^\.step /d' -e 's/^\.tran 0 20u$/.tran 20n 20u/' \
        -e 's/^\.meas tran vmax MAX V(\(.*\))$/.meas tran vmax max v(\1)/' "$work/steps.cir" >"$work/ng/$k.sp"
done

# report <label> -> prints a line from $work/time.txt and echoes the seconds
report() {
    read -r el rss user sys <"$work/time.txt"
    printf "%-9s %8.2f s  %8.1f MB  user %7.2f s  sys %6.2f s  %s\n" "$1" "$el" "$(echo "$rss / 1024" | bc -l)" \
        "$user" "$sys" "$2" >&2
    echo "$el $rss"
}

mb() { echo "$(($(stat -c %s "$@" | awk '{t += $1} END {print t}') / 1000000)) MB written"; }

# run <label> <netlist base> -> "seconds peak-kB"; prints a line, leaves $work/steps.raw
run() {
    local label=$1 base=$2
    rm -f "$work"/$base.{raw,osw,op.raw,db,log}
    /usr/bin/time -f "%e %M %U %S" -o "$work/time.txt" "$OSTREL" run "$work/$base.cir" >"$work/out.txt" 2>&1 ||
        { echo "ostrel failed ($label):" >&2; tail -3 "$work/out.txt" >&2; exit 1; }
    report "$label" "$(mb "$work/$base.raw" "$work/$base.osw")"
    rm -f "$work"/$base.osw
    [[ $base == steps ]] || mv "$work/$base.raw" "$work/steps.raw"
}

# peak memory: that of the largest ngspice process
ngspice_run() {
    rm -f "$work"/ng/*.raw
    seq 1 "$steps" | /usr/bin/time -f "%e %M %U %S" -o "$work/time.txt" \
        xargs -P8 -I{} ngspice -b -r "$work/ng/{}.raw" "$work/ng/{}.sp" >"$work/ng.txt" 2>&1 ||
        { echo "ngspice failed:" >&2; tail -3 "$work/ng.txt" >&2; exit 1; }
    report "ngspice" "$(mb "$work"/ng/*.raw), xargs -P8"
    rm -f "$work"/ng/*.raw
}

serials=() parallels=() ngspices=() peaks=()
for ((round = 1; round <= rounds; round++)); do
    # Each run in its own assignment: a failure inside a here-string goes unseen.
    out=$(run serial serial)
    read -r el _ <<<"$out"
    serials+=("$el")
    mv "$work/steps.raw" "$work/steps.serial.raw"
    out=$(run parallel steps)
    read -r el rss <<<"$out"
    parallels+=("$el")
    peaks+=("$rss")
    # The header's date is the only difference allowed (24 UTF-16 characters).
    differ=$( (cmp -l "$work/steps.serial.raw" "$work/steps.raw" 2>&1 || true) | wc -l)
    rm -f "$work"/steps.{serial.raw,raw}
    ((differ <= 48)) || { echo "the serial and parallel .raw differ ($differ bytes)"; exit 1; }
    out=$(ngspice_run)
    read -r el _ <<<"$out"
    ngspices+=("$el")
done

serial=$(median "${serials[@]}")
parallel=$(median "${parallels[@]}")
ngspice=$(median "${ngspices[@]}")
printf "medians of %d: serial %.2f s, parallel %.2f s (peak %.0f MB), ngspice xargs -P8 %.2f s\n" "$rounds" "$serial" \
    "$parallel" "$(echo "$(median "${peaks[@]}") / 1024" | bc -l)" "$ngspice"
printf "speed-up %.2f on %d cores, parallel/ngspice %.2f (load average %s)\n" "$(echo "$serial / $parallel" | bc -l)" \
    "$(nproc)" "$(echo "$parallel / $ngspice" | bc -l)" "$(cut -d' ' -f1-3 /proc/loadavg)"
