// Pointer and wheel input of a pane as pure decisions: which region a point
// is in, what a wheel turn does, what a rubber band zooms to, and how a pan
// drag moves the ranges.
import type { PlotRect, Scales } from "./draw";
import type { Range } from "../units/valueText";

export type Region = "plot" | "left" | "right" | "bottom" | "none";

export function regionOf(rect: PlotRect, x: number, y: number, hasRight: boolean): Region {
  const inY = y >= rect.t && y <= rect.b;
  if (x >= rect.l && x <= rect.r && inY) return "plot";
  if (x < rect.l && inY) return "left";
  if (x > rect.r && inY && hasRight) return "right";
  if (y > rect.b && x >= rect.l - 20 && x <= rect.r + 10) return "bottom";
  return "none";
}

export type WheelAction =
  | { kind: "zoomX"; factor: number }
  | { kind: "zoomY"; axis: 0 | 1; factor: number }
  | { kind: "panX"; fraction: number }
  | null;

/** Lines count 16 px and pages 400 px. */
export function wheelPixels(delta: number, mode: number): number {
  return mode === 1 ? delta * 16 : mode === 2 ? delta * 400 : delta;
}

export function wheelAction(region: Region, dx: number, dy: number, shift: boolean, plotWidth: number): WheelAction {
  if (region === "none") return null;
  if (shift || region === "left" || region === "right") {
    // Shift turns the vertical delta into a horizontal one in some browsers.
    const d = dy || dx;
    return { kind: "zoomY", axis: region === "right" ? 1 : 0, factor: Math.exp(0.002 * d) };
  }
  if (Math.abs(dx) > Math.abs(dy)) return { kind: "panX", fraction: dx / Math.max(1, plotWidth) };
  return { kind: "zoomX", factor: Math.exp(0.002 * dy) };
}

export type PanLock = "x" | "y" | null;

export function panButton(button: number, ctrl: boolean, region: Region, panMode: boolean): boolean {
  if (region === "none") return false;
  if (button === 1 || button === 2) return true;
  return button === 0 && region === "plot" && (ctrl || panMode);
}

export function panLock(shift: boolean, alt: boolean): PanLock {
  return shift ? "x" : alt ? "y" : null;
}

/** The fractions of the visible spans a pan drag moves x and y by. */
export function panFractions(rect: PlotRect, dx: number, dy: number, lock: PanLock): { x: number; y: number } {
  return {
    x: lock === "y" ? 0 : -dx / Math.max(1, rect.r - rect.l),
    y: lock === "x" ? 0 : dy / Math.max(1, rect.b - rect.t),
  };
}

export interface BoxZoom {
  x: Range | null;
  y: Range | null;
  y2: Range | null;
}

/** What a released rubber band zooms to: x when 3 px wide, each y axis when 6 px tall. */
export function boxZoom(sc: Scales, x0: number, y0: number, x1: number, y1: number): BoxZoom | null {
  const w = Math.abs(x1 - x0);
  const h = Math.abs(y1 - y0);
  if (w < 3 && h < 3) return null;
  const range = (a: number, b: number, from: (p: number) => number): Range => {
    const u = from(a);
    const v = from(b);
    return { min: Math.min(u, v), max: Math.max(u, v) };
  };
  const x = w >= 3 ? range(x0, x1, (p) => sc.x.fromPx(p)) : null;
  const tall = h >= 6;
  const y = tall && sc.y[0] ? range(y0, y1, (p) => sc.y[0]!.fromPx(p)) : null;
  const y2 = tall && sc.y[1] ? range(y0, y1, (p) => sc.y[1]!.fromPx(p)) : null;
  return { x, y, y2 };
}

/** Drag thresholds before a press counts as a drag. */
export const MOVE_THRESHOLD = { pan: 3, axis: 3, box: 4 };
