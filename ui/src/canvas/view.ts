// The view transform of a drawing canvas: screen = sheet × scale + offset.
// Any change that would produce a non-finite number is ignored.
import { type Box, type Pt, isEmpty } from "./geometry";

export const MIN_SCALE = 0.05;
export const MAX_SCALE = 40;
const clampScale = (s: number) => Math.max(MIN_SCALE, Math.min(MAX_SCALE, s));

export interface ViewState {
  scale: number;
  ox: number;
  oy: number;
}

export class ViewTransform {
  scale = 1.5;
  ox = 200;
  oy = 150;
  w = 0;
  h = 0;
  autoFit = true;
  private history: ViewState[] = [];
  private lastWheel = -Infinity;

  constructor(private bounds: () => Box, private page: () => Box | null = () => null, private onChange: () => void = () => {}) {}

  state(): ViewState {
    return { scale: this.scale, ox: this.ox, oy: this.oy };
  }
  private set(s: ViewState): boolean {
    if (![s.scale, s.ox, s.oy].every(Number.isFinite) || s.scale <= 0) return false;
    this.scale = s.scale;
    this.ox = s.ox;
    this.oy = s.oy;
    this.onChange();
    return true;
  }
  remember(): void {
    this.history.push(this.state());
    if (this.history.length > 100) this.history.shift();
  }
  canZoomBack(): boolean {
    return this.history.length > 0;
  }
  zoomBack(): void {
    const s = this.history.pop();
    if (s) {
      this.autoFit = false;
      this.set(s);
    }
  }
  toWorld(sx: number, sy: number): Pt {
    return { x: (sx - this.ox) / this.scale, y: (sy - this.oy) / this.scale };
  }
  toScreen(x: number, y: number): Pt {
    return { x: x * this.scale + this.ox, y: y * this.scale + this.oy };
  }
  /** The visible sheet area. */
  visible(): Box {
    const a = this.toWorld(0, 0);
    const b = this.toWorld(this.w, this.h);
    return [a.x, a.y, b.x, b.y];
  }
  zoomAt(sx: number, sy: number, factor: number, wheel = false, now = performance.now()): void {
    this.autoFit = false;
    if (!wheel || now - this.lastWheel >= 600) this.remember();
    if (wheel) this.lastWheel = now;
    const scale = clampScale(this.scale * factor);
    const p = this.toWorld(sx, sy);
    this.set({ scale, ox: sx - p.x * scale, oy: sy - p.y * scale });
  }
  zoomBy(factor: number): void {
    this.zoomAt(this.w / 2, this.h / 2, factor);
  }
  panBy(dx: number, dy: number): void {
    this.autoFit = false;
    this.set({ scale: this.scale, ox: this.ox + dx, oy: this.oy + dy });
  }
  zoomToRect(r: Box, remember = true, margin = 0.06): void {
    if (this.w <= 0 || this.h <= 0 || isEmpty(r)) return;
    const cx = (r[0] + r[2]) / 2;
    const cy = (r[1] + r[3]) / 2;
    const width = Math.max(32, r[2] - r[0]);
    const height = Math.max(32, r[3] - r[1]);
    const scale = clampScale(Math.min((this.w * (1 - 2 * margin)) / width, (this.h * (1 - 2 * margin)) / height));
    const next = { scale, ox: this.w / 2 - cx * scale, oy: this.h / 2 - cy * scale };
    if (![scale, next.ox, next.oy].every(Number.isFinite)) return;
    if (remember) this.remember();
    this.set(next);
  }
  private fitOf(r: Box, margin: number, cap: number, min: number, bottom: number, right: number): ViewState | null {
    if (this.w <= 0 || this.h <= 0 || isEmpty(r) || !r.every(Number.isFinite)) return null;
    const one = (useRight: boolean, useBottom: boolean): ViewState => {
      const w = this.w - (useRight ? Math.max(0, Math.min(right, this.w * 0.25)) : 0);
      const uh = this.h - (useBottom ? Math.max(0, Math.min(bottom, this.h * 0.25)) : 0);
      const width = Math.max(32, r[2] - r[0]);
      const height = Math.max(32, r[3] - r[1]);
      const scale = Math.max(min, Math.min(cap, (w * (1 - 2 * margin)) / width, (uh - 2 * margin * this.h) / height));
      const cx = (r[0] + r[2]) / 2;
      const cy = (r[1] + r[3]) / 2;
      return { scale, ox: this.w / 2 - cx * scale, oy: uh / 2 - cy * scale };
    };
    if (right > 0 && bottom > 0) {
      const a = one(false, false);
      const b = one(false, true);
      const redge = r[2] * a.scale + a.ox;
      const bedge = r[3] * a.scale + a.oy;
      if (a.scale > b.scale * 1.001 && (redge < this.w - right || bedge < this.h - bottom)) return a;
      return b;
    }
    return one(false, bottom > 0);
  }
  zoomFit(remember = true, cap = 1.25): void {
    const b = this.bounds();
    if (isEmpty(b) || !b.every(Number.isFinite)) {
      const page = this.page() ?? [0, 0, 880, 680];
      const s = this.fitOf(page, 0.05, 1.25, 0.8, 0, 0);
      if (!s) return;
      if (remember) this.remember();
      this.set(s);
      return;
    }
    const s = this.fitOf(b, 0.06, cap, MIN_SCALE, 46, 210);
    if (!s) return;
    const differs = Math.abs(s.scale - this.scale) >= 1e-6 || Math.abs(s.ox - this.ox) >= 0.5 || Math.abs(s.oy - this.oy) >= 0.5;
    if (remember && differs) this.remember();
    this.set(s);
  }
  userZoomFit(): void {
    this.zoomFit(true);
    this.autoFit = false;
  }
  setViewport(w: number, h: number): void {
    const wasSmall = this.w < 32 || this.h < 32;
    if (!Number.isFinite(w) || !Number.isFinite(h)) return;
    this.w = Math.max(0, w);
    this.h = Math.max(0, h);
    if (this.w >= 32 && this.h >= 32 && (wasSmall || this.autoFit)) this.zoomFit(false);
  }
  recenterAt(p: Pt): void {
    this.autoFit = false;
    this.set({ scale: this.scale, ox: this.w / 2 - p.x * this.scale, oy: this.h / 2 - p.y * this.scale });
  }
  /** Zoom to an item found by a search: its box grown by 160, scale at most 2.5, centred. */
  zoomToItem(r: Box): void {
    this.zoomToRect([r[0] - 160, r[1] - 160, r[2] + 160, r[3] + 160]);
    if (this.scale > 2.5) this.set({ ...this.state(), scale: 2.5 });
    this.recenterAt({ x: (r[0] + r[2]) / 2, y: (r[1] + r[3]) / 2 });
  }
  zoomToSelection(r: Box): void {
    this.autoFit = false;
    this.zoomToRect([r[0] - 48, r[1] - 48, r[2] + 48, r[3] + 48]);
    if (this.scale > 1.25) {
      this.set({ ...this.state(), scale: 1.25 });
      this.recenterAt({ x: (r[0] + r[2]) / 2, y: (r[1] + r[3]) / 2 });
    }
  }
}

/** Grid step: 16 doubled until it spans at least 9 pixels. */
export function gridStep(scale: number): number {
  let step = 16;
  while (step * scale < 9 && step < 1e9) step *= 2;
  return step;
}
