// Plot settings files: the engine parses and writes them; here their parsed
// document is mapped onto the view state and back, and a new section is
// merged into the one read so that every prop the view did not change is
// written back exactly as it was read.
import type { SeriesCache } from "./data";
import { isComputed, resolveTrace } from "./data";
import type { Radix } from "./digital";
import type { WaveDataset } from "../host/waveMessage";
import { newPane, paneModel, type Annotation, type Pane, type Range, type Trace, type ViewState } from "./viewState";

export type PltValue =
  | { kind: "traces"; value: { id: number; axis: number; expr: string }[] }
  | { kind: "raw" | "str"; value: string }
  | { kind: "int"; value: number }
  | { kind: "ints"; value: number[] }
  | { kind: "num"; value: number }
  | { kind: "point"; value: [number, number] }
  | { kind: "axis"; value: PltAxis }
  | { kind: "graphic"; value: { style: string; a: number; b: number; p1: [number, number]; p2: [number, number] } }
  | { kind: "label"; value: { style: string; a: number; pos: [number, number]; text: string } }
  | { kind: string; value: unknown };
export interface PltAxis {
  prefix: string;
  flag: number;
  lo: number;
  step: number;
  hi: number;
}
export interface PltProp {
  key: string;
  value: PltValue;
  raw?: string;
}
export interface PltPane {
  props: PltProp[];
  open_raw?: string;
  close_raw?: string;
}
export interface PltSection {
  name: string;
  props: PltProp[];
  panes: PltPane[];
  header_raw?: string;
  open_raw?: string;
  close_raw?: string;
}
export interface PltDocument {
  sections: PltSection[];
  [other: string]: unknown;
}

/** The most panes a file may give a plot; more would only be unusable. */
export const MAX_PLT_PANES = 100;

const NAMES: Record<string, string> = {
  tran: "Transient Analysis",
  ac: "AC Analysis",
  dc: "DC transfer characteristic",
  noise: "Noise Spectral Density - (V/Hz½ or A/Hz½)",
  tf: "Transfer Function",
};
export function plotSectionName(ds: WaveDataset): string {
  return ds.meta.Plotname ?? NAMES[ds.analysis] ?? "Operating Point";
}
const sameName = (a: string, b: string) => a.trim().toLowerCase() === b.trim().toLowerCase();

export function findSection(doc: PltDocument | null | undefined, ds: WaveDataset): PltSection | undefined {
  return Array.isArray(doc?.sections) ? doc!.sections.find((s) => s && typeof s.name === "string" && sameName(s.name, plotSectionName(ds))) : undefined;
}

// ---- reading values ----

function num(v: PltValue | undefined): number | null {
  if (!v) return null;
  if ((v.kind === "num" || v.kind === "int") && typeof v.value === "number") return Number.isFinite(v.value) ? v.value : null;
  if ((v.kind === "raw" || v.kind === "str") && typeof v.value === "string") {
    const t = v.value.trim().replace(/^"(.*)"$/, "$1").trim();
    const x = t === "" ? NaN : Number(t);
    return Number.isFinite(x) ? x : null;
  }
  return null;
}
function ints(v: PltValue | undefined): number[] | null {
  if (!v) return null;
  if (v.kind === "ints" && Array.isArray(v.value)) return v.value.map(Number);
  if (v.kind === "int" && typeof v.value === "number") return [v.value];
  return null;
}
function text(v: PltValue | undefined): string | null {
  return v && (v.kind === "str" || v.kind === "raw") && typeof v.value === "string" ? v.value.trim().replace(/^"(.*)"$/, "$1") : null;
}
function axisOf(v: PltValue | undefined): { range: Range; tick: number | null } | null {
  if (!v || v.kind !== "axis" || !v.value || typeof v.value !== "object") return null;
  const a = v.value as PltAxis;
  if (a.prefix === "_" || !Number.isFinite(a.lo) || !Number.isFinite(a.hi) || !(a.hi > a.lo)) return null;
  const tick = a.flag === 1 && a.step > 0 && (a.hi - a.lo) / a.step <= 200 ? a.step : null;
  return { range: { min: a.lo, max: a.hi }, tick };
}
const prop = (props: PltProp[], key: string) => props.find((p) => p && p.key === key)?.value;

