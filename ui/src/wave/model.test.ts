import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { defaultSettings, settings } from "../settings/settings";
import { updateWaveSettings } from "./settings";
import { SeriesCache } from "./data";
import { LiveAccumulator, type WaveDataset } from "../host/waveMessage";
import { waveData } from "./testData";
import { WaveModel } from "./model";
import { addTraceNames, deletePane, moveTrace, newPane, newViewState, paneModel, removeTrace, setSyncX, addPane, setXRange, shownRuns, viewStateFrom } from "./viewState";

const n = 101;
const t = Float64Array.from({ length: n }, (_, i) => i / 100);

function tran(over: Partial<WaveDataset> = {}): WaveDataset {
  return waveData({
    path: "/a.raw",
    variables: [
      { name: "time", kind: "time" },
      { name: "V(out)", kind: "voltage" },
      { name: "I(R1)", kind: "device_current" },
    ],
    runs: [{ params: [], points: n, re: [t, t.map((v) => Math.sin(10 * v)), t.map((v) => v * 1e-3)] }],
    ...over,
  });
}

function ac(): WaveDataset {
  const f = Float64Array.from({ length: 50 }, (_, i) => 10 ** (i / 10));
  return waveData({
    analysis: "ac",
    complex: true,
    logX: true,
    variables: [{ name: "frequency", kind: "frequency" }, { name: "V(out)", kind: "voltage" }],
    runs: [{ params: [], points: 50, re: [f, f.map(() => 1)], im: [new Float64Array(50), f.map((v) => -v / 100)] }],
  });
}

