import { describe, expect, it } from "vitest";
import { SeriesCache } from "./data";
import { cellText, clampCursor, cursorMarks, labelCursor, cursorReading, cursorUpDown, groupDelayAt, placeCursor, readoutGrid, readoutText, stepCursor, valueAt, type CursorContext } from "./cursors";
import type { WaveDataset } from "../host/waveMessage";
import { col, waveData } from "./testData";
import { WaveModel } from "./model";
import { addTraceNames, newViewState, paneModel, type Cursor, type ViewState } from "./viewState";

function tran(over: Partial<WaveDataset> = {}): WaveDataset {
  const t = Float64Array.from({ length: 11 }, (_, i) => i * 1e-3);
  return waveData({
    variables: [{ name: "time", kind: "time" }, { name: "V(a)", kind: "voltage" }, { name: "V(b)", kind: "voltage" }],
    runs: [{ params: [], points: 11, re: [t, t.map((v) => v * 1000), t.map(() => 2)] }],
    ...over,
  });
}

function ctxOf(ds: WaveDataset, names = ["V(a)"], cursors: (Partial<Cursor> | null)[] = [null, null]): CursorContext {
  let s: ViewState = addTraceNames(newViewState(), names);
  const p = s.panes[0];
  const full = (c: Partial<Cursor> | null): Cursor | null => (c ? { paneId: p.id, traceId: p.traces[0].id, run: 0, x: 0, ...c } : null);
  s = { ...s, activeTrace: p.traces[0].id, cursors: [full(cursors[0]), full(cursors[1])] };
  return { ds, cache: new SeriesCache(ds), state: s };
}

describe("cursor values", () => {
  it.each([
    [-1, 10],
    [0, 10],
    [1, 20],
    [1.5, 25],
    [9, 30],
  ])("reads %s as %s: clamped at the ends, exact on samples, linear between", (x, want) => {
    expect(valueAt({ x: col(0, 1, 2), y: col(10, 20, 30) }, x)).toBe(want);
  });

  it("interpolates in log x on logarithmic data", () => {
    expect(valueAt({ x: col(10, 1000), y: col(0, 2) }, 100, true)).toBeCloseTo(1, 12);
    expect(valueAt({ x: col(10, 1000), y: col(0, 2) }, 100, false)).toBeCloseTo(2 * (90 / 990), 12);
  });

  it("returns NaN on an empty series and the only value on a one-point run", () => {
    expect(valueAt({ x: col(), y: col() }, 1)).toBeNaN();
    expect(valueAt({ x: col(5), y: col(7) }, 1)).toBe(7);
  });

  it("gives the group delay of a pure delay, with phase wraps undone", () => {
    const tau = 1e-3;
    const f = Float64Array.from({ length: 20 }, (_, i) => 10 + i * 10);
    const wrapped = f.map((v) => {
      const p = -360 * v * tau;
      return ((((p + 180) % 360) + 360) % 360) - 180;
    });
    expect(groupDelayAt(f, wrapped, 55)).toBeCloseTo(tau, 12);
    expect(groupDelayAt(f, wrapped, 10)).toBeCloseTo(tau, 12);
    expect(groupDelayAt(col(), col(), 1)).toBeNaN();
    expect(groupDelayAt(col(1), col(5), 1)).toBe(0);
  });
});

