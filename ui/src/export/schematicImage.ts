// Schematic and symbol pictures: PNG and SVG files, the clipboard, and the
// sheet images that printing uses. The scene is painted by the screen's
// painter onto a small recorder that writes SVG as it goes.
import { CLASSIC_PALETTE, PRINT_PALETTE, SCHEMATIC_SLOTS, cssSlot, paletteOf } from "../canvas/colors";
import type { Box } from "../canvas/geometry";
import type { Painter } from "../canvas/painter";
import { textWidthEm } from "../canvas/text";
import { notify } from "../dialogs/toasts";
import type { EditorDocument } from "../documents/document";
import { saveDialog, writeFile } from "../host/host";
import { fileName } from "../host/paths";
import { schematicRender } from "../schematic/options";
import { paintScene } from "../schematic/paint";
import type { Scene } from "../schematic/scene";
import type { SchematicSession } from "../schematic/session";
import { escapeXml } from "./vector";
import { svgToPng } from "./raster";

type M = [number, number, number, number, number, number];

interface RecState {
  m: M;
  fillStyle: string;
  strokeStyle: string;
  lineWidth: number;
  lineCap: CanvasLineCap;
  lineJoin: CanvasLineJoin;
  font: string;
  textAlign: CanvasTextAlign;
  textBaseline: CanvasTextBaseline;
  globalAlpha: number;
  dash: number[];
}

/** Two decimals, trailing zeros and point dropped. */
const n2 = (v: number) => {
  const s = (Number.isFinite(v) ? v : 0).toFixed(2).replace(/\.?0+$/, "");
  return s === "-0" ? "0" : s;
};

/** A painter that writes SVG elements directly. */
export class SvgRecorder implements Painter {
  private s: RecState = {
    m: [1, 0, 0, 1, 0, 0],
    fillStyle: "#000",
    strokeStyle: "#000",
    lineWidth: 1,
    lineCap: "butt",
    lineJoin: "miter",
    font: "10px sans-serif",
    textAlign: "start",
    textBaseline: "alphabetic",
    globalAlpha: 1,
    dash: [],
  };
  private stack: RecState[] = [];
  private d = "";
  readonly elements: string[] = [];
  shadowColor = "transparent";
  shadowBlur = 0;
  shadowOffsetX = 0;
  shadowOffsetY = 0;

  constructor(
    readonly width: number,
    readonly height: number,
  ) {}

  get fillStyle(): string { return this.s.fillStyle; }
  set fillStyle(v: string | CanvasGradient | CanvasPattern) { this.s.fillStyle = String(v); }
  get strokeStyle(): string { return this.s.strokeStyle; }
  set strokeStyle(v: string | CanvasGradient | CanvasPattern) { this.s.strokeStyle = String(v); }
  get lineWidth(): number { return this.s.lineWidth; }
  set lineWidth(v: number) { this.s.lineWidth = v; }
  get lineCap(): CanvasLineCap { return this.s.lineCap; }
  set lineCap(v: CanvasLineCap) { this.s.lineCap = v; }
  get lineJoin(): CanvasLineJoin { return this.s.lineJoin; }
  set lineJoin(v: CanvasLineJoin) { this.s.lineJoin = v; }
  get font(): string { return this.s.font; }
  set font(v: string) { this.s.font = v; }
  get textAlign(): CanvasTextAlign { return this.s.textAlign; }
  set textAlign(v: CanvasTextAlign) { this.s.textAlign = v; }
  get textBaseline(): CanvasTextBaseline { return this.s.textBaseline; }
  set textBaseline(v: CanvasTextBaseline) { this.s.textBaseline = v; }
  get globalAlpha(): number { return this.s.globalAlpha; }
  set globalAlpha(v: number) { this.s.globalAlpha = v; }

