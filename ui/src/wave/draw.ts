// What is painted inside one pane's canvas: grid, frame, ticks, labels,
// traces decimated to a few vertices per device-pixel column, logic lanes,
// off-scale badges, the step legend and the rubber band.
import { PlotScale, tickLabels, xAxisTicks, yAxisTicks, axisTitle, tickPrefix, type Range, type Ticks } from "../units/valueText";
import { formatWaveValue } from "../units/valueText";
import type { Series, SeriesCache } from "./data";
import { runLabel } from "./data";
import { digitalIndexAt, findDigitalTrace, formatDigital, classifyDigital, type Radix } from "./digital";
import type { DigitalTrace, WaveDataset } from "../host/waveMessage";
import { mix, stepColour, traceDash, legendColour, type PlotColours, type PlotStyle } from "./colours";
import type { Annotation, Line, PaneModel, Trace } from "./viewState";
import { lowerBound, upperBound } from "../units/sorted";

export interface PlotRect {
  w: number;
  h: number;
  dpr: number;
  l: number;
  t: number;
  r: number;
  b: number;
}

function tickFont(style: PlotStyle, bold?: number): string {
  const weight = bold ?? style.tickWeight;
  return `${weight === 400 ? "" : weight + " "}${style.tickSize}px ${style.font}`;
}

type Measure = (text: string) => number;

function axisLabelsOf(m: PaneModel, axis: 0 | 1, height: number, style: PlotStyle): string[] {
  const a = m.axes[axis];
  if (!a) return [];
  const ticks = yAxisTicks(a.range.min, a.range.max, a.log, height, a.tick ?? undefined);
  return tickLabels(ticks, a.unit, a.log, style);
}

export function plotRect(w: number, h: number, dpr: number, hasRight: boolean, xLabels: boolean, style: PlotStyle, models?: PaneModel[], measure?: Measure): PlotRect {
  const t = style.legendBand ?? 10;
  let bottom = xLabels ? 26 + (style.id === "publication" ? 18 : 0) : 10;
  if (style.legendBand && xLabels) bottom = style.xLabelGap + style.tickSize + 4;
  const b = Math.max(t + 10, h - bottom);
  let left = 76;
  let right = hasRight ? 74 : 16;
  if (style.fitMargins && models) {
    const width = measure ?? ((s: string) => s.length * style.tickSize * 0.62);
    const widest = (axis: 0 | 1) => Math.max(0, ...models.flatMap((m) => axisLabelsOf(m, axis, b - t, style).map(width)));
    left = Math.ceil(1.5 + widest(0) + style.labelGap);
    right = hasRight ? Math.ceil(1.5 + widest(1) + style.labelGap) : 20;
  }
  const l = left;
  const r = Math.max(l + 10, w - right);
  return { w, h, dpr, l, t, r, b };
}

export interface Scales {
  x: PlotScale;
  y: [PlotScale | null, PlotScale | null];
}

export function paneScales(rect: PlotRect, m: PaneModel): Scales {
  const ys = m.axes.map((a) => (a ? new PlotScale(a.range.min, a.range.max, a.log, rect.b, rect.t) : null)) as Scales["y"];
  return { x: new PlotScale(m.x.min, m.x.max, m.xLog, rect.l, rect.r), y: ys };
}

// ---- decimation ----

export interface VertexBuffer {
  x: Float64Array;
  y: Float64Array;
  n: number;
  decimated: boolean;
}

export function vertexBuffer(): VertexBuffer {
  return { x: new Float64Array(1024), y: new Float64Array(1024), n: 0, decimated: false };
}

const CLAMP = 1e6;

function push(buf: VertexBuffer, px: number, py: number): void {
  if (buf.n >= buf.x.length) {
    const x = new Float64Array(buf.x.length * 2);
    const y = new Float64Array(buf.y.length * 2);
    x.set(buf.x);
    y.set(buf.y);
    buf.x = x;
    buf.y = y;
  }
  buf.x[buf.n] = px;
  buf.y[buf.n] = py;
  buf.n++;
}

function toDevice(s: PlotScale, v: number, dpr: number, positive: boolean): number {
  if (!Number.isFinite(v) || (positive && v <= 0)) return NaN;
  const p = s.toPx(v) * dpr;
  return p > CLAMP ? CLAMP : p < -CLAMP ? -CLAMP : p;
}

/**
 * Device-pixel vertices of a series in view. A monotonic series holding more
 * than two samples per pixel column gives at most four per column: first,
 * minimum and maximum in the order the values travel, and last. NaN vertices
 * break the line.
 */
export function decimate(s: Series, xs: PlotScale, ys: PlotScale, dpr: number, buf: VertexBuffer): VertexBuffer {
  buf.n = 0;
  buf.decimated = false;
  const n = s.x.length;
  if (!n) return buf;
  const ylog = ys.log;
  const xlog = xs.log;
  if (!s.monotonic) {
    for (let i = 0; i < n; i++) {
      const px = toDevice(xs, s.x[i], dpr, xlog);
      const py = toDevice(ys, s.y[i], dpr, ylog);
      push(buf, Number.isNaN(py) ? NaN : px, Number.isNaN(px) ? NaN : py);
    }
    return buf;
  }
  const lo = Math.min(xs.min, xs.max);
  const hi = Math.max(xs.min, xs.max);
  // The window widened by one sample on each side.
  const i0 = Math.max(0, lowerBound(s.x, lo) - 1);
  const i1 = Math.min(n, upperBound(s.x, hi, i0) + 1);
  const cols = Math.max(1, Math.round(Math.abs(xs.p1 - xs.p0) * dpr));
  const point = (i: number) => {
    push(buf, toDevice(xs, s.x[i], dpr, xlog), toDevice(ys, s.y[i], dpr, ylog));
  };
  if (i1 - i0 <= 2 * cols) {
    for (let i = i0; i < i1; i++) point(i);
    return buf;
  }
  buf.decimated = true;
  const pyr = s.pyramid();
  const left = Math.min(xs.p0, xs.p1) * dpr;
  point(i0);
  let a = i0 + 1;
  const end = i1 - 1;
  for (let c = 0; c < cols && a < end; c++) {
    const edge = xs.fromPx((left + c + 1) / dpr);
    let b = lowerBound(s.x, edge, a, end);
    if (c === cols - 1) b = end;
    if (b <= a) continue;
    const cx = left + c + 0.5;
    const first = s.y[a];
    const last = s.y[b - 1];
    const { min, max } = pyr.range(a, b);
    const py = (v: number) => toDevice(ys, v, dpr, ylog);
    push(buf, cx, py(first));
    if (b - a > 2) {
      if (last >= first) {
        push(buf, cx, py(min));
        push(buf, cx, py(max));
      } else {
        push(buf, cx, py(max));
        push(buf, cx, py(min));
      }
    }
    if (b - a > 1) push(buf, cx, py(last));
    a = b;
  }
  point(end);
  return buf;
}

