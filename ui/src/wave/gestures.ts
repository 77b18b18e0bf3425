// What a pane does with pointer, wheel and touch input, as a machine outside
// the view: it is fed canvas-local events and acts on the waveform document;
// the view only turns DOM events into these and draws.
import { moveCursorState } from "./cursors";
import { describePoint, hitAnnotation, hitTrace, laneAt, laneRects, paneScales, type MinMaxMark, type PlotRect, type Scales } from "./draw";
import { MOVE_THRESHOLD, TOUCH, boxZoom, panButton, panFractions, panLock, pinchStep, regionOf, wheelAction, wheelPixels, type PanLock, type Region, type Touch2 } from "./interact";
import { digitalValueAt, findDigitalTrace, formatDigital } from "./digital";
import { minMaxCursors, minMaxIn } from "./measure";
import type { WaveModel } from "./model";
import { runLabel } from "./data";
import { formatWaveValue } from "../units/valueText";
import type { Annotation, Pane, PaneModel, ViewState } from "./viewState";

/** A pointer event in canvas pixels; `ctrl` is Ctrl, or Command on macOS. */
export interface PointerIn {
  x: number;
  y: number;
  clientX: number;
  clientY: number;
  button: number;
  id: number;
  touch: boolean;
  shift: boolean;
  ctrl: boolean;
  alt: boolean;
}

export interface WheelIn {
  x: number;
  y: number;
  deltaX: number;
  deltaY: number;
  deltaMode: number;
  shift: boolean;
}

export interface Tip {
  x: number;
  y: number;
  text: string;
}

/** What the machine needs of the view around it. */
export interface GestureHost {
  readonly model: WaveModel;
  pane(): Pane;
  paneModel(): PaneModel;
  rect(): PlotRect;
  /** The view takes the keyboard, so arrow keys and tool keys reach it. */
  focus(): void;
  capture(pointerId: number): void;
  setShape(shape: string): void;
  setTip(tip: Tip | null): void;
  /** The pane menu at a window point, offering to recenter at x when given. */
  paneMenu(clientX: number, clientY: number, x?: number): void;
  annotationDialog(annotationId?: string, at?: { x: number; y: number }): void;
  axisDialog(axis: "x" | 0 | 1): void;
  notify(text: string): void;
  vibrate(): void;
  setTimer(run: () => void, ms: number): number;
  clearTimer(id: number): void;
  now(): number;
}

type Shape = "line" | "arrow" | "box" | "ellipse";

export type Drag =
  | { kind: "pan"; x: number; y: number; base: ViewState; lock: PanLock; moved: boolean; button: number; region: Region; touch?: boolean }
  | { kind: "axis"; x: number; y: number; base: ViewState; region: Region; moved: boolean }
  | { kind: "box"; x: number; y: number; moved: boolean }
  | { kind: "minmax"; x: number; y: number; traceId: string; moved: boolean }
  | { kind: "cursor"; x: number; y: number; base: ViewState; index: 0 | 1; moved: boolean }
  | { kind: "draw"; x: number; y: number; base: ViewState; shape: Shape; moved: boolean }
  | { kind: "ann"; x: number; y: number; base: ViewState; orig: Annotation; handle: 0 | 1 | null; duplicate: boolean; moved: boolean };

/** The id of the annotation drawn while a shape is dragged out or a copy is dragged. */
export const PREVIEW_ID = "__preview";

const CURSOR_PX = 7;
const ANNOTATION_TOOLS = new Set(["move", "stretch", "duplicate"]);
const DRAW_TOOLS = new Set(["line", "arrow", "box", "ellipse"]);

// A small ruler over the axes, where a drag pans that axis and a click sets it.
export const RULER_CURSOR = `url("data:image/svg+xml,${encodeURIComponent(
  '<svg xmlns="http://www.w3.org/2000/svg" width="20" height="20"><rect x="2" y="7" width="16" height="6" fill="white" stroke="black"/><path d="M5 7v3M8 7v2M11 7v3M14 7v2" stroke="black"/></svg>',
)}") 10 10, pointer`;

const clamp = (v: number, lo: number, hi: number) => Math.max(lo, Math.min(hi, v));
const fmt = (v: number, unit: string) => formatWaveValue(v, unit, 4);

