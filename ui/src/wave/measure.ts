// Measurements on a trace: min/max, integrals (average, RMS, AC peak and
// bandwidths, total noise) and the gain and phase margins of a loop.
import { formatWaveValue } from "../units/valueText";
import { lineUnit, runLabel, unwrapPhase } from "./data";
import type { Column } from "../host/waveMessage";
import { type CursorContext } from "./cursors";
import { findTrace, nextId, paneModel, shownRuns, type Annotation, type Cursor, type Trace, type ViewState } from "./viewState";
import { lowerBound, upperBound } from "../units/sorted";

export interface MinMaxPoint {
  i: number;
  x: number;
  y: number;
}
export interface MinMax {
  min: MinMaxPoint;
  max: MinMaxPoint;
  run: number;
}

/** The run a measurement on a trace uses: that of a cursor already on it when shown, else the first shown run. */
function measureRun(ctx: CursorContext, traceId: string): number | null {
  const found = findTrace(ctx.state, traceId);
  if (!found) return null;
  const runs = shownRuns(ctx.ds, ctx.state, found.pane);
  const on = ctx.state.cursors.find((c) => c && c.traceId === traceId && runs.includes(c.run));
  return on ? on.run : (runs[0] ?? null);
}

export function minMaxIn(ctx: CursorContext, traceId: string, x0: number, x1: number): MinMax | null {
  const found = findTrace(ctx.state, traceId);
  const run = measureRun(ctx, traceId);
  if (!found || run === null) return null;
  const line = paneModel(ctx.ds, ctx.cache, ctx.state, found.pane).lines.find((l) => l.trace.id === traceId);
  if (!line) return null;
  const axis = ctx.cache.runAxis(run).x;
  const s = ctx.cache.get(run, line.varIdx, line.quantity);
  if (s.y.length !== axis.length || !axis.length) return null;
  let a = lowerBound(axis, Math.min(x0, x1));
  let b = upperBound(axis, Math.max(x0, x1));
  if (b <= a) {
    a = Math.max(0, a - 1);
    b = Math.min(axis.length, b + 1);
  }
  let lo = -1;
  let hi = -1;
  for (let i = a; i < b; i++) {
    const v = s.y[i];
    if (!Number.isFinite(v)) continue;
    if (lo < 0 || v < s.y[lo]) lo = i;
    if (hi < 0 || v > s.y[hi]) hi = i;
  }
  if (lo < 0) return null;
  if (lo === hi) {
    // A flat stretch: the maximum becomes the last finite sample after it.
    for (let i = b - 1; i > lo; i--)
      if (Number.isFinite(s.y[i])) {
        hi = i;
        break;
      }
  }
  const point = (i: number) => ({ i, x: axis[i], y: s.y[i] });
  return { min: point(lo), max: point(hi), run };
}

/** Cursor 1 on the minimum, cursor 2 on the maximum; cursor 2 becomes active. */
export function minMaxCursors(ctx: CursorContext, traceId: string, x0: number, x1: number): { state: ViewState; active: 0 | 1 } | null {
  const m = minMaxIn(ctx, traceId, x0, x1);
  const found = findTrace(ctx.state, traceId);
  if (!m || !found) return null;
  const at = (x: number): Cursor => ({ paneId: found.pane.id, traceId, run: m.run, x });
  return { state: { ...ctx.state, cursors: [at(m.min.x), at(m.max.x)] }, active: 1 };
}

// ---- integration ----

export interface IntegrationRow {
  run: number;
  label?: string;
  peak?: number;
  peakAt?: number;
  bwLo?: number;
  bwHi?: number;
  bw3?: number;
  bwPower?: number;
  total?: number;
  avg?: number;
  rms?: number;
}
export interface Integration {
  trace: string;
  unit: string;
  kind: "ac" | "noise" | "real";
  from: number;
  to: number;
  rows: IntegrationRow[];
}

function interp(x: Column, y: Column, v: number, from: number): { value: number; at: number } {
  const n = x.length;
  let i = from;
  while (i < n && x[i] < v) i++;
  if (i <= 0) return { value: y[0], at: 0 };
  if (i >= n) return { value: y[n - 1], at: n - 1 };
  const a = x[i - 1];
  const b = x[i];
  return { value: b === a ? y[i] : y[i - 1] + ((y[i] - y[i - 1]) * (v - a)) / (b - a), at: i - 1 };
}

