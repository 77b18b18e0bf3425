import { describe, expect, it } from "vitest";
import rc from "./fixtures/rc_filter.json";
import u16 from "./fixtures/utf16_crlf.json";
import resAsy from "./fixtures/res_asy.json";
import {
  emptySchematic, getAttr, instNameProblem, netMapFrom, schematicFromDoc, schematicToDoc, setAttr, symbolDefFromDoc, symbolRecordFromDoc, symbolRecordToDoc,
} from "./records";

type J = Record<string, unknown>;

describe("schematic records", () => {
  it.each([["rc_filter", rc], ["utf16 crlf", u16]])("%s round-trips to the same engine JSON", (_n, doc) => {
    expect(schematicToDoc(schematicFromDoc(doc as J)).doc).toEqual(doc);
  });

  it("a UTF-16LE CRLF sheet changed in one attribute differs in exactly that item", () => {
    const rec = schematicFromDoc(u16 as J);
    rec.symbols = rec.symbols.map((s) => ({ ...s, attrs: setAttr(s.attrs, "Value", "2k") }));
    const out = schematicToDoc(rec).doc as { items: J[] };
    const orig = (u16 as { items: J[] }).items;
    const changed = out.items.map((it, i) => JSON.stringify(it) !== JSON.stringify(orig[i]));
    expect(changed.filter(Boolean)).toHaveLength(1);
    const sym = out.items.find((i) => i.type === "symbol") as { attrs: J[] };
    expect(sym.attrs[1]).toEqual({ key: "Value", value: "2k" });
    expect(sym.attrs[0].raw).toBe("SYMATTR InstName R1\r\n");
    expect(out).toMatchObject({ source: { encoding: "utf16-le", newline: "crlf" } });
  });

  it("reads texts, windows without size, unknown lines and odd ports", () => {
    const rec = schematicFromDoc(u16 as J);
    expect(rec.texts.map((t) => [t.kind, t.text, !!t.plain])).toEqual([["comment", "a\\\nb", false], ["comment", "plain", true]]);
    expect(rec.symbols[0].windows[0]).toMatchObject({ size: 2, sizeOmitted: true });
    expect(rec.file?.unknown.map((u) => u.line)).toEqual(["BOGUS line here"]);
    expect(rec.flags[1].iopin).toBe("Weird");
    expect(rec.shapes[1].pts).toEqual([0, 0, 32, 32, 0, 16, 32, 16]);
  });

  it("new items follow the file's items in type order", () => {
    const rec = schematicFromDoc(rc as J);
    rec.texts.push({ id: "tn", x: 0, y: 0, just: "Left", size: 2, kind: "comment", text: "new\nline" });
    rec.wires.push({ id: "wn", x1: 0, y1: 0, x2: 16, y2: 0 });
    const { doc, ids } = schematicToDoc(rec);
    const items = (doc as { items: J[] }).items;
    expect(ids.slice(-2)).toEqual(["wn", "tn"]);
    expect(items[items.length - 1]).toEqual({ type: "text", pos: { x: 0, y: 0 }, just: "Left", size: 2, text: ";new\\nline" });
  });

  it("a new schematic writes version 4 and the default sheet; a file without SHEET stays without", () => {
    const d = schematicToDoc(emptySchematic()).doc as J;
    expect(d.version).toEqual({ value: "4", raw: null });
    expect(d.sheet).toMatchObject({ number: 1, width: 880, height: 680 });
    const noSheet = { ...(rc as J), sheet: null };
    expect((schematicToDoc(schematicFromDoc(noSheet)).doc as J).sheet).toBeNull();
  });

  it("attribute lookup takes the last match and setting replaces the first", () => {
    const pairs: [string, string][] = [["Value", "1"], ["value", "2"]];
    expect(getAttr(pairs, "VALUE")).toBe("2");
    expect(setAttr(pairs, "Value", "3")).toEqual([["Value", "3"], ["value", "2"]]);
  });
});

describe("symbol records", () => {
  it("reads the drawing record of a symbol", () => {
    const def = symbolDefFromDoc(resAsy as J, "res", "/lib/res.asy");
    expect(def.type).toBe("CELL");
    expect(def.pins.map((p) => [p.x, p.y, p.order])).toEqual([[16, 16], [16, 96]].map((p, i) => [...p, i + 1]));
    expect(def.windows.map((w) => w.id)).toEqual([0, 3]);
  });

  it("round-trips a symbol editor record, numbers pins without SpiceOrder and leaves them without it until edited", () => {
    const rec = symbolRecordFromDoc(resAsy as J);
    expect(symbolRecordToDoc(rec)).toEqual(resAsy);
    const doc = {
      version: null, symbol_type: null, items: [1, 2, 3].map((n) => ({ type: "pin", pos: { x: n, y: 0 }, just: "Left", offset: 8, attrs: n === 3 ? [] : [{ key: "SpiceOrder", value: String(n) }] })),
    };
    const r = symbolRecordFromDoc(doc);
    expect(r.flags[2].pin?.order).toBe(3);
    const back = symbolRecordToDoc(r) as { items: { attrs: J[] }[] };
    expect(back.items[2].attrs).toEqual([]);
    r.flags[2] = { ...r.flags[2], name: "C", pin: { ...r.flags[2].pin!, order: 4 } };
    const edited = symbolRecordToDoc(r) as { items: { attrs: J[] }[] };
    expect(edited.items[2].attrs).toEqual([{ key: "PinName", value: "C" }, { key: "SpiceOrder", value: "4" }]);
  });
});

describe("net map", () => {
  it("maps indexes to ids and merges repeated net names", () => {
    const ids = ["w1", "f1", "s1", null];
    const map = netMapFrom(
      { pin_names: [[2, ["A", "B"]]], nets: [{ name: "n1", wires: [0], flags: [], pins: [[2, 0]] }, { name: "n1", wires: [], flags: [1], pins: [[2, 7]] }, { name: "", wires: [3] }], elements: [[2, "R1"], [9, "X"]] },
      ids,
    );
    expect(map.netItems.get("n1")).toEqual(["w1", "f1"]);
    expect(map.pinNets.get("s1")).toEqual(["n1", ""]);
    expect(map.elements.get("s1")).toBe("R1");
  });
});

describe("instance names", () => {
  it.each([
    ["R1", null],
    ["s.dc", null],
    ["X§U1", null],
    ["  R2 ", null],
    ["", null],
    ["s.dc V1 0 5 10m", "at its first blank"],
    ["R\t1", "at its first blank"],
    ["R(1)", 'ends a name at "("'],
    ["R=1", 'ends a name at "="'],
    ["R{a}", 'ends a name at "{"'],
    ["R;1", 'reads ";" as the start of a comment'],
    ["R$1", 'reads "$" as the start of a comment'],
    ['R"1', "a quote mark"],
  ])("%j: %s", (name, why) => {
    const p = instNameProblem(name);
    if (why === null) expect(p).toBeNull();
    else expect(p).toContain(why);
  });
});