  save(): void { this.stack.push({ ...this.s, m: [...this.s.m] as M, dash: [...this.s.dash] }); }
  restore(): void {
    const s = this.stack.pop();
    if (s) this.s = s;
  }
  setTransform(a?: unknown, b = 0, c = 0, d = 1, e = 0, f = 0): void {
    if (typeof a === "object" && a) {
      const o = a as DOMMatrix2DInit;
      this.s.m = [o.a ?? 1, o.b ?? 0, o.c ?? 0, o.d ?? 1, o.e ?? 0, o.f ?? 0];
    } else this.s.m = [typeof a === "number" ? a : 1, b, c, d, e, f];
  }
  transform(a: number, b: number, c: number, d: number, e: number, f: number): void {
    const m = this.s.m;
    this.s.m = [m[0] * a + m[2] * b, m[1] * a + m[3] * b, m[0] * c + m[2] * d, m[1] * c + m[3] * d, m[0] * e + m[2] * f + m[4], m[1] * e + m[3] * f + m[5]];
  }
  translate(x: number, y: number): void { this.transform(1, 0, 0, 1, x, y); }
  rotate(a: number): void { this.transform(Math.cos(a), Math.sin(a), -Math.sin(a), Math.cos(a), 0, 0); }
  scale(x: number, y: number): void { this.transform(x, 0, 0, y, 0, 0); }
  setLineDash(d: Iterable<number>): void { this.s.dash = [...d]; }
  getLineDash(): number[] { return [...this.s.dash]; }
  private p(x: number, y: number): string {
    const m = this.s.m;
    return `${n2(m[0] * x + m[2] * y + m[4])} ${n2(m[1] * x + m[3] * y + m[5])}`;
  }
  private sf(): number { return Math.sqrt(Math.abs(this.s.m[0] * this.s.m[3] - this.s.m[1] * this.s.m[2])); }
  beginPath(): void { this.d = ""; }
  moveTo(x: number, y: number): void { this.d += "M" + this.p(x, y); }
  lineTo(x: number, y: number): void { this.d += (this.d ? "L" : "M") + this.p(x, y); }
  closePath(): void { this.d += "Z"; }
  rect(x: number, y: number, w: number, h: number): void {
    this.d += `M${this.p(x, y)}L${this.p(x + w, y)}L${this.p(x + w, y + h)}L${this.p(x, y + h)}Z`;
  }
  ellipse(cx: number, cy: number, rx: number, ry: number, rot: number, a0: number, a1: number, ccw = false): void {
    let sweep = a1 - a0;
    const turn = 2 * Math.PI;
    if (ccw) {
      while (sweep > 0) sweep -= turn;
      if (sweep < -turn) sweep = -turn;
    } else {
      while (sweep < 0) sweep += turn;
      if (sweep > turn) sweep = turn;
    }
    const n = Math.max(8, Math.ceil((Math.abs(sweep) / turn) * 64));
    const cr = Math.cos(rot);
    const sr = Math.sin(rot);
    for (let i = 0; i <= n; i++) {
      const a = a0 + (sweep * i) / n;
      const ex = rx * Math.cos(a);
      const ey = ry * Math.sin(a);
      const x = cx + ex * cr - ey * sr;
      const y = cy + ex * sr + ey * cr;
      this.d += (i === 0 && !this.d ? "M" : "L") + this.p(x, y);
    }
  }
  arc(x: number, y: number, r: number, a0: number, a1: number, ccw = false): void { this.ellipse(x, y, r, r, 0, a0, a1, ccw); }
  private color(style: string): { c: string; o: number } {
    const m = /^rgba\(([^,]+),([^,]+),([^,]+),([^)]+)\)$/.exec(style.replace(/\s+/g, ""));
    if (m) return { c: `rgb(${m[1]},${m[2]},${m[3]})`, o: Number(m[4]) * this.s.globalAlpha };
    return { c: style, o: this.s.globalAlpha };
  }
  private strokePath(d: string): void {
    if (!d) return;
    const { c, o } = this.color(this.s.strokeStyle);
    const sf = this.sf();
    let e = `<path d="${d}" fill="none" stroke="${escapeXml(c)}"`;
    if (o < 1) e += ` stroke-opacity="${n2(o)}"`;
    e += ` stroke-width="${n2(this.s.lineWidth * sf)}" stroke-linecap="${this.s.lineCap}" stroke-linejoin="${this.s.lineJoin}"`;
    if (this.s.dash.length) e += ` stroke-dasharray="${this.s.dash.map((x) => n2(x * sf)).join(" ")}"`;
    this.elements.push(e + "/>");
  }
  private fillPath(d: string): void {
    if (!d) return;
    const { c, o } = this.color(this.s.fillStyle);
    this.elements.push(`<path d="${d}" fill="${escapeXml(c)}"${o < 1 ? ` fill-opacity="${n2(o)}"` : ""}/>`);
  }
  stroke(): void { this.strokePath(this.d); }
  fill(): void { this.fillPath(this.d); }
  private rectD(x: number, y: number, w: number, h: number): string {
    const keep = this.d;
    this.d = "";
    this.rect(x, y, w, h);
    const d = this.d;
    this.d = keep;
    return d;
  }
  fillRect(x: number, y: number, w: number, h: number): void { this.fillPath(this.rectD(x, y, w, h)); }
  strokeRect(x: number, y: number, w: number, h: number): void { this.strokePath(this.rectD(x, y, w, h)); }
  clearRect(): void {}
  private fontSize(): number {
    const m = /(\d+(?:\.\d+)?)px/.exec(this.s.font);
    return m ? Number(m[1]) : 10;
  }
  measureText(t: string): TextMetrics {
    const px = this.fontSize();
    return { width: textWidthEm(t) * px, actualBoundingBoxAscent: px * 0.716 } as TextMetrics;
  }
  fillText(t: string, x: number, y: number): void {
    const m = /^\s*(bold\s+)?(\d+(?:\.\d+)?)px\s*(.*)$/.exec(this.s.font);
    const bold = !!m?.[1];
    const size = m ? Number(m[2]) : 10;
    const family = m?.[3]?.trim() || "sans-serif";
    const a = this.s.textAlign;
    const anchor = a === "center" ? "middle" : a === "right" || a === "end" ? "end" : "start";
    const bl = this.s.textBaseline === "middle" ? "central" : this.s.textBaseline === "top" ? "hanging" : "alphabetic";
    const mm = this.s.m;
    const { c, o } = this.color(this.s.fillStyle);
    const pos = this.p(x, y).split(" ");
    let e = `<text transform="matrix(${n2(mm[0])} ${n2(mm[1])} ${n2(mm[2])} ${n2(mm[3])} ${pos[0]} ${pos[1]})"`;
    e += ` font-family="${escapeXml(family)}" font-size="${n2(size)}" font-weight="${bold ? "bold" : "normal"}" text-anchor="${anchor}" dominant-baseline="${bl}" fill="${escapeXml(c)}"`;
    if (o < 1) e += ` fill-opacity="${n2(o)}"`;
    this.elements.push(`${e} xml:space="preserve">${escapeXml(t)}</text>`);
  }
  toString(background = "none"): string {
    return [
      '<?xml version="1.0" encoding="UTF-8"?>',
      `<svg xmlns="http://www.w3.org/2000/svg" width="${this.width}" height="${this.height}" viewBox="0 0 ${this.width} ${this.height}">`,
      `<rect width="100%" height="100%" fill="${escapeXml(background)}"/>`,
      ...this.elements,
      "</svg>",
    ].join("\n");
  }
}

