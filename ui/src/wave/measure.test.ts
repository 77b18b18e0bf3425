import { describe, expect, it } from "vitest";
import type { CursorContext } from "./cursors";
import { SeriesCache } from "./data";
import { integrate, marginMarkers, minMaxCursors, minMaxIn } from "./measure";
import type { WaveDataset } from "../host/waveMessage";
import { col, waveData } from "./testData";
import { addTraceNames, newViewState } from "./viewState";

function ctxOf(ds: WaveDataset, name: string): CursorContext {
  const s = addTraceNames(newViewState(), [name]);
  return { ds, cache: new SeriesCache(ds), state: { ...s, activeTrace: s.panes[0].traces[0].id } };
}
const traceOf = (ctx: CursorContext) => ctx.state.panes[0].traces[0].id;

function tran(y: (t: number) => number, n = 2001, t1 = 2e-3, unit = "voltage", name = "V(a)"): WaveDataset {
  const t = Float64Array.from({ length: n }, (_, i) => (n > 1 ? (i * t1) / (n - 1) : 0));
  return waveData({ variables: [{ name: "time", kind: "time" }, { name, kind: unit }], runs: [{ params: [], points: n, re: [t, t.map(y)] }] });
}

function acData(h: (f: number) => [number, number], over: Partial<WaveDataset> = {}): WaveDataset {
  const f = Float64Array.from({ length: 301 }, (_, i) => 10 ** (i / 50));
  const v = Array.from(f, h);
  return waveData({
    analysis: "ac",
    complex: true,
    logX: true,
    variables: [{ name: "frequency", kind: "frequency" }, { name: "V(o)", kind: "voltage" }],
    runs: [{ params: [], points: f.length, re: [f, Float64Array.from(v, (p) => p[0])], im: [new Float64Array(f.length), Float64Array.from(v, (p) => p[1])] }],
    ...over,
  });
}

// H(s) = K / (s/w0·(1 + s/w1)(1 + s/w2)) evaluated at s = j·2πf.
function loop(K: number, w: number[]): (f: number) => [number, number] {
  return (f) => {
    let re = 0;
    let im = 2 * Math.PI * f; // s
    for (const p of w) {
      const b = (2 * Math.PI * f) / p;
      [re, im] = [re - im * b, im + re * b];
    }
    const d = re * re + im * im;
    return [(K * re) / d, (-K * im) / d];
  };
}

describe("integration", () => {
  it("gives a sine its RMS of amplitude over √2 and an average of 0", () => {
    const ctx = ctxOf(tran((t) => 3 * Math.sin(2 * Math.PI * 1000 * t)), "V(a)");
    const r = integrate(ctx, traceOf(ctx))!;
    expect(r.kind).toBe("real");
    expect(Math.abs(r.rows[0].avg!)).toBeLessThan(1e-9);
    expect(r.rows[0].rms!).toBeCloseTo(3 / Math.SQRT2, 4);
  });

  it("gives a 1 V DC trace over 2 ms an average and RMS of 1 V", () => {
    const ctx = ctxOf(tran(() => 1, 3), "V(a)");
    const r = integrate(ctx, traceOf(ctx))!;
    expect(r.from).toBe(0);
    expect(r.to).toBe(2e-3);
    expect(r.rows[0].avg).toBeCloseTo(1, 12);
    expect(r.rows[0].rms).toBeCloseTo(1, 12);
  });

  it("leaves out the RMS for units other than V and A, and takes the first value on a one-point run", () => {
    const ctx = ctxOf(tran(() => 2, 5, 1, "power", "P(x)"), "P(x)");
    expect(integrate(ctx, traceOf(ctx))!.rows[0].rms).toBeUndefined();
    const one = ctxOf(tran(() => -4, 1), "V(a)");
    expect(integrate(one, traceOf(one))!.rows[0]).toMatchObject({ avg: -4, rms: 4 });
  });

  it("integrates only the visible range", () => {
    const ctx = ctxOf(tran((t) => (t < 1e-3 ? 0 : 2)), "V(a)");
    const r = integrate({ ...ctx, state: { ...ctx.state, x: { min: 1.2e-3, max: 1.8e-3 } } }, traceOf(ctx))!;
    expect(r.rows[0].avg).toBeCloseTo(2, 9);
  });

  it("gives a first-order low-pass its −3 dB bandwidth and noise power bandwidth", () => {
    const fc = 1000;
    const ctx = ctxOf(acData((f) => [1 / (1 + (f / fc) ** 2), -(f / fc) / (1 + (f / fc) ** 2)]), "V(o)");
    const r = integrate(ctx, traceOf(ctx))!;
    expect(r.kind).toBe("ac");
    const row = r.rows[0];
    expect(row.peak).toBeCloseTo(1, 4);
    expect(row.bwLo).toBeUndefined();
    expect(Math.abs(row.bwHi! / fc - 1)).toBeLessThan(0.01);
    expect(row.bw3).toBeCloseTo(row.bwHi! - 1, 9);
    // ∫ df / (1 + (f/fc)²) from 1 Hz to 1 MHz ≈ fc·(atan(1000) − atan(0.001)).
    expect(row.bwPower! / (fc * (Math.atan(1000) - Math.atan(0.001)))).toBeCloseTo(1, 3);
  });

  it("gives noise data its total RMS", () => {
    const f = col(0, 1, 2, 3, 4);
    const ds = waveData({ analysis: "noise", logX: false, variables: [{ name: "frequency", kind: "frequency" }, { name: "V(onoise)", kind: "voltage" }], runs: [{ params: [], points: 5, re: [f, f.map(() => 2)] }] });
    const ctx = ctxOf(ds, "V(onoise)");
    expect(integrate(ctx, traceOf(ctx))!.rows[0].total).toBeCloseTo(4, 12);
  });
});