export class PaneGestures {
  private drag: Drag | null = null;
  private touches = new Map<number, { x: number; y: number }>();
  private pinch: { base: ViewState; last: Touch2 } | null = null;
  private longPress = 0;
  private swallowUntil = 0;
  private lastTap: { t: number; x: number; y: number } | null = null;

  constructor(private readonly host: GestureHost) {}

  /** The kind of the drag under way, for the view's drawing layers. */
  get dragKind(): Drag["kind"] | null {
    return this.drag?.kind ?? null;
  }

  private get m(): WaveModel {
    return this.host.model;
  }

  private region(e: { x: number; y: number }, rect = this.host.rect()): Region {
    return regionOf(rect, e.x, e.y, !!this.host.paneModel().axes[1]);
  }

  down(e: PointerIn): void {
    const m = this.m;
    const pane = this.host.pane();
    const pm = this.host.paneModel();
    m.setActivePane(pane.id);
    this.host.focus();
    const rect = this.host.rect();
    const region = this.region(e, rect);
    if (e.touch) {
      this.touchDown(e, region);
      return;
    }
    if (this.drag?.kind === "box" && e.button === 2) {
      this.drag = null;
      m.overlay = null;
      m.repaint.emit();
      return;
    }
    this.host.capture(e.id);
    if (panButton(e.button, e.ctrl, region, m.mode === "pan")) {
      this.drag = { kind: "pan", x: e.x, y: e.y, base: m.state, lock: e.button === 0 ? panLock(e.shift, e.alt) : null, moved: false, button: e.button, region };
      return;
    }
    if (e.button !== 0) return;
    const sc = paneScales(rect, pm);
    const note = region === "plot" && !pm.logic ? hitAnnotation(sc, pane.annotations, e.x, e.y) : null;
    if (m.mode === "delete") {
      if (note) {
        m.deleteAnnotation(pane.id, note.id);
        m.finishTool(e.shift);
        return;
      }
      const hit = region === "plot" ? hitTrace(pm, m.cache, sc, rect, e.x, e.y) : null;
      if (hit) {
        m.removeTrace(hit.traceId);
        m.finishTool(e.shift);
      } else m.setMode("normal");
      return;
    }
    if (m.mode === "minmax" && region === "plot") {
      const hit = hitTrace(pm, m.cache, sc, rect, e.x, e.y);
      const traceId = hit?.traceId ?? (pane.traces.some((t) => t.id === m.state.activeTrace) ? m.state.activeTrace : (pane.traces[0]?.id ?? null));
      if (!traceId || pm.xKind !== "axis") {
        this.host.notify(traceId ? "Min/Max Cursors works on plots against time or frequency" : "Plot a trace first");
        m.setMode("normal");
        return;
      }
      this.drag = { kind: "minmax", x: e.x, y: e.y, traceId, moved: false };
      return;
    }
    if (m.mode === "text" && region === "plot") {
      const y0 = sc.y[0];
      // A text sits at a place on the axes, which come with a trace.
      if (y0) this.host.annotationDialog(undefined, { x: sc.x.fromPx(e.x), y: y0.fromPx(e.y) });
      else this.host.notify("Plot a trace first");
      // One text per placing, whatever the repeat preference: the next click must not open a second dialog.
      m.setMode("normal");
      return;
    }
    if (DRAW_TOOLS.has(m.mode) && region === "plot" && sc.y[0]) {
      this.drag = { kind: "draw", x: e.x, y: e.y, base: m.state, shape: m.mode as Shape, moved: false };
      return;
    }
    if (m.mode === "lineStyle" && region === "plot") {
      if (note) this.host.annotationDialog(note.id);
      m.finishTool(e.shift);
      return;
    }
    const toolOnNotes = ANNOTATION_TOOLS.has(m.mode);
    if (note && (m.mode === "normal" || toolOnNotes)) {
      const orig = pane.annotations.find((a) => a.id === note.id)!;
      m.selectAnnotation(pane.id, note.id);
      // A text has one point: any drag of it moves it.
      const handle = orig.kind === "text" || m.mode === "move" || m.mode === "duplicate" ? null : m.mode === "stretch" ? (note.handle ?? 1) : note.handle;
      const duplicate = m.mode === "duplicate" || (m.mode === "normal" && e.alt);
      this.drag = { kind: "ann", x: e.x, y: e.y, base: m.state, orig, handle, duplicate, moved: false };
      return;
    }
    m.selectAnnotation(null);
    if (toolOnNotes && region === "plot") {
      m.setMode("normal");
      return;
    }
    // A press on a cursor line drags that cursor.
    if (region === "plot" && m.mode !== "zoomArea" && (pm.xKind === "axis" || pm.xKind === "eye")) {
      const index = this.cursorNear(e.x, sc);
      if (index !== null) {
        m.activeCursor = index;
        this.drag = { kind: "cursor", x: e.x, y: e.y, base: m.state, index, moved: false };
        return;
      }
    }
    if (region === "plot") {
      this.drag = { kind: "box", x: e.x, y: e.y, moved: false };
      return;
    }
    if (region === "left" && pm.logic) {
      const hit = hitTrace(pm, m.cache, sc, rect, rect.l + 1, e.y);
      if (hit) m.setActiveTrace(hit.traceId);
      return;
    }
    if (region !== "none") this.drag = { kind: "axis", x: e.x, y: e.y, base: m.state, region, moved: false };
  }

