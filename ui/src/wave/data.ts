// Access to a data set's columns: trace names and expressions resolved to
// columns, the series cache with its min/max pyramid, and small helpers.
import { plainText, unitOfTrace } from "../units/engineering";
import { ExprError, bindTraceExpression, evaluateTraceExpression, parsePlotDefinitions, type Definitions } from "./expr";
import type { Column, WaveDataset } from "../host/waveMessage";
import { findByName } from "../host/wave";
import { waveSettings } from "./settings";

// ---- min/max pyramid ----

const BLOCK = 64;

/** Minimum and maximum per block of 64, level upon level, for range extremes in few steps. */
export class MinMaxPyramid {
  readonly levels: { min: Float64Array; max: Float64Array }[] = [];
  /**
   * With `older`, a pyramid of values the first `kept` of y still hold (a
   * live run that grew): every block wholly among them is taken over, so
   * only the new tail is scanned.
   */
  constructor(readonly y: ArrayLike<number>, older?: MinMaxPyramid, kept = 0) {
    let lo: ArrayLike<number> = y;
    let hi: ArrayLike<number> = y;
    let n = y.length;
    // Entries of the current level made wholly from kept values.
    let whole = older ? Math.min(kept, older.y.length, n) : 0;
    for (let level = 0; n > BLOCK; level++) {
      const m = Math.ceil(n / BLOCK);
      const min = new Float64Array(m);
      const max = new Float64Array(m);
      const old = older?.levels[level];
      const reused = old ? Math.min(Math.floor(whole / BLOCK), old.min.length) : 0;
      if (reused) {
        min.set(old!.min.subarray(0, reused));
        max.set(old!.max.subarray(0, reused));
      }
      whole = reused;
      for (let b = reused; b < m; b++) {
        let a = Infinity;
        let z = -Infinity;
        const end = Math.min(n, (b + 1) * BLOCK);
        for (let i = b * BLOCK; i < end; i++) {
          const u = lo[i];
          const v = hi[i];
          if (u < a) a = u;
          if (v > z) z = v;
        }
        min[b] = a;
        max[b] = z;
      }
      this.levels.push({ min, max });
      lo = min;
      hi = max;
      n = m;
    }
  }
  /** Minimum and maximum of y over lo ≤ i < hi (NaN ignored; ±∞ when empty). */
  range(lo: number, hi: number): { min: number; max: number } {
    let a = Infinity;
    let z = -Infinity;
    lo = Math.max(0, Math.floor(lo));
    hi = Math.min(this.y.length, Math.ceil(hi));
    let mins: ArrayLike<number> = this.y;
    let maxs: ArrayLike<number> = this.y;
    let level = -1;
    for (;;) {
      if (lo >= hi) break;
      const next = this.levels[level + 1];
      const firstWhole = Math.ceil(lo / BLOCK);
      const lastWhole = Math.floor(hi / BLOCK);
      if (!next || firstWhole >= lastWhole) {
        for (let i = lo; i < hi; i++) {
          if (mins[i] < a) a = mins[i];
          if (maxs[i] > z) z = maxs[i];
        }
        break;
      }
      for (let i = lo; i < firstWhole * BLOCK; i++) {
        if (mins[i] < a) a = mins[i];
        if (maxs[i] > z) z = maxs[i];
      }
      for (let i = lastWhole * BLOCK; i < hi; i++) {
        if (mins[i] < a) a = mins[i];
        if (maxs[i] > z) z = maxs[i];
      }
      lo = firstWhole;
      hi = lastWhole;
      mins = next.min;
      maxs = next.max;
      level++;
    }
    return { min: a, max: z };
  }
}

// ---- series ----

export type Quantity = "re" | "im" | "db" | "mag" | "phase" | "phaseU" | "gd";

export type XSource =
  | { kind: "axis" }
  | { kind: "var"; varIdx: number; q: Quantity }
  | { kind: "eye"; period: number; delay: number; periods: number; start: number };

export interface Series {
  x: Column;
  y: Column;
  monotonic: boolean;
  ymin: number;
  ymax: number;
  pyramid(): MinMaxPyramid;
  /** The pyramid when it was made already. */
  builtPyramid?(): MinMaxPyramid | null;
}

export interface AxisInfo {
  x: Column;
  reversed: boolean;
  monotonic: boolean;
}

