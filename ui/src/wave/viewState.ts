// The plot view state (one immutable value per arrangement, which is what
// undo and zoom history keep) and the pane model derived from it.
import { niceLinearRange, niceLogRange, type Range } from "../units/valueText";
import { axisUnit, columnFailure, lineUnit, resolveTrace, type Quantity, type Series, type SeriesCache, type XSource } from "./data";
import { hasDigitalTrace, isDigitalName, type Radix } from "./digital";
import type { WaveDataset } from "../host/waveMessage";
import { lowerBound } from "../units/sorted";
import { checked, fields, isBoolean, isNumber, isRecord as isObject, isString, oneOf, orNull, type Check } from "../settings/records";

export type { Range };
export type ComplexMode = "bode" | "nyquist" | "reim";

export interface Trace {
  id: string;
  name: string;
  color: number;
  rgb?: string;
  radix?: Radix;
}
export interface Annotation {
  id: string;
  kind: "line" | "arrow" | "box" | "ellipse" | "text";
  x1: number;
  y1: number;
  x2: number;
  y2: number;
  style: "solid" | "dash" | "dot" | "dashdot";
  color?: string;
  text?: string;
  size?: number;
  /** What a plot settings file said, written back while the annotation keeps that look. */
  file?: { style: string; a: number; b: number };
}
export interface Pane {
  id: string;
  traces: Trace[];
  y: Range | null;
  y2: Range | null;
  x: Range | null;
  complexMode: ComplexMode;
  weight: number;
  yScale: "lin" | "log" | "db";
  y2Scale: "lin" | "log";
  phase: "phase" | "groupDelay" | "none";
  unwrap: boolean;
  steps?: number[] | null;
  ticks: { x: number | null; y: number | null; y2: number | null } | null;
  annotations: Annotation[];
}
export interface Cursor {
  paneId: string;
  traceId: string;
  run: number;
  x: number;
}
export interface EyeSettings {
  period: number;
  delay: number;
  periods: number;
  start: number;
}
export interface ViewState {
  panes: Pane[];
  activePane: string;
  activeTrace: string | null;
  syncX: boolean;
  x: Range | null;
  grid: boolean;
  markPoints: boolean;
  steps: number[] | null;
  cursors: [Cursor | null, Cursor | null];
  xLog: boolean | null;
  xExpr: string | null;
  eye: EyeSettings | null;
  autorange: boolean;
  annotateSteps: boolean;
}

let idCounter = 0;
export function nextId(prefix: "p" | "t" | "a"): string {
  return prefix + ++idCounter;
}

export function newPane(): Pane {
  return { id: nextId("p"), traces: [], y: null, y2: null, x: null, complexMode: "bode", weight: 1, yScale: "db", y2Scale: "lin", phase: "phase", unwrap: false, ticks: null, annotations: [] };
}

export function newViewState(): ViewState {
  const p = newPane();
  return {
    panes: [p],
    activePane: p.id,
    activeTrace: null,
    syncX: true,
    x: null,
    grid: true,
    markPoints: false,
    steps: null,
    cursors: [null, null],
    xLog: null,
    xExpr: null,
    eye: null,
    autorange: false,
    annotateSteps: false,
  };
}

/** Ids made from now on stay clear of one kept from an earlier page. */
function claimId(id: string): void {
  const n = Number(id.slice(1));
  if (Number.isInteger(n) && n > idCounter) idCounter = n;
}
const MAX_KEPT_PANES = 64;
const MAX_KEPT_ITEMS = 1000;

// What each field of a read-back value must be to be taken; anything else
// gets the default, since a wrong-typed field would fail on every paint.
const isRange: Check = (v) => isObject(v) && isNumber(v.min) && isNumber(v.max);
const isRuns: Check = (v) => Array.isArray(v) && v.length <= MAX_KEPT_ITEMS && v.every(Number.isInteger);
type Checks<T> = { [K in keyof T]-?: Check };

