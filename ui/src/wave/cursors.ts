// Two cursors on traces: where they sit, how they move and what they read.
// Everything here is a pure function of the data, the series cache and one
// view state, so the model can commit the results through its history.
import { formatWaveValue, type Range } from "../units/valueText";
import { runLabel, type SeriesCache } from "./data";
import { classifyDigital, digitalValueAt, findDigitalTrace, formatDigital, nextEdge, type Radix } from "./digital";
import type { DigitalTrace, WaveDataset, Column } from "../host/waveMessage";
import type { CursorMark } from "./draw";
import { findTrace, nextId, paneModel, shownRuns, type Annotation, type Cursor, type Line, type Pane, type PaneModel, type ViewState } from "./viewState";
import { unitOfTrace } from "../units/engineering";
import { lowerBound } from "../units/sorted";

export interface CursorContext {
  ds: WaveDataset;
  cache: SeriesCache;
  state: ViewState;
}

export interface ReadingValue {
  label: string;
  value: number;
  unit: string;
  text?: string;
}
export interface CursorReading {
  index: 0 | 1;
  traceName: string;
  color: number;
  rgb?: string;
  x: number;
  xUnit: string;
  xValue?: ReadingValue;
  values: ReadingValue[];
  runLabel?: string;
  run: number;
  runIndex: number;
  runCount: number;
  complex?: { re: number; im: number };
  lineIndex: number;
}

export interface CursorLine {
  pane: Pane;
  model: PaneModel;
  lines: Line[];
}

export function cursorLine(ctx: CursorContext, c: Cursor): CursorLine | null {
  const found = findTrace(ctx.state, c.traceId);
  if (!found) return null;
  const model = paneModel(ctx.ds, ctx.cache, ctx.state, found.pane);
  return { pane: found.pane, model, lines: model.lines.filter((l) => l.trace.id === c.traceId) };
}

/** The fraction of the way from x[i-1] to x[i], in log10 x when the data are logarithmic and all three are positive. */
function fractionAt(x: Column, i: number, v: number, logX: boolean): number {
  const a = x[i - 1];
  const b = x[i];
  if (logX && a > 0 && b > 0 && v > 0) return Math.log10(v / a) / Math.log10(b / a);
  return (v - a) / (b - a);
}

/** The series value at x: clamped at the ends, exact on a sample, else interpolated. */
export function valueAt(s: { x: Column; y: Column }, v: number, logX = false): number {
  const n = s.x.length;
  if (!n) return NaN;
  if (v <= s.x[0]) return s.y[0];
  if (v >= s.x[n - 1]) return s.y[n - 1];
  const i = lowerBound(s.x, v);
  if (s.x[i] === v) return s.y[i];
  const f = fractionAt(s.x, i, v, logX);
  if (!Number.isFinite(f)) return s.y[i];
  return s.y[i - 1] + (s.y[i] - s.y[i - 1]) * f;
}

/** Group delay of a phase (degrees) against frequency, at x. */
export function groupDelayAt(f: Column, phase: Column, x: number, logX = false): number {
  const n = f.length;
  if (n === 0) return NaN;
  if (n === 1) return 0;
  const wrap = (d: number) => d - 360 * Math.round(d / 360);
  const at = (i: number) => {
    const a = Math.max(i - 1, 0);
    const b = Math.min(i + 1, n - 1);
    if (f[b] === f[a]) return NaN;
    let sum = 0;
    for (let k = a; k < b; k++) sum += wrap(phase[k + 1] - phase[k]);
    return -sum / (360 * (f[b] - f[a]));
  };
  if (x <= f[0]) return at(0);
  if (x >= f[n - 1]) return at(n - 1);
  const i = lowerBound(f, x);
  if (f[i] === x) return at(i);
  const t = fractionAt(f, i, x, logX);
  const d0 = at(i - 1);
  const d1 = at(i);
  return Number.isFinite(t) ? d0 + (d1 - d0) * t : d1;
}

const LABELS: Record<string, string> = { im: "Im", db: "Mag", mag: "Mag", phase: "Phase", phaseU: "Phase", gd: "Group delay" };

/** The digital trace a cursor on a logic pane reads. */
export function cursorLogic(ctx: CursorContext, c: Cursor): { trace: DigitalTrace; radix: Radix } | null {
  const found = findTrace(ctx.state, c.traceId);
  if (!found) return null;
  const model = paneModel(ctx.ds, ctx.cache, ctx.state, found.pane);
  if (!model.logic) return null;
  const trace = findDigitalTrace(ctx.ds, c.run, found.trace.name);
  return trace ? { trace, radix: found.trace.radix ?? "hex" } : null;
}

