import { act } from "react";
import { ModalHost } from "../dialogs/modal";
import { toasts } from "../dialogs/toasts";
import { workspace } from "../documents/workspace";
import { defaultSettings, settings } from "../settings/settings";
import { installFakeHost, type FakeHost } from "../testing/fakeHost";
import { answerDialog as answer, flush, mount, unmountAfterEach } from "../testing/render";
import { getCommand, isEnabled } from "../commands/registry";
import { altClickPlot, composeStatement, composerDialogs, createSubcktSymbol, findDefinition, inlineIncludes, registerNetlistCommands, statementKindAt, type ListingIO } from "./actions";
import { NetlistDocument } from "./document";
import { openAnalysisDialog, openStepDialog } from "../run/dialogs";
import { WaveformDocument } from "../wave/document";
import { waveModelOf } from "../wave/commands";

let fake: FakeHost;

beforeEach(() => {
  fake = installFakeHost();
  settings.set(defaultSettings());
  toasts.set([]);
  for (const d of workspace.allDocs()) workspace.close(d.id);
  mount(<ModalHost />);
  // Files resolve next to the including file.
  fake.engine.netlist_resolve = (a) => {
    const base = a.path ? a.path.replace(/\/[^/]*$/, "") : "/w";
    const p = a.file.startsWith("/") ? a.file : `${base}/${a.file}`;
    return fake.files.has(p) ? p : null;
  };
});
unmountAfterEach(() => {
  for (const d of workspace.allDocs()) workspace.close(d.id);
  fake.uninstall();
});

const lastToast = () => toasts.get().at(-1)?.message;

describe("the expanded listing", () => {
  const files: Record<string, string> = {
    "/w/a.lib": ".include b.lib\n.model d1 D",
    "/w/b.lib": ".include a.lib\n.model d2 D",
    "/w/self.lib": ".include self.lib\nR1 a b 1",
  };
  const io: ListingIO = {
    resolve: async (base, file) => {
      const p = `${(base ?? "/w/x").replace(/\/[^/]*$/, "")}/${file}`;
      return p in files || p === "/w/net.cir" ? p : null;
    },
    read: async (p) => {
      if (p === "/w/locked.lib") throw new Error("denied");
      return files[p];
    },
  };

  it("inlines includes once and marks repeats, missing and self-includes", async () => {
    const text = "* t\n.include a.lib\n.inc missing.lib\n.include self.lib\n.end";
    expect(await inlineIncludes("/w/net.cir", text, io)).toBe(
      [
        "* t",
        "* ---- begin .include a.lib (/w/a.lib)",
        "* ---- begin .include b.lib (/w/b.lib)",
        "* .include a.lib   <- already listed above",
        ".model d2 D",
        "* ---- end b.lib",
        ".model d1 D",
        "* ---- end a.lib",
        "* .inc missing.lib   <- not found",
        "* ---- begin .include self.lib (/w/self.lib)",
        "* .include self.lib   <- already listed above",
        "R1 a b 1",
        "* ---- end self.lib",
        ".end",
      ].join("\n"),
    );
  });
});

describe("go to definition", () => {
  it("jumps within the file, then through includes, and stops at an include loop with a message", async () => {
    fake.put("/w/a.lib", ".include b.lib\n.subckt amp in out\n.ends");
    fake.put("/w/b.lib", ".include a.lib\n.model q1 NPN");
    const doc = new NetlistDocument("* t\n.include a.lib\nX1 a b amp\nQ1 c b e q1\nR1 a b {r}\n.param r=1k\nM1 d g s b nope", "/w/net.cir");
    workspace.open(doc);
    const at = (line: number, word: string) => {
      const l = doc.editorState.doc.line(line);
      return l.from + l.text.indexOf(word);
    };
    expect(await findDefinition(doc, at(5, "r}"))).toBe(true);
    expect(doc.cursorLine()).toBe(6);
    await findDefinition(doc, at(4, "q1"));
    const opened = workspace.activeDoc() as NetlistDocument;
    expect(opened.path).toBe("/w/b.lib");
    expect(opened.cursorLine()).toBe(2);
    workspace.activate(doc.id);
    await findDefinition(doc, at(7, "nope"));
    expect(lastToast()).toBe("No definition of nope found in this file or its includes. a.lib is included again from within its includes; it was read once.");
  });
});

