// The built-in example circuit.
export const DEMO_RC = `Version 4
SHEET 1 880 680
WIRE 64 112 144 112
WIRE 64 144 64 112
WIRE 224 112 320 112
WIRE 320 112 416 112
FLAG 64 224 0
FLAG 320 176 0
FLAG 416 176 0
FLAG 320 112 out
SYMBOL voltage 64 128 R0
WINDOW 123 0 0 Left 0
WINDOW 39 0 0 Left 0
SYMATTR InstName V1
SYMATTR Value PULSE(0 1 0 1u 1u 0.5m 1m)
SYMBOL res 240 96 R90
WINDOW 0 0 56 VBottom 2
WINDOW 3 32 56 VTop 2
SYMATTR InstName R1
SYMATTR Value 1k
SYMBOL cap 304 112 R0
SYMATTR InstName C1
SYMATTR Value 100n
SYMBOL diode 400 112 R0
SYMATTR InstName D1
SYMATTR Value DX
TEXT 40 32 Left 2 ;RC low-pass with a diode clamp (Velmora demo)
TEXT 40 288 Left 2 !.tran 5m
TEXT 40 320 Left 2 !.model DX D(Is=2.52n Rs=.568 N=1.752 Cjo=4p M=.4 tt=20n)
`;

export const EMPTY_SCHEMATIC = "Version 4\nSHEET 1 880 680\n";
export const EMPTY_SYMBOL = "Version 4\nSymbolType CELL\n";
export const NEW_NETLIST = "* New netlist\n\n.tran 1m\n.end\n";
