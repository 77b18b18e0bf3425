import { act } from "react";
import { beforeEach, describe, expect, it } from "vitest";
import { toasts } from "../dialogs/toasts";
import { SchematicDocument } from "../schematic/document";
import { workspace } from "../documents/workspace";
import { emptySchematic, getAttr, schematicToDoc, type SymbolInst } from "../schematic/records";
import { installFakeHost, type FakeHost } from "../testing/fakeHost";
import { flush, mount, typeInto, type Mounted, unmountAfterEach } from "../testing/render";
import { designOf } from "../run/service";
import { PropertyPanel } from "./PropertyPanel";

let fake: FakeHost;
let m: Mounted | null = null;
const res = (id: string, name: string, value: string): SymbolInst => ({ id, name: "res", x: 0, y: 0, orient: "R0", windows: [], attrs: [["InstName", name], ["Prefix", "R"], ["Value", value]] });

beforeEach(() => {
  fake = installFakeHost();
  fake.engine.schematic_nets = () => ({ nets: [] });
  fake.engine.symbols_load = (a) => a.names.map(() => null);
  toasts.set([]);
});
unmountAfterEach(() => {
  for (const d of workspace.allDocs()) workspace.close(d.id);
  fake.uninstall();
});

function open(symbols: SymbolInst[], texts: { id: string; text: string; kind: "directive" | "comment" }[] = []): SchematicDocument {
  const rec = { ...emptySchematic(), symbols, texts: texts.map((t) => ({ ...t, x: 0, y: 0, just: "Left", size: 2 })) };
  const doc = new SchematicDocument(schematicToDoc(rec).doc, null);
  workspace.open(doc);
  m = mount(<PropertyPanel />);
  return doc;
}
const input = (label: string) => m!.container.querySelector<HTMLInputElement | HTMLTextAreaElement>(`[aria-label="${label}"]`)!;
function commit(label: string, text: string): void {
  const el = input(label);
  act(() => el.focus());
  typeInto(el, text);
  act(() => el.blur());
}
const ids = (doc: SchematicDocument) => doc.session.schematic().symbols.map((s) => s.id);
const values = (doc: SchematicDocument) => doc.session.schematic().symbols.map((s) => getAttr(s.attrs, "Value"));

describe("property panel", () => {
  it("sets a value on three differing resistors as one undo step", async () => {
    const doc = open([res("a", "R1", "1k"), res("b", "R2", "2k"), res("c", "R3", "3k")]);
    act(() => doc.session.editor.selectIds(ids(doc)));
    await flush();
    expect(m!.container.textContent).toContain("3 parts selected");
    expect(input("Value").value).toBe("");
    expect(input("Value").placeholder).toBe("—");
    commit("Value", "1k");
    expect(values(doc)).toEqual(["1k", "1k", "1k"]);
    act(() => doc.session.undo());
    expect(values(doc)).toEqual(["1k", "2k", "3k"]);
  });

  it("refuses a name another part has, in any case, and renames as one step", async () => {
    const doc = open([res("a", "R1", "1k"), res("b", "R2", "2k")]);
    act(() => doc.session.editor.selectIds(ids(doc).slice(0, 1)));
    await flush();
    expect(m!.container.querySelector(".vm-pp-section h4 span")!.textContent).toBe("Resistor");
    commit("Name", "r2");
    expect(toasts.get().map((t) => t.message)).toEqual(["Another part is already called r2."]);
    expect(getAttr(doc.session.schematic().symbols[0].attrs, "InstName")).toBe("R1");
    commit("Name", "R3");
    expect(getAttr(doc.session.schematic().symbols[0].attrs, "InstName")).toBe("R3");
    act(() => doc.session.undo());
    expect(getAttr(doc.session.schematic().symbols[0].attrs, "InstName")).toBe("R1");
  });

  it("lists simulation directives, not comments, for a fresh sheet with nothing selected", async () => {
    open([], [{ id: "t1", text: ".param a=1", kind: "directive" }, { id: "t2", text: ".tran is only a note", kind: "comment" }]);
    await flush();
    expect((input("Folder") as HTMLInputElement).value).toBe("Not saved yet");
    const fields = [...m!.container.querySelectorAll<HTMLTextAreaElement>("textarea")].map((t) => t.value);
    expect(fields).toEqual([".param a=1"]);
  });

  it("shows the top sheet's analysis in a block's view, however deep, and edits it there", async () => {
    const sheet = (texts: { id: string; text: string }[], path: string) =>
      new SchematicDocument(schematicToDoc({ ...emptySchematic(), texts: texts.map((t) => ({ ...t, kind: "directive" as const, x: 0, y: 0, just: "Left", size: 2 })) }).doc, path);
    const top = sheet([{ id: "t", text: ".tran 1m" }], "/w/top.asc");
    const x1 = sheet([], "/w/amp.asc");
    x1.block = { parentId: top.id, prefix: "x1", instId: "a" };
    const x2 = sheet([], "/w/stage.asc");
    x2.block = { parentId: x1.id, prefix: "x1:x2", instId: "b" };
    for (const d of [top, x1, x2]) workspace.open(d);
    m = mount(<PropertyPanel />);
    for (const view of [x1, x2]) {
      act(() => workspace.activate(view.id));
      await flush();
      expect(m.container.textContent).not.toContain("No analysis yet");
      expect(m.container.textContent).toContain("From the top sheet, top.asc");
      expect([...m.container.querySelectorAll<HTMLTextAreaElement>("textarea")].map((t) => t.value)).toEqual([".tran 1m"]);
    }
    commit("Directive", ".tran 2m");
    expect(top.session.schematic().texts.map((t) => t.text)).toEqual([".tran 2m"]);
    expect(x2.session.schematic().texts).toEqual([]);
    // And the top sheet is what a run from the deepest view simulates.
    expect(designOf(x2)).toBe(top);
  });
});
