#!/usr/bin/env bash
# The everyday runs against batch ngspice, both programs in one run: each
# row with each program's default outputs and with two saved signals, the
# answers compared, time and peak-memory ratios printed (bench/peer/speed.sh
# does the running). The ring at 0.05 ns is also run with trtol=7, ngspice's
# value, beside ours of 2. Not part of CI.
# Usage: bench/peer/rows.sh [path/to/ostrel] [row ...]
set -euo pipefail
OSTREL=${1:-build/bin/ostrel}
shift || true
rows=("$@")
((${#rows[@]})) || rows=(ladder2k pairs rcrl ring ring05 ring05t7 halfwave mesh vbicdc vbictran jfetdc jfettran
    b4dc b4tran b3dc b3tran trivial)
exec "$(dirname "$0")/speed.sh" "$OSTREL" "${rows[@]}"