// ---- logic lanes ----

export function laneRects(top: number, bottom: number, count: number): { top: number; bottom: number }[] {
  const h = Math.max(18, Math.min(40, (bottom - top) / Math.max(1, count)));
  const out: { top: number; bottom: number }[] = [];
  for (let i = 0; i < count; i++) {
    const t = top + i * h;
    if (t + 18 > bottom + 0.5) break;
    out.push({ top: t, bottom: Math.min(bottom, t + h) });
  }
  return out;
}

export function laneAt(lanes: { top: number; bottom: number }[], y: number): number {
  return lanes.findIndex((l) => y >= l.top && y < l.bottom);
}

export interface LogicSegment {
  x0: number;
  x1: number;
  /** A settled value, or a band of changes narrower than a pixel. */
  state: "0" | "1" | "X" | "Z" | "bus" | "band";
  text: string;
}

/** A digital trace in view, as segments of at least one device pixel. */
export function logicSegments(trace: DigitalTrace, xs: PlotScale, dpr: number, radix: Radix = "hex"): LogicSegment[] {
  const out: LogicSegment[] = [];
  const n = trace.t.length;
  if (!n) return out;
  const lo = Math.min(xs.min, xs.max);
  const hi = Math.max(xs.min, xs.max);
  const left = xs.toPx(lo) * dpr;
  const right = xs.toPx(hi) * dpr;
  let i = Math.max(0, digitalIndexAt(trace, lo));
  while (i < n) {
    const start = Math.max(left, i === 0 ? left : xs.toPx(trace.t[i]) * dpr);
    if (start >= right) break;
    let j = i + 1;
    const stop = () => (j < n ? Math.min(right, xs.toPx(trace.t[j]) * dpr) : right);
    if (stop() - start < 1 && j < n) {
      // Values held for less than a pixel become one band up to the first that lasts.
      let k = j;
      while (k < n - 1 && (xs.toPx(trace.t[k + 1]) - xs.toPx(trace.t[k])) * dpr < 1) k++;
      out.push({ x0: start, x1: Math.max(start + 1, Math.min(right, xs.toPx(trace.t[k]) * dpr)), state: "band", text: "" });
      i = k;
      continue;
    }
    const v = { a: trace.a[i] ?? 0n, b: trace.b[i] ?? 0n };
    const c = classifyDigital(trace, v);
    const state = typeof c === "bigint" ? "bus" : trace.width > 1 && (c === "0" || c === "1") ? "bus" : c;
    out.push({ x0: start, x1: stop(), state, text: typeof c === "bigint" ? formatDigital(trace, v, radix) : c });
    i = j;
  }
  // Neighbouring bands merge into one.
  const merged: LogicSegment[] = [];
  for (const s of out) {
    const prev = merged[merged.length - 1];
    if (prev && prev.state === "band" && s.state === "band" && s.x0 - prev.x1 < 1) prev.x1 = s.x1;
    else merged.push(s);
  }
  return merged;
}

// ---- drawing ----

/** A point a cursor reads: its y on an axis, and its own x on X–Y plots. */
export interface CursorPoint {
  x: number | null;
  y: number;
  axis: 0 | 1;
}

export interface CursorMark {
  x: number | null;
  index: 0 | 1;
  points?: CursorPoint[];
}

/** A min/max mark of the min/max drag, in CSS pixels. */
export interface MinMaxMark {
  x: number;
  y: number;
  label: "min" | "max";
}

export interface DrawOptions {
  ds: WaveDataset;
  colors: PlotColours;
  grid: boolean;
  markPoints: boolean;
  xLabels: boolean;
  activeTrace: string | null;
  hoverRun: number | null;
  hoverTrace: string | null;
  box: { x0: number; y0: number; x1: number; y1: number } | null;
  stepLegend: string[] | null;
  traceWidth: number;
  buffers: VertexBuffer[];
  /** Cursors in this pane: which of the two, their x (none on X–Y plots) and the points they read. */
  cursors?: CursorMark[];
  cursorWidth?: number;
  annotations?: Annotation[];
  selectedAnnotation?: string | null;
  marks?: MinMaxMark[];
}

const ANNOTATION_DASH: Record<Annotation["style"], number[]> = { solid: [], dash: [7, 4], dot: [1.5, 3], dashdot: [7, 3, 1.5, 3] };

/** An annotation's two points in CSS pixels, or nothing without a left axis. */
function annotationPoints(sc: Scales, a: Annotation): [number, number, number, number] | null {
  const y = sc.y[0];
  if (!y) return null;
  return [sc.x.toPx(a.x1), y.toPx(a.y1), sc.x.toPx(a.x2), y.toPx(a.y2)];
}

function drawAnnotations(ctx: CanvasRenderingContext2D, rect: PlotRect, sc: Scales, list: Annotation[], selected: string | null, o: DrawOptions): void {
  const c = o.colors;
  ctx.save();
  ctx.beginPath();
  ctx.rect(rect.l, rect.t, rect.r - rect.l, rect.b - rect.t);
  ctx.clip();
  for (const a of list) {
    const p = annotationPoints(sc, a);
    if (!p || !p.every(Number.isFinite)) continue;
    const [x1, y1, x2, y2] = p;
    const colour = a.color ?? c.fg;
    ctx.strokeStyle = colour;
    ctx.fillStyle = colour;
    ctx.lineWidth = 1.4;
    ctx.setLineDash(ANNOTATION_DASH[a.style] ?? []);
    if (a.kind === "text") {
      const size = a.size ?? 12;
      ctx.font = `${size}px ${c.style.font}`;
      (a.text ?? "").split("\n").forEach((line, i) => ctx.fillText(line, x1, y1 + i * (size + 3)));
    } else if (a.kind === "box") ctx.strokeRect(Math.min(x1, x2), Math.min(y1, y2), Math.abs(x2 - x1), Math.abs(y2 - y1));
    else if (a.kind === "ellipse") {
      ctx.beginPath();
      ctx.ellipse((x1 + x2) / 2, (y1 + y2) / 2, Math.abs(x2 - x1) / 2, Math.abs(y2 - y1) / 2, 0, 0, 2 * Math.PI);
      ctx.stroke();
    } else {
      ctx.beginPath();
      ctx.moveTo(x1, y1);
      ctx.lineTo(x2, y2);
      ctx.stroke();
      if (a.kind === "arrow") {
        const ang = Math.atan2(y2 - y1, x2 - x1);
        ctx.setLineDash([]);
        ctx.beginPath();
        ctx.moveTo(x2, y2);
        ctx.lineTo(x2 - 10 * Math.cos(ang - 0.4), y2 - 10 * Math.sin(ang - 0.4));
        ctx.lineTo(x2 - 10 * Math.cos(ang + 0.4), y2 - 10 * Math.sin(ang + 0.4));
        ctx.closePath();
        ctx.fill();
      }
    }
    ctx.setLineDash([]);
    if (a.id === selected) {
      ctx.fillStyle = c.accent;
      for (const [hx, hy] of a.kind === "text" ? [[x1, y1]] : [[x1, y1], [x2, y2]]) ctx.fillRect(hx - 3, hy - 3, 6, 6);
    }
  }
  ctx.restore();
}

