import { describe, expect, it } from "vitest";
import { emptySchematic, type SymbolInst } from "./records";
import { padsNetlist } from "./pcbNetlist";
import { billOfMaterials } from "./sheetCommands";

const part = (id: string, name: string, ref: string, value: string): SymbolInst => ({
  id, name, x: 0, y: 0, orient: "R0", windows: [], attrs: [["InstName", ref], ["Value", value]],
});

describe("bill of materials", () => {
  it("groups parts by symbol and value, references in natural order", () => {
    const sch = { ...emptySchematic(), symbols: [part("s1", "res", "R10", "1k"), part("s2", "cap", "C1", "1u"), part("s3", "res", "R2", "1k"), part("s4", "res", "R3", "2k")] };
    expect(billOfMaterials(sch)!.split("\n")).toEqual([
      "Bill of Materials",
      "1 × 1u cap: C1",
      "2 × 1k res: R2, R10",
      "1 × 2k res: R3",
    ]);
  });

  it("has nothing to list on an empty sheet", () => {
    expect(billOfMaterials(emptySchematic())).toBeNull();
  });
});

describe("PCB netlist", () => {
  it("lists each part with its footprint and each net with its pads", () => {
    const sch = { ...emptySchematic(), symbols: [part("s1", "res", "R1", "1k"), { ...part("s2", "misc\\cap", "C1", "1u"), attrs: [["InstName", "C1"], ["Footprint", "C 0805"]] as [string, string][] }, part("s3", "res", "R9", "1k")] };
    const map = { itemNet: new Map(), pinNames: new Map(), elements: new Map(), netItems: new Map(), pinNets: new Map([["s1", ["in", "out"]], ["s2", ["out", "0"]], ["s3", ["", "x"]]]) };
    expect(padsNetlist(sch, map).split("\r\n")).toEqual([
      "*PADS-PCB*", "*PART*", "R1 res", "C1 C_0805", "R9 res", "", "*NET*",
      "*SIGNAL* in", "R1.1", "*SIGNAL* out", "R1.2 C1.1", "*SIGNAL* 0", "C1.2", "*SIGNAL* x", "R9.2", "", "*END*", "",
    ]);
  });
});
