import { beforeEach, describe, expect, it } from "vitest";
import { ModalHost, modalStack } from "../dialogs/modal";
import { toasts } from "../dialogs/toasts";
import { settings, defaultSettings } from "../settings/settings";
import { waveBytes } from "../testing/waveBytes";
import { installFakeHost, type FakeHost } from "../testing/fakeHost";
import { answerDialog as answer, flush, mount, unmountAfterEach } from "../testing/render";
import { DEMO_RC } from "./demo";
import * as files from "./files";
import { checkText } from "../host/encoding";
import { NetlistDocument } from "../netlist/document";
import { SchematicDocument } from "../schematic/document";
// Each editor registers the kind of document it opens.
import "../symbol/document";
import "../wave/document";
import { Workspace } from "./workspace";

let fake: FakeHost;
let ws: Workspace;

beforeEach(() => {
  fake = installFakeHost();
  ws = new Workspace();
  settings.set(defaultSettings());
  toasts.set([]);
  fake.engine.schematic_open = (a) => ({ schematic: { items: [{ type: "wire" }, { type: "symbol" }, { type: "wire" }], path: a.path } });
  fake.engine.schematic_parse = (a) => ({ items: a.text.includes("WIRE") ? [{ type: "wire" }] : [] });
  fake.engine.schematic_save = () => null;
  fake.engine.symbol_read = () => ({ items: [{ type: "pin" }] });
  fake.engine.library_is_shipped = () => false;
  fake.engine.plt_open = (a) => (fake.files.has(a.path) ? { plt: a.path } : null);
  fake.commands.wave_open_lazy = (a) => {
    if (!fake.files.has(a.path)) throw new Error(`${a.path}: No such file or directory (os error 2)`);
    return waveBytes("* amp");
  };
  fake.engine.wave_digital = () => ({ runs: [] });
  mount(<ModalHost />);
});
unmountAfterEach(() => {
  modalStack.set([]);
  fake.uninstall();
});

const toastTexts = () => toasts.get().map((t) => t.message);

describe("workspace", () => {
  it("closes tabs and groups as the layout asks", () => {
    const a = new NetlistDocument("a", "/a.cir");
    const b = new NetlistDocument("b", "/b.cir");
    ws.open(a);
    ws.close(a.id);
    expect(ws.layout.groups).toHaveLength(1);
    expect(ws.layout.groups[0].tabs).toEqual([]);
    ws.open(a);
    ws.openSplit(b);
    expect(ws.layout.groups).toHaveLength(2);
    ws.close(b.id);
    expect(ws.layout.groups).toHaveLength(1);
    expect(ws.activeDoc()).toBe(a);
  });

  it("wraps nextTab from the last tab of the last group to the first tab", () => {
    const docs = ["/a", "/b", "/c"].map((p) => new NetlistDocument("", p));
    ws.open(docs[0]);
    ws.open(docs[1]);
    ws.openSplit(docs[2]);
    expect(ws.activeDoc()).toBe(docs[2]);
    ws.nextTab();
    expect(ws.activeDoc()).toBe(docs[0]);
    ws.prevTab();
    expect(ws.activeDoc()).toBe(docs[2]);
  });

  it("moves tabs, tiles and merges", () => {
    const docs = ["/a", "/b", "/c"].map((p) => new NetlistDocument("", p));
    docs.forEach((d) => ws.open(d));
    ws.tile("column");
    expect(ws.layout.groups.map((g) => g.tabs.length)).toEqual([1, 1, 1]);
    expect(ws.activeDoc()).toBe(docs[2]);
    ws.moveTab(docs[0].id, ws.layout.groups[2].id, 0);
    expect(ws.layout.groups).toHaveLength(2);
    expect(ws.layout.groups[1].tabs).toEqual([docs[0].id, docs[2].id]);
    ws.mergeAll();
    expect(ws.layout.groups).toHaveLength(1);
    expect(ws.activeDoc()).toBe(docs[0]);
  });

  it("keeps the background tab behind", () => {
    const a = new NetlistDocument("", "/a");
    const b = new NetlistDocument("", "/b");
    ws.open(a);
    ws.open(b, { background: true });
    expect(ws.activeDoc()).toBe(a);
  });

  it("targets the most recently active visible document of a context", () => {
    const n = new NetlistDocument("", "/n.cir");
    const s = new SchematicDocument({ items: [] }, "/s.asc");
    ws.open(s);
    ws.openSplit(n);
    expect(ws.targetDoc("schematic")).toBe(s);
    expect(ws.targetDoc("global")).toBe(n);
    expect(ws.targetDoc("waveform")).toBeNull();
  });
});