  /** The cursor of this pane whose line is within reach of x, the later one first. */
  private cursorNear(x: number, sc: Scales): 0 | 1 | null {
    const paneId = this.host.pane().id;
    const cursors = this.m.state.cursors;
    for (const index of [1, 0] as const) {
      const c = cursors[index];
      if (c && c.paneId === paneId && Math.abs(sc.x.toPx(c.x) - x) <= CURSOR_PX) return index;
    }
    return null;
  }

  move(e: PointerIn): void {
    const m = this.m;
    const pane = this.host.pane();
    const pm = this.host.paneModel();
    const rect = this.host.rect();
    if (e.touch && this.touchMove(e, rect)) return;
    const d = this.drag;
    if (!d) {
      this.hover(e, rect);
      return;
    }
    const dx = e.x - d.x;
    const dy = e.y - d.y;
    const cx = clamp(e.x, rect.l, rect.r);
    const cy = clamp(e.y, rect.t, rect.b);
    if (d.kind === "draw") {
      d.moved = true;
      const sc = paneScales(rect, pm);
      const y0 = sc.y[0]!;
      const preview: Annotation = { id: PREVIEW_ID, kind: d.shape, x1: sc.x.fromPx(d.x), y1: y0.fromPx(d.y), x2: sc.x.fromPx(cx), y2: y0.fromPx(cy), style: "solid" };
      m.setLive(withAnnotation(d.base, pane.id, preview));
      return;
    }
    if (d.kind === "ann") {
      if (!d.moved && Math.hypot(dx, dy) < MOVE_THRESHOLD.pan) return;
      d.moved = true;
      const moved = { ...d.orig, ...movedPoints(paneScales(rect, pm), d.orig, d.handle, dx, dy, cx, cy) };
      if (d.duplicate) m.setLive(withAnnotation(d.base, pane.id, { ...moved, id: PREVIEW_ID }));
      else m.updateAnnotation(pane.id, d.orig.id, moved, true);
      return;
    }
    if (d.kind === "cursor") {
      d.moved = true;
      const sc = paneScales(rect, pm);
      m.setLive(moveCursorState({ ...m.cursorContext(), state: m.state }, d.index, sc.x.fromPx(cx)).state);
      return;
    }
    if (d.kind === "minmax") {
      if (!d.moved && Math.abs(dx) < MOVE_THRESHOLD.pan) return;
      d.moved = true;
      m.overlay = { paneId: pane.id, box: { x0: d.x, y0: rect.t, x1: cx, y1: rect.b }, marks: minMaxMarks(m, pm, paneScales(rect, pm), d.traceId, d.x, cx) };
      m.repaint.emit();
      return;
    }
    if (d.kind === "box") {
      if (!d.moved && Math.hypot(dx, dy) < MOVE_THRESHOLD.box) return;
      d.moved = true;
      m.overlay = { paneId: pane.id, box: { x0: d.x, y0: d.y, x1: cx, y1: cy } };
      const sc = paneScales(rect, pm);
      const dxv = Math.abs(sc.x.fromPx(cx) - sc.x.fromPx(d.x));
      const parts = [`Δx = ${fmt(dxv, pm.xUnit)}`];
      if (pm.xUnit === "s" && dxv > 0) parts[0] += `  ·  1/Δx = ${fmt(1 / dxv, "Hz")}`;
      const y0 = sc.y[0];
      if (y0 && pm.axes[0]) parts.push(`Δy = ${fmt(Math.abs(y0.fromPx(cy) - y0.fromPx(d.y)), pm.axes[0].unit)}`);
      m.setHover(parts.join("  ·  "));
      m.repaint.emit();
      return;
    }
    const threshold = d.kind === "pan" && d.touch ? TOUCH.slopPx : d.kind === "pan" ? MOVE_THRESHOLD.pan : MOVE_THRESHOLD.axis;
    if (!d.moved && Math.hypot(dx, dy) < threshold) return;
    d.moved = true;
    this.host.clearTimer(this.longPress);
    const f = panFractions(rect, dx, dy, d.kind === "pan" ? d.lock : d.region === "bottom" ? "x" : "y");
    let s = d.base;
    if (d.kind === "pan") {
      this.host.setShape("grabbing");
      if (f.x) s = m.panXFrom(s, pane.id, f.x);
      if (f.y) for (const a of [0, 1] as const) s = m.panYFrom(s, pane.id, a, f.y);
    } else if (d.region === "bottom") s = m.panXFrom(s, pane.id, f.x);
    else s = m.panYFrom(s, pane.id, d.region === "right" ? 1 : 0, f.y);
    m.setLive(s);
  }

