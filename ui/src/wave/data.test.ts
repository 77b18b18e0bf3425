import { describe, expect, it } from "vitest";
import { MinMaxPyramid, SeriesCache, analysisTitle, autoPlotTraces, opGroups, resolveTrace, runLabel } from "./data";
import type { WaveDataset } from "../host/waveMessage";
import { col, waveData } from "./testData";
import { cleanVariableName } from "../host/wave";
import { addTraceNames, newViewState, paneModel } from "./viewState";

const opts = { radians: true, plotDefs: "" };
function dataset(over: Partial<WaveDataset> = {}): WaveDataset {
  return waveData({
    path: "/a.raw",
    variables: [
      { name: "time", kind: "time" },
      { name: "V(out)", kind: "voltage" },
      { name: "V(a)", kind: "voltage" },
      { name: "V(b)", kind: "voltage" },
      { name: "I(R1)", kind: "device_current" },
    ],
    runs: [{ params: [], points: 3, re: [col(0, 1, 2), col(1, 2, 3), col(5, 5, 5), col(1, 0, 1), col(1, 2, 4)] }],
    ...over,
  });
}

describe("min/max pyramid", () => {
  it("made anew after growth, takes over the kept blocks and gives what a fresh one gives", () => {
    let seed = 3;
    const rnd = () => ((seed = (Math.imul(seed, 1103515245) + 12345) >>> 0) / 2 ** 32) * 2 - 1;
    const y = Float64Array.from({ length: 300000 }, rnd);
    for (const kept of [0, 63, 64, 4096 * 3 + 5, 250000, 300000]) {
      const older = new MinMaxPyramid(y.subarray(0, kept));
      // A new extreme right after the kept part must reach every level.
      const grown = Float64Array.from(y);
      if (kept < grown.length) grown[kept] = 9;
      const fresh = new MinMaxPyramid(grown);
      const extended = new MinMaxPyramid(grown, older, kept);
      expect(extended.levels).toEqual(fresh.levels);
      expect(extended.range(0, grown.length)).toEqual(fresh.range(0, grown.length));
    }
  });

  it("keeps every extremum of random data at every level", () => {
    let seed = 7;
    const rnd = () => ((seed = (Math.imul(seed, 1103515245) + 12345) >>> 0) / 2 ** 32) * 2 - 1;
    const y = Float64Array.from({ length: 300000 }, rnd);
    y[123457] = 50;
    y[77] = -50;
    const p = new MinMaxPyramid(y);
    expect(p.levels.length).toBe(3);
    for (let k = 0; k < 200; k++) {
      const a = Math.floor(((rnd() + 1) / 2) * y.length);
      const len = Math.floor(((rnd() + 1) / 2) * 64 ** (1 + (k % 3)));
      const b = Math.min(y.length, a + len);
      let min = Infinity;
      let max = -Infinity;
      for (let i = a; i < b; i++) {
        min = Math.min(min, y[i]);
        max = Math.max(max, y[i]);
      }
      expect(p.range(a, b)).toEqual({ min, max });
    }
    expect(p.range(0, y.length)).toEqual({ min: -50, max: 50 });
    expect(p.range(5, 5)).toEqual({ min: Infinity, max: -Infinity });
    expect(new MinMaxPyramid(col(1, 2)).levels.length).toBe(0);
  });
});