/** A series; `from` and `known` extend an older one whose first `from` values y still holds. */
function makeSeries(x: Column, y: Column, monotonic: boolean, from = 0, known: Pick<Series, "ymin" | "ymax" | "builtPyramid"> = { ymin: Infinity, ymax: -Infinity }): Series {
  let ymin = known.ymin;
  let ymax = known.ymax;
  for (let i = from; i < y.length; i++) {
    const v = y[i];
    if (v < ymin) ymin = v;
    if (v > ymax) ymax = v;
  }
  let pyr: MinMaxPyramid | null = null;
  // Let go once used: it holds the older values' buffer.
  let older = known.builtPyramid?.() ?? undefined;
  const pyramid = () => {
    if (!pyr) {
      pyr = new MinMaxPyramid(y, older, from);
      older = undefined;
    }
    return pyr;
  };
  return { x, y, monotonic, ymin, ymax, pyramid, builtPyramid: () => pyr };
}

const EMPTY = new Float64Array(0);

export function unwrapPhase(p: Column): Float64Array {
  const out = new Float64Array(p.length);
  let offset = 0;
  for (let i = 0; i < p.length; i++) {
    const v = p[i];
    if (i > 0 && Number.isFinite(v) && Number.isFinite(p[i - 1])) {
      const d = v + offset - out[i - 1];
      if (d > 180) offset -= 360 * Math.round(d / 360);
      else if (d < -180) offset += 360 * Math.round(-d / 360);
    }
    out[i] = v + offset;
  }
  return out;
}

export function groupDelay(phi: Column, f: Column): Float64Array {
  const n = phi.length;
  const out = new Float64Array(n);
  if (n < 2) return out;
  for (let i = 0; i < n; i++) {
    const a = Math.max(i - 1, 0);
    const b = Math.min(i + 1, n - 1);
    out[i] = f[b] === f[a] ? NaN : -(phi[b] - phi[a]) / (360 * (f[b] - f[a]));
  }
  return out;
}

export class SeriesCache {
  readonly axes = new Map<number, AxisInfo>();
  readonly series = new Map<string, Series>();
  /** How often the lazy file had been read anew when the cache was made. */
  private readonly generation: number;
  constructor(readonly ds: WaveDataset) {
    this.generation = ds.lazy?.generation ?? 0;
  }

  runAxis(run: number): AxisInfo {
    let info = this.axes.get(run);
    if (info) return info;
    const x = this.ds.runs[run]?.re[0] ?? EMPTY;
    let up = true;
    let down = true;
    for (let i = 1; i < x.length && (up || down); i++) {
      if (x[i] < x[i - 1]) up = false;
      if (x[i] > x[i - 1]) down = false;
    }
    if (up) info = { x, reversed: false, monotonic: true };
    else if (down) info = { x: x.slice().reverse(), reversed: true, monotonic: true };
    else info = { x, reversed: false, monotonic: false };
    this.axes.set(run, info);
    return info;
  }

  get(run: number, varIdx: number, q: Quantity): Series {
    const key = `${run}|${varIdx}|${q}`;
    let s = this.series.get(key);
    if (s) return s;
    const axis = this.runAxis(run);
    const r = this.ds.runs[run];
    const re = r?.re[varIdx];
    if (!re || re.length !== axis.x.length) s = makeSeries(EMPTY, EMPTY, true);
    else {
      const im = r.im?.[varIdx];
      const n = re.length;
      let y: Column;
      switch (q) {
        case "re":
          y = re;
          break;
        case "im":
          y = im && im.length === n ? im : new Float64Array(n);
          break;
        case "db":
        case "mag":
          y = Float64Array.from({ length: n }, (_, i) => plainQuantity(re[i], im ? im[i] : 0, q));
          break;
        default: {
          const phase = Float64Array.from({ length: n }, (_, i) => plainQuantity(re[i], im ? im[i] : 0, "phase"));
          if (q === "phase") y = phase;
          else {
            const rawX = r.re[0];
            const u = unwrapPhase(phase);
            y = q === "phaseU" ? u : groupDelay(u, rawX);
          }
        }
      }
      if (axis.reversed) y = y.slice().reverse();
      s = makeSeries(axis.x, y, axis.monotonic);
    }
    this.series.set(key, s);
    return s;
  }

