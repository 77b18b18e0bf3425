# BSIM4 (level 14) for dc_compare.sh, on a short device (w=1u l=0.1u):
# output curves at two gate voltages with the bulk at 0 and -0.5 V, transfer
# curves at a small and a large drain voltage, and a drain sweep through zero
# (the source and drain exchange roles). The cards give `version=4.6.1`
# (ngspice's default is a later release). CURVES_ONLY="out12 sat" runs some.
CURVES=(${CURVES_ONLY:-out12 out06 lin sat rev})
declare -A SPEC=(
    [out12]="VD 0 1.2 0 0 1.2 0.02"
    [out06]="VD 0 0.6 -0.5 0 1.2 0.02"
    [lin]="VG 0.05 0 0 -0.2 1.2 0.01"
    [sat]="VG 1.2 0 -0.3 -0.2 1.2 0.01"
    [rev]="VD 0 1.0 0 -1.2 1.2 0.02"
)
MLINE="M1 d g 0 b mn w=1u l=0.1u ad=0.2p as=0.2p pd=2.4u ps=2.4u nrd=1 nrs=1"
FLOOR=1e-12
VECTORS=(VD VB)
WIDTH=9