const STYLES: Annotation["style"][] = ["solid", "dash", "dot", "dashdot"];
const HEX = /^#[0-9a-f]{6}$/i;
const RADIX = new Set(["hex", "dec", "sdec", "bin"]);

// A trace whose columns are still coming is there: it draws once they came.
const absentFrom = (ds: WaveDataset, text: string) => {
  const r = resolveTrace(ds, text);
  return "error" in r && !r.loading;
};

/** The trace texts (and the x expression) a settings document plots on the data set. */
export function plotSettingsTexts(doc: PltDocument | null | undefined, ds: WaveDataset): string[] {
  const out: string[] = [];
  for (const fp of (findSection(doc, ds)?.panes ?? []).slice(0, MAX_PLT_PANES)) {
    const props = Array.isArray(fp?.props) ? fp.props : [];
    const tv = prop(props, "traces");
    if (tv?.kind === "traces" && Array.isArray(tv.value)) for (const e of tv.value as { expr?: unknown }[]) if (typeof e?.expr === "string" && e.expr.trim()) out.push(e.expr);
    const par = text(prop(props, "Parametric"));
    if (par) out.push(par);
  }
  return out;
}

export interface Applied {
  state: ViewState;
  missing: string[];
}

/** The view a parsed settings document gives the data set, or null when it has no usable section. */
export function applyPlotSettings(state: ViewState, doc: PltDocument | null | undefined, ds: WaveDataset, unread = false): Applied | null {
  // Columns that could not be read say nothing of what the data set holds: every trace is kept and says why it doesn't draw.
  const absent = (d: WaveDataset, t: string) => !unread && absentFrom(d, t);
  const sec = findSection(doc, ds);
  if (!sec || !Array.isArray(sec.panes) || !sec.panes.length) return null;
  const missing: string[] = [];
  const panes: Pane[] = [];
  let colour = 0;
  let x: { range: Range; tick: number | null } | null = null;
  let xLog: boolean | null = null;
  let xExpr: string | null = null;
  let eye: ViewState["eye"] = null;
  let stepLegend = false;
  for (const fp of sec.panes.slice(0, MAX_PLT_PANES)) {
    const props = Array.isArray(fp?.props) ? fp.props : [];
    const pane = newPane();
    const colours = (text(prop(props, "TraceColors")) ?? "").split(/\s+/).filter(Boolean);
    const radixes = (text(prop(props, "TraceRadix")) ?? "").split(/\s+/).filter(Boolean);
    const tv = prop(props, "traces");
    const entries = tv?.kind === "traces" && Array.isArray(tv.value) ? (tv.value as { expr: string }[]) : [];
    entries.forEach((e, g) => {
      const expr = typeof e?.expr === "string" ? e.expr : "";
      if (!expr.trim()) return;
      if (absent(ds, expr)) {
        missing.push(expr);
        return;
      }
      if (pane.traces.some((t) => t.name.toLowerCase() === expr.toLowerCase())) return;
      const t: Trace = { id: `${pane.id}t${pane.traces.length}`, name: expr, color: colour++ % 10 };
      const c = colours[g];
      if (c && /^\d+$/.test(c)) t.color = Number(c) % 10;
      else if (c && HEX.test(c)) t.rgb = c;
      if (radixes[g] && RADIX.has(radixes[g])) t.radix = radixes[g] as Radix;
      pane.traces.push(t);
    });
    const xa = axisOf(prop(props, "X"));
    if (!x && xa) x = xa;
    const log = ints(prop(props, "Log"));
    if (xLog === null && log) xLog = log[0] === 1;
    const flag = (k: string) => (ints(prop(props, k)) ?? [])[0] === 1;
    if (ds.complex) {
      const rep = ints(prop(props, "Representation"))?.[0] ?? (flag("Nyquist") ? 1 : 0);
      pane.complexMode = rep === 1 || rep === 2 ? "nyquist" : rep === 3 || flag("PltReal") || flag("PltImag") ? "reim" : "bode";
      if (log?.[1] === 2) pane.yScale = "db";
      else if (log?.[1] === 1) pane.yScale = "log";
      else if (pane.complexMode === "bode" && log) pane.yScale = "lin";
      const phi = ints(prop(props, "PltPhi"));
      pane.phase = flag("PltDel") ? "groupDelay" : phi && phi[0] === 0 ? "none" : "phase";
      pane.unwrap = phi?.[1] === 1;
    } else {
      pane.yScale = log?.[1] === 1 ? "log" : "lin";
      pane.y2Scale = log?.[2] === 1 ? "log" : "lin";
    }
    const y0 = axisOf(prop(props, "Y[0]"));
    const y1 = axisOf(prop(props, "Y[1]"));
    const leftLog = pane.yScale === "log" && (!ds.complex || pane.complexMode === "bode");
    if (y0) {
      let r: Range | null = y0.range;
      if (ds.complex && pane.complexMode === "bode" && pane.yScale === "db") r = r.min > 0 ? { min: 20 * Math.log10(r.min), max: 20 * Math.log10(r.max) } : null;
      else if (leftLog && !(r.min > 0)) r = null;
      pane.y = r;
    }
    if (y1) pane.y2 = pane.y2Scale === "log" && !(y1.range.min > 0) ? null : y1.range;
    const yTick = y0 && (pane.yScale === "lin" || !ds.complex) && !(!ds.complex && pane.yScale !== "lin") ? y0.tick : null;
    if (xa?.tick || yTick || y1?.tick) pane.ticks = { x: xa?.tick ?? null, y: yTick, y2: y1?.tick ?? null };
    const par = text(prop(props, "Parametric"));
    if (!xExpr && par) xExpr = par;
    if (!eye && flag("EyeDiagram")) {
      const baud = num(prop(props, "Baudrate"));
      const period = baud && baud > 0 ? 1 / baud : (num(prop(props, "EyeDiagPeriod")) ?? 0);
      if (period > 0) eye = { period, delay: num(prop(props, "EyeDiagDelay")) ?? 0, periods: num(prop(props, "NeyeDiagPeriods")) ?? 2, start: num(prop(props, "TeyeStart")) ?? 0 };
    }
    if (prop(props, "StepLegend")) stepLegend = true;
    const w = num(prop(props, "PaneWeight"));
    if (w && w > 0) pane.weight = w;
    pane.annotations = annotationsOf(props, pane.id);
    panes.push(pane);
  }
  if (xExpr && absent(ds, xExpr)) {
    missing.push(xExpr);
    xExpr = null;
  }
  let grid = state.grid;
  for (const fp of sec.panes.slice(0, MAX_PLT_PANES)) {
    const g = ints(prop(Array.isArray(fp?.props) ? fp.props : [], "GridStyle"));
    if (g) grid = g[0] !== 0;
  }
  const activeAt = Math.min(panes.length - 1, Math.max(0, ints(prop(Array.isArray(sec.props) ? sec.props : [], "Active Pane"))?.[0] ?? 0));
  const first = panes.flatMap((p) => p.traces)[0];
  return {
    missing,
    state: {
      ...state,
      panes,
      activePane: panes[activeAt].id,
      activeTrace: first?.id ?? null,
      syncX: true,
      x: x?.range ?? null,
      grid,
      cursors: [null, null],
      xLog: xLog !== null && xLog !== ds.logX ? xLog : null,
      xExpr,
      eye,
      steps: null,
      annotateSteps: stepLegend && ds.runs.length > 1,
    },
  };
}