describe("opening files", () => {
  it("opens by extension and treats paths case-sensitively", async () => {
    fake.put("/p/amp.asc", "Version 4\n");
    fake.put("/p/Amp.asc", "Version 4\n");
    fake.put("/p/net.cir", "* t\r\nR1 a b 1k\r\n");
    fake.put("/p/run.log", "log\n");
    fake.put("/p/A.raw", "x");
    fake.put("/p/a.raw", "x");
    fake.put("/p/sym.asy", "Version 4\n");
    for (const p of ["/p/amp.asc", "/p/Amp.asc", "/p/net.cir", "/p/run.log", "/p/a.raw", "/p/sym.asy"]) await files.openPath(p, ws);
    expect(ws.allDocs().map((d) => [d.title, d.kind])).toEqual([
      ["amp.asc", "schematic"],
      ["Amp.asc", "schematic"],
      ["net.cir", "netlist"],
      ["run.log", "netlist"],
      ["a.raw", "waveform"],
      ["sym.asy", "symbol"],
    ]);
    expect((ws.allDocs()[2] as NetlistDocument).text).toBe("* t\nR1 a b 1k\n");
    expect(ws.allDocs()[3].readOnly).toBe(true);
    expect(ws.allDocs()[3].saveFilters).toBeUndefined();
    // A.plt pairs with A.raw, not the open a.raw.
    fake.put("/p/A.plt", "plt");
    const doc = await files.openPath("/p/A.plt", ws);
    expect(doc?.path).toBe("/p/A.raw");
    expect(ws.allDocs()).toHaveLength(7);
    // Opening the open file again shows it and reads nothing.
    const reads = fake.calls.length;
    await files.openPath("/p/a.plt", ws);
    expect(fake.calls.length).toBe(reads);
    expect(ws.activeDoc()?.path).toBe("/p/a.raw");
    expect(settings.get().recentFiles[0]).toBe("/p/A.plt");
  });

  it("fails a plot settings file without its waveform", async () => {
    fake.put("/p/x.plt", "plt");
    fake.put("/p/X.raw", "x");
    expect(await files.openPath("/p/x.plt", ws)).toBeNull();
    expect(toastTexts()).toEqual(["Couldn't open x.plt: no waveform x.raw next to it"]);
  });

  it("refuses vanished, folder, binary and mangled files with one toast each and no tab", async () => {
    settings.set({ ...settings.get(), recentFiles: ["/p/gone.cir", "/p/keep.cir"] });
    fake.put("/p/empty.cir", "");
    fake.put("/p/bin.asc", new Uint8Array([0x56, 0x41, 0, 1, 2]));
    fake.put("/p/bin.cir", new Uint8Array([0xff, 0, 0xfe]));
    fake.put("/p/dir", "x");
    const readFile = fake.commands.read_file;
    fake.commands.read_file = (a) => {
      if (a.path === "/p/dir") throw new Error("/p/dir: Is a directory (os error 21)");
      const bytes = fake.files.get(a.path);
      if (!bytes) throw new Error(`${a.path}: No such file or directory (os error 2)`);
      return bytes;
    };
    for (const p of ["/p/gone.cir", "/p/dir", "/p/bin.asc", "/p/caf\uFFFD.cir"]) {
      expect(await files.openPath(p, ws)).toBeNull();
    }
    fake.commands.read_file = readFile;
    expect(ws.allDocs()).toHaveLength(0);
    expect(toastTexts()).toEqual([
      "Couldn't open gone.cir: /p/gone.cir: No such file or directory (os error 2)",
      "Couldn't open dir: /p/dir: Is a directory (os error 21)",
      "Couldn't open bin.asc: it is not a text file",
      "Couldn't open caf\uFFFD.cir: /p/caf\uFFFD.cir: No such file or directory (os error 2)",
    ]);
    expect(settings.get().recentFiles).toEqual(["/p/keep.cir"]);
    // Any bytes read as a netlist; bytes that fit no encoding are announced.
    expect(await files.openPath("/p/empty.cir", ws)).not.toBeNull();
    expect(await files.openPath("/p/bin.cir", ws)).not.toBeNull();
    expect(toastTexts().at(-1)).toMatch(/^bin.cir has bytes that fit no text encoding/);
  });

  it("opens 500 files handed over at once, each once", async () => {
    const paths = Array.from({ length: 500 }, (_, i) => `/many/f${i}.cir`);
    paths.forEach((p) => fake.put(p, `* ${p}\n`));
    await Promise.all([...paths, ...paths.slice(0, 50)].map((p) => files.openPath(p, ws)));
    expect(ws.allDocs()).toHaveLength(500);
    expect(new Set(ws.allDocs().map((d) => d.path)).size).toBe(500);
  });

  it("opens the example in place of an empty draft", async () => {
    const draft = await files.newSchematic(ws);
    expect(draft.title).toMatch(/^Draft\d+\.asc$/);
    const demo = await files.openExample(ws);
    expect(ws.allDocs()).toEqual([demo]);
    expect(demo.suggestedName).toBe("demo_rc.asc");
    expect(fake.calls.some((c) => c.cmd === "engine" && c.args.cmd === "schematic_parse" && c.args.args.text === DEMO_RC)).toBe(true);
  });
});

