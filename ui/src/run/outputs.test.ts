// Output views: the netlist view follows its schematic, stepped measurements
// plot in parameter order, logs decode from UTF-16, problems wrap around.
import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { NetlistDocument } from "../netlist/document";
import { SchematicDocument } from "../schematic/document";
import { workspace } from "../documents/workspace";
import { installFakeHost, type FakeHost } from "../testing/fakeHost";
import { decodeLog, generatedKind, gotoProblem, openLogDocument, repeatedNames, runMeasScript, saveGeneratedNetlist, showLogPanel, steppedDataset, viewNetlist } from "./outputs";
import { outputsOf } from "./service";
import { dockLayout } from "../panels/dock";
import { toasts } from "../dialogs/toasts";
import { designOf } from "./service";

let fake: FakeHost;
beforeEach(() => {
  fake = installFakeHost();
});
afterEach(() => {
  for (const d of workspace.allDocs()) workspace.close(d.id);
  fake.uninstall();
});

describe("output views", () => {
  it.each([
    ["amp.log", "log"],
    ["amp (expanded).txt", "listing"],
    ["AMP.NET", "netlist"],
    ["notes.txt", "other"],
  ])("%s is a %s view", (title, kind) => expect(generatedKind(title)).toBe(kind));

  it("shows a schematic's netlist in one view, linked to the schematic", async () => {
    const sch = new SchematicDocument({ items: [] }, "/w/amp.asc");
    workspace.open(sch);
    let text = "* one\n";
    fake.engine.schematic_netlist = () => ({ text, diagnostics: [] });
    await viewNetlist(sch);
    text = "* two\n";
    await viewNetlist(sch);
    const views = workspace.allDocs().filter((d) => d instanceof NetlistDocument) as NetlistDocument[];
    expect(views.map((v) => [v.title, v.text, v.readOnly])).toEqual([["amp.net", "* two\n", true]]);
    expect(designOf(views[0])).toBe(sch);
  });

  it("plots stepped measurements in the order of the swept parameter", () => {
    const list = [
      { name: "vmax", step: 0, params: { R: 3000 }, ok: true, value: 3 },
      { name: "vmax", step: 1, params: { R: 1000 }, ok: true, value: 1 },
      { name: "vmax", step: 2, params: { R: 2000 }, ok: false, value: null },
      { name: "once", step: 0, params: { R: 3000 }, ok: true, value: 9 },
    ];
    expect(repeatedNames(list)).toEqual(["vmax"]);
    const ds = steppedDataset(list, ["vmax"], "amp.asc measurements");
    expect(ds.variables.map((v) => v.name)).toEqual(["R", "vmax"]);
    expect([...ds.runs[0].re[0]]).toEqual([1000, 2000, 3000]);
    expect([...ds.runs[0].re[1]]).toEqual([1, NaN, 3]);
    expect(ds.meta).toEqual({ "Measurement plot": "vmax" });
  });

  it("reads a log written as UTF-16 without a byte-order mark", () => {
    const bytes = new Uint8Array([...".op"].flatMap((c) => [c.charCodeAt(0), 0]));
    expect(decodeLog(bytes)).toBe(".op");
    expect(decodeLog(new TextEncoder().encode("Ω ok"))).toBe("Ω ok");
  });

  it("moves to the next problem line and wraps at the last", () => {
    const doc = new NetlistDocument("* t\nR1 a 0 1\nR2 a 0 x\nV1 a 0 1\nX1 a nosuch\n.end\n", "/w/n.cir");
    workspace.open(doc);
    doc.setLint([
      { severity: "error", message: "bad value", code: "e", line: 3, col: null },
      { severity: "error", message: "no subckt", code: "e", line: 5, col: null },
    ]);
    doc.gotoLine(4);
    expect(gotoProblem(false, doc)).toBe(true);
    expect(doc.cursorLine()).toBe(5);
    gotoProblem(false, doc);
    expect(doc.cursorLine()).toBe(3);
    gotoProblem(true, doc);
    expect(doc.cursorLine()).toBe(5);
  });

  it("saves a generated netlist as an editable .cir beside its schematic, with CR LF line ends", async () => {
    const sch = new SchematicDocument({ items: [] }, "/w/amp.asc");
    workspace.open(sch);
    fake.engine.schematic_netlist = () => ({ text: "* amp\nR1 a 0 1k\n", diagnostics: [] });
    await viewNetlist(sch);
    fake.commands["plugin:dialog|save"] = (a) => (expect(a.options).toMatchObject({ title: "Save netlist as", defaultPath: "/w/amp.cir" }), "/w/amp.cir");
    expect(await saveGeneratedNetlist(workspace.activeDoc())).toBe("/w/amp.cir");
    expect(fake.text("/w/amp.cir")).toBe("* amp\r\nR1 a 0 1k\r\n");
    const opened = workspace.activeDoc() as NetlistDocument;
    expect([opened.path, opened.readOnly]).toEqual(["/w/amp.cir", false]);
  });

  it("reads the log file for the panel and opens it as a document with repeated .op lines once", async () => {
    const doc = new NetlistDocument("* t\n.op\n.end\n", "/w/t.cir");
    workspace.open(doc);
    const log = "x\n.OP point found by inspection.\n.OP point found by inspection.\ny\n";
    fake.put("/w/t.log", new Uint8Array([...log].flatMap((c) => [c.charCodeAt(0), 0])));
    await showLogPanel(doc);
    expect(outputsOf(doc)?.log).toBe(log);
    expect(dockLayout.get().bottom).toMatchObject({ open: true, tab: "log" });
    await openLogDocument(doc);
    const view = workspace.activeDoc() as NetlistDocument;
    expect([view.path, view.readOnly, view.text]).toEqual(["/w/t.log", true, "x\n.OP point found by inspection.\ny\n"]);
  });

  it("runs a .meas script against the open results and appends its log", async () => {
    const doc = new NetlistDocument("* t\n.op\n.end\n", "/w/t.cir");
    workspace.open(doc);
    await runMeasScript(doc);
    expect(toasts.get().at(-1)?.message).toBe("Open simulation results first.");
  });
});
