import { describe, expect, it } from "vitest";
import { type Flag, type SchematicRecord, emptySchematic, schematicFromDoc, schematicToDoc, symbolRecordFromDoc, symbolRecordToDoc } from "../schematic/records";
import { blockProblems, generateBlockSymbol, sheetForSymbol, sheetInfo, sheetPorts, sheetProblems, syncSymbolPins } from "./hierarchy";

const port = (name: string, iopin: string | undefined, x: number, y: number): Flag => ({ id: name + x + y, x, y, name, ...(iopin ? { iopin } : {}) });
const sheet = (...flags: Flag[]): SchematicRecord => ({ ...emptySchematic(), flags });
const pins = (rec: SchematicRecord) => rec.flags.map((f) => [f.name, f.x, f.y, f.pin?.just, f.pin?.order]);

describe("sheet ports", () => {
  it("inputs go left, outputs right, others balance; duplicates and ground drop out", () => {
    const s = sheet(port("IN1", "In", 0, 0), port("OUT", "Out", 0, 16), port("EN", "BiDir", 0, 32), port("en", "BiDir", 0, 48), port("0", "In", 0, 64), port("mid", undefined, 0, 80));
    expect(sheetPorts(s)).toEqual([{ name: "IN1", side: "left" }, { name: "EN", side: "left" }, { name: "OUT", side: "right" }]);
    expect(sheetInfo(s, "/a.asc").ports).toEqual(["IN1", "OUT", "EN"]);
  });
});

describe("block symbol generation", () => {
  it("maps ports to pins with orders left then right, on a width that is a multiple of 32", () => {
    const sym = generateBlockSymbol(sheet(port("IN1", "In", 0, 0), port("OUT", "Out", 0, 16), port("EN", "BiDir", 0, 32)), "amp");
    const w = sym.shapes[0].pts[2];
    expect(w % 32).toBe(0);
    expect(w).toBeGreaterThanOrEqual(64);
    expect(sym.shapes[0].pts).toEqual([0, 0, w, 96]);
    expect(pins(sym)).toEqual([["IN1", 0, 32, "LEFT", 1], ["EN", 0, 64, "LEFT", 2], ["OUT", w, 32, "RIGHT", 3]]);
    expect(sym.texts.map((t) => [t.window, t.text, t.x, t.y, t.just])).toEqual([[undefined, "amp", w / 2, 48, "Center"], [0, "", w / 2, -8, "Bottom"], [3, "", w / 2, 104, "Top"]]);
    expect(sym.symbol?.type).toBe("BLOCK");
    const doc = symbolRecordToDoc(sym);
    expect(symbolRecordToDoc(symbolRecordFromDoc(doc))).toEqual(doc);
  });

  it("a sheet without ports gives one row of height, the width taken from the title", () => {
    expect(generateBlockSymbol(sheet(), "a").shapes[0].pts).toEqual([0, 0, 128, 64]);
  });
});

describe("updating a symbol from its sheet", () => {
  const two = sheet(port("A", "In", 0, 0), port("Y", "Out", 0, 16));
  it("reports a match with null", () => {
    expect(syncSymbolPins(generateBlockSymbol(two, "b"), two)).toBeNull();
  });
  it("a new port goes 32 below the lowest pin of its side on the grid, renumbers and grows the box", () => {
    const sym = generateBlockSymbol(two, "b");
    const w = sym.shapes[0].pts[2];
    const out = syncSymbolPins(sym, sheet(...two.flags, port("B", "In", 0, 32), port("Q", "Out", 0, 48)))!;
    expect(pins(out)).toEqual([["A", 0, 32, "LEFT", 1], ["Y", w, 32, "RIGHT", 2], ["B", 0, 64, "LEFT", 3], ["Q", w, 64, "RIGHT", 4]]);
    expect(out.shapes[0].pts[3]).toBe(96);
  });
  it("a pin whose port is gone is removed", () => {
    const out = syncSymbolPins(generateBlockSymbol(two, "b"), sheet(port("A", "In", 0, 0)))!;
    expect(pins(out).map((p) => p[0])).toEqual(["A"]);
  });
});

describe("a sheet for a symbol", () => {
  it("has one port per pin, inputs at x 64 and outputs at x 480", () => {
    const sym = generateBlockSymbol(sheet(port("IN1", "In", 0, 0), port("OUT", "Out", 0, 16), port("EN", "BiDir", 0, 32)), "amp");
    sym.flags[1] = { ...sym.flags[1], pin: { ...sym.flags[1].pin!, just: "TOP" } };
    const s = sheetForSymbol(sym);
    expect(s.flags.map((f) => [f.name, f.iopin, f.x, f.y])).toEqual([["IN1", "In", 64, 64], ["EN", "BiDir", 64, 128], ["OUT", "Out", 480, 64]]);
    expect(schematicToDoc(schematicFromDoc(schematicToDoc(s).doc)).doc).toEqual(schematicToDoc(s).doc);
  });
});

describe("hierarchy checks", () => {
  const info = sheetInfo(sheet(port("A", "In", 0, 0), port("Y", "Out", 0, 16), port("n1", undefined, 0, 32)), "/amp.asc");
  it.each([
    ["missing sheet", ["A"], null, ["Block X1: there is no amp.asc next to its symbol or this schematic."]],
    ["pending", ["A"], "pending" as const, []],
    ["pin without net, port without pin", ["A", "Z"], info, ["Block X1: pin Z has no net of that name in amp.asc, so it is not connected.", "Block X1: port Y of amp.asc has no pin on the symbol."]],
    ["matching", ["a", "y"], info, []],
  ])("%s", (_n, p, s, want) => {
    expect(blockProblems("s1", "X1", "amp", p, s, true).map((x) => x.message)).toEqual(want);
  });
  it("a name with spaces is an error and a missing sheet stops there", () => {
    expect(blockProblems("s1", "X1", "my amp", ["A"], null, false).map((x) => x.key)).toEqual(["hier:space:s1", "hier:nosheet:s1"]);
  });
  it("a block whose sheet is this sheet or one above it is reported once, not followed", () => {
    const self = { ...info, path: "/p/amp.asc" };
    expect(blockProblems("s1", "X1", "amp", ["Z"], self, true, ["/p/top.asc", "/P/AMP.asc"]).map((x) => x.message)).toEqual([
      "Block X1: amp.asc places itself (directly or through another sheet), so its hierarchy isn't followed.",
    ]);
  });
  it("a sheet compares its own symbol's pins", () => {
    expect(sheetProblems("amp", ["A", "B"], info).map((x) => x.message)).toEqual(["amp.asy has pin B, but this sheet has no net named B.", "Port Y has no pin on amp.asy."]);
  });
});
