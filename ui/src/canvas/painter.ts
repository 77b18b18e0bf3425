// Every drawing goes through this one painter interface: the screen's 2D
// context satisfies it, and a recorder captures the same calls for exports
// and tests.
import type { Placement } from "./geometry";
import { capHeightRatio, fontFor } from "./text";

export type Painter = Pick<
  CanvasRenderingContext2D,
  | "save" | "restore" | "setTransform" | "transform" | "translate" | "rotate" | "scale"
  | "beginPath" | "moveTo" | "lineTo" | "closePath" | "rect" | "ellipse" | "arc" | "stroke" | "fill" | "fillRect" | "strokeRect"
  | "setLineDash" | "fillText" | "measureText"
  | "lineWidth" | "strokeStyle" | "fillStyle" | "font" | "textAlign" | "textBaseline" | "globalAlpha" | "lineCap" | "lineJoin"
  | "shadowColor" | "shadowBlur" | "shadowOffsetX" | "shadowOffsetY"
>;

export type Op = [string, ...unknown[]];

/** A painter that records every call in order. */
export class RecordingPainter implements Painter {
  ops: Op[] = [];
  lineWidth = 1;
  strokeStyle: string | CanvasGradient | CanvasPattern = "#000";
  fillStyle: string | CanvasGradient | CanvasPattern = "#000";
  font = "10px sans-serif";
  textAlign: CanvasTextAlign = "start";
  textBaseline: CanvasTextBaseline = "alphabetic";
  globalAlpha = 1;
  lineCap: CanvasLineCap = "butt";
  lineJoin: CanvasLineJoin = "miter";
  shadowColor = "transparent";
  shadowBlur = 0;
  shadowOffsetX = 0;
  shadowOffsetY = 0;
  private rec(name: string, ...args: unknown[]): void {
    this.ops.push([name, ...args]);
  }
  save() { this.rec("save"); }
  restore() { this.rec("restore"); }
  setTransform(...a: unknown[]) { this.rec("setTransform", ...a); }
  transform(...a: number[]) { this.rec("transform", ...a); }
  translate(x: number, y: number) { this.rec("translate", x, y); }
  rotate(a: number) { this.rec("rotate", a); }
  scale(x: number, y: number) { this.rec("scale", x, y); }
  beginPath() { this.rec("beginPath"); }
  moveTo(x: number, y: number) { this.rec("moveTo", x, y); }
  lineTo(x: number, y: number) { this.rec("lineTo", x, y); }
  closePath() { this.rec("closePath"); }
  rect(x: number, y: number, w: number, h: number) { this.rec("rect", x, y, w, h); }
  ellipse(...a: unknown[]) { this.rec("ellipse", ...a); }
  arc(...a: unknown[]) { this.rec("arc", ...a); }
  stroke() { this.rec("stroke", this.strokeStyle, this.lineWidth); }
  fill() { this.rec("fill", this.fillStyle); }
  fillRect(x: number, y: number, w: number, h: number) { this.rec("fillRect", x, y, w, h, this.fillStyle); }
  strokeRect(x: number, y: number, w: number, h: number) { this.rec("strokeRect", x, y, w, h, this.strokeStyle); }
  setLineDash(d: Iterable<number>) { this.rec("setLineDash", [...d]); }
  fillText(t: string, x: number, y: number) { this.rec("fillText", t, x, y, this.fillStyle, this.font); }
  measureText(t: string): TextMetrics {
    const px = Number(/(\d+(?:\.\d+)?)px/.exec(this.font)?.[1] ?? 10);
    return { width: t.length * px * 0.6, actualBoundingBoxAscent: px * 0.716 } as TextMetrics;
  }
  count(name: string): number {
    return this.ops.filter((o) => o[0] === name).length;
  }
  texts(): string[] {
    return this.ops.filter((o) => o[0] === "fillText").map((o) => o[1] as string);
  }
}

export interface TextDraw {
  text: string;
  em: number;
  place: Placement;
  overbar?: boolean;
  hidden?: boolean;
}