describe("view state", () => {
  it("gives colours 0–9, then wraps, and reuses a freed colour", () => {
    let s = addTraceNames(newViewState(), Array.from({ length: 12 }, (_, i) => `V(n${i})`));
    expect(s.panes[0].traces.map((x) => x.color)).toEqual([0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 0, 1]);
    s = addTraceNames(newViewState(), ["a", "b", "c"]);
    s = removeTrace(s, s.panes[0].traces[1].id);
    s = addTraceNames(s, ["d", "D"]);
    expect(s.panes[0].traces.map((x) => [x.name, x.color])).toEqual([["a", 0], ["c", 2], ["d", 1]]);
    expect(addTraceNames(s, ["A"])).toBe(s);
  });

  it("empties the only pane instead of deleting it, and refuses duplicate moves", () => {
    let s = addTraceNames(newViewState(), ["a"]);
    s = { ...s, cursors: [{ paneId: s.panes[0].id, traceId: s.panes[0].traces[0].id, run: 0, x: 1 }, null] };
    const d = deletePane(s, s.panes[0].id);
    expect(d.panes.length).toBe(1);
    expect(d.panes[0].traces).toEqual([]);
    expect(d.cursors).toEqual([null, null]);
    let two = addPane(s, "below");
    two = addTraceNames(two, ["A"]);
    expect(moveTrace(two, s.panes[0].traces[0].id, two.panes[1].id)).toBe(two);
  });

  it("reads back each wrong-typed field of a kept view as its default, and keeps the right-typed ones", () => {
    const trace = { id: "t1", name: "V(out)", color: 0 };
    const ann = { id: "a1", kind: "line", x1: 0, y1: 0, x2: 1, y2: 1, style: "dash" };
    const read = (view: object, pane: object = {}, t: object = {}, a: object = {}) =>
      viewStateFrom({ panes: [{ id: "p1", traces: [{ ...trace, ...t }], annotations: [{ ...ann, ...a }], ...pane }], ...view })!;
    const view = newViewState();
    const pane = newPane();
    const cases: [string, object, object, object, object, (s: ReturnType<typeof read>) => unknown, unknown][] = [
      ["steps", { steps: 5 }, {}, {}, {}, (s) => s.steps, view.steps],
      ["steps of a pane", {}, { steps: "1" }, {}, {}, (s) => s.panes[0].steps, undefined],
      ["eye", { eye: { period: "1n" } }, {}, {}, {}, (s) => s.eye, view.eye],
      ["x", { x: [0, 1] }, {}, {}, {}, (s) => s.x, view.x],
      ["grid", { grid: "yes" }, {}, {}, {}, (s) => s.grid, view.grid],
      ["xExpr", { xExpr: 3 }, {}, {}, {}, (s) => s.xExpr, view.xExpr],
      ["y of a pane", {}, { y: { min: "0", max: 1 } }, {}, {}, (s) => s.panes[0].y, pane.y],
      ["ticks", {}, { ticks: 2 }, {}, {}, (s) => s.panes[0].ticks, pane.ticks],
      ["yScale", {}, { yScale: "cubic" }, {}, {}, (s) => s.panes[0].yScale, pane.yScale],
      ["weight", {}, { weight: null }, {}, {}, (s) => s.panes[0].weight, pane.weight],
      ["radix", {}, {}, { radix: 16 }, {}, (s) => s.panes[0].traces[0], trace],
      ["rgb", {}, {}, { rgb: ["#fff"] }, {}, (s) => s.panes[0].traces[0], trace],
      ["annotation style", {}, {}, {}, { style: 2 }, (s) => s.panes[0].annotations[0].style, "solid"],
      ["right-typed", { steps: [1], x: { min: 0, max: 2 }, xLog: true }, { yScale: "log", ticks: { x: 1, y: null, y2: null } }, { radix: "bin" }, {}, (s) => [s.steps, s.x, s.xLog, s.panes[0].yScale, s.panes[0].ticks, s.panes[0].traces[0].radix, s.panes[0].annotations[0].style], [[1], { min: 0, max: 2 }, true, "log", { x: 1, y: null, y2: null }, "bin", "dash"]],
    ];
    for (const [what, v, p, t, a, get, want] of cases) expect(get(read(v, p, t, a)), what).toEqual(want);
    // What failed on every paint before.
    expect(shownRuns(tran(), read({ steps: 5 }))).toEqual([0]);
  });

  it("hands the shared x range to every pane and takes the active one back", () => {
    let s = addPane(newViewState(), "below");
    s = setXRange(s, s.panes[0].id, { min: 1, max: 2 });
    const off = setSyncX(s, false);
    expect(off.panes.map((p) => p.x)).toEqual([{ min: 1, max: 2 }, { min: 1, max: 2 }]);
    const changed = setXRange(off, off.panes[1].id, { min: 3, max: 4 });
    expect(setSyncX({ ...changed, activePane: changed.panes[1].id }, true).x).toEqual({ min: 3, max: 4 });
  });

  it("puts a current on the right axis on real data", () => {
    const ds = tran();
    const s = addTraceNames(newViewState(), ["V(out)", "I(R1)"]);
    const m = paneModel(ds, new SeriesCache(ds), s, s.panes[0]);
    expect(m.lines.map((l) => [l.unit, l.axis])).toEqual([["V", 0], ["A", 1]]);
    expect(m.axes.map((a) => a?.label)).toEqual(["Voltage", "Current"]);
    expect(m.xLabel).toBe("Time");
  });

  it("draws magnitude and phase on a Bode pane, and moves phase left when alone", () => {
    const ds = ac();
    let s = addTraceNames(newViewState(), ["V(out)"]);
    const cache = new SeriesCache(ds);
    const m = paneModel(ds, cache, s, s.panes[0]);
    expect(m.lines.map((l) => l.quantity)).toEqual(["db", "phase"]);
    expect(m.axes.map((a) => a?.label)).toEqual(["Magnitude", "Phase"]);
    expect(m.xLog).toBe(true);
    s = { ...s, panes: [{ ...s.panes[0], phase: "none" }] };
    expect(paneModel(ds, cache, s, s.panes[0]).axes[1]).toBeNull();
    s = { ...s, panes: [{ ...s.panes[0], phase: "phase", complexMode: "nyquist" }] };
    expect(paneModel(ds, cache, s, s.panes[0]).xKind).toBe("nyquist");
  });

  it("starts a log axis at the first positive frequency", () => {
    const ds = ac();
    ds.runs[0].re[0][0] = 0;
    const s = addTraceNames(newViewState(), ["V(out)"]);
    expect(paneModel(ds, new SeriesCache(ds), s, s.panes[0]).x.min).toBe(ds.runs[0].re[0][1]);
  });
});