export function cursorReading(ctx: CursorContext, index: 0 | 1): CursorReading | null {
  const c = ctx.state.cursors[index];
  if (!c) return null;
  const found = findTrace(ctx.state, c.traceId);
  const cl = cursorLine(ctx, c);
  if (!found || !cl) return null;
  const { ds, cache } = ctx;
  const { model } = cl;
  const runs = model.runs;
  const runIndex = Math.max(0, runs.indexOf(c.run));
  const reading: CursorReading = {
    index,
    traceName: found.trace.name,
    color: found.trace.color,
    rgb: found.trace.rgb,
    x: c.x,
    xUnit: unitOfAxis(ds),
    values: [],
    run: c.run,
    runIndex,
    runCount: runs.length,
    lineIndex: model.lines.filter((l, i, all) => all.findIndex((o) => o.trace.id === l.trace.id) === i).findIndex((l) => l.trace.id === c.traceId),
  };
  if (ds.runs.length > 1) reading.runLabel = runLabel(ds.runs[c.run]?.params ?? [], c.run);
  const logic = cursorLogic(ctx, c);
  if (logic) {
    const v = digitalValueAt(logic.trace, c.x);
    const cls = v && classifyDigital(logic.trace, v);
    const value = typeof cls === "bigint" ? Number(cls) : cls === "1" ? 1 : cls === "0" ? 0 : NaN;
    if (v) reading.values = [{ label: "Logic", value, unit: "", text: formatDigital(logic.trace, v, logic.radix, true) }];
    return reading;
  }
  if (model.xKind === "param" || model.xKind === "nyquist") {
    const xs = cl.lines[0]?.xs;
    if (xs && xs.kind === "var") {
      const s = cache.get(c.run, xs.varIdx, xs.q);
      reading.xValue = { label: model.xKind === "nyquist" ? "Re" : "x", value: valueAt(s, c.x, ds.logX), unit: model.xUnit };
    }
  }
  for (const line of cl.lines) {
    const s = cache.get(c.run, line.varIdx, line.quantity);
    const label = line.quantity === "re" ? (ds.complex ? "Re" : "y") : LABELS[line.quantity];
    reading.values.push({ label, value: valueAt(s, c.x, ds.logX), unit: line.unit });
  }
  if (ds.complex && cl.lines.length) {
    const v = cl.lines[0].varIdx;
    const re = valueAt(cache.get(c.run, v, "re"), c.x, ds.logX);
    const im = valueAt(cache.get(c.run, v, "im"), c.x, ds.logX);
    reading.complex = { re, im };
    if (!cl.lines.some((l) => l.quantity === "gd")) {
      const ph = cache.get(c.run, v, "phase");
      reading.values.push({ label: "Group delay", value: groupDelayAt(ph.x, ph.y, c.x, ds.logX), unit: "s" });
    }
  }
  return reading;
}

/**
 * What the pane draws for its cursors: on a logic pane the x alone; else the
 * value of each line of the cursor's trace at the cursor, with the point's own
 * x on X–Y plots (which have no cursor x line) and the folded time on an eye diagram.
 */
export function cursorMarks(ctx: CursorContext, model: PaneModel): CursorMark[] {
  const out: CursorMark[] = [];
  ctx.state.cursors.forEach((c, index) => {
    if (!c || c.paneId !== model.pane.id) return;
    const mark: CursorMark = { x: c.x, index: index as 0 | 1 };
    out.push(mark);
    if (model.logic) return;
    const xy = model.xKind === "param" || model.xKind === "nyquist";
    if (xy) mark.x = null;
    else if (model.xKind === "eye") {
      const xs = model.lines[0]?.xs;
      if (xs?.kind === "eye") {
        const period = xs.period * Math.max(1, xs.periods);
        mark.x = (((c.x - xs.start - xs.delay) % period) + period) % period;
      }
    }
    mark.points = model.lines
      .filter((l) => l.trace.id === c.traceId)
      .map((l) => ({
        x: xy && l.xs.kind === "var" ? valueAt(ctx.cache.get(c.run, l.xs.varIdx, l.xs.q), c.x, ctx.ds.logX) : null,
        y: valueAt(ctx.cache.get(c.run, l.varIdx, l.quantity), c.x, ctx.ds.logX),
        axis: l.axis,
      }));
  });
  return out;
}

