import { describe, expect, it } from "vitest";
import { type EditorHost, type PointerEv, SchematicEditor, type DraftOptions } from "./editor";
import { History } from "./ops";
import { emptySchematic, type SchematicRecord } from "./records";
import { itemBox } from "./hit";
import { buildScene } from "./scene";
import { builtinSymbol } from "./symbols";

function harness(start: SchematicRecord = emptySchematic(), opts: Partial<DraftOptions> = {}) {
  const h = new History(start);
  const o: DraftOptions = { orthoWires: true, orthoStretch: true, cutAngledWires: true, allowPinShorts: false, dragEmpty: "pan", ...opts };
  let cache: { s: SchematicRecord; scene: ReturnType<typeof buildScene> } | null = null;
  const sceneOf = (s: SchematicRecord) => buildScene(s, builtinSymbol);
  const host: EditorHost = {
    schematic: () => h.present,
    scene: () => (cache && cache.s === h.present ? cache.scene : (cache = { s: h.present, scene: sceneOf(h.present) }).scene),
    sceneOf,
    commit: (s, label) => h.push(s, label),
    repaint: () => {},
    statusChanged: () => {},
    zoomScale: () => 1,
    panBy: () => {},
    zoomAt: () => {},
    zoomToRect: () => {},
    pinsOf: (s) => sceneOf({ ...emptySchematic(), symbols: [s] }).symbols[0].pins,
    symbolDef: builtinSymbol,
    loadSymbol: async (n) => builtinSymbol(n),
    option: (k) => o[k],
    repeatTools: () => false,
  };
  const ed = new SchematicEditor(host);
  const ev = (x: number, y: number, extra: Partial<PointerEv> = {}): PointerEv => ({ world: { x, y }, screen: { x, y }, button: 0, primary: false, shift: false, alt: false, ...extra });
  const click = (x: number, y: number, extra: Partial<PointerEv> = {}) => {
    ed.pointerMove(ev(x, y, extra));
    ed.pointerDown(ev(x, y, extra));
    ed.pointerUp(ev(x, y, extra));
  };
  return { h, ed, ev, click, host };
}
const segs = (s: SchematicRecord) => s.wires.map((w) => [w.x1, w.y1, w.x2, w.y2]);