/** Midpoint sums of re, im and |value|² over the points, with sub-intervals per point pair. */
function sums(x: Column, re: Column, im: Column | null, pts: number[]): { re: number; im: number; sq: number } {
  const sub = pts.length < 1000 ? 100 : 10;
  let sr = 0;
  let si = 0;
  let sq = 0;
  let hint = 0;
  for (let k = 0; k + 1 < pts.length; k++) {
    const h = (pts[k + 1] - pts[k]) / sub;
    for (let j = 0; j < sub; j++) {
      const m = pts[k] + (j + 0.5) * h;
      const r = interp(x, re, m, hint);
      hint = r.at;
      const iv = im ? interp(x, im, m, hint).value : 0;
      sr += r.value * h;
      si += iv * h;
      sq += (r.value * r.value + iv * iv) * h;
    }
  }
  return { re: sr, im: si, sq };
}

export function integrate(ctx: CursorContext, traceId: string): Integration | null {
  const found = findTrace(ctx.state, traceId);
  if (!found) return null;
  const { ds, cache } = ctx;
  const model = paneModel(ds, cache, ctx.state, found.pane);
  const line = model.lines.find((l) => l.trace.id === traceId);
  if (!line) return null;
  const kind: Integration["kind"] = ds.analysis === "noise" ? "noise" : ds.complex ? "ac" : "real";
  const range = model.xKind === "axis" ? model.x : cache.xExtent(model.runs);
  const unit = lineUnit(ds, line.varIdx, "re");
  const rows: IntegrationRow[] = [];
  for (const run of model.runs) {
    const x = cache.runAxis(run).x;
    if (!x.length) continue;
    const re = cache.get(run, line.varIdx, "re").y;
    const im = ds.complex ? cache.get(run, line.varIdx, "im").y : null;
    const lo = Math.max(range.min, x[0]);
    const hi = Math.min(range.max, x[x.length - 1]);
    if (!(hi >= lo)) continue;
    const pts = [lo];
    for (let i = upperBound(x, lo); i < x.length && x[i] < hi; i++) pts.push(x[i]);
    if (hi > lo) pts.push(hi);
    const s = sums(x, re, im, pts);
    const span = hi - lo;
    const first = interp(x, re, lo, 0).value;
    const row: IntegrationRow = { run };
    if (ds.runs.length > 1) row.label = runLabel(ds.runs[run].params, run);
    if (kind === "noise") row.total = Math.sqrt(s.sq);
    else if (kind === "ac") Object.assign(row, acBandwidth(x, re, im!, lo, hi, s.sq));
    else {
      row.avg = span > 0 ? s.re / span : first;
      if (unit === "V" || unit === "A") row.rms = span > 0 ? Math.sqrt(s.sq / span) : Math.abs(first);
    }
    rows.push(row);
  }
  return { trace: found.trace.name, unit, kind, from: range.min, to: range.max, rows };
}

function acBandwidth(f: Column, re: Column, im: Column, lo: number, hi: number, sq: number): Partial<IntegrationRow> {
  const a = lowerBound(f, lo);
  const b = upperBound(f, hi);
  const mag = (i: number) => Math.hypot(re[i], im[i]);
  let p = -1;
  for (let i = a; i < b; i++) if (p < 0 || mag(i) > mag(p)) p = i;
  if (p < 0) return {};
  const peak = mag(p);
  const level = peak / Math.SQRT2;
  const cross = (i: number, j: number) => {
    const mi = mag(i);
    const mj = mag(j);
    return mj === mi ? f[j] : f[i] + ((f[j] - f[i]) * (level - mi)) / (mj - mi);
  };
  let bwLo: number | undefined;
  for (let i = p; i > a; i--)
    if (mag(i - 1) < level) {
      bwLo = cross(i - 1, i);
      break;
    }
  let bwHi: number | undefined;
  for (let i = p; i + 1 < b; i++)
    if (mag(i + 1) < level) {
      bwHi = cross(i, i + 1);
      break;
    }
  const row: Partial<IntegrationRow> = { peak, peakAt: f[p], bwPower: peak === 0 ? 0 : sq / (peak * peak) };
  if (bwLo !== undefined) row.bwLo = bwLo;
  if (bwHi !== undefined) {
    row.bwHi = bwHi;
    row.bw3 = bwHi - (bwLo ?? f[a]);
  }
  return row;
}