function unitOfAxis(ds: WaveDataset): string {
  const u = ds.variables[0] ? unitOfTrace(ds.variables[0]) : "";
  // A sweep's axis has the unit of what it sweeps (a source's V or A, a temperature's °C).
  return u || (ds.analysis === "tran" ? "s" : ds.analysis === "ac" || ds.analysis === "noise" ? "Hz" : "");
}

// ---- placing and moving ----

function runSpan(ctx: CursorContext, run: number): Range | null {
  const x = ctx.cache.runAxis(run).x;
  if (!x.length) return null;
  return { min: x[0], max: x[x.length - 1] };
}

/** A cursor brought back into its run's x range; null when its trace is gone or its run has no samples. */
export function clampCursor(ctx: CursorContext, c: Cursor): Cursor | null {
  if (!findTrace(ctx.state, c.traceId)) return null;
  const run = c.run >= 0 && c.run < ctx.ds.runs.length ? c.run : 0;
  const span = runSpan(ctx, run);
  if (!span) return null;
  const x = Number.isFinite(c.x) ? Math.min(span.max, Math.max(span.min, c.x)) : span.min;
  return { ...c, run, x };
}

/** The x at a fraction of the pane's x range (for X–Y plots the run's sample at that fraction of its length). */
export function axisAt(ctx: CursorContext, model: PaneModel, fraction: number, run: number): number {
  if (model.xKind === "param" || model.xKind === "nyquist") {
    const x = ctx.cache.runAxis(run).x;
    return x.length ? x[Math.floor(fraction * (x.length - 1))] : 0;
  }
  const r = model.x;
  if (model.xLog && r.min > 0) return r.min * Math.pow(r.max / r.min, fraction);
  return r.min + (r.max - r.min) * fraction;
}

export interface CursorState {
  state: ViewState;
  active: 0 | 1;
}

function placed(ctx: CursorContext, pane: Pane, traceId: string, run: number, fraction: number): Cursor | null {
  const model = paneModel(ctx.ds, ctx.cache, ctx.state, pane);
  return clampCursor(ctx, { paneId: pane.id, traceId, run, x: axisAt(ctx, model, fraction, run) });
}

/** Places cursor 1, then cursor 2, then moves both to the active trace. */
export function placeCursor(ctx: CursorContext, active: 0 | 1): CursorState | null {
  const s = ctx.state;
  const at = findTrace(s, s.activeTrace) ?? (() => {
    const pane = s.panes.find((p) => p.id === s.activePane) ?? s.panes[0];
    return pane?.traces[0] ? { pane, trace: pane.traces[0] } : null;
  })();
  if (!at) return null;
  const run = shownRuns(ctx.ds, s, at.pane)[0] ?? 0;
  const [c1, c2] = s.cursors;
  if (!c1) {
    const c = placed(ctx, at.pane, at.trace.id, run, 0.35);
    return c ? { state: { ...s, cursors: [c, c2] }, active: 0 } : null;
  }
  if (!c2) {
    const c = placed(ctx, at.pane, at.trace.id, run, 0.65);
    return c ? { state: { ...s, cursors: [c1, c] }, active: 1 } : null;
  }
  const move = (c: Cursor) => clampCursor(ctx, { ...c, paneId: at.pane.id, traceId: at.trace.id });
  return { state: { ...s, cursors: [move(c1), move(c2)] }, active };
}

export function clearCursors(s: ViewState): ViewState {
  return { ...s, cursors: [null, null] };
}
export function hasCursors(s: ViewState): boolean {
  return !!(s.cursors[0] || s.cursors[1]);
}

export function moveCursorState(ctx: CursorContext, index: 0 | 1, x: number): CursorState {
  const c = ctx.state.cursors[index];
  if (!c) return { state: ctx.state, active: index };
  const moved = clampCursor(ctx, { ...c, x });
  const cursors = [...ctx.state.cursors] as ViewState["cursors"];
  cursors[index] = moved;
  return { state: { ...ctx.state, cursors }, active: index };
}

/** Moves the cursor's run to the next or previous shown run, wrapping. */
export function cursorRun(ctx: CursorContext, index: 0 | 1, dir: 1 | -1): ViewState {
  const c = ctx.state.cursors[index];
  if (!c) return ctx.state;
  const pane = ctx.state.panes.find((p) => p.id === c.paneId);
  const runs = shownRuns(ctx.ds, ctx.state, pane);
  if (!runs.length) return ctx.state;
  const at = runs.indexOf(c.run);
  const next = runs[(((at < 0 ? 0 : at + dir) % runs.length) + runs.length) % runs.length];
  const cursors = [...ctx.state.cursors] as ViewState["cursors"];
  cursors[index] = clampCursor(ctx, { ...c, run: next });
  return { ...ctx.state, cursors };
}

