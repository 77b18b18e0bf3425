#!/usr/bin/env bash
# Times `ostrel run` against `ngspice -b` on six everyday circuits, whole
# process, and prints the time and peak memory ratios (ostrel / ngspice).
# Each circuit is run twice: with each program's default outputs (every
# signal written to a .raw file) and with two saved signals in both. The
# answer of each run (a .meas value, or a node voltage for the operating
# point) is compared between the programs. ngspice runs in batch mode,
# `ngspice -b -r file.raw`, which streams its .raw as a user's run does;
# that mode measures nothing, so a second, untimed `ngspice -b` run of the
# two signals' netlist gives its answer. Beside the wall-time ratio the cpu
# ratio (user + system seconds, every thread) is printed: on a loaded
# machine it is the steadier of the two ("nan" under 50 ms of ngspice's,
# below the clock's grain). ngspice is a reference peer only; this is not part of CI.
# Usage: bench/peer/speed.sh [path/to/ostrel] [circuit ...]
#   circuit: rc ring lc bjt rect mesh (default: all six); rect05 and rect1
#   are the rectifier at 0.5 s and 1 s, for the scaling with run length;
#   bench/peer/rows.sh names the rest (the everyday rows).
# KEEP=dir keeps the netlists and results in dir. REPEAT=n runs each pair n
# times, interleaved (ostrel, ngspice, ostrel, ...), and prints the medians
# of time, cpu and memory: one run on a shared machine can be off by 30 %.
set -euo pipefail
OSTREL=${1:-build/bin/ostrel}
shift || true
[[ -x /usr/bin/time ]] || { echo "/usr/bin/time is needed for peak memory (apt-get install time)"; exit 2; }
here=$(cd "$(dirname "$0")" && pwd)
source "$here/peer_setup.sh"
OSTREL=$(cd "$(dirname "$OSTREL")" && pwd)/$(basename "$OSTREL")
circuits=("$@")
((${#circuits[@]})) || circuits=(rc ring lc bjt rect mesh)

# Each generator writes the circuit body and sets: ANALYSIS_O/ANALYSIS_N (the
# analysis lines), MEAS_O/MEAS_N (the measurement in each program's syntax),
# SAVE (the two saved signals) and TOL (the relative agreement expected).

tran_max() {  # node: the answer is its highest voltage
    MEAS_O=".meas tran vmax MAX V($1)"
    MEAS_N=".meas tran vmax max v($1)"
}

rc() {  # an RC ladder of 2,000 stages driven by a pulse
    local n=2000
    rc_ladder "$n"
    ANALYSIS_O=".tran 0 20u"
    ANALYSIS_N=".tran 20n 20u"
    tran_max "n$n"
    SAVE="V(n1) V(n$n)"
    TOL=2e-3
}

ring() {  # a 101-stage CMOS ring oscillator (MOS level 1), 0.01 ns maximum step
    local n=101
    echo "* ring oscillator $n stages"
    echo "VDD vdd 0 3.3"
    for ((i = 1; i <= n; i++)); do
        local in=s$((i - 1)) out=s$i
        ((i == n)) && out=s0
        echo "MP$i $out $in vdd vdd pch L=1u W=4u AD=4p AS=4p PD=10u PS=10u"
        echo "MN$i $out $in 0 0 nch L=1u W=2u AD=2p AS=2p PD=6u PS=6u"
        echo "C$i $out 0 5f"
    done
    # No TOX: the programs' intrinsic gate charge models differ, the overlap
    # and junction capacitances do not.
    echo ".model nch NMOS(LEVEL=1 VTO=0.7 KP=110u GAMMA=0.4 LAMBDA=0.04 PHI=0.7 CGSO=0.3n CGDO=0.3n CJ=0.5m MJ=0.5 CJSW=0.3n MJSW=0.33 PB=0.9)"
    echo ".model pch PMOS(LEVEL=1 VTO=-0.7 KP=40u GAMMA=0.5 LAMBDA=0.05 PHI=0.7 CGSO=0.3n CGDO=0.3n CJ=0.6m MJ=0.5 CJSW=0.3n MJSW=0.33 PB=0.9)"
    echo ".ic V(s0)=0"
    ANALYSIS_O=".tran 0 100n 0 0.01n"
    ANALYSIS_N=".tran 0.01n 100n 0 0.01n"
    MEAS_O=".meas tran tcross WHEN V(s50)=1.65 RISE=3"
    MEAS_N=".meas tran tcross when v(s50)=1.65 rise=3"
    SAVE="V(s0) V(s50)"
    TOL=5e-3
}

lc() {  # an LC ladder of 500 sections, AC, 1,601 points
    local n=500
    echo "* lc ladder $n"
    echo "V1 in 0 AC 1"
    echo "RS in n0 31.6"
    for ((i = 1; i <= n; i++)); do
        # Inductors without the series resistance ostrel gives them by default.
        echo "L$i n$((i - 1)) n$i 1u${LSER:-}"
        echo "C$i n$i 0 1n"
    done
    echo "RL n$n 0 31.6"
    ANALYSIS_O=".ac lin 1601 1k 1.601meg"
    ANALYSIS_N="$ANALYSIS_O"
    MEAS_O=".meas ac vout FIND mag(V(n$n)) AT 100k"
    MEAS_N=".meas ac vout find vm(n$n) at=100k"
    SAVE="V(n1) V(n$n)"
    TOL=1e-5
}

bjt() {  # a chain of 50 degenerated common-emitter stages, transient
    local n=50
    echo "* bipolar array $n"
    echo "VCC vcc 0 5"
    echo "VIN c0 0 SIN(2.85 0.5 10k)"
    for ((i = 1; i <= n; i++)); do
        echo "RB$i c$((i - 1)) b$i 10k"
        echo "RC$i vcc c$i 1k"
        echo "RE$i e$i 0 1k"
        echo "Q$i c$i b$i e$i qn"
    done
    echo ".model qn NPN(IS=1e-16 BF=100 BR=2 VAF=80 IKF=10m RB=50 RC=5 RE=1 CJE=1p CJC=0.5p TF=0.3n TR=10n)"
    ANALYSIS_O=".tran 0 300u 0 100n"
    ANALYSIS_N=".tran 100n 300u 0 100n"
    tran_max "c$n"
    SAVE="V(c1) V(c$n)"
    TOL=2e-3
}

rect_at() {  # a bridge rectifier with a smoothing capacitor, 1 us maximum step
    local stop=$1
    echo "* rectifier"
    echo "V1 a b SIN(0 10 50)"
    echo "RG b 0 1meg"
    echo "D1 a out dr"
    echo "D2 b out dr"
    echo "D3 0 a dr"
    echo "D4 0 b dr"
    echo "C1 out 0 100u"
    echo "R1 out 0 1k"
    echo ".model dr D(IS=1e-14 RS=0.05 CJO=10p N=1.05)"
    ANALYSIS_O=".tran 0 $stop 0 1u"
    ANALYSIS_N=".tran 1u $stop 0 1u"
    tran_max "out"
    SAVE="V(a) V(out)"
    TOL=2e-3
}
rect() { rect_at 2; }
rect05() { rect_at 0.5; }
rect1() { rect_at 1; }

mesh() {  # a 150 x 150 resistor mesh, operating point
    local n=150
    echo "* resistor mesh ${n}x$n"
    echo "I1 0 m0_0 1m"
    for ((r = 0; r < n; r++)); do
        for ((c = 0; c < n; c++)); do
            ((c + 1 < n)) && echo "RH${r}_$c m${r}_$c m${r}_$((c + 1)) 1k"
            ((r + 1 < n)) && echo "RV${r}_$c m${r}_$c m$((r + 1))_$c 1k"
        done
    done
    echo "RG m$((n - 1))_$((n - 1)) 0 1"
    ANALYSIS_O=".op"
    ANALYSIS_N=".op"
    PROBE="m$((n / 2))_$((n / 3))"
    MEAS_O=""
    MEAS_N=""  # batch ngspice prints the operating point's node voltages
    SAVE="V(m0_0) V($PROBE)"
    TOL=1e-5
}

# The everyday rows (bench/peer/rows.sh).

ladder2k() {  # an RC ladder of 2,000 sections, 1,000 points
    local n=2000
    echo "* rc ladder $n, 0.2 us steps"
    echo "V1 n0 0 PULSE(0 1 0 1u 1u 50u 100u)"
    for ((i = 1; i <= n; i++)); do
        echo "R$i n$((i - 1)) n$i 10"
        echo "C$i n$i 0 10p"
    done
    ANALYSIS_O=".tran 0.2u 200u 0 0.2u"
    ANALYSIS_N="$ANALYSIS_O"
    tran_max "n$n"
    SAVE="V(n1) V(n$n)"
    TOL=2e-3
}

pairs() {  # 50 bipolar differential pairs on one input
    local n=50
    echo "* bipolar differential pairs $n"
    echo "VCC vcc 0 12"
    echo "VEE vee 0 -12"
    echo "VIN in 0 SIN(0 5m 10k)"
    for ((i = 1; i <= n; i++)); do
        echo "Q1_$i c1_$i in e_$i qn"
        echo "Q2_$i c2_$i 0 e_$i qn"
        echo "RC1_$i vcc c1_$i 10k"
        echo "RC2_$i vcc c2_$i 10k"
        echo "RT_$i e_$i vee 11.3k"
    done
    echo ".model qn NPN(IS=1e-16 BF=100 BR=2 VAF=80 CJE=1p CJC=0.5p TF=0.3n TR=10n)"
    ANALYSIS_O=".tran 0.5u 500u 0 0.5u"
    ANALYSIS_N="$ANALYSIS_O"
    tran_max "c2_$n"
    SAVE="V(c1_1) V(c2_$n)"
    TOL=2e-3
}

rcrl() {  # an RC-RL network of 500 sections, AC, 2,401 points
    local n=500
    echo "* rc-rl network $n"
    echo "V1 n0 0 AC 1"
    for ((i = 1; i <= n; i++)); do
        echo "R$i n$((i - 1)) n$i 100"
        echo "C$i n$i 0 1n"
        echo "L$i n$i m$i 1u${LSER:-}"
        echo "RB$i m$i 0 50"
    done
    ANALYSIS_O=".ac dec 400 1k 100meg"
    ANALYSIS_N="$ANALYSIS_O"
    MEAS_O=".meas ac vout FIND mag(V(n2)) AT 1meg"
    MEAS_N=".meas ac vout find vm(n2) at=1meg"
    SAVE="V(n1) V(n2)"
    TOL=1e-5
}

ring_at() {  # the ring oscillator at a maximum step, and trtol if given
    ring
    ANALYSIS_O=".tran 0 100n 0 $1"
    ANALYSIS_N=".tran $1 100n 0 $1"
    if [[ -n ${2:-} ]]; then echo ".options trtol=$2"; fi
}
ring05() { ring_at 0.05n; }
ring05t7() { ring_at 0.05n 7; }

halfwave() {  # a half-wave rectifier, 2 s at 1 us
    echo "* half-wave rectifier"
    echo "V1 in 0 SIN(0 10 50)"
    echo "D1 in out dr"
    echo "C1 out 0 100u"
    echo "R1 out 0 1k"
    echo ".model dr D(IS=1e-14 RS=0.05 CJO=10p N=1.05)"
    ANALYSIS_O=".tran 0 2 0 1u"
    ANALYSIS_N=".tran 1u 2 0 1u"
    tran_max "out"
    SAVE="V(in) V(out)"
    TOL=2e-3
}

vbic_chain() {  # 50 cascaded VBIC common-emitter stages
    local n=50
    echo "* vbic chain $n"
    echo "VCC vcc 0 5"
    echo "VIN c0 0 DC 3 SIN(3 0.5 10k)"
    for ((i = 1; i <= n; i++)); do
        echo "RB$i c$((i - 1)) b$i 10k"
        echo "RC$i vcc c$i 1k"
        echo "RE$i e$i 0 1k"
        echo "Q$i c$i b$i e$i qn"
    done
    cat "$here/vbic/full.lib"
}
vbicdc() {
    vbic_chain
    ANALYSIS_O=".dc VIN 2 4 1m"
    ANALYSIS_N="$ANALYSIS_O"
    MEAS_O=".meas dc vo FIND V(c1) AT=3"
    MEAS_N=".meas dc vo find v(c1) at=3"
    SAVE="V(c1) V(c50)"
    TOL=2e-3
}
vbictran() {
    vbic_chain
    ANALYSIS_O=".tran 0 300u 0 100n"
    ANALYSIS_N=".tran 100n 300u 0 100n"
    tran_max "c1"
    SAVE="V(c1) V(c50)"
    TOL=2e-3
}

jfet_followers() {  # 50 JFET source followers on one input
    local n=50
    echo "* jfet followers $n"
    echo "VDD vdd 0 10"
    echo "VSS vss 0 -10"
    echo "VIN in 0 DC 0 SIN(0 4 10k)"
    for ((i = 1; i <= n; i++)); do
        echo "RG$i in g$i 1k"
        echo "J$i vdd g$i s$i jn"
        echo "RS$i s$i vss 10k"
    done
    cat "$here/jfet/default.lib"
}
jfetdc() {
    jfet_followers
    ANALYSIS_O=".dc VIN -5 5 1m"
    ANALYSIS_N="$ANALYSIS_O"
    MEAS_O=".meas dc vo FIND V(s50) AT=1"
    MEAS_N=".meas dc vo find v(s50) at=1"
    SAVE="V(s1) V(s50)"
    TOL=2e-3
}
jfettran() {
    jfet_followers
    ANALYSIS_O=".tran 0 300u 0 100n"
    ANALYSIS_N=".tran 100n 300u 0 100n"
    tran_max "s50"
    SAVE="V(s1) V(s50)"
    TOL=2e-3
}

# inverters <n-card> <p-card> <vdd> <l> <count>
inverters() {
    local n=$5
    echo "* inverter chain $n"
    echo "VDD vdd 0 $3"
    echo "VIN n0 0 DC 0 PULSE(0 $3 0 50p 50p 1n 2n)"
    for ((i = 0; i < n; i++)); do
        echo "MP$i n$((i + 1)) n$i vdd vdd mp w=4u l=$4 ad=4p as=4p pd=10u ps=10u"
        echo "MN$i n$((i + 1)) n$i 0 0 mn w=2u l=$4 ad=2p as=2p pd=6u ps=6u"
    done
    cat "$here/$1"
    sed 's/^\.model mn pmos/.model mp pmos/' "$here/$2"
    MEAS_O=".meas tran tcross WHEN V(n20)=$(echo "$3 / 2" | bc -l | sed 's/0*$//') RISE=1"
    MEAS_N=".meas tran tcross when v(n20)=$(echo "$3 / 2" | bc -l | sed 's/0*$//') rise=1"
    # The two saved signals hold the nodes measured.
    SAVE="V(n2) V(n20)"
    TOL=1e-2
}
chain_dc() {  # vdd
    ANALYSIS_O=".dc VIN 0 $1 1m"
    ANALYSIS_N="$ANALYSIS_O"
    MEAS_O=".meas dc vo FIND V(n2) AT=$(echo "$1 / 2" | bc -l | sed 's/0*$//')"
    MEAS_N=".meas dc vo find v(n2) at=$(echo "$1 / 2" | bc -l | sed 's/0*$//')"
}
b4dc() { inverters bsim4/b4n.lib bsim4/b4p.lib 1.2 0.1u 100; chain_dc 1.2; }
b4tran() { inverters bsim4/b4n.lib bsim4/b4p.lib 1.2 0.1u 100; ANALYSIS_O=".tran 0 10n"; ANALYSIS_N=".tran 10p 10n"; }
b3dc() { inverters bsim3/n1.lib bsim3/p1.lib 2.5 0.35u 100; chain_dc 2.5; }
b3tran() { inverters bsim3/n1.lib bsim3/p1.lib 2.5 0.35u 100; ANALYSIS_O=".tran 0 10n"; ANALYSIS_N=".tran 10p 10n"; }

trivial() {  # start-up: a divider's operating point
    echo "* divider"
    echo "V1 1 0 10"
    echo "R1 1 2 1k"
    echo "R2 2 0 1k"
    ANALYSIS_O=".op"
    ANALYSIS_N=".op"
    PROBE="2"
    MEAS_O=""
    MEAS_N=""
    SAVE="V(1) V(2)"
    TOL=1e-9
}

# netlist <circuit> <dialect> <saved?>
netlist() {
    local circuit=$1 dialect=$2 saved=$3 body
    body=$("$circuit")
    "$circuit" >/dev/null # the variables (a subshell above keeps none)
    echo "$body" | sed '/^ANALYSIS/d'
    if [[ $saved == 1 ]]; then echo ".save $SAVE"; fi
    if [[ $dialect == ngspice ]]; then
        echo "$ANALYSIS_N"
        if [[ -n $MEAS_N ]]; then echo "$MEAS_N"; fi
    else
        echo "$ANALYSIS_O"
        if [[ -n $MEAS_O ]]; then echo "$MEAS_O"; fi
    fi
    echo ".end"
}

# measure <logfile-of-time> <wall seconds> -> "seconds cpu-seconds kilobytes".
# The wall time is taken around the run: time(1) prints it in 10 ms steps.
measure() {
    local f=$1 wall=$2 rss user sys
    rss=$(sed -n 's/.*Maximum resident set size (kbytes): //p' "$f")
    user=$(sed -n 's/.*User time (seconds): //p' "$f")
    sys=$(sed -n 's/.*System time (seconds): //p' "$f")
    echo "$wall $(echo "$user + $sys" | bc -l) $rss"
}

# timed <time-log> <output> <command...>: runs it under time(1), its output
# to the file; prints the wall seconds.
timed() {
    local log=$1 out=$2 t0 t1 rc=0
    shift 2
    t0=$(date +%s%N)
    /usr/bin/time -v -o "$log" "$@" >"$out" 2>&1 || rc=$?
    t1=$(date +%s%N)
    awk -v a="$t0" -v b="$t1" 'BEGIN { printf "%.4f\n", (b - a) / 1e9 }'
    return $rc
}

value_ostrel() {  # circuit dir base
    local circuit=$1 dir=$2 base=$3
    if [[ -n $PROBE ]]; then
        "$OSTREL" query "$dir/$base.raw" "V($PROBE)" 2>/dev/null | sed -n 's/.* final \([^ ]*\) .*/\1/p' | head -1
    else
        # "name: expr=value at x", "name: V(x)=level AT time" for WHEN; an
        # AC value reads "(gaindB,phase°)".
        sed -n -e 's/^[a-z]*: .* AT \([^ ]*\)$/\1/p' -e 't' -e 's/^[a-z]*: [^=]*=\([^ ]*\).*/\1/p' "$dir/$base.log" | head -1 |
            awk '/dB/ { sub(/^\(/, ""); sub(/dB.*/, ""); printf "%.9g\n", exp($1 / 20 * log(10)); next } { print }'
    fi
}

value_ngspice() {  # circuit logfile
    local circuit=$1 log=$2
    if [[ -n $PROBE ]]; then
        # The node table names a node bare, "m75_50  3.358560e+00".
        awk -v p="V($PROBE)" -v q="$PROBE" '$1 == p || $1 == q { print $2; exit }' "$log"
    else
        sed -n 's/^[a-z]* *= *\([-0-9.e+]*\).*/\1/p' "$log" | head -1
    fi
}

agree() {  # a b tol -> ok|DIFFER
    awk -v a="$1" -v b="$2" -v t="$3" 'BEGIN {
        if (a == "" || b == "") { print "MISSING"; exit }
        d = a - b; if (d < 0) d = -d; m = (a < 0 ? -a : a); n = (b < 0 ? -b : b); if (n > m) m = n;
        print (d <= t * m + 1e-12 ? "ok" : "DIFFER") }'
}

printf "%-8s %-6s %9s %9s %7s %7s %9s %9s %7s %14s %14s %s\n" circuit saved "ostrel s" "ngspice s" ratio "cpu" \
    "ostrel MB" "ngspice MB" "mem" "ostrel" "ngspice" agree
for circuit in "${circuits[@]}"; do
    for saved in 0 1; do
        d=$work/$circuit-$saved
        mkdir -p "$d"
        PROBE=""
        LSER=" Rser=0" netlist "$circuit" ostrel $saved >"$d/o.cir"
        netlist "$circuit" ngspice $saved >"$d/n.sp"
        "$circuit" >/dev/null
        ots=() ocs=() oms=() nts=() ncs=() nms=()
        for ((r = 0; r < ${REPEAT:-1}; r++)); do
            wo=$(timed "$d/o.time" "$d/o.out" "$OSTREL" run "$d/o.cir") || echo "ostrel failed on $circuit (see $d/o.out)"
            wn=$(cd "$d" && timed n.time n.out ngspice -b -r n.raw n.sp) || echo "ngspice failed on $circuit (see $d/n.out)"
            read -r to co mo < <(measure "$d/o.time" "$wo")
            read -r tn cn mn < <(measure "$d/n.time" "$wn")
            ots+=("$to") ocs+=("$co") oms+=("$mo") nts+=("$tn") ncs+=("$cn") nms+=("$mn")
        done
        to=$(median "${ots[@]}") co=$(median "${ocs[@]}") mo=$(median "${oms[@]}")
        tn=$(median "${nts[@]}") cn=$(median "${ncs[@]}") mn=$(median "${nms[@]}")
        # One answer run a circuit, from the two signals' netlist: with no
        # .save, batch ngspice runs no AC analysis that a .meas reads
        # through vm().
        if [[ $saved == 0 ]]; then
            netlist "$circuit" ngspice 1 >"$d/answer.sp"
            (cd "$d" && ngspice -b answer.sp >"$work/$circuit.answer.log" 2>&1) || true
        fi
        cp "$work/$circuit.answer.log" "$d/n.log"
        vo=$(value_ostrel "$circuit" "$d" o)
        vn=$(value_ngspice "$circuit" "$d/n.log")
        printf "%-8s %-6s %9.3f %9.3f %7s %7s %9.1f %9.1f %7.2f %14s %14s %s\n" "$circuit" \
            "$([[ $saved == 1 ]] && echo two || echo all)" "$to" "$tn" "$(awk -v a="$to" -v b="$tn" 'BEGIN { if (b <= 0) print "nan"; else printf "%.2f", a / b }')" \
            "$(awk -v a="$co" -v b="$cn" 'BEGIN { if (b < 0.05) print "nan"; else printf "%.2f", a / b }')" \
            "$(echo "$mo / 1024" | bc -l)" "$(echo "$mn / 1024" | bc -l)" "$(echo "$mo / $mn" | bc -l)" \
            "$vo" "$vn" "$(agree "$vo" "$vn" "$TOL")"
    done
done
echo "load average: $(cut -d' ' -f1-3 /proc/loadavg) on $(nproc) cores"
