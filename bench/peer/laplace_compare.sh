#!/usr/bin/env bash
# Compares our Laplace elements with `ngspice -b` on circuits where ngspice
# has an equivalent of its own: rational transfer functions against the
# XSPICE s_xfer code model, pure delays against a matched lossless line, and
# sqrt(s) against the input admittance of a long RC ladder (a semi-infinite
# RC line, sqrt(s·c/r), within the ladder's band), and improper transfer
# functions against a capacitor's current (the derivative) plus s_xfer. Prints the largest
# transient difference relative to the signal's peak, and the largest AC
# magnitude (relative) and phase (degrees) differences.
# ngspice (Debian package) is a reference peer only; this is not part of CI.
# Usage: bench/peer/laplace_compare.sh [path/to/ostrel] [case ...]
#   case: lowpass resonant delay delaylp sqrt deriv improper (default: all)
# KEEP=dir keeps the netlists and results in dir.
set -euo pipefail
OSTREL=${1:-build/bin/ostrel}
shift || true
command -v python3 >/dev/null || { echo "python3 is needed for the figures"; exit 2; }
source "$(dirname "$0")/peer_setup.sh"
cases=("$@")
((${#cases[@]})) || cases=(lowpass resonant delay delaylp sqrt deriv improper)

# The same tolerances in both programs.
OPTS=".options reltol=1e-4 abstol=1e-12 vntol=1e-7"
W0=62831.853   # 10 kHz
Q=5

# Per case: the source line, our element (driving node out), the ngspice
# equivalent, the transient, the AC sweep and the vector compared.
case_def() {
    local c=$1
    SRC="V1 in 0 PULSE(0 1 10u 1n 1n 1 2) AC 1"
    VEC="v(out)"
    REF=""
    case $c in
        lowpass)
            OURS="E1 out 0 in 0 Laplace=1/(1+s*1m)"
            PEER=$'a1 %v(in) %v(out) filt\n.model filt s_xfer(in_offset=0 gain=1 num_coeff=[1] den_coeff=[1e-3 1] int_ic=[0] denorm_freq=1)'
            AC=".ac lin 200 10 2k"
            REF="0 if t < 10e-6 else 1 - math.exp(-(t - 10e-6) / 1e-3)"
            TSTOP=5e-3 ;;
        resonant)
            OURS="E1 out 0 in 0 Laplace=1/(1+s/($Q*$W0)+(s/$W0)^2)"
            PEER=$'a1 %v(in) %v(out) filt\n'".model filt s_xfer(in_offset=0 gain=1 num_coeff=[1] den_coeff=[$(python3 -c "print(1/$W0**2, 1/($Q*$W0), 1)")] int_ic=[0 0] denorm_freq=1)"
            AC=".ac lin 200 1k 20k"
            REF="0 if t < 10e-6 else step2(t - 10e-6, $W0, 1 / (2 * $Q))"
            TSTOP=1e-3 ;;
        delay)
            OURS="E1 out 0 in 0 Laplace=exp(-s*10u)"
            SRC="V1 in 0 PULSE(0 1 10u 2u 2u 5u 40u) AC 1"
            PEER=$'T1 in 0 out 0 Z0=50 TD=10u\nRL out 0 50'
            AC=".ac lin 100 1k 100k"
            REF="pulse(t - 10e-6)"
            TSTOP=100e-6 ;;
        delaylp)
            OURS="G1 0 out in 0 Laplace=exp(-s*20u)/(1+s*100u)"$'\nR1 out 0 1'
            PEER=$'T1 in 0 d 0 Z0=50 TD=20u\nRL d 0 50\na1 %v(d) %v(out) filt\n.model filt s_xfer(in_offset=0 gain=1 num_coeff=[1] den_coeff=[100e-6 1] int_ic=[0] denorm_freq=1)'
            AC=".ac lin 200 10 5k"
            REF="0 if t < 30e-6 else 1 - math.exp(-(t - 30e-6) / 100e-6)"
            TSTOP=1e-3 ;;
        sqrt)
            # I = sqrt(s*1n)·V into a 1-ohm load, against the current into
            # 4000 sections of 1 ohm and 1 nF; the ramp keeps the input smooth.
            OURS="G1 0 out in 0 Laplace=sqrt(s*1n)"$'\nR1 out 0 1'
            SRC="V1 in 0 PWL(0 0 1m 1) AC 1"
            PEER=$(python3 -c "
print('VM in a 0')
prev = 'a'
for i in range(1, 4001):
    print(f'R{i} {prev} n{i} 1')
    print(f'C{i} n{i} 0 1n')
    prev = f'n{i}'
print('H1 out 0 VM 1')")
            AC=".ac lin 100 1k 100k"
            REF="2e3 * math.sqrt(1e-9) * math.sqrt(t / math.pi)"
            TSTOP=1e-3 ;;
        deriv)
            # 1m·du/dt into 1 ohm, against the current of a 1 mF capacitor.
            # The output jumps at the source's corners, where the two
            # programs' points interpolate across the jump: read the exact
            # columns for these two cases.
            OURS="G1 0 out in 0 Laplace=s*1m"$'\nR1 out 0 1'
            SRC="V1 in 0 PULSE(0 1 10u 100u 100u 300u 1m) AC 1"
            PEER=$'C1 in a 1m\nVM a 0 0\nH1 out 0 VM 1'
            AC=".ac lin 100 10 10k"
            REF="1e-3 * slope(t)"
            TSTOP=2e-3 ;;
        improper)
            # s·1m + 1/(1 + s·1m) over a common denominator.
            OURS="E1 out 0 in 0 Laplace=(1+s*1m+(s*1m)^2)/(1+s*1m)"
            SRC="V1 in 0 PULSE(0 1 10u 100u 100u 300u 1m) AC 1"
            PEER=$'C1 in a 1m\nVM a 0 0\nH1 d 0 VM 1\na1 %v(in) %v(p) filt\n.model filt s_xfer(in_offset=0 gain=1 num_coeff=[1] den_coeff=[1e-3 1] int_ic=[0] denorm_freq=1)\nB1 out 0 V=V(p)+V(d)'
            AC=".ac lin 100 10 10k"
            REF="1e-3 * slope(t) + lowpass_pulse(t, 1e-3)"
            TSTOP=2e-3 ;;
        *) echo "unknown case $c"; return 1 ;;
    esac
}