describe("series", () => {
  it("reverses a falling axis with its values", () => {
    const ds = dataset({ analysis: "dc", runs: [{ params: [], points: 3, re: [col(3, 2, 1), col(30, 20, 10), col(0, 0, 0), col(0, 0, 0), col(0, 0, 0)] }] });
    const s = new SeriesCache(ds).get(0, 1, "re");
    expect(Array.from(s.x)).toEqual([1, 2, 3]);
    expect(Array.from(s.y)).toEqual([10, 20, 30]);
    expect(s.monotonic).toBe(true);
  });

  it("derives magnitude, phase and unwrapped phase", () => {
    const ds = dataset({ complex: true, analysis: "ac", variables: [{ name: "frequency", kind: "frequency" }, { name: "V(o)", kind: "voltage" }], runs: [{ params: [], points: 3, re: [col(1, 2, 3), col(-1, -1, -1)], im: [col(0, 0, 0), col(0.1, -0.1, 0.1)] }] });
    const c = new SeriesCache(ds);
    expect(c.get(0, 1, "db").y[0]).toBeCloseTo(20 * Math.log10(Math.hypot(1, 0.1)), 12);
    const ph = Array.from(c.get(0, 1, "phase").y);
    const u = Array.from(c.get(0, 1, "phaseU").y);
    expect(ph[1]).toBeLessThan(-170);
    expect(u[1]).toBeGreaterThan(180);
  });

  it("keeps, once columns arrive, only what the other columns of the same file gave", () => {
    const ds = dataset({ lazy: { loaded: new Set([0, 1, 2]), load: async () => {} } });
    const c = new SeriesCache(ds);
    const keptKeys = (next: SeriesCache) => [...next.series.keys()].sort();
    c.get(0, 1, "re");
    c.get(0, 2, "re");
    c.getXY(0, { kind: "var", varIdx: 2, q: "re" }, 1, "re");
    expect(keptKeys(c.withColumns([2]))).toEqual(["0|1|re"]);
    expect(c.withColumns([2]).series.get("0|1|re")).toBe(c.series.get("0|1|re"));
    expect(keptKeys(c.withColumns([0]))).toEqual([]);
    ds.lazy!.generation = 1;
    expect(keptKeys(c.withColumns([3]))).toEqual([]);
  });

  it("extends the series of a grown run, computing only the new points", () => {
    const mk = (n: number) =>
      dataset({ complex: true, analysis: "ac", variables: [{ name: "frequency", kind: "frequency" }, { name: "V(o)", kind: "voltage" }], runs: [{ params: [], points: n, re: [Float64Array.from({ length: n }, (_, i) => i + 1), Float64Array.from({ length: n }, (_, i) => i)], im: [new Float64Array(n), Float64Array.from({ length: n }, () => 1)] }] });
    const old = new SeriesCache(mk(3));
    const before = old.get(0, 1, "mag");
    old.get(0, 1, "phaseU");
    const next = new SeriesCache(mk(5));
    next.grow(old, [0]);
    const mag = next.series.get("0|1|mag")!;
    expect(Array.from(mag.y)).toEqual(Array.from(new SeriesCache(mk(5)).get(0, 1, "mag").y));
    expect(mag.y.subarray(0, 3)).toEqual(before.y);
    expect(next.series.has("0|1|phaseU")).toBe(false);
  });

  it("folds an eye diagram with breaks at each period", () => {
    const t = Float64Array.from({ length: 1001 }, (_, i) => i * 1e-6);
    const ds = dataset({ variables: [{ name: "time", kind: "time" }, { name: "V(o)", kind: "voltage" }], runs: [{ params: [], points: 1001, re: [t, t] }] });
    const s = new SeriesCache(ds).getXY(0, { kind: "eye", period: 0.3e-3, delay: 0, periods: 1, start: 0 }, 1, "re");
    const breaks: number[] = [];
    s.x.forEach((x, i) => Number.isNaN(x) && breaks.push(s.y[i - 1]));
    expect(breaks.map((y) => Number(y.toFixed(6)))).toEqual([0.0003, 0.0006, 0.0009]);
    expect(s.monotonic).toBe(false);
  });
});

