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

# run_pair <card> <sweep> <vector>...: with the caller's
# `netlist <card> <sweep> <dialect> <data file> <vector...>`, runs both
# programs and leaves $work/<sweep>-<card>.<vector>.csv (the current
# I(<vector>) from ostrel) and $work/<sweep>-<card>.ngspice.txt.
run_pair() {
    local card=$1 sweep=$2
    shift 2
    local name base v
    name=$(basename "$card" .lib)
    base="$work/$sweep-$name"
    rm -f "$base".*
    netlist "$card" "$sweep" ostrel - >"$base.cir"
    local ng=()
    for v in "$@"; do ng+=("i(${v,,})"); done
    netlist "$card" "$sweep" ngspice "$base.ngspice.txt" "${ng[@]}" >"$base.sp"
    if ! "$OSTREL" run "$base.cir" >"$base.ostrel.log" 2>&1; then
        echo "ostrel failed on $sweep/$name:"; tail -3 "$base.ostrel.log"; return 1
    fi
    for v in "$@"; do
        "$OSTREL" convert "$base.raw" "$base.$v.csv" -s "I($v)" >/dev/null
    done
    ngspice -b "$base.sp" >"$base.ngspice.log" 2>&1 || true
    [[ -s $base.ngspice.txt ]] || { echo "ngspice failed on $sweep/$name:"; tail -3 "$base.ngspice.log"; return 1; }
}
