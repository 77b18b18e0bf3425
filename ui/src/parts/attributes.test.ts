import { describe, expect, it } from "vitest";
import type { SymbolDef, WindowRec } from "../schematic/records";
import {
  applyAttrChanges, attributeRows, attributeRule, commonAttrValue, componentKind, effectiveAttr, formatParamList,
  isInstNameTaken, modelEditChanges, modelEditState, nameAttribute, nearestStandardValues, parseParamList, quoteForParam,
  setAttrWindowVisible, setParamValue, sharedAttributes, spiceValueText, splitParamTokens, type Instance,
} from "./attributes";

const def = (attrs: [string, string][], type: "CELL" | "BLOCK" = "CELL", windows: WindowRec[] = []): SymbolDef => ({
  name: "x", type, shapes: [], texts: [], windows, attrs, pins: [], source: "",
});
const inst = (attrs: [string, string][] = [], windows: WindowRec[] = []): Instance => ({ name: "res", attrs, windows });
const res = def([["Prefix", "R"], ["Value", "1k"]]);

describe("effective attributes and write-back", () => {
  it("the instance overrides the symbol, the last repeat counts", () => {
    expect(effectiveAttr(inst(), res, "value")).toBe("1k");
    expect(effectiveAttr(inst([["Value", "2k"], ["value", "3k"]]), res, "Value")).toBe("3k");
    expect(effectiveAttr(inst(), null, "Value")).toBe("");
  });
  it.each([
    ["same as the symbol stores nothing", [], { Value: "1k" }, []],
    ["an empty value hides the symbol's", [], { Value: "" }, [["Value", ""]]],
    ["null removes the override", [["Value", "2k"]], { Value: null }, []],
    ["empty with no symbol attribute removes", [["SpiceLine", "tol=1"]], { SpiceLine: "" }, []],
    ["keeps the name's spelling", [["VALUE", "2k"]], { Value: "4k7" }, [["VALUE", "4k7"]]],
    ["appends a difference", [], { Value: "4k7" }, [["Value", "4k7"]]],
  ] as const)("%s", (_n, own, changes, want) => {
    expect(applyAttrChanges(inst(own.map((p) => [...p] as [string, string])), res, { ...changes })).toEqual(want);
  });
  it("common values and taken names", () => {
    const items = [{ instance: inst(), definition: res }, { instance: inst([["Value", "2k"]]), definition: res }];
    expect(commonAttrValue(items, "Prefix")).toBe("R");
    expect(commonAttrValue(items, "Value")).toBeNull();
    expect(commonAttrValue([], "Value")).toBe("");
    expect(sharedAttributes(items)).toEqual({ kind: "res", keys: [["Value", null], ["Prefix", "R"]] });
    const cap = { instance: inst([["Value", "2k"], ["SpiceLine", "Rser=1"]]), definition: def([["Prefix", "C"]]) };
    expect(sharedAttributes([items[1], cap])).toEqual({ kind: null, keys: [["Value", "2k"], ["Prefix", null]] });
    expect(sharedAttributes([])).toEqual({ kind: null, keys: [] });
    const sch = { symbols: [{ id: "a", attrs: [["InstName", "R1"]] }, { id: "b", attrs: [["InstName", "R2"]] }] } as never;
    expect(isInstNameTaken(sch, "b", " r1 ")).toBe(true);
    expect(isInstNameTaken(sch, "a", "R1")).toBe(false);
  });
});

