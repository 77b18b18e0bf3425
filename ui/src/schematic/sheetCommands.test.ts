import { describe, expect, it } from "vitest";
import { emptySchematic, type SymbolInst } from "./records";
import { billOfMaterials } from "./sheetCommands";

const part = (id: string, name: string, ref: string, value: string): SymbolInst => ({
  id, name, x: 0, y: 0, orient: "R0", windows: [], attrs: [["InstName", ref], ["Value", value]],
});

describe("bill of materials", () => {
  it("groups parts by symbol and value, references in natural order", () => {
    const sch = { ...emptySchematic(), symbols: [part("s1", "res", "R10", "1k"), part("s2", "cap", "C1", "1u"), part("s3", "res", "R2", "1k"), part("s4", "res", "R3", "2k")] };
    expect(billOfMaterials(sch)!.split("\n")).toEqual([
      "Bill of Materials",
      "Qty  Reference  Value  Symbol",
      "1    C1         1u     cap",
      "2    R2, R10    1k     res",
      "1    R3         2k     res",
    ]);
  });

  it("has nothing to list on an empty sheet", () => {
    expect(billOfMaterials(emptySchematic())).toBeNull();
  });
});
