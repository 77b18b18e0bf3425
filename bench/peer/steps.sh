#!/usr/bin/env bash
# Times a stepped run serially and in parallel, whole process: 64 .step
# points of a 500-stage RC ladder transient, every signal written (about
# 0.45 GB of .raw and 0.9 GB of .osw). Prints the wall times, peak memory and
# the speed-up of the parallel run over the serial one (`.options threads=1`
# makes the program run the points one after another), and checks that both
# wrote the same .raw (the date in its header aside). Not part of CI.
# Usage: bench/peer/steps.sh [path/to/ostrel] [stages] [steps]
# KEEP=dir keeps the netlist in dir (the results are removed after each run:
# they take 1.3 GB).
set -euo pipefail
OSTREL=${1:-build/bin/ostrel}
n=${2:-500}
steps=${3:-64}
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

# run <label> <netlist base> -> "seconds"; prints a line, leaves $work/steps.raw
run() {
    local label=$1 base=$2
    rm -f "$work"/$base.{raw,osw,op.raw,db,log}
    /usr/bin/time -f "%e %M %U %S" -o "$work/time.txt" "$OSTREL" run "$work/$base.cir" >"$work/out.txt" 2>&1 ||
        { echo "ostrel failed ($label):"; tail -3 "$work/out.txt"; exit 1; }
    read -r el rss user sys <"$work/time.txt"
    printf "%-9s %8.2f s  %8.1f MB  user %7.2f s  sys %6.2f s\n" "$label" "$el" "$(echo "$rss / 1024" | bc -l)" "$user" "$sys" >&2
    rm -f "$work"/$base.osw
    [[ $base == steps ]] || mv "$work/$base.raw" "$work/steps.raw"
    echo "$el"
}

serial=$(run serial serial)
mv "$work/steps.raw" "$work/steps.serial.raw"
parallel=$(run parallel steps)
# The header's date is the only difference allowed (24 UTF-16 characters).
differ=$( (cmp -l "$work/steps.serial.raw" "$work/steps.raw" 2>&1 || true) | wc -l)
rm -f "$work"/steps.{serial.raw,raw}
((differ <= 48)) || { echo "the serial and parallel .raw differ ($differ bytes)"; exit 1; }
printf "speed-up %.2f on %d cores (load average %s)\n" "$(echo "$serial / $parallel" | bc -l)" "$(nproc)" \
    "$(cut -d' ' -f1-3 /proc/loadavg)"
