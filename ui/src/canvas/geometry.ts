// Sheet geometry shared by the schematic and symbol editors and the exports.

export type Pt = { x: number; y: number };
/** (x0, y0, x1, y1); empty when x1 < x0 or y1 < y0. */
export type Box = [number, number, number, number];
export type Mat = [number, number, number, number];

export const GRID = 16;

export const ORIENT_MATS: [string, Mat][] = [
  ["R0", [1, 0, 0, 1]],
  ["R90", [0, -1, 1, 0]],
  ["R180", [-1, 0, 0, -1]],
  ["R270", [0, 1, -1, 0]],
  ["M0", [-1, 0, 0, 1]],
  ["M90", [0, 1, 1, 0]],
  ["M180", [1, 0, 0, -1]],
  ["M270", [0, -1, -1, 0]],
];
const ORIENT_MAP = new Map(ORIENT_MATS);
export const IDENTITY: Mat = [1, 0, 0, 1];

export function orientMat(name: string): Mat {
  return ORIENT_MAP.get(name) ?? IDENTITY;
}
export function matName(m: Mat): string {
  for (const [n, o] of ORIENT_MATS) if (o[0] === m[0] && o[1] === m[1] && o[2] === m[2] && o[3] === m[3]) return n;
  return "R0";
}
export function matMul(a: Mat, b: Mat): Mat {
  return [a[0] * b[0] + a[1] * b[2], a[0] * b[1] + a[1] * b[3], a[2] * b[0] + a[3] * b[2], a[2] * b[1] + a[3] * b[3]];
}
export function matInv(m: Mat): Mat {
  const det = m[0] * m[3] - m[1] * m[2] || 1;
  return [m[3] / det, -m[1] / det, -m[2] / det, m[0] / det];
}
export const matDet = (m: Mat) => m[0] * m[3] - m[1] * m[2];
export function apply(m: Mat, x: number, y: number): Pt {
  return { x: m[0] * x + m[1] * y, y: m[2] * x + m[3] * y };
}
export const isIdentity = (m: Mat) => m[0] === 1 && m[1] === 0 && m[2] === 0 && m[3] === 1;

export const snap = (v: number) => Math.floor(v / GRID + 0.5) * GRID;
export const snapPt = (p: Pt): Pt => ({ x: snap(p.x), y: snap(p.y) });
export const key = (x: number, y: number) => `${x},${y}`;

export function emptyBox(): Box {
  return [Infinity, Infinity, -Infinity, -Infinity];
}
export const isEmpty = (b: Box) => b[2] < b[0] || b[3] < b[1];
export function boxOf(x1: number, y1: number, x2: number, y2: number): Box {
  return [Math.min(x1, x2), Math.min(y1, y2), Math.max(x1, x2), Math.max(y1, y2)];
}
export function addPt(b: Box, x: number, y: number): Box {
  return [Math.min(b[0], x), Math.min(b[1], y), Math.max(b[2], x), Math.max(b[3], y)];
}
export function union(a: Box, b: Box): Box {
  if (isEmpty(a)) return b;
  if (isEmpty(b)) return a;
  return [Math.min(a[0], b[0]), Math.min(a[1], b[1]), Math.max(a[2], b[2]), Math.max(a[3], b[3])];
}
export const grow = (b: Box, d: number): Box => [b[0] - d, b[1] - d, b[2] + d, b[3] + d];
export const meets = (a: Box, b: Box) => a[0] <= b[2] && b[0] <= a[2] && a[1] <= b[3] && b[1] <= a[3];
export const inside = (b: Box, x: number, y: number) => x >= b[0] && x <= b[2] && y >= b[1] && y <= b[3];
export const boxInside = (inner: Box, outer: Box) => inner[0] >= outer[0] && inner[1] >= outer[1] && inner[2] <= outer[2] && inner[3] <= outer[3];
export function overlapArea(a: Box, b: Box): number {
  const w = Math.min(a[2], b[2]) - Math.max(a[0], b[0]);
  const h = Math.min(a[3], b[3]) - Math.max(a[1], b[1]);
  return w > 0 && h > 0 ? w * h : 0;
}
export function boxDist(b: Box, x: number, y: number): number {
  const dx = Math.max(b[0] - x, 0, x - b[2]);
  const dy = Math.max(b[1] - y, 0, y - b[3]);
  return Math.hypot(dx, dy);
}

