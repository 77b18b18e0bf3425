import { afterEach, describe, expect, it, vi } from "vitest";
import rc from "./fixtures/rc_filter.json";
import u16 from "./fixtures/utf16_crlf.json";
import { hintText } from "../commands/keyHints";
import { findMatches, fragmentOf, fragmentText, schematicClipboard } from "./clipboard";
import { cleanEntries, menuEntries } from "./contextMenu";
import type { MenuItem } from "../dialogs/popup";
import { RecordingPainter } from "../canvas/painter";
import { schematicView } from "./options";
import { clearPartCaches, dropStaleDatabaseParts } from "./parts";
import { builtinProblems, cleanRunMessage, closestSymbol, diagnosticRulesChanged, diagnosticsOf, drawMarks, popupPlace, runDiagnosticHint, setDiagnosticReference, suggest, type Problem } from "./diagnostics";
import { attributeWindowRows, netNameAnswer, readTextJust } from "./dialogs";
import { type NetMap, type SchematicRecord, type SymbolInst, emptySchematic, schematicFromDoc } from "./records";
import { buildScene } from "./scene";
import { SchematicSession } from "./session";
import { builtinSymbol } from "./symbols";
import { installFakeHost } from "../testing/fakeHost";

const res = (id: string, x: number, y: number, name: string, value = "1k"): SymbolInst => ({ id, name: "res", x, y, orient: "R0", windows: [], attrs: [["InstName", name], ["Value", value]] });
const sch = (p: Partial<SchematicRecord>): SchematicRecord => ({ ...emptySchematic(), ...p });

describe("clipboard and find", () => {
  it("writes the text form of a fragment", () => {
    const s = sch({
      wires: [{ id: "w", x1: 0, y1: 0, x2: 16, y2: 0 }],
      flags: [{ id: "f", x: 16, y: 0, name: "out", iopin: "Out" }],
      symbols: [{ ...res("s", 0, 0, "R1", ""), name: "Misc//thing", windows: [{ id: 0, x: 1, y: 2, just: "Left", size: 2, sizeOmitted: true }] }],
      texts: [{ id: "t", x: 0, y: 64, just: "Left", size: 2, kind: "directive", text: ".tran 1m\n.op" }],
    });
    expect(fragmentText(fragmentOf(s, new Set(["w", "f", "s", "t"])))).toBe(
      "WIRE 0 0 16 0\nFLAG 16 0 out\nIOPIN 16 0 Out\nSYMBOL Misc\\\\thing 0 0 R0\nWINDOW 0 1 2 Left\nSYMATTR InstName R1\nSYMATTR Value \"\"\nTEXT 0 64 Left 2 !.tran 1m\\n.op\n",
    );
  });

  it.each([
    ["r1", ["R1", "R10"]],
    ["gnd", ["ground"]],
    ["10k", ["R10 = 10k", "R1 = 1k0"].slice(0, 1)],
  ])("query %s", (q, labels) => {
    const s = sch({ symbols: [res("a", 0, 0, "R10", "10k"), res("b", 0, 0, "R1", "1k0")], flags: [{ id: "g", x: 0, y: 0, name: "0" }] });
    expect(findMatches(s, q, builtinSymbol).map((m) => m.label)).toEqual(labels);
  });

  it("an exact value beats an instance name that only contains the query", () => {
    const s = sch({ symbols: [res("a", 0, 0, "Rvx", "vx")] });
    expect(findMatches(s, "vx", builtinSymbol)[0]).toMatchObject({ label: "Rvx = vx", score: 0.5 });
  });
});

function session(doc: object | null = null) {
  const changed = vi.fn();
  return SchematicSession.fromEngine(doc as never, { path: () => "/w/x.asc", changed });
}