const TRACE_FIELDS: Checks<Omit<Trace, "id" | "name" | "color">> = { rgb: isString, radix: oneOf("hex", "dec", "sdec", "bin") };
const ANNOTATION_FIELDS: Checks<Omit<Annotation, "id" | "kind" | "x1" | "y1" | "x2" | "y2">> = {
  style: oneOf("solid", "dash", "dot", "dashdot"),
  color: isString,
  text: isString,
  size: isNumber,
  file: fields({ style: isString, a: isNumber, b: isNumber }),
};
const PANE_FIELDS: Checks<Omit<Pane, "id" | "traces" | "annotations">> = {
  y: orNull(isRange),
  y2: orNull(isRange),
  x: orNull(isRange),
  complexMode: oneOf("bode", "nyquist", "reim"),
  weight: isNumber,
  yScale: oneOf("lin", "log", "db"),
  y2Scale: oneOf("lin", "log"),
  phase: oneOf("phase", "groupDelay", "none"),
  unwrap: isBoolean,
  steps: orNull(isRuns),
  ticks: orNull(fields({ x: orNull(isNumber), y: orNull(isNumber), y2: orNull(isNumber) })),
};
const VIEW_FIELDS: Checks<Omit<ViewState, "panes" | "activePane" | "activeTrace" | "cursors">> = {
  syncX: isBoolean,
  x: orNull(isRange),
  grid: isBoolean,
  markPoints: isBoolean,
  steps: orNull(isRuns),
  xLog: orNull(isBoolean),
  xExpr: orNull(isString),
  eye: orNull(fields({ period: isNumber, delay: isNumber, periods: isNumber, start: isNumber })),
  autorange: isBoolean,
  annotateSteps: isBoolean,
};

/**
 * A view state read back from outside (a recovery copy): every field checked,
 * one of the wrong type given its default; null when it is not one.
 */
export function viewStateFrom(value: unknown): ViewState | null {
  if (!isObject(value) || !Array.isArray(value.panes) || !value.panes.length || value.panes.length > MAX_KEPT_PANES) return null;
  const panes: Pane[] = [];
  for (const p of value.panes) {
    if (!isObject(p) || typeof p.id !== "string" || !Array.isArray(p.traces)) return null;
    const traces = (p.traces as unknown[])
      .filter((t): t is Record<string, unknown> => isObject(t) && typeof t.id === "string" && typeof t.name === "string" && typeof t.color === "number")
      .slice(0, MAX_KEPT_ITEMS)
      .map((t) => checked<Trace>({ id: t.id as string, name: t.name as string, color: t.color as number }, t, TRACE_FIELDS));
    const annotations = (Array.isArray(p.annotations) ? (p.annotations as unknown[]) : [])
      .filter((a): a is Record<string, unknown> => isObject(a) && typeof a.id === "string" && typeof a.kind === "string" && [a.x1, a.y1, a.x2, a.y2].every(Number.isFinite))
      .slice(0, MAX_KEPT_ITEMS)
      .map((a) => checked<Annotation>({ id: a.id, kind: a.kind, x1: a.x1, y1: a.y1, x2: a.x2, y2: a.y2, style: "solid" } as Annotation, a, ANNOTATION_FIELDS));
    panes.push({ ...checked(newPane(), p, PANE_FIELDS), id: p.id, traces, annotations });
  }
  const traceIn = (paneId: unknown, traceId: unknown) => panes.some((p) => p.id === paneId && p.traces.some((t) => t.id === traceId));
  const cursor = (c: unknown): Cursor | null =>
    isObject(c) && traceIn(c.paneId, c.traceId) && Number.isInteger(c.run) && Number.isFinite(c.x) ? { paneId: c.paneId as string, traceId: c.traceId as string, run: c.run as number, x: c.x as number } : null;
  const kept = Array.isArray(value.cursors) ? value.cursors : [];
  const s: ViewState = {
    ...checked(newViewState(), value, VIEW_FIELDS),
    panes,
    activePane: panes.some((p) => p.id === value.activePane) ? (value.activePane as string) : panes[0].id,
    activeTrace: panes.some((p) => p.traces.some((t) => t.id === value.activeTrace)) ? (value.activeTrace as string) : null,
    cursors: [cursor(kept[0]), cursor(kept[1])],
  };
  for (const p of panes) [p, ...p.traces, ...p.annotations].forEach((x) => claimId(x.id));
  return s;
}