  getXY(run: number, xs: XSource, varIdx: number, q: Quantity): Series {
    if (xs.kind === "axis") return this.get(run, varIdx, q);
    const xkey = xs.kind === "var" ? `x${xs.varIdx}${xs.q}` : `eye${[xs.period, xs.delay, xs.periods, xs.start].join(",")}`;
    const key = `${run}|${varIdx}|${q}|${xkey}`;
    let s = this.series.get(key);
    if (s) return s;
    const ys = this.get(run, varIdx, q);
    if (xs.kind === "var") {
      const x = this.get(run, xs.varIdx, xs.q).y;
      if (x.length !== ys.y.length) s = makeSeries(EMPTY, EMPTY, true);
      else {
        let mono = true;
        for (let i = 1; i < x.length && mono; i++) if (x[i] < x[i - 1]) mono = false;
        s = makeSeries(x, ys.y, mono);
      }
    } else s = eyeSeries(ys, xs);
    this.series.set(key, s);
    return s;
  }

  xExtent(runs: number[]): { min: number; max: number } {
    let min = Infinity;
    let max = -Infinity;
    for (const r of runs) {
      const a = this.runAxis(r);
      if (!a.x.length) continue;
      if (a.monotonic) {
        min = Math.min(min, a.x[0]);
        max = Math.max(max, a.x[a.x.length - 1]);
      } else
        for (const v of a.x) {
          if (v < min) min = v;
          if (v > max) max = v;
        }
    }
    return { min, max };
  }

  /**
   * The cache once the columns `loaded` of its lazily opened data set have
   * arrived: what was computed from the other columns stays (a pyramid of
   * millions of points takes a while), series of the new columns are made
   * anew. A new axis, or a file read anew meanwhile, starts afresh.
   */
  withColumns(loaded: number[]): SeriesCache {
    const next = new SeriesCache(this.ds);
    if (loaded.includes(0) || this.generation !== next.generation) return next;
    const fresh = new Set(loaded);
    for (const [r, a] of this.axes) next.axes.set(r, a);
    for (const [k, s] of this.series) {
      const [, v, , xs] = k.split("|");
      const xVar = xs?.startsWith("x") ? parseInt(xs.slice(1), 10) : NaN;
      if (!fresh.has(Number(v)) && !fresh.has(xVar)) next.series.set(k, s);
    }
    return next;
  }

  /** Takes over what an older cache of the same variables computed for runs that did not change. */
  adopt(old: SeriesCache, runs: number[]): void {
    const keep = new Set(runs.map(String));
    for (const r of runs) {
      const a = old.axes.get(r);
      if (a) this.axes.set(r, a);
    }
    for (const [k, s] of old.series) if (keep.has(k.slice(0, k.indexOf("|")))) this.series.set(k, s);
  }

  /**
   * Extends what an older cache computed for runs that only grew: a plain
   * series whose ends still match the data keeps its values and computes
   * only the new tail. Anything else is recomputed when asked for.
   */
  grow(old: SeriesCache, runs: number[]): void {
    for (const r of runs) {
      const oldAxis = old.axes.get(r);
      const x = this.ds.runs[r]?.re[0];
      if (!oldAxis || !oldAxis.monotonic || oldAxis.reversed || !x) continue;
      const n = oldAxis.x.length;
      if (n === 0 || x.length < n || x[0] !== oldAxis.x[0] || x[n - 1] !== oldAxis.x[n - 1]) continue;
      let rising = true;
      for (let i = n; i < x.length && rising; i++) if (x[i] < x[i - 1]) rising = false;
      if (!rising) continue;
      this.axes.set(r, { x, reversed: false, monotonic: true });
      const data = this.ds.runs[r];
      for (const q of ["re", "im", "db", "mag", "phase"] as const)
        for (let v = 0; v < this.ds.variables.length; v++) {
          const s = old.series.get(`${r}|${v}|${q}`);
          const re = data.re[v];
          const im = data.im?.[v];
          if (!s || s.y.length !== n || !re || re.length !== x.length) continue;
          const at = (i: number) => plainQuantity(re[i], im ? im[i] : 0, q);
          if (!Object.is(s.y[0], at(0)) || !Object.is(s.y[n - 1], at(n - 1))) continue;
          let y: Column;
          if (q === "re") y = re;
          else if (q === "im" && im && im.length === re.length) y = im;
          else {
            y = new Float64Array(re.length);
            y.set(s.y);
            for (let i = n; i < y.length; i++) y[i] = at(i);
          }
          this.series.set(`${r}|${v}|${q}`, makeSeries(x, y, true, n, s));
        }
    }
  }
}