describe("document session", () => {
  afterEach(() => schematicClipboard.set(null));

  it("the view fits the sheet while symbols arrive after opening, never once a tool is in hand or after an edit", () => {
    const s = session(rc);
    expect(s.view.autoFit).toBe(true);
    s.editor.startWire();
    expect(s.view.autoFit).toBe(false);
    const t = session(rc);
    t.commit({ ...t.schematic(), wires: [] }, "Delete");
    expect(t.view.autoFit).toBe(false);
  });

  it("undoing back to the opened state gives the opened engine document", () => {
    const s = session(u16);
    s.commit({ ...s.schematic(), wires: [] }, "Delete");
    expect(s.isDirty).toBe(true);
    s.undo();
    expect(s.isDirty).toBe(false);
    expect(s.engineDoc()).toEqual(u16);
  });

  it("paste twice gives two copies with distinct names; R7 pasted next to R1 and R2 becomes R3", () => {
    const s = session(null);
    s.commit(sch({ symbols: [res("a", 0, 0, "R1"), res("b", 100, 0, "R2")] }));
    schematicClipboard.set({ fragment: sch({ symbols: [res("c", 0, 0, "R7")] }), text: "" });
    s.paste({ x: 200, y: 0 });
    s.editor.pointerDown({ world: { x: 200, y: 0 }, screen: { x: 0, y: 0 }, button: 0, primary: false, shift: false, alt: false });
    s.paste({ x: 400, y: 0 });
    s.editor.pointerDown({ world: { x: 400, y: 0 }, screen: { x: 0, y: 0 }, button: 0, primary: false, shift: false, alt: false });
    expect(s.schematic().symbols.map((x) => x.attrs[0][1])).toEqual(["R1", "R2", "R3", "R4"]);
  });

  it("copy with nothing selected leaves the clipboard alone", () => {
    const s = session(rc);
    expect(s.copy()).toBe(false);
    expect(schematicClipboard.get()).toBeNull();
  });

  it("the inline editor refuses a line break and writes nothing", () => {
    const s = session(rc);
    const id = s.schematic().symbols[1].id;
    s.inlineEdit.set({ symId: id, attrId: 3, key: "Value", value: "1k", box: [0, 0, 1, 1] });
    expect(s.commitInlineEdit("2k\r\nX")).toBe(false);
    expect(s.isDirty).toBe(false);
    expect(s.commitInlineEdit("2k")).toBe(true);
    expect(s.schematic().symbols[1].attrs[1]).toEqual(["Value", "2k"]);
  });
});

describe("dialog answers", () => {
  it("ground ignores the typed name; a label needs one without line breaks", () => {
    expect(netNameAnswer("ground", "x")).toEqual({ name: "0", kind: "ground" });
    expect(netNameAnswer("label", "  ")).toBeNull();
    expect(netNameAnswer("label", "a\nb")).toBeNull();
    expect(netNameAnswer("Out", " out ")).toEqual({ name: "out", kind: "Out" });
  });
  it("reads justifications", () => {
    expect(readTextJust("VRight")).toEqual({ base: "Right", vertical: true, hidden: false });
    expect(readTextJust("invisible").hidden).toBe(true);
  });
  it("preselects a hidden value window", () => {
    const inst = { ...res("s", 0, 0, "R1"), windows: [{ id: 3, x: 0, y: 0, just: "Invisible", size: 2 }] };
    expect(attributeWindowRows(inst, builtinSymbol("res")).preselected).toBe(3);
  });
});

describe("context menu lists", () => {
  it("drops unknown commands, empty submenus and stray separators", () => {
    const sep = { separator: true as const };
    expect(cleanEntries([sep, { command: "no.such" }, { label: "A" }, sep, sep, { label: "Sub", submenu: [{ command: "no.such" }] }, { label: "B" }, sep])).toEqual([{ label: "A" }, sep, { label: "B" }]);
  });
});

