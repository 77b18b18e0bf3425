# BSIM1 (level 4) and BSIM2 (level 5) for dc_compare.sh: the output curve at
# two gate voltages (bulk at -1 V) and the transfer curves at a small and a
# large drain voltage.
# Expected: about 1e-7 on every card here. A BSIM2 card without vbb differs
# by design: ngspice takes vbb = 5 and so evaluates every bulk-source voltage
# as +10 V, we take -5.
# name: sweep source, fixed drain, gate and bulk voltages, sweep range (all
# for an n-channel card; a p-channel card negates them).
CURVES=(out3 out1 lin sat)
declare -A SPEC=(
    [out3]="VD 0 3 -1 0 5 0.02"
    [out1]="VD 0 1.5 -1 0 5 0.02"
    [lin]="VG 0.1 0 -1 -1 5 0.01"
    [sat]="VG 3 0 0 -1 5 0.01"
)
MLINE="M1 d g 0 b mn w=10u l=2u ad=20p as=20p pd=24u ps=24u"
FLOOR=1e-9
VECTORS=(VD)
