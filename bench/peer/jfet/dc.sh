# JFETs for dc_compare.sh: the output curve (drain current against drain
# voltage, from -1 V into saturation, at a fixed gate) and the transfer curve
# (drain and gate current against gate voltage, from below pinch-off to a
# forward-biased gate, at a fixed drain). Cards hold a JFET model named jn.
# Expected differences: ngspice-39's JFET ignores n, isr and nr (the recomb
# card), so gate currents and the drain current where gate leakage makes it
# up differ there; elsewhere the drain currents agree to about 1e-7 and a
# forward-biased gate current to about 4e-5, the part of the Boltzmann
# constant over the charge that the two programs take differently.
CURVES=(output transfer)
declare -A CURRENTS=([output]="VD" [transfer]="VD VG")
FLOOR=1e-9
WIDTH=10

# netlist <card> <sweep> <dialect> <data file> <vector...>
netlist() {
    local card=$1 sweep=$2 dialect=$3 data=$4
    shift 4
    local pol=1
    grep -qi 'pjf' "$card" && pol=-1
    echo "* jfet $sweep curve"
    if [[ $sweep == output ]]; then
        echo "VD d 0 0"
        echo "VG g 0 $(python3 -c "print(-0.5 * $pol)")"
        echo ".dc VD $(python3 -c "print(-1 * $pol, 10 * $pol, 0.05 * $pol)")"
    else
        echo "VD d 0 $(python3 -c "print(5 * $pol)")"
        echo "VG g 0 0"
        echo ".dc VG $(python3 -c "print(-3 * $pol, 0.6 * $pol, 0.01 * $pol)")"
    fi
    echo "J1 d g 0 jn"
    netlist_end "$card" "$dialect" "$data" "$@"
}
