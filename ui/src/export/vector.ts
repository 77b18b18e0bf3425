// A drawing context that records instead of painting: plots and sheets are
// painted by code written for the 2D canvas, and the same calls land here as
// flat device-space operations for the SVG and PDF writers.
import { context2d } from "../canvas/surface";

type Matrix = [number, number, number, number, number, number];
export type PathCmd = ["M", number, number] | ["L", number, number] | ["Z"];

interface State {
  m: Matrix;
  fillStyle: string;
  strokeStyle: string;
  lineWidth: number;
  dash: number[];
  font: string;
  textAlign: CanvasTextAlign;
  textBaseline: CanvasTextBaseline;
  globalAlpha: number;
  lineJoin: CanvasLineJoin;
  lineCap: CanvasLineCap;
  clip: PathCmd[][];
}

interface ShapeOp {
  path: PathCmd[];
  width: number;
  dash: number[];
  join: CanvasLineJoin;
  cap: CanvasLineCap;
}
interface OpBase {
  color: string;
  alpha: number;
  clip: PathCmd[][];
}
export type VectorOp =
  | (OpBase & ShapeOp & { kind: "fill" })
  | (OpBase & ShapeOp & { kind: "stroke" })
  | (OpBase & {
      kind: "text";
      text: string;
      m: Matrix;
      x: number;
      y: number;
      size: number;
      weight: string;
      family: string;
      align: "start" | "middle" | "end";
      baseline: CanvasTextBaseline;
      width: number;
    });

const mul = (a: Matrix, b: Matrix): Matrix => [
  a[0] * b[0] + a[2] * b[1],
  a[1] * b[0] + a[3] * b[1],
  a[0] * b[2] + a[2] * b[3],
  a[1] * b[2] + a[3] * b[3],
  a[0] * b[4] + a[2] * b[5] + a[4],
  a[1] * b[4] + a[3] * b[5] + a[5],
];

/** The square root of |det|, or 1 for a degenerate matrix. */
export function scaleFactor(m: readonly number[]): number {
  const det = Math.abs(m[0] * m[3] - m[1] * m[2]);
  return det === 0 ? 1 : Math.sqrt(det);
}

/** Two decimals, shortest form; non-finite values as 0. */
export function fmt(v: number): string {
  if (!Number.isFinite(v)) return "0";
  const r = Math.round(v * 100) / 100;
  return String(Object.is(r, -0) ? 0 : r);
}

/** Reads a CSS colour as 0–255 components and an alpha; unknown is opaque black. */
export function readColor(text: string): [number, number, number, number] {
  const t = text.trim().toLowerCase();
  let m = /^#([0-9a-f]{3}|[0-9a-f]{6}|[0-9a-f]{8})$/.exec(t);
  if (m) {
    const h = m[1];
    if (h.length === 3) return [parseInt(h[0] + h[0], 16), parseInt(h[1] + h[1], 16), parseInt(h[2] + h[2], 16), 1];
    const c = [0, 2, 4].map((i) => parseInt(h.slice(i, i + 2), 16));
    return [c[0], c[1], c[2], h.length === 8 ? parseInt(h.slice(6, 8), 16) / 255 : 1];
  }
  m = /^rgba?\(\s*([-\d.]+)[\s,]+([-\d.]+)[\s,]+([-\d.]+)(?:\s*[,/]\s*([-\d.]+)(%?))?\s*\)$/.exec(t);
  if (m) {
    const a = m[4] === undefined ? 1 : m[5] ? Number(m[4]) / 100 : Number(m[4]);
    return [Number(m[1]), Number(m[2]), Number(m[3]), Number.isFinite(a) ? a : 1];
  }
  if (t === "white") return [255, 255, 255, 1];
  if (t === "transparent") return [0, 0, 0, 0];
  return [0, 0, 0, 1];
}

/** Size, weight and family of a CSS font text. */
export function readFont(font: string): { size: number; weight: string; family: string } {
  const m = /(\d+(?:\.\d+)?)px\s+/.exec(font);
  const size = m ? Number(m[1]) : 10;
  const before = m ? font.slice(0, m.index) : "";
  const family = m ? font.slice(m.index + m[0].length).trim() || "sans-serif" : "sans-serif";
  let weight = "normal";
  if (/\bbold\b/.test(before)) weight = "bold";
  else {
    const n = /\b([5-9]00)\b/.exec(before);
    if (n) weight = n[1];
  }
  return { size, weight, family };
}