/**
 * Steps the active cursor (else the one present) by count samples, or by
 * count transitions on a logic pane. A cursor between samples first lands on
 * the nearest sample when that lies in the stepping direction.
 */
export function stepCursor(ctx: CursorContext, active: 0 | 1, dir: 1 | -1, count = 1): CursorState {
  const index: 0 | 1 = ctx.state.cursors[active] ? active : ctx.state.cursors[0] ? 0 : 1;
  const c = ctx.state.cursors[index];
  if (!c) return { state: ctx.state, active };
  const logic = cursorLogic(ctx, c);
  let x = c.x;
  if (logic) {
    for (let k = 0; k < count; k++) {
      const e = nextEdge(logic.trace, x, dir);
      if (e === null) break;
      x = e;
    }
    return moveCursorState(ctx, index, x);
  }
  const xs = ctx.cache.runAxis(c.run).x;
  const n = xs.length;
  if (!n) return { state: ctx.state, active: index };
  let i = lowerBound(xs, c.x);
  if (i >= n) i = n - 1;
  else if (i > 0 && xs[i] !== c.x && c.x - xs[i - 1] <= xs[i] - c.x) i--;
  let steps = count;
  if (xs[i] !== c.x && Math.sign(xs[i] - c.x) === dir) steps--;
  i = Math.min(n - 1, Math.max(0, i + dir * steps));
  return moveCursorState(ctx, index, xs[i]);
}

/** Up and down: another run when several are shown, else the next or previous trace of the pane. */
export function cursorUpDown(ctx: CursorContext, active: 0 | 1, dir: 1 | -1): { state: ViewState; active: 0 | 1 } {
  const c = ctx.state.cursors[active];
  if (!c) return { state: ctx.state, active };
  const pane = ctx.state.panes.find((p) => p.id === c.paneId);
  if (!pane) return { state: ctx.state, active };
  if (shownRuns(ctx.ds, ctx.state, pane).length > 1) return { state: cursorRun(ctx, active, dir), active };
  const at = pane.traces.findIndex((t) => t.id === c.traceId);
  const next = pane.traces[(((at + dir) % pane.traces.length) + pane.traces.length) % pane.traces.length];
  if (!next) return { state: ctx.state, active };
  const cursors = [...ctx.state.cursors] as ViewState["cursors"];
  cursors[active] = { ...c, traceId: next.id };
  return { state: { ...ctx.state, cursors, activeTrace: next.id, activePane: pane.id }, active };
}

/** "x = X  ·  y = Y" for a point of a pane. */
export function describePoint(model: PaneModel, x: number, y: number, y2?: number): string {
  const parts = [`x = ${formatWaveValue(x, model.xUnit, 4)}`, `y = ${formatWaveValue(y, model.axes[0]?.unit ?? "", 4)}`];
  if (y2 !== undefined && model.axes[1]) parts.push(`y₂ = ${formatWaveValue(y2, model.axes[1].unit, 4)}`);
  return parts.join("  ·  ");
}

// ---- readout ----

export interface ReadoutCell {
  v: number;
  unit: string;
  text?: string;
}
export interface ReadoutRow {
  kind: "cursor" | "delta" | "freq" | "slope";
  label: string;
  cells: string[];
  vals: (ReadoutCell | null)[];
}
export interface ReadoutGrid {
  cols: string[];
  rows: ReadoutRow[];
}

const THIN = "\u2009";

/** A readout cell's text: 5 digits, a thin space before the unit (none before "°"), empty when missing. */
export function cellText(c: ReadoutCell | null, digits = 5): string {
  if (!c) return "";
  if (c.text !== undefined) return c.text;
  if (!Number.isFinite(c.v)) return "";
  const t = formatWaveValue(c.v, "", digits);
  if (!c.unit) return t;
  if (c.unit === "°") return formatWaveValue(c.v, "°", digits);
  const full = formatWaveValue(c.v, c.unit, digits);
  // Split the engineering prefix from the number so the thin space sits before prefix and unit.
  const m = /^([−\-+]?[\d.]+(?:e[+-]?\d+)?)(.*)$/.exec(full);
  return m ? `${m[1]}${THIN}${m[2]}` : full;
}

function xColumn(unit: string): string {
  return unit === "s" ? "Time" : unit === "Hz" ? "Freq" : "X";
}
const SHOWN: Record<string, string> = { y: "Value", "Group delay": "Grp delay" };