describe("probe entries of the context menu", () => {
  const nets = (element: string): NetMap => ({
    itemNet: new Map([["w", "out"]]),
    pinNets: new Map([["s", ["out", "0"]]]),
    pinNames: new Map([["s", ["A", "B"]]]),
    elements: new Map([["s", element]]),
    netItems: new Map(),
  });
  interface Setup { element?: string | null; probing?: boolean; reference?: string }
  function open(kind: "wire" | "symbol", o: Setup) {
    const s = session();
    s.commit(sch({ wires: [{ id: "w", x1: 0, y1: 0, x2: 64, y2: 0 }], symbols: [res("s", 64, 0, "R1")] }));
    if (o.element !== null) s.netMap = nets(o.element ?? "R1");
    const plot = vi.fn();
    s.probe = { active: () => !!o.probing, click: () => false, plot };
    if (o.reference) s.editor.setProbeReference(o.reference);
    const items = menuEntries(s, { kind, id: kind === "wire" ? "w" : "s", part: "body" }, { x: 32, y: 0 }).filter((e): e is MenuItem => !e.separator);
    return { s, plot, item: (label: string) => items.find((e) => e.label === label)!, shown: items.filter((e) => /Probe Reference|^Plot/.test(e.label ?? "")).map((e) => e.label + (e.enabled === false ? " (disabled)" : "")) };
  }
  it.each([
    ["wire", { element: null, probing: true }, ["Set as Probe Reference (disabled)"]],
    ["wire", {}, ["Set as Probe Reference"]],
    ["wire", { probing: true }, ["Set as Probe Reference", "Plot V(out)"]],
    ["wire", { probing: true, reference: "out" }, ["Clear Probe Reference", "Plot V(out)"]],
    ["wire", { reference: "in" }, ["Set as Probe Reference"]],
    ["symbol", {}, []],
    ["symbol", { element: null, probing: true }, []],
    ["symbol", { probing: true }, ["Plot I(R1)", "Plot Power"]],
    ["symbol", { probing: true, element: "R§Load" }, ["Plot I(Load)", "Plot Power"]],
    ["symbol", { probing: true, element: "XU1" }, ["Plot Ix(R1:A)", "Plot Power"]],
    ["symbol", { probing: true, element: "J1" }, []],
  ] as ["wire" | "symbol", Setup, string[]][])("%s menu with %o", (kind, o, want) => expect(open(kind, o).shown).toEqual(want));

  it("sets and clears the reference and plots what the entries name", () => {
    const wire = open("wire", { probing: true });
    expect(wire.item("Set as Probe Reference").description).toBe("Voltage probes plot against this net instead of ground");
    wire.item("Set as Probe Reference").run!();
    expect(wire.s.editor.probeReference()).toBe("out");
    expect(wire.s.editor.status()).toContain("Probe reference: out");
    wire.item("Plot V(out)").run!();
    expect(wire.plot).toHaveBeenLastCalledWith("V(out)");
    const cleared = open("wire", { reference: "out" });
    cleared.item("Clear Probe Reference").run!();
    expect(cleared.s.editor.probeReference()).toBeNull();
    const part = open("symbol", { probing: true });
    part.item("Plot Power").run!();
    expect(part.plot).toHaveBeenLastCalledWith("V(out)*I(R1)");
  });
});

describe("key hints", () => {
  it.each([
    ["Ctrl+Click", false, "Ctrl+Click"],
    ["Control+R", false, "Ctrl+R"],
    ["Ctrl+Click", true, "⌘+Click"],
    ["Ctrl+Shift+R", true, "⇧⌘R"],
    ["Alt", true, "⌥"],
    ["Control+Alt", true, "⌃⌥"],
  ])("%s (mac %s)", (hint, mac, want) => expect(hintText(hint, mac)).toBe(want));
});