describe("placing and stepping", () => {
  it("places cursor 1 at 35 %, cursor 2 at 65 %, then moves both to the active trace", () => {
    const ds = tran();
    let ctx = ctxOf(ds, ["V(a)", "V(b)"]);
    const one = placeCursor(ctx, 0)!;
    expect(one.active).toBe(0);
    expect(one.state.cursors[0]!.x).toBeCloseTo(3.5e-3, 15);
    ctx = { ...ctx, state: one.state };
    const two = placeCursor(ctx, 0)!;
    expect(two.active).toBe(1);
    expect(two.state.cursors[1]!.x).toBeCloseTo(6.5e-3, 15);
    const b = two.state.panes[0].traces[1].id;
    const three = placeCursor({ ...ctx, state: { ...two.state, activeTrace: b } }, 1)!;
    expect(three.state.cursors.map((c) => [c!.traceId, c!.x])).toEqual([
      [b, two.state.cursors[0]!.x],
      [b, two.state.cursors[1]!.x],
    ]);
  });

  it("steps from between samples onto the next one, not past it", () => {
    const ctx = ctxOf(tran(), ["V(a)"], [{ x: 2.5e-3 }, null]);
    expect(stepCursor(ctx, 0, 1).state.cursors[0]!.x).toBe(3e-3);
    expect(stepCursor(ctx, 0, -1).state.cursors[0]!.x).toBe(2e-3);
    expect(stepCursor(ctx, 0, 1, 100).state.cursors[0]!.x).toBe(10e-3);
    const on = ctxOf(tran(), ["V(a)"], [{ x: 4e-3 }, null]);
    expect(stepCursor(on, 0, 1, 2).state.cursors[0]!.x).toBe(6e-3);
    expect(stepCursor(on, 1, -1).state.cursors[0]!.x).toBe(3e-3);
  });

  it("steps a cursor on a logic pane from transition to transition", () => {
    const ds = tran();
    ds.runs[0].digital = [{ name: "D(q)", width: 1, bits: [], t: col(0, 2e-3, 5e-3), a: BigUint64Array.from([0n, 1n, 0n]), b: BigUint64Array.from([0n, 0n, 0n]) }];
    const ctx = ctxOf(ds, ["D(q)"], [{ x: 1e-3 }, null]);
    const s = stepCursor(ctx, 0, 1).state;
    expect(s.cursors[0]!.x).toBe(2e-3);
    const r = cursorReading({ ...ctx, state: s }, 0)!;
    expect(r.values).toEqual([{ label: "Logic", value: 1, unit: "", text: "1" }]);
  });

  it.each([
    ["a source sweep", { name: "v1", kind: "voltage" }, "V"],
    ["a temperature sweep", { name: "temp", kind: "temperature", unit: "°C" }, "°C"],
    ["time", { name: "time", kind: "time" }, "s"],
  ])("gives the x reading of %s its unit", (_what, axis, unit) => {
    const ds = tran({ analysis: "dc" });
    ds.variables = [axis, ...ds.variables.slice(1)];
    expect(cursorReading(ctxOf(ds, ["V(a)"], [{ x: 2e-3 }, null]), 0)!.xUnit).toBe(unit);
  });

  it("survives NaN data, a one-point run and a gone trace", () => {
    const nan = tran();
    nan.runs[0].re[1] = nan.runs[0].re[1].map(() => NaN);
    const ctx = ctxOf(nan, ["V(a)"], [{ x: 5e-3 }, { x: 6e-3 }]);
    const g = readoutGrid(cursorReading(ctx, 0), cursorReading(ctx, 1), false);
    expect(g.rows[0].cells).toEqual(["5\u2009ms", ""]);
    expect(g.rows[2].cells).toEqual(["1\u2009ms", ""]);
    const one = waveData({ variables: tran().variables, runs: [{ params: [], points: 1, re: [col(0), col(3), col(2)] }] });
    const c1 = ctxOf(one, ["V(a)"], [{ x: 1 }, null]);
    expect(clampCursor(c1, c1.state.cursors[0]!)!.x).toBe(0);
    expect(stepCursor(c1, 0, 1).state.cursors[0]!.x).toBe(0);
    expect(cursorReading(c1, 0)!.values[0].value).toBe(3);
    expect(clampCursor(c1, { ...c1.state.cursors[0]!, traceId: "gone" })).toBeNull();
    expect(clampCursor(c1, { ...c1.state.cursors[0]!, run: 7 })!.run).toBe(0);
  });

  it("moves to the next trace of the pane with one run, and to the next run when stepped", () => {
    const ctx = ctxOf(tran(), ["V(a)", "V(b)"], [{ x: 1e-3 }, null]);
    const r = cursorUpDown(ctx, 0, 1).state;
    expect(r.cursors[0]!.traceId).toBe(ctx.state.panes[0].traces[1].id);
    expect(r.activeTrace).toBe(r.cursors[0]!.traceId);
    const base = tran();
    const stepped = tran({ runs: [0, 1, 2].map((k) => ({ ...base.runs[0], params: [["r", k] as [string, number]] })) });
    const sc = ctxOf(stepped, ["V(a)"], [{ x: 1e-3, run: 2 }, null]);
    expect(cursorUpDown(sc, 0, 1).state.cursors[0]!.run).toBe(0);
    expect(cursorUpDown(sc, 0, -1).state.cursors[0]!.run).toBe(1);
  });

  it("reads, steps and changes runs on a set of 10,000 steps of 3 points", () => {
    const t = Float64Array.of(0, 1e-3, 2e-3);
    const runs = Array.from({ length: 10000 }, (_, k) => ({ params: [["r", k]] as [string, number][], points: 3, re: [t, t.map((v) => v * k), t.map(() => NaN)] }));
    const ds = tran({ runs });
    const ctx = ctxOf(ds, ["V(a)", "V(b)"], [{ x: 1e-3, run: 9999 }, { x: 2e-3, run: 5000 }]);
    expect(cursorReading(ctx, 0)!.values[0].value).toBeCloseTo(9.999);
    expect(stepCursor(ctx, 0, 1).state.cursors[0]!.x).toBe(2e-3);
    expect(cursorUpDown(ctx, 0, 1).state.cursors[0]!.run).toBe(0);
    expect(clampCursor(ctx, { ...ctx.state.cursors[0]!, run: 10000 })!.run).toBe(0);
    // A trace of NaN only reads nothing, and the readout still has its rows.
    const nan = ctxOf(ds, ["V(b)"], [{ x: 1e-3, run: 3 }, null]);
    expect(Number.isNaN(cursorReading(nan, 0)!.values[0].value)).toBe(true);
    expect(readoutGrid(cursorReading(nan, 0), null, false).rows.length).toBeGreaterThan(0);
  });
});

