[Transient Analysis]
{
   Npanes: 2
   Active Pane: 1
   {
      traces: 2 {524290,0,"V(out)"} {524291,0,"I(R1)*""k"""}
   X:('m',0,0,5e-4,0.005)
      Y[0]: (' ',1,-0.3,0.3,2.7)
      Units: "V" (' ',0,0,0,-1,0.2,1)
      Log: 0 0 0
      GridStyle: 1
   },

   {
      Mystery: 42
      Text: "" 2 (0.001,1.5) ;peak here
   }
}
stray text