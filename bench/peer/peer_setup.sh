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

# ngspice_wrdata <data file> <vector>...: the control block that runs the
# netlist in ngspice and writes the vectors, named, at 15 digits.
ngspice_wrdata() {
    local data=$1
    shift
    printf '%s\n' ".control" "set wr_vecnames" "option numdgt=15" "run" "wrdata $data $*" ".endc"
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

# mos_dc_curves <card>...: the MOSFET scripts' DC comparison, card by card.
# The caller sets CARD_DIR (the folder of .lib cards, each with a model named
# mn), CURVES and SPEC (curve name -> "sweep source, drain, gate and bulk
# voltages, sweep start, stop and step", all for an n-channel card; a card
# whose model is pmos negates them), MLINE (the transistor's element line
# on nodes d g 0 b with model mn; a card line "* instance: ..." adds to it),
# OPTS, FLOOR (the current below which pointwise differences are not taken),
# VECTORS (the sources whose currents are compared) and optionally WIDTH (of
# the card column). With no card named, every card in CARD_DIR.
mos_dc_curves() {
    local cards=("$@") card c NETLIST=mos_curve_netlist
    if ((${#cards[@]} == 0)); then
        for c in "$CARD_DIR"/*.lib; do cards+=("$(basename "$c" .lib)"); done
    fi
    echo "$OPTS"
    printf "%-${WIDTH:-8}s %-9s %-6s %10s %10s %s\n" card curve current "max/top" "ptwise" "at"
    for card in "${cards[@]}"; do
        [[ -f $card ]] || card="$CARD_DIR/$card.lib"
        [[ -f $card ]] || { echo "no card file $card"; continue; }
        for c in "${CURVES[@]}"; do run_pair "$card" "$c" "${VECTORS[@]}" || true; done
        PYTHONPATH="$(dirname "${BASH_SOURCE[0]}")" python3 -c "import sys, peer_csv
peer_csv.curve_lines(sys.argv[1], sys.argv[2], [(c, sys.argv[5].split()) for c in sys.argv[6:]], float(sys.argv[3]), int(sys.argv[4]))" \
            "$work" "$(basename "$card" .lib)" "$FLOOR" "${WIDTH:-8}" "${VECTORS[*]}" "${CURVES[@]}"
    done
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
    cat "$card"
    echo "$OPTS"
    if [[ $dialect == ngspice ]]; then
        ngspice_wrdata "$data" "$@"
    fi
    echo ".end"
}