function plainQuantity(re: number, im: number, q: "re" | "im" | "db" | "mag" | "phase"): number {
  switch (q) {
    case "re":
      return re;
    case "im":
      return im;
    case "db":
      return 20 * Math.log10(Math.hypot(re, im));
    case "mag":
      return Math.hypot(re, im);
    default:
      return (Math.atan2(im, re) * 180) / Math.PI;
  }
}

function eyeSeries(ys: Series, e: { period: number; delay: number; periods: number; start: number }): Series {
  const P = e.period * Math.max(1, e.periods);
  const xo: number[] = [];
  const yo: number[] = [];
  let pc = NaN;
  let px = NaN;
  let py = NaN;
  for (let i = 0; i < ys.x.length; i++) {
    const x = ys.x[i];
    if (x < e.start) continue;
    let c = (x - e.start - e.delay) % P;
    if (c < 0) c += P;
    const y = ys.y[i];
    if (c < pc) {
      const wrapX = px + P - pc;
      const yw = x === px ? y : py + ((y - py) * (wrapX - px)) / (x - px);
      xo.push(P, NaN, 0);
      yo.push(yw, NaN, yw);
    }
    xo.push(c);
    yo.push(y);
    pc = c;
    px = x;
    py = y;
  }
  return makeSeries(Float64Array.from(xo), Float64Array.from(yo), false);
}

// ---- trace resolution ----

interface ResolutionState {
  generation: number;
  fileCount: number;
  byKey: Map<string, number>;
  failed: Map<string, string>;
  units: Map<number, string>;
}
const states = new WeakMap<WaveDataset, ResolutionState>();

function stateOf(ds: WaveDataset): ResolutionState {
  let s = states.get(ds);
  // A file read anew has its own variables: computed columns are made again.
  const generation = ds.lazy?.generation ?? 0;
  if (!s || s.generation !== generation) {
    s = { generation, fileCount: ds.variables.length, byKey: new Map(), failed: new Map(), units: new Map() };
    states.set(ds, s);
  }
  return s;
}

export interface ResolveOptions {
  radians: boolean;
  plotDefs: string;
}

function currentOptions(): ResolveOptions {
  const s = waveSettings();
  return { radians: s.radians, plotDefs: s.plotDefs };
}

export function textHash(text: string): number {
  let h = 0;
  for (let i = 0; i < text.length; i++) h = (Math.imul(h, 31) + text.charCodeAt(i)) | 0;
  return h >>> 0;
}

export function resolutionKey(text: string, o: ResolveOptions): string {
  let key = text.replace(/\s+/g, "").toLowerCase();
  if (!o.radians) key += "|deg";
  if (o.plotDefs.trim()) key += `|defs:${o.plotDefs.length}:${textHash(o.plotDefs)}`;
  return key;
}

let defsCache: { text: string; defs: Definitions } | null = null;
function definitions(text: string): Definitions {
  if (defsCache?.text !== text) defsCache = { text, defs: parsePlotDefinitions(text).defs };
  return defsCache.defs;
}

export function fileVariables(ds: WaveDataset) {
  return ds.variables.slice(0, stateOf(ds).fileCount);
}
export function isComputed(ds: WaveDataset, index: number): boolean {
  return index >= stateOf(ds).fileCount;
}
export function isLoaded(ds: WaveDataset, index: number): boolean {
  return !ds.lazy || ds.lazy.loaded.has(index) || isComputed(ds, index);
}

/** Why a column of a lazy data set could not be loaded, or undefined. */
export function columnFailure(ds: WaveDataset, index: number): string | undefined {
  const why = ds.lazy?.failed?.get(index);
  return why === undefined ? undefined : `${ds.variables[index]?.name ?? `Column ${index}`} could not be read: ${why}`;
}

/** An error with `loading` set is the transient answer for columns still coming: load them and ask again. */
export type Resolved = { index: number } | { error: string; loading?: true };
type Resolution = Resolved;

/**
 * Whether a column's values are in the data set. Live data count a column as
 * loaded once its watch holds it, though the data set handed out before that
 * lacks its values until the next one comes.
 */
function hasValues(ds: WaveDataset, index: number): boolean {
  return !ds.lazy || (isLoaded(ds, index) && (isComputed(ds, index) || ds.runs.every((r) => (r.re[index]?.length ?? 0) === r.points)));
}

