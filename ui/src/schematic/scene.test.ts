import { describe, expect, it, vi } from "vitest";
import { RecordingPainter } from "../canvas/painter";
import { ViewTransform, gridStep } from "../canvas/view";
import { boxSelect, hitAt, traceNet } from "./hit";
import { paintScene } from "./paint";
import { emptySchematic, type SchematicRecord, type Wire, type SymbolInst, type Flag } from "./records";
import { type Scene, WireIndex, buildScene, connectivity, sceneSteps } from "./scene";
import { inSegment } from "../canvas/geometry";
import { runSliced } from "./slices";
import { builtinSymbol } from "./symbols";

const w = (id: string, x1: number, y1: number, x2: number, y2: number): Wire => ({ id, x1, y1, x2, y2 });
const res = (id: string, x: number, y: number, orient = "R0", name = "R1"): SymbolInst => ({ id, name: "res", x, y, orient, windows: [], attrs: [["InstName", name], ["Value", "1k"]] });
const flag = (id: string, x: number, y: number, name: string): Flag => ({ id, x, y, name });
function sch(p: Partial<SchematicRecord>): SchematicRecord {
  return { ...emptySchematic(), ...p };
}
const lookup = (n: string) => builtinSymbol(n);

describe("connectivity", () => {
  it.each([
    ["T of three wire ends", [w("a", 0, 0, 32, 0), w("b", 32, 0, 64, 0), w("c", 32, 0, 32, 32)], ["32,0"]],
    ["end on the middle of a wire", [w("a", 0, 0, 64, 0), w("b", 32, 0, 32, 32)], ["32,0"]],
    ["crossing without a shared point", [w("a", 0, 0, 64, 0), w("b", 32, -32, 32, 32)], []],
  ])("%s", (_n, wires, junctions) => {
    expect(connectivity(wires, [], []).junctions.map((p) => `${p.x},${p.y}`)).toEqual(junctions);
  });
  it("pins: two meeting pins, a pin under a flag and a pin inside a wire are connected", () => {
    const c = connectivity([w("a", 0, 0, 64, 0)], [{ x: 100, y: 0 }, { x: 100, y: 0 }, { x: 200, y: 0 }, { x: 32, y: 0 }, { x: 300, y: 0 }], [{ x: 200, y: 0 }]);
    expect(c.unconnectedPins).toEqual([{ x: 300, y: 0 }]);
  });
});

describe("wire index", () => {
  // Slanted wires short and long, steep and flat, either way round, across
  // zero and cell borders; every grid point near them asked.
  const slanted = [
    w("a", 0, 0, 48, 32), w("b", 48, 32, 0, 64), w("c", -80, -16, 16, 16), w("d", 16, 0, 32, 160), w("e", -4096, 0, 4096, 16),
    w("f", 96, 96, 32, 32), w("g", 100000, 1000, -100000, -1000), w("h", 0, 0, 16, 2), w("k", 0, 32, 64, 32), w("m", 16, -32, 16, 64),
  ];
  it("finds the wires a point lies strictly inside, as testing every wire does", () => {
    const index = new WireIndex(slanted);
    for (let x = -96; x <= 160; x++)
      for (let y = -48; y <= 176; y += x % 3 === 0 ? 1 : 4) {
        const want = slanted.filter((s) => inSegment(x, y, s.x1, s.y1, s.x2, s.y2)).map((s) => s.id).sort();
        expect([index.through(x, y).map((s) => s.id).sort(), index.countThrough(x, y)], `${x},${y}`).toEqual([want, want.length]);
      }
  });
  it("a middle point of a wire in a sheet of many slanted wires is found", () => {
    const many = Array.from({ length: 5000 }, (_, i) => w(`w${i}`, (i % 100) * 64, Math.floor(i / 100) * 64, (i % 100) * 64 + 48, Math.floor(i / 100) * 64 + 32));
    const index = new WireIndex(many);
    expect(index.through(64 * 7 + 24, 64 * 3 + 16).map((s) => s.id)).toEqual(["w307"]);
    expect(index.countThrough(64 * 7 + 25, 64 * 3 + 16)).toBe(0);
  });
});