  up(e: PointerIn): void {
    if (e.touch && this.touchUp(e)) return;
    const m = this.m;
    const pane = this.host.pane();
    const pm = this.host.paneModel();
    const d = this.drag;
    this.drag = null;
    this.host.setShape("");
    if (!d) return;
    const rect = this.host.rect();
    const cx = clamp(e.x, rect.l, rect.r);
    const cy = clamp(e.y, rect.t, rect.b);
    if (d.kind === "pan") {
      if (!d.moved && d.button === 2) {
        const overPlot = this.region(e, rect) === "plot" && pm.xKind === "axis";
        this.host.paneMenu(e.clientX, e.clientY, overPlot ? paneScales(rect, pm).x.fromPx(e.x) : undefined);
        return;
      }
      if (!d.moved && d.touch) {
        const now = this.host.now();
        const prev = this.lastTap;
        this.lastTap = { t: now, x: e.x, y: e.y };
        if (prev && now - prev.t < TOUCH.doubleTapMs && Math.hypot(e.x - prev.x, e.y - prev.y) < TOUCH.doubleTapPx) {
          this.lastTap = null;
          if (this.region(e, rect) === "plot") m.zoomFit();
          return;
        }
        const hit = hitTrace(pm, m.cache, paneScales(rect, pm), rect, e.x, e.y);
        if (hit) m.setActiveTrace(hit.traceId);
        return;
      }
      m.endLive(d.base, true);
      return;
    }
    if (d.kind === "axis") {
      if (d.moved) m.endLive(d.base, true);
      else this.host.axisDialog(d.region === "bottom" ? "x" : d.region === "right" ? 1 : 0);
      return;
    }
    if (d.kind === "cursor") {
      if (d.moved) m.endLive(d.base);
      return;
    }
    if (d.kind === "minmax") {
      m.overlay = null;
      // The dragged range, or the whole visible range for a click.
      const sc = paneScales(rect, pm);
      const [x0, x1] = d.moved ? [sc.x.fromPx(d.x), sc.x.fromPx(cx)] : [pm.x.min, pm.x.max];
      const r = minMaxCursors(m.cursorContext(), d.traceId, x0, x1);
      if (r) {
        m.activeCursor = r.active;
        m.commit(r.state);
      } else this.host.notify("No samples in that range");
      m.finishTool(e.shift);
      m.repaint.emit();
      return;
    }
    if (d.kind === "draw") {
      const live = m.state.panes.find((p) => p.id === pane.id)?.annotations.find((a) => a.id === PREVIEW_ID);
      m.setLive(d.base);
      const sc = paneScales(rect, pm);
      const long = live && Math.hypot(sc.x.toPx(live.x2) - sc.x.toPx(live.x1), (sc.y[0]?.toPx(live.y2) ?? 0) - (sc.y[0]?.toPx(live.y1) ?? 0)) >= 4;
      if (d.moved && live && long) {
        const { id: _preview, ...fields } = live;
        void _preview;
        m.addAnnotation(pane.id, fields);
      }
      m.finishTool(e.shift);
      return;
    }
    if (d.kind === "ann") {
      if (!d.moved) return;
      if (d.duplicate) {
        const copy = m.state.panes.find((p) => p.id === pane.id)?.annotations.find((a) => a.id === PREVIEW_ID);
        m.setLive(d.base);
        if (copy) {
          const { id: _preview, file: _file, ...fields } = copy;
          void _preview;
          void _file;
          m.addAnnotation(pane.id, fields);
        }
      } else m.endLive(d.base);
      m.finishTool(e.shift);
      return;
    }
    m.overlay = null;
    if (!d.moved) {
      const hit = hitTrace(pm, m.cache, paneScales(rect, pm), rect, e.x, e.y);
      if (hit) m.setActiveTrace(hit.traceId);
      m.repaint.emit();
      return;
    }
    const z = boxZoom(paneScales(rect, pm), d.x, d.y, cx, cy);
    m.setHover("");
    if (z && (z.x || z.y || z.y2)) m.zoomBox(pane.id, z.x, z.y, z.y2);
    if (m.mode === "zoomArea") m.setMode("normal");
    m.repaint.emit();
  }