export function activePaneOf(s: ViewState): Pane {
  return s.panes.find((p) => p.id === s.activePane) ?? s.panes[0];
}

export function findTrace(s: ViewState, id: string | null): { pane: Pane; trace: Trace } | null {
  if (!id) return null;
  for (const pane of s.panes) {
    const trace = pane.traces.find((t) => t.id === id);
    if (trace) return { pane, trace };
  }
  return null;
}

export function paneXRange(s: ViewState, pane: Pane): Range | null {
  if (pane.complexMode === "nyquist") return pane.x;
  if (s.syncX) return s.x;
  return pane.x ?? s.x;
}

function replacePane(s: ViewState, id: string, fn: (p: Pane) => Pane): ViewState {
  return { ...s, panes: s.panes.map((p) => (p.id === id ? fn(p) : p)) };
}

export function addPane(s: ViewState, where: "above" | "below"): ViewState {
  const active = activePaneOf(s);
  const p = newPane();
  if (!s.syncX) p.x = active.x ?? s.x;
  const at = s.panes.indexOf(active) + (where === "below" ? 1 : 0);
  const panes = [...s.panes];
  panes.splice(at, 0, p);
  return { ...s, panes, activePane: p.id };
}

export function movePane(s: ViewState, id: string, dir: -1 | 1): ViewState {
  const i = s.panes.findIndex((p) => p.id === id);
  const j = i + dir;
  if (i < 0 || j < 0 || j >= s.panes.length) return s;
  const panes = [...s.panes];
  [panes[i], panes[j]] = [panes[j], panes[i]];
  return { ...s, panes };
}

export function deletePane(s: ViewState, id: string): ViewState {
  const pane = s.panes.find((p) => p.id === id);
  if (!pane) return s;
  if (s.panes.length === 1) {
    return { ...replacePane(s, id, (p) => ({ ...p, traces: [], y: null, y2: null, x: null, annotations: [] })), activeTrace: null, cursors: [null, null] };
  }
  const panes = s.panes.filter((p) => p.id !== id);
  const gone = new Set(pane.traces.map((t) => t.id));
  const cursors = s.cursors.map((c) => (c && c.paneId !== id ? c : null)) as ViewState["cursors"];
  const activePane = s.activePane === id ? panes[Math.min(s.panes.indexOf(pane), panes.length - 1)].id : s.activePane;
  return { ...s, panes, activePane, activeTrace: s.activeTrace && gone.has(s.activeTrace) ? null : s.activeTrace, cursors };
}

export function nextColour(s: ViewState, extra: Trace[] = []): number {
  const all = [...s.panes.flatMap((p) => p.traces), ...extra];
  const used = new Set(all.map((t) => t.color));
  for (let c = 0; c < 10; c++) if (!used.has(c)) return c;
  return all.length % 10;
}

export function addTraceNames(s: ViewState, names: string[], paneIndex?: number): ViewState {
  let state = s;
  if (paneIndex !== undefined) {
    const panes = [...state.panes];
    while (panes.length <= paneIndex) panes.push(newPane());
    state = { ...state, panes, activePane: panes[paneIndex].id };
  }
  const pane = activePaneOf(state);
  const added: Trace[] = [];
  const have = new Set(pane.traces.map((t) => t.name.toLowerCase()));
  for (const name of names) {
    if (have.has(name.toLowerCase())) continue;
    have.add(name.toLowerCase());
    added.push({ id: nextId("t"), name, color: nextColour(state, added) });
  }
  if (!added.length) return state;
  state = replacePane(state, pane.id, (p) => ({ ...p, traces: [...p.traces, ...added] }));
  return { ...state, activePane: pane.id, activeTrace: added[added.length - 1].id };
}

