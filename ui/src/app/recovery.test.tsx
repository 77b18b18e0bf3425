import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { ModalHost, modalStack } from "../dialogs/modal";
import { toasts } from "../dialogs/toasts";
import { defaultSettings, settings } from "../settings/settings";
import { installFakeHost, type FakeHost } from "../testing/fakeHost";
import { answerDialog, flush, mount, type Mounted } from "../testing/render";
import { NetlistDocument } from "../netlist/document";
import { SchematicDocument } from "../schematic/document";
import { SymbolDocument } from "../symbol/document";
import resAsy from "../schematic/fixtures/res_asy.json";
import { keepRecovery, keptSplit, parseRecovery, recoveryEntries, recoveryText, restartReason, startRecovery } from "./recovery";
import { WaveformDocument } from "../wave/document";
import { waveModelOf } from "../wave/commands";
import { waveBytes } from "../testing/waveBytes";
import { Workspace, workspace } from "../documents/workspace";
import { answerAgent } from "../agent/bridge";
import { schematicFromDoc } from "../schematic/records";

let fake: FakeHost;
let ws: Workspace;
let m: Mounted;
const FILE = "/home/u/.config/org.ostrel.velmora/recovery/main.json";
const kept = () => parseRecovery(new TextDecoder().decode(fake.files.get(FILE) ?? new Uint8Array())).docs;
const wait = (ms: number) => new Promise((r) => setTimeout(r, ms));
const WIRE = { type: "wire", x1: 0, y1: 0, x2: 16, y2: 0 };

beforeEach(() => {
  fake = installFakeHost();
  ws = new Workspace();
  settings.set(defaultSettings());
  toasts.set([]);
  fake.engine.schematic_open = () => ({ schematic: { items: [] } });
  fake.engine.library_is_shipped = () => false;
  m = mount(<ModalHost />);
});
afterEach(() => {
  m.unmount();
  modalStack.set([]);
  fake.uninstall();
});

