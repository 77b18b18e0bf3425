import { describe, expect, it, vi } from "vitest";
import { SymbolCache, builtinSymbol, e96Series, fuzzyMatch, quickPartSearch, searchRecord, searchSymbols, type ModelPart } from "./symbols";

describe("symbol cache", () => {
  it("asks for the names of one turn in one call and falls back to built-ins", async () => {
    const loader = vi.fn(async (names: string[]) => names.map(() => null));
    const cache = new SymbolCache(loader);
    expect(cache.get("res")).toBeUndefined();
    const p = cache.load("Misc\\\\nothing");
    await p;
    await Promise.resolve();
    expect(loader).toHaveBeenCalledTimes(1);
    expect(loader.mock.calls[0][0]).toEqual(["res", "Misc\\\\nothing"]);
    expect(cache.get("RES")?.source).toBe("builtin:res");
    expect(cache.get("misc/nothing")).toBeNull();
  });

  it("a failed call falls back per name and an invalidated fetch is not stored", async () => {
    const warn = vi.spyOn(console, "warn").mockImplementation(() => {});
    const cache = new SymbolCache(async () => { throw new Error("down"); });
    expect((await cache.load("cap"))?.pins).toHaveLength(2);
    const p = cache.load("ind");
    cache.invalidate();
    await p;
    expect(cache.get("ind")).toBeUndefined();
    warn.mockRestore();
  });

  it("builds every built-in with two pins", () => {
    for (const n of ["res", "cap", "ind", "diode", "voltage", "current"]) expect(builtinSymbol("lib/" + n)?.pins.map((p) => p.order)).toEqual([1, 2]);
    expect(builtinSymbol("opamp")).toBeNull();
  });
});

describe("fuzzy matcher", () => {
  it.each([
    ["", "abc", 0, []],
    ["res", "res", 16 * 3 + 24 + 12 + 14 + 20 + 30, [0, 1, 2]],
    ["op", "LT_opamp", null, [3, 4]],
    ["oa", "opamp", null, [0, 2]],
  ])("%s in %s", (q, t, score, pos) => {
    const hit = fuzzyMatch(q, t)!;
    expect(hit.positions).toEqual(pos);
    if (score !== null) expect(hit.score).toBe(score);
  });
  it("does not match missing letters or too long queries", () => {
    expect(fuzzyMatch("xyz", "opamp")).toBeNull();
    expect(fuzzyMatch("opampx", "opamp")).toBeNull();
  });

  it("ranks an equal name above a longer one above a description match", () => {
    const recs = [
      { name: "OpAmps\\opamp2", folder: "OpAmps", description: "", root: "lib" },
      { name: "LT1001", folder: "OpAmps", description: "precision op amp", root: "lib" },
      { name: "OpAmps\\opamp", folder: "OpAmps", description: "", root: "lib" },
    ].map(searchRecord);
    expect(searchSymbols(recs, "opamp").map((r) => r.record.bare)).toEqual(["opamp", "opamp2", "LT1001"]);
    expect(searchSymbols(recs, "amp").map((r) => r.record.bare)).toEqual(["opamp", "opamp2", "LT1001"]);
  });

  it("quick part search needs a digit or four letters", () => {
    const parts: ModelPart[] = [
      { name: "LM358", kind: "subckt", pins: 5, source: "LTspice" },
      { name: "XLM358B", kind: "subckt", pins: 5, source: "mylib.lib" },
    ];
    expect(quickPartSearch(parts, "lm")).toEqual([]);
    const hits = quickPartSearch(parts, "lm358");
    expect(hits.map((h) => h.part.name)).toEqual(["LM358", "XLM358B"]);
    expect(hits[0].symbol).toBe("OpAmps\\opamp2");
  });

  it("E96 runs from 10 to 1 MΩ", () => {
    const v = e96Series().map((e) => e.value);
    expect(v).toHaveLength(481);
    expect(v.slice(0, 3)).toEqual([10, 10.2, 10.5]);
    expect(v.slice(-3)).toEqual([953000, 976000, 1000000]);
  });
});

describe("schematic parts", () => {
  it("lists included libraries once and reads scanned models", async () => {
    const { includedLibraries, partsOfScan } = await import("./parts");
    const { emptySchematic } = await import("./records");
    const sch = { ...emptySchematic(), texts: [{ id: "t", x: 0, y: 0, just: "Left", size: 2, kind: "directive" as const, text: '.lib "a b.lib"\n.inc x.sub\n.include X.SUB\n.tran 1' }] };
    expect(includedLibraries(sch)).toEqual(["a b.lib", "x.sub"]);
    const parts = partsOfScan({ models: [{ name: "D1", modelType: "D" }, { name: "R1", modelType: "R" }], subckts: [{ name: "OPA", pins: ["1", "2", "3", "4", "5"] }] }, "my.lib");
    expect(parts.map((p) => [p.name, p.kind, p.pins])).toEqual([["D1", "dio", undefined], ["OPA", "subckt", 5]]);
  });
});