export interface ImageOptions {
  format?: "png" | "svg";
  scale?: number;
  margin?: number;
  grid?: boolean;
  palette?: "print" | "theme";
}

export interface ImageLayout {
  w: number;
  h: number;
  scale: number;
  ox: number;
  oy: number;
}

const LIGHT_SLOTS: Record<string, string> = Object.fromEntries(SCHEMATIC_SLOTS.map((s) => [s.slot, s.light]));

/** The drawing colours the light theme gives: the chosen palette with the user's overrides for it. */
export function lightPalette(palette: "modern" | "classic", overrides: Record<string, Record<string, string>>): Record<string, string> {
  return palette === "classic" ? { ...CLASSIC_PALETTE, ...(overrides.classic ?? {}) } : { ...LIGHT_SLOTS, ...(overrides["modern-light"] ?? {}) };
}

function currentLightPalette(): Record<string, string> {
  const r = schematicRender.get();
  const overrides = r.overrides && typeof r.overrides === "object" ? r.overrides : {};
  return lightPalette(r.palette === "classic" ? "classic" : "modern", overrides);
}

function boundsOf(scene: Scene): Box {
  const b = scene.bounds;
  return b && b[2] > b[0] && b[3] > b[1] ? b : [0, 0, 64, 64];
}

export function imageLayout(scene: Scene, scale: number, margin: number): ImageLayout {
  const [x0, y0, x1, y1] = boundsOf(scene);
  const w0 = x1 - x0;
  const h0 = y1 - y0;
  let s = scale;
  if (Math.max(w0, h0) * s + 2 * margin > 16000) s = (16000 - 2 * margin) / Math.max(w0, h0);
  return { w: Math.ceil(w0 * s + 2 * margin), h: Math.ceil(h0 * s + 2 * margin), scale: s, ox: margin - x0 * s, oy: margin - y0 * s };
}

function paintImage(p: Painter, l: ImageLayout, scene: Scene, o: ImageOptions, symbolDoc: boolean): void {
  const palette = o.palette === "theme" ? paletteOf() : paletteOf(PRINT_PALETTE);
  paintScene(p, { scale: l.scale, ox: l.ox, oy: l.oy }, l.w, l.h, scene, {}, { grid: !!o.grid, unconnPins: false, anchors: false, sheet: null, pageView: false, palette, pen: 1, symbolDoc });
}

type Source = Scene | { session: SchematicSession };
const sceneOf = (src: Source): { scene: Scene; symbolDoc: boolean } =>
  "session" in src ? { scene: src.session.scene(), symbolDoc: src.session.isSymbol } : { scene: src, symbolDoc: false };

export function schematicSvg(src: Source, o: ImageOptions = {}): string {
  const { scene, symbolDoc } = sceneOf(src);
  const l = imageLayout(scene, o.scale ?? 1, o.margin ?? 24);
  const r = new SvgRecorder(l.w, l.h);
  paintImage(r, l, scene, o, symbolDoc);
  return r.toString(o.palette === "theme" ? cssSlot("sch-bg") : PRINT_PALETTE["sch-bg"]);
}