describe("live diagnostics rules", () => {
  const nets = (m: Partial<NetMap>): NetMap => ({ itemNet: new Map(), pinNets: new Map(), pinNames: new Map(), elements: new Map(), netItems: new Map(), ...m });
  const run = (s: SchematicRecord, o: { nets?: NetMap; models?: Record<string, Set<string>> } = {}): Problem[] =>
    builtinProblems({ doc: null, sch: s, scene: buildScene(s, (n) => (n.endsWith("missing") ? null : builtinSymbol(n))), nets: o.nets ?? null }, o.models ?? null);
  const kinds = (ps: Problem[]) => ps.map((p) => p.kind);
  const ground = { id: "g", x: 16, y: 96, name: "0" };
  const tran = { id: "t", x: 0, y: 200, just: "Left", size: 2, kind: "directive" as const, text: ".tran 1m" };

  it("missing symbol", () => {
    const p = run(sch({ symbols: [{ ...res("s", 0, 0, "X1"), name: "missing" }], flags: [ground], texts: [tran] }));
    expect(p.find((x) => x.kind === "missing-symbol")?.message).toBe('X1: symbol "missing" can\'t be found in the symbol folders');
  });
  it("missing symbol in a folder, shown with single backslashes", () => {
    const p = run(sch({ symbols: [{ ...res("s", 0, 0, "A1"), name: "SpecialFunctions\\\\missing" }], flags: [ground], texts: [tran] }));
    expect(p.find((x) => x.kind === "missing-symbol")?.message).toBe('A1: symbol "SpecialFunctions\\missing" can\'t be found in the symbol folders');
  });
  it("missing symbol named with the library's closest, as the netlister names it", () => {
    const s = sch({ symbols: [{ ...res("s", 0, 0, "U1"), name: "Opamps\\\\LT1001missing" }], flags: [ground], texts: [tran] });
    const p = builtinProblems({ doc: null, sch: s, scene: buildScene(s, (n) => (n.endsWith("missing") ? null : builtinSymbol(n))), nets: null }, null, (n) => closestSymbol(n, ["Opamps/LT1001.asy", "res"]));
    expect(p.find((x) => x.kind === "missing-symbol")?.message).toBe('U1: symbol "Opamps\\LT1001missing" can\'t be found in the symbol folders (the closest we have is Opamps\\LT1001)');
  });
  it("looks up the closest symbol in the sheet folder's library once a symbol is missing", async () => {
    const fake = installFakeHost();
    const folders: string[] = [];
    fake.engine.symbols_load = (a) => (a.names as string[]).map(() => null);
    fake.engine.symbol_index = (a) => (folders.push(a.schematicDir as string), { roots: [], entries: [{ name: "Opamps\\LT1001", folder: "Opamps", root: 0, description: "" }] });
    fake.engine.component_parts = () => ({ parts: [] });
    fake.engine.schematic_nets = () => null;
    const s = new SchematicSession(sch({ symbols: [{ ...res("s", 0, 0, "U1"), name: "LT1O01" }], flags: [ground], texts: [tran] }), { path: () => "/w/x.asc", changed: vi.fn() });
    const d = diagnosticsOf(s);
    const message = () => d.list.find((x) => x.kind === "missing-symbol")?.message;
    await vi.waitFor(() => expect(message()).toBe('U1: symbol "LT1O01" can\'t be found in the symbol folders (the closest we have is Opamps\\LT1001)'), { timeout: 3000 });
    expect(folders).toEqual(["/w"]);
    s.dispose();
    fake.uninstall();
  });
  it.each([
    // A typo a third of the letters away; the same folder wins a tie.
    ["LT1O01", ["Opamps/LT1001", "LT1001"], "LT1001"],
    ["Opamps\\LT1O01", ["Misc/LT1001", "Opamps/LT1001"], "Opamps\\LT1001"],
    // A longer or shorter name counts however far it is; fewer edits first, then the shorter.
    ["res", ["resistor", "res2", "cap"], "res2"],
    ["voltage2", ["voltage"], "voltage"],
    // Too far, or the same name in another case only: nothing.
    ["npn", ["pnp4", "cap"], null],
    ["RES", ["res"], null],
    ["", ["res"], null],
  ])("the closest symbol to %j in %j is %j", (name, library, want) => {
    expect(closestSymbol(name, library)).toBe(want);
  });
  it("unconnected pin named by its number", () => {
    const p = run(sch({ symbols: [res("s", 0, 0, "R1")], flags: [{ id: "g", x: 16, y: 16, name: "0" }], texts: [tran] }));
    expect(p.filter((x) => x.kind === "unconnected-pin").map((x) => x.message)).toEqual(["R1: pin B isn't connected to anything"]);
  });
  it("duplicate names", () => {
    const p = run(sch({ symbols: [res("a", 0, 0, "R1"), res("b", 100, 0, "r1")], flags: [ground], texts: [tran] }));
    expect(p.filter((x) => x.kind === "duplicate-name").map((x) => x.message)).toEqual(["R1 is used by 2 parts; instance names must be unique"]);
  });
  it("a name the netlist would not read whole, from a file or an agent, is an error with the reason", () => {
    const p = run(sch({ symbols: [res("a", 0, 0, "s.dc V1 0 5 10m"), res("b", 100, 0, "s.dc")], flags: [ground], texts: [tran] }));
    expect(p.filter((x) => x.kind === "bad-name").map((x) => [x.ids, x.severity, x.message])).toEqual([
      [["a"], "error", '"s.dc V1 0 5 10m" can\'t be an instance name: the netlist ends a name at its first blank and reads the rest as the part\'s nodes and value.'],
    ]);
  });
  it("no analysis and no ground only with symbols; an empty sheet reports neither", () => {
    expect(kinds(run(sch({ symbols: [res("a", 0, 0, "R1")] })))).toEqual(expect.arrayContaining(["no-analysis", "no-ground"]));
    expect(run(sch({}))).toEqual([]);
  });
  it("multiple analyses", () => {
    const p = run(sch({ texts: [tran, { ...tran, id: "t2", text: ".ac dec 10 1 1k" }] }));
    expect(p.find((x) => x.kind === "multiple-analyses")?.message).toBe("2 analysis directives (.tran, .ac); a run uses only one");
  });
  it("missing model: off without reference data; then a warning, info with an include, nothing when listed, a model type or in braces", () => {
    const d = (v: string): SymbolInst => ({ id: "d", name: "diode", x: 0, y: 0, orient: "R0", windows: [], attrs: [["InstName", "D1"], ["Value", v]] });
    const models = { D: new Set(["1n914"]) };
    expect(kinds(run(sch({ symbols: [d("1N4148")] }), { models }))).not.toContain("missing-model");
    setDiagnosticReference({ resolveDotCommand: () => true, dotCommandNames: [], optionNames: [], modelTypes: ["D"] });
    try {
      expect(run(sch({ symbols: [d("1N4148")] }), { models }).find((x) => x.kind === "missing-model")?.severity).toBe("warning");
      expect(run(sch({ symbols: [d("1N4148")], texts: [{ ...tran, text: ".lib my.lib" }] }), { models }).find((x) => x.kind === "missing-model")?.severity).toBe("info");
      for (const v of ["1N914", "D", "{m}"]) expect(kinds(run(sch({ symbols: [d(v)] }), { models }))).not.toContain("missing-model");
    } finally {
      setDiagnosticReference(null);
    }
  });
  it("the sheet's model names follow the database file: a model added to it is no longer missing", async () => {
    const fake = installFakeHost();
    const stamp = (t: number) => ({ dev: "1", ino: "2", size: String(t), mtime_ns: String(t) });
    let db = { names: [] as string[], at: 1 };
    const user = "/lib/cmp/user.dio";
    fake.engine.component_parts = (a) => ({ parts: a.kind === "dio" ? db.names.map((name) => ({ name })) : [], files: [{ path: user, stamp: stamp(db.at) }] });
    fake.engine.files_stat = (a) => (a.paths as string[]).map(() => ({ exists: true, modified: db.at, stamp: stamp(db.at) }));
    fake.engine.symbols_load = (a) => (a.names as string[]).map(() => null);
    fake.engine.schematic_nets = () => null;
    clearPartCaches();
    setDiagnosticReference({ resolveDotCommand: () => true, dotCommandNames: [], optionNames: [], modelTypes: ["D"] });
    const diode: SymbolInst = { id: "d", name: "diode", x: 0, y: 0, orient: "R0", windows: [], attrs: [["InstName", "D1"], ["Value", "MYD"]] };
    const s = new SchematicSession(sch({ symbols: [diode], flags: [ground], texts: [tran] }), { path: () => "/w/x.asc", changed: vi.fn() });
    try {
      const d = diagnosticsOf(s);
      const missing = () => d.list.some((x) => x.kind === "missing-model");
      await vi.waitFor(() => expect(missing()).toBe(true), { timeout: 3000 });
      // Unchanged files keep what was built from them.
      expect(await dropStaleDatabaseParts()).toBe(false);
      db = { names: ["myd"], at: 2 };
      expect(await dropStaleDatabaseParts()).toBe(true);
      diagnosticRulesChanged.emit();
      await vi.waitFor(() => expect(missing()).toBe(false), { timeout: 3000 });
    } finally {
      s.dispose();
      setDiagnosticReference(null);
      clearPartCaches();
      fake.uninstall();
    }
  });
  it("dangling wire ends", () => {
    const p = run(sch({ wires: [{ id: "w", x1: 0, y1: 0, x2: 64, y2: 0 }], flags: [{ id: "f", x: 0, y: 0, name: "a" }] }));
    expect(p.filter((x) => x.kind === "dangling-wire").map((x) => x.key)).toEqual(["dangling-wire:w:64,0"]);
  });
  it("floating and single-pin nets, unless probed", () => {
    const s = sch({ flags: [{ id: "f", x: 0, y: 0, name: "a" }, { id: "f2", x: 50, y: 0, name: "b" }], symbols: [res("s", 0, 0, "R1")] });
    const map = nets({ netItems: new Map([["a", ["f"]], ["b", ["f2"]]]), pinNets: new Map([["s", ["b", ""]]]) });
    const p = run(s, { nets: map });
    expect(p.find((x) => x.kind === "floating-net")?.message).toBe("Net a has no component connected to it");
    expect(p.find((x) => x.kind === "single-pin-net")?.message).toBe("Net b reaches only one pin");
    const probed = run({ ...s, texts: [{ ...tran, text: ".meas x max V(b)" }] }, { nets: map });
    expect(kinds(probed)).not.toContain("single-pin-net");
  });
  it("directive and option rules stay off without reference data, and work with it", () => {
    const s = sch({ texts: [{ ...tran, text: ".tarn 1m\n.opt gmn=1" }] });
    expect(kinds(run(s))).toEqual([]);
    setDiagnosticReference({ resolveDotCommand: (w) => [".tran", ".opt", ".options"].includes(w), dotCommandNames: [".tran", ".ac"], optionNames: ["gmin", "reltol"], modelTypes: ["d"] });
    try {
      expect(run(s).map((x) => x.message)).toEqual(['Unknown directive .tarn (did you mean .tran?)', 'Unknown option "gmn" in .opt (did you mean gmin?)']);
    } finally {
      setDiagnosticReference(null);
    }
  });
  it("run messages are cleaned and hinted", () => {
    expect(cleanRunMessage("  Simulation error:  singular matrix ")).toBe("singular matrix");
    expect(runDiagnosticHint("", "Timestep too small")).toMatch(/^Try Gear/);
    expect(suggest(".xyzzy", [".tran", ".ac"])).toBeNull();
  });
});