export function removeTrace(s: ViewState, id: string): ViewState {
  const found = findTrace(s, id);
  if (!found) return s;
  const traces = found.pane.traces.filter((t) => t.id !== id);
  const next = replacePane(s, found.pane.id, (p) => ({ ...p, traces }));
  const cursors = s.cursors.map((c) => (c && c.traceId === id ? null : c)) as ViewState["cursors"];
  const activeTrace = s.activeTrace === id ? (traces[traces.length - 1]?.id ?? null) : s.activeTrace;
  return { ...next, cursors, activeTrace };
}

/** The pane keeps only the traces of these names: cursors on the others go with them, annotations stay. */
export function keepOnlyTraces(s: ViewState, paneId: string, names: string[]): ViewState {
  const pane = s.panes.find((p) => p.id === paneId);
  if (!pane) return s;
  const keep = new Set(names.map((n) => n.toLowerCase()));
  let out = s;
  for (const t of pane.traces) if (!keep.has(t.name.toLowerCase())) out = removeTrace(out, t.id);
  return out;
}

export function updateTrace(s: ViewState, id: string, fields: Partial<Trace>): ViewState {
  const found = findTrace(s, id);
  if (!found) return s;
  return replacePane(s, found.pane.id, (p) => ({ ...p, traces: p.traces.map((t) => (t.id === id ? { ...t, ...fields, id } : t)) }));
}

export function moveTrace(s: ViewState, id: string, toPane: string, copy = false, index?: number): ViewState {
  const found = findTrace(s, id);
  const target = s.panes.find((p) => p.id === toPane);
  if (!found || !target) return s;
  const same = target.id === found.pane.id;
  if (same && copy) return s;
  if (!same && target.traces.some((t) => t.name.toLowerCase() === found.trace.name.toLowerCase())) return s;
  const moved = copy ? { ...found.trace, id: nextId("t"), color: nextColour(s) } : found.trace;
  let state = s;
  if (!copy) state = replacePane(state, found.pane.id, (p) => ({ ...p, traces: p.traces.filter((t) => t.id !== id) }));
  state = replacePane(state, target.id, (p) => {
    const traces = [...p.traces];
    traces.splice(index === undefined ? traces.length : Math.max(0, Math.min(index, traces.length)), 0, moved);
    return { ...p, traces };
  });
  const cursors = copy
    ? state.cursors
    : (state.cursors.map((c) => (c && c.traceId === id ? { ...c, paneId: target.id } : c)) as ViewState["cursors"]);
  return { ...state, cursors, activePane: target.id, activeTrace: moved.id };
}

export function keepTraces(s: ViewState, keep: (t: Trace, p: Pane) => boolean): ViewState {
  let changed = false;
  const panes = s.panes.map((p) => {
    const traces = p.traces.filter((t) => keep(t, p));
    if (traces.length === p.traces.length) return p;
    changed = true;
    return { ...p, traces };
  });
  if (!changed) return s;
  const next = { ...s, panes };
  const cursors = s.cursors.map((c) => (c && findTrace(next, c.traceId) ? c : null)) as ViewState["cursors"];
  const activeTrace = findTrace(next, s.activeTrace) ? s.activeTrace : (activePaneOf(next).traces[0]?.id ?? null);
  return { ...next, cursors, activeTrace };
}

export function resetZoom(s: ViewState): ViewState {
  return { ...s, x: null, panes: s.panes.map((p) => ({ ...p, x: null, y: null, y2: null })) };
}