let measureCtx: CanvasRenderingContext2D | null | undefined;
function measure(text: string, font: string): number {
  if (measureCtx === undefined) measureCtx = typeof document !== "undefined" ? context2d(document.createElement("canvas")) : null;
  if (measureCtx) {
    measureCtx.font = font;
    const w = measureCtx.measureText(text).width;
    if (Number.isFinite(w)) return w;
  }
  return text.length * readFont(font).size * 0.55;
}

export class VectorRecorder {
  ops: VectorOp[] = [];
  path: PathCmd[] = [];
  st: State = {
    m: [1, 0, 0, 1, 0, 0],
    fillStyle: "#000",
    strokeStyle: "#000",
    lineWidth: 1,
    dash: [],
    font: "10px sans-serif",
    textAlign: "start",
    textBaseline: "alphabetic",
    globalAlpha: 1,
    lineJoin: "miter",
    lineCap: "butt",
    clip: [],
  };
  stack: State[] = [];
  // Painters set these; they do not show in exports.
  shadowColor = "transparent";
  shadowBlur = 0;
  shadowOffsetX = 0;
  shadowOffsetY = 0;
  imageSmoothingEnabled = true;

  constructor(
    readonly width: number,
    readonly height: number,
  ) {}

  get fillStyle(): string { return this.st.fillStyle; }
  set fillStyle(v: unknown) { this.st.fillStyle = String(v); }
  get strokeStyle(): string { return this.st.strokeStyle; }
  set strokeStyle(v: unknown) { this.st.strokeStyle = String(v); }
  get lineWidth(): number { return this.st.lineWidth; }
  set lineWidth(v: number) { this.st.lineWidth = v; }
  get font(): string { return this.st.font; }
  set font(v: string) { this.st.font = v; }
  get textAlign(): CanvasTextAlign { return this.st.textAlign; }
  set textAlign(v: CanvasTextAlign) { this.st.textAlign = v; }
  get textBaseline(): CanvasTextBaseline { return this.st.textBaseline; }
  set textBaseline(v: CanvasTextBaseline) { this.st.textBaseline = v; }
  get globalAlpha(): number { return this.st.globalAlpha; }
  set globalAlpha(v: number) { this.st.globalAlpha = v; }
  get lineJoin(): CanvasLineJoin { return this.st.lineJoin; }
  set lineJoin(v: CanvasLineJoin) { this.st.lineJoin = v; }
  get lineCap(): CanvasLineCap { return this.st.lineCap; }
  set lineCap(v: CanvasLineCap) { this.st.lineCap = v; }