run_case() {
    local c=$1 base="$work/$1" kind
    case_def "$c" || return 1
    for kind in tran ac; do
        local an=".tran $TSTOP"
        [[ $kind == ac ]] && an=$AC
        printf '* %s\n%s\n%s\n%s\n%s\n.end\n' "$c" "$SRC" "$OURS" "$OPTS" "$an" >"$base.$kind.cir"
        {
            printf '* %s\n%s\n%s\n%s\n' "$c" "$SRC" "$PEER" "$OPTS"
            echo ".control"
            echo "set wr_vecnames"
            echo "option numdgt=15"
            if [[ $kind == tran ]]; then
                # the same step cap as ours (tstop/1024)
                echo "tran $(python3 -c "print($TSTOP / 1024)") $TSTOP 0 $(python3 -c "print($TSTOP / 1024)")"
                echo "wrdata $base.$kind.ng $VEC"
            else
                echo "${AC#.}"
                echo "wrdata $base.$kind.ng vm(out) vp(out)"
            fi
            echo ".endc"
            echo ".end"
        } >"$base.$kind.sp"
        local t0 t1
        t0=$(date +%s.%N)
        if ! "$OSTREL" run "$base.$kind.cir" >"$base.$kind.log" 2>&1; then
            echo "$c: ostrel failed:"; tail -3 "$base.$kind.log"; return 1
        fi
        t1=$(date +%s.%N)
        echo "$t1 - $t0" | bc >"$base.$kind.time"
        "$OSTREL" convert "$base.$kind.raw" "$base.$kind.csv" -s "V(out)" >/dev/null
        ngspice -b "$base.$kind.sp" >"$base.$kind.nglog" 2>&1 || true
        [[ -s $base.$kind.ng ]] || { echo "$c: ngspice failed:"; tail -3 "$base.$kind.nglog"; return 1; }
    done
    PYTHONPATH="$(dirname "$0")" python3 - "$base" "$c" "$REF" <<'PY'
import cmath, csv, math, sys
from peer_csv import interpolated_difference
base, name, ref = sys.argv[1], sys.argv[2], sys.argv[3]

def pulse(t):  # the delay case's source: PULSE(0 1 10u 2u 2u 5u 40u)
    if t < 10e-6:
        return 0.0
    t = (t - 10e-6) % 40e-6
    return t / 2e-6 if t < 2e-6 else 1.0 if t < 7e-6 else 1 - (t - 7e-6) / 2e-6 if t < 9e-6 else 0.0

# The deriv and improper cases' source: PULSE(0 1 10u 100u 100u 300u 1m),
# as ramps of slope 1e4 starting at these times with these signs.
RAMPS = [(d + n * 1e-3, g) for n in (0, 1) for d, g in ((10e-6, 1), (110e-6, -1), (410e-6, -1), (510e-6, 1))]

def slope(t):
    return sum(1e4 * g for d, g in RAMPS if t > d)

def lowpass_pulse(t, tau):  # that source through 1/(1 + s·tau)
    return sum(1e4 * g * (t - d - tau * (1 - math.exp(-(t - d) / tau))) for d, g in RAMPS if t > d)

def step2(t, w0, z):  # unit step through an underdamped second-order low pass
    wd = w0 * math.sqrt(1 - z * z)
    return 1 - math.exp(-z * w0 * t) * (math.cos(wd * t) + z / math.sqrt(1 - z * z) * math.sin(wd * t))

def ng(path):
    with open(path) as f:
        next(f)
        return [[float(x) for x in line.split()] for line in f if line.strip()]

def ours(path):
    with open(path) as f:
        r = csv.reader(f)
        next(r)
        return [row for row in r if row]

# Transient: ngspice interpolated onto our time points.
a = [(float(r[0]), float(r[1])) for r in ours(base + '.tran.csv')]
b = ng(base + '.tran.ng')
worst, peak = interpolated_difference(a, b)
# AC: magnitude and phase by frequency.
# Against the exact answer, where there is one, each at its own points.
if ref:
    exact = lambda t: eval(ref)
    ea = max(abs(y - exact(t)) for t, y in a) / peak
    eb = max(abs(r[1] - exact(r[0])) for r in b) / peak
    exact_s = f'{ea:10.2e} {eb:10.2e}'
else:
    exact_s = f'{"-":>10s} {"-":>10s}'
rows = ours(base + '.ac.csv')
nb = ng(base + '.ac.ng')
mag, ph = 0.0, 0.0
for r, q in zip(rows, nb):
    f = float(r[0])
    z = complex(float(r[1]), float(r[2]))
    if abs(f - q[0]) > 1e-6 * f:
        print(f'{name}: frequency grids differ'); break
    m, p = q[1], q[3]
    mag = max(mag, abs(abs(z) - m) / max(m, 1e-30))
    d = math.degrees(cmath.phase(z)) - math.degrees(p)
    d = (d + 180) % 360 - 180
    ph = max(ph, abs(d))
ts = open(base + '.tran.time').read().strip()
print(f'{name:10s} {len(a):7d} {worst / peak:12.2e} {exact_s} {mag:12.2e} {ph:10.3f} {float(ts):9.3f}')
PY
}

printf '%-10s %7s %12s %10s %10s %12s %10s %9s\n' case points "tran/peak" "exact ours" "exact ng" \
    "ac |H| rel" "ac ph deg" "ostrel s"
for c in "${cases[@]}"; do run_case "$c" || true; done