export function setSyncX(s: ViewState, on: boolean): ViewState {
  if (on === s.syncX) return s;
  if (on) {
    const a = activePaneOf(s);
    return { ...s, syncX: true, x: a.x ?? s.x, panes: s.panes.map((p) => (p.complexMode === "nyquist" ? p : { ...p, x: null })) };
  }
  return { ...s, syncX: false, panes: s.panes.map((p) => (p.complexMode === "nyquist" ? p : { ...p, x: s.x })) };
}

export function setXRange(s: ViewState, paneId: string, range: Range | null): ViewState {
  const pane = s.panes.find((p) => p.id === paneId);
  if (pane?.complexMode === "nyquist" || (!s.syncX && pane)) return replacePane(s, paneId, (p) => ({ ...p, x: range }));
  return { ...s, x: range };
}

export function setPaneFields(s: ViewState, paneId: string, fields: Partial<Pane>): ViewState {
  return replacePane(s, paneId, (p) => ({ ...p, ...fields }));
}

export function sameState(a: ViewState, b: ViewState): boolean {
  return a === b || JSON.stringify(a) === JSON.stringify(b);
}

export function shownRuns(ds: WaveDataset, s: ViewState, pane?: Pane): number[] {
  const sel = pane?.steps ?? s.steps;
  const all = ds.runs.map((_, i) => i);
  if (!sel) return all;
  const kept = sel.filter((i) => i >= 0 && i < ds.runs.length);
  return kept.length ? kept : all;
}

export function fullXRange(ds: WaveDataset, cache: SeriesCache, runs: number[], log: boolean): Range {
  if (ds.xSpan) return ds.xSpan;
  let { min, max } = cache.xExtent(runs);
  if (!Number.isFinite(min) || !Number.isFinite(max)) {
    min = 0;
    max = 1;
  }
  if (log) {
    if (!(min > 0)) {
      let first = Infinity;
      for (const r of runs) for (const v of cache.runAxis(r).x) if (v > 0 && v < first) first = v;
      min = Number.isFinite(first) ? first : 1;
    }
    if (!(max > min)) max = 10 * min;
  } else if (min === max) {
    min -= 1;
    max += 1;
  }
  return { min, max };
}

export function quantityName(unit: string): string {
  const names: Record<string, string> = { V: "Voltage", A: "Current", W: "Power", "Ω": "Resistance", s: "Time", Hz: "Frequency", dB: "Magnitude", "°": "Phase" };
  return names[unit] ?? "";
}

// ---- pane model ----

export interface Line {
  trace: Trace;
  varIdx: number;
  quantity: Quantity;
  axis: 0 | 1;
  dashed: boolean;
  unit: string;
  xs: XSource;
}
export interface AxisModel {
  unit: string;
  range: Range;
  label: string;
  log: boolean;
  tick: number | null;
}
export interface PaneModel {
  pane: Pane;
  lines: Line[];
  missing: { trace: Trace; error: string }[];
  logic: Trace[] | null;
  x: Range;
  xLog: boolean;
  xUnit: string;
  xKind: "axis" | "param" | "eye" | "nyquist";
  xLabel: string;
  xTick: number | null;
  axes: [AxisModel | null, AxisModel | null];
  runs: number[];
  stepCount: number;
}

function interpolate(s: Series, v: number): number {
  const i = lowerBound(s.x, v);
  if (i <= 0 || i >= s.x.length) return NaN;
  const x0 = s.x[i - 1];
  const x1 = s.x[i];
  return x1 === x0 ? s.y[i] : s.y[i - 1] + ((s.y[i] - s.y[i - 1]) * (v - x0)) / (x1 - x0);
}