  /** A cancelled pointer ends the drag and restores where it started (as a zoom step). */
  cancel(): void {
    const m = this.m;
    this.touches.clear();
    this.pinch = null;
    this.host.clearTimer(this.longPress);
    const d = this.drag;
    this.drag = null;
    if (d && d.kind !== "box" && d.kind !== "minmax" && d.moved) {
      if (d.kind === "draw" || d.kind === "ann") m.setLive(d.base);
      m.endLive(d.base, d.kind !== "cursor" && d.kind !== "ann" && d.kind !== "draw");
    }
    m.overlay = null;
    m.repaint.emit();
  }

  /** The document's abort: drags put back their base state; a band just goes. */
  abort(): void {
    const d = this.drag;
    this.drag = null;
    if (d && d.kind !== "box" && d.kind !== "minmax" && d.moved) this.m.setLive(d.base);
  }

  leave(): void {
    if (this.drag) return;
    const m = this.m;
    m.setHover("");
    this.host.setTip(null);
    if (m.hoverRun) {
      m.hoverRun = null;
      m.repaint.emit();
    }
  }

  /** On an annotation its dialog, elsewhere in the plot zoom to fit. */
  doubleClick(e: { x: number; y: number }): void {
    const rect = this.host.rect();
    if (this.region(e, rect) !== "plot") return;
    const pane = this.host.pane();
    const note = hitAnnotation(paneScales(rect, this.host.paneModel()), pane.annotations, e.x, e.y);
    if (note) this.host.annotationDialog(note.id);
    else this.m.zoomFit();
  }

  /** True when the wheel turn was used (the page must not scroll then). */
  wheel(e: WheelIn): boolean {
    const m = this.m;
    const pane = this.host.pane();
    const pm = this.host.paneModel();
    const rect = this.host.rect();
    const action = wheelAction(this.region(e, rect), wheelPixels(e.deltaX, e.deltaMode), wheelPixels(e.deltaY, e.deltaMode), e.shift, rect.r - rect.l);
    if (!action) return false;
    const sc = paneScales(rect, pm);
    if (action.kind === "zoomX") m.zoomX(pane.id, action.factor, sc.x.fromPx(clamp(e.x, rect.l, rect.r)));
    else if (action.kind === "zoomY") {
      const s = sc.y[action.axis];
      if (s) m.zoomY(pane.id, action.axis, action.factor, s.fromPx(e.y));
    } else m.commit(m.panXFrom(m.state, pane.id, action.fraction), { zoom: true, coalesce: "px" + pane.id });
    return true;
  }

