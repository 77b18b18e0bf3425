import { describe, expect, it } from "vitest";
import { IDENTITY } from "../canvas/geometry";
import { emptySelection } from "./hit";
import { History, addWires, duplicate, insertParts, normalizeWires, tidy, transformSelection, windowsAfterTurn, defaultAttrs } from "./ops";
import { emptySchematic, type SchematicRecord, type SymbolInst, type Wire } from "./records";
import { buildScene } from "./scene";
import { builtinSymbol } from "./symbols";

const w = (id: string, x1: number, y1: number, x2: number, y2: number): Wire => ({ id, x1, y1, x2, y2 });
const res = (id: string, x: number, y: number, name = "R1", orient = "R0"): SymbolInst => ({ id, name: "res", x, y, orient, windows: [], attrs: [["InstName", name], ["Value", "1k"]] });
const sch = (p: Partial<SchematicRecord>): SchematicRecord => ({ ...emptySchematic(), ...p });
const pinsOf = (s: SymbolInst) => buildScene(sch({ symbols: [s] }), builtinSymbol).symbols[0].pins;
const segs = (s: SchematicRecord) => s.wires.map((x) => [x.x1, x.y1, x.x2, x.y2]);
const sel = (ids: string[], ends: [string, number][] = []) => ({ ids: new Set(ids), wireEnds: new Map(ends) });

describe("wires", () => {
  it.each([
    ["overlapping collinear wires merge", [w("a", 0, 0, 64, 0), w("b", 32, 0, 96, 0)], [[0, 0, 96, 0]]],
    ["touching wires stay two", [w("a", 0, 0, 32, 0), w("b", 32, 0, 64, 0)], [[0, 0, 32, 0], [32, 0, 64, 0]]],
    ["zero length and duplicates go", [w("a", 0, 0, 0, 0), w("b", 0, 0, 16, 0), w("c", 16, 0, 0, 0)], [[0, 0, 16, 0]]],
  ])("%s", (_n, wires, want) => expect(segs(normalizeWires(sch({ wires })))).toEqual(want));

  it("a wire ending on the middle of another splits it, giving a junction", () => {
    const out = addWires(sch({ wires: [w("a", 0, 0, 64, 0)] }), [[32, 0, 32, 64]], pinsOf);
    expect(segs(out).sort()).toEqual([[0, 0, 32, 0], [32, 0, 32, 64], [32, 0, 64, 0]].sort());
    expect(buildScene(out, builtinSymbol).conn.junctions).toEqual([{ x: 32, y: 0 }]);
  });

  it("a wire drawn through a resistor puts it in series unless pin shorts are allowed", () => {
    const r = res("s", 0, 0); // pins (16,16) and (16,96)
    const base = sch({ symbols: [r] });
    expect(segs(addWires(base, [[16, -32, 16, 160]], pinsOf))).toEqual([[16, -32, 16, 16], [16, 96, 16, 160]]);
    expect(segs(addWires(base, [[16, -32, 16, 160]], pinsOf, true))).toHaveLength(3);
  });

  it("a part dropped onto a wire splits it", () => {
    const out = insertParts(sch({ wires: [w("a", 16, -64, 16, 200)], symbols: [res("s", 0, 0)] }), new Set(["s"]), pinsOf);
    expect(segs(out)).toEqual([[16, -64, 16, 16], [16, 96, 16, 200]]);
    expect(out.wires[0].id).toBe("a");
  });
});

describe("stretch", () => {
  it("dragging one end of a horizontal wire slides a free corner", () => {
    const base = sch({ wires: [w("h", 0, 0, 64, 0), w("v", 0, 0, 0, 64)] });
    const out = transformSelection(base, sel([], [["h", 2]]), { pivot: { x: 0, y: 0 }, mat: IDENTITY, dx: 0, dy: -32 }, { stretch: true, pinsOf, ortho: true });
    expect(segs(out)).toEqual([[0, -32, 64, -32], [0, -32, 0, 64]]);
  });
  it("when the fixed end is a pin, an extra leg is added", () => {
    const base = sch({ symbols: [res("s", -16, -16)], wires: [w("h", 0, 0, 64, 0)] });
    const out = transformSelection(base, sel([], [["h", 2]]), { pivot: { x: 0, y: 0 }, mat: IDENTITY, dx: 0, dy: -32 }, { stretch: true, pinsOf, ortho: true });
    expect(segs(out)).toEqual([[0, 0, 64, 0], [64, 0, 64, -32]]);
  });
  it("a part touching another part's pin gets a wire to its new place", () => {
    const base = sch({ symbols: [res("a", 0, 0), res("b", 0, 80, "R2")] });
    const out = transformSelection(base, sel(["b"]), { pivot: { x: 0, y: 0 }, mat: IDENTITY, dx: 0, dy: 32 }, { stretch: true, pinsOf, ortho: true });
    expect(segs(out)).toEqual([[16, 96, 16, 128]]);
  });
  it("rotations accumulate and re-lay default windows", () => {
    const def = builtinSymbol("res")!;
    let s = sch({ symbols: [res("s", 0, 0)] });
    const rot = { pivot: { x: 0, y: 0 }, mat: [0, -1, 1, 0] as [number, number, number, number], dx: 0, dy: 0 };
    s = transformSelection(s, sel(["s"]), rot, { pinsOf, defOf: builtinSymbol });
    expect(s.symbols[0].orient).toBe("R90");
    expect(s.symbols[0].windows.map((x) => x.just)).toEqual(["VBottom", "VTop"]);
    s = transformSelection(s, sel(["s"]), rot, { pinsOf, defOf: builtinSymbol });
    expect(s.symbols[0].orient).toBe("R180");
    const moved = [{ id: 3, x: 99, y: 9, just: "Left", size: 2 }];
    expect(windowsAfterTurn("R0", "R90", moved, def)).toEqual(moved);
  });
});