export function readoutGrid(r1: CursorReading | null, r2: CursorReading | null, groupDelay: boolean): ReadoutGrid {
  const readings = [r1, r2].filter((r): r is CursorReading => !!r);
  if (!readings.length) return { cols: [], rows: [] };
  const xUnit = readings[0].xUnit;
  const cols = [xColumn(xUnit)];
  const xv = readings.find((r) => r.xValue)?.xValue;
  if (xv) cols.push(xv.label === "x" ? "X value" : xv.label);
  const labels: string[] = [];
  for (const r of readings)
    for (const v of r.values) if ((groupDelay || v.label !== "Group delay") && !labels.includes(v.label)) labels.push(v.label);
  cols.push(...labels.map((l) => SHOWN[l] ?? l));
  const valsOf = (r: CursorReading): (ReadoutCell | null)[] => [
    { v: r.x, unit: r.xUnit },
    ...(xv ? [r.xValue ? { v: r.xValue.value, unit: r.xValue.unit } : null] : []),
    ...labels.map((l) => {
      const v = r.values.find((o) => o.label === l);
      return v ? { v: v.value, unit: v.unit, ...(v.text !== undefined ? { text: v.text } : {}) } : null;
    }),
  ];
  const row = (kind: ReadoutRow["kind"], label: string, vals: (ReadoutCell | null)[]): ReadoutRow => ({ kind, label, vals, cells: vals.map((v) => cellText(v)) });
  const rows = readings.map((r) => row("cursor", String(r.index + 1), valsOf(r)));
  if (r1 && r2) {
    const a = valsOf(r1);
    const b = valsOf(r2);
    const delta = a.map((p, i) => {
      const q = b[i];
      if (!p || !q || p.unit !== q.unit || p.text !== undefined || q.text !== undefined) return null;
      return { v: q.v - p.v, unit: p.unit };
    });
    rows.push(row("delta", "Δ", delta));
    const dx = r2.x - r1.x;
    if (xUnit === "s" && dx !== 0 && !xv) {
      rows.push(row("freq", "Freq", [{ v: 1 / Math.abs(dx), unit: "Hz" }, ...labels.map(() => null)]));
      rows.push(row("slope", "Slope", [null, ...delta.slice(1).map((d) => (d ? { v: d.v / dx, unit: d.unit ? `${d.unit}/s` : "1/s" } : null))]));
    }
  }
  return { cols, rows };
}

/** The readout as tab-separated text for the clipboard. */
export function readoutText(readings: (CursorReading | null)[], grid: ReadoutGrid): string {
  const shown = readings.filter((r): r is CursorReading => !!r);
  const cursorRows = grid.rows.filter((r) => r.kind === "cursor");
  const delta = grid.rows.find((r) => r.kind === "delta");
  const head = ["", ...shown.map((r) => `Cursor ${r.index + 1}: ${r.traceName}`), ...(delta ? ["Δ (2−1)"] : [])];
  const lines = [head.join("\t")];
  grid.cols.forEach((label, i) => {
    const cells = [...cursorRows.map((r) => r.cells[i]), ...(delta ? [delta.cells[i]] : [])];
    lines.push([label, ...cells].join("\t").replace(/\u2009/g, " "));
  });
  for (const r of grid.rows.filter((r) => r.kind === "freq" || r.kind === "slope")) {
    const cells = r.cells.filter((c) => c);
    lines.push([r.kind === "freq" ? "1/Δt" : "Slope", ...cells].join("\t").replace(/\u2009/g, " "));
  }
  return lines.join("\n");
}

/** A text annotation at a cursor reading "X, Y" (4 digits with units); on X–Y plots at its x value. */
export function labelCursor(ctx: CursorContext, index: 0 | 1): ViewState | null {
  const c = ctx.state.cursors[index];
  const r = cursorReading(ctx, index);
  const v = r?.values.find((o) => o.unit !== "°" && o.label !== "Group delay" && o.label !== "Phase") ?? r?.values[0];
  if (!c || !r || !v || !Number.isFinite(v.value)) return null;
  const x = r.xValue ?? { value: r.x, unit: r.xUnit };
  const text = `${formatWaveValue(x.value, x.unit, 4)}, ${v.text ?? formatWaveValue(v.value, v.unit, 4)}`;
  const a: Annotation = { id: nextId("a"), kind: "text", x1: x.value, y1: v.value, x2: x.value, y2: v.value, style: "solid", text };
  return { ...ctx.state, panes: ctx.state.panes.map((p) => (p.id === c.paneId ? { ...p, annotations: [...p.annotations, a] } : p)) };
}