describe("min and max", () => {
  it("finds the first minimum and maximum in a range, skipping NaN", () => {
    const ds = waveData({ variables: [{ name: "time", kind: "time" }, { name: "V(a)", kind: "voltage" }], runs: [{ params: [], points: 6, re: [col(0, 1, 2, 3, 4, 5), col(5, NaN, -1, 7, -1, 7)] }] });
    const ctx = ctxOf(ds, "V(a)");
    const m = minMaxIn(ctx, traceOf(ctx), 0.5, 5)!;
    expect([m.min.x, m.max.x]).toEqual([2, 3]);
    const c = minMaxCursors(ctx, traceOf(ctx), 0.5, 5)!;
    expect(c.active).toBe(1);
    expect(c.state.cursors.map((x) => x!.x)).toEqual([2, 3]);
    // An empty window takes the neighbouring samples.
    expect(minMaxIn(ctx, traceOf(ctx), 3.2, 3.4)!.max.x).toBe(3);
  });

  it("puts the maximum on the last sample of a flat trace, and gives nothing for all-NaN data", () => {
    const flat = waveData({ variables: [{ name: "time", kind: "time" }, { name: "V(a)", kind: "voltage" }], runs: [{ params: [], points: 3, re: [col(0, 1, 2), col(1, 1, 1)] }] });
    const ctx = ctxOf(flat, "V(a)");
    const m = minMaxIn(ctx, traceOf(ctx), 0, 2)!;
    expect([m.min.i, m.max.i]).toEqual([0, 2]);
    const nan = waveData({ ...flat, runs: [{ params: [], points: 3, re: [col(0, 1, 2), col(NaN, NaN, NaN)] }] });
    const n = ctxOf(nan, "V(a)");
    expect(minMaxIn(n, traceOf(n), 0, 2)).toBeNull();
  });
});

describe("gain and phase margins", () => {
  it("finds both margins of a three-pole loop and gives four annotations", () => {
    const w = [2 * Math.PI * 1e3, 2 * Math.PI * 1e4];
    const ctx = ctxOf(acData(loop(2 * Math.PI * 3e3, w)), "V(o)");
    const m = marginMarkers(ctx);
    if (typeof m === "string") throw new Error(m);
    expect(m.annotations.map((a) => a.kind)).toEqual(["line", "text", "arrow", "text"]);
    // Phase crossover of 1/(s(1+s/w1)(1+s/w2)) is at √(w1·w2).
    expect(m.gainMargin!.freq / Math.sqrt(1e3 * 1e4)).toBeCloseTo(1, 2);
    const wc = 2 * Math.PI * Math.sqrt(1e7);
    const gain = (2 * Math.PI * 3e3) / (wc * Math.hypot(1, wc / w[0]) * Math.hypot(1, wc / w[1]));
    expect(m.gainMargin!.db).toBeCloseTo(-20 * Math.log10(gain), 1);
    // Phase margin: 180 − 90 − atan(f/1k) − atan(f/10k) at the unity-gain frequency.
    const f0 = m.phaseMargin!.freq;
    expect(m.phaseMargin!.deg).toBeCloseTo(90 - (Math.atan(f0 / 1e3) + Math.atan(f0 / 1e4)) * (180 / Math.PI), 0);
    expect(m.annotations[1].text).toMatch(/^Phase margin \d+\.\d° @ /);
  });

  it("says why not on a divider, on transient data and without traces", () => {
    expect(marginMarkers(ctxOf(acData(() => [0.5, 0]), "V(o)"))).toBe("No 0 dB or −180° crossover in the data");
    expect(marginMarkers(ctxOf(tran(() => 1, 3), "V(a)"))).toBe("Gain and phase margins need an AC trace");
    expect(marginMarkers(ctxOf(acData(() => [1, 0]), "V(nope)"))).toBe("Trace not found");
  });
});
