import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { diagnosticRulesChanged, diagnosticsOf } from "../schematic/diagnostics";
import { toasts } from "../dialogs/toasts";
import { SchematicDocument } from "../schematic/document";
import { Workspace } from "../documents/workspace";
import { emptySchematic, schematicToDoc, symbolRecordFromDoc, symbolRecordToDoc } from "../schematic/records";
import { installFakeHost, type FakeHost } from "../testing/fakeHost";
import { generateBlockSymbol } from "./hierarchy";
import { hierarchyProblems, openSheetView, registerHierarchy, syncSymbol, upToParent, watchSheetEdits } from "./hierarchyCommands";
import { runProblemFix } from "../schematic/diagnostics";
import { flush, mount } from "../testing/render";
import { workspace } from "../documents/workspace";
import { ProblemsPanel } from "../run/panels";
import { createElement } from "react";
import { clearHierarchyCaches } from "./sheets";

let fake: FakeHost;
const sheet = (ports: [string, string][]) => ({ ...emptySchematic(), flags: ports.map(([name, iopin], i) => ({ id: "f" + i, x: 0, y: i * 16, name, iopin })) });
const toastTexts = () => toasts.get().map((t) => t.message);

beforeEach(() => {
  fake = installFakeHost();
  toasts.set([]);
  clearHierarchyCaches();
});
afterEach(() => fake.uninstall());

describe("updating a block symbol on disk", () => {
  const two = sheet([["A", "In"], ["Y", "Out"]]);
  let saved: { path: string; symbol: Record<string, unknown> }[];
  beforeEach(() => {
    saved = [];
    fake.engine.symbol_save = (a) => void saved.push(a);
    fake.engine.symbol_read = () => symbolRecordToDoc(generateBlockSymbol(two, "amp"));
  });

  it("writes nothing when the pins already match", async () => {
    fake.engine.schematic_open = () => ({ schematic: schematicToDoc(two).doc });
    await syncSymbol("/p/amp.asy", "/p/amp.asc", new Workspace());
    expect(saved).toEqual([]);
    expect(toastTexts()).toEqual(["amp.asy already matches the sheet's ports."]);
  });

  it("writes the symbol with a pin for the new port", async () => {
    fake.engine.schematic_open = () => ({ schematic: schematicToDoc(sheet([["A", "In"], ["Y", "Out"], ["B", "In"]])).doc });
    await syncSymbol("/p/amp.asy", "/p/amp.asc", new Workspace());
    expect(saved.map((s) => s.path)).toEqual(["/p/amp.asy"]);
    expect(symbolRecordFromDoc(saved[0].symbol).flags.map((f) => [f.name, f.pin?.order])).toEqual([["A", 1], ["Y", 2], ["B", 3]]);
    expect(toastTexts()).toEqual(["Updated the pins of amp.asy to match amp.asc."]);
  });
});

describe("block checks and their Update symbol fix", () => {
  it("is offered on a port without a pin and writes the symbol with the new pin", async () => {
    const amp = sheet([["A", "In"], ["B", "In"]]);
    let symbol = symbolRecordToDoc(generateBlockSymbol(sheet([["A", "In"]]), "amp"));
    fake.put("/p/amp.asc", "Version 4\n");
    fake.put("/p/amp.asy", "Version 4\n");
    fake.engine.schematic_open = () => ({ schematic: schematicToDoc(amp).doc });
    fake.engine.symbols_load = (a) => a.names.map(() => ({ symbol, path: "/p/amp.asy" }));
    fake.engine.symbol_read = () => symbol;
    fake.engine.symbol_save = (a) => void (symbol = a.symbol);
    const top = { ...emptySchematic(), symbols: [{ id: "s1", name: "amp", x: 0, y: 0, orient: "R0", windows: [], attrs: [["InstName", "X1"]] as [string, string][] }] };
    const doc = new SchematicDocument(schematicToDoc(top).doc, "/p/top.asc");
    const problems = async () => {
      for (let i = 0; i < 20; i++) {
        const list = hierarchyProblems(doc.session);
        if (list.length) return list;
        await flush();
      }
      return [];
    };
    const list = await problems();
    const id = doc.session.schematic().symbols[0].id;
    expect(list.map((p) => [p.key, p.message, p.fix?.label])).toEqual([[`hier:port:${id}:B`, "Block X1: port B of amp.asc has no pin on the symbol.", "Update symbol"]]);
    // The Problems panel offers the fix on the problem's row.
    const unregister = registerHierarchy();
    workspace.open(doc);
    const panel = mount(createElement(ProblemsPanel));
    try {
      let button: HTMLButtonElement | undefined;
      for (let i = 0; i < 40 && !button; i++) {
        diagnosticsOf(doc.session).runNow();
        await flush();
        button = [...panel.container.querySelectorAll<HTMLButtonElement>(".run-problem-fix")].find((b) => b.textContent === "Update symbol");
      }
      expect(button).toBeDefined();
      button!.click();
      for (let i = 0; i < 20 && !toastTexts().length; i++) await flush();
    } finally {
      panel.unmount();
      workspace.close(doc.id);
      unregister();
    }
    expect(symbolRecordFromDoc(symbol).flags.map((f) => f.name)).toEqual(["A", "B"]);
    expect(toastTexts()).toEqual(["Updated the pins of amp.asy to match amp.asc."]);
  });

  it("a block whose sheet can't be read is reported as having none", async () => {
    fake.put("/p/amp.asc", "Version 4\n");
    fake.engine.schematic_open = () => {
      throw new Error("/p/amp.asc: Permission denied (os error 13)");
    };
    const blockSym = symbolRecordToDoc(generateBlockSymbol(sheet([["A", "In"]]), "amp"));
    fake.engine.symbols_load = (a) => a.names.map(() => ({ symbol: blockSym, path: "/p/amp.asy" }));
    const top = { ...emptySchematic(), symbols: [{ id: "s1", name: "amp", x: 0, y: 0, orient: "R0", windows: [], attrs: [["InstName", "X1"]] as [string, string][] }] };
    const doc = new SchematicDocument(schematicToDoc(top).doc, "/p/top.asc");
    let list = hierarchyProblems(doc.session);
    for (let i = 0; i < 20 && !list.length; i++) {
      await flush();
      list = hierarchyProblems(doc.session);
    }
    expect(list.map((p) => [p.message, p.fix])).toEqual([["Block X1: there is no amp.asc next to its symbol or this schematic.", undefined]]);
  });

  it("shows a failure of the fix as an error", async () => {
    await runProblemFix({ key: "k", kind: "hierarchy", severity: "error", message: "m", ids: [], at: null, fix: { label: "Update symbol", run: () => Promise.reject(new Error("disk full")) } });
    expect(toastTexts()).toEqual(["Update symbol failed: disk full"]);
  });
});