describe("symbols for subcircuits", () => {
  const SUB = "* lib\n.subckt amp in out vcc params: g=10\nR1 in out 1k\n.ends amp\n";

  beforeEach(() => {
    fake.engine.netlist_subckts = () => [{ name: "amp", ports: ["in", "out", "vcc"], params: [{ name: "g", default: "10" }], line: 2 }];
    fake.engine.symbol_parse = (a) => ({ parsed: a.text });
    fake.engine.symbol_save = (a) => void fake.put(a.path, a.symbol.parsed);
    fake.engine.symbol_read = () => ({ items: [] });
    fake.engine.library_refresh = () => null;
    fake.engine.library_is_shipped = () => false;
  });

  it("asks to save an untitled netlist first", async () => {
    const doc = new NetlistDocument(SUB, null);
    expect(await createSubcktSymbol(doc, 3)).toBeNull();
    expect(lastToast()).toBe("Save this file first: the symbol is written next to it and refers to it by name.");
  });

  it("writes the symbol next to the netlist, adds the folder to the search paths and opens it", async () => {
    const doc = new NetlistDocument(SUB, "/w/lib/amp.sub");
    expect(await createSubcktSymbol(doc, 3)).toBe("/w/lib/amp.asy");
    const text = fake.text("/w/lib/amp.asy")!;
    expect(text).toContain("SYMATTR SpiceLine g=10\nSYMATTR ModelFile amp.sub\n");
    expect(text.match(/^PIN /gm)).toHaveLength(3);
    expect(settings.get().symbolPaths).toEqual(["/w/lib"]);
    expect(lastToast()).toBe("Created amp.asy (3 pins); lib was added to the symbol search paths.");
    expect(workspace.activeDoc()?.path).toBe("/w/lib/amp.asy");
  });

  it("offers to open an existing symbol and then writes nothing", async () => {
    fake.put("/w/lib/amp.asy", "old");
    const doc = new NetlistDocument(SUB, "/w/lib/amp.sub");
    const made = createSubcktSymbol(doc, 2);
    await answer("Open existing");
    expect(await made).toBe("/w/lib/amp.asy");
    expect(fake.text("/w/lib/amp.asy")).toBe("old");
  });

  it("asks for a line inside a subcircuit", async () => {
    const doc = new NetlistDocument(SUB, "/w/lib/amp.sub");
    expect(await createSubcktSymbol(doc, 1)).toBeNull();
    expect(lastToast()).toBe("Put the cursor on a .subckt line (or inside a subcircuit) to create its symbol.");
  });
});

describe("Help me Edit", () => {
  // The shell joins the composers to the run feature's dialogs.
  composerDialogs.analysis = openAnalysisDialog;
  composerDialogs.step = openStepDialog;
  const fill = async (label: string, value: string) => {
    await flush();
    const field = [...document.querySelectorAll<HTMLLabelElement>(".vm-dialog label")].find((l) => l.querySelector("span")?.textContent === label);
    const input = field!.querySelector<HTMLInputElement>("input")!;
    const setter = Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value")!.set!;
    act(() => {
      setter.call(input, value);
      input.dispatchEvent(new Event("input", { bubbles: true }));
    });
  };

  it("replaces a .meas statement continued over two lines", async () => {
    const doc = new NetlistDocument("* t\n.measure TRAN vmax MAX V(out)\n+ FROM=1m TO=2m\n.end", "/w/a.cir");
    doc.gotoLine(3);
    expect(statementKindAt(doc)).toBe("meas");
    const done = composeStatement(doc, "meas");
    await fill("Result name", "v peak");
    expect(document.querySelector(".vm-composer-preview code")?.textContent).toBe(".meas TRAN v_peak MAX V(out) FROM=1m TO=2m");
    await answer("OK");
    await done;
    expect(doc.text).toBe("* t\n.meas TRAN v_peak MAX V(out) FROM=1m TO=2m\n.end");
  });

  it("keeps a .meas the composer can't show and adds the new one below", async () => {
    const doc = new NetlistDocument("* t\n.meas tran t1 when v(out)=1\n.end", "/w/a.cir");
    doc.gotoLine(2);
    const done = composeStatement(doc, "meas");
    await answer("OK");
    await done;
    expect(lastToast()).toBe("The composer can't show every option of this statement, so it is kept and the new one is added below it.");
    expect(doc.text).toBe("* t\n.meas tran t1 when v(out)=1\n.meas TRAN result MAX V(out)\n.end");
  });

  it("edits a .tran line in the analysis dialog and inserts a new one below a .fra line", async () => {
    const doc = new NetlistDocument("* t\nV1 in 0 1\nR1 in 0 1k\n.tran 0 1m\n.fra\n.end", "/w/a.cir");
    doc.gotoLine(4);
    let done = composeStatement(doc, "analysis");
    await fill("Stop time", "10m");
    await answer("OK");
    await done;
    expect(doc.text).toBe("* t\nV1 in 0 1\nR1 in 0 1k\n.tran 0 10m\n.fra\n.end");
    doc.gotoLine(5);
    done = composeStatement(doc, "analysis");
    await flush();
    expect(document.querySelector(".vm-dialog-title")?.textContent).toBe("Configure analysis");
    await answer("OK");
    await done;
    expect(doc.text.split("\n").slice(4, 6)).toEqual([".fra", ".tran 1m"]);
  });

  it("offers the netlist's parameters to a new .step line and edits an existing one in place", async () => {
    const doc = new NetlistDocument("* t\n.param Rload=1k\nR1 in 0 {Rload}\n.step param Rload list 1k 2k\n.end", "/w/a.cir");
    doc.gotoLine(3);
    let done = composeStatement(doc, "step");
    await flush();
    expect(document.querySelector<HTMLInputElement>("[aria-label='Parameter name']")?.value).toBe("Rload");
    await answer("OK");
    await done;
    expect(doc.text.split("\n")[3]).toBe(".step param Rload 1k 10k 1k");
    doc.gotoLine(5);
    done = composeStatement(doc, "step");
    await fill("Values", "1k 2k 5k");
    await answer("OK");
    await done;
    expect(doc.text.split("\n").slice(3)).toEqual([".step param Rload 1k 10k 1k", ".step param Rload list 1k 2k 5k", ".end"]);
  });

  it("writes an .include with a quoted file name and a statement on .options", async () => {
    const doc = new NetlistDocument("* t\nR1 a b 1k\n.option reltol=1e-4", "/w/a.cir");
    doc.gotoLine(2);
    let done = composeStatement(doc, "include");
    await fill("File", "my models.lib");
    await answer("OK");
    await done;
    expect(doc.text.split("\n")[2]).toBe('.include "my models.lib"');
    doc.gotoLine(4);
    done = composeStatement(doc, "statement");
    await flush();
    expect(document.querySelector<HTMLSelectElement>(".vm-dialog select")?.value).toBe(".options");
    await fill("Contents", "reltol=1e-5");
    await answer("OK");
    await done;
    expect(doc.text.split("\n")[3]).toBe(".options reltol=1e-5");
  });
});

