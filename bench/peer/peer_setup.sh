# Sourced by the peer comparison scripts after OSTREL is set: checks for
# ngspice and our program and sets `work`, the folder for netlists and
# results (KEEP=dir keeps them there, else a temporary folder removed at exit).
command -v ngspice >/dev/null || { echo "ngspice is not installed (apt-get install ngspice)"; exit 2; }
[[ -x $OSTREL ]] || { echo "no ostrel program at $OSTREL"; exit 2; }
if [[ -n ${KEEP:-} ]]; then
    work=$KEEP
    mkdir -p "$work"
else
    work=$(mktemp -d)
    trap 'rm -rf "$work"' EXIT
fi

# median <number>...: their median.
median() {
    printf '%s\n' "$@" | sort -g | awk '{ v[NR] = $1 } END { if (NR % 2) print v[(NR + 1) / 2]; else print (v[NR / 2] + v[NR / 2 + 1]) / 2 }'
}

# rc_ladder <stages>: the body of an RC ladder (1 ohm, 1 pF a stage, nodes
# n0 to n<stages>) driven at n0 by a pulse.
rc_ladder() {
    local n=$1 i
    echo "* rc ladder $n"
    echo "V1 n0 0 PULSE(0 1 0 1n 1n 5u 10u)"
    for ((i = 1; i <= n; i++)); do
        echo "R$i n$((i - 1)) n$i 1"
        echo "C$i n$i 0 1p"
    done
}

# ngspice_wrdata <data file> <vector>...: the control block that runs the
# netlist in ngspice and writes the vectors, named, at 15 digits.
ngspice_wrdata() {
    local data=$1
    shift
    printf '%s\n' ".control" "set wr_vecnames" "option numdgt=15" "run" "wrdata $data $*" ".endc"
}

# netlist_end <card> <dialect> <data file> <vector>...: the end of a curve's
# netlist: the card (in ngspice's dialect through PEER_CARD, a command, when
# it is set), OPTS, for ngspice the control block, and .end.
netlist_end() {
    local card=$1 dialect=$2 data=$3
    shift 3
    if [[ $dialect == ngspice ]]; then
        ${PEER_CARD:-cat} "$card"
    else
        cat "$card"
    fi
    echo "$OPTS"
    if [[ $dialect == ngspice ]]; then
        ngspice_wrdata "$data" "$@"
    fi
    echo ".end"
}

# run_pair <card> <sweep> <vector>...: with the caller's
# `netlist <card> <sweep> <dialect> <data file> <vector...>` (or the function
# named by NETLIST), runs both
# programs and leaves $work/<sweep>-<card>.<vector>.csv (the current
# I(<vector>) from ostrel) and $work/<sweep>-<card>.ngspice.txt.
run_pair() {
    local card=$1 sweep=$2
    shift 2
    local name base v
    name=$(basename "$card" .lib)
    base="$work/$sweep-$name"
    rm -f "$base".*
    "${NETLIST:-netlist}" "$card" "$sweep" ostrel - >"$base.cir"
    local ng=()
    for v in "$@"; do ng+=("i(${v,,})"); done
    "${NETLIST:-netlist}" "$card" "$sweep" ngspice "$base.ngspice.txt" "${ng[@]}" >"$base.sp"
    if ! "$OSTREL" run "$base.cir" >"$base.ostrel.log" 2>&1; then
        echo "ostrel failed on $sweep/$name:"; tail -3 "$base.ostrel.log"; return 1
    fi
    for v in "$@"; do
        "$OSTREL" convert "$base.raw" "$base.$v.csv" -s "I($v)" >/dev/null
    done
    ngspice -b "$base.sp" >"$base.ngspice.log" 2>&1 || true
    [[ -s $base.ngspice.txt ]] || { echo "ngspice failed on $sweep/$name:"; tail -3 "$base.ngspice.log"; return 1; }
}