describe("kinds and rules", () => {
  it.each([
    ["L_FERRITE_600", "CELL", "bead"], ["L_BEAD", "CELL", "bead"], ["L_X", "CELL", "generic"], ["QN", "CELL", "bjt"],
    ["X", "BLOCK", "block"], ["", "BLOCK", "block"], ["X", "CELL", "subckt"], ["e", "CELL", "dep"], ["", "CELL", "generic"],
    ["W", "CELL", "switch"], ["O", "CELL", "ltra"],
  ] as const)("prefix %s of a %s symbol is %s", (prefix, type, kind) => {
    expect(componentKind(inst(), def([["Prefix", prefix]], type))).toBe(kind);
  });
  it("rules and name attributes", () => {
    const lib = def([["Prefix", "X"], ["SpiceModel", "LT1001.sub"], ["Value2", "LT1001"], ["Value", ""]]);
    expect(attributeRule(inst(), lib)).toBe("locked");
    expect(nameAttribute(inst(), lib, "locked")).toBe("SpiceModel");
    const mf = def([["Prefix", "X"], ["ModelFile", ""], ["SpiceModel", "OPA"]]);
    expect(attributeRule(inst(), mf)).toBe("modelfile");
    expect(nameAttribute(inst(), mf, "modelfile")).toBe("SpiceModel");
    expect(attributeRule(inst(), res)).toBe("value");
  });
  it("a model record written back unchanged changes nothing stored", () => {
    const d = def([["Prefix", "Q"], ["Value", "2N3904"], ["SpiceLine", "area=2"]]);
    const i = inst();
    const st = modelEditState(i, d);
    expect(st.tables.SpiceLine.params).toEqual([["area", "2"]]);
    expect(applyAttrChanges(i, d, modelEditChanges(i, d, st))).toEqual([]);
    st.name = " BC547 ";
    expect(applyAttrChanges(i, d, modelEditChanges(i, d, st))).toEqual([["Value", "BC547"]]);
  });
  it("attribute rows are ordered and locked parts are read-only", () => {
    const d = def([["Prefix", "X"], ["Description", "op amp"], ["Value2", "OPA"], ["SpiceModel", "o.lib"], ["Foo", "1"]]);
    const rows = attributeRows(inst([["InstName", "U1"], ["Bar", "2"]]), d);
    expect(rows.map((r) => r.key)).toEqual(["Value", "Value2", "SpiceModel", "Prefix", "Foo", "Bar"]);
    expect(rows.filter((r) => r.readOnly).map((r) => r.key)).toEqual(["Value", "Value2", "SpiceModel"]);
  });
});

describe("SpiceLine parameter lists", () => {
  it("splits at blanks outside braces and joins around =", () => {
    expect(splitParamTokens("Rser = 10m  Cpar= {C1*2} tc={a, b}")).toEqual(["Rser=10m", "Cpar={C1*2}", "tc={a, b}"]);
    expect(splitParamTokens('mfg="A B" x =y noiseless')).toEqual(['mfg="A B"', "x=y", "noiseless"]);
  });
  it("parses, edits and writes extras first", () => {
    const t = parseParamList("Rser=1 noiseless", "", "Cpar=");
    expect(t).toEqual({ params: [["Rser", "1"], ["Cpar", ""]], extra: ["noiseless"] });
    expect(formatParamList(t)).toBe("noiseless Rser=1");
    expect(formatParamList(setParamValue(t, "rser", " "))).toBe("noiseless");
    expect(formatParamList(setParamValue(t, "tol", "1"))).toBe("noiseless Rser=1 tol=1");
    expect(quoteForParam('say "hi"')).toBe("\"say 'hi'\"");
  });
});

describe("windows", () => {
  it("showing SpiceLine with nothing visible places it at (36, 0)", () => {
    const w = setAttrWindowVisible(inst(), def([]), [], 39, true);
    expect(w).toEqual([{ id: 39, x: 36, y: 0, just: "Left", size: 2 }]);
  });
  it("shows below the lowest visible window, hides with size 0", () => {
    const d = def([], "CELL", [{ id: 0, x: 10, y: 8, just: "Left", size: 2 }, { id: 3, x: 10, y: 40, just: "Left", size: 2 }]);
    expect(setAttrWindowVisible(inst(), d, [], 39, true)).toEqual([{ id: 39, x: 10, y: 68, just: "Left", size: 2 }]);
    expect(setAttrWindowVisible(inst(), d, [], 3, false)).toEqual([{ id: 3, x: 0, y: 0, just: "Left", size: 0 }]);
    expect(setAttrWindowVisible(inst(), d, [{ id: 3, x: 0, y: 0, just: "Left", size: 0 }], 3, true)).toEqual([]);
  });
});

describe("numbers", () => {
  it.each([[4700, "4.7k"], [1e6, "1Meg"], [2.2e-6, "2.2µ"], [0, "0"], [-1.5e-3, "-1.5m"], [1e-18, "0.001f"]])("%s → %s", (v, t) => {
    expect(spiceValueText(v)).toBe(t);
  });
  it.each([
    [4700, "E12", 4700, 4700, 4700],
    [5000, "E24", 4700, 5100, 5100],
    [0.0049, "E12", 0.0047, 0.0056, 0.0047],
    [9.5, "E24", 9.1, 10, 9.1],
    [1000, "E96", 1000, 1000, 1000],
    [1010, "E96", 1000, 1020, 1020],
    [1004, "E96", 1000, 1020, 1000],
  ] as const)("%s in %s", (v, s, below, above, nearest) => {
    const r = nearestStandardValues(v, s)!;
    expect(r.below).toBeCloseTo(below, 9);
    expect(r.above).toBeCloseTo(above, 9);
    expect(r.nearest).toBeCloseTo(nearest, 9);
  });
  it("nothing for non-positive values", () => {
    expect(nearestStandardValues(0, "E12")).toBeUndefined();
    expect(nearestStandardValues(NaN, "E12")).toBeUndefined();
  });
});
