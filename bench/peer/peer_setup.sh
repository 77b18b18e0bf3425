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