describe("recovery copies", () => {
  it("hold every document with unsaved changes, and the clean ones by their file name only, in tab order", () => {
    const net = new NetlistDocument("R1 1 0 1k\n", "/w/a.cir");
    const clean = new NetlistDocument("R2 1 0 1k\n", "/w/b.cir");
    const log = new NetlistDocument("log", "/w/a.log", { readOnly: true });
    const sym = new SymbolDocument(resAsy, "/w/res.asy");
    const untitled = new NetlistDocument("", null);
    for (const d of [net, clean, sym, log, untitled]) ws.open(d);
    ws.activate(sym.id);
    net.setText("R1 1 0 2k\n", false);
    sym.session.commit({ ...sym.record, flags: sym.record.flags.slice(1) }, "Delete");
    const entries = recoveryEntries(ws);
    expect(entries).toEqual([
      { kind: "netlist", path: "/w/a.cir", title: "a.cir", text: "R1 1 0 2k\n" },
      { kind: "tab", path: "/w/b.cir", title: "b.cir" },
      { kind: "symbol", path: "/w/res.asy", title: "res.asy", doc: sym.doc, active: true },
      { kind: "tab", path: "/w/a.log", title: "a.log" },
    ]);
    expect(parseRecovery(recoveryText(entries)).docs).toEqual(entries);
  });

  it("read nothing from what is not a recovery file", () => {
    for (const bad of ["", "{", "[]", '{"format":"velmora-recovery","version":2,"docs":[]}', '{"format":"x","version":1,"docs":[{"kind":"netlist","text":"a"}]}'])
      expect(parseRecovery(bad).docs).toEqual([]);
    expect(parseRecovery('{"format":"velmora-recovery","version":1,"docs":[{"kind":"netlist"},{"kind":"schematic","doc":{}},7,{"kind":"netlist","text":"x","path":"/a.cir"}]}').docs).toEqual([
      { kind: "netlist", path: "/a.cir", title: "a.cir", text: "x" },
    ]);
  });

  it("follow typing after a pause and drop a document at once when it is saved", async () => {
    const net = new NetlistDocument("R1 1 0 1k\n", "/w/a.cir");
    ws.open(net);
    const r = keepRecovery(FILE, ws, 30);
    net.setText("R1 1 0 5k\n", false);
    await vi.waitFor(() => expect(kept().map((e) => (e.kind === "netlist" ? e.text : e.kind))).toEqual(["R1 1 0 5k\n"]), { timeout: 30000 });
    await net.save("/w/a.cir");
    await flush();
    await wait(0);
    expect(kept()).toEqual([{ kind: "tab", path: "/w/a.cir", title: "a.cir", active: true }]);
    r.stop();
  });

  it("are offered back after the page was loaded again, over the files as they are on disk", async () => {
    fake.files.set("/w/a.cir", new TextEncoder().encode("R1 1 0 1k\n"));
    const schematic = { items: [WIRE] };
    fake.files.set(FILE, new TextEncoder().encode(recoveryText([
      { kind: "netlist", path: "/w/a.cir", title: "a.cir", text: "R1 1 0 9k\n" },
      { kind: "schematic", path: null, title: "Draft1.asc", doc: schematic },
    ])));
    expect(restartReason("?restarted=crashed")).toBe("crashed");
    const started = startRecovery(ws);
    await flush();
    await flush();
    await answerDialog("Restore");
    const r = await started;
    const [net, sch] = ws.allDocs();
    expect(net).toBeInstanceOf(NetlistDocument);
    expect((net as NetlistDocument).text).toBe("R1 1 0 9k\n");
    expect(net.isDirty).toBe(true);
    expect(sch).toBeInstanceOf(SchematicDocument);
    expect(sch.isDirty).toBe(true);
    expect((sch as SchematicDocument).session.schematic().wires.length).toBe(1);
    r.stop();
  });

  // After the page died or the program was killed the clean tabs come back
  // around the restored ones, whatever the answer; a discarded document
  // comes back as its file is.
  it.each([
    ["crashed", "Restore", ["b.cir:clean", "res.asy:unsaved", "c.cir:clean"], "res.asy", 1],
    ["crashed", "Discard", ["b.cir:clean", "res.asy:clean", "c.cir:clean"], "res.asy", 2],
    // The program killed: as after the page's death.
    [null, "Restore", ["b.cir:clean", "res.asy:unsaved", "c.cir:clean"], "res.asy", 1],
  ] as const)("after %s and %s the tabs are %j", async (reason, answer, want, active, flags) => {
    for (const n of ["b", "c"]) fake.files.set(`/w/${n}.cir`, new TextEncoder().encode(`* ${n}\n`));
    fake.files.set("/w/res.asy", new TextEncoder().encode("Version 4\n"));
    fake.engine.symbol_read = () => resAsy;
    const edited = new SymbolDocument(resAsy, "/w/res.asy");
    edited.session.commit({ ...edited.record, flags: edited.record.flags.slice(1) }, "Delete");
    fake.files.set(FILE, new TextEncoder().encode(recoveryText([
      { kind: "tab", path: "/w/b.cir", title: "b.cir" },
      { kind: "symbol", path: "/w/res.asy", title: "res.asy", doc: edited.doc, active: true },
      { kind: "tab", path: "/w/c.cir", title: "c.cir" },
    ])));
    const started = startRecovery(ws, reason);
    await flush();
    await flush();
    await answerDialog(answer);
    const r = await started;
    expect(ws.allDocs().map((d) => `${d.title}:${d.isDirty ? "unsaved" : "clean"}`)).toEqual(want);
    expect(ws.activeDoc()?.title).toBe(active);
    const sym = ws.allDocs().find((d) => d instanceof SymbolDocument) as SymbolDocument | undefined;
    expect(sym?.record.flags.length).toBe(flags);
    r.stop();
  });

  it("keep agents off the documents the offer names until the answer is in, then give the edit back over a tab opened behind it", async () => {
    fake.files.set("/w/a.asc", new TextEncoder().encode("Version 4\n"));
    fake.files.set("/w/b.cir", new TextEncoder().encode("* b\n"));
    fake.engine.schematic_open = () => ({ schematic: { items: [WIRE] } });
    fake.files.set(FILE, new TextEncoder().encode(recoveryText([{ kind: "schematic", path: "/w/a.asc", title: "a.asc", doc: { items: [] } }])));
    const started = startRecovery(workspace, "crashed");
    // Asked before the page has read its copies, a request waits for them.
    const early = answerAgent("open", { path: "/w/a.asc" });
    await expect(early).rejects.toThrow("the window is asking the user whether to restore unsaved changes of a.asc; call again once they have answered");
    expect(await answerAgent("snapshot", {})).toMatchObject({ offer: [{ path: "/w/a.asc", title: "a.asc" }] });
    // Another document is no part of the offer.
    await answerAgent("open", { path: "/w/b.cir" });
    // Opened behind the offer all the same (the file manager's open, say).
    const behind = new SchematicDocument({ items: [WIRE] }, "/w/a.asc");
    workspace.open(behind);
    await expect(answerAgent("apply", { key: behind.id, steps: [{ schematic: { items: [] }, label: "Agent edit" }] })).rejects.toThrow("restore unsaved changes of a.asc");
    await answerDialog("Restore");
    const r = await started;
    // The copy went over the open tab, one step that Undo takes back.
    expect(workspace.allDocs().filter((d) => d.path === "/w/a.asc")).toEqual([behind]);
    expect(behind.session.schematic().wires).toHaveLength(0);
    expect(toasts.get().map((t) => t.message)).toContain("Restored the unsaved changes of a.asc over its open tab; Undo takes them back.");
    behind.session.undo();
    expect(behind.session.schematic().wires).toHaveLength(1);
    expect(await answerAgent("snapshot", {})).not.toHaveProperty("offer");
    r.stop();
    for (const d of workspace.allDocs()) workspace.close(d.id);
  });

  it("give a block view back under the sheet it was opened from, with its changes", async () => {
    const inst = { type: "symbol", name: "sub", pos: { x: 0, y: 0 }, orient: "R0", windows: [], attrs: [{ key: "InstName", value: "X1" }] };
    fake.files.set("/w/top.asc", new TextEncoder().encode("Version 4\n"));
    fake.files.set("/w/sub.asc", new TextEncoder().encode("Version 4\n"));
    fake.engine.schematic_open = (a) => ({ schematic: { items: a.path === "/w/top.asc" ? [inst] : [WIRE] } });
    const top = new SchematicDocument({ items: [inst] }, "/w/top.asc");
    const view = new SchematicDocument({ items: [WIRE] }, "/w/sub.asc");
    view.block = { parentId: top.id, prefix: "x1", instId: top.session.schematic().symbols[0].id };
    ws.open(top);
    ws.open(view);
    view.session.commit(schematicFromDoc({ items: [] }), "Delete");
    const entries = recoveryEntries(ws);
    expect(entries).toEqual([
      { kind: "tab", path: "/w/top.asc", title: "top.asc" },
      { kind: "schematic", path: "/w/sub.asc", title: "sub.asc [X1]", doc: view.doc, block: { parent: "/w/top.asc", prefix: "x1" }, active: true },
    ]);
    expect(parseRecovery(recoveryText(entries)).docs).toEqual(entries);
    fake.files.set(FILE, new TextEncoder().encode(recoveryText(entries)));
    const other = new Workspace();
    const started = startRecovery(other, "crashed");
    await flush();
    await flush();
    expect(document.body.textContent).toContain("sub.asc [X1]");
    await answerDialog("Restore");
    const r = await started;
    const back = other.allDocs().find((d) => d.title === "sub.asc [X1]") as SchematicDocument;
    expect(back.isDirty).toBe(true);
    expect(back.session.schematic().wires).toHaveLength(0);
    expect(back.block?.parentId).toBe(other.findByPath("/w/top.asc")?.id);
    r.stop();
  });

  it("offer nothing after an ordinary end, which the copies say", async () => {
    fake.files.set("/w/b.cir", new TextEncoder().encode("* b\n"));
    const ws2 = new Workspace();
    ws2.open(new NetlistDocument("* b\n", "/w/b.cir"));
    const r = keepRecovery(FILE, ws2, 30);
    await r.end();
    expect(parseRecovery(new TextDecoder().decode(fake.files.get(FILE)!))).toMatchObject({ ended: true, docs: [{ kind: "tab", path: "/w/b.cir" }] });
    const again = await startRecovery(ws, null);
    expect(modalStack.get()).toEqual([]);
    expect(ws.allDocs()).toEqual([]);
    again.stop();
  });

  it("keep a plot's traces and cursor, and the split above its design, and give them back named so", async () => {
    fake.engine.plt_open = () => null;
    fake.engine.wave_digital = () => ({ runs: [] });
    fake.commands.wave_open_lazy = () => waveBytes("* rc");
    fake.files.set("/w/rc.raw", new Uint8Array([1]));
    fake.files.set("/w/rc.cir", new TextEncoder().encode("* rc\n"));
    const design = new NetlistDocument("* rc\n", "/w/rc.cir");
    ws.open(design);
    const plot = await WaveformDocument.open("/w/rc.raw");
    plot.designId = design.id;
    ws.openSplit(plot, design.id, "column", true);
    ws.setWeights([3, 2]);
    const m = waveModelOf(plot);
    await m.opening;
    // Opened as the file gives it, a plot is a clean tab.
    expect(recoveryEntries(ws).map((e) => e.kind)).toEqual(["tab", "tab"]);
    m.commit({ ...m.state, panes: [{ ...m.state.panes[0], traces: [{ id: "t90", name: "V(out)", color: 0 }] }] });
    m.commit({ ...m.state, cursors: [{ paneId: m.state.panes[0].id, traceId: "t90", run: 0, x: 0 }, null] });
    const entries = recoveryEntries(ws);
    expect(entries.map((e) => [e.kind, e.title, e.group ?? 0, e.kind === "plot" ? (e.design ?? null) : null])).toEqual([
      ["plot", "rc.raw", 0, "/w/rc.cir"],
      ["tab", "rc.cir", 1, null],
    ]);
    expect(keptSplit(ws)).toEqual({ orientation: "column", weights: [3, 2] });
    fake.files.set(FILE, new TextEncoder().encode(recoveryText(entries, keptSplit(ws))));

    const again = new Workspace();
    const started = startRecovery(again, "crashed");
    await flush();
    await flush();
    expect(document.querySelector(".vm-dialog")?.textContent).toContain("one document: rc.raw (plot). Restore them?");
    await answerDialog("Restore");
    (await started).stop();
    const titles = again.layout.groups.map((g) => g.tabs.map((id) => again.docs.get(id)!.title));
    expect([again.layout.orientation, titles, again.layout.groups.map((g) => g.weight)]).toEqual(["column", [["rc.raw"], ["rc.cir"]], [3, 2]]);
    const [view, net] = again.allDocs() as [WaveformDocument, NetlistDocument];
    const back = waveModelOf(view);
    expect(back.state.panes[0].traces.map((t) => t.name)).toEqual(["V(out)"]);
    expect(back.state.cursors[0]).toMatchObject({ traceId: "t90", x: 0 });
    // Still not in a plot settings file, and again the results of its design.
    expect(back.viewChanged).toBe(true);
    expect(view.designId).toBe(net.id);
  });

  it("reopen the clean tabs without a question when nothing was unsaved", async () => {
    fake.files.set("/w/b.cir", new TextEncoder().encode("* b\n"));
    fake.files.set(FILE, new TextEncoder().encode(recoveryText([{ kind: "tab", path: "/w/b.cir", title: "b.cir" }])));
    const r = await startRecovery(ws, "crashed");
    expect(modalStack.get()).toEqual([]);
    expect(ws.allDocs().map((d) => [d.title, d.isDirty])).toEqual([["b.cir", false]]);
    r.stop();
  });
});
