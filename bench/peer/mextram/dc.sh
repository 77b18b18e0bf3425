# Mextram transistors against ngspice's Mextram 504 (level=6 there) for
# dc_compare.sh: Gummel plots (collector and base current against the
# base-emitter voltage at VCB = 0) and the forward output curve (collector
# current against the collector voltage at a fixed base voltage, through
# quasi-saturation into avalanche). Cards hold a Mextram model named qn at
# level 504 and give only parameters that Mextram 504.x versions share (no
# buried-layer resistances, no Zener current).
# Debian's ngspice is built without its Verilog-A models and has no Mextram:
# the comparison says so and stops (exit 2) when the peer does not know
# level 6.
printf '* probe\nQ1 c b 0 qn\nV1 b 0 0.7\nV2 c 0 1\n.model qn npn level=6\n.op\n.end\n' >"$work/probe.sp"
if ! ngspice -b "$work/probe.sp" 2>&1 | grep -q "^No. of Data Rows"; then
    echo "this ngspice has no Mextram (level 6): nothing to compare"
    exit 2
fi
bjt_dc
BASE_OUT=0.8 OUT_TOP=10 OUT_STEP=0.05
PEER_CARD="sed s/level=504/level=6/"