/**
 * Draws a text block in sheet units; `scale` is screen pixels per unit.
 * Text under 2.5 pixels is skipped.
 */
export function drawText(p: Painter, t: TextDraw, scale: number, color: string): void {
  if (t.em * scale < 2.5 || !t.text) return;
  const lines = t.text.split("\n");
  p.save();
  p.fillStyle = color;
  if (t.hidden) p.globalAlpha = 0.5;
  p.translate(t.place.x, t.place.y);
  if (t.place.vertical) p.rotate(-Math.PI / 2);
  p.font = fontFor(t.em);
  p.textAlign = t.place.h === "start" ? "left" : t.place.h === "end" ? "right" : "center";
  p.textBaseline = "alphabetic";
  const adv = 1.25 * t.em;
  const block = t.em + (lines.length - 1) * adv;
  const top = t.place.v === "top" ? 0 : t.place.v === "bottom" ? -block : -block / 2;
  const cap = capHeightRatio();
  const base = (t.em * (1 + cap)) / 2;
  lines.forEach((l, i) => p.fillText(l, 0, top + i * adv + base));
  if (t.overbar) {
    const w = p.measureText(lines[0]).width;
    const x0 = t.place.h === "start" ? 0 : t.place.h === "end" ? -w : -w / 2;
    const y = top + base - cap * t.em - 0.12 * t.em;
    p.beginPath();
    p.lineWidth = Math.max(1 / scale, 0.07 * t.em);
    p.lineCap = "butt";
    p.strokeStyle = color;
    p.moveTo(x0, y);
    p.lineTo(x0 + w, y);
    p.stroke();
  }
  p.restore();
}

export interface ShapeDraw {
  type: string;
  width: string;
  pts: number[];
  style?: number | null;
}
const DASHES: Record<number, number[]> = { 1: [10, 6], 2: [1, 5], 3: [10, 5, 1, 5], 4: [10, 5, 1, 5, 1, 5] };

/** Line, rectangle, ellipse or arc of a drawing, in the current transform. */
export function drawShape(p: Painter, s: ShapeDraw, lineWidth: number, color: string, fillColor?: string): void {
  const [x1 = 0, y1 = 0, x2 = 0, y2 = 0] = s.pts;
  const lw = /^wide$/i.test(s.width) ? lineWidth * 2 : lineWidth;
  p.save();
  p.lineWidth = lw;
  p.strokeStyle = color;
  const dash = DASHES[s.style ?? 0];
  if (dash) p.setLineDash(dash.map((d) => d * Math.max(1, lw)));
  p.beginPath();
  const type = s.type.toUpperCase();
  if (type === "LINE") {
    p.moveTo(x1, y1);
    p.lineTo(x2, y2);
  } else if (type === "RECTANGLE") {
    p.rect(Math.min(x1, x2), Math.min(y1, y2), Math.abs(x2 - x1), Math.abs(y2 - y1));
    if (fillColor) {
      p.fillStyle = fillColor;
      p.fill();
    }
  } else if (type === "CIRCLE" || type === "ARC") {
    const rx = Math.abs(x2 - x1) / 2;
    const ry = Math.abs(y2 - y1) / 2;
    if (rx === 0 || ry === 0) {
      p.restore();
      return;
    }
    const cx = (x1 + x2) / 2;
    const cy = (y1 + y2) / 2;
    if (type === "ARC" && s.pts.length >= 8) {
      const a0 = Math.atan2((s.pts[5] - cy) / ry, (s.pts[4] - cx) / rx);
      const a1 = Math.atan2((s.pts[7] - cy) / ry, (s.pts[6] - cx) / rx);
      if (s.pts[4] === s.pts[6] && s.pts[5] === s.pts[7]) p.ellipse(cx, cy, rx, ry, 0, 0, Math.PI * 2);
      else p.ellipse(cx, cy, rx, ry, 0, a0, a1, true);
    } else p.ellipse(cx, cy, rx, ry, 0, 0, Math.PI * 2);
  }
  p.stroke();
  p.restore();
}