/** The annotation under a point (the last drawn first) and the handle hit: 0 start, 1 end, null the body. */
export function hitAnnotation(sc: Scales, list: Annotation[], x: number, y: number, tol = 5): { id: string; handle: 0 | 1 | null } | null {
  for (let i = list.length - 1; i >= 0; i--) {
    const a = list[i];
    const p = annotationPoints(sc, a);
    if (!p || !p.every(Number.isFinite)) continue;
    const [x1, y1, x2, y2] = p;
    if (Math.hypot(x - x1, y - y1) <= tol + 1) return { id: a.id, handle: 0 };
    if (a.kind !== "text" && Math.hypot(x - x2, y - y2) <= tol + 1) return { id: a.id, handle: 1 };
    let body = false;
    if (a.kind === "text") {
      const size = a.size ?? 12;
      const lines = (a.text ?? "").split("\n");
      const w = Math.max(...lines.map((l) => l.length)) * size * 0.55;
      body = x >= x1 - tol && x <= x1 + w + tol && y >= y1 - size - tol && y <= y1 + (lines.length - 1) * (size + 3) + tol;
    } else if (a.kind === "line" || a.kind === "arrow") body = segmentDistance(x, y, x1, y1, x2, y2) <= tol;
    else if (a.kind === "box") {
      const [l, r, t, b] = [Math.min(x1, x2), Math.max(x1, x2), Math.min(y1, y2), Math.max(y1, y2)];
      body = [segmentDistance(x, y, l, t, r, t), segmentDistance(x, y, r, t, r, b), segmentDistance(x, y, l, b, r, b), segmentDistance(x, y, l, t, l, b)].some((d) => d <= tol);
    } else {
      const rx = Math.abs(x2 - x1) / 2;
      const ry = Math.abs(y2 - y1) / 2;
      if (rx > 0 && ry > 0) body = Math.abs(Math.hypot((x - (x1 + x2) / 2) / rx, (y - (y1 + y2) / 2) / ry) - 1) * Math.min(rx, ry) <= tol;
    }
    if (body) return { id: a.id, handle: null };
  }
  return null;
}

const px = (v: number, dpr: number) => (Math.round(v * dpr) + 0.5) / dpr;

export function lineLabel(name: string, quantity: string, unit: string): string {
  const u = unit ? ` (${unit})` : "";
  switch (quantity) {
    case "db":
    case "mag":
      return `|${name}|${u}`;
    case "phase":
    case "phaseU":
      return `∠${name}${u}`;
    case "gd":
      return `τg ${name}${u}`;
    case "re":
      return `Re ${name}`;
    case "im":
      return `Im ${name}`;
  }
  return name;
}

/** The labels of a trace's lines when it has two or more, with their dashed flags. */
export function lineLabels(m: PaneModel, traceId: string, name: string): { label: string; dashed: boolean }[] {
  const lines = m.lines.filter((l) => l.trace.id === traceId);
  if (lines.length < 2) return [];
  return lines.map((l) => ({ label: lineLabel(name, l.quantity, l.unit), dashed: l.dashed }));
}

/**
 * A tick step set by a plot settings file, while it still suits the axis: at
 * least two ticks in view and no more than one per 30 pixels. After a zoom
 * that leaves it one label or a crowd, ticks are chosen anew.
 */
export function keptTick(step: number | null | undefined, min: number, max: number, log: boolean, pixels: number): number | null {
  if (!step || !(step > 0) || log) return step ?? null;
  const count = Math.abs(max - min) / step;
  return count >= 2 && count <= Math.max(2, pixels / 30) ? step : null;
}