function annotationsOf(props: PltProp[], paneId: string): Annotation[] {
  const out: Annotation[] = [];
  const kinds: Record<string, Annotation["kind"]> = { Line: "line", Arrow: "arrow", Circle: "ellipse", Rectangle: "box" };
  for (const p of props) {
    if (!p || !p.value) continue;
    const id = `${paneId}a${out.length}`;
    if (kinds[p.key] && p.value.kind === "graphic") {
      const g = p.value.value as { style: string; a: number; b: number; p1: [number, number]; p2: [number, number] };
      if (![g.p1?.[0], g.p1?.[1], g.p2?.[0], g.p2?.[1]].every(Number.isFinite)) continue;
      const a: Annotation = { id, kind: kinds[p.key], x1: g.p1[0], y1: g.p1[1], x2: g.p2[0], y2: g.p2[1], style: STYLES[g.a] ?? "solid", file: { style: g.style, a: g.a, b: g.b } };
      if (HEX.test(g.style)) a.color = g.style;
      out.push(a);
    } else if (p.key === "Text" && p.value.kind === "label") {
      const l = p.value.value as { style: string; a: number; pos: [number, number]; text: string };
      if (!Number.isFinite(l.pos?.[0]) || !Number.isFinite(l.pos?.[1])) continue;
      const a: Annotation = { id, kind: "text", x1: l.pos[0], y1: l.pos[1], x2: l.pos[0], y2: l.pos[1], style: "solid", text: String(l.text ?? "").replace(/\\n/g, "\n"), file: { style: l.style, a: l.a, b: 0 } };
      if (l.a >= 6 && l.a <= 48) a.size = l.a;
      if (HEX.test(l.style)) a.color = l.style;
      out.push(a);
    }
  }
  return out;
}