describe("scene", () => {
  it("an R90 resistor keeps its value text horizontal; R180 swaps alignment", () => {
    const windows = [{ id: 0, x: 0, y: 56, just: "VBottom", size: 2 }, { id: 3, x: 32, y: 56, just: "VTop", size: 2 }];
    const s90 = buildScene(sch({ symbols: [{ ...res("s", 0, 0, "R90"), windows }] }), lookup);
    expect(s90.symbols[0].texts.every((t) => !t.place.vertical)).toBe(true);
    const s180 = buildScene(sch({ symbols: [res("s", 0, 0, "R180")] }), lookup);
    expect(s180.symbols[0].texts.find((t) => t.role === "value")?.place.h).toBe("end");
  });
  it("a missing symbol is a placeholder with default name and value windows", () => {
    const s = buildScene(sch({ symbols: [{ ...res("s", 100, 100), name: "nowhere" }] }), () => null);
    expect(s.symbols[0].body).toEqual([100, 100, 164, 164]);
    expect(s.symbols[0].texts.map((t) => [t.text, t.place.x, t.place.y])).toEqual([["R1", 172, 116], ["1k", 172, 148]]);
  });
  it("a label with a wire leaving downward puts its name above", () => {
    const s = buildScene(sch({ wires: [w("a", 0, 0, 0, 64)], flags: [flag("f", 0, 0, "out")] }), lookup);
    expect(s.flags[0].text?.place.v).toBe("bottom");
    expect(s.flags[0].text!.place.y).toBeLessThan(0);
  });
  it("a hidden window shows only with showHiddenText", () => {
    const inst = { ...res("s", 0, 0), windows: [{ id: 3, x: 36, y: 76, just: "Left", size: 0 }] };
    expect(buildScene(sch({ symbols: [inst] }), lookup).symbols[0].texts.some((t) => t.role === "value")).toBe(false);
    expect(buildScene(sch({ symbols: [inst] }), lookup, { showHiddenText: true }).symbols[0].texts.find((t) => t.role === "value")?.hidden).toBe(true);
  });
  it("survives coordinates near 2^31, a zero-length wire and a flag on no wire", () => {
    const big = 2 ** 31 - 16;
    const s = buildScene(sch({ wires: [w("a", -big, big, big, big), w("z", 5, 5, 5, 5)], flags: [flag("f", 999, 999, "lonely")] }), lookup);
    expect(s.flags[0].connected).toBe(false);
    expect(s.bounds.every(Number.isFinite)).toBe(true);
  });
});

describe("hits", () => {
  const scene = buildScene(sch({ symbols: [res("s", 0, 0)], wires: [w("a", 16, 16, 16, -64), w("b", 200, 0, 264, 0)], flags: [flag("f1", 264, 0, "OUT"), flag("f2", 500, 500, "out")], texts: [
    { id: "t1", x: 300, y: 300, just: "Left", size: 2, kind: "comment", text: "abc" },
    { id: "t2", x: 300, y: 300, just: "Left", size: 2, kind: "comment", text: "abc" },
  ] }), lookup);
  it.each([
    ["pin beats the wire end on it", 16, 16, { kind: "symbol", part: "pin", pin: 0 }],
    ["near a wire inside a body, the wire wins", 16, 40, { kind: "symbol", part: "body" }],
    ["on the wire", 16, -30, { kind: "wire", id: "a" }],
    ["later of two equal texts", 305, 305, { id: "t2" }],
    ["nothing", 1000, 1000, null],
  ])("%s", (_n, x, y, want) => {
    const h = hitAt(scene, x, y, 6);
    if (want === null) expect(h).toBeNull();
    else expect(h).toMatchObject(want);
  });
  it("box in stretch mode selects one wire end, in move mode nothing of it", () => {
    expect(boxSelect(scene, [190, -10, 220, 10], true).wireEnds.get("b")).toBe(1);
    const m = boxSelect(scene, [190, -10, 220, 10], false);
    expect(m.ids.size + m.wireEnds.size).toBe(0);
  });
  it("net tracing reaches labels of the same name in any case", () => {
    const net = traceNet(scene.sch, ["b"]);
    expect([...net.flags].sort()).toEqual(["f1", "f2"]);
  });
});

describe("view", () => {
  it("zoom stops at its limits and stays finite with a zero viewport", () => {
    const v = new ViewTransform(() => [0, 0, 0, 0]);
    v.setViewport(0, 0);
    for (let i = 0; i < 100; i++) v.zoomAt(0, 0, 10);
    expect(v.scale).toBe(40);
    for (let i = 0; i < 100; i++) v.zoomAt(0, 0, 0.1);
    expect(v.scale).toBe(0.05);
    v.zoomToRect([0, 0, 10, 10]);
    v.zoomFit();
    v.zoomAt(0, 0, Infinity);
    expect([v.scale, v.ox, v.oy].every(Number.isFinite)).toBe(true);
  });
  it("a wheel gesture is one zoom-back step", () => {
    const v = new ViewTransform(() => [0, 0, 100, 100]);
    v.setViewport(800, 600);
    const before = v.state();
    for (let i = 0; i < 5; i++) v.zoomAt(10, 10, 1.1, true, 1000 + i * 50);
    v.zoomBack();
    expect(v.state()).toEqual(before);
  });
  it("an empty sheet fits the page at 0.8 .. 1.25", () => {
    const v = new ViewTransform(() => [Infinity, Infinity, -Infinity, -Infinity], () => [0, 0, 880, 680]);
    v.setViewport(800, 600);
    expect(v.scale).toBeGreaterThanOrEqual(0.8);
    expect(v.scale).toBeLessThanOrEqual(1.25);
  });
  it("grid step at scale 0.1 is 128", () => expect(gridStep(0.1)).toBe(128));
});