describe("fixtures read as schematics", () => {
  it("demo sheet has four parts' worth of items", () => {
    const r = schematicFromDoc(rc);
    expect([r.symbols.length, r.wires.length, r.flags.map((f) => f.name)]).toEqual([3, 2, ["0", "0", "out"]]);
  });
});

describe("tool hint", () => {
  it("placing a resistor with tools not repeating", async () => {
    const { toolHint } = await import("./commands");
    const { updateSettings } = await import("../settings/settings");
    updateSettings({ keymapPreset: "velmora", repeatTools: "off" });
    const s = session(null);
    await s.editor.startPlaceSymbol("res");
    expect(toolHint(s)).toBe("Click to place · Shift+click repeats · Ctrl+R rotate · Esc to cancel");
    s.editor.reset();
    expect(toolHint(s)).toBe("Click: select · Drag: move · Right-click: menu");
    s.probe = { active: () => true, click: () => false, plot: () => {} };
    expect(toolHint(s)).toBe("Click a wire or part · Esc to exit");
    s.probe = null;
    s.editor.startDraw("ARC");
    expect(toolHint(s)).toBe("Click four points · Esc to exit");
  });
  it("undo levels accept whole numbers up to 5000", async () => {
    const { parseUndoDepth } = await import("./options");
    expect([parseUndoDepth("20000"), parseUndoDepth("0"), parseUndoDepth("x"), parseUndoDepth(" 42 ")]).toEqual([5000, null, null, 42]);
  });
});