# dc_curves <card>...: one family's DC comparison, card by card. The caller
# sets CARD_DIR (the folder of .lib cards), CURVES, CURRENTS (curve name ->
# the sources whose currents are compared on it), OPTS, FLOOR (the current
# below which pointwise differences are not taken), optionally WIDTH (of the
# card column), and `netlist` (or the function named by NETLIST, see
# run_pair) that writes a curve's netlist. With no card named, every card in
# CARD_DIR.
dc_curves() {
    local cards=("$@") card c pairs
    if ((${#cards[@]} == 0)); then
        for c in "$CARD_DIR"/*.lib; do cards+=("$(basename "$c" .lib)"); done
    fi
    echo "$OPTS"
    printf "%-${WIDTH:-8}s %-9s %-6s %10s %10s %s\n" card curve current "max/top" "ptwise" "at"
    for card in "${cards[@]}"; do
        [[ -f $card ]] || card="$CARD_DIR/$card.lib"
        [[ -f $card ]] || { echo "no card file $card"; continue; }
        pairs=()
        for c in "${CURVES[@]}"; do
            # a failed run leaves its result file missing; the figures say so
            # shellcheck disable=SC2086 # the currents are words
            run_pair "$card" "$c" ${CURRENTS[$c]} || true
            pairs+=("$c" "${CURRENTS[$c]}")
        done
        PYTHONPATH="$(dirname "${BASH_SOURCE[0]}")" python3 -c "import sys, peer_csv
a = sys.argv[5:]
peer_csv.curve_lines(sys.argv[1], sys.argv[2], [(a[i], a[i + 1].split()) for i in range(0, len(a), 2)], float(sys.argv[3]), int(sys.argv[4]))" \
            "$work" "$(basename "$card" .lib)" "$FLOOR" "${WIDTH:-8}" "${pairs[@]}"
    done
}

# mos_dc_curves <card>...: the MOSFET scripts' DC comparison on dc_curves.
# Besides CARD_DIR, CURVES, OPTS, FLOOR and WIDTH the caller sets SPEC (curve
# name -> "sweep source, drain, gate and bulk voltages, sweep start, stop and
# step", all for an n-channel card; a card whose model is pmos negates them),
# MLINE (the transistor's element line on nodes d g 0 b with model mn; a card
# line "* instance: ..." adds to it) and VECTORS (the sources whose currents
# are compared on every curve).
mos_dc_curves() {
    local NETLIST=mos_curve_netlist c
    local -A CURRENTS
    for c in "${CURVES[@]}"; do CURRENTS[$c]="${VECTORS[*]}"; done
    dc_curves "$@"
}

# The netlist of one DC curve for mos_dc_curves (see there).
mos_curve_netlist() {
    local card=$1 curve=$2 dialect=$3 data=$4
    shift 4
    local pol=1 src vd vg vb lo hi step
    grep -qi '^\.model mn pmos' "$card" && pol=-1
    read -r src vd vg vb lo hi step <<<"${SPEC[$curve]}"
    local p="python3 -c"
    echo "* $(basename "$card" .lib) $curve curve"
    echo "VD d 0 $($p "print($vd * $pol)")"
    echo "VG g 0 $($p "print($vg * $pol)")"
    echo "VB b 0 $($p "print($vb * $pol)")"
    echo ".dc $src $($p "print($lo * $pol, $hi * $pol, $step * $pol)")"
    local inst
    inst=$(sed -n 's/^\* instance: //p' "$card")
    echo "$MLINE${inst:+ $inst}"
    netlist_end "$card" "$dialect" "$data" "$@"
}

# The netlist of one DC curve of a bipolar family for dc_curves: a Gummel plot
# (curve gummel: collector and base current against the base-emitter voltage
# from 0.2 to 1 V, the collector held at the base voltage) or the forward
# output curve (curve output: collector current against the collector
# voltage at a fixed base voltage), for a model named qn; a card whose model
# is pnp negates the voltages. The caller sets BASE_OUT (the base volts of
# the output curve), OUT_TOP and OUT_STEP (its collector sweep) and
# optionally PEER_CARD (see netlist_end).
bjt_curve_netlist() {
    local card=$1 sweep=$2 dialect=$3 data=$4
    shift 4
    local pol=1
    grep -qi 'pnp' "$card" && pol=-1
    echo "* ${CARD_DIR##*/} $sweep"
    if [[ $sweep == gummel ]]; then
        echo "VB b 0 0"
        echo "E1 cc 0 b 0 1"
        echo "VC c cc 0"
        echo ".dc VB $(python3 -c "print(0.2 * $pol, 1.0 * $pol, 0.01 * $pol)")"
    else
        echo "VB b 0 $(python3 -c "print($BASE_OUT * $pol)")"
        echo "VC c 0 0"
        echo ".dc VC $(python3 -c "print(0, $OUT_TOP * $pol, $OUT_STEP * $pol)")"
    fi
    echo "Q1 c b 0 0 qn"
    netlist_end "$card" "$dialect" "$data" "$@"
}

# bjt_dc: what the bipolar families' dc.sh share: Gummel plots and the
# output curve on bjt_curve_netlist, pointwise figures above 1 nA (below that
# the Newton tolerances, tight enough that convergence error stays far below
# the 1e-3 target, decide the last digits).
bjt_dc() {
    OPTS=".options reltol=1e-7 abstol=1e-14 vntol=1e-9 gmin=1e-15"
    CURVES=(gummel output)
    declare -gA CURRENTS=([gummel]="VC VB" [output]="VC")
    FLOOR=1e-9
    NETLIST=bjt_curve_netlist
}