  dispose(): void {
    this.host.clearTimer(this.longPress);
  }

  // Touch: one finger pans (a long press opens the menu), two fingers pinch x.
  private touchDown(e: PointerIn, region: Region): void {
    const m = this.m;
    this.touches.set(e.id, { x: e.x, y: e.y });
    this.host.capture(e.id);
    this.host.clearTimer(this.longPress);
    if (this.touches.size === 2) {
      const d = this.drag;
      if (d && d.kind === "pan" && d.moved) m.setLive(d.base);
      this.drag = null;
      const [a, b] = [...this.touches.values()];
      this.pinch = { base: m.state, last: { x0: a.x, y0: a.y, x1: b.x, y1: b.y } };
      return;
    }
    if (this.touches.size > 2 || region === "none") return;
    this.drag = { kind: "pan", x: e.x, y: e.y, base: m.state, lock: null, moved: false, button: 0, region, touch: true };
    const { clientX, clientY } = e;
    this.longPress = this.host.setTimer(() => {
      const d = this.drag;
      if (!d || d.kind !== "pan" || d.moved) return;
      this.drag = null;
      this.host.vibrate();
      this.swallowUntil = this.host.now() + TOUCH.swallowMs;
      this.host.paneMenu(clientX, clientY);
    }, TOUCH.longPressMs);
  }

  private touchMove(e: PointerIn, rect: PlotRect): boolean {
    if (!this.touches.has(e.id)) return false;
    this.touches.set(e.id, { x: e.x, y: e.y });
    const p = this.pinch;
    if (!p) return false;
    const [a, b] = [...this.touches.values()];
    if (!a || !b) return true;
    const next = { x0: a.x, y0: a.y, x1: b.x, y1: b.y };
    const step = pinchStep(p.last, next);
    p.last = next;
    if (!step) return true;
    const m = this.m;
    const pane = this.host.pane();
    const sc = paneScales(rect, m.paneModel(pane));
    let s = m.zoomXState(m.state, pane.id, step.factor, sc.x.fromPx(step.centre)) ?? m.state;
    if (step.shift) s = m.panXFrom(s, pane.id, -step.shift / Math.max(1, rect.r - rect.l));
    m.commit(s, { zoom: true, coalesce: "px" + pane.id });
    return true;
  }

  private touchUp(e: PointerIn): boolean {
    this.touches.delete(e.id);
    this.host.clearTimer(this.longPress);
    if (this.pinch) {
      if (this.touches.size === 0) this.pinch = null;
      return true;
    }
    if (this.host.now() < this.swallowUntil) {
      this.drag = null;
      return true;
    }
    return false;
  }

  private hover(e: PointerIn, rect: PlotRect): void {
    const m = this.m;
    const pane = this.host.pane();
    const pm = this.host.paneModel();
    const region = this.region(e, rect);
    const sc = paneScales(rect, pm);
    const hit = region === "plot" && !pm.logic ? hitAnnotation(sc, pane.annotations, e.x, e.y) : null;
    // A text has no end points to stretch: any press on it moves it.
    const note = hit && pane.annotations.find((a) => a.id === hit.id)?.kind === "text" ? { handle: null } : hit;
    const onCursor = region === "plot" && !pm.logic && this.cursorNear(e.x, sc) !== null;
    this.host.setShape(pointerShape(m.mode, region, note, onCursor, pm.xKind === "axis" || pm.xKind === "eye", e.ctrl, !!pm.logic));
    if (region !== "plot") {
      m.setHover("");
      this.host.setTip(null);
      if (m.hoverRun) {
        m.hoverRun = null;
        m.repaint.emit();
      }
      return;
    }
    m.setHover(pm.logic ? logicStatus(m, pm, rect, sc.x.fromPx(e.x), e.y) : describePoint(pm, sc, e.x, e.y));
    if (pm.runs.length > 1) {
      const hit = hitTrace(pm, m.cache, sc, rect, e.x, e.y, 5);
      const prev = m.hoverRun;
      m.hoverRun = hit ? { paneId: pane.id, traceId: hit.traceId, run: hit.run } : null;
      if (prev?.run !== m.hoverRun?.run || prev?.traceId !== m.hoverRun?.traceId) m.repaint.emit();
      if (hit) {
        const trace = pane.traces.find((t) => t.id === hit.traceId);
        const pos = pm.runs.indexOf(hit.run) + 1;
        this.host.setTip({ x: e.clientX + 14, y: e.clientY + 12, text: `${trace?.name ?? ""} · ${runLabel(m.ds.runs[hit.run].params, hit.run)} (${pos}/${pm.runs.length})` });
      } else this.host.setTip(null);
    }
  }
}

