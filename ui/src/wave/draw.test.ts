import { describe, expect, it } from "vitest";
import { schematicRender } from "../schematic/options";
import { defaultSettings, settings, updateSettings } from "../settings/settings";
import { PlotScale } from "../units/valueText";
import { generatedStepColour, plotColours, stepColour } from "./colours";
import { SeriesCache } from "./data";
import { decimate, hitAnnotation, lineDash, strokeColumns, keptTick, laneRects, lineLabel, lineLabels, logicSegments, offScale, plotRect, vertexBuffer } from "./draw";
import type { DigitalTrace, WaveDataset } from "../host/waveMessage";
import { waveData } from "./testData";
import { normalizeWaveSettings, WAVE_DEFAULTS } from "./settings";
import { addTraceNames, newViewState, paneModel, type Annotation } from "./viewState";

function bigSeries(n: number) {
  const x = Float64Array.from({ length: n }, (_, i) => i);
  const y = Float64Array.from({ length: n }, (_, i) => Math.sin(i / 5000));
  return { x, y };
}

function dataset(x: Float64Array, y: Float64Array): WaveDataset {
  return waveData({ variables: [{ name: "time", kind: "time" }, { name: "V(o)", kind: "voltage" }], runs: [{ params: [], points: x.length, re: [x, y] }] });
}

describe("decimation", () => {
  it("draws a million points with at most four vertices per column and keeps every spike", () => {
    const n = 1_000_000;
    const { x, y } = bigSeries(n);
    const spikes = [1234, 500001, 999000];
    spikes.forEach((i, k) => (y[i] = k % 2 ? -40 : 40));
    const s = new SeriesCache(dataset(x, y)).get(0, 1, "re");
    const xs = new PlotScale(0, n - 1, false, 0, 700);
    const ys = new PlotScale(-50, 50, false, 400, 0);
    const buf = decimate(s, xs, ys, 2, vertexBuffer());
    expect(buf.decimated).toBe(true);
    expect(buf.n).toBeLessThanOrEqual(4 * 1400 + 2);
    const ypx = Array.from(buf.y.subarray(0, buf.n));
    expect(ypx).toContain(ys.toPx(40) * 2);
    expect(ypx).toContain(ys.toPx(-40) * 2);
  });

  it("draws every sample when there are few, and breaks at NaN and non-positive log values", () => {
    const x = Float64Array.from([0, 1, 2, 3, 4]);
    const y = Float64Array.from([1, NaN, 2, -1, Infinity]);
    const s = new SeriesCache(dataset(x, y)).get(0, 1, "re");
    const lin = decimate(s, new PlotScale(0, 4, false, 0, 100), new PlotScale(0, 10, false, 100, 0), 1, vertexBuffer());
    expect(lin.n).toBe(5);
    expect(Array.from(lin.y.subarray(0, 5)).map((v) => Number.isNaN(v))).toEqual([false, true, false, false, true]);
    const log = decimate(s, new PlotScale(0, 4, false, 0, 100), new PlotScale(0.1, 10, true, 100, 0), 1, vertexBuffer());
    expect(Number.isNaN(log.y[3])).toBe(true);
  });

  it("strokes a line solid where its dashes would be too many to draw in a frame", () => {
    const n = 1_000_000;
    const x = Float64Array.from({ length: n }, (_, i) => i);
    const square = new SeriesCache(dataset(x, Float64Array.from({ length: n }, (_, i) => (i % 2 ? 1 : -1)))).get(0, 1, "re");
    const sine = new SeriesCache(dataset(x, Float64Array.from({ length: n }, (_, i) => Math.sin(i / 5000)))).get(0, 1, "re");
    const xs = new PlotScale(0, n - 1, false, 0, 700);
    const ys = new PlotScale(-2, 2, false, 400, 0);
    expect(lineDash(decimate(square, xs, ys, 2, vertexBuffer()), 2, [6, 3])).toEqual([]);
    expect(lineDash(decimate(sine, xs, ys, 2, vertexBuffer()), 2, [6, 3])).toEqual([6, 3]);
    expect(lineDash(decimate(square, xs, ys, 2, vertexBuffer()), 2, [])).toEqual([]);
  });

  it("draws a decimated line as one bar per column and the joins between columns, broken where a vertex is not a number", () => {
    const buf = vertexBuffer();
    const put = (pts: [number, number][]) => {
      pts.forEach(([x, y], i) => {
        buf.x[i] = x;
        buf.y[i] = y;
      });
      buf.n = pts.length;
    };
    // Column 10: 5 → 1 → 9 → 2; column 11: 3 → 3; a break; column 13: 4 → 8.
    put([[10, 5], [10, 1], [10, 9], [10, 2], [11, 3], [11, 3], [12, NaN], [13, 4], [13, 8]]);
    const segments: number[][] = [];
    let at: number[] = [];
    const ctx = {
      beginPath: () => undefined,
      moveTo: (x: number, y: number) => void (at = [x, y]),
      lineTo: (x: number, y: number) => void segments.push([...at, x, y]),
      stroke: () => undefined,
    } as unknown as CanvasRenderingContext2D;
    strokeColumns(ctx, buf, 1);
    expect(segments).toEqual([[10, 1, 10, 9], [10, 2, 11, 3], [13, 4, 13, 8]]);
  });

  it("zoomed in, takes the window widened by one sample", () => {
    const { x, y } = bigSeries(1000);
    const s = new SeriesCache(dataset(x, y)).get(0, 1, "re");
    const buf = decimate(s, new PlotScale(100.5, 110.5, false, 0, 500), new PlotScale(-1, 1, false, 100, 0), 1, vertexBuffer());
    expect(buf.n).toBe(12);
  });
});

