import { describe, expect, it } from "vitest";
import { type EditorHost, type PointerEv, SchematicEditor } from "./editor";
import { History } from "./ops";
import { blockNetMap, probeKind, probeSender, repeatHold, tracedNets } from "./probing";
import { emptySchematic, type NetMap, type SchematicRecord } from "./records";
import { buildScene } from "./scene";
import { builtinSymbol } from "./symbols";

// Two wires on two nets and a resistor between them, after a run.
const SHEET: SchematicRecord = {
  ...emptySchematic(),
  wires: [{ id: "wa", x1: -96, y1: 16, x2: 16, y2: 16 }, { id: "wb", x1: 16, y1: 96, x2: 128, y2: 96 }, { id: "wc", x1: 128, y1: 96, x2: 128, y2: 192 }],
  symbols: [{ id: "r", name: "res", x: 0, y: 0, orient: "R0", windows: [], attrs: [["InstName", "R1"]] }],
  flags: [{ id: "f", x: 128, y: 192, name: "0" }],
};
const NETS: NetMap = {
  itemNet: new Map([["wa", "in"], ["wb", "out"], ["wc", "out"], ["f", "0"]]),
  pinNets: new Map([["r", ["in", "out"]]]),
  pinNames: new Map([["r", ["A", "B"]]]),
  elements: new Map([["r", "R1"]]),
  netItems: new Map([["in", ["wa"]], ["out", ["wb", "wc"]], ["0", ["f"]]]),
};

function probeHarness() {
  const h = new History(SHEET);
  const sceneOf = (s: SchematicRecord) => buildScene(s, builtinSymbol);
  const scene = sceneOf(SHEET);
  const plotted: string[] = [];
  const host: EditorHost = {
    schematic: () => h.present, scene: () => scene, sceneOf, commit: (s, label) => h.push(s, label), repaint: () => {}, statusChanged: () => {},
    zoomScale: () => 1, panBy: () => {}, zoomAt: () => {}, zoomToRect: () => {},
    pinsOf: (s) => sceneOf({ ...emptySchematic(), symbols: [s] }).symbols[0].pins, symbolDef: builtinSymbol, loadSymbol: async (n) => builtinSymbol(n),
    option: (k) => ({ orthoWires: true, orthoStretch: true, cutAngledWires: true, allowPinShorts: false, dragEmpty: "pan" as const })[k],
    repeatTools: () => false,
    probing: () => true,
    probeNets: () => NETS,
    tracedNets: () => new Map([["out", "#00ff00"]]),
    probeClick: (hit, alt) => (plotted.push(`click ${hit.kind} ${hit.id}${alt ? " alt" : ""}`), true),
    probeBetween: (a, b) => void plotted.push(`V(${a},${b})`),
    probeDoubled: () => void plotted.push("doubled"),
  };
  const ed = new SchematicEditor(host);
  const ev = (x: number, y: number, extra: Partial<PointerEv> = {}): PointerEv => ({ world: { x, y }, screen: { x, y }, button: 0, primary: false, shift: false, alt: false, ...extra });
  return { h, ed, ev, plotted };
}

/** Timers that run only when the test moves the clock on. */
function fakeTimers() {
  let now = 0;
  const due: { at: number; run: () => void; live: boolean }[] = [];
  const timers = {
    set: (run: () => void, ms: number) => { const t = { at: now + ms, run, live: true }; due.push(t); return t; },
    clear: (t: unknown) => void ((t as { live: boolean }).live = false),
  };
  const tick = (ms: number) => {
    now += ms;
    for (const t of due) if (t.live && t.at <= now) { t.live = false; t.run(); }
  };
  return { timers, tick };
}