describe("text or not", () => {
  const wide = (t: string, bom = false) => new Uint8Array([...(bom ? [0xff, 0xfe] : []), ...new Uint8Array(new Uint16Array([...t].map((c) => c.charCodeAt(0))).buffer)]);
  it.each([
    ["plain", new TextEncoder().encode("Version 4\n"), null],
    ["UTF-16LE as LTspice writes it", wide("Version 4\r\n"), null],
    ["UTF-16LE with its mark", wide("Version 4\r\n", true), null],
    ["UTF-16LE holding a NUL", wide("Ver\0sion"), "it is not a text file"],
    ["bytes with a NUL", new Uint8Array([0x56, 0x41, 0, 1]), "it is not a text file"],
    ["nothing", new Uint8Array(), "the file is empty"],
  ])("%s", (_name, bytes, error) => {
    if (error) expect(() => checkText(bytes)).toThrow(error);
    else expect(() => checkText(bytes)).not.toThrow();
  });
});

describe("saving and closing", () => {
  it("adds .cir to a netlist saved under a name without extension, keeping its line ends", async () => {
    const doc = files.newNetlist(ws);
    expect(doc.title).toMatch(/^Untitled\d+\.cir$/);
    fake.commands["plugin:dialog|save"] = (a) => (expect(a.options.title).toBe("Save As"), "/out/mynet");
    expect(await files.saveDoc(doc, true)).toBe(true);
    expect(fake.text("/out/mynet.cir")).toBe("* New netlist\n\n.tran 1m\n.end\n");
    expect(doc.title).toBe("mynet.cir");
    expect(toastTexts()).toContain("Saved mynet.cir");
  });

  it("keeps a dirty document open when Save is answered and the save dialog cancelled", async () => {
    const doc = files.newNetlist(ws);
    doc.setText("changed\n");
    fake.commands["plugin:dialog|save"] = () => null;
    let closed: boolean | undefined;
    void files.closeDoc(doc, ws).then((r) => (closed = r));
    await answer("Save");
    expect(closed).toBe(false);
    expect(ws.allDocs()).toEqual([doc]);
    void files.closeDoc(doc, ws).then((r) => (closed = r));
    await answer("Don't save");
    expect(closed).toBe(true);
    expect(ws.allDocs()).toEqual([]);
  });

  it("stops closing all at the first cancelled question", async () => {
    const docs = [files.newNetlist(ws), files.newNetlist(ws), files.newNetlist(ws)];
    docs.forEach((d) => d.setText("x"));
    let result: boolean | undefined;
    void files.closeAll(ws).then((r) => (result = r));
    await answer("Don't save");
    await answer("Cancel");
    expect(result).toBe(false);
    expect(ws.allDocs()).toEqual(docs.slice(1));
  });

  it("warns for documents that can't be saved and reports failures", async () => {
    fake.put("/p/r.log", "x\n");
    const log = await files.openPath("/p/r.log", ws);
    expect(await files.saveDoc(log!)).toBe(false);
    expect(toastTexts()).toContain("r.log can't be saved");
    const doc = new NetlistDocument("x", "/ro/a.cir");
    fake.commands.write_file = () => {
      throw new Error("/ro/a.cir: Read-only file system (os error 30)");
    };
    expect(await files.saveDoc(doc)).toBe(false);
    expect(toastTexts()).toContain("Save failed: /ro/a.cir: Read-only file system (os error 30)");
  });

  it("refuses to save into the bundled library", async () => {
    fake.engine.library_is_shipped = (a) => a.path.startsWith("/app/library/");
    fake.commands["plugin:dialog|save"] = () => "/app/library/sym/x.cir";
    expect(await files.saveDoc(files.newNetlist(ws), true)).toBe(false);
    expect(toastTexts()).toContain("That folder is Velmora's bundled library; choose a folder of your own.");
  });

  it("deletes results on close only while no waveform of them is open", async () => {
    settings.set({ ...settings.get(), deleteRawOnClose: true });
    const deleted: string[] = [];
    fake.commands.delete_sim_outputs = (a) => (deleted.push(a.path), []);
    fake.put("/d/amp.asc", "Version 4\n");
    fake.put("/d/amp.raw", "x");
    const sch = await files.openPath("/d/amp.asc", ws);
    await files.openPath("/d/amp.raw", ws);
    await files.closeDoc(sch!, ws);
    await flush();
    expect(deleted).toEqual([]);
  });
});