function directIndex(ds: WaveDataset, text: string): number | undefined {
  const n = stateOf(ds).fileCount;
  return findByName(text.toLowerCase(), (low) => {
    for (let i = 1; i < n; i++) if (ds.variables[i].name.toLowerCase() === low) return i;
    if (!text.includes("("))
      for (let i = 1; i < n; i++) if (ds.variables[i].name.toLowerCase() === `v(${low})`) return i;
    return undefined;
  });
}

function bindFor(ds: WaveDataset, text: string, o: ResolveOptions) {
  const vars = fileVariables(ds);
  const b = bindTraceExpression(text, vars, { complex: ds.complex, radians: o.radians, defs: definitions(o.plotDefs) });
  if (b.single === 0) throw new ExprError(`${ds.variables[0]?.name ?? "x"} is the x axis`);
  return b;
}

function resolveSteps(ds: WaveDataset, raw: string, o: ResolveOptions, evaluate: boolean): Resolution {
  const text = raw.trim();
  if (!text) return { error: "Empty trace name" };
  const direct = directIndex(ds, text);
  if (direct !== undefined) return { index: direct };
  const st = stateOf(ds);
  const key = resolutionKey(text, o);
  const known = st.byKey.get(key);
  if (known !== undefined) return { index: known };
  const failed = st.failed.get(key);
  if (failed !== undefined) return { error: failed };
  let b;
  try {
    b = bindFor(ds, text, o);
  } catch (e) {
    const msg = (e as Error).message;
    st.failed.set(key, msg);
    return { error: msg };
  }
  if (b.single !== undefined) {
    st.byKey.set(key, b.single);
    return { index: b.single };
  }
  const missing = b.uses.filter((i) => !hasValues(ds, i));
  const broken = missing.map((i) => columnFailure(ds, i)).find((e) => e !== undefined);
  if (broken !== undefined) return { error: broken };
  if (missing.length) return { error: `Loading ${missing.map((i) => ds.variables[i].name).join(", ")}…`, loading: true };
  if (!evaluate) return { index: -1 };
  try {
    const values = ds.runs.map((run) => evaluateTraceExpression(b, run, ds.runs));
    const index = ds.variables.length;
    ds.runs.forEach((run, i) => {
      run.re[index] = values[i].re;
      if (ds.complex && run.im) run.im[index] = values[i].im ?? new Float64Array(values[i].re.length);
    });
    ds.variables = [...ds.variables, { name: text, kind: b.kind }];
    st.units.set(index, b.unit);
    st.byKey.set(key, index);
    return { index };
  } catch (e) {
    const msg = (e as Error).message;
    st.failed.set(key, msg);
    return { error: msg };
  }
}

/** The column index of a trace text, computing an expression's column once; or the error text. */
export function resolveTrace(ds: WaveDataset, text: string, o: ResolveOptions = currentOptions()): Resolved {
  return resolveSteps(ds, text, o, true);
}
export function traceIndex(ds: WaveDataset, text: string, o?: ResolveOptions): number | undefined {
  const r = resolveTrace(ds, text, o);
  return "index" in r ? r.index : undefined;
}
export function traceError(ds: WaveDataset, text: string, o: ResolveOptions = currentOptions()): string | undefined {
  const r = resolveSteps(ds, text, o, false);
  return "error" in r && !r.loading ? r.error : undefined;
}
/** The unit a trace text would have, worked out without computing its column; empty when it does not resolve. */
export function traceUnit(ds: WaveDataset, text: string, o: ResolveOptions = currentOptions()): string {
  const t = text.trim();
  const direct = directIndex(ds, t);
  if (direct !== undefined) return lineUnit(ds, direct, "re");
  try {
    const b = bindFor(ds, t, o);
    return b.single !== undefined ? lineUnit(ds, b.single, "re") : b.unit;
  } catch {
    return "";
  }
}
/** The file variables a trace text reads. */
export function traceVariables(ds: WaveDataset, text: string, o: ResolveOptions = currentOptions()): number[] {
  const direct = directIndex(ds, text.trim());
  if (direct !== undefined) return [direct];
  try {
    return bindFor(ds, text.trim(), o).uses;
  } catch {
    return [];
  }
}