describe("palette", () => {
  it("classic with an override uses it; modern removes both again", async () => {
    const { applyPalette } = await import("../canvas/palette");
    const root = document.createElement("div");
    applyPalette(root, "classic", "dark", { classic: { "sch-wire": "#123456" } });
    expect(root.style.getPropertyValue("--sch-wire")).toBe("#123456");
    expect(root.style.getPropertyValue("--sch-bg")).toBe("#c4c4c4");
    applyPalette(root, "modern", "dark", {});
    expect(root.style.getPropertyValue("--sch-wire")).toBe("");
    expect(root.style.getPropertyValue("--sch-bg")).toBe("");
    expect(root.dataset.schPalette).toBe("modern");
  });
});

describe("problem marks", () => {
  afterEach(() => schematicView.set({ unconnPins: true }));
  it("draws every pin cross of the area in two strokes, leaves out those beyond it, and reuses the placed marks", () => {
    const s = session();
    schematicView.set({ unconnPins: false });
    s.view.setViewport(800, 600);
    const d = diagnosticsOf(s);
    d.list = Array.from({ length: 1000 }, (_, i): Problem => ({
      key: "p" + i, kind: "unconnected-pin", severity: "warning", message: "", ids: [], at: { x: (i % 40) * 160, y: Math.floor(i / 40) * 160 },
    } as unknown as Problem));
    const p = new RecordingPainter();
    drawMarks(p, s, 0, 0, 800, 600);
    expect(p.count("stroke")).toBe(2);
    const inside = d.markers().filter((m) => m.x >= -8 && m.y >= -8 && m.x <= 808 && m.y <= 608).length;
    expect(inside).toBeGreaterThan(10);
    expect(inside).toBeLessThan(1000);
    expect(p.count("moveTo")).toBe(2 * 2 * inside);
    expect(d.markers()).toBe(d.markers());
  });
});