describe("history and zoom", () => {
  beforeEach(() => updateWaveSettings({ autoPlot: "labelled" }));
  afterEach(() => settings.set(defaultSettings()));

  function model() {
    const m = new WaveModel(tran());
    let clock = 0;
    m.now = () => clock;
    return { m, tick: (ms: number) => (clock += ms) };
  }

  it("plots the named voltages at once only when asked to", () => {
    expect(model().m.state.panes[0].traces.map((x) => x.name)).toEqual(["V(out)"]);
    expect(model().m.undoStack).toEqual([]);
    settings.set(defaultSettings());
    expect(model().m.state.panes[0].traces).toEqual([]);
  });

  it("makes one undo entry of wheel zooms within 600 ms, and undo restores", () => {
    const { m, tick } = model();
    const p = m.state.panes[0].id;
    for (let i = 0; i < 3; i++) {
      m.zoomX(p, 0.8, 0.5);
      tick(200);
    }
    expect(m.undoStack.length).toBe(1);
    expect(m.zoomStack.length).toBe(1);
    expect(m.state.x!.max - m.state.x!.min).toBeCloseTo(0.512, 9);
    tick(700);
    m.zoomX(p, 0.5, 0.5);
    expect(m.undoStack.length).toBe(2);
    m.undo();
    m.undo();
    expect(m.state.x).toBeNull();
    m.redo();
    expect(m.state.x).not.toBeNull();
  });

  it("pans a tenth of the span per arrow key, one undo entry for a run of keys", () => {
    const { m } = model();
    m.resetView({ ...m.state, x: { min: 0, max: 1 } });
    m.arrowKey("right", false, false);
    m.arrowKey("right", true, false);
    expect(m.state.x!.min).toBeCloseTo(0.125, 12);
    m.arrowKey("left", false, true);
    expect(m.state.x!.min).toBeCloseTo(-0.375, 12);
    expect(m.undoStack.length).toBe(1);
    m.arrowKey("down", false, false);
    expect(m.state.panes[0].y).not.toBeNull();
  });

  it("recentres on a point keeping the width, as a zoom step", () => {
    const { m } = model();
    m.resetView({ ...m.state, x: { min: 0.2, max: 0.4 } });
    m.recenter(m.state.panes[0].id, 0.7);
    expect(m.state.x!.min).toBeCloseTo(0.6, 12);
    expect(m.state.x!.max).toBeCloseTo(0.8, 12);
    expect(m.zoomStack.length).toBe(1);
  });

  it("tells that Shift repeats the delete tool unless tools repeat anyway", () => {
    const { m } = model();
    m.setMode("delete");
    expect(m.statusText()).toBe("Delete: click a trace or label · Shift repeats · Esc to exit");
    m.finishTool(true);
    expect(m.mode).toBe("delete");
    m.finishTool(false);
    expect(m.mode).toBe("normal");
    settings.set({ ...settings.get(), repeatTools: "on" });
    m.setMode("delete");
    expect(m.statusText()).toBe("Delete: click a trace or label · Esc to exit");
    m.finishTool(false);
    expect(m.mode).toBe("delete");
  });

  it("expands a bus into the bit traces it names", () => {
    const ds = tran();
    const dt = (name: string, width: number, bits: string[] = []) => ({ name, width, bits, t: Float64Array.from([0]), a: BigUint64Array.from([0n]), b: BigUint64Array.from([0n]) });
    ds.runs[0].digital = [dt("D(bus)", 2, ["b0", "b1"]), dt("D(b0)", 1), dt("D(b1)", 1)];
    const m = new WaveModel(ds);
    m.addTraces(["D(bus)"]);
    const bus = m.state.panes.flatMap((p) => p.traces).find((t) => t.name === "D(bus)")!;
    m.expandBus(bus.id);
    const pane = m.state.panes.find((p) => p.traces.some((t) => t.id === bus.id))!;
    expect(pane.traces.map((t) => t.name)).toEqual(["D(bus)", "D(b0)", "D(b1)"]);
  });

  it("keeps at most 200 undo entries", () => {
    const { m } = model();
    for (let i = 0; i < 201; i++) m.toggleGrid();
    expect(m.undoStack.length).toBe(200);
  });

  it("zooms back to 80 %, then to the full range", () => {
    const { m } = model();
    m.resetView({ ...m.state, x: { min: 0.3, max: 0.7 } });
    m.zoomBack();
    expect(m.state.x!.min).toBeCloseTo(0.1, 12);
    expect(m.state.x!.max).toBeCloseTo(0.9, 12);
    m.zoomBack();
    expect(m.state.x).toBeNull();
  });

  it("refits y to the visible data with autorange, and zooming back restores the stored y", () => {
    const { m } = model();
    m.resetView({ ...m.state, autorange: true });
    const p = m.state.panes[0].id;
    m.zoomBox(p, { min: 0, max: 0.05 });
    const y = m.state.panes[0].y!;
    expect(y.max).toBeLessThan(1);
    m.zoomBack();
    expect(m.state.panes[0].y).toBeNull();
  });

  it("refuses zooms to nothing", () => {
    const { m } = model();
    const p = m.state.panes[0].id;
    m.zoomX(p, 1e-14, 0.5);
    expect(m.state.x).toBeNull();
  });

  it("stores null when every step is selected", () => {
    const ds = tran();
    ds.runs.push({ ...ds.runs[0], params: [["R", 2]] });
    const m = new WaveModel(ds);
    m.setSteps([1]);
    expect(m.state.steps).toEqual([1]);
    m.setSteps([0, 1]);
    expect(m.state.steps).toBeNull();
  });

  it("keeps zoom and computed series when a live update only appends, and holds updates while paused", () => {
    const acc = new LiveAccumulator("/d.asc");
    const vars = [{ name: "time", kind: "time" }, { name: "V(out)", kind: "voltage" }];
    const piece = (start: number, count: number) => ({
      analysis: "tran",
      complex: false,
      variables: vars,
      runs: [{ params: [], start, points: count, re: [Float64Array.from({ length: count }, (_, i) => start + i), Float64Array.from({ length: count }, (_, i) => start + i)] }],
    });
    acc.add(piece(0, 10));
    const m = new WaveModel(acc.dataset(100)!);
    m.setLiveData(acc.dataset(100)!);
    expect(m.paneModel(m.state.panes[0]).x).toEqual({ min: 0, max: 100 });
    m.zoomBox(m.state.panes[0].id, { min: 2, max: 5 });
    const series = m.cache.get(0, 1, "re");
    acc.add({ ...piece(10, 5), runs: [piece(10, 5).runs[0]] });
    m.setLiveData(acc.dataset(100)!);
    expect(m.state.x).toEqual({ min: 2, max: 5 });
    expect(m.ds.runs[0].points).toBe(15);
    m.setLivePaused(true);
    acc.add(piece(15, 5));
    m.setLiveData(acc.dataset(100)!);
    expect(m.ds.runs[0].points).toBe(15);
    m.setLivePaused(false);
    expect(m.ds.runs[0].points).toBe(20);
    expect(series.y.length).toBe(10);
    const grown = m.cache.get(0, 1, "re");
    expect([grown.y.length, grown.ymin, grown.ymax]).toEqual([20, 0, 19]);
  });

  it("loads the held columns again when a lazy file is read anew", async () => {
    const lazyOf = (ds: WaveDataset, asked: number[][]) => {
      ds.lazy = {
        loaded: new Set([0]),
        load: async (idx) => {
          asked.push(idx);
          idx.forEach((i) => ds.lazy!.loaded.add(i));
        },
      };
      return ds;
    };
    const asked: number[][] = [];
    const m = new WaveModel(lazyOf(tran(), asked));
    await m.loading;
    const again: number[][] = [];
    m.setDataset(lazyOf(tran(), again));
    await m.loading;
    expect(again).toEqual([[1]]);
    expect(m.state.panes[0].traces.map((x) => x.name)).toEqual(["V(out)"]);
  });

  it("keeps what it computed from the columns it had when another column of a lazy file arrives", async () => {
    const ds = tran();
    const current = ds.runs[0].re[2];
    ds.runs[0].re[2] = new Float64Array(0);
    ds.lazy = {
      loaded: new Set([0, 1]),
      load: async (idx) => {
        if (idx.includes(2)) ds.runs[0].re[2] = current;
        idx.forEach((i) => ds.lazy!.loaded.add(i));
      },
    };
    const m = new WaveModel(ds);
    const out = m.cache.get(0, 1, "re");
    const pyramid = out.pyramid();
    const axis = m.cache.runAxis(0);
    expect(m.cache.get(0, 2, "re").y.length).toBe(0);
    m.addTraces(["I(R1)"]);
    await new Promise((r) => setTimeout(r, 0));
    expect(m.cache.get(0, 2, "re").y).toBe(current);
    expect(m.cache.get(0, 1, "re")).toBe(out);
    expect(out.pyramid()).toBe(pyramid);
    expect(m.cache.runAxis(0)).toBe(axis);
  });

  it("loads the plotted columns of a lazy file, once", async () => {
    const ds = tran();
    const asked: number[][] = [];
    ds.lazy = {
      loaded: new Set([0]),
      load: async (idx) => {
        asked.push(idx);
        idx.forEach((i) => ds.lazy!.loaded.add(i));
      },
    };
    const m = new WaveModel(ds);
    await m.loading;
    expect(asked).toEqual([[1]]);
    expect(m.paneModel(m.state.panes[0]).lines.length).toBe(1);
    m.toggleGrid();
    expect(asked).toEqual([[1]]);
  });

  it("reports what did not resolve once a lazy file's columns came, or why they did not", async () => {
    for (const [fails, texts, want] of [
      [false, ["I(R1)*2", "V(zz)"], ["V(zz): Unknown variable 'V(zz)'"]],
      [true, ["I(R1)/2"], ["I(R1)/2: the file is gone"]],
    ] as const) {
      const ds = tran();
      ds.lazy = {
        loaded: new Set([0]),
        load: async (idx) => {
          if (fails) throw new Error("the file is gone");
          idx.forEach((i) => ds.lazy!.loaded.add(i));
        },
      };
      const m = new WaveModel(ds);
      await m.loading?.catch(() => undefined);
      const reported = new Promise<string[]>((done) => expect(m.addTraces([...texts], undefined, done)).toEqual([]));
      expect(await reported).toEqual(want);
    }
  });

});