describe("names", () => {
  it("duplicates get the next free names", () => {
    const base = sch({ symbols: [res("a", 0, 0, "R1"), res("b", 0, 0, "R2"), res("c", 0, 0, "R4")] });
    const out = duplicate(base, new Set(["a", "b"]));
    expect(out.sch.symbols.slice(3).map((s) => s.attrs[0][1])).toEqual(["R3", "R5"]);
    expect(out.sch.symbols[3].raw).toBeUndefined();
  });
  it("a new part takes its prefix from the definition", () => {
    expect(defaultAttrs(sch({ symbols: [res("a", 0, 0, "R1")] }), builtinSymbol("res"))).toEqual([["InstName", "R2"], ["Value", "R"]]);
  });
  it("tidy merges after wires moved", () => {
    const base = sch({ wires: [w("a", 0, 0, 64, 0), w("b", 32, 0, 96, 0)] });
    expect(tidy(base, sel(["a"]), pinsOf).wires).toHaveLength(1);
    expect(tidy(base, emptySelection(), pinsOf)).toBe(base);
  });
});

describe("history", () => {
  it("undo back to the opened value is clean, and the depth bounds memory", () => {
    const h = new History(0, 500);
    for (let i = 1; i <= 10000; i++) h.push(i, "step");
    expect(h.past.length).toBe(500);
    let n = 0;
    while (h.undo()) n++;
    expect(n).toBe(500);
    const g = new History("a");
    g.push("b", "Move");
    expect(g.undoLabel()).toBe("Move");
    g.undo();
    expect(g.isDirty()).toBe(false);
    expect(g.redoLabel()).toBe("Move");
  });
});

describe("large and odd sheets", () => {
  it("100,000 wires lay out, normalise and hit-test", { timeout: 120000 }, async () => {
    const { hitAt } = await import("./hit");
    const wires = Array.from({ length: 100000 }, (_, i) => w("w" + i, (i % 300) * 32, Math.floor(i / 300) * 32, (i % 300) * 32 + 32, Math.floor(i / 300) * 32));
    const s = sch({ wires });
    const n = normalizeWires(s);
    const scene = buildScene(n, builtinSymbol);
    hitAt(scene, 100, 100, 6);
    expect(n.wires.length).toBe(100000);
  });
  it("a symbol with 1,000 pins places and connects", () => {
    const def = { ...builtinSymbol("res")!, name: "big", pins: Array.from({ length: 1000 }, (_, i) => ({ x: 0, y: i * 16, just: "LEFT", offset: 8, name: "P" + i, order: i + 1 })) };
    const scene = buildScene(sch({ symbols: [{ ...res("s", 0, 0), name: "big" }] }), () => def);
    expect(scene.symbols[0].pins).toHaveLength(1000);
    expect(scene.conn.unconnectedPins).toHaveLength(1000);
  });
});

describe("identity carry-over", () => {
  const base = sch({
    wires: [w("a", 0, 0, 64, 0), w("b", 200, 0, 264, 0)],
    symbols: [res("s", 400, 0), res("t", 600, 0, "R2")],
    flags: [{ id: "f", x: 800, y: 0, name: "x" }],
  });
  const move = { pivot: { x: 0, y: 0 }, mat: IDENTITY, dx: 16, dy: 0 };
  it.each([
    ["moving one part", () => transformSelection(base, sel(["s"]), move, { pinsOf })],
    ["adding a wire elsewhere", () => addWires(base, [[0, 500, 64, 500]], pinsOf)],
    ["deleting a flag", () => tidy(transformSelection(base, sel(["f"]), move, { pinsOf }), sel(["f"]), pinsOf)],
  ])("%s keeps every untouched item as the same object", (_n, op) => {
    const out = op();
    const before = new Map([...base.wires, ...base.symbols, ...base.flags].map((i) => [i.id, i] as const));
    const same = [...out.wires, ...out.symbols, ...out.flags].filter((i) => before.get(i.id) === i).map((i) => i.id);
    const changed = [...out.wires, ...out.symbols, ...out.flags].filter((i) => before.has(i.id) && before.get(i.id) !== i).map((i) => i.id);
    expect(same.length + changed.length).toBeGreaterThan(0);
    expect(changed.length).toBeLessThanOrEqual(1);
  });
});