/** Extremes of a series within an x window (the whole series without one); positive only when asked. */
export function windowExtremes(s: Series, win: Range | null, positive = false): { min: number; max: number } {
  let min = Infinity;
  let max = -Infinity;
  const take = (v: number) => {
    if (!Number.isFinite(v) || (positive && v <= 0)) return;
    if (v < min) min = v;
    if (v > max) max = v;
  };
  if (!win && !positive) return { min: s.ymin, max: s.ymax };
  if (!s.monotonic || positive) {
    for (let i = 0; i < s.y.length; i++) if (!win || (s.x[i] >= win.min && s.x[i] <= win.max)) take(s.y[i]);
    if (win && s.monotonic) {
      take(interpolate(s, win.min));
      take(interpolate(s, win.max));
    }
    return { min, max };
  }
  const w = win!;
  const a = lowerBound(s.x, w.min);
  const b = lowerBound(s.x, w.max + Number.EPSILON * Math.abs(w.max));
  const r = s.pyramid().range(a, Math.max(a, b));
  take(r.min);
  take(r.max);
  take(interpolate(s, w.min));
  take(interpolate(s, w.max));
  return { min, max };
}

export function autoAxisRange(cache: SeriesCache, lines: Line[], runs: number[], win: Range | null, log: boolean): Range | null {
  let min = Infinity;
  let max = -Infinity;
  for (const line of lines)
    for (const r of runs) {
      const e = windowExtremes(cache.getXY(r, line.xs, line.varIdx, line.quantity), win, log);
      if (e.min < min) min = e.min;
      if (e.max > max) max = e.max;
    }
  if (!Number.isFinite(min) || !Number.isFinite(max)) return null;
  if (log) return max > 0 ? niceLogRange(min, max) : null;
  return niceLinearRange(min, max);
}

export type Resolver = (text: string) => { index: number } | { error: string };