// ---- gain and phase margins ----

function crossing(v: Column, level: number): number | null {
  for (let n = 1; n < v.length; n++) {
    const a = v[n - 1];
    const b = v[n];
    if ((a - level) * (b - level) <= 0 && a !== b) return n - 1 + (level - a) / (b - a);
  }
  return null;
}
function atFraction(v: Column, k: number): number {
  const i = Math.floor(k);
  const t = k - i;
  return i + 1 < v.length ? v[i] + (v[i + 1] - v[i]) * t : v[i];
}
function freqAt(f: Column, k: number): number {
  const i = Math.floor(k);
  const t = k - i;
  if (i + 1 >= f.length) return f[i];
  return f[i] > 0 && f[i + 1] > 0 ? f[i] * Math.pow(f[i + 1] / f[i], t) : f[i] + (f[i + 1] - f[i]) * t;
}

export interface Margins {
  paneId: string;
  phaseMargin?: { deg: number; freq: number };
  gainMargin?: { db: number; freq: number };
  annotations: Annotation[];
}

/** Gain and phase margins of the active trace (else the pane's first) as annotations, or a text saying why not. */
export function marginMarkers(ctx: CursorContext): Margins | string {
  const { ds, cache, state } = ctx;
  const pane = state.panes.find((p) => p.id === state.activePane) ?? state.panes[0];
  const trace: Trace | undefined = findTrace(state, state.activeTrace)?.trace ?? pane?.traces[0];
  const owner = trace ? (findTrace(state, trace.id)?.pane ?? pane) : pane;
  if (!ds.complex || !trace || !owner) return "Gain and phase margins need an AC trace";
  const line = paneModel(ds, cache, state, owner).lines.find((l) => l.trace.id === trace.id);
  if (!line) return "Trace not found";
  const run = shownRuns(ds, state, owner)[0] ?? 0;
  const f = cache.runAxis(run).x;
  const db = cache.get(run, line.varIdx, "db").y;
  const phase = unwrapPhase(cache.get(run, line.varIdx, "phase").y);
  const level = (d: number) => (owner.yScale === "db" ? d : Math.pow(10, d / 20));
  const out: Margins = { paneId: owner.id, annotations: [] };
  const ann = (a: Omit<Annotation, "id">) => out.annotations.push({ id: nextId("a"), ...a });
  const k0 = crossing(db, 0);
  if (k0 !== null) {
    const p = atFraction(phase, k0);
    const deg = ((((p + 180) % 360) + 540) % 360) - 180;
    const freq = freqAt(f, k0);
    out.phaseMargin = { deg, freq };
    ann({ kind: "line", x1: freq, y1: level(0), x2: freq, y2: level(-20), style: "dash" });
    ann({ kind: "text", x1: freq, y1: level(3), x2: freq, y2: level(3), style: "solid", text: `Phase margin ${deg.toFixed(1)}° @ ${formatWaveValue(freq, "Hz", 3)}` });
  }
  let k180: number | null = null;
  for (const lv of [-180, 180, -540, 540]) {
    const k = crossing(phase, lv);
    if (k !== null && (k180 === null || k < k180)) k180 = k;
  }
  if (k180 !== null) {
    const g = -atFraction(db, k180);
    const freq = freqAt(f, k180);
    out.gainMargin = { db: g, freq };
    ann({ kind: "arrow", x1: freq, y1: level(0), x2: freq, y2: level(-g), style: "solid" });
    ann({ kind: "text", x1: freq, y1: level(-g / 2), x2: freq, y2: level(-g / 2), style: "solid", text: `Gain margin ${g.toFixed(1)} dB @ ${formatWaveValue(freq, "Hz", 3)}` });
  }
  if (!out.annotations.length) return "No 0 dB or −180° crossover in the data";
  return out;
}
