# BSIM3 (levels 7, 8, 49; ngspice's 8/49 are BSIM3v3.3.0) for dc_compare.sh:
# output curves at two gate voltages (bulk at -0.5 V) and transfer curves at
# a small and a large drain voltage. The n4 card adds the length and width
# offsets (xl, xw) and a sheet resistance (rsh) that the default of one
# square per side makes resistors.
CURVES=(out12 out20 lin sat)
declare -A SPEC=(
    [out12]="VD 0 1.2 -0.5 0 3 0.05"
    [out20]="VD 0 2.0 -0.5 0 3 0.05"
    [lin]="VG 0.05 0 -1 -0.5 3 0.02"
    [sat]="VG 2 0 0 -0.5 3 0.02"
)
MLINE="M1 d g 0 b mn w=10u l=0.5u ad=20p as=20p pd=24u ps=24u"
FLOOR=1e-12
VECTORS=(VD)