function drawTicksAndGrid(ctx: CanvasRenderingContext2D, rect: PlotRect, m: PaneModel, sc: Scales, o: DrawOptions): { xt: Ticks; yt: (Ticks | null)[] } {
  const c = o.colors;
  const st = c.style;
  const { l, t, r, b, dpr } = rect;
  const xt = xAxisTicks(m.x.min, m.x.max, m.xLog, r - l, keptTick(m.xTick, m.x.min, m.x.max, m.xLog, r - l) ?? undefined);
  const yt = m.axes.map((a, i) => (a && !(i === 0 && m.logic) ? yAxisTicks(a.range.min, a.range.max, a.log, b - t, keptTick(a.tick, a.range.min, a.range.max, a.log, b - t) ?? undefined) : null));
  const inside = (v: number, a: number, z: number) => v > Math.min(a, z) + 0.5 && v < Math.max(a, z) - 0.5;
  ctx.lineWidth = 1 / dpr;
  if (o.grid) {
    const minorColour = st.minorAlpha >= 1 ? c.grid : mix(c.grid, c.bg, 1 - st.minorAlpha);
    const minorX = st.minorGrid === "all" || (st.minorGrid === "log" && m.xLog);
    const minorY = yt[0] && (st.minorGrid === "all" || (st.minorGrid === "log" && m.axes[0]?.log));
    const vline = (v: number) => {
      const x = px(sc.x.toPx(v), dpr);
      if (inside(x, l, r)) {
        ctx.moveTo(x, t);
        ctx.lineTo(x, b);
      }
    };
    const hline = (s: PlotScale, v: number) => {
      const y = px(s.toPx(v), dpr);
      if (inside(y, t, b)) {
        ctx.moveTo(l, y);
        ctx.lineTo(r, y);
      }
    };
    if (minorX || minorY) {
      ctx.strokeStyle = minorColour;
      ctx.setLineDash(st.minorDash);
      ctx.beginPath();
      if (minorX) xt.minor.forEach(vline);
      if (minorY && sc.y[0]) yt[0]!.minor.forEach((v) => hline(sc.y[0]!, v));
      ctx.stroke();
    }
    ctx.strokeStyle = c.grid;
    ctx.setLineDash(st.gridDash);
    ctx.beginPath();
    xt.major.forEach(vline);
    if (yt[0] && sc.y[0]) yt[0].major.forEach((v) => hline(sc.y[0]!, v));
    ctx.stroke();
    ctx.setLineDash([]);
  }
  // frame
  ctx.strokeStyle = c.axis;
  ctx.strokeRect(px(l, dpr), px(t, dpr), px(r, dpr) - px(l, dpr), px(b, dpr) - px(t, dpr));
  // ticks
  const dir = st.tickDir === "in" ? -1 : 1;
  const minorLen = st.tickDir === "in" ? 2.5 : 2;
  ctx.beginPath();
  const xTick = (v: number, len: number) => {
    const x = px(sc.x.toPx(v), dpr);
    if (!inside(x, l - 1, r + 1)) return;
    ctx.moveTo(x, b);
    ctx.lineTo(x, b + dir * len);
    if (st.mirrorTicks) {
      ctx.moveTo(x, t);
      ctx.lineTo(x, t - dir * len);
    }
  };
  xt.major.forEach((v) => xTick(v, st.tickLen));
  xt.minor.forEach((v) => xTick(v, minorLen));
  const yTick = (s: PlotScale, v: number, len: number, side: 0 | 1, mirror: boolean) => {
    const y = px(s.toPx(v), dpr);
    if (!inside(y, t - 1, b + 1)) return;
    const x = side === 0 ? l : r;
    const d = side === 0 ? -dir : dir;
    ctx.moveTo(x, y);
    ctx.lineTo(x + d * len, y);
    if (mirror) {
      ctx.moveTo(r, y);
      ctx.lineTo(r + dir * len, y);
    }
  };
  for (const a of [0, 1] as const) {
    const s = sc.y[a];
    const ticks = yt[a];
    if (!s || !ticks) continue;
    const mirror = a === 0 && !m.axes[1] && st.mirrorTicks;
    ticks.major.forEach((v) => yTick(s, v, st.tickLen, a, mirror));
    if (st.tickDir === "in") ticks.minor.forEach((v) => yTick(s, v, minorLen, a, mirror));
  }
  ctx.stroke();
  return { xt, yt };
}

function drawLabels(ctx: CanvasRenderingContext2D, rect: PlotRect, m: PaneModel, sc: Scales, o: DrawOptions, xt: Ticks, yt: (Ticks | null)[]): void {
  const c = o.colors;
  const st = c.style;
  const { l, t, r, b, w, h } = rect;
  ctx.fillStyle = c.text;
  ctx.font = tickFont(st);
  if (o.xLabels) {
    const labels = tickLabels(xt, m.xUnit, m.xLog, st);
    ctx.textAlign = "left";
    ctx.textBaseline = "top";
    let prevEnd = -Infinity;
    xt.major.forEach((v, i) => {
      const x = sc.x.toPx(v);
      if (x < l - 0.5 || x > r + 0.5) return;
      const tw = ctx.measureText(labels[i]).width;
      // Never past the canvas's left edge: the first label ("0ms") reads whole.
      let x0 = Math.max(l - 30, 2, x - tw / 2);
      x0 = Math.min(x0, w - 2 - tw);
      if (x0 < prevEnd + 8) return;
      ctx.fillText(labels[i], x0, b + st.xLabelGap);
      prevEnd = x0 + tw;
    });
  }
  ctx.textBaseline = "middle";
  for (const a of [0, 1] as const) {
    const s = sc.y[a];
    const ticks = yt[a];
    const axis = m.axes[a];
    if (!s || !ticks || !axis) continue;
    const labels = tickLabels(ticks, axis.unit, axis.log, st);
    ctx.textAlign = a === 0 ? "right" : "left";
    let prev = Infinity;
    ticks.major.forEach((v, i) => {
      let y = s.toPx(v);
      if (y < t - 0.5 || y > b + 0.5) return;
      y = Math.max(7, Math.min(h - 7, y));
      if (Math.abs(prev - y) < 13) return;
      ctx.fillText(labels[i], a === 0 ? l - st.labelGap : r + st.labelGap, y);
      prev = y;
    });
  }
  if (st.titleSize) {
    ctx.font = `${st.titleSize}px ${st.font}`;
    ctx.textAlign = "center";
    const cut = (text: string, room: number) => {
      if (ctx.measureText(text).width <= room) return text;
      let s = text;
      while (s.length > 1 && ctx.measureText(s + "…").width > room) s = s.slice(0, -1);
      return s + "…";
    };
    for (const a of [0, 1] as const) {
      const axis = m.axes[a];
      const ticks = yt[a];
      if (!axis || !ticks) continue;
      const text = cut(axisTitle(axis.label, axis.unit, tickPrefix(ticks, axis.unit, axis.log).prefix), b - t);
      ctx.save();
      ctx.translate(a === 0 ? 9 : w - 9, (t + b) / 2);
      ctx.rotate(-Math.PI / 2);
      ctx.textBaseline = a === 0 ? "top" : "bottom";
      ctx.fillText(text, 0, 0);
      ctx.restore();
    }
    if (o.xLabels) {
      ctx.textBaseline = "top";
      ctx.fillText(cut(axisTitle(m.xLabel, m.xUnit, tickPrefix(xt, m.xUnit, m.xLog).prefix), r - l), (l + r) / 2, b + st.labelGap + st.tickSize + 6);
    }
  }
}

function strokeBuffer(ctx: CanvasRenderingContext2D, buf: VertexBuffer, dpr: number, solid: boolean): void {
  // A dash pattern starts anew with every piece of a path: only a solid line may be cut into columns.
  if (buf.decimated && solid) return strokeColumns(ctx, buf, dpr);
  ctx.beginPath();
  let pen = false;
  for (let i = 0; i < buf.n; i++) {
    const x = buf.x[i];
    const y = buf.y[i];
    if (Number.isNaN(x) || Number.isNaN(y)) {
      pen = false;
      continue;
    }
    if (pen) ctx.lineTo(x / dpr, y / dpr);
    else ctx.moveTo(x / dpr, y / dpr);
    pen = true;
  }
  ctx.stroke();
}

/**
 * A decimated line: the vertices of a pixel column all lie on one x, so the
 * line there covers the column from its lowest to its highest vertex. One
 * bar per column and the joins from column to column cover the same pixels
 * as the zigzag through the column's vertices, at half the canvas's cost.
 */
