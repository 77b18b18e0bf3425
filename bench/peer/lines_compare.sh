#!/usr/bin/env bash
# Compares our transmission lines with `ngspice -b`: each line kind driven
# by a pulse into a mismatched resistive load (far-end waveform and the
# time of its first 50 % crossing), AC sweeps of the lossless and LTRA
# lines, a distributed RC line, and the coupled lines (one conductor, and a
# pair: the driven conductor's far end and the quiet one's). Prints the largest transient
# difference relative to the far end's swing, the crossing times of both
# programs, and the largest AC magnitude (relative) and phase (degrees)
# differences. ngspice is a reference peer only; this is not part of CI.
# Usage: bench/peer/lines_compare.sh [path/to/ostrel] [case ...]
#   case: tline tline_ac ltra_lc ltra_rlc ltra_rc ltra_ac txl txl_lossy txl_lossless urc urc_diode
#         cpl cpl_pair cpl_xtalk cpl_three (default: all)
# KEEP=dir keeps the netlists and results in dir.
set -euo pipefail
OSTREL=${1:-build/bin/ostrel}
shift || true
command -v python3 >/dev/null || { echo "python3 is needed for the figures"; exit 2; }
source "$(dirname "$0")/peer_setup.sh"
cases=("$@")
((${#cases[@]})) || cases=(tline tline_ac ltra_lc ltra_rlc ltra_rc ltra_ac txl txl_lossy txl_lossless urc urc_diode cpl cpl_pair cpl_xtalk cpl_three)

OPTS=".options reltol=1e-4 abstol=1e-12 vntol=1e-7"
PULSE="V1 in 0 PULSE(0 1 1n 0.2n 0.2n 8n 40n) AC 1"

# Per case: the line and its card (between nodes a and b), the load, the
# analysis and its ngspice control line; VAR is the node compared.
PAIR=$'P1 a c 0 b d 0 cp\n.model cp CPL(R=5 0 5 L=250n 50n 250n G=0 0 0 C=100p -10p 100p length=0.6)'
case_def() {
    LOAD=$'Rs in a 25\nRl b 0 150'
    VAR=b
    AN=".tran 0.01n 30n 0 0.01n"; NGAN="tran 0.01n 30n 0 0.01n"
    case $1 in
        tline) LINE="T1 a 0 b 0 Z0=50 Td=3n" ;;
        tline_ac) LINE="T1 a 0 b 0 Z0=50 Td=3n"; AN=".ac dec 50 1Meg 1G"; NGAN="ac dec 50 1Meg 1G" ;;
        ltra_lc) LINE=$'O1 a 0 b 0 tl\n.model tl LTRA(l=250n c=100p len=0.6)' ;;
        ltra_rlc) LINE=$'O1 a 0 b 0 tl\n.model tl LTRA(r=5 l=250n c=100p len=0.6)' ;;
        ltra_rc) LINE=$'O1 a 0 b 0 tl\n.model tl LTRA(r=20 c=100p len=0.6)'
                 AN=".tran 0.1n 300n 0 0.1n"; NGAN="tran 0.1n 300n 0 0.1n" ;;
        ltra_ac) LINE=$'O1 a 0 b 0 tl\n.model tl LTRA(r=5 l=250n c=100p len=0.6)'
                 AN=".ac dec 50 1Meg 1G"; NGAN="ac dec 50 1Meg 1G" ;;
        txl) LINE=$'Y1 a 0 b 0 tl len=0.6\n.model tl TXL(r=5 l=250n g=0 c=100p length=0.6)' ;;
        txl_lossy) LINE=$'Y1 a 0 b 0 tl len=0.6\n.model tl TXL(r=50 l=250n g=0 c=100p length=0.6)' ;;
        txl_lossless) LINE=$'Y1 a 0 b 0 tl len=0.6\n.model tl TXL(r=0.01 l=250n g=0 c=100p length=0.6)' ;;
        urc) LINE=$'U1 a b 0 rc L=1m\n.model rc URC(rperl=10Meg cperl=100n fmax=10G)'
             LOAD=$'Rs in a 1k\nRl b 0 100k'
             AN=".tran 1n 300n 0 1n"; NGAN="tran 1n 300n 0 1n" ;;
        urc_diode) LINE=$'U1 a b c rc L=1m\nVc c 0 5\n.model rc URC(rperl=10Meg cperl=100n fmax=10G isperl=1n rsperl=1k)'
             LOAD=$'Rs in a 1k\nRl b 0 100k'
             AN=".tran 1n 300n 0 1n"; NGAN="tran 1n 300n 0 1n" ;;
        cpl) LINE=$'P1 a 0 b 0 cp\n.model cp CPL(R=5 L=250n G=0 C=100p length=0.6)' ;;
        cpl_pair) LINE=$PAIR; LOAD=$'Rs in a 25\nRl b 0 150\nRn c 0 50\nRf d 0 50' ;;
        cpl_xtalk) LINE=$PAIR; LOAD=$'Rs in a 25\nRl b 0 150\nRn c 0 50\nRf d 0 50'; VAR=d ;;
        cpl_three) LINE=$'P1 a c e 0 b d f 0 cp\n.model cp CPL(R=5 0 0 5 0 5 L=250n 50n 20n 250n 50n 250n G=0 0 0 0 0 0 C=100p -10p -3p 100p -10p 100p length=0.6)'
                   LOAD=$'Rs in a 25\nRl b 0 150\nRn c 0 50\nRf d 0 50\nRn3 e 0 50\nRf3 f 0 50'; VAR=f ;;
        *) echo "unknown case $1"; return 1 ;;
    esac
}

