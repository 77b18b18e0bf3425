import { describe, expect, it } from "vitest";
import resAsy from "../schematic/fixtures/res_asy.json";
import { type Flag, type SchematicRecord, emptySymbol, symbolRecordFromDoc, symbolRecordToDoc } from "../schematic/records";
import {
  applyAttributes, applyPinEdit, applyPinOrder, applyWindowEdit, initialEditState, movePin, netlistPreview, normalizeCommit, pinJust, pinsByOrder, symbolChecks,
} from "./model";

type J = Record<string, unknown>;
const pin = (id: string, name: string, order: number, x = 0, y = 0): Flag => ({ id, x, y, name, pin: { just: "LEFT", offset: 8, order, attrs: [] } });
const withPins = (...flags: Flag[]): SchematicRecord => ({ ...emptySymbol(), flags });
const withAttrs = (rec: SchematicRecord, attrs: [string, string][], type = "CELL"): SchematicRecord => ({
  ...rec, symbol: { type, typeRaw: null, hasType: true, attrs: attrs.map(([key, value]) => ({ key, value })) },
});

describe("symbol record", () => {
  it("engine JSON → editor record → engine JSON is identical", () => {
    expect(symbolRecordToDoc(symbolRecordFromDoc(resAsy as J))).toEqual(resAsy);
  });
});

describe("commit rules", () => {
  it("new pins get unique names ignoring case and the next free order", () => {
    const prev = withPins(pin("a", "IN", 1), pin("b", "a", 2));
    const next = withPins(...prev.flags, { id: "c", x: 0, y: 0, name: "IN" }, { ...pin("d", "A", 2) }, { id: "e", x: 0, y: 0, name: "IN1" });
    const out = normalizeCommit(prev, next, initialEditState());
    expect(out.flags.map((f) => [f.name, f.pin?.order])).toEqual([["IN", 1], ["a", 2], ["IN1", 3], ["A1", 4], ["IN2", 5]]);
  });

  it("a new pin takes the pending placement", () => {
    const st = { ...initialEditState(), pendingPin: { just: "RIGHT", offset: 4, order: 7 } };
    const out = normalizeCommit(withPins(), withPins({ id: "c", x: 0, y: 0, name: "Q" }), st);
    expect(out.flags[0].pin).toMatchObject({ just: "RIGHT", offset: 4, order: 7 });
  });

  it("the pending window turns the first new text with its label into the window", () => {
    const st = { ...initialEditState(), pendingWindow: { id: 3, label: "Value" } };
    const t = { id: "t1", x: 5, y: 6, just: "Left", size: 2, kind: "comment" as const, text: "Value" };
    const out = normalizeCommit(emptySymbol(), { ...emptySymbol(), texts: [t] }, st);
    expect(out.texts[0]).toMatchObject({ text: "", window: 3 });
    expect(st.pendingWindow).toBeNull();
  });

  it("new shapes take a non-default line style while drawing", () => {
    const st = { ...initialEditState(), lineStyle: { style: 2, width: "Wide" as const } };
    const g = { id: "g1", type: "LINE", width: "Normal", pts: [0, 0, 16, 0] };
    const out = normalizeCommit(emptySymbol(), { ...emptySymbol(), shapes: [g] }, st, true);
    expect(out.shapes[0]).toMatchObject({ style: 2, width: "Wide" });
  });
});

describe("pin order", () => {
  it("setting pin 3's position to 1 gives the former pin 1 position 3", () => {
    const rec = withPins(pin("a", "A", 1), pin("b", "B", 2), pin("c", "C", 3));
    const out = applyPinEdit(rec, "c", { name: "C", just: "LEFT", offset: 8, order: 1 });
    expect(out.flags.map((f) => f.pin?.order)).toEqual([3, 2, 1]);
  });

  it("moving rows renumbers 1, 2, … and reports no change when the order stays", () => {
    const rec = withPins(pin("a", "A", 1), pin("b", "B", 2), pin("c", "C", 3));
    const ids = movePin(pinsByOrder(rec).map((f) => f.id), 2, -1);
    expect(ids).toEqual(["a", "c", "b"]);
    expect(applyPinOrder(rec, ids)?.flags.map((f) => f.pin?.order)).toEqual([1, 3, 2]);
    expect(applyPinOrder(rec, ["a", "b", "c"])).toBeNull();
    expect(movePin(ids, 0, -1)).toBe(ids);
  });

  it.each([["Hidden", false, "NONE"], ["Left", false, "LEFT"], ["Top", true, "VTOP"]] as const)("placement %s rotated %s is %s", (side, rot, want) => {
    expect(pinJust(side, rot)).toBe(want);
  });
});