export function strokeColumns(ctx: CanvasRenderingContext2D, buf: VertexBuffer, dpr: number): void {
  ctx.beginPath();
  let i = 0;
  // The last vertex of the column before, while the line goes on.
  let fromX = NaN;
  let fromY = NaN;
  while (i < buf.n) {
    const x = buf.x[i];
    if (Number.isNaN(x) || Number.isNaN(buf.y[i])) {
      fromX = NaN;
      i++;
      continue;
    }
    const first = buf.y[i];
    let lo = first;
    let hi = first;
    let last = first;
    let j = i + 1;
    for (; j < buf.n && buf.x[j] === x && !Number.isNaN(buf.y[j]); j++) {
      last = buf.y[j];
      if (last < lo) lo = last;
      if (last > hi) hi = last;
    }
    if (!Number.isNaN(fromX)) {
      ctx.moveTo(fromX / dpr, fromY / dpr);
      ctx.lineTo(x / dpr, first / dpr);
    }
    if (hi > lo) {
      ctx.moveTo(x / dpr, lo / dpr);
      ctx.lineTo(x / dpr, hi / dpr);
    }
    fromX = x;
    fromY = last;
    i = j;
  }
  ctx.stroke();
}

// The canvas cuts a dashed line into one piece per dash, so a dense line
// (a fast square wave over millions of samples fills every pixel column from
// rail to rail) made a frame take seconds. Past this many dashes a line is
// drawn solid: it is a filled band either way.
const MAX_DASHES = 4000;

/** The dash pattern a line of these vertices is stroked with: none when it would cut it into too many dashes. */
export function lineDash(buf: VertexBuffer, dpr: number, dash: number[]): number[] {
  const period = dash.reduce((a, d) => a + d, 0);
  if (!(period > 0)) return dash;
  const most = MAX_DASHES * period * dpr;
  let length = 0;
  for (let i = 1; i < buf.n; i++) {
    const dx = buf.x[i] - buf.x[i - 1];
    const dy = buf.y[i] - buf.y[i - 1];
    const d = Math.sqrt(dx * dx + dy * dy);
    if (d === d) length += d;
    if (length > most) return [];
  }
  return dash;
}

function drawTraces(ctx: CanvasRenderingContext2D, rect: PlotRect, m: PaneModel, sc: Scales, cache: SeriesCache, o: DrawOptions): void {
  const c = o.colors;
  const dpr = rect.dpr;
  const stepped = m.runs.length > 1;
  const baseWidth = c.style.traceWidth !== null ? (c.style.traceWidth * o.traceWidth) / 1.25 : o.traceWidth;
  const order = [...m.lines].sort((a, b) => Number(a.trace.id === o.activeTrace) - Number(b.trace.id === o.activeTrace));
  const traceIndex = new Map(m.pane.traces.map((t, i) => [t.id, i]));
  let bi = 0;
  ctx.save();
  ctx.beginPath();
  ctx.rect(rect.l, rect.t, rect.r - rect.l, rect.b - rect.t);
  ctx.clip();
  for (const line of order) {
    const ys = sc.y[line.axis];
    if (!ys) continue;
    const active = line.trace.id === o.activeTrace;
    const phase = line.dashed && line.axis === 1;
    const dash = line.dashed && !phase ? [2, 2] : traceDash(traceIndex.get(line.trace.id) ?? 0, phase, stepped && m.pane.traces.length > 1, c.style);
    const hovering = o.hoverTrace === line.trace.id && o.hoverRun !== null && stepped;
    const runs = hovering ? [...m.runs.filter((r) => r !== o.hoverRun), o.hoverRun!] : m.runs;
    for (const run of runs) {
      const s = cache.getXY(run, line.xs, line.varIdx, line.quantity);
      const buf = (o.buffers[bi++] ??= vertexBuffer());
      decimate(s, sc.x, ys, dpr, buf);
      let width = baseWidth;
      if (active && !stepped && c.style.id !== "classic") width *= 1.28;
      if (hovering && run === o.hoverRun) width *= 1.9;
      ctx.globalAlpha = hovering && run !== o.hoverRun ? 0.6 : 1;
      ctx.strokeStyle = stepColour(c, line.trace, m.runs.indexOf(run) >= 0 ? run : 0, stepped ? m.stepCount : 1);
      ctx.lineWidth = width;
      ctx.lineJoin = buf.decimated ? "bevel" : "round";
      const pattern = lineDash(buf, dpr, dash);
      ctx.setLineDash(pattern);
      strokeBuffer(ctx, buf, dpr, pattern.length === 0);
      if (o.markPoints && !buf.decimated && s.x.length < 20000) {
        ctx.fillStyle = ctx.strokeStyle;
        for (let i = 0; i < buf.n; i++) {
          if (Number.isNaN(buf.x[i]) || Number.isNaN(buf.y[i])) continue;
          ctx.beginPath();
          ctx.arc(buf.x[i] / dpr, buf.y[i] / dpr, 2.1, 0, 2 * Math.PI);
          ctx.fill();
        }
      }
    }
  }
  ctx.globalAlpha = 1;
  ctx.setLineDash([]);
  ctx.restore();
}

function hatch(ctx: CanvasRenderingContext2D, x0: number, x1: number, top: number, bottom: number): void {
  ctx.save();
  ctx.beginPath();
  ctx.rect(x0, top, x1 - x0, bottom - top);
  ctx.clip();
  ctx.fillStyle = "rgba(229, 72, 77, 0.18)";
  ctx.fillRect(x0, top, x1 - x0, bottom - top);
  ctx.strokeStyle = "rgba(229, 72, 77, 0.75)";
  ctx.lineWidth = 1;
  ctx.beginPath();
  for (let x = x0 - (bottom - top); x < x1; x += 5) {
    ctx.moveTo(x, bottom);
    ctx.lineTo(x + (bottom - top), top);
  }
  ctx.stroke();
  ctx.strokeStyle = "#e5484d";
  ctx.beginPath();
  ctx.moveTo(x0, top);
  ctx.lineTo(x1, top);
  ctx.moveTo(x0, bottom);
  ctx.lineTo(x1, bottom);
  ctx.stroke();
  ctx.restore();
}