run_case() {
    local c=$1 base="$work/$1" kind=tran
    case_def "$c" || return 1
    [[ $AN == .ac* ]] && kind=ac
    printf '* %s\n%s\n%s\n%s\n%s\n%s\n.end\n' "$c" "$PULSE" "$LINE" "$LOAD" "$OPTS" "$AN" >"$base.cir"
    {
        printf '* %s\n%s\n%s\n%s\n%s\n' "$c" "$PULSE" "$LINE" "$LOAD" "$OPTS"
        echo ".control"
        echo "set wr_vecnames"
        echo "option numdgt=15"
        echo "$NGAN"
        if [[ $kind == tran ]]; then echo "wrdata $base.ng v($VAR)"; else echo "wrdata $base.ng vm($VAR) vp($VAR)"; fi
        echo ".endc"
        echo ".end"
    } >"$base.sp"
    local t0 t1
    t0=$(date +%s.%N)
    if ! "$OSTREL" run "$base.cir" >"$base.log" 2>&1; then
        echo "$c: ostrel failed:"; tail -3 "$base.log"; return 1
    fi
    t1=$(date +%s.%N)
    echo "$t1 - $t0" | bc >"$base.time"
    "$OSTREL" convert "$base.raw" "$base.csv" -s "V($VAR)" >/dev/null
    ngspice -b "$base.sp" >"$base.nglog" 2>&1 || true
    [[ -s $base.ng ]] || { echo "$c: ngspice failed:"; tail -3 "$base.nglog"; return 1; }
    PYTHONPATH="$(dirname "$0")" python3 - "$base" "$c" "$kind" <<'PY'
import cmath, csv, math, sys
from peer_csv import interpolated_difference
base, name, kind = sys.argv[1:4]

def ng(path):
    with open(path) as f:
        next(f)
        return [[float(x) for x in line.split()] for line in f if line.strip()]

def ours(path):
    with open(path) as f:
        r = csv.reader(f)
        next(r)
        return [row for row in r if row]

def crossing(rows, level):
    for (t0, y0), (t1, y1) in zip(rows, rows[1:]):
        if y0 < level <= y1:
            return t0 + (level - y0) / (y1 - y0) * (t1 - t0)
    return float('nan')

secs = float(open(base + '.time').read().strip())
if kind == 'tran':
    a = [(float(r[0]), float(r[1])) for r in ours(base + '.csv')]
    b = [(r[0], r[1]) for r in ng(base + '.ng')]
    worst, _ = interpolated_difference(a, b)
    # The two programs' points sit half a step apart, so linear
    # interpolation cuts the corners of the pulse differently: the second
    # figure lets each point move by up to half an output step in time.
    step = (a[-1][0] - a[0][0]) / (len(a) - 1)
    near = max(min(interpolated_difference([(x + d, y)], b)[0] for d in (-step / 2, 0.0, step / 2)) for x, y in a)
    swing = max(y for _, y in b) - min(y for _, y in b)
    half = 0.5 * max(y for _, y in b)
    ta, tb = crossing(a, half), crossing(b, half)
    print(f'{name:13s} {len(a):7d} {worst / swing:12.2e} {near / swing:10.2e} {ta * 1e9:10.4f} {tb * 1e9:10.4f} '
          f'{abs(ta - tb) / tb:10.2e} {"-":>10s} {"-":>8s} {secs:8.3f}')
else:
    rows = ours(base + '.csv')
    nb = ng(base + '.ng')
    mag, ph = 0.0, 0.0
    for r, q in zip(rows, nb):
        z = complex(float(r[1]), float(r[2]))
        m, p = q[1], q[3]
        mag = max(mag, abs(abs(z) - m) / max(m, 1e-30))
        d = (math.degrees(cmath.phase(z)) - math.degrees(p) + 180) % 360 - 180
        ph = max(ph, abs(d))
    print(f'{name:13s} {len(rows):7d} {"-":>12s} {"-":>10s} {"-":>10s} {"-":>10s} {"-":>10s} {mag:10.2e} {ph:8.4f} {secs:8.3f}')
PY
}

printf '%-13s %7s %12s %10s %10s %10s %10s %10s %8s %8s\n' case points "tran/swing" "+-step/2" "t50 ours" "t50 ng" \
    "t50 rel" "ac |H| rel" "ac deg" "ostrel s"
for c in "${cases[@]}"; do run_case "$c" || true; done