describe("netlist line preview", () => {
  const ab = withPins(pin("a", "A", 1), pin("b", "B", 2));
  it.each([
    ["R with value", withAttrs(ab, [["Prefix", "R"], ["InstName", "R"], ["Value", "1k"]]), ["R1 N(A) N(B) 1k"]],
    ["X named U", withAttrs(ab, [["Prefix", "X"], ["InstName", "U"], ["Value", "opamp"]]), ["X§U1 N(A) N(B) opamp"]],
    ["block", withAttrs(ab, [], "BLOCK"), ["X§X1 N(A) N(B) amp"]],
    ["no prefix", withAttrs(ab, []), ["(not netlisted: no Prefix)"]],
    ["model file", withAttrs(ab, [["Prefix", "X"], ["Value", "lt1001"], ["ModelFile", "v.lib"], ["SpiceLine", "a=1   b=2"]]), ["X§X1 N(A) N(B) lt1001 a=1 b=2", ".lib v.lib"]],
    ["library from SpiceModel", withAttrs(ab, [["Prefix", "X"], ["SpiceModel", "lib.sub"], ["Value", "x"], ["Value2", "opamp g=1"]]), ["X§X1 N(A) N(B) opamp g=1", ".lib lib.sub"]],
    ["unnamed pin", withAttrs(withPins(pin("a", "", 1)), [["Prefix", "D"], ["Value", "1N4148"]]), ["D1 N(?) 1N4148"]],
  ])("%s", (_n, rec, want) => {
    expect(netlistPreview(rec, "amp")).toEqual(want);
  });
});

describe("attributes", () => {
  const part = { type: "CELL", typeRaw: "SymbolType CELL\n", hasType: true, attrs: [{ key: "Value", value: "1k", raw: "SYMATTR Value 1k\n" }, { key: "Prefix", value: "R" }] };
  it("clearing a value removes it, a new value is appended, a new type drops the raw line", () => {
    const out = applyAttributes(part, { type: "BLOCK", attrs: [["Value", ""], ["Prefix", "R"], ["SpiceLine", "tc=1"]] });
    expect(out?.attrs).toEqual([{ key: "Prefix", value: "R" }, { key: "SpiceLine", value: "tc=1" }]);
    expect(out?.typeRaw).toBeNull();
  });
  it("no change gives null", () => {
    expect(applyAttributes(part, { type: "CELL", attrs: [["Value", "1k"], ["Prefix", "R"], ["Description", ""]] })).toBeNull();
  });
  it.each([
    ["the attributes dialog", "Description", (rec: SchematicRecord) => ({ ...rec, symbol: applyAttributes(rec.symbol!, { type: "CELL", attrs: [["Value", "1k"], ["Prefix", "R"], ["Description", "new"]] })! })],
    ["a window's dialog", "Value", (rec: SchematicRecord) => applyWindowEdit(rec, rec.texts.find((t) => t.window === 3)!, { value: "new", just: "Left", size: 2, remove: false })],
  ])("an attribute edited through %s stays where the file had it, only its line new", (_n, key, edit) => {
    const out = symbolRecordToDoc(edit(symbolRecordFromDoc(resAsy as J)));
    const want = (resAsy as { items: J[] }).items.map((it) => (it.key === key ? { ...it, value: "new" } : it));
    expect(out.items).toEqual(want);
  });
  it("a window's value edit sets every attribute of that name, remove deletes the window", () => {
    const rec = { ...symbolRecordFromDoc(resAsy as J) };
    const win = rec.texts.find((t) => t.window === 3)!;
    const out = applyWindowEdit(rec, win, { value: "2k", just: "Right", size: 3, remove: false });
    expect(out.symbol?.attrs.find((a) => a.key === "Value")?.value).toBe("2k");
    expect(out.texts.find((t) => t.id === win.id)).toMatchObject({ just: "Right", size: 3 });
    expect(applyWindowEdit(rec, win, { value: "1k", just: "Left", size: 2, remove: true }).texts.some((t) => t.id === win.id)).toBe(false);
  });
});