  setLineDash(d: Iterable<number>): void { this.st.dash = [...d]; }
  getLineDash(): number[] { return [...this.st.dash]; }
  setTransform(a: number | DOMMatrix2DInit = 1, b = 0, c = 0, d = 1, e = 0, f = 0): void {
    if (typeof a === "object") {
      const o = a;
      this.st.m = [o.a ?? 1, o.b ?? 0, o.c ?? 0, o.d ?? 1, o.e ?? 0, o.f ?? 0];
    } else this.st.m = [a, b, c, d, e, f];
  }
  resetTransform(): void { this.st.m = [1, 0, 0, 1, 0, 0]; }
  transform(a: number, b: number, c: number, d: number, e: number, f: number): void { this.st.m = mul(this.st.m, [a, b, c, d, e, f]); }
  translate(x: number, y: number): void { this.transform(1, 0, 0, 1, x, y); }
  rotate(a: number): void { this.transform(Math.cos(a), Math.sin(a), -Math.sin(a), Math.cos(a), 0, 0); }
  scale(x: number, y: number): void { this.transform(x, 0, 0, y, 0, 0); }
  save(): void { this.stack.push({ ...this.st, dash: [...this.st.dash], clip: [...this.st.clip] }); }
  restore(): void {
    const s = this.stack.pop();
    if (s) this.st = s;
  }
  beginPath(): void { this.path = []; }
  private pt(x: number, y: number): [number, number] {
    const m = this.st.m;
    return [m[0] * x + m[2] * y + m[4], m[1] * x + m[3] * y + m[5]];
  }
  moveTo(x: number, y: number): void { this.path.push(["M", ...this.pt(x, y)]); }
  lineTo(x: number, y: number): void { this.path.push([this.path.length ? "L" : "M", ...this.pt(x, y)]); }
  closePath(): void { this.path.push(["Z"]); }
  rect(x: number, y: number, w: number, h: number): void {
    this.moveTo(x, y);
    this.lineTo(x + w, y);
    this.lineTo(x + w, y + h);
    this.lineTo(x, y + h);
    this.closePath();
  }
  arc(x: number, y: number, r: number, a0: number, a1: number, ccw = false): void { this.ellipse(x, y, r, r, 0, a0, a1, ccw); }
  ellipse(x: number, y: number, rx: number, ry: number, _rot: number, a0: number, a1: number, _ccw = false): void {
    const diff = a1 - a0;
    const full = Math.abs(diff) >= 2 * Math.PI - 1e-9;
    const n = full ? 48 : Math.max(4, Math.ceil((Math.abs(diff) / (2 * Math.PI)) * 48));
    const startNew = this.path.length === 0 || full;
    for (let i = 0; i <= n; i++) {
      const a = a0 + (diff * i) / n;
      const p = this.pt(x + rx * Math.cos(a), y + ry * Math.sin(a));
      this.path.push([i === 0 && startNew ? "M" : "L", ...p]);
    }
    if (full) this.path.push(["Z"]);
  }
  arcTo(x1: number, y1: number): void { this.lineTo(x1, y1); }
  clip(): void { this.st.clip = [...this.st.clip, [...this.path]]; }
  private paint(kind: "fill" | "stroke", path: PathCmd[]): void {
    if (!path.length) return;
    const sf = scaleFactor(this.st.m);
    this.ops.push({
      kind: kind as "fill",
      color: kind === "fill" ? this.st.fillStyle : this.st.strokeStyle,
      alpha: this.st.globalAlpha,
      clip: this.st.clip,
      path: [...path],
      width: kind === "fill" ? 0 : this.st.lineWidth * sf,
      dash: kind === "fill" ? [] : this.st.dash.map((d) => d * sf),
      join: this.st.lineJoin,
      cap: this.st.lineCap,
    });
  }
  fill(): void {
    this.paint("fill", this.path);
    this.path = [...this.path];
  }
  stroke(): void {
    this.paint("stroke", this.path);
    this.path = [...this.path];
  }
  private rectPath(x: number, y: number, w: number, h: number): PathCmd[] {
    const keep = this.path;
    this.path = [];
    this.rect(x, y, w, h);
    const r = this.path;
    this.path = keep;
    return r;
  }
  fillRect(x: number, y: number, w: number, h: number): void { this.paint("fill", this.rectPath(x, y, w, h)); }
  strokeRect(x: number, y: number, w: number, h: number): void { this.paint("stroke", this.rectPath(x, y, w, h)); }
  clearRect(): void {}
  measureText(text: string): TextMetrics {
    const size = readFont(this.st.font).size;
    return { width: measure(text, this.st.font), actualBoundingBoxAscent: size * 0.716, actualBoundingBoxDescent: size * 0.2 } as TextMetrics;
  }
  fillText(text: string, x: number, y: number): void {
    const f = readFont(this.st.font);
    const a = this.st.textAlign;
    this.ops.push({
      kind: "text",
      color: this.st.fillStyle,
      alpha: this.st.globalAlpha,
      clip: this.st.clip,
      text,
      m: [...this.st.m] as Matrix,
      x,
      y,
      size: f.size,
      weight: f.weight,
      family: f.family,
      align: a === "center" ? "middle" : a === "right" || a === "end" ? "end" : "start",
      baseline: this.st.textBaseline,
      width: measure(text, this.st.font),
    });
  }
  // Painters may draw images or gradients on screen; exports skip them.
  drawImage(): void {}
  createLinearGradient(): CanvasGradient {
    return { addColorStop() {} } as CanvasGradient;
  }
}