function drawLogic(ctx: CanvasRenderingContext2D, rect: PlotRect, m: PaneModel, sc: Scales, o: DrawOptions): void {
  const traces = m.logic ?? [];
  const c = o.colors;
  const lanes = laneRects(rect.t, rect.b, traces.length);
  const dpr = rect.dpr;
  const run = m.runs[0] ?? 0;
  ctx.save();
  lanes.forEach((lane, i) => {
    const tr = traces[i];
    const colour = c.trace(tr.color, tr.rgb);
    if (tr.id === o.activeTrace && traces.length > 1) {
      ctx.globalAlpha = 0.06;
      ctx.fillStyle = colour;
      ctx.fillRect(rect.l, lane.top, rect.r - rect.l, lane.bottom - lane.top);
      ctx.globalAlpha = 1;
    }
    if (i > 0) {
      ctx.strokeStyle = c.grid;
      ctx.lineWidth = 1 / dpr;
      ctx.beginPath();
      ctx.moveTo(rect.l, px(lane.top, dpr));
      ctx.lineTo(rect.r, px(lane.top, dpr));
      ctx.stroke();
    }
    const inset = Math.max(2, Math.min(7, 0.2 * (lane.bottom - lane.top)));
    const hi = lane.top + inset;
    const lo = lane.bottom - inset;
    const mid = (hi + lo) / 2;
    const trace = findDigitalTrace(o.ds, run, tr.name);
    ctx.font = tickFont(c.style, 400);
    ctx.textBaseline = "middle";
    ctx.textAlign = "right";
    ctx.fillStyle = colour;
    let name = tr.name;
    while (name.length > 1 && ctx.measureText(name).width > rect.l - 8) name = name.slice(0, -2) + "…";
    ctx.fillText(name, rect.l - 6, mid);
    if (!trace) return;
    ctx.strokeStyle = colour;
    ctx.fillStyle = colour;
    ctx.lineWidth = 1.25;
    const segs = logicSegments(trace, sc.x, dpr, tr.radix);
    let prevY: number | null = null;
    for (const s of segs) {
      const x0 = s.x0 / dpr;
      const x1 = s.x1 / dpr;
      if (s.state === "band") {
        ctx.globalAlpha = 0.45;
        ctx.fillRect(x0, hi, Math.max(1 / dpr, x1 - x0), lo - hi);
        ctx.globalAlpha = 1;
        prevY = null;
        continue;
      }
      if (s.state === "X") {
        hatch(ctx, x0, x1, hi, lo);
        prevY = null;
        continue;
      }
      if (s.state === "Z") {
        ctx.setLineDash([4, 3]);
        ctx.beginPath();
        ctx.moveTo(x0, mid);
        ctx.lineTo(x1, mid);
        ctx.stroke();
        ctx.setLineDash([]);
        prevY = null;
        continue;
      }
      if (s.state === "bus") {
        const slant = Math.min(3, (x1 - x0) / 2);
        ctx.beginPath();
        ctx.moveTo(x0, mid);
        ctx.lineTo(x0 + slant, hi);
        ctx.lineTo(x1 - slant, hi);
        ctx.lineTo(x1, mid);
        ctx.lineTo(x1 - slant, lo);
        ctx.lineTo(x0 + slant, lo);
        ctx.closePath();
        ctx.stroke();
        const room = x1 - x0 - 2 * slant;
        if (room >= 6 && ctx.measureText(s.text).width <= room) {
          ctx.textAlign = "center";
          ctx.fillText(s.text, (x0 + x1) / 2, mid);
        }
        continue;
      }
      const y = s.state === "1" ? hi : lo;
      ctx.beginPath();
      if (prevY !== null && prevY !== y) {
        ctx.moveTo(x0, prevY);
        ctx.lineTo(x0, y);
      } else ctx.moveTo(x0, y);
      ctx.lineTo(x1, y);
      ctx.stroke();
      prevY = y;
    }
  });
  if (lanes.length < traces.length) {
    ctx.fillStyle = c.text;
    ctx.textAlign = "right";
    ctx.textBaseline = "bottom";
    ctx.fillText(`+${traces.length - lanes.length} more`, rect.l - 6, rect.b);
  }
  ctx.restore();
}

/** Lines wholly above or below their axis over the visible x window. */
export function offScale(m: PaneModel, cache: SeriesCache): { line: Line; above: boolean }[] {
  const out: { line: Line; above: boolean }[] = [];
  const seen = new Set<string>();
  for (const line of m.lines) {
    const axis = m.axes[line.axis];
    if (!axis || seen.has(line.trace.id + line.quantity)) continue;
    let min = Infinity;
    let max = -Infinity;
    for (const r of m.runs) {
      const s = cache.getXY(r, line.xs, line.varIdx, line.quantity);
      const lo = lowerBound(s.x, m.x.min);
      const hi = lowerBound(s.x, m.x.max);
      if (!s.monotonic || hi <= lo) continue;
      const e = s.pyramid().range(lo, hi);
      min = Math.min(min, e.min);
      max = Math.max(max, e.max);
    }
    if (!Number.isFinite(min)) continue;
    seen.add(line.trace.id + line.quantity);
    if (min > axis.range.max) out.push({ line, above: true });
    else if (max < axis.range.min) out.push({ line, above: false });
  }
  return out;
}

function drawBadges(ctx: CanvasRenderingContext2D, rect: PlotRect, m: PaneModel, cache: SeriesCache, o: DrawOptions): void {
  const c = o.colors;
  const stepped = m.runs.length > 1;
  let topX = rect.l + 6;
  let botX = rect.l + 6;
  ctx.font = `600 10px ${c.style.font}`;
  ctx.textBaseline = "middle";
  ctx.textAlign = "left";
  for (const { line, above } of offScale(m, cache)) {
    const text = `${above ? "▲" : "▼"} ${line.trace.name}`;
    const w = ctx.measureText(text).width + 12;
    const x = above ? topX : botX;
    const y = above ? rect.t + 4 : rect.b - 20;
    const colour = legendColour(c, line.trace, stepped);
    ctx.globalAlpha = 0.85;
    ctx.fillStyle = c.bg;
    ctx.beginPath();
    // Older web views lack roundRect; a plain pill outline serves there.
    if (typeof ctx.roundRect === "function") ctx.roundRect(x, y, w, 16, 8);
    else ctx.rect(x, y, w, 16);
    ctx.fill();
    ctx.globalAlpha = 1;
    ctx.strokeStyle = colour;
    ctx.lineWidth = 1;
    ctx.stroke();
    ctx.fillStyle = colour;
    ctx.fillText(text, x + 6, y + 8);
    if (above) topX += w + 6;
    else botX += w + 6;
  }
}