/**
 * What a layer's blit did: "shown", copied onto the target; "pending", drawn
 * in part, the rest of its bands to come in later frames (the target keeps
 * what it showed); "none", no off-screen canvas here, so the caller paints
 * the target itself.
 */
export type BlitResult = "shown" | "pending" | "none";

/**
 * A static layer kept in an off-screen canvas bigger than the view by a
 * margin, so a pan within the margin only copies it.
 */
export class LayerCache {
  private canvas: HTMLCanvasElement | null = null;
  private key = "";
  private ox = 0;
  private oy = 0;
  /** CSS pixel rows of the layer drawn so far, from the top. */
  private drawn = Infinity;
  renders = 0;
  constructor(
    readonly margin = 256,
    private makeCanvas: () => HTMLCanvasElement = () => document.createElement("canvas"),
  ) {}

  /**
   * Draws the layer onto `target` (in CSS pixel coordinates already scaled by the ratio).
   * `render` paints the layer with the given view offsets into a painter whose origin is the cache's corner.
   */
  blit(target: Painter & { drawImage?: CanvasRenderingContext2D["drawImage"] }, key: string, w: number, h: number, dpr: number, ox: number, oy: number, render: (p: Painter, ox: number, oy: number, w: number, h: number) => void, band = 0): BlitResult {
    const m = this.margin;
    const dx = ox - this.ox;
    const dy = oy - this.oy;
    const fits = Math.abs(dx) <= m && Math.abs(dy) <= m;
    if (!this.canvas) {
      try {
        this.canvas = this.makeCanvas();
      } catch {
        return "none";
      }
    }
    const c = this.canvas;
    const cw = Math.max(1, Math.round((w + 2 * m) * dpr));
    const ch = Math.max(1, Math.round((h + 2 * m) * dpr));
    const ctx = c.getContext("2d");
    if (!ctx || !target.drawImage) return "none";
    const lh = h + 2 * m;
    if (this.drawn < lh && key === this.key && fits && c.width === cw && c.height === ch) {
      // Drawing in bands: the next band, from the offsets it began with.
      this.drawBand(ctx, band, lh, w + 2 * m, render);
      if (this.drawn < lh) return "pending";
    } else if (key !== this.key || !fits || c.width !== cw || c.height !== ch) {
      if (c.width !== cw) c.width = cw;
      if (c.height !== ch) c.height = ch;
      ctx.setTransform(dpr, 0, 0, dpr, 0, 0);
      ctx.clearRect(0, 0, w + 2 * m, lh);
      this.key = key;
      this.ox = ox;
      this.oy = oy;
      this.renders++;
      this.drawn = 0;
      this.drawBand(ctx, band, lh, w + 2 * m, render);
      if (this.drawn < lh) return "pending";
    }
    target.save();
    target.setTransform(1, 0, 0, 1, 0, 0);
    target.drawImage(c, Math.round((ox - this.ox - m) * dpr), Math.round((oy - this.oy - m) * dpr));
    target.restore();
    return "shown";
  }
  invalidate(): void {
    this.key = "";
    this.drawn = Infinity;
  }
  /** Renders the rows from drawn on, band of them (all when band is 0), clipped to them. */
  private drawBand(ctx: CanvasRenderingContext2D, band: number, lh: number, lw: number, render: (p: Painter, ox: number, oy: number, w: number, h: number) => void): void {
    const m = this.margin;
    const top = this.drawn;
    const bh = band > 0 ? Math.min(band, lh - top) : lh - top;
    this.drawn = top + bh;
    if (!top && bh === lh) return render(ctx, this.ox + m, this.oy + m, lw, lh);
    ctx.save();
    ctx.beginPath();
    ctx.rect(0, top, lw, bh);
    ctx.clip();
    ctx.translate(0, top);
    render(ctx, this.ox + m, this.oy + m - top, lw, bh);
    ctx.restore();
  }
}
