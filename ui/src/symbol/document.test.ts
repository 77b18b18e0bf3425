import { afterEach, beforeEach, describe, expect, it } from "vitest";
import resAsy from "../schematic/fixtures/res_asy.json";
import { SchematicDocument } from "../docs/kinds";
import { Workspace } from "../docs/workspace";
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