function drawStepLegend(ctx: CanvasRenderingContext2D, rect: PlotRect, m: PaneModel, labels: string[], o: DrawOptions): void {
  const c = o.colors;
  const trace = m.pane.traces[0];
  if (!trace) return;
  const shown = m.runs.slice(0, 24);
  ctx.font = `11px ${c.style.font}`;
  const widest = Math.max(...shown.map((r) => ctx.measureText(labels[r] ?? "").width));
  const more = m.runs.length - shown.length;
  const w = widest + 16 + 20;
  const h = (shown.length + (more > 0 ? 1 : 0)) * 15 + 8;
  const x = rect.r - 8 - w;
  const y = rect.t + 8;
  ctx.globalAlpha = 0.9;
  ctx.fillStyle = c.bg;
  ctx.fillRect(x, y, w, h);
  ctx.globalAlpha = 1;
  ctx.strokeStyle = c.axis;
  ctx.lineWidth = 1;
  ctx.strokeRect(x, y, w, h);
  ctx.textBaseline = "middle";
  ctx.textAlign = "left";
  shown.forEach((r, i) => {
    const yy = y + 4 + i * 15 + 7.5;
    ctx.strokeStyle = stepColour(c, trace, r, m.stepCount);
    ctx.beginPath();
    ctx.moveTo(x + 4, yy);
    ctx.lineTo(x + 20, yy);
    ctx.stroke();
    ctx.fillStyle = c.text;
    ctx.fillText(labels[r] ?? "", x + 24, yy);
  });
  if (more > 0) {
    ctx.fillStyle = c.text;
    ctx.fillText(`… ${more} more`, x + 4, y + 4 + shown.length * 15 + 7.5);
  }
}

// ---- cursors ----

function cursorMarker(ctx: CanvasRenderingContext2D, rect: PlotRect, o: DrawOptions, index: 0 | 1, x: number, y: number): void {
  const c = o.colors;
  const st = c.style;
  const digit = String(index + 1);
  const colour = c.cursor[index];
  if (st.cursorMarker === "number") {
    ctx.font = tickFont({ ...st, tickSize: 11 }, 700);
    ctx.fillStyle = colour;
    ctx.textAlign = "left";
    ctx.textBaseline = "alphabetic";
    ctx.fillText(digit, x + 4, y - 2);
    return;
  }
  const w = st.cursorMarker === "tag" ? 15 : 12;
  const h = st.cursorMarker === "tag" ? 15 : 13;
  // Beside the point, on its left where the right edge would cut it, and inside the plot.
  let bx = x + 5;
  if (bx + w > rect.r) bx = x - 5 - w;
  bx = Math.max(rect.l, Math.min(rect.r - w, bx));
  const by = Math.max(rect.t, Math.min(rect.b - h, y - h / 2));
  ctx.font = tickFont({ ...st, tickSize: 10 }, 700);
  ctx.textAlign = "center";
  ctx.textBaseline = "middle";
  if (st.cursorMarker === "tag") {
    ctx.fillStyle = colour;
    ctx.beginPath();
    if (typeof ctx.roundRect === "function") ctx.roundRect(bx, by, w, h, 3);
    else ctx.rect(bx, by, w, h);
    ctx.fill();
    ctx.fillStyle = c.bg;
    ctx.fillText(digit, bx + w / 2, by + h / 2 + 0.5);
  } else {
    ctx.lineWidth = 0.75;
    ctx.strokeStyle = c.fg;
    ctx.fillStyle = c.bg;
    ctx.beginPath();
    ctx.arc(x, y, 3, 0, 2 * Math.PI);
    ctx.fill();
    ctx.stroke();
    ctx.fillRect(bx, by, w, h);
    ctx.strokeRect(bx, by, w, h);
    ctx.fillStyle = c.fg;
    ctx.fillText(digit, bx + w / 2, by + h / 2 + 0.5);
  }
  ctx.textAlign = "left";
  ctx.textBaseline = "alphabetic";
}

function drawCursors(ctx: CanvasRenderingContext2D, rect: PlotRect, sc: Scales, o: DrawOptions): void {
  const c = o.colors;
  const st = c.style;
  const near = (x: number, y: number, slack: number) => x >= rect.l - slack && x <= rect.r + slack && y >= rect.t - slack && y <= rect.b + slack;
  for (const cur of o.cursors ?? []) {
    const colour = c.cursor[cur.index];
    const cx = cur.x === null ? NaN : sc.x.toPx(cur.x);
    const showX = Number.isFinite(cx) && cx >= rect.l - 0.5 && cx <= rect.r + 0.5;
    const points: { x: number; y: number }[] = [];
    for (const p of cur.points ?? []) {
      const ys = sc.y[p.axis];
      const x = p.x === null ? cx : sc.x.toPx(p.x);
      const y = ys ? ys.toPx(p.y) : NaN;
      if (Number.isFinite(x) && Number.isFinite(y)) points.push({ x, y });
    }
    ctx.strokeStyle = colour;
    ctx.lineWidth = st.cursorMarker === "box" ? Math.min(0.75, o.cursorWidth ?? 1) : (o.cursorWidth ?? 1);
    ctx.setLineDash(st.cursorDash);
    ctx.beginPath();
    if (showX) {
      ctx.moveTo(px(cx, rect.dpr), rect.t);
      ctx.lineTo(px(cx, rect.dpr), rect.b);
    }
    for (const p of points) {
      if (st.cursorHorizontal && p.y >= rect.t - 0.5 && p.y <= rect.b + 0.5) {
        ctx.moveTo(rect.l, px(p.y, rect.dpr));
        ctx.lineTo(rect.r, px(p.y, rect.dpr));
      }
      // An X–Y plot's cursor has no x of its own: each point gets its vertical line.
      if (cur.x === null && p.x >= rect.l - 0.5 && p.x <= rect.r + 0.5) {
        ctx.moveTo(px(p.x, rect.dpr), rect.t);
        ctx.lineTo(px(p.x, rect.dpr), rect.b);
      }
    }
    ctx.stroke();
    ctx.setLineDash([]);
    for (const p of points) if (near(p.x, p.y, 4)) cursorMarker(ctx, rect, o, cur.index, p.x, p.y);
    // A cursor that reads no point (a logic lane) is named at the top of its line.
    if (!points.length && showX) {
      ctx.fillStyle = colour;
      ctx.font = tickFont(st);
      ctx.fillText(String(cur.index + 1), cx + 3, rect.t + 11);
    }
  }
}

export function drawPane(ctx: CanvasRenderingContext2D, rect: PlotRect, m: PaneModel, cache: SeriesCache, o: DrawOptions): void {
  drawPaneBase(ctx, rect, m, cache, o);
  drawPaneOverlay(ctx, rect, m, o);
}

/** Everything of a pane but its cursors, rubber band and min/max marks: what a cursor drag leaves as it is. */
export function drawPaneBase(ctx: CanvasRenderingContext2D, rect: PlotRect, m: PaneModel, cache: SeriesCache, o: DrawOptions): void {
  drawPanePlot(ctx, rect, m, cache, o);
  drawPaneNotes(ctx, rect, m, o);
}