describe("the hover popup of a mark", () => {
  it.each([
    ["below right when that is free", 100, [], { x: 112, y: 112 }],
    ["above right when a label lies below", 100, [[110, 110, 200, 130]], { x: 112, y: 48 }],
    ["left at the right edge", 900, [], { x: 688, y: 112 }],
    ["below right again when every side is taken", 100, [[0, 0, 1000, 1000]], { x: 112, y: 112 }],
  ] as [string, number, number[][], { x: number; y: number }][])("goes %s", (_n, x, labels, want) => {
    expect(popupPlace(x, 100, 200, 40, 1000, 600, labels.map((b) => [b[0], b[1], b[2], b[3]] as [number, number, number, number]))).toEqual(want);
  });
});

describe("odd sheets give diagnostics, never a crash", () => {
  it("same name twice, a zero-length wire and a flag on no wire", () => {
    const s = sch({
      symbols: [res("a", 0, 0, "R1"), res("b", 200, 0, "R1")],
      wires: [{ id: "z", x1: 500, y1: 500, x2: 500, y2: 500 }],
      flags: [{ id: "f", x: 900, y: 900, name: "lonely" }, { id: "g", x: 16, y: 16, name: "0" }],
    });
    const p = builtinProblems({ doc: null, sch: s, scene: buildScene(s, builtinSymbol), nets: null }, null);
    expect(p.map((x) => x.kind)).toEqual(expect.arrayContaining(["duplicate-name", "unconnected-pin", "no-analysis"]));
  });
});