export const escapeXml = (s: string) => s.replace(/&/g, "&amp;").replace(/</g, "&lt;").replace(/>/g, "&gt;").replace(/"/g, "&quot;");

const pathData = (p: PathCmd[]) => p.map((c) => (c[0] === "Z" ? "Z" : `${c[0]}${fmt(c[1])} ${fmt(c[2])}`)).join("");

export function writeSvg(r: VectorRecorder): string {
  const clips = new Map<string, string>();
  const defs: string[] = [];
  const clipAttr = (op: VectorOp) => {
    const last = op.clip[op.clip.length - 1];
    if (!last) return "";
    const d = pathData(last);
    let id = clips.get(d);
    if (!id) {
      id = `c${clips.size + 1}`;
      clips.set(d, id);
      defs.push(`<clipPath id="${id}"><path d="${d}"/></clipPath>`);
    }
    return ` clip-path="url(#${id})"`;
  };
  const paint = (op: VectorOp, attr: "fill" | "stroke") => {
    const [cr, cg, cb, ca] = readColor(op.color);
    const o = ca * op.alpha;
    return ` ${attr}="rgb(${fmt(cr)},${fmt(cg)},${fmt(cb)})"${o < 1 ? ` ${attr}-opacity="${fmt(o)}"` : ""}`;
  };
  const body: string[] = [];
  for (const op of r.ops) {
    if (op.kind === "fill") body.push(`<path d="${pathData(op.path)}"${paint(op, "fill")}${clipAttr(op)}/>`);
    else if (op.kind === "stroke") {
      const dash = op.dash.length ? ` stroke-dasharray="${op.dash.map(fmt).join(" ")}"` : "";
      body.push(
        `<path d="${pathData(op.path)}" fill="none"${paint(op, "stroke")} stroke-width="${fmt(op.width)}" stroke-linejoin="${op.join}" stroke-linecap="${op.cap}"${dash}${clipAttr(op)}/>`,
      );
    } else {
      const bl = op.baseline === "middle" ? "central" : op.baseline === "top" || op.baseline === "hanging" ? "hanging" : op.baseline === "bottom" ? "text-after-edge" : "alphabetic";
      body.push(
        `<text transform="matrix(${op.m.map(fmt).join(" ")})" x="${fmt(op.x)}" y="${fmt(op.y)}"${paint(op, "fill")} font-family="${escapeXml(op.family)}" font-size="${op.size}" font-weight="${op.weight}" text-anchor="${op.align}" dominant-baseline="${bl}"${clipAttr(op)}>${escapeXml(op.text)}</text>`,
      );
    }
  }
  return [
    '<?xml version="1.0" encoding="UTF-8"?>',
    `<svg xmlns="http://www.w3.org/2000/svg" width="${r.width}" height="${r.height}" viewBox="0 0 ${r.width} ${r.height}">`,
    `<defs>${defs.join("")}</defs>`,
    ...body,
    "</svg>",
    "",
  ].join("\n");
}

// WinAnsi codes of the characters the plots use.
const WIN_ANSI: Record<string, number> = { "µ": 0xb5, "°": 0xb0, "·": 0xb7, "…": 0x85, "–": 0x96, "—": 0x97, "±": 0xb1, "×": 0xd7, "²": 0xb2, "³": 0xb3 };
const SPELLED: Record<string, string> = { "−": "-", "Δ": "D", "∠": "<", "▲": "^", "▼": "v", "₂": "2", "₁": "1", "▸": ">", "Ω": "Ohm", "√": "sqrt", "\u2009": " " };

/** A PDF string body in WinAnsi, without the brackets. */
export function pdfText(s: string): string {
  let out = "";
  for (const ch of s) {
    let code: number;
    if (ch in WIN_ANSI) code = WIN_ANSI[ch];
    else if (ch in SPELLED) {
      out += SPELLED[ch];
      continue;
    } else {
      code = ch.codePointAt(0)!;
      if (code > 255) code = 63;
    }
    if (code === 40 || code === 41 || code === 92) out += "\\" + String.fromCharCode(code);
    else if (code < 32 || code > 126) out += "\\" + code.toString(8).padStart(3, "0");
    else out += String.fromCharCode(code);
  }
  return out;
}

const latin1 = (s: string) => Uint8Array.from(s, (c) => c.charCodeAt(0) & 255);

/** Assembles numbered objects with a cross-reference table. */
export function assemblePdf(objects: (string | Uint8Array[])[], header: Uint8Array, trailer: string): Uint8Array {
  const chunks: Uint8Array[] = [header];
  let size = header.length;
  const offsets: number[] = [];
  const push = (b: Uint8Array) => {
    chunks.push(b);
    size += b.length;
  };
  objects.forEach((o, i) => {
    offsets.push(size);
    if (typeof o === "string") push(latin1(`${i + 1} 0 obj\n${o}\nendobj\n`));
    else {
      push(latin1(`${i + 1} 0 obj\n`));
      for (const part of o) push(part);
      push(latin1("\nendobj\n"));
    }
  });
  const xref = size;
  let t = `xref\n0 ${objects.length + 1}\n0000000000 65535 f \n`;
  for (const off of offsets) t += `${String(off).padStart(10, "0")} 00000 n \n`;
  t += `trailer\n${trailer}\nstartxref\n${xref}\n%%EOF\n`;
  push(latin1(t));
  const out = new Uint8Array(size);
  let at = 0;
  for (const c of chunks) {
    out.set(c, at);
    at += c.length;
  }
  return out;
}

export function writePdf(r: VectorRecorder, title = "Plot"): Uint8Array {
  const pw = fmt(r.width * 0.75);
  const ph = fmt(r.height * 0.75);
  const lines: string[] = [`0.75 0 0 -0.75 0 ${ph} cm`];
  const states = new Map<string, string>();
  const comp = (c: number) => fmt(c / 255);
  const path = (p: PathCmd[]) => {
    for (const c of p) lines.push(c[0] === "M" ? `${fmt(c[1])} ${fmt(c[2])} m` : c[0] === "L" ? `${fmt(c[1])} ${fmt(c[2])} l` : "h");
  };
  for (const op of r.ops) {
    lines.push("q");
    const [cr, cg, cb, ca] = readColor(op.color);
    const a = ca * op.alpha;
    if (a <= 0) {
      lines.push("Q");
      continue;
    }
    for (const c of op.clip) {
      path(c);
      lines.push("W n");
    }
    if (a < 1) {
      const key = fmt(a);
      if (!states.has(key)) states.set(key, `GS${states.size + 1}`);
      lines.push(`/${states.get(key)} gs`);
    }
    if (op.kind === "fill") {
      lines.push(`${comp(cr)} ${comp(cg)} ${comp(cb)} rg`);
      path(op.path);
      lines.push("f");
    } else if (op.kind === "stroke") {
      const cap = op.cap === "round" ? 1 : op.cap === "square" ? 2 : 0;
      const join = op.join === "round" ? 1 : op.join === "bevel" ? 2 : 0;
      lines.push(`${comp(cr)} ${comp(cg)} ${comp(cb)} RG ${fmt(op.width)} w ${cap} J ${join} j [${op.dash.map(fmt).join(" ")}] 0 d`);
      path(op.path);
      lines.push("S");
    } else {
      const w = Number(op.weight);
      const bold = op.weight.includes("bold") || (w >= 600 && w <= 900);
      let x = op.x;
      let y = op.y;
      if (op.align === "end") x -= op.width;
      else if (op.align === "middle") x -= op.width / 2;
      if (op.baseline === "middle") y += op.size * 0.35;
      else if (op.baseline === "top" || op.baseline === "hanging") y += op.size * 0.78;
      else if (op.baseline === "bottom") y -= op.size * 0.22;
      const [ma, mb, mc, md, me, mf] = op.m;
      const tm = [ma, mb, -mc, -md, ma * x + mc * y + me, mb * x + md * y + mf].map(fmt).join(" ");
      lines.push(`${comp(cr)} ${comp(cg)} ${comp(cb)} rg`);
      lines.push(`BT /${bold ? "F2" : "F1"} ${op.size} Tf ${tm} Tm (${pdfText(op.text)}) Tj ET`);
    }
    lines.push("Q");
  }
  const content = lines.join("\n");
  const gs = [...states].map(([alpha, name]) => `/${name} << /Type /ExtGState /ca ${alpha} /CA ${alpha} >>`).join(" ");
  const objects = [
    "<< /Type /Catalog /Pages 2 0 R >>",
    "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
    `<< /Type /Page /Parent 2 0 R /MediaBox [0 0 ${pw} ${ph}] /Resources << /Font << /F1 5 0 R /F2 6 0 R >>${gs ? ` /ExtGState << ${gs} >>` : ""} >> /Contents 4 0 R >>`,
    `<< /Length ${latin1(content).length} >>\nstream\n${content}\nendstream`,
    "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>",
    "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica-Bold /Encoding /WinAnsiEncoding >>",
    `<< /Title (${pdfText(title)}) /Producer (Velmora) >>`,
  ];
  const header = new Uint8Array([...latin1("%PDF-1.4\n%"), 0xe2, 0xe3, 0xcf, 0xd3, 10]);
  return assemblePdf(objects, header, `<< /Size ${objects.length + 1} /Root 1 0 R /Info 7 0 R >>`);
}