describe("plotting with Alt+click", () => {
  it("asks for a run without results, then plots the node in the netlist's results", async () => {
    const doc = new NetlistDocument("* t\nV1 in 0 1\nR1 in 0 1k\n.op\n", "/w/n.cir");
    workspace.open(doc);
    const at = doc.text.indexOf("in 0 1k");
    expect(altClickPlot(doc, doc.text.indexOf(".op"))).toBe(false);
    expect(altClickPlot(doc, at)).toBe(true);
    expect(toasts.get().map((t) => t.message)).toEqual([expect.stringMatching(/^Run the simulation first \(.+\), then Alt\+click to plot V\(in\)\.$/)]);
    const run = { params: [], points: 2, re: [Float64Array.of(0, 1), Float64Array.of(1, 1)] };
    const data: WaveformDocument["data"] = { path: "/w/N.raw", title: "t", analysis: "tran", complex: false, logX: false, variables: [{ name: "time", kind: "time" }, { name: "V(in)", kind: "voltage" }], runs: [run], meta: {} };
    const results = new WaveformDocument(data, "/w/N.raw");
    workspace.open(results);
    expect(altClickPlot(doc, at)).toBe(true);
    expect(waveModelOf(results).state.panes[0].traces.map((t) => t.name)).toEqual(["V(in)"]);
  });
});

describe("netlist commands", () => {
  it("are enabled by what the active netlist allows", async () => {
    const off = registerNetlistCommands();
    const doc = new NetlistDocument("* t\n.subckt a p\nR1 p 0 1\n.ends\n.end", "/w/a.cir");
    const log = new NetlistDocument("x", "/w/a.log", { readOnly: true });
    workspace.open(doc);
    doc.gotoLine(3);
    expect(["net.createSymbol", "net.helpMeas", "net.helpAnalysis", "net.helpStep", "net.paste", "net.copy"].map(isEnabled)).toEqual([true, true, true, true, true, true]);
    doc.gotoLine(5);
    expect(isEnabled("net.createSymbol")).toBe(false);
    workspace.open(log);
    expect(["net.helpMeas", "net.helpAnalysis", "net.helpStep", "net.paste", "net.copy", "net.find"].map(isEnabled)).toEqual([false, false, false, false, true, true]);
    workspace.activate(doc.id);
    const going = getCommand("net.gotoLine")!.run() as Promise<void>;
    await flush();
    expect(document.querySelector(".vm-dialog label span")?.textContent).toBe("Line number (1–5)");
    const input = document.querySelector<HTMLInputElement>(".vm-dialog input")!;
    act(() => {
      Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value")!.set!.call(input, "2");
      input.dispatchEvent(new Event("input", { bubbles: true }));
    });
    await answer("OK");
    await going;
    expect(doc.cursorLine()).toBe(2);
    off();
  });
});
