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

export interface Touch2 {
  x0: number;
  x1: number;
  y0: number;
  y1: number;
}

/** A pinch step: x zooms by the inverse of the fingers' distance ratio about their centre, and pans by the centre's movement. */
export function pinchStep(prev: Touch2, next: Touch2): { factor: number; centre: number; shift: number } | null {
  const d0 = Math.hypot(prev.x1 - prev.x0, prev.y1 - prev.y0);
  const d1 = Math.hypot(next.x1 - next.x0, next.y1 - next.y0);
  if (!(d0 > 0) || !(d1 > 0)) return null;
  const c0 = (prev.x0 + prev.x1) / 2;
  const c1 = (next.x0 + next.x1) / 2;
  return { factor: d0 / d1, centre: c1, shift: c1 - c0 };
}

/** Touch timings: a long press opens the menu; a tap within 320 ms and 28 px of the last is a double tap. */
export const TOUCH = { longPressMs: 480, slopPx: 8, swallowMs: 400, doubleTapMs: 320, doubleTapPx: 28 };