async function canvasPng(w: number, h: number, paint: (ctx: CanvasRenderingContext2D) => void): Promise<Blob> {
  const c = document.createElement("canvas");
  c.width = w;
  c.height = h;
  const ctx = c.getContext("2d");
  if (!ctx) throw new Error("no 2D canvas available");
  paint(ctx);
  const blob = await new Promise<Blob | null>((res) => c.toBlob(res, "image/png"));
  if (!blob) throw new Error("PNG encoding failed");
  return blob;
}

export async function schematicImage(src: Source, o: ImageOptions = {}): Promise<Blob> {
  const opts = { scale: 2, margin: 24, format: "png" as const, ...o };
  const svg = schematicSvg(src, opts);
  if (opts.format === "svg") return new Blob([svg], { type: "image/svg+xml" });
  const png = await svgToPng(svg, 1);
  if (png) return new Blob([png as Uint8Array<ArrayBuffer>], { type: "image/png" });
  const { scene, symbolDoc } = sceneOf(src);
  const l = imageLayout(scene, opts.scale, opts.margin);
  return canvasPng(l.w, l.h, (ctx) => {
    ctx.fillStyle = opts.palette === "theme" ? cssSlot("sch-bg") : PRINT_PALETTE["sch-bg"];
    ctx.fillRect(0, 0, l.w, l.h);
    paintImage(ctx, l, scene, opts, symbolDoc);
  });
}

/** The sheet in the light theme on a transparent background, for printing. */
export function sheetSvg(scene: Scene, scale = 2, maxPx = 4200, symbolDoc = false): string {
  let [x0, y0, x1, y1] = scene.bounds ?? [0, 0, 0, 0];
  if (!(x1 > x0 && y1 > y0)) [x0, y0, x1, y1] = [0, 0, 400, 300];
  x0 -= 32;
  y0 -= 32;
  x1 += 32;
  y1 += 32;
  const l = Math.min(scale, maxPx / Math.max(x1 - x0, y1 - y0));
  const w = Math.max(1, Math.ceil((x1 - x0) * l));
  const h = Math.max(1, Math.ceil((y1 - y0) * l));
  const r = new SvgRecorder(w, h);
  paintScene(r, { scale: l, ox: -x0 * l, oy: -y0 * l }, w, h, scene, {}, {
    grid: false, unconnPins: false, anchors: false, sheet: null, pageView: false, palette: paletteOf(currentLightPalette()), pen: 1, symbolDoc,
  });
  return r.toString("none");
}

/** A clipboard item may carry SVG only where the platform says so. */
function clipboardTakesSvg(): boolean {
  const ci = (globalThis as { ClipboardItem?: { supports?: (t: string) => boolean } }).ClipboardItem;
  return typeof ci?.supports === "function" && ci.supports("image/svg+xml");
}

export async function copySchematicImage(session: SchematicSession): Promise<void> {
  try {
    if (!navigator.clipboard?.write || typeof ClipboardItem === "undefined") throw new Error("The clipboard isn't available here");
    const items: Record<string, Blob> = { "image/png": await schematicImage({ session }, { format: "png", scale: 2 }) };
    if (clipboardTakesSvg()) items["image/svg+xml"] = await schematicImage({ session }, { format: "svg", scale: 1 });
    await navigator.clipboard.write([new ClipboardItem(items)]);
    notify("Schematic image copied to the clipboard", { kind: "info" });
  } catch (e) {
    notify(`Couldn't copy the image: ${e instanceof Error ? e.message : String(e)}`, { kind: "warn" });
  }
}

const stem = (name: string) => name.replace(/\.[^./\\]*$/, "");

export async function exportSchematicImage(doc: EditorDocument & { session: SchematicSession }, format: "png" | "svg"): Promise<string | null> {
  const base = stem(doc.path ? fileName(doc.path) : doc.title);
  const folder = doc.path ? doc.path.slice(0, doc.path.length - fileName(doc.path).length) : "";
  const path = await saveDialog({
    title: `Export schematic as ${format.toUpperCase()}`,
    filters: [{ name: format === "png" ? "PNG image" : "SVG image", extensions: [format] }],
    defaultPath: `${folder}${base}.${format}`,
  });
  if (!path) return null;
  try {
    const t0 = performance.now();
    const blob = await schematicImage({ session: doc.session }, { format, scale: format === "png" ? 2 : 1 });
    performance.measure(`export schematic ${format}`, { start: t0 });
    await writeFile(path, new Uint8Array(await blob.arrayBuffer()));
    notify(`Exported ${fileName(path)}`, { kind: "info" });
    return path;
  } catch (e) {
    notify(`Couldn't export: ${e instanceof Error ? e.message : String(e)}`, { kind: "error" });
    return null;
  }
}
