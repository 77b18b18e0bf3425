import { afterEach, describe, expect, it } from "vitest";
import { toasts } from "../dialogs/toasts";
import { SchematicDocument } from "../schematic/document";
import { workspace } from "../documents/workspace";
import { emptySchematic } from "../schematic/records";
import { installFakeHost } from "../testing/fakeHost";
import { crossProbeTargets, emptyPlotText, onCrossProbe, requestCrossProbe } from "../wave/crossProbe";
import { WaveModel } from "../wave/model";
import { showInSchematic } from "./probeLink";

afterEach(() => {
  for (const d of workspace.allDocs()) workspace.close(d.id);
});

function design(): SchematicDocument {
  installFakeHost();
  const doc = new SchematicDocument({ items: [] }, "/w/top.asc");
  doc.session.commit({
    ...emptySchematic(),
    wires: [{ id: "w1", x1: 0, y1: 0, x2: 64, y2: 0 }, { id: "w2", x1: 0, y1: 96, x2: 64, y2: 96 }],
    symbols: [
      { id: "r", name: "res", x: 100, y: 0, orient: "R0", windows: [], attrs: [["InstName", "R1"]] },
      { id: "x", name: "amp", x: 200, y: 0, orient: "R0", windows: [], attrs: [["InstName", "X1"]] },
    ],
  });
  doc.session.netMap = {
    itemNet: new Map([["w1", "out"], ["w2", "in"]]),
    pinNets: new Map(),
    pinNames: new Map(),
    elements: new Map([["r", "R1"], ["x", "X§X1"]]),
    netItems: new Map([["out", ["w1"]], ["in", ["w2"]]]),
  };
  workspace.open(doc);
  return doc;
}

describe("a trace shown in its schematic", () => {
  it.each([
    ["V(out)", { nets: ["out"], element: null }],
    ["V(in, out)", { nets: ["in", "out"], element: null }],
    ["V(0,out)", { nets: ["out"], element: null }],
    ["Ib(Q1)", { nets: [], element: "Q1" }],
    ["Ix(x1:in)", { nets: [], element: "x1" }],
    ["I(x1:R2)", { nets: [], element: "x1:R2" }],
    ["V(out)*2", { nets: [], element: null }],
  ])("%s points at %o", (name, out) => expect(crossProbeTargets(name)).toEqual(out));

  it("highlights a voltage's net, selects a current's part, and the block that holds what its sheet would show", () => {
    const doc = design();
    const ed = doc.session.editor;
    expect(showInSchematic(doc, "V(OUT)", workspace)).toBe(true);
    expect([...(ed.highlighted ?? [])]).toEqual(["w1"]);
    expect(showInSchematic(doc, "I(R1)", workspace)).toBe(true);
    expect(ed.selectedIds()).toEqual(["r"]);
    expect(showInSchematic(doc, "V(x1:n001)", workspace)).toBe(true);
    expect(ed.selectedIds()).toEqual(["x"]);
    expect(showInSchematic(doc, "V(nowhere)", workspace)).toBe(false);
  });

  it("says what to open only when no schematic showed the trace", () => {
    const m = new WaveModel({ variables: [], runs: [], path: "", analysis: "tran" } as never);
    const before = toasts.get().length;
    const off = onCrossProbe(m, (name) => name === "V(out)");
    requestCrossProbe(m, "V(out)");
    expect(toasts.get().length).toBe(before);
    requestCrossProbe(m, "V(elsewhere)");
    off();
    requestCrossProbe(m, "V(out)");
    expect(toasts.get().slice(before).map((t) => t.message)).toEqual([
      "Open the schematic that produced this plot to highlight V(elsewhere)",
      "Open the schematic that produced this plot to highlight V(out)",
    ]);
  });

  it.each([
    [true, true, false, "Click a wire or part in the schematic to plot it"],
    [true, true, true, "Tap a wire or part in the schematic to plot it"],
    [true, false, false, "No traces yet: add some to plot them"],
    [false, true, false, "No traces in this pane"],
  ])("an empty plot (only pane %s, of a schematic %s, touch %s) says %s", (only, sch, touch, text) => {
    expect(emptyPlotText(only, sch, touch)).toBe(text);
  });
});