/** The grid, axes, labels and traces: what an annotation drag leaves as it is. */
export function drawPanePlot(ctx: CanvasRenderingContext2D, rect: PlotRect, m: PaneModel, cache: SeriesCache, o: DrawOptions): void {
  const c = o.colors;
  ctx.setTransform(rect.dpr, 0, 0, rect.dpr, 0, 0);
  ctx.fillStyle = c.bg;
  ctx.fillRect(0, 0, rect.w, rect.h);
  const sc = paneScales(rect, m);
  const { xt, yt } = drawTicksAndGrid(ctx, rect, m, sc, o);
  drawLabels(ctx, rect, m, sc, o, xt, yt);
  if (m.logic) drawLogic(ctx, rect, m, sc, o);
  else {
    drawTraces(ctx, rect, m, sc, cache, o);
    drawBadges(ctx, rect, m, cache, o);
  }
}

/** The annotations (the selected one with its handles) and the step legend, over the traces. */
export function drawPaneNotes(ctx: CanvasRenderingContext2D, rect: PlotRect, m: PaneModel, o: DrawOptions): void {
  ctx.setTransform(rect.dpr, 0, 0, rect.dpr, 0, 0);
  if (o.annotations?.length && !m.logic) drawAnnotations(ctx, rect, paneScales(rect, m), o.annotations, o.selectedAnnotation ?? null, o);
  if (o.stepLegend && m.runs.length > 1) drawStepLegend(ctx, rect, m, o.stepLegend, o);
}

/** The cursors, the rubber band and the min/max marks, over a drawn pane. */
export function drawPaneOverlay(ctx: CanvasRenderingContext2D, rect: PlotRect, m: PaneModel, o: DrawOptions): void {
  const c = o.colors;
  ctx.setTransform(rect.dpr, 0, 0, rect.dpr, 0, 0);
  drawCursors(ctx, rect, paneScales(rect, m), o);
  if (o.box) {
    const { x0, y0, x1, y1 } = o.box;
    ctx.fillStyle = c.accent;
    ctx.globalAlpha = 0.1;
    ctx.fillRect(Math.min(x0, x1), Math.min(y0, y1), Math.abs(x1 - x0), Math.abs(y1 - y0));
    ctx.globalAlpha = 1;
    ctx.strokeStyle = c.accent;
    ctx.lineWidth = 1;
    ctx.setLineDash([4, 3]);
    ctx.strokeRect(Math.min(x0, x1), Math.min(y0, y1), Math.abs(x1 - x0), Math.abs(y1 - y0));
    ctx.setLineDash([]);
  }
  for (const mk of o.marks ?? []) {
    if (!Number.isFinite(mk.x) || !Number.isFinite(mk.y)) continue;
    ctx.strokeStyle = c.accent;
    ctx.fillStyle = c.accent;
    ctx.lineWidth = 1.5;
    ctx.beginPath();
    ctx.arc(mk.x, mk.y, 5, 0, 2 * Math.PI);
    ctx.stroke();
    ctx.font = tickFont({ ...c.style, tickSize: 11 }, 600);
    ctx.textAlign = "center";
    ctx.textBaseline = mk.label === "min" ? "top" : "bottom";
    ctx.fillText(mk.label, mk.x, mk.label === "min" ? mk.y + 7 : mk.y - 7);
    ctx.textAlign = "left";
    ctx.textBaseline = "alphabetic";
  }
}

export function stepLabels(ds: WaveDataset): string[] {
  return ds.runs.map((r, i) => runLabel(r.params, i));
}

// ---- hit tests ----

/** The trace and run whose curve passes within the tolerance of a point. */
export function hitTrace(m: PaneModel, cache: SeriesCache, sc: Scales, rect: PlotRect, x: number, y: number, tolerance = 6): { traceId: string; run: number; dist: number } | null {
  if (m.logic) {
    const lanes = laneRects(rect.t, rect.b, m.logic.length);
    const i = laneAt(lanes, y);
    return i >= 0 ? { traceId: m.logic[i].id, run: m.runs[0] ?? 0, dist: 0 } : null;
  }
  let best: { traceId: string; run: number; dist: number } | null = null;
  for (const line of m.lines) {
    const ys = sc.y[line.axis];
    if (!ys) continue;
    for (const run of m.runs) {
      const s = cache.getXY(run, line.xs, line.varIdx, line.quantity);
      let d = Infinity;
      if (s.monotonic) {
        for (const dx of [-3, 0, 3]) {
          const v = sc.x.fromPx(x + dx);
          const i = lowerBound(s.x, v);
          if (i <= 0 || i >= s.x.length) continue;
          const x0 = s.x[i - 1];
          const x1 = s.x[i];
          const yv = x1 === x0 ? s.y[i] : s.y[i - 1] + ((s.y[i] - s.y[i - 1]) * (v - x0)) / (x1 - x0);
          const py = ys.toPx(yv);
          if (Number.isFinite(py)) d = Math.min(d, Math.abs(py - y));
        }
      } else {
        const stride = Math.max(1, Math.floor(s.x.length / 20000));
        for (let i = stride; i < s.x.length; i += stride) {
          const ax = sc.x.toPx(s.x[i - stride]);
          const ay = ys.toPx(s.y[i - stride]);
          const bx = sc.x.toPx(s.x[i]);
          const by = ys.toPx(s.y[i]);
          d = Math.min(d, segmentDistance(x, y, ax, ay, bx, by));
        }
      }
      if (d <= tolerance && (!best || d < best.dist)) best = { traceId: line.trace.id, run, dist: d };
    }
  }
  return best;
}

function segmentDistance(x: number, y: number, ax: number, ay: number, bx: number, by: number): number {
  const dx = bx - ax;
  const dy = by - ay;
  const len = dx * dx + dy * dy;
  const t = len === 0 ? 0 : Math.max(0, Math.min(1, ((x - ax) * dx + (y - ay) * dy) / len));
  const d = Math.hypot(x - (ax + t * dx), y - (ay + t * dy));
  return Number.isFinite(d) ? d : Infinity;
}

/** The status text for a point of the plot: x and both axes' values. */
export function describePoint(m: PaneModel, sc: Scales, x: number, y: number): string {
  const parts = [`x = ${formatWaveValue(sc.x.fromPx(x), m.xUnit, 4)}`];
  m.axes.forEach((a, i) => {
    const s = sc.y[i];
    if (a && s && !m.logic) parts.push(`${i === 0 ? "y" : "y2"} = ${formatWaveValue(s.fromPx(y), a.unit, 4)}`);
  });
  return parts.join("  ·  ");
}

export type { Range, Trace };
