# VBIC transistors against ngspice's VBIC (level=4 there) for dc_compare.sh:
# Gummel plots (collector and base current against the base-emitter voltage
# at VCB = 0) and the forward output curve (collector current against the
# collector voltage at a fixed base drive, through quasi-saturation). Cards
# hold a VBIC model named qn at level 4.
# Expected differences: at the card's tnom the currents agree to about 1e-7
# of the curve's largest current and 1e-5 pointwise. Away from tnom (hot.lib)
# they part by design: ngspice-39's currents there grow with the base-emitter
# voltage as if the thermal voltage of the exponentials stayed at its tnom
# value (its saturation currents do follow the temperature), while ours take
# the thermal voltage at the device temperature. Series resistances below
# about 10 mOhm (ours never go below 1 mOhm) make ngspice's currents of an
# ampere and more fall short of ours, as if it held them at about 10 mOhm;
# the cards give 10 mOhm or more.
bjt_dc
BASE_OUT=0.78 OUT_TOP=3 OUT_STEP=0.02