describe("probing into the plot", () => {
  // A pane with V(out) and I(R1), a cursor on each and a note: what a probe sent twice leaves of them.
  function probed(): WaveModel {
    const ds = tran();
    ds.variables = [...ds.variables, { name: "V(in)", kind: "voltage" }];
    ds.runs[0].re.push(t.map(() => 1));
    const m = new WaveModel(ds);
    m.commit(addTraceNames(newViewState(), ["V(out)", "I(R1)"]));
    const pane = m.state.panes[0];
    const [v, i] = pane.traces;
    m.commit({
      ...m.state,
      cursors: [{ paneId: pane.id, traceId: v.id, run: 0, x: 0.2 }, { paneId: pane.id, traceId: i.id, run: 0, x: 0.4 }],
      panes: [{ ...pane, annotations: [{ id: "a1", kind: "text", x1: 0.1, y1: 0, x2: 0.1, y2: 0, style: "solid", text: "note" }] }],
    });
    return m;
  }

  it.each([
    ["the same trace again keeps it, its cursor and the notes", "V(out)", ["V(out)"], [0.2, null]],
    ["a new trace shows only it, with the notes", "V(in)", ["V(in)"], [null, null]],
  ])("a replace: %s", async (_, expr, traces, cursors) => {
    const m = probed();
    expect(await m.plotTraces([expr], undefined, true)).toEqual([]);
    expect(m.state.panes[0].traces.map((x) => x.name)).toEqual(traces);
    expect(m.state.cursors.map((c) => c?.x ?? null)).toEqual(cursors);
    expect(m.state.panes[0].annotations.map((a) => a.text)).toEqual(["note"]);
  });

  it("a replace that does not resolve changes nothing and says why", async () => {
    const m = probed();
    const before = m.state;
    expect(await m.plotTraces(["V(gone)"], undefined, true)).toEqual([expect.stringMatching(/^V\(gone\): /)]);
    expect(m.state).toBe(before);
  });
});

describe("what a plot holds beyond its file", () => {
  afterEach(() => settings.set(defaultSettings()));
  it("is only what the user changed: the viewer's own plotting after new results is not, a kept view is until saved", () => {
    updateWaveSettings({ autoPlot: "labelled" });
    const empty = waveData({ path: "/a.raw", variables: [{ name: "time", kind: "time" }], runs: [{ params: [], points: 1, re: [t.slice(0, 1)] }] });
    const m = new WaveModel(empty, ["out"]);
    expect(m.viewChanged).toBe(false);
    // The run's results arrive: the labelled net is plotted by itself.
    m.setDataset(tran());
    expect(m.hasTraces).toBe(true);
    expect(m.viewChanged).toBe(false);
    m.addTraces(["I(R1)"]);
    expect(m.viewChanged).toBe(true);
    // A re-run keeps the user's traces, and that they are the user's.
    m.setDataset(tran());
    expect(m.viewChanged).toBe(true);
    m.markOpened();
    expect(m.viewChanged).toBe(false);
  });
});