/** Strictly inside a segment: not an end, exactly collinear, within its box. */
export function inSegment(px: number, py: number, x1: number, y1: number, x2: number, y2: number): boolean {
  if ((px === x1 && py === y1) || (px === x2 && py === y2)) return false;
  if ((x2 - x1) * (py - y1) - (y2 - y1) * (px - x1) !== 0) return false;
  return px >= Math.min(x1, x2) && px <= Math.max(x1, x2) && py >= Math.min(y1, y2) && py <= Math.max(y1, y2);
}
export function segDist(px: number, py: number, x1: number, y1: number, x2: number, y2: number): number {
  const dx = x2 - x1;
  const dy = y2 - y1;
  const l2 = dx * dx + dy * dy;
  if (l2 === 0) return Math.hypot(px - x1, py - y1);
  const t = Math.max(0, Math.min(1, ((px - x1) * dx + (py - y1) * dy) / l2));
  return Math.hypot(px - (x1 + t * dx), py - (y1 + t * dy));
}

export type HAlign = "start" | "center" | "end";
export type VAlign = "top" | "middle" | "bottom";
export interface Placement {
  x: number;
  y: number;
  vertical: boolean;
  h: HAlign;
  v: VAlign;
  hidden?: boolean;
}

/** Reads a justification word from its first two letters. */
export function readJust(j: string): { vertical: boolean; h: HAlign; v: VAlign; hidden: boolean } {
  const k = (j || "").slice(0, 2).toUpperCase();
  switch (k) {
    case "LE": return { vertical: false, h: "start", v: "middle", hidden: false };
    case "RI": return { vertical: false, h: "end", v: "middle", hidden: false };
    case "CE": return { vertical: false, h: "center", v: "middle", hidden: false };
    case "BO": return { vertical: false, h: "center", v: "bottom", hidden: false };
    case "VL": return { vertical: true, h: "start", v: "middle", hidden: false };
    case "VR": return { vertical: true, h: "end", v: "middle", hidden: false };
    case "VT": return { vertical: true, h: "center", v: "top", hidden: false };
    case "VB": return { vertical: true, h: "center", v: "bottom", hidden: false };
    case "VC": return { vertical: true, h: "center", v: "middle", hidden: false };
    case "IN": return { vertical: false, h: "start", v: "middle", hidden: true };
    default: return { vertical: false, h: "center", v: "top", hidden: false };
  }
}
/** The justification name of a placement. */
export function justName(vertical: boolean, h: HAlign, v: VAlign): string {
  let base = "Center";
  if (v === "middle") base = h === "start" ? "Left" : h === "end" ? "Right" : "Center";
  else base = v === "top" ? "Top" : "Bottom";
  return (vertical ? "V" : "") + base;
}

export const EM_SIZES = [6.875, 11, 16.5, 22, 27.5, 38.5, 55, 77];
export function sizeScale(s: number | undefined): number {
  if (typeof s !== "number" || !Number.isFinite(s) || s <= 0) return 1;
  return Math.max(0.5, Math.min(2, s));
}
export function emOf(size: number, scale = 1): number {
  const i = Math.max(0, Math.min(7, Math.round(Number.isFinite(size) ? size : 2)));
  return EM_SIZES[i] * scale;
}

/** Places text under an orientation: never upside down or mirrored. */
export function placeUnder(m: Mat, ax: number, ay: number, j: { vertical: boolean; h: HAlign; v: VAlign }): Placement {
  const read = j.vertical ? apply(m, 0, -1) : apply(m, 1, 0);
  const up = j.vertical ? apply(m, -1, 0) : apply(m, 0, -1);
  const vertical = read.x === 0;
  const drawnRead = vertical ? { x: 0, y: -1 } : { x: 1, y: 0 };
  const drawnUp = vertical ? { x: -1, y: 0 } : { x: 0, y: -1 };
  let h = j.h;
  let v = j.v;
  if (read.x * drawnRead.x + read.y * drawnRead.y < 0) h = h === "start" ? "end" : h === "end" ? "start" : h;
  if (up.x * drawnUp.x + up.y * drawnUp.y < 0) v = v === "top" ? "bottom" : v === "bottom" ? "top" : v;
  return { x: ax, y: ay, vertical, h, v };
}