describe("logic lanes", () => {
  const tr = (width: number, t: number[], a: bigint[], b: bigint[]): DigitalTrace => ({ name: "D(q)", width, bits: [], t: Float64Array.from(t), a: BigUint64Array.from(a), b: BigUint64Array.from(b) });

  it("shares the height between 18 and 40 px per lane, and drops lanes that don't fit", () => {
    expect(laneRects(0, 200, 2).map((l) => l.bottom - l.top)).toEqual([40, 40]);
    expect(laneRects(0, 100, 10).length).toBe(5);
  });

  it("turns changes into segments and merges changes narrower than a pixel into a band", () => {
    const xs = new PlotScale(0, 100, false, 0, 100);
    const bit = tr(1, [0, 10, 20, 20.1, 20.2, 20.3, 50], [0n, 1n, 0n, 1n, 0n, 1n, 1n], [0n, 0n, 0n, 0n, 0n, 0n, 1n]);
    const segs = logicSegments(bit, xs, 1);
    expect(segs.map((s) => s.state)).toEqual(["0", "1", "band", "1", "X"]);
    const bus = tr(8, [0, 40], [0x1fn, 0n], [0n, 0xffn]);
    expect(logicSegments(bus, xs, 1).map((s) => [s.state, s.text])).toEqual([["bus", "1F"], ["Z", "Z"]]);
  });
});