describe("probing the sheet", () => {
  it("a click on a wire probes it and marks its net; a drag to another net probes the voltage between them", () => {
    const { h, ed, ev, plotted } = probeHarness();
    ed.pointerDown(ev(-40, 16));
    ed.pointerUp(ev(-40, 16));
    expect(plotted).toEqual(["click wire wa"]);
    expect([...ed.probed]).toEqual(["in"]);
    ed.pointerDown(ev(-40, 16));
    ed.pointerMove(ev(40, 60));
    ed.pointerMove(ev(80, 96));
    const ov = ed.overlay();
    expect([...(ov.probeHover ?? [])].sort()).toEqual(["wa", "wb", "wc"]);
    expect(ov.probeLine).toEqual([-32, 16, 80, 96]);
    expect(ed.probeCursor()).toBe("voltage");
    ed.pointerUp(ev(80, 96));
    expect(plotted.at(-1)).toBe("V(in,out)");
    expect([...ed.probed].sort()).toEqual(["in", "out"]);
    // Nothing was moved or selected on the way.
    expect(h.present).toBe(SHEET);
    expect(ed.selectedIds()).toEqual([]);
    expect(ed.overlay().probeLine).toBeNull();
  });

  it("a double-click on a part probes once: its second press is the edit gesture", () => {
    const { h, ed, ev, plotted } = probeHarness();
    ed.pointerDown(ev(16, 40, { clicks: 1 }));
    ed.pointerUp(ev(16, 40, { clicks: 1 }));
    ed.pointerDown(ev(16, 40, { clicks: 2 }));
    ed.pointerUp(ev(16, 40, { clicks: 2 }));
    expect(plotted).toEqual(["click symbol r", "doubled"]);
    expect(h.present).toBe(SHEET);
    expect(ed.selectedIds()).toEqual([]);
  });

  it("a probe that replaces the plot waits for a second press: a double-click drops it, another probe sends it first", () => {
    const { timers, tick } = fakeTimers();
    const sent: string[] = [];
    const hold = repeatHold(500, timers);
    hold.send(() => sent.push("add I(R1)"), false);
    expect(sent).toEqual(["add I(R1)"]);
    // Clicked again and left alone: replaced once the double-click time has passed.
    hold.send(() => sent.push("replace I(R1)"), true);
    tick(499);
    expect(sent).toEqual(["add I(R1)"]);
    tick(1);
    expect(sent).toEqual(["add I(R1)", "replace I(R1)"]);
    // The first press of a double-click: its second press takes the replace back before it is sent.
    hold.send(() => sent.push("replace again"), true);
    tick(80);
    hold.drop();
    tick(1000);
    expect(sent).toHaveLength(2);
    // A probe elsewhere before the wait is over sends the held one first, then itself.
    hold.send(() => sent.push("replace V(out)"), true);
    hold.send(() => sent.push("add I(C1)"), false);
    tick(1000);
    expect(sent.slice(2)).toEqual(["replace V(out)", "add I(C1)"]);
  });

  it("only a press repeating the last probe waits for a second press: a menu plot of it is sent at once, after what is held", async () => {
    const { timers, tick } = fakeTimers();
    const sent: string[] = [];
    const probes = probeSender(async (expr, replace) => (sent.push(`${replace ? "replace" : "add"} ${expr}`), true), repeatHold(500, timers));
    probes.send("I(R1)", true);
    await Promise.resolve();
    expect(sent).toEqual(["add I(R1)"]);
    probes.send("I(R1)", false);
    expect(sent).toEqual(["add I(R1)", "replace I(R1)"]);
    // A press held back goes first, then the menu's plot.
    probes.send("I(R1)", true);
    probes.send("V(out)", false);
    expect(sent.slice(2)).toEqual(["replace I(R1)", "add V(out)"]);
    tick(1000);
    expect(sent).toHaveLength(4);
  });

  it("a drag that ends on the same net or on nothing probes nothing; Escape clears the probed nets", () => {
    const { ed, ev, plotted } = probeHarness();
    for (const end of [[100, 96], [300, 300]]) {
      ed.pointerDown(ev(40, 96));
      ed.pointerMove(ev(end[0], end[1]));
      ed.pointerUp(ev(end[0], end[1]));
    }
    expect(plotted).toEqual([]);
    ed.setProbed(["out"]);
    ed.escape();
    expect(ed.probed.size).toBe(0);
  });

  it("the hovered net, plotted nets and the probed part are drawn as such; Alt on a wire shows the current's direction", () => {
    const { ed, ev } = probeHarness();
    ed.pointerMove(ev(40, 96));
    let ov = ed.overlay();
    expect([...(ov.probeHover ?? [])].sort()).toEqual(["wb", "wc"]);
    expect(ov.traceNet?.get("wc")).toBe("#00ff00");
    expect(ov.traceNet?.has("wa")).toBe(false);
    ed.pointerMove(ev(-40, 16, { alt: true }));
    ov = ed.overlay();
    expect([...(ov.probeHover ?? [])]).toEqual(["wa"]);
    expect(ov.probeArrow).toEqual({ from: { x: -96, y: 16 }, to: { x: 16, y: 16 } });
    expect(ed.probeCursor()).toBe("current");
  });

  it.each([
    [{ kind: "wire", id: "wb", part: "body" }, false, "voltage"],
    [{ kind: "wire", id: "wb", part: "body" }, true, "current"],
    [{ kind: "symbol", id: "r", part: "body" }, false, "current"],
    [{ kind: "symbol", id: "r", part: "body" }, true, "power"],
    [{ kind: "symbol", id: "r", part: "pin", pin: 1 }, false, "voltage"],
    [{ kind: "text", id: "t", part: "body" }, false, null],
  ] as const)("the probe kind over %o with Alt %s is %s", (hit, alt, kind) => {
    expect(probeKind({ ...hit }, alt, NETS)).toBe(kind);
  });

  it("plotted V() and D() traces colour their nets, the first trace winning", () => {
    const m = tracedNets([{ name: "V(Out)", color: "a" }, { name: "I(R1)", color: "b" }, { name: "V(in,out)", color: "c" }, { name: "d( q )", color: "d" }, { name: "V(out)", color: "e" }]);
    expect([...m]).toEqual([["out", "a"], ["q", "d"]]);
  });

  it("a block view's nets carry the instance path, its ports take the names above, its elements the path", () => {
    const own: NetMap = {
      itemNet: new Map([["w1", "N001"], ["w2", "a"], ["p", "a"], ["g", "0"], ["w3", "$G_VDD"]]),
      pinNets: new Map([["r", ["a", "N001"]], ["x", ["N001", "0"]]]),
      pinNames: new Map([["r", ["A", "B"]]]),
      elements: new Map([["r", "R1"], ["x", "XU2"], ["l", "R§Load"]]),
      netItems: new Map([["N001", ["w1"]], ["a", ["w2", "p"]], ["0", ["g"]]]),
    };
    const above: NetMap = { itemNet: new Map(), pinNets: new Map([["s7", ["vin", "0"]]]), pinNames: new Map([["s7", ["A", "GND"]]]), elements: new Map(), netItems: new Map() };
    const m = blockNetMap(own, [{ id: "p", name: "A" }, { id: "g", name: "0" }], above, "s7", "x1");
    expect(Object.fromEntries(m.itemNet)).toEqual({ w1: "x1:N001", w2: "vin", p: "vin", g: "0", w3: "$G_VDD" });
    expect(m.pinNets.get("r")).toEqual(["vin", "x1:N001"]);
    expect(Object.fromEntries(m.elements)).toEqual({ r: "x1:R1", x: "x1:XU2", l: "R§x1:Load" });
    expect([...m.netItems.keys()]).toEqual(["x1:N001", "vin", "0"]);
  });
});