describe("cursor marks", () => {
  it("put each cursor's line values on its axis, and X–Y points at their own x", () => {
    const ctx = ctxOf(tran(), ["V(a)"], [{ x: 2.5e-3 }, { x: 4e-3 }]);
    const pm = paneModel(ctx.ds, ctx.cache, ctx.state, ctx.state.panes[0]);
    expect(cursorMarks(ctx, pm)).toEqual([
      { x: 2.5e-3, index: 0, points: [{ x: null, y: 2.5, axis: 0 }] },
      { x: 4e-3, index: 1, points: [{ x: null, y: 4, axis: 0 }] },
    ]);
    const xy = { ...ctx, state: { ...ctx.state, xExpr: "V(a)" } };
    const marks = cursorMarks(xy, paneModel(xy.ds, xy.cache, xy.state, xy.state.panes[0]));
    expect(marks[0]).toEqual({ x: null, index: 0, points: [{ x: 2.5, y: 2.5, axis: 0 }] });
    const other = { ...ctx, state: { ...ctx.state, cursors: [{ ...ctx.state.cursors[0]!, paneId: "elsewhere" }, null] as ViewState["cursors"] } };
    expect(cursorMarks(other, pm)).toEqual([]);
  });
});

describe("readout", () => {
  it("shows values, the difference, a Freq of 1 kHz and a Slope in V/s for cursors 1 ms apart", () => {
    const ctx = ctxOf(tran(), ["V(a)"], [{ x: 2e-3 }, { x: 3e-3 }]);
    const r1 = cursorReading(ctx, 0);
    const r2 = cursorReading(ctx, 1);
    const g = readoutGrid(r1, r2, false);
    expect(g.cols).toEqual(["Time", "Value"]);
    expect(g.rows.map((r) => [r.label, ...r.cells])).toEqual([
      ["1", "2\u2009ms", "2\u2009V"],
      ["2", "3\u2009ms", "3\u2009V"],
      ["Δ", "1\u2009ms", "1\u2009V"],
      ["Freq", "1\u2009kHz", ""],
      ["Slope", "", "1\u2009kV/s"],
    ]);
    expect(readoutText([r1, r2], g).split("\n")).toEqual([
      "\tCursor 1: V(a)\tCursor 2: V(a)\tΔ (2−1)",
      "Time\t2 ms\t3 ms\t1 ms",
      "Value\t2 V\t3 V\t1 V",
      "1/Δt\t1 kHz",
      "Slope\t1 kV/s",
    ]);
  });

  it("reads magnitude, phase and group delay on AC data, the delay column only when asked", () => {
    const f = Float64Array.from({ length: 40 }, (_, i) => 10 ** (i / 10));
    const pole = 100;
    // A first-order low-pass 1 / (1 + j f/pole).
    const re = f.map((v) => 1 / (1 + (v / pole) ** 2));
    const im = f.map((v) => -(v / pole) / (1 + (v / pole) ** 2));
    const ds = waveData({ analysis: "ac", complex: true, logX: true, variables: [{ name: "frequency", kind: "frequency" }, { name: "V(o)", kind: "voltage" }], runs: [{ params: [], points: 40, re: [f, re], im: [new Float64Array(40), im] }] });
    const ctx = ctxOf(ds, ["V(o)"], [{ x: 100 }, null]);
    const r = cursorReading(ctx, 0)!;
    expect(r.values.map((v) => v.label)).toEqual(["Mag", "Phase", "Group delay"]);
    expect(r.values[0].value).toBeCloseTo(-3.0103, 3);
    expect(r.values[1].value).toBeCloseTo(-45, 6);
    // The analytic delay at the pole is 1 / (4π·pole); the centred difference on a 10-per-decade grid is within a few per cent.
    expect(r.values[2].value).toBeGreaterThan(0.9 / (4 * Math.PI * pole));
    expect(r.values[2].value).toBeLessThan(1.1 / (4 * Math.PI * pole));
    expect(r.complex!.re).toBeCloseTo(0.5, 12);
    expect(readoutGrid(r, null, false).cols).toEqual(["Freq", "Mag", "Phase"]);
    expect(readoutGrid(r, null, true).cols).toEqual(["Freq", "Mag", "Phase", "Grp delay"]);
  });

  it.each([
    [{ v: 1.23456789, unit: "V" }, "1.2346\u2009V"],
    [{ v: -45, unit: "°" }, "−45°"],
    [{ v: NaN, unit: "V" }, ""],
    [null, ""],
    [{ v: 3, unit: "", text: "03h" }, "03h"],
  ])("cell %j reads %s", (c, want) => {
    expect(cellText(c)).toBe(want);
  });
});