describe("editor tools", () => {
  it("the wire tool's first move decides the leg order; the primary key draws diagonals", () => {
    const { h, ed, ev, click } = harness();
    ed.startWire();
    click(0, 0);
    ed.pointerMove(ev(64, 0));
    click(64, 64);
    expect(segs(h.present)).toEqual([[0, 0, 64, 0], [64, 0, 64, 64]]);
    ed.startWire();
    click(192, 0);
    click(256, 64, { primary: true });
    expect(segs(h.present).pop()).toEqual([192, 0, 256, 64]);
  });

  it("clicking the start again ends the wire without adding anything", () => {
    const { h, ed, click } = harness();
    ed.startWire();
    click(0, 0);
    click(0, 0);
    expect(h.present.wires).toHaveLength(0);
    expect(ed.modeKind()).toBe("none");
  });

  it("a resistor placed on a wire splits it; rotations accumulate", async () => {
    const start = { ...emptySchematic(), wires: [{ id: "w", x1: 16, y1: -200, x2: 16, y2: 300 }] };
    const { h, ed, ev, click } = harness(start);
    await ed.startPlaceSymbol("res");
    ed.rotate();
    ed.rotate();
    ed.rotate();
    ed.rotate();
    ed.pointerMove(ev(16, 56));
    click(16, 56);
    expect(h.present.symbols[0].orient).toBe("R0");
    expect(h.present.symbols[0].attrs).toEqual([["InstName", "R1"], ["Value", "R"]]);
    expect(segs(h.present)).toEqual([[16, -200, 16, 16], [16, 96, 16, 300]]);
  });

  it("dragging a part in Select mode by more than 4 pixels stretches its wires; a small move is a click", () => {
    const start = { ...emptySchematic(), symbols: [{ id: "s", name: "res", x: 0, y: 0, orient: "R0", windows: [], attrs: [] as [string, string][] }], wires: [{ id: "w", x1: 16, y1: 16, x2: 16, y2: -64 }] };
    const { h, ed, ev } = harness(start);
    ed.pointerDown(ev(20, 50));
    ed.pointerMove(ev(22, 51));
    ed.pointerUp(ev(22, 51));
    expect(h.present).toBe(start);
    expect(ed.selectedIds()).toEqual(["s"]);
    ed.pointerDown(ev(20, 50));
    ed.pointerMove(ev(84, 50));
    ed.pointerUp(ev(84, 50));
    expect(h.present.symbols[0].x).toBe(64);
    // The wire's free far end slides along so it stays vertical.
    expect(segs(h.present)).toEqual([[80, 16, 80, -64]]);
  });

  it("Escape during a paste ends it; during a Move float it keeps the tool", () => {
    const start = { ...emptySchematic(), flags: [{ id: "f", x: 0, y: 0, name: "a" }] };
    const { ed, ev } = harness(start);
    ed.startPaste({ ...emptySchematic(), flags: [{ id: "f", x: 0, y: 0, name: "a" }] });
    ed.escape();
    expect(ed.modeKind()).toBe("none");
    ed.startMove();
    ed.pointerDown(ev(0, 0));
    expect(ed.hasFloat()).toBe(true);
  });

  it("the delete tool ends on an empty click", () => {
    const { ed, click } = harness();
    ed.startDelete();
    click(500, 500);
    expect(ed.modeKind()).toBe("none");
  });
});

describe("large selections", () => {
  it("select all on 20,000 wires selects and draws them all", { timeout: 120000 }, () => {
    const wires = Array.from({ length: 20000 }, (_, i) => ({ id: "w" + i, x1: i * 32, y1: 0, x2: i * 32 + 16, y2: 0 }));
    const { ed } = harness({ ...emptySchematic(), wires });
    ed.selectAll();
    ed.overlay();
    expect(ed.selectedIds()).toHaveLength(20000);
  });

  it("select all reads each item of a big sheet a few times, however many frames then mark the selection", () => {
    let reads = 0;
    const counted = <T extends object>(xs: T[]): T[] =>
      new Proxy(xs, { get: (t, k, r) => ((typeof k === "string" && /^\d+$/.test(k) && reads++), Reflect.get(t, k, r)) });
    const n = 3000;
    const sheet = {
      ...emptySchematic(),
      symbols: counted(Array.from({ length: n }, (_, i) => ({ id: "s" + i, name: "res", x: i * 160, y: 0, orient: "R0", windows: [], attrs: [["InstName", "R" + i]] as [string, string][] }))),
      wires: counted(Array.from({ length: n }, (_, i) => ({ id: "w" + i, x1: i * 160 + 16, y1: 96, x2: i * 160 + 16, y2: 160 }))),
      flags: counted(Array.from({ length: n }, (_, i) => ({ id: "f" + i, x: i * 160 + 16, y: 160, name: "n" + i }))),
    };
    const { ed, host } = harness(sheet);
    const scene = host.scene();
    reads = 0;
    ed.selectAll();
    const marked = new Set<unknown>();
    let boxes = 0;
    for (let frame = 0; frame < 10; frame++) {
      const ov = ed.overlay();
      marked.add(ov.selected);
      for (const id of ov.selected!) if (itemBox(scene, id)) boxes++;
      if (ed.hasSelection()) boxes -= ed.selection().length;
    }
    expect(boxes).toBe(0);
    // One set for every frame: the view's cached picture stays while nothing changes.
    expect(marked.size).toBe(1);
    expect(reads).toBeLessThan(4 * 3 * n);
  });
});
