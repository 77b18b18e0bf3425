import { afterEach, beforeEach, describe, expect, it } from "vitest";
import resAsy from "../schematic/fixtures/res_asy.json";
import { SchematicDocument } from "../schematic/document";
import { Workspace } from "../documents/workspace";
import { installFakeHost, type FakeHost } from "../testing/fakeHost";
import { SymbolDocument, dropSchematicSymbolCaches } from "./document";

let fake: FakeHost;
beforeEach(() => {
  fake = installFakeHost();
});
afterEach(() => fake.uninstall());

describe("symbol document", () => {
  it("an untouched symbol hands the engine back the JSON it read", () => {
    const doc = new SymbolDocument(resAsy as Record<string, unknown>, "/lib/res.asy");
    expect(doc.doc).toEqual(resAsy);
    expect(doc.sheetPath).toBe("/lib/res.asc");
    expect(doc.isDirty).toBe(false);
  });

  it("placing two pins named IN gives IN and IN1, with orders after the existing pins, undoably", () => {
    const doc = new SymbolDocument(resAsy as Record<string, unknown>, "/lib/res.asy");
    const before = doc.record.flags.length;
    const add = (id: string) => doc.session.commit({ ...doc.record, flags: [...doc.record.flags, { id, x: 0, y: 0, name: "IN" }] });
    add("n1");
    add("n2");
    expect(doc.record.flags.slice(before).map((f) => [f.name, f.pin?.order])).toEqual([["IN", before + 1], ["IN1", before + 2]]);
    expect(doc.isDirty).toBe(true);
    doc.session.undo();
    expect(doc.record.flags).toHaveLength(before + 1);
  });

  it("a new symbol is an empty CELL with a draft name", () => {
    const doc = new SymbolDocument(null, null);
    expect(doc.title).toMatch(/^Symbol\d+\.asy$/);
    expect(doc.doc).toMatchObject({ symbol_type: { value: "Cell" }, items: [] });
  });

  it("saving writes the symbol and makes open schematics drop their symbol caches", async () => {
    const saved: unknown[] = [];
    fake.engine.symbol_save = (a) => void saved.push(a);
    const ws = new Workspace();
    const sch = new SchematicDocument(null, "/p/top.asc");
    ws.open(sch);
    let invalidated = 0;
    const orig = sch.session.symbols.invalidate.bind(sch.session.symbols);
    sch.session.symbols.invalidate = () => {
      invalidated++;
      orig();
    };
    dropSchematicSymbolCaches(ws);
    expect(invalidated).toBe(1);
    const doc = new SymbolDocument(resAsy as Record<string, unknown>, null);
    await doc.save("/p/res.asy");
    expect(saved).toEqual([{ path: "/p/res.asy", symbol: resAsy }]);
    expect(doc.title).toBe("res.asy");
  });
});

describe("a read-only folder", () => {
  it("the save fails with the file's error in a toast; the symbol stays as it was, unsaved", async () => {
    const { saveDoc } = await import("../documents/files");
    const { toasts } = await import("../dialogs/toasts");
    toasts.set([]);
    fake.engine.symbol_save = () => {
      throw new Error("/ro/res.asy: Permission denied (os error 13)");
    };
    const doc = new SymbolDocument(resAsy as Record<string, unknown>, "/ro/res.asy");
    doc.session.commit({ ...doc.record, flags: [...doc.record.flags, { id: "n1", x: 0, y: 0, name: "IN" }] });
    const value = doc.record;
    expect(await saveDoc(doc)).toBe(false);
    expect(toasts.get().map((t) => t.message)).toEqual(["Save failed: /ro/res.asy: Permission denied (os error 13)"]);
    expect([doc.path, doc.isDirty, doc.record]).toEqual(["/ro/res.asy", true, value]);
  });
});

describe("odd symbol files", () => {
  it("unknown lines, an unnamed pin, 1,000 pins, a zero-radius arc and UTF-16LE text come back unchanged", () => {
    const items: Record<string, unknown>[] = [
      { type: "unknown", line: "FROBNICATE 1 2", raw: "FROBNICATE 1 2\r\n" },
      { type: "shape", kind: "Arc", width: "Normal", p1: { x: 0, y: 0 }, p2: { x: 0, y: 0 }, arc: [{ x: 0, y: 0 }, { x: 0, y: 0 }], raw: "ARC Normal 0 0 0 0 0 0 0 0\r\n" },
      { type: "pin", pos: { x: 0, y: 0 }, just: "Left", offset: 8, attrs: [{ key: "SpiceOrder", value: "1", raw: "PINATTR SpiceOrder 1\r\n" }], raw: "PIN 0 0 LEFT 8\r\n" },
    ];
    for (let i = 0; i < 1000; i++) {
      items.push({ type: "pin", pos: { x: 16 * i, y: 0 }, just: "Left", offset: 8, attrs: [{ key: "PinName", value: "p" + i, raw: `PINATTR PinName p${i}\r\n` }, { key: "SpiceOrder", value: String(i + 2), raw: `PINATTR SpiceOrder ${i + 2}\r\n` }], raw: `PIN ${16 * i} 0 LEFT 8\r\n` });
    }
    const asy = { version: { value: "4", raw: "Version 4\r\n" }, symbol_type: { value: "Cell", raw: "SymbolType CELL\r\n" }, items, source: { encoding: "utf16-le", newline: "crlf", final_newline: true } };
    const doc = new SymbolDocument(asy, "/p/odd.asy");
    expect(doc.doc).toEqual(asy);
    expect(doc.record.flags).toHaveLength(1001);
    expect(doc.session.scene().flags).toHaveLength(1001);
  });
});

describe("status hints", () => {
  it("select, pin, window, text and draw modes each explain themselves", async () => {
    const { symbolHint } = await import("./commands");
    const doc = new SymbolDocument(null, null);
    const s = doc.session;
    expect(symbolHint(s, doc)).toMatch(/^Click a pin, shape or text to select it · drag to move it · right-click a pin or text to edit it, empty space for the symbol menu · .*pins snap to the 16-unit grid$/);
    s.editor.startPlaceFlag("IN");
    expect(symbolHint(s, doc)).toBe("Click on the grid to place the pin (repeats with the next netlist position) · Esc or right-click to stop");
    expect(s.editor.modeLabel()).toBe("Place pin IN");
    s.editor.escape();
    doc.edit.pendingWindow = { id: 3, label: "Value" };
    s.editor.startPlaceText("Value", "comment");
    expect(symbolHint(s, doc)).toBe("Click where the attribute's value shows on placed parts · Esc to cancel");
    expect(s.editor.modeLabel()).toBe("Place attribute window");
    s.editor.escape();
    doc.edit.pendingWindow = null;
    s.editor.startDraw("LINE");
    expect(symbolHint(s, doc)).toBe("Click two points · Esc to exit · hold Ctrl for off-grid points");
  });
});

describe("schematic-only actions", () => {
  it("switching a symbol text to a directive does nothing", () => {
    const doc = new SymbolDocument(resAsy as Record<string, unknown>, "/lib/res.asy");
    const t = { id: "tx", x: 0, y: 0, just: "Left", size: 2, kind: "comment" as const, text: "body", plain: true };
    doc.session.commit({ ...doc.record, texts: [...doc.record.texts, t] });
    const before = doc.record;
    doc.session.toggleTextKind("tx");
    expect(doc.record).toBe(before);
  });
});