describe("trace resolution", () => {
  it("finds names, computes an expression's column once, and refuses the axis", () => {
    const ds = dataset();
    expect(resolveTrace(ds, "out", opts)).toEqual({ index: 1 });
    expect(resolveTrace(ds, "v(OUT)", opts)).toEqual({ index: 1 });
    expect(resolveTrace(ds, "time", opts)).toEqual({ error: "time is the x axis" });
    expect(resolveTrace(ds, " ", opts)).toEqual({ error: "Empty trace name" });
    expect(resolveTrace(ds, "V(out)*2", opts)).toEqual({ index: 5 });
    expect(resolveTrace(ds, "V( out ) * 2", opts)).toEqual({ index: 5 });
    expect(resolveTrace(ds, "V(out)*2", { radians: false, plotDefs: "" })).toEqual({ index: 6 });
    expect(Array.from(ds.runs[0].re[5])).toEqual([2, 4, 6]);
    expect(ds.variables[5]).toEqual({ name: "V(out)*2", kind: "voltage" });
    expect(resolveTrace(ds, "V(zz)", opts)).toEqual({ error: "Unknown variable 'V(zz)'" });
  });

  it("computes expressions again once a rewritten file was read anew", () => {
    const ds = dataset({ lazy: { loaded: new Set([0, 1, 2, 3, 4]), load: async () => {} } });
    expect(resolveTrace(ds, "V(out)*2", opts)).toEqual({ index: 5 });
    const fresh = dataset();
    fresh.runs[0].re[1] = col(7, 8, 9);
    Object.assign(ds, { variables: fresh.variables, runs: fresh.runs });
    ds.lazy!.generation = 1;
    expect(resolveTrace(ds, "V(out)*2", opts)).toEqual({ index: 5 });
    expect(Array.from(ds.runs[0].re[5])).toEqual([14, 16, 18]);
  });

  it("answers the loading message for columns not yet fetched", () => {
    const ds = dataset({ lazy: { loaded: new Set([0]), load: async () => {} } });
    expect(resolveTrace(ds, "V(a)-V(b)", opts)).toEqual({ error: "Loading V(a), V(b)…", loading: true });
    ds.lazy!.loaded.add(2).add(3);
    expect(resolveTrace(ds, "V(a)-V(b)", opts)).toEqual({ index: 5 });
  });

  it.each([
    ["loading", "V(b)-V(out)", { error: "Loading V(b)…", loading: true }],
    ["one column failed", "V(a)-V(out)", { error: "V(a) could not be read: the file is gone" }],
    ["present", "V(out)*2", { index: 5 }],
    ["absent", "V(zz)*2", { error: "Unknown variable 'V(zz)'" }],
  ])("an expression whose columns are %s answers so", (_name, text, want) => {
    const ds = dataset({ lazy: { loaded: new Set([0, 1]), load: async () => {}, failed: new Map([[2, "the file is gone"]]) } });
    expect(resolveTrace(ds, text, opts)).toEqual(want);
  });

  it("a plotted column whose load failed says why instead of loading forever", () => {
    const ds = dataset({ lazy: { loaded: new Set([0]), load: async () => {}, failed: new Map([[1, "the file is gone"]]) } });
    const state = addTraceNames(newViewState(), ["V(out)", "V(out)*2"], 0);
    const pm = paneModel(ds, new SeriesCache(ds), state, state.panes[0]);
    expect(pm.lines).toEqual([]);
    expect(pm.missing.map((x) => x.error)).toEqual(["V(out) could not be read: the file is gone", "V(out) could not be read: the file is gone"]);
  });
});

describe("operating point", () => {
  it("groups values and filters them by name", () => {
    const ds = dataset({ analysis: "op" });
    expect(opGroups(ds, "")).toEqual([["Node voltages", [1, 2, 3]], ["Currents", [4]]]);
    expect(opGroups(ds, "R1")).toEqual([["Currents", [4]]]);
    expect(opGroups(ds, "zz")).toEqual([]);
  });
});

describe("labels and automatic traces", () => {
  it.each([
    [[["R", 1000]], 0, "R=1k"],
    [[], 2, "Run 3"],
    [[["C", 2.2e-9], ["L", 1e6]], 0, "C=2.2n L=1Meg"],
    [[["x", 0]], 0, "x=0"],
  ] as [[string, number][], number, string][])("%j", (params, i, want) => {
    expect(runLabel(params, i)).toBe(want);
  });

  it("titles analyses and picks named, changing node voltages", () => {
    expect(analysisTitle(dataset({ analysis: "ac" }))).toBe("AC (small signal)");
    expect(analysisTitle(dataset({ meta: { Plotname: "FFT" } }))).toBe("FFT (spectrum of a transient)");
    const ds = dataset({
      variables: [{ name: "time", kind: "time" }, { name: "V(out)", kind: "voltage" }, { name: "V(n001)", kind: "voltage" }, { name: "V(vcc)", kind: "voltage" }, { name: "V(12)", kind: "voltage" }],
      runs: [{ params: [], points: 2, re: [col(0, 1), col(0, 1), col(0, 1), col(5, 5), col(0, 1)] }],
    });
    expect(autoPlotTraces(ds)).toEqual(["V(out)"]);
    expect(autoPlotTraces(ds, 6, ["vcc", "out", "nosuch"])).toEqual(["V(out)"]);
  });
});

describe("names with the engine's markers", () => {
  // The page shows I(X§?) of a part named X§? as I(?), as it cleans every name.
  const ds = () =>
    waveData({
      variables: [{ name: "time", kind: "time" }, { name: cleanVariableName("I(X§?)"), kind: "device_current" }, { name: "V(out)", kind: "voltage" }],
      runs: [{ params: [], points: 2, re: [col(0, 1), col(1, 2), col(3, 4)] }],
    });
  it.each([["I(X§?)", 1], ["i(x§?)", 1], ["I(X§?)*2", 3], ["V(x§out)", 2]])("a probe's %s reads its variable", (text, index) => {
    expect(resolveTrace(ds(), text)).toEqual({ index });
  });
});
