// Spectra of transient traces: the dialog's fields become engine requests
// (the engine does the windowing, scaling and smoothing) and the answers a
// new complex, frequency-domain data set.
import type { EngineArgs, EngineReply, FftWindow } from "../host/engineContract";
import { parseSiInput, type Range } from "../units/valueText";
import { lineUnit, resolveTrace, traceVariables, type SeriesCache } from "./data";
import { lowerBound } from "../units/sorted";
import type { WaveDataset, WaveRun, Column } from "../host/waveMessage";

export const WINDOW_LABELS: Record<string, [string, string?]> = {
  none: ["None (rectangular)"],
  bartlett: ["Bartlett (triangular)"],
  "bartlett-hann": ["Bartlett–Hann"],
  blackman: ["Blackman"],
  "blackman-harris": ["Blackman–Harris"],
  "blackman-nuttall": ["Blackman–Nuttall"],
  bohman: ["Bohman"],
  cosine: ["Cosine (sine)"],
  "dolph-chebyshev": ["Dolph–Chebyshev", "Side-lobe level (dB)"],
  "flat-top": ["Flat top"],
  gaussian: ["Gaussian", "Gaussian σ"],
  hamming: ["Hamming"],
  hann: ["Hann"],
  "hann-poisson": ["Hann–Poisson", "Poisson α"],
  kaiser: ["Kaiser–Bessel", "Kaiser β"],
  lanczos: ["Lanczos (sinc)"],
  "mlt-sine": ["MLT sine"],
  nuttall: ["Nuttall"],
  parzen: ["Parzen"],
  poisson: ["Poisson (exponential)", "Poisson α"],
  tukey: ["Tukey (tapered cosine)", "Taper fraction α"],
  welch: ["Welch (parabolic)"],
};
export const windowLabel = (id: string) => WINDOW_LABELS[id]?.[0] ?? id;
export const windowParamLabel = (id: string) => WINDOW_LABELS[id]?.[1];

export type { FftWindow };

/** The engine calls the FFT code needs; tests pass a stand-in. */
export type EngineCall = <C extends "wave_windows" | "wave_window" | "wave_fft">(cmd: C, args: EngineArgs<C>) => Promise<EngineReply<C>>;

export const listFftWindows = (call: EngineCall) => call("wave_windows", {});
export const windowShape = (call: EngineCall, window: string, param: number | null, n = 128) => call("wave_window", { window, param, n });

/** The smallest power of two at least the samples in range, from 1024 up to 2²⁰. */
export function defaultFftPoints(samples: number): number {
  let n = 1024;
  while (n < samples && n < 2 ** 20) n *= 2;
  return n;
}

export interface FftRequest {
  traces: string[];
  runs: number[];
  n: number;
  t0: number;
  t1: number;
  window: string;
  param: number | null;
  smooth: number;
  removeDc: boolean;
}

export interface FftFields {
  traces: string[];
  runs: number[];
  range: "zoom" | "whole" | "custom";
  zoom: Range;
  whole: Range;
  start: string;
  end: string;
  points: string;
  smooth: string;
  window: string;
  param: string;
  removeDc: boolean;
}

/** The request the dialog's fields give, or the message the footer shows. */
export function readFftFields(f: FftFields): { ok: FftRequest } | { error: string } {
  if (!f.traces.length) return { error: "Select at least one trace" };
  const points = parseSiInput(f.points);
  const n = points === null ? NaN : Math.round(points);
  if (!(n >= 16 && n <= 16777216)) return { error: "Number of points: 16 … 16777216" };
  let t0: number | null;
  let t1: number | null;
  if (f.range === "custom") {
    t0 = parseSiInput(f.start);
    t1 = parseSiInput(f.end);
  } else ({ min: t0, max: t1 } = f.range === "zoom" ? f.zoom : f.whole);
  if (t0 === null || t1 === null || !(t1 > t0)) return { error: "The time range is empty" };
  const s = parseSiInput(f.smooth.trim() || "0");
  const smooth = s === null ? NaN : Math.round(s);
  if (!(smooth >= 0 && smooth <= 1000)) return { error: "Smoothing passes: 0 … 1000" };
  let param: number | null = null;
  if (windowParamLabel(f.window) !== undefined || f.param.trim()) {
    if (f.param.trim()) {
      param = parseSiInput(f.param);
      if (param === null) return { error: `${windowParamLabel(f.window) ?? "Parameter"}: enter a number` };
    }
  }
  return { ok: { traces: f.traces, runs: f.runs, n, t0, t1, window: f.window, param, smooth, removeDc: f.removeDc } };
}

/** What the dialog offers next time, for as long as the program runs. */
export const fftMemory = { window: "none", param: "", smooth: "0", removeDc: true, range: "zoom" as FftFields["range"] };

/** The engine payload for one series: the samples from the one before t0 to the one after t1, non-finite ones as null. */
export function fftPayload(x: Column, y: Column, r: FftRequest): EngineArgs<"wave_fft"> {
  const a = Math.max(0, lowerBound(x, r.t0) - 1);
  let b = lowerBound(x, r.t1);
  while (b < x.length && x[b] <= r.t1) b++;
  const end = Math.min(x.length, b + 1);
  const cut = (v: Column) => Array.from(v.subarray(a, end), (e) => (Number.isFinite(e) ? e : null));
  return { x: cut(x), y: cut(y), t0: r.t0, t1: r.t1, n: r.n, window: r.window, param: r.param, smooth: r.smooth, removeDc: r.removeDc };
}

const floats = (v: (number | null)[]) => Float64Array.from(v, (e) => (e === null ? NaN : e));

function kindOf(unit: string): string {
  return unit === "V" ? "voltage" : unit === "A" ? "current" : "other";
}

/** Runs the engine over every chosen trace and run; a refusal rejects with the engine's text. */
export async function computeFft(ds: WaveDataset, cache: SeriesCache, r: FftRequest, call: EngineCall): Promise<WaveDataset> {
  if (ds.lazy) await ds.lazy.load(r.traces.flatMap((t) => traceVariables(ds, t)));
  const idx = r.traces.map((t) => {
    const res = resolveTrace(ds, t);
    if (!("index" in res)) throw new Error(`${t} is not in this dataset`);
    return res.index;
  });
  const runs: WaveRun[] = [];
  for (const run of r.runs) {
    const x = cache.runAxis(run).x;
    const re: Float64Array[] = [];
    const im: Float64Array[] = [];
    for (const v of idx) {
      const s = cache.get(run, v, "re");
      const ans = await call("wave_fft", fftPayload(x, s.y, r));
      if (!re.length) {
        re.push(floats(ans.freq));
        im.push(new Float64Array(ans.freq.length));
      }
      re.push(floats(ans.re));
      im.push(floats(ans.im));
    }
    runs.push({ params: ds.runs[run]?.params ?? [], points: re[0]?.length ?? 0, re, im });
  }
  return {
    title: "FFT of " + r.traces.join(", "),
    analysis: "ac",
    complex: true,
    logX: true,
    variables: [{ name: "frequency", kind: "frequency" }, ...r.traces.map((t, i) => ({ name: t, kind: kindOf(lineUnit(ds, idx[i], "re")) }))],
    runs,
    meta: { Plotname: "FFT", Flags: "complex forward log", Source: ds.path ?? "", Window: r.window, Points: String(r.n) },
    path: "",
  };
}