describe("symbol checks", () => {
  const codes = (rec: SchematicRecord) => symbolChecks(rec).map((c) => c.code);
  it("Prefix M with two pins breaks the pin count", () => {
    const c = symbolChecks(withAttrs(withPins(pin("a", "D", 1), pin("b", "G", 2)), [["Prefix", "M"], ["Value", "x"]]));
    expect(c.find((x) => x.code === "pin-count")?.message).toBe("Prefix M needs 3 or 4 pins, but the symbol has 2.");
  });
  it("order gaps warn unless the prefix is A", () => {
    const rec = withPins(pin("a", "A", 1), pin("b", "B", 2), pin("c", "C", 4));
    expect(symbolChecks(withAttrs(rec, [["Prefix", "X"], ["Value", "s"]])).find((x) => x.code === "gaps")?.message).toBe(
      "Netlist positions 3 have no pin; they will be netlisted as missing pins.",
    );
    expect(codes(withAttrs(rec, [["Prefix", "A"]]))).not.toContain("gaps");
  });
  it("pin names, grid and duplicates", () => {
    const rec = withAttrs(withPins(pin("a", "", 1), pin("b", "x y", 2, 5, 0), pin("c", "n", 2), pin("d", "N", 3)), [["Prefix", "X"]]);
    expect(codes(rec)).toEqual(["no-subckt", "noname:a", "space:b", "grid:b", "dupname:n", "duporder:2"]);
  });
  it("a block with attributes other than Description warns", () => {
    expect(symbolChecks(withAttrs(withPins(), [["Value", "v"], ["Description", "d"]], "BLOCK"))[0].message).toMatch(/^A block symbol for a sheet takes no attributes; Value would/);
  });
});

describe("dialog answers", () => {
  it("the pin dialog keeps the old position and distance for bad numbers and trims the name", async () => {
    const { pinAnswer } = await import("./dialogs");
    const init = { name: "A", order: 2, just: "LEFT", offset: 8 };
    expect(pinAnswer(init, { name: " B ", order: "1.5", side: "Right", rotated: true, offset: "x" })).toEqual({ name: "B", order: 2, just: "VRIGHT", offset: 8 });
    expect(pinAnswer(init, { name: "B", order: "3", side: "Hidden", rotated: true, offset: "-4" })).toEqual({ name: "B", order: 3, just: "NONE", offset: 0 });
  });
  it("the attributes table lists the common keys, then the symbol's others", async () => {
    const { attributeRows } = await import("./dialogs");
    const rows = attributeRows([{ key: "value", value: "1k" }, { key: "Foo", value: "x" }], false);
    expect(rows.map((r) => r[0])).toEqual(["Prefix", "InstName", "SpiceModel", "Value", "Value2", "SpiceLine", "SpiceLine2", "Description", "ModelFile", "Foo"]);
    expect(rows[3][1]).toBe("1k");
  });
  it("the attributes dialog shows rare attributes only when asked or when they have a value", async () => {
    const { createElement } = await import("react");
    const { ModalHost } = await import("../dialogs/modal");
    const { answerDialog, flush, mount } = await import("../testing/render");
    const { openAttributesDialog } = await import("./dialogs");
    const m = mount(createElement(ModalHost));
    const labels = () => [...document.querySelectorAll(".vm-table tbody tr td:first-child")].map((td) => td.textContent);
    const answer = openAttributesDialog(withAttrs(withPins(), [["SpiceLine3", "x=1"]]), "amp");
    await flush();
    expect(labels()).toEqual(["Prefix", "InstName", "SpiceModel", "Value", "Value2", "SpiceLine", "SpiceLine2", "Description", "ModelFile", "SpiceLine3"]);
    const every = [...document.querySelectorAll<HTMLInputElement>(".vm-dialog input[type=checkbox]")].find((b) => b.parentElement?.textContent?.includes("Show every known attribute"))!;
    every.click();
    await flush();
    expect(labels().slice(9)).toEqual(["Def_Sub", "SpiceLine3"]);
    await answerDialog("OK");
    expect((await answer)!.attrs.filter(([, v]) => v)).toEqual([["SpiceLine3", "x=1"]]);
    m.unmount();
  });
});

describe("model file", () => {
  it("a file in the symbol's folder is stored by name, others by full path; a value names a file", async () => {
    const { modelFileRef, modelFilePath } = await import("./dialogs");
    expect(modelFileRef("/p/sym/v.lib", "/p/sym")).toBe("v.lib");
    expect(modelFileRef("/q/v.lib", "/p/sym")).toBe("/q/v.lib");
    expect(modelFilePath("v.lib", "/p/sym")).toBe("/p/sym/v.lib");
    expect(modelFilePath("C:\\m\\v.lib", "/p")).toBe("C:\\m\\v.lib");
    expect(modelFilePath(" ", "/p")).toBeNull();
    expect(modelFilePath("v.lib", null)).toBeNull();
  });
});