describe("cursors in the document", () => {
  it("places with the command, steps with the arrow keys in one undo step, and pans without cursors", () => {
    const m = new WaveModel(tran());
    m.addTraces(["V(a)"]);
    const undo = m.undoStack.length;
    m.placeCursor();
    m.placeCursor();
    expect(m.activeCursor).toBe(1);
    const x = m.state.cursors[1]!.x;
    m.arrowKey("right", false, false);
    m.arrowKey("right", true, false);
    expect(x).toBeCloseTo(6.5e-3, 15);
    expect(m.state.cursors[1]!.x).toBe(10e-3);
    expect(m.undoStack.length).toBe(undo + 3);
    m.arrowKey("left", false, false);
    expect(m.state.cursors[1]!.x).toBeCloseTo(9e-3, 15);
    const [r1, r2] = m.cursorReadings();
    expect(r1!.x).toBeCloseTo(3.5e-3, 15);
    expect(r2!.values[0].value).toBeCloseTo(9, 12);
    const labelled = labelCursor(m.cursorContext(), 1)!;
    expect(labelled.panes[0].annotations.at(-1)).toMatchObject({ kind: "text", x1: m.state.cursors[1]!.x, text: "9ms, 9V" });
    m.clearCursors();
    const before = m.state.x;
    m.arrowKey("right", false, false);
    expect(m.state.x).not.toEqual(before);
  });
});