export function lineUnit(ds: WaveDataset, varIdx: number, q: Quantity): string {
  if (q === "db") return "dB";
  if (q === "phase" || q === "phaseU") return "°";
  if (q === "gd") return "s";
  const st = stateOf(ds);
  const computed = st.units.get(varIdx);
  if (computed !== undefined) return computed;
  const v = ds.variables[varIdx];
  return v ? unitOfTrace(v) : "";
}
export function axisUnit(ds: WaveDataset): string {
  return lineUnit(ds, 0, "re");
}

// ---- small helpers ----

export function analysisTitle(ds: WaveDataset): string {
  if (ds.meta.Plotname === "FFT") return "FFT (spectrum of a transient)";
  const titles: Record<string, string> = {
    tran: "Transient",
    ac: "AC (small signal)",
    dc: "DC sweep",
    noise: "Noise",
    op: "Operating point",
    tf: "Transfer function",
  };
  return titles[ds.analysis] ?? ds.analysis;
}

const LABEL_PREFIXES: [number, string][] = [
  [1e12, "T"], [1e9, "G"], [1e6, "Meg"], [1e3, "k"], [1, ""], [1e-3, "m"], [1e-6, "µ"], [1e-9, "n"], [1e-12, "p"], [1e-15, "f"],
];

function stepValue(v: number): string {
  if (v === 0) return "0";
  const a = Math.abs(v);
  for (const [scale, prefix] of LABEL_PREFIXES) {
    if (scale * 0.9999999 <= a) return String(Number((v / scale).toPrecision(6))) + prefix;
  }
  return plainText(v);
}

export function runLabel(params: [string, number][], index: number): string {
  if (!params.length) return `Run ${index + 1}`;
  return params.map(([n, v]) => `${n}=${stepValue(v)}`).join(" ");
}

export function isConstantColumn(ds: WaveDataset, index: number): boolean {
  if (!isLoaded(ds, index) || !ds.runs.length) return false;
  const first = ds.runs[0].re[index];
  if (!first || !first.length) return false;
  const ref = first[0];
  const tol = 1e-9 * Math.max(1, Math.abs(ref));
  for (const run of ds.runs) {
    const c = run.re[index];
    if (!c || !c.length) return false;
    for (const v of c) if (!(Math.abs(v - ref) <= tol)) return false;
    const im = run.im?.[index];
    if (im && im.length) {
      const i0 = im[0];
      for (const v of im) if (!(Math.abs(v - i0) <= tol)) return false;
    }
  }
  return true;
}

const usableNode = (n: string) => n !== "" && n !== "0" && !/[,:§]/.test(n);

export function autoPlotTraces(ds: WaveDataset, limit = 6, netLabels?: string[] | null): string[] {
  const out: string[] = [];
  const seen = new Set<string>();
  const vars = fileVariables(ds);
  const push = (name: string, idx: number) => {
    const key = name.toLowerCase();
    if (seen.has(key) || out.length >= limit || isConstantColumn(ds, idx)) return;
    seen.add(key);
    out.push(name);
  };
  if (netLabels) {
    for (const label of netLabels) {
      if (!usableNode(label)) continue;
      const idx = vars.findIndex((v, i) => i > 0 && v.name.toLowerCase() === `v(${label.toLowerCase()})`);
      if (idx > 0) push(vars[idx].name, idx);
    }
    return out;
  }
  vars.forEach((v, i) => {
    if (i === 0) return;
    const m = /^v\((.*)\)$/i.exec(v.name);
    if (v.kind !== "voltage" && !m) return;
    const node = m ? m[1] : v.name;
    if (!usableNode(node) || /^n\d+$/i.test(node) || /^\d+$/.test(node)) return;
    push(v.name, i);
  });
  return out;
}

/** The variables of an operating point by group, filtered by a case-insensitive part of the name. */
export function opGroups(ds: WaveDataset, filter: string): [string, number[]][] {
  const f = filter.trim().toLowerCase();
  const groups: [string, number[]][] = [["Node voltages", []], ["Currents", []], ["Other", []]];
  ds.variables.forEach((v, i) => {
    if (i === 0 && (v.kind === "time" || v.kind === "frequency")) return;
    if (f && !v.name.toLowerCase().includes(f)) return;
    const g = v.kind === "voltage" || /^v\(/i.test(v.name) ? 0 : v.kind.includes("current") || /^ix?\(/i.test(v.name) ? 1 : 2;
    groups[g][1].push(i);
  });
  return groups.filter(([, list]) => list.length > 0);
}