describe("hierarchical blocks", () => {
  it("opens the block's sheet next to this sheet with the instance prefix", async () => {
    const { documentHooks, openBlock } = await import("./flows");
    const s = session(null);
    s.commit(sch({ symbols: [{ id: "b", name: "halver", x: 0, y: 0, orient: "R0", windows: [], attrs: [["InstName", "X2"]] }] }));
    const opened: [string, string][] = [];
    documentHooks.openSheet = (path, o) => void opened.push([path, o.prefix]);
    await openBlock(s, "b", async (p) => p === "/w/halver.asc", "x1");
    expect(opened).toEqual([["/w/halver.asc", "x1:x2"]]);
    documentHooks.openSheet = () => {};
  });
});

describe("analysis directives on a sheet", () => {
  it("finds the analysis text and the dialog context", async () => {
    const { analysisText, dialogContext, textAssist } = await import("./flows");
    const s = schematicFromDoc(rc);
    s.texts.push({ id: "p", x: 0, y: 0, just: "Left", size: 2, kind: "directive", text: ".param R=1k Cv = 2u" });
    expect(analysisText(s)?.text).toBe(".tran 20m");
    const ctx = dialogContext(s, builtinSymbol, null);
    expect(ctx).toEqual({ sources: ["V1"], nets: ["0", "out"], params: ["Cv", "R"] });
    expect(textAssist(s, builtinSymbol, null).nets).toEqual(["0", "C1", "R1", "V1", "out"]);
  });

  it("a one-line analysis opens the analysis dialog and is replaced in one commit; two lines open the text dialog", async () => {
    const { act } = await import("react");
    const { ModalHost, modalStack } = await import("../dialogs/modal");
    const { answerDialog, flush, mount } = await import("../testing/render");
    const { editText } = await import("./flows");
    // The shell joins the sheet to the analysis dialog.
    (await import("../app/sheetFlows")).installSheetFlows();
    const m = mount(<ModalHost />);
    const s = session();
    const text = (id: string, t: string) => ({ id, x: 0, y: 0, just: "Left", size: 2, kind: "directive" as const, text: t });
    s.commit({ ...s.schematic(), texts: [text("a", ".tran 1m"), text("b", ".tran 2m\n.param x=1")] });
    const title = () => document.querySelector(".vm-dialog-title, .vm-dialog h2")?.textContent;
    act(() => void editText(s, "a"));
    await flush();
    expect(title()).toBe("Configure analysis");
    await answerDialog("OK");
    expect(s.schematic().texts[0].text).toMatch(/^\.tran /);
    act(() => void editText(s, "b"));
    await flush();
    expect(title()).toBe("Edit text");
    await answerDialog("Cancel");
    // A one-line .step opens the sweep dialog, and its answer replaces that line.
    s.commit({ ...s.schematic(), texts: [...s.schematic().texts, text("c", ".step param R list 1k 2k")] });
    act(() => void editText(s, "c"));
    await flush();
    expect(title()).toBe("Parameter sweep (.step)");
    expect(document.querySelector<HTMLInputElement>("[aria-label='Parameter name']")?.value).toBe("R");
    await answerDialog("OK");
    expect(s.schematic().texts.find((t) => t.id === "c")?.text).toBe(".step param R list 1k 2k");
    m.unmount();
    modalStack.set([]);
  });
});