describe("painting", () => {
  it("skips symbols far off screen", () => {
    const many = Array.from({ length: 50 }, (_, i) => res("s" + i, i * 5000, 0, "R0", "R" + i));
    const scene = buildScene(sch({ symbols: many }), lookup);
    const p = new RecordingPainter();
    paintScene(p, { scale: 1, ox: 0, oy: 0 }, 800, 600, scene, {}, { grid: false, unconnPins: false, anchors: false, palette: () => "#000", pen: 1 });
    expect(p.texts()).toEqual(["R0", "1k"]);
  });
});

describe("static layer cache", () => {
  it("a pan within the margin copies the layer instead of painting the scene again", async () => {
    const { LayerCache } = await import("../canvas/painter");
    const layer = Object.assign(new RecordingPainter(), { clearRect() {} });
    const fake = { width: 0, height: 0, getContext: () => layer } as unknown as HTMLCanvasElement;
    const cache = new LayerCache(256, () => fake);
    const screen = Object.assign(new RecordingPainter(), { drawImage: (..._a: unknown[]) => { screen.ops.push(["drawImage"]); } });
    const scene = buildScene(sch({ symbols: Array.from({ length: 60 }, (_, i) => res("s" + i, (i % 20) * 96, Math.floor(i / 20) * 128, "R0", "R" + i)) }), lookup);
    const opts = { grid: true, unconnPins: true, anchors: false, palette: () => "#000", pen: 1 };
    const draw = (ox: number) => cache.blit(screen as never, "k", 800, 600, 1, ox, 0, (p, x, y, w, h) => paintScene(p, { scale: 1, ox: x, oy: y }, w, h, scene, {}, opts));
    for (let dx = 0; dx <= 200; dx += 10) draw(dx);
    expect(cache.renders).toBe(1);
    draw(600);
    expect(cache.renders).toBe(2);
    expect(screen.count("drawImage")).toBe(22);
  });
  it("a layer drawn in bands reaches the screen only when whole, each band clipped to its own rows", async () => {
    const { LayerCache } = await import("../canvas/painter");
    const layer = Object.assign(new RecordingPainter(), { clearRect() {}, clip() {} });
    const fake = { width: 0, height: 0, getContext: () => layer } as unknown as HTMLCanvasElement;
    const cache = new LayerCache(100, () => fake);
    const screen = Object.assign(new RecordingPainter(), { drawImage: (..._a: unknown[]) => { screen.ops.push(["drawImage"]); } });
    const rows: [number, number][] = [];
    const results: string[] = [];
    for (let i = 0; i < 5; i++) results.push(cache.blit(screen as never, "k", 300, 250, 1, 10, 20, (_p, _x, y, _w, h) => rows.push([20 + 100 - y, h]), 200));
    expect(results).toEqual(["pending", "pending", "shown", "shown", "shown"]);
    expect(rows).toEqual([[0, 200], [200, 200], [400, 50]]);
    expect(layer.ops.filter((o) => o[0] === "rect").map((o) => o.slice(1))).toEqual([[0, 0, 500, 200], [0, 200, 500, 200], [0, 400, 500, 50]]);
    expect(screen.count("drawImage")).toBe(3);
  });
});

describe("sliced layout", () => {
  // Crowded enough that declutter moves texts, long enough to break within the symbols.
  const big = sch({
    symbols: Array.from({ length: 1100 }, (_, i) => res(`s${i}`, (i % 40) * 96, Math.floor(i / 40) * 96, i % 3 ? "R0" : "R90", `R${i}`)),
    wires: Array.from({ length: 120 }, (_, i) => w(`w${i}`, (i % 40) * 64 + 16, 0, (i % 40) * 64 + 16, 96 * (1 + (i % 7)))),
    flags: Array.from({ length: 60 }, (_, i) => flag(`f${i}`, (i % 40) * 64 + 16, 96, `n${i}`)),
  });
  const o = { declutter: true };
  // What is drawn and looked up, in a form compared at once.
  const shape = (s: unknown) => {
    const c = s as Scene;
    return JSON.stringify([c.symbols, c.flags, c.dataflags, c.texts, c.bounds, c.conn.junctions, c.conn.unconnectedPins, [...c.conn.degree]]);
  };
  it("run a slice at a time, or finished part way, gives the scene laid out whole", () => {
    const whole = buildScene(big, lookup, o);
    expect(whole.symbols.some((s) => s.texts.some((t) => t.nudged))).toBe(true);
    const queue: (() => void)[] = [];
    let sliced: unknown = null;
    runSliced(sceneSteps(big, lookup, o), (s) => (sliced = s), 0, (f) => queue.push(f));
    let slices = 0;
    while (queue.length) (slices++, queue.shift()!());
    expect(slices).toBeGreaterThan(5);
    expect(shape(sliced)).toBe(shape(whole));
    const early: (() => void)[] = [];
    const done = vi.fn();
    const job = runSliced(sceneSteps(big, lookup, o), done, 0, (f) => early.push(f));
    early.shift()!();
    expect(shape(job.finish())).toBe(shape(whole));
    early.shift()?.();
    expect(done).not.toHaveBeenCalled();
  });
});