describe("plot frame and colours", () => {
  it("reserves margins for the axes and labels", () => {
    const app = plotColours("app", WAVE_DEFAULTS).style;
    expect(plotRect(800, 300, 1, true, true, app)).toEqual({ w: 800, h: 300, dpr: 1, l: 76, t: 10, r: 726, b: 274 });
    expect(plotRect(800, 300, 1, false, false, app).r).toBe(784);
  });

  it("colours classic runs 0–9 from its palette and later runs generated", () => {
    const c = plotColours("classic", WAVE_DEFAULTS);
    expect(stepColour(c, { color: 0 }, 3, 12)).toBe("#00b4b4");
    expect(stepColour(c, { color: 0 }, 10, 12)).toMatch(/^#[0-9a-f]{6}$/);
    expect(generatedStepColour(40, false)).toMatch(/^#[0-9a-f]{6}$/);
    expect(normalizeWaveSettings({ plotTheme: "ltspice" }).plotTheme).toBe("classic");
    expect(normalizeWaveSettings({ readoutDock: "float" }).readoutDock).toBe("right");
  });

  it("draws the screen's plots in the slot colours set for the palette and theme in use", () => {
    updateSettings({ theme: "dark" });
    schematicRender.set({ overrides: { "modern-dark": { "trace-0": "#123456", "wave-grid": "#222", "wave-bg": "#f0f0f0", "sch-wire": "#ff0000" }, "modern-light": { "trace-1": "#abcdef" } } });
    try {
      const screen = plotColours(undefined, WAVE_DEFAULTS);
      expect([screen.trace(0), screen.trace(10), screen.trace(0, "#ff8800"), screen.trace(1), screen.grid, screen.bg, screen.dark]).toEqual(["#123456", "#123456", "#ff8800", "#5078ff", "#222222", "#f0f0f0", false]);
      // A named style (an export's) keeps its own colours.
      expect(plotColours("classic", WAVE_DEFAULTS).trace(0)).toBe("#00ff00");
      document.documentElement.dataset.theme = "dark";
      // The app theme on a white background of its own, under the dark theme, follows neither.
      expect(plotColours(undefined, { ...WAVE_DEFAULTS, plotTheme: "app", background: "white" }).trace(0)).toBe("#1565c0");
      expect(plotColours(undefined, { ...WAVE_DEFAULTS, plotTheme: "app" }).trace(0)).toBe("#123456");
    } finally {
      delete document.documentElement.dataset.theme;
      schematicRender.reset();
      settings.set(defaultSettings());
    }
  });

  it("labels each line of a trace that draws several", () => {
    const f = Float64Array.from([1, 10]);
    const ds = waveData({ analysis: "ac", complex: true, variables: [{ name: "frequency", kind: "frequency" }, { name: "V(o)", kind: "voltage" }], runs: [{ params: [], points: 2, re: [f, f], im: [new Float64Array(2), f] }] });
    const s = addTraceNames(newViewState(), ["V(o)"]);
    const pm = paneModel(ds, new SeriesCache(ds), s, s.panes[0]);
    expect(lineLabels(pm, s.panes[0].traces[0].id, "V(o)")).toEqual([
      { label: "|V(o)| (dB)", dashed: false },
      { label: "∠V(o) (°)", dashed: true },
    ]);
  });

  it("labels lines by quantity", () => {
    expect(lineLabel("V(o)", "db", "dB")).toBe("|V(o)| (dB)");
    expect(lineLabel("V(o)", "phase", "°")).toBe("∠V(o) (°)");
    expect(lineLabel("V(o)", "im", "V")).toBe("Im V(o)");
  });

  it("badges a line wholly above its range until y zooms out", () => {
    const x = Float64Array.from([0, 1, 2]);
    const ds = dataset(x, Float64Array.from([5, 6, 7]));
    const cache = new SeriesCache(ds);
    let s = addTraceNames(newViewState(), ["V(o)"]);
    s = { ...s, panes: [{ ...s.panes[0], y: { min: 0, max: 1 } }] };
    expect(offScale(paneModel(ds, cache, s, s.panes[0]), cache).map((b) => b.above)).toEqual([true]);
    s = { ...s, panes: [{ ...s.panes[0], y: { min: 0, max: 10 } }] };
    expect(offScale(paneModel(ds, cache, s, s.panes[0]), cache)).toEqual([]);
  });
});

describe("annotation hit test", () => {
  // A plot mapping data 0…100 to pixels 0…100 on both axes (y grows upward).
  const sc = { x: new PlotScale(0, 100, false, 0, 100), y: [new PlotScale(0, 100, false, 100, 0), null] as [PlotScale, null] };
  const a = (kind: Annotation["kind"], x1: number, y1: number, x2: number, y2: number, text?: string): Annotation => ({ id: kind, kind, x1, y1, x2, y2, style: "solid", text });
  it.each([
    ["line end handle", [a("line", 10, 90, 50, 50)], 50, 50, { id: "line", handle: 1 }],
    ["line body", [a("line", 10, 90, 50, 50)], 30, 30, { id: "line", handle: null }],
    ["box inside is not its edge", [a("box", 10, 90, 60, 40)], 35, 35, null],
    ["box edge", [a("box", 10, 90, 60, 40)], 35, 11, { id: "box", handle: null }],
    ["ellipse end handle", [a("ellipse", 0, 100, 40, 60)], 40, 40, { id: "ellipse", handle: 1 }],
    ["ellipse rim", [a("ellipse", 0, 100, 40, 60)], 40, 20, { id: "ellipse", handle: null }],
    ["ellipse centre", [a("ellipse", 0, 100, 40, 60)], 20, 20, null],
    ["ellipse rim side", [a("ellipse", 0, 100, 40, 60)], 20, 1, { id: "ellipse", handle: null }],
    ["text box", [a("text", 10, 50, 10, 50, "gain")], 25, 45, { id: "text", handle: null }],
    ["the last drawn wins", [a("line", 0, 50, 100, 50), a("arrow", 0, 50, 100, 50)], 50, 50, { id: "arrow", handle: null }],
  ] as const)("%s", (_, list, x, y, want) => {
    expect(hitAnnotation(sc, [...list], x, y)).toEqual(want);
  });
});

describe("a plot settings file's tick step", () => {
  it.each([
    [0.1, 0, 1, false, 600, 0.1],
    // Zoomed in to 0.996 … 1.143 s: one tick of 0.1 in view, so the ticks are chosen anew.
    [0.1, 0.996, 1.143, false, 600, null],
    // Zoomed out far: a tick every 2 pixels would crowd the axis.
    [0.1, 0, 30, false, 600, null],
    [null, 0, 1, false, 600, null],
    [2, 1, 1000, true, 600, 2],
  ] as const)("step %s on %s … %s (log %s, %s px) is kept as %s", (step, min, max, log, px, out) => {
    expect(keptTick(step, min, max, log, px)).toBe(out);
  });
});
