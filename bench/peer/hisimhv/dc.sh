# HiSIM-HV (level 73) against ngspice's HiSIM-HV 1.2.4 for dc_compare.sh:
# output curves up to 50 V at two gate voltages (bulk at -1 V) and transfer
# curves at a small and a large drain voltage, for the drain, gate and bulk
# currents. The cards give `version=1.2.4` (ngspice's level 73 is another
# version without it) and every parameter whose default differs between the
# two. A card line "* instance: ..." adds instance parameters.
CURVES=(out8 out4 lin sat)
declare -A SPEC=(
    [out8]="VD 0 8 -1 0 50 0.25"
    [out4]="VD 0 4 -1 0 50 0.25"
    [lin]="VG 0.1 0 -1 -1 10 0.05"
    [sat]="VG 20 0 0 -1 10 0.05"
)
MLINE="M1 d g 0 b mn w=10u l=3u ad=20p as=20p pd=24u ps=24u"
FLOOR=1e-12
VECTORS=(VD VG VB)
