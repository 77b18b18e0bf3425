#!/bin/sh
# Compares the diode and Gummel-Poon groups with ngspice (Debian package
# ngspice, used only as a reference) on a diode bridge rectifier and a
# bipolar differential pair with the same model cards. Not part of CI.
#
#   bench/diobjt_vs_ngspice.sh BUILD_DIR
# BUILD_DIR is a build configured with -DOSTREL_BENCH=ON.
set -eu
build=${1:-build}
here=$(cd "$(dirname "$0")" && pwd)
cmake --build "$build" --target diobjt_compare >/dev/null
prog="$build/bench/diobjt_compare"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

dmodel='.model dmod d(is=2.52n rs=0.568 n=1.752 cjo=4p m=0.4 tt=20n)'
qmodel='.model qmod npn(is=1e-14 bf=200 vaf=100 rb=100 rc=1 re=0.5 cje=10p cjc=5p tf=0.3n ikf=0.1 ise=1e-14 ne=1.5 br=2 tr=10n)'

bridge() {  # $1: source spec, $2: analysis, $3: output file
    cat <<EOF
bridge
v1 a 0 $1
d1 a p dmod
d2 0 p dmod
d3 m a dmod
d4 m 0 dmod
rl p m 1k
rm m 0 1meg
$dmodel
.options gmin=1e-12 reltol=1e-4 abstol=1e-12 vntol=1e-7
.control
$2
wrdata $3 v(p) v(m)
.endc
.end
EOF
}

diffpair() {
    cat <<EOF
diffpair
vcc vcc 0 10
vee vee 0 -10
vin1 in1 0 $1
vin2 in2 0 0
rc1 vcc c1 5k
rc2 vcc c2 5k
re e vee 10k
q1 c1 in1 e qmod
q2 c2 in2 e qmod
$qmodel
.options gmin=1e-12 reltol=1e-4 abstol=1e-12 vntol=1e-7
.control
$2
wrdata $3 v(c1) v(c2) v(e)
.endc
.end
EOF
}

bridge "dc 10" "op" "$work/op-bridge.ng" >"$work/op-bridge.cir"
bridge "sin(0 10 1k)" "tran 1e-7 2e-3 0 1e-7" "$work/tran-bridge.ng" >"$work/tran-bridge.cir"
diffpair "dc 0.01" "op" "$work/op-diffpair.ng" >"$work/op-diffpair.cir"
diffpair "sin(0 0.02 100k)" "tran 1e-9 2e-5 0 1e-9" "$work/tran-diffpair.ng" >"$work/tran-diffpair.cir"

for t in op-bridge tran-bridge op-diffpair tran-diffpair; do
    ngspice -b "$work/$t.cir" >"$work/$t.log" 2>&1 || true  # exits 1 after a .control run
    "$prog" "$t" >"$work/$t.os"
done
python3 "$here/diobjt_vs_ngspice.py" "$work"