// ---- writing ----

const PREFIXES: [number, string][] = [
  [1e12, "T"],
  [1e9, "G"],
  [1e6, "M"],
  [1e3, "K"],
  [1, " "],
  [1e-3, "m"],
  [1e-6, "µ"],
  [1e-9, "n"],
  [1e-12, "p"],
];
function prefixOf(lo: number, hi: number): string {
  const m = Math.max(Math.abs(lo), Math.abs(hi));
  if (!(m > 0)) return " ";
  return PREFIXES.find(([s]) => s <= m)?.[1] ?? "f";
}
function defaultStep(span: number): number {
  const raw = span / 10;
  const p = Math.pow(10, Math.floor(Math.log10(raw)));
  return ([1, 2, 5, 10].find((k) => k * p >= raw * (1 - 1e-12)) ?? 10) * p;
}
const NONE: PltAxis = { prefix: "_", flag: 0, lo: 1e308, step: 0, hi: -1e308 };

function axisValue(range: Range | null, auto: Range | null, log: boolean, tick: number | null, toFile = (v: number) => v): PltValue {
  if (!range) return { kind: "axis", value: NONE };
  const user = !!auto && (Math.abs(range.min - auto.min) > 1e-12 * (auto.max - auto.min) || Math.abs(range.max - auto.max) > 1e-12 * (auto.max - auto.min));
  const lo = toFile(range.min);
  const hi = toFile(range.max);
  return { kind: "axis", value: { prefix: prefixOf(lo, hi), flag: user ? 1 : 0, lo, step: log ? 0 : (tick ?? defaultStep(hi - lo)), hi } };
}

/** Numbers written as raw text: 15 significant digits, shortest form. */
export function rawNumber(v: number): string {
  return String(Number(v.toPrecision(15)));
}