/** The pointer's shape over a pane when nothing is dragged. */
export function pointerShape(mode: string, region: Region, note: { handle: 0 | 1 | null } | null, onCursor: boolean, againstAxis: boolean, ctrl: boolean, logic: boolean): string {
  if (region === "plot") {
    if (mode === "delete") return "not-allowed";
    if (mode === "text") return "text";
    if (DRAW_TOOLS.has(mode)) return "crosshair";
    if (mode === "pan") return "grab";
    if (note) return note.handle !== null && mode !== "move" ? "nwse-resize" : "move";
    if (ANNOTATION_TOOLS.has(mode)) return "default";
    if (onCursor) return againstAxis ? "ew-resize" : "move";
    return ctrl ? "grab" : "crosshair";
  }
  if (region === "none") return "default";
  return logic && region === "left" ? "pointer" : RULER_CURSOR;
}

/** The annotation's new points for a drag by (dx, dy): a handle goes to the pointer, the body moves both points. */
export function movedPoints(sc: Scales, a: Annotation, handle: 0 | 1 | null, dx: number, dy: number, px: number, py: number): Pick<Annotation, "x1" | "y1" | "x2" | "y2"> {
  const ys = sc.y[0];
  if (!ys) return { x1: a.x1, y1: a.y1, x2: a.x2, y2: a.y2 };
  if (handle === 0) return { x1: sc.x.fromPx(px), y1: ys.fromPx(py), x2: a.x2, y2: a.y2 };
  if (handle === 1) return { x1: a.x1, y1: a.y1, x2: sc.x.fromPx(px), y2: ys.fromPx(py) };
  const mx = (v: number) => sc.x.fromPx(sc.x.toPx(v) + dx);
  const my = (v: number) => ys.fromPx(ys.toPx(v) + dy);
  return { x1: mx(a.x1), y1: my(a.y1), x2: mx(a.x2), y2: my(a.y2) };
}

function withAnnotation(s: ViewState, paneId: string, a: Annotation): ViewState {
  return { ...s, panes: s.panes.map((p) => (p.id === paneId ? { ...p, annotations: [...p.annotations.filter((x) => x.id !== a.id), a] } : p)) };
}

/** Where the extremes of a trace between two plot x positions lie on the canvas, for the min/max drag. */
function minMaxMarks(m: WaveModel, pm: PaneModel, sc: Scales, traceId: string, xa: number, xb: number): MinMaxMark[] {
  const r = minMaxIn(m.cursorContext(), traceId, sc.x.fromPx(xa), sc.x.fromPx(xb));
  const ys = sc.y[pm.lines.find((l) => l.trace.id === traceId)?.axis ?? 0];
  if (!r || !ys) return [];
  return [
    { x: sc.x.toPx(r.min.x), y: ys.toPx(r.min.y), label: "min" },
    { x: sc.x.toPx(r.max.x), y: ys.toPx(r.max.y), label: "max" },
  ];
}

/** "x = X · NAME = VALUE" for the lane under the pointer of a logic pane. */
function logicStatus(m: WaveModel, pm: PaneModel, rect: PlotRect, x: number, y: number): string {
  const head = `x = ${fmt(x, pm.xUnit)}`;
  const lanes = laneRects(rect.t, rect.b, pm.logic!.length);
  const i = laneAt(lanes, y);
  const trace = i >= 0 ? pm.logic![i] : null;
  const dt = trace ? findDigitalTrace(m.ds, pm.runs[0] ?? 0, trace.name) : null;
  const v = dt ? digitalValueAt(dt, x) : null;
  return trace && dt && v ? `${head} · ${trace.name} = ${formatDigital(dt, v, trace.radix ?? "hex", true)}` : head;
}