export function paneModel(ds: WaveDataset, cache: SeriesCache, s: ViewState, pane: Pane, resolve: Resolver = (t) => resolveTrace(ds, t)): PaneModel {
  const runs = shownRuns(ds, s, pane);
  // x source
  let xs: XSource = { kind: "axis" };
  let xKind: PaneModel["xKind"] = "axis";
  let xLabel = "";
  let xUnit = axisUnit(ds);
  if (s.xExpr) {
    const r = resolve(s.xExpr);
    if ("index" in r) {
      xs = { kind: "var", varIdx: r.index, q: "re" };
      xKind = "param";
      xLabel = s.xExpr;
      xUnit = lineUnit(ds, r.index, "re");
    }
  }
  if (xKind === "axis" && s.eye && ds.analysis === "tran" && s.eye.period > 0) {
    xs = { kind: "eye", ...s.eye };
    xKind = "eye";
    xLabel = "Time (folded)";
    xUnit = "s";
  }
  if (xKind === "axis") xLabel = quantityName(xUnit) || (ds.variables[0]?.name ?? "");

  const lines: Line[] = [];
  const missing: PaneModel["missing"] = [];
  const nyquist = ds.complex && pane.complexMode === "nyquist";
  for (const trace of pane.traces) {
    if (isDigitalName(trace.name) && hasDigitalTrace(ds, trace.name)) continue;
    const r = resolve(trace.name);
    const failure = "error" in r ? r.error : columnFailure(ds, r.index);
    if ("error" in r || failure !== undefined) {
      missing.push({ trace, error: failure! });
      continue;
    }
    const dashed = ds.variables[r.index]?.name.endsWith(" [LTspice]") ?? false;
    const line = (quantity: Quantity, axis: 0 | 1, d: boolean, x: XSource = xs): Line => ({ trace, varIdx: r.index, quantity, axis, dashed: d, unit: lineUnit(ds, r.index, quantity), xs: x });
    if (!ds.complex) lines.push(line("re", 0, dashed));
    else if (nyquist) lines.push(line("im", 0, dashed, { kind: "var", varIdx: r.index, q: "re" }));
    else if (pane.complexMode === "reim") lines.push(line("re", 0, dashed), line("im", 0, true));
    else {
      lines.push(line(pane.yScale === "db" ? "db" : "mag", 0, dashed));
      if (pane.phase !== "none") lines.push(line(pane.phase === "groupDelay" ? "gd" : pane.unwrap ? "phaseU" : "phase", 1, true));
    }
  }
  if (!ds.complex && lines.length) {
    const first = lines[0].unit;
    for (const l of lines) l.axis = l.unit === first ? 0 : 1;
  }

  // logic lanes
  let logic: Trace[] | null = null;
  const hasDigital = ds.runs.some((r) => r.digital?.length);
  if (!ds.complex && xKind === "axis" && hasDigital && pane.traces.length) {
    const resolving = pane.traces.filter((t) => !missing.some((m) => m.trace === t));
    if (resolving.length && resolving.every((t) => isDigitalName(t.name) && hasDigitalTrace(ds, t.name))) logic = resolving;
  }

  // kind, log and x range
  if (nyquist) xKind = "nyquist";
  const xLog = xKind === "axis" ? (s.xLog ?? ds.logX) : xKind === "param" ? s.xLog === true : false;
  let x: Range;
  const inForce = paneXRange(s, pane);
  if (xKind === "axis") {
    x = inForce ?? fullXRange(ds, cache, runs, xLog);
    if (xLog && !(x.min > 0)) x = fullXRange(ds, cache, runs, true);
  } else if (xKind === "eye") {
    x = inForce ?? { min: 0, max: s.eye!.period * Math.max(1, s.eye!.periods) };
  } else {
    x = (nyquist ? pane.x : inForce) ?? scannedX(cache, lines, runs, xLog);
  }
  if (nyquist) {
    xUnit = lines[0]?.unit ?? "";
    xLabel = "Real";
  }

  // axes
  const axes: [AxisModel | null, AxisModel | null] = [null, null];
  const win = xKind === "axis" || xKind === "eye" ? x : null;
  for (const a of [0, 1] as const) {
    const on = lines.filter((l) => l.axis === a);
    if (!on.length) continue;
    const unit = on.every((l) => l.unit === on[0].unit) ? on[0].unit : "";
    const log = a === 0 ? (pane.yScale === "log" && (!ds.complex || pane.complexMode === "bode")) : pane.y2Scale === "log" && !ds.complex;
    const stored = a === 0 ? pane.y : pane.y2;
    const range = (stored && (!log || stored.min > 0) ? stored : null) ?? autoAxisRange(cache, on, runs, win, log) ?? (log ? { min: 1, max: 10 } : { min: -1, max: 1 });
    let label: string;
    if (ds.complex) label = pane.complexMode === "reim" ? "Re / Im" : nyquist ? "Imaginary" : a === 0 ? "Magnitude" : pane.phase === "groupDelay" ? "Group delay" : "Phase";
    else label = quantityName(unit);
    axes[a] = { unit, range, label, log, tick: log ? null : ((a === 0 ? pane.ticks?.y : pane.ticks?.y2) ?? null) };
  }
  if (!axes[0] && axes[1]) {
    axes[0] = axes[1];
    axes[1] = null;
    for (const l of lines) l.axis = 0;
  }
  if (logic) {
    axes[0] = { unit: "", range: { min: -0.1, max: 1.1 }, label: "", log: false, tick: null };
    axes[1] = null;
    for (const l of lines) l.axis = 0;
  }
  return {
    pane,
    lines,
    missing,
    logic,
    x,
    xLog,
    xUnit,
    xKind,
    xLabel,
    xTick: xLog ? null : (pane.ticks?.x ?? null),
    axes,
    runs,
    stepCount: ds.runs.length,
  };
}

function scannedX(cache: SeriesCache, lines: Line[], runs: number[], log: boolean): Range {
  let min = Infinity;
  let max = -Infinity;
  for (const l of lines)
    for (const r of runs)
      for (const v of cache.getXY(r, l.xs, l.varIdx, l.quantity).x) {
        if (!Number.isFinite(v) || (log && v <= 0)) continue;
        if (v < min) min = v;
        if (v > max) max = v;
      }
  if (!Number.isFinite(min)) return { min: -1, max: 1 };
  return log ? niceLogRange(min, max) : niceLinearRange(min, max);
}