function traceCode(ds: WaveDataset, expr: string): number {
  const r = resolveTrace(ds, expr);
  if (!("index" in r) || isComputed(ds, r.index) || r.index >= 65536) return 0;
  const name = ds.variables[r.index]?.name ?? "";
  if (/^v\(/i.test(name)) return 524288 + r.index;
  if (/^ix\(/i.test(name)) return 336592896 + r.index;
  if (/^i/i.test(name)) return 34603008 + r.index;
  return 0;
}

export function buildPlotSettings(state: ViewState, ds: WaveDataset, cache: SeriesCache): PltSection {
  const props: PltProp[] = [{ key: "Npanes", value: { kind: "int", value: state.panes.length } }];
  const activeAt = state.panes.findIndex((p) => p.id === state.activePane);
  if (activeAt > 0) props.push({ key: "Active Pane", value: { kind: "int", value: activeAt } });
  let seq = 0;
  const sameWeight = state.panes.every((p) => p.weight === state.panes[0].weight);
  const panes = state.panes.map((pane, at): PltPane => {
    const out: PltProp[] = [];
    const put = (key: string, value: PltValue) => out.push({ key, value });
    put("traces", { kind: "traces", value: pane.traces.map((t) => ({ id: traceCode(ds, t.name), axis: 0, expr: t.name })) });
    const defaults = pane.traces.map(() => seq++ % 10);
    if (pane.traces.some((t, i) => t.rgb || t.color !== defaults[i])) put("TraceColors", { kind: "raw", value: pane.traces.map((t) => t.rgb ?? String(t.color)).join(" ") });
    if (pane.traces.some((t) => t.radix)) put("TraceRadix", { kind: "raw", value: pane.traces.map((t) => t.radix ?? "-").join(" ") });
    if (state.xExpr) put("Parametric", { kind: "str", value: state.xExpr });
    const model = paneModel(ds, cache, state, pane);
    const auto = paneModel(ds, cache, { ...state, x: null, panes: state.panes.map((p) => (p.id === pane.id ? { ...p, x: null, y: null, y2: null } : p)) }, { ...pane, x: null, y: null, y2: null });
    const bodeDb = ds.complex && pane.complexMode === "bode" && pane.yScale === "db";
    const mag = (v: number) => Math.pow(10, v / 20);
    put("X", axisValue(model.x, auto.x, model.xLog, model.xTick));
    put("Y[0]", axisValue(model.axes[0]?.range ?? null, auto.axes[0]?.range ?? null, !!model.axes[0]?.log || bodeDb, model.axes[0]?.tick ?? null, bodeDb ? mag : undefined));
    put("Y[1]", axisValue(model.axes[1]?.range ?? null, auto.axes[1]?.range ?? null, !!model.axes[1]?.log, model.axes[1]?.tick ?? null));
    const left = ds.complex ? (pane.complexMode === "bode" ? (pane.yScale === "db" ? 2 : pane.yScale === "log" ? 1 : 0) : 0) : pane.yScale === "log" ? 1 : 0;
    put("Log", { kind: "ints", value: [model.xLog ? 1 : 0, left, !ds.complex && pane.y2Scale === "log" ? 1 : 0] });
    put("GridStyle", { kind: "int", value: state.grid ? 1 : 0 });
    if (ds.complex) {
      if (pane.complexMode === "bode") {
        put("PltMag", { kind: "int", value: 1 });
        put("PltPhi", { kind: "ints", value: [pane.phase === "phase" ? 1 : 0, pane.unwrap ? 1 : 0] });
        if (pane.phase === "groupDelay") put("PltDel", { kind: "int", value: 1 });
      } else if (pane.complexMode === "reim") {
        put("PltReal", { kind: "int", value: 1 });
        put("PltImag", { kind: "int", value: 1 });
        put("Representation", { kind: "int", value: 3 });
      } else put("Representation", { kind: "int", value: 1 });
    }
    if (state.eye) {
      put("EyeDiagram", { kind: "int", value: 1 });
      put("Baudrate", { kind: "raw", value: rawNumber(1 / state.eye.period) });
      put("EyeDiagDelay", { kind: "raw", value: rawNumber(state.eye.delay) });
      put("NeyeDiagPeriods", { kind: "int", value: state.eye.periods });
      put("TeyeStart", { kind: "raw", value: rawNumber(state.eye.start) });
    }
    if (!sameWeight) put("PaneWeight", { kind: "raw", value: rawNumber(pane.weight) });
    for (const a of pane.annotations) {
      const file = a.file;
      const style = file && (file.style === (a.color ?? "") || (!a.color && !HEX.test(file.style))) ? file.style : (a.color ?? "");
      if (a.kind === "text") {
        const size = a.size ?? (file && (file.a < 6 || file.a > 48) ? file.a : 12);
        put("Text", { kind: "label", value: { style, a: size, pos: [a.x1, a.y1], text: (a.text ?? "").replace(/\n/g, "\\n") } });
      } else {
        const key = { line: "Line", arrow: "Arrow", ellipse: "Circle", box: "Rectangle" }[a.kind];
        const idx = STYLES.indexOf(a.style);
        put(key, { kind: "graphic", value: { style, a: file && (STYLES[file.a] ?? "solid") === a.style ? file.a : idx, b: file?.b ?? 0, p1: [a.x1, a.y1], p2: [a.x2, a.y2] } });
      }
    }
    if (at === 0 && state.annotateSteps && ds.runs.length > 1) put("StepLegend", { kind: "point", value: [0, 0] });
    return { props: out };
  });
  return { name: plotSectionName(ds), props, panes };
}

// ---- merging ----

function sameValue(a: unknown, b: unknown): boolean {
  if (typeof a === "number" && typeof b === "number") return a === b || Math.abs(a - b) <= 1e-12 * Math.max(Math.abs(a), Math.abs(b));
  if (Array.isArray(a) && Array.isArray(b)) return a.length === b.length && a.every((v, i) => sameValue(v, b[i]));
  if (a && b && typeof a === "object" && typeof b === "object") {
    const ka = Object.keys(a);
    const kb = Object.keys(b);
    return ka.length === kb.length && ka.every((k) => sameValue((a as Record<string, unknown>)[k], (b as Record<string, unknown>)[k]));
  }
  return a === b;
}
const sameProp = (a: PltProp, b: PltProp) => !!a?.value && a.value.kind === b.value.kind && sameValue(a.value.value, b.value.value);

/** Keys this mapping writes; any other key of a file is kept as it was read. */
const OWNED = new Set([
  "traces", "TraceColors", "TraceRadix", "X", "Y[0]", "Y[1]", "Log", "GridStyle", "PltMag", "PltPhi", "PltDel", "PltReal", "PltImag", "Representation", "Nyquist", "Parametric",
  "EyeDiagram", "Baudrate", "EyeDiagPeriod", "EyeDiagDelay", "NeyeDiagPeriods", "TeyeStart", "StepLegend", "PaneWeight", "Line", "Arrow", "Circle", "Rectangle", "Text", "Npanes", "Active Pane",
]);

/**
 * The old props in their order, each owned key taking the new prop of the same
 * key and occurrence (the old one itself when equal) and dropped when the
 * view no longer writes it; then the new props the file did not have.
 */
function mergeProps(old: PltProp[], fresh: PltProp[]): PltProp[] {
  const taken = new Set<PltProp>();
  const seen = new Map<string, number>();
  const out: PltProp[] = [];
  const nth = (key: string, n: number) => fresh.filter((p) => p.key === key)[n];
  for (const o of old) {
    if (!o || typeof o.key !== "string") continue;
    if (!OWNED.has(o.key)) {
      out.push(o);
      continue;
    }
    const n = seen.get(o.key) ?? 0;
    seen.set(o.key, n + 1);
    const f = nth(o.key, n);
    if (!f) continue;
    taken.add(f);
    out.push(sameProp(o, f) ? o : f);
  }
  for (const f of fresh) if (!taken.has(f)) out.push(f);
  return out;
}

export function mergePlotSettings(state: ViewState, ds: WaveDataset, cache: SeriesCache, existing?: PltDocument | null): PltDocument {
  const fresh = buildPlotSettings(state, ds, cache);
  if (!existing || !Array.isArray(existing.sections)) return { sections: [fresh] };
  const at = existing.sections.findIndex((s) => s && typeof s.name === "string" && sameName(s.name, fresh.name));
  if (at < 0) return { ...existing, sections: [...existing.sections, fresh] };
  const old = existing.sections[at];
  const merged: PltSection = {
    ...old,
    name: old.name,
    props: mergeProps(Array.isArray(old.props) ? old.props : [], fresh.props),
    panes: fresh.panes.map((p, i) => {
      const op = old.panes?.[i];
      if (!op) return p;
      return { ...op, props: mergeProps(Array.isArray(op.props) ? op.props : [], p.props) };
    }),
  };
  const sections = existing.sections.slice();
  sections[at] = merged;
  return { ...existing, sections };
}

// ---- files ----

/** What the file commands need of a waveform document. */
export interface PlotTarget {
  readonly ds: WaveDataset;
  readonly cache: SeriesCache;
  readonly state: ViewState;
  commit(next: ViewState): void;
  /** Fetches the columns the texts read that a lazily opened data set still lacks. */
  loadColumns?(texts: string[]): Promise<string | null>;
  pltPath?: string;
}
export interface PltIo {
  open(path: string): Promise<PltDocument | null>;
  save(path: string, doc: PltDocument): Promise<void>;
  notify(message: string, kind: "success" | "warn" | "error", duration?: number): void;
}

const baseName = (path: string) => path.split(/[\\/]/).pop() ?? path;

/** The data file's path with the extension replaced by .plt, or nothing without a path. */
export function defaultPlotFile(ds: WaveDataset): string | undefined {
  if (!ds.path) return undefined;
  return ds.path.replace(/\.[^./\\]*$/, "") + ".plt";
}

/** Reads a plot file and applies it as one undoable change; quietly does nothing for a missing file when asked. */
export async function applyPlotFile(t: PlotTarget, path: string | undefined, io: PltIo, quiet = false): Promise<boolean> {
  if (!path) return false;
  const name = baseName(path);
  let doc: PltDocument | null;
  try {
    doc = await io.open(path);
  } catch (e) {
    if (!quiet) io.notify(`Couldn't read ${name}: ${e instanceof Error ? e.message : String(e)}`, "error");
    return false;
  }
  // A file gone since (a reload, a file chosen and then deleted) says so unless asked to be quiet.
  if (doc === null) {
    if (!quiet) io.notify(`Couldn't read ${name}: No such file`, "error");
    return false;
  }
  // Resolved with their columns, an expression's answer is final: only what really is not there is missing.
  const unread = (await t.loadColumns?.(plotSettingsTexts(doc, t.ds))) ?? null;
  const applied = applyPlotSettings(t.state, doc, t.ds, unread !== null);
  if (!applied) {
    if (!quiet) io.notify(`${name} has no settings for this analysis`, "warn");
    return false;
  }
  t.commit(applied.state);
  t.pltPath = path;
  if (unread !== null) io.notify(`Couldn't read ${baseName(t.ds.path || "the data file")}: ${unread}`, "error");
  else if (applied.missing.length) io.notify("Not in this dataset: " + applied.missing.join(", "), "warn");
  else if (!quiet) io.notify(`Applied ${name}`, "success", 1800);
  return true;
}

/**
 * Writes the plot state to a file, keeping what a file already there holds
 * beyond it. A file there that cannot be read is left alone.
 */
export async function savePlotFile(t: PlotTarget, path: string, io: PltIo): Promise<boolean> {
  const name = baseName(path);
  try {
    const existing = await io.open(path);
    await io.save(path, mergePlotSettings(t.state, t.ds, t.cache, existing));
  } catch (e) {
    io.notify(`Couldn't save ${name}: ${e instanceof Error ? e.message : String(e)}`, "error");
    return false;
  }
  t.pltPath = path;
  io.notify(`Saved ${name}`, "success", 1800);
  return true;
}