describe("block views", () => {
  const topSheet = () => {
    fake.engine.schematic_open = () => ({ schematic: schematicToDoc(sheet([])).doc });
    fake.put("/p/amp.asc", "Version 4\n");
    const ws = new Workspace();
    const top = new SchematicDocument(null, "/p/top.asc");
    ws.open(top);
    return { ws, top };
  };
  it("open once per instance with the prefix in the title, and go back up to the parent", async () => {
    const { ws, top } = topSheet();
    const view = await openSheetView("/p/amp.asc", { parent: top.session, prefix: "x1", instId: "s1" }, ws);
    expect(view?.title).toBe("amp.asc [X1]");
    expect(ws.findByPath("/p/amp.asc")).toBeNull();
    ws.activate(top.id);
    expect(await openSheetView("/p/amp.asc", { parent: top.session, prefix: "x1", instId: "s1" }, ws)).toBe(view);
    expect(ws.activeDoc()).toBe(view);
    upToParent(ws);
    expect(ws.activeDoc()).toBe(top);
  });

  it("open one view for the two clicks of a double click", async () => {
    const { ws, top } = topSheet();
    const o = { parent: top.session, prefix: "x1", instId: "s1" };
    const [a, b] = await Promise.all([openSheetView("/p/amp.asc", o, ws), openSheetView("/p/amp.asc", o, ws)]);
    expect(a).toBe(b);
    expect(ws.allDocs().filter((d) => d.title === "amp.asc [X1]")).toHaveLength(1);
  });

  it("show the nets probed in their parent once activated", async () => {
    fake.engine.schematic_open = () => ({ schematic: schematicToDoc(sheet([])).doc });
    fake.put("/p/amp.asc", "Version 4\n");
    const ws = new Workspace();
    const off = watchSheetEdits(ws);
    const top = new SchematicDocument(null, "/p/top.asc");
    ws.open(top);
    const view = (await openSheetView("/p/amp.asc", { parent: top.session, prefix: "x1", instId: "s1" }, ws))!;
    ws.activate(top.id);
    top.session.editor.setProbed(["OUT", "In"]);
    expect([...view.session.editor.probed]).toEqual([]);
    ws.activate(view.id);
    expect([...view.session.editor.probed]).toEqual(["out", "in"]);
    off();
  });
});

describe("live upkeep", () => {
  it("an edit of an open sheet re-runs the checks once, 300 ms later; opening one does not", () => {
    vi.useFakeTimers();
    const ws = new Workspace();
    const off = watchSheetEdits(ws);
    let fired = 0;
    const offRules = diagnosticRulesChanged.subscribe(() => fired++);
    const doc = new SchematicDocument(null, "/p/a.asc");
    ws.open(doc);
    vi.advanceTimersByTime(400);
    expect(fired).toBe(0);
    const s = doc.session.schematic();
    doc.session.commit({ ...s, flags: [{ id: "f1", x: 0, y: 0, name: "A" }] });
    doc.session.commit({ ...doc.session.schematic(), flags: [] });
    vi.advanceTimersByTime(299);
    expect(fired).toBe(0);
    vi.advanceTimersByTime(1);
    expect(fired).toBe(1);
    offRules();
    off();
    vi.useRealTimers();
  });
});
