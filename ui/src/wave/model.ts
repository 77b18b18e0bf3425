// The viewer side of a waveform document: the data set with its series
// cache, the view state with undo, redo and zoom history, and the operations
// the panes, menus and commands call.
import { axisAt, clampCursor, clearCursors, cursorReading, cursorUpDown, hasCursors, moveCursorState, placeCursor, stepCursor, type CursorContext, type CursorReading } from "./cursors";
import { ChangeEmitter } from "../settings/observable";
import { notify } from "../dialogs/toasts";
import { settings, toolsRepeat } from "../settings/settings";
import { zoomRange, type Range } from "../units/valueText";
import { keyHintText } from "./keyHints";
import type { MinMaxMark } from "./draw";
import type { Integration } from "./measure";
import { SeriesCache, autoPlotTraces, fileVariables, isLoaded, resolveTrace, traceVariables } from "./data";
import { findDigitalTrace, isDigitalName, hasDigitalTrace, type Radix } from "./digital";
import type { WaveDataset } from "../host/waveMessage";
import { waveSettings } from "./settings";
import {
  activePaneOf,
  addPane,
  addTraceNames,
  autoAxisRange,
  deletePane,
  findTrace,
  fullXRange,
  keepTraces,
  movePane,
  moveTrace,
  newViewState,
  paneModel,
  paneXRange,
  removeTrace,
  keepOnlyTraces,
  resetZoom,
  sameState,
  setPaneFields,
  setSyncX,
  setXRange,
  updateTrace,
  shownRuns,
  nextId,
  type Annotation,
  type ComplexMode,
  type EyeSettings,
  type Pane,
  type Trace,
  type PaneModel,
  type ViewState,
} from "./viewState";

export type ToolMode = "normal" | "zoomArea" | "pan" | "delete" | "minmax" | "text" | "line" | "arrow" | "box" | "ellipse" | "move" | "stretch" | "duplicate" | "lineStyle";

export const MODE_STATUS: Record<Exclude<ToolMode, "normal">, string> = {
  zoomArea: "Zoom: drag a rectangle · Esc to cancel",
  delete: "Delete: click a trace or label · Esc to exit",
  text: "Text: click to place · Esc to cancel",
  line: "Line: drag · Esc to exit",
  arrow: "Arrow: drag tail to head · Esc to exit",
  box: "Box: drag · Esc to exit",
  ellipse: "Ellipse: drag · Esc to exit",
  move: "Move: drag an annotation · Esc to exit",
  stretch: "Stretch: drag an end point · Esc to exit",
  duplicate: "Duplicate: drag an annotation · Esc to exit",
  lineStyle: "Line style: click an annotation · Esc to exit",
  pan: "Pan: drag the plot · Esc to exit",
  minmax: "Min/Max: drag across a range · Esc to cancel",
};
/** The chip shown above the plot while a tool is active. */
export const MODE_HINT: Record<Exclude<ToolMode, "normal">, string> = {
  zoomArea: "Zoom area: drag a rectangle",
  delete: "Delete: click a trace or annotation",
  text: "Place text: click in the plot",
  line: "Draw line: drag",
  arrow: "Draw arrow: drag",
  box: "Draw box: drag",
  ellipse: "Draw ellipse: drag",
  move: "Move: drag an annotation",
  stretch: "Stretch: drag an end point",
  duplicate: "Duplicate: drag an annotation",
  lineStyle: "Line style: click an annotation",
  pan: "Pan: drag the plot",
  minmax: "Min/Max: drag across a range",
};
export const NORMAL_STATUS = "Drag: zoom · Wheel: zoom X · Right-drag: pan · Right-click: menu";

const REPEATABLE = new Set<ToolMode>(["delete", "minmax", "line", "arrow", "box", "ellipse", "move", "stretch", "duplicate", "lineStyle"]);
const MAX_UNDO = 200;
const COALESCE_MS = 600;
// How long columns that a live run stopped answering for wait for its
// finished result: reading a large results file takes seconds, not this.
const RESULT_WAIT_MS = 30_000;

interface ZoomSnapshot {
  x: Range | null;
  panes: { id: string; x: Range | null; y: Range | null; y2: Range | null }[];
}

function snapshot(s: ViewState): ZoomSnapshot {
  return { x: s.x, panes: s.panes.map((p) => ({ id: p.id, x: p.x, y: p.y, y2: p.y2 })) };
}

export interface Overlay {
  paneId: string;
  box?: { x0: number; y0: number; x1: number; y1: number };
  marks?: MinMaxMark[];
}

const reportUnplotted = (errors: string[]) => {
  for (const e of errors) notify(`Can't plot ${e}`, { kind: "warn" });
};

export class WaveModel {
  readonly view = new ChangeEmitter();
  /** A state was taken (not a drag's passing one): what the plot's commands can do may have changed. */
  readonly committed = new ChangeEmitter();
  readonly repaint = new ChangeEmitter();
  /** The current drag or tool must stop. */
  readonly abort = new ChangeEmitter();
  /** The hover and status texts changed (no redraw needed). */
  readonly status = new ChangeEmitter();
  cache: SeriesCache;
  private _state: ViewState;
  undoStack: ViewState[] = [];
  redoStack: ViewState[] = [];
  zoomStack: ZoomSnapshot[] = [];
  private coalesce: { key: string; time: number } | null = null;
  mode: ToolMode = "normal";
  overlay: Overlay | null = null;
  /** The selected annotation, drawn with its handles. */
  selected: { paneId: string; id: string } | null = null;
  hover = "";
  sticky = "";
  hoverRun: { paneId: string; traceId: string; run: number } | null = null;
  lastFrameMs = 0;
  /** Durations of the latest drawings, oldest first (for inspection). */
  recentFrames: number[] = [];
  /** The open integration card (average, RMS, bandwidths). */
  integration: { traceId: string; result: Integration } | null = null;
  loading: Promise<void> | null = null;
  live = false;
  livePaused = false;
  pendingLive: WaveDataset | null = null;
  now: () => number = () => performance.now();

  constructor(
    public ds: WaveDataset,
    public netLabels: string[] | null = null,
  ) {
    this.cache = new SeriesCache(ds);
    this._state = this.autoPlotted(newViewState());
    this.opened = this._state;
    this.loadPlotted();
  }

  /** The view as opening the file gives it (or as its plot settings were last saved). */
  private opened: ViewState;
  /** Settles once the plot settings beside the file, if any, were applied at opening. */
  opening: Promise<unknown> = Promise.resolve();
  /** The view as it is now counts as the file's own: opened, or saved to plot settings. */
  markOpened(): void {
    this.opened = this._state;
  }
  /** Does f; a view not changed before stays unchanged after. */
  private keepOpened(f: () => void): void {
    const untouched = !this.viewChanged;
    f();
    if (untouched) this.markOpened();
  }
  /** Traces, panes, cursors or annotations differ from what opening the file gives. */
  get viewChanged(): boolean {
    return !sameState(this.opened, this._state);
  }

  get state(): ViewState {
    return this._state;
  }
  get isOp(): boolean {
    return this.ds.analysis === "op" || this.ds.analysis === "tf";
  }
  get isStepped(): boolean {
    return this.ds.runs.length > 1;
  }
  get hasTraces(): boolean {
    return this._state.panes.some((p) => p.traces.length > 0);
  }
  get canUndo(): boolean {
    return this.undoStack.length > 0;
  }
  get canRedo(): boolean {
    return this.redoStack.length > 0;
  }

  paneModel(pane: Pane, state: ViewState = this._state): PaneModel {
    return paneModel(this.ds, this.cache, state, pane);
  }

  statusText(): string {
    if (this.mode !== "normal") {
      const text = MODE_STATUS[this.mode];
      if (!REPEATABLE.has(this.mode) || toolsRepeat(settings.get())) return text;
      return text.replace(" · Esc", " · Shift repeats · Esc");
    }
    return this.hover || this.sticky || keyHintText(NORMAL_STATUS);
  }
  setHover(text: string): void {
    if (text) this.sticky = "";
    if (text === this.hover) return;
    this.hover = text;
    this.status.emit();
  }

  // ---- history ----

  private setState(next: ViewState): void {
    this._state = next;
    this.loadPlotted();
    this.view.emit();
    this.committed.emit();
  }

  commit(next: ViewState, opts: { zoom?: boolean; coalesce?: string } = {}): void {
    const old = this._state;
    if (opts.zoom && next.autorange && xChanged(old, next)) next = this.autorangeState(next);
    if (sameState(old, next)) return;
    const t = this.now();
    const joins = !!opts.coalesce && this.coalesce?.key === opts.coalesce && t - this.coalesce.time < COALESCE_MS;
    if (!joins) this.pushUndo(old, !!opts.zoom);
    this.coalesce = opts.coalesce ? { key: opts.coalesce, time: t } : null;
    this.redoStack = [];
    this.setState(next);
  }

  private pushUndo(state: ViewState, zoom: boolean): void {
    this.undoStack.push(state);
    if (this.undoStack.length > MAX_UNDO) this.undoStack.shift();
    if (zoom) this.zoomStack.push(snapshot(state));
  }

  /** A drag's intermediate state: shown, not remembered. */
  setLive(next: ViewState): void {
    this._state = next;
    this.view.emit();
  }

  endLive(base: ViewState, zoom = false): void {
    let cur = this._state;
    if (zoom && cur.autorange) cur = this._state = this.autorangeState(cur);
    if (!sameState(base, cur)) this.pushUndo(base, zoom);
    this.redoStack = [];
    this.coalesce = null;
    this.setState(cur);
  }

  undo(): void {
    const prev = this.undoStack.pop();
    if (!prev) return;
    this.redoStack.push(this._state);
    this.coalesce = null;
    this.setState(prev);
  }
  redo(): void {
    const next = this.redoStack.pop();
    if (!next) return;
    this.undoStack.push(this._state);
    this.coalesce = null;
    this.setState(next);
  }
  resetView(state: ViewState): void {
    this.undoStack = [];
    this.redoStack = [];
    this.zoomStack = [];
    this.setState(state);
    this.markOpened();
  }

  setMode(mode: ToolMode): void {
    this.mode = mode;
    this.overlay = null;
    this.view.emit();
  }
  /** After a tool's action: back to normal unless Shift was held or tools repeat. */
  finishTool(shift: boolean): void {
    if (!shift && !toolsRepeat(settings.get())) this.setMode("normal");
  }
  escape(): void {
    this.abort.emit();
    this.overlay = null;
    this.integration = null;
    this.selected = null;
    this.setMode("normal");
  }

  // ---- data ----

  private missingVars(texts: string[]): number[] {
    const out = new Set<number>();
    for (const t of texts) for (const i of traceVariables(this.ds, t)) if (!isLoaded(this.ds, i)) out.add(i);
    return [...out];
  }

  private plottedTexts(): string[] {
    const texts = this._state.panes.flatMap((p) => p.traces.map((t) => t.name));
    if (this._state.xExpr) texts.push(this._state.xExpr);
    return texts;
  }

  /** After a lazy load: the series of the columns that came are made anew, the others kept. */
  private columnsArrived(loaded: number[]): void {
    this.cache = this.cache.ds === this.ds ? this.cache.withColumns(loaded) : new SeriesCache(this.ds);
  }

  /**
   * Fetches the columns the texts read that are not here yet; settles once
   * they came (null) or their load failed, with why (the traces needing them
   * stay unresolved).
   */
  async loadColumns(texts: string[]): Promise<string | null> {
    const need = this.missingVars(texts);
    const ds = this.ds;
    if (!need.length || !ds.lazy) return null;
    try {
      await ds.lazy.load(need);
    } catch (e) {
      // Live data stop answering when their run ends: its finished result
      // answers instead, once it is here.
      const why = e instanceof Error ? e.message : String(e);
      if (ds.live) return (await this.replaced(ds)) ? this.loadColumns(texts) : why;
      return why;
    }
    if (ds === this.ds) this.columnsArrived(need);
    return null;
  }

  /** True once the data set is no longer ds; false when no other came within the wait (its run left none). */
  private replaced(ds: WaveDataset): Promise<boolean> {
    return new Promise((done) => {
      if (this.ds !== ds) return done(true);
      const end = (answer: boolean) => {
        clearTimeout(timer);
        stop();
        done(answer);
      };
      const timer = setTimeout(() => end(false), RESULT_WAIT_MS);
      const stop = this.view.subscribe(() => {
        if (this.ds !== ds) end(true);
      });
    });
  }

  /** Fetches the columns the plotted traces need, one load at a time. */
  loadPlotted(): void {
    const lazy = this.ds.lazy;
    if (!lazy || this.loading) return;
    const need = this.missingVars(this.plottedTexts());
    if (!need.length) return;
    const ds = this.ds;
    this.loading = lazy.load(need).then(
      () => {
        this.loading = null;
        if (ds === this.ds) {
          this.columnsArrived(need);
          this.view.emit();
          this.repaint.emit();
        }
        // Whatever became plotted meanwhile (or a newer data set) loads next;
        // what this data set still lacks after its load comes with a newer one.
        if (ds !== this.ds || this.missingVars(this.plottedTexts()).join() !== need.join()) this.loadPlotted();
      },
      () => {
        // The traces that need a failed column stay unresolved and say why; a newer data set still loads.
        this.loading = null;
        if (ds !== this.ds) this.loadPlotted();
        else {
          this.view.emit();
          this.repaint.emit();
        }
      },
    );
  }

  /** Data of a running simulation: shown unless paused or marching is off, extending what was computed. */
  setLiveData(ds: WaveDataset): void {
    this.live = true;
    if (this.livePaused || !waveSettings().marching) {
      this.pendingLive = ds;
      this.view.emit();
      return;
    }
    this.applyLive(ds);
  }

  private applyLive(ds: WaveDataset): void {
    const old = this.ds;
    const oldCache = this.cache;
    this.ds = ds;
    this.cache = new SeriesCache(ds);
    if (old.variables.length === ds.variables.length) {
      const runs = ds.runs.map((_, i) => i);
      this.cache.adopt(oldCache, runs.filter((i) => old.runs[i]?.points === ds.runs[i].points));
      this.cache.grow(oldCache, runs.filter((i) => (old.runs[i]?.points ?? Infinity) < ds.runs[i].points));
    }
    // What the viewer plots by itself counts as the results' own view.
    if (!this.hasTraces) this.keepOpened(() => (this._state = this.autoPlotted(this._state)));
    // Live data hold only the columns asked for: the plotted ones come next.
    this.loadPlotted();
    this.view.emit();
    this.repaint.emit();
  }

  setLivePaused(paused: boolean): void {
    this.livePaused = paused;
    const pending = this.pendingLive;
    if (!paused && pending) {
      this.pendingLive = null;
      this.applyLive(pending);
      return;
    }
    this.view.emit();
  }

  /** A new result for this document: traces that no longer resolve go, the rest stays. */
  setDataset(ds: WaveDataset): void {
    const wasLive = this.live;
    this.live = false;
    this.livePaused = false;
    this.pendingLive = null;
    this.ds = ds;
    this.cache = new SeriesCache(ds);
    let s = this._state;
    if (!ds.lazy) s = keepTraces(s, (t) => (isDigitalName(t.name) && hasDigitalTrace(ds, t.name)) || "index" in resolveTrace(ds, t.name));
    if (!wasLive) s = resetZoom(s);
    if (s.steps && s.steps.some((i) => i >= ds.runs.length)) s = { ...s, steps: null };
    this.undoStack = [];
    this.redoStack = [];
    this.zoomStack = [];
    if (!s.panes.some((p) => p.traces.length)) s = this.autoPlotted(s);
    // New results leave a view the user never changed as the results' own.
    this.keepOpened(() => this.setState(s));
  }

  // ---- traces and panes ----

  /** With the "labelled" choice, up to six nets are plotted by themselves. */
  private autoPlotted(s: ViewState): ViewState {
    if (this.isOp || waveSettings().autoPlot !== "labelled") return s;
    const names = autoPlotTraces(this.ds, 6, this.netLabels);
    return names.length ? this.routeTraces(s, names) : s;
  }

  autoPlot(): void {
    const next = this.autoPlotted(this._state);
    if (next !== this._state) this.commit(next);
  }

  /** Digital names go to a logic pane and the others to an analog one. */
  private routeTraces(s: ViewState, names: string[]): ViewState {
    const ds = this.ds;
    const hasDigital = ds.runs.some((r) => r.digital?.length);
    if (!hasDigital) return addTraceNames(s, names);
    const isLogic = (n: string) => isDigitalName(n) && hasDigitalTrace(ds, n);
    const paneKind = (p: Pane) => (p.traces.length === 0 ? null : p.traces.every((t) => isLogic(t.name)));
    for (const logic of [false, true]) {
      const group = names.filter((n) => isLogic(n) === logic);
      if (!group.length) continue;
      const active = activePaneOf(s);
      let idx = s.panes.indexOf(active);
      if (paneKind(active) !== null && paneKind(active) !== logic) {
        const other = s.panes.findIndex((p) => paneKind(p) === logic);
        if (other >= 0) idx = other;
        else {
          s = addPane(s, logic ? "below" : "above");
          idx = s.panes.findIndex((p) => p.id === s.activePane);
        }
      }
      s = addTraceNames({ ...s, activePane: s.panes[idx].id }, group);
    }
    return s;
  }

  /**
   * Adds traces; returns one line per text that did not resolve. While their
   * columns load it returns none: what then fails to resolve goes to `report`.
   */
  addTraces(texts: string[], paneIndex?: number, report: (errors: string[]) => void = reportUnplotted): string[] {
    if (this.ds.lazy && this.missingVars(texts).length) {
      void this.plotTraces(texts, paneIndex).then((errors) => errors.length && report(errors));
      return [];
    }
    return this.addResolved(texts, paneIndex, null);
  }

  /**
   * Adds traces once their columns are here; settles with one line per text
   * that did not resolve. With `replace` the active pane keeps only them, in
   * the same change, and only when they resolve.
   */
  async plotTraces(texts: string[], paneIndex?: number, replace = false): Promise<string[]> {
    let failed = await this.loadColumns(texts);
    // A newer data set that came meanwhile may lack them too.
    if (!failed && this.missingVars(texts).length) failed = await this.loadColumns(texts);
    return this.addResolved(texts, paneIndex, failed, replace);
  }

  private addResolved(texts: string[], paneIndex: number | undefined, failed: string | null, replace = false): string[] {
    const ok: string[] = [];
    const errors: string[] = [];
    for (const raw of texts) {
      const text = raw.trim();
      if (isDigitalName(text) && hasDigitalTrace(this.ds, text)) {
        ok.push(text);
        continue;
      }
      const r = resolveTrace(this.ds, text);
      // Columns still coming (live data bring them with the next data set) draw once they came.
      if ("index" in r || (r.loading && !failed)) ok.push(text);
      else errors.push(`${text}: ${(r.loading && failed) || r.error}`);
    }
    if (!ok.length) return errors;
    let s = this._state;
    if (replace && !errors.length) {
      s = keepOnlyTraces(s, s.activePane, ok);
      if (this.integration && !findTrace(s, this.integration.traceId)) this.integration = null;
    }
    this.commit(paneIndex === undefined ? this.routeTraces(s, ok) : addTraceNames(s, ok, paneIndex));
    return errors;
  }

  fileTraceNames(): string[] {
    const names = fileVariables(this.ds)
      .slice(1)
      .map((v) => v.name);
    const digital = new Set<string>();
    for (const r of this.ds.runs) for (const t of r.digital ?? []) digital.add(t.name);
    return [...names, ...digital];
  }

  /** A palette colour; it replaces a custom one. */
  setTraceColor(id: string, color: number): void {
    this.commit(updateTrace(this._state, id, { color, rgb: undefined }));
  }
  setRadix(id: string, radix: Radix): void {
    this.commit(updateTrace(this._state, id, { radix }));
  }

  /** Adds the bit traces of a bus to the bus's pane. */
  expandBus(id: string): void {
    const found = findTrace(this._state, id);
    if (!found) return;
    const bus = this.ds.runs.map((_, i) => findDigitalTrace(this.ds, i, found.trace.name)).find((t) => t && t.width > 1);
    const names = (bus?.bits ?? []).map((b) => `D(${String(b)})`).filter((n) => hasDigitalTrace(this.ds, n));
    if (!names.length) return;
    this.commit(addTraceNames(this._state, names, this._state.panes.indexOf(found.pane)));
  }

  setIntegration(traceId: string, r: Integration | null): void {
    this.integration = r ? { traceId, result: r } : null;
    this.view.emit();
  }

  removeTrace(id: string): void {
    if (this.integration?.traceId === id) this.integration = null;
    this.commit(removeTrace(this._state, id));
  }
  moveTrace(id: string, toPane: string, copy = false, index?: number): void {
    this.commit(moveTrace(this._state, id, toPane, copy, index));
  }
  setActiveTrace(id: string | null): void {
    const found = findTrace(this._state, id);
    this._state = { ...this._state, activeTrace: id, activePane: found ? found.pane.id : this._state.activePane };
    this.view.emit();
  }
  setActivePane(id: string): void {
    if (this._state.activePane === id) return;
    const pane = this._state.panes.find((p) => p.id === id);
    if (!pane) return;
    const keeps = pane.traces.some((t) => t.id === this._state.activeTrace);
    this._state = { ...this._state, activePane: id, activeTrace: keeps ? this._state.activeTrace : (pane.traces[0]?.id ?? null) };
    this.view.emit();
  }
  addPane(where: "above" | "below"): void {
    this.commit(addPane(this._state, where));
  }
  movePane(id: string, dir: -1 | 1): void {
    this.commit(movePane(this._state, id, dir));
  }
  deletePane(id: string): void {
    this.commit(deletePane(this._state, id));
  }
  setPaneWeights(weights: Record<string, number>, live: boolean): ViewState {
    const next = { ...this._state, panes: this._state.panes.map((p) => (weights[p.id] !== undefined ? { ...p, weight: weights[p.id] } : p)) };
    if (live) this.setLive(next);
    else this.commit(next);
    return next;
  }
  setComplexMode(paneId: string, mode: ComplexMode, scale?: Pane["yScale"]): void {
    const pane = this._state.panes.find((p) => p.id === paneId);
    if (!pane) return;
    const yScale = scale ?? (mode === "bode" ? (pane.yScale === "lin" || pane.yScale === "log" ? pane.yScale : "db") : "lin");
    const x = (mode === "nyquist") !== (pane.complexMode === "nyquist") ? null : pane.x;
    this.commit(setPaneFields(this._state, paneId, { complexMode: mode, yScale, x, y: null, y2: null }));
  }
  toggleGrid(): void {
    this.commit({ ...this._state, grid: !this._state.grid });
  }
  toggleSyncX(): void {
    this.commit(setSyncX(this._state, !this._state.syncX));
  }
  toggleLogX(): void {
    const log = this.xLog();
    this.commit(resetZoomX({ ...this._state, xLog: !log }));
  }
  xLog(): boolean {
    return this._state.xLog ?? this.ds.logX;
  }
  setSteps(runs: number[], opts: { paneId?: string; autorange?: boolean } = {}): void {
    const all = runs.length === this.ds.runs.length;
    const steps = all ? null : [...runs].sort((a, b) => a - b);
    let s = this._state;
    if (opts.paneId) s = setPaneFields(s, opts.paneId, { steps, ...(opts.autorange ? { y: null, y2: null } : {}) });
    else {
      s = { ...s, steps, panes: s.panes.map((p) => ({ ...p, steps: undefined, ...(opts.autorange ? { y: null, y2: null } : {}) })) };
    }
    const first = shownRuns(this.ds, s)[0] ?? 0;
    const shown = (c: ViewState["cursors"][number]) => {
      if (!c) return c;
      const pane = s.panes.find((p) => p.id === c.paneId);
      return shownRuns(this.ds, s, pane).includes(c.run) ? c : { ...c, run: first };
    };
    s = { ...s, cursors: [shown(s.cursors[0]), shown(s.cursors[1])] };
    this.commit(s);
  }

  // ---- zoom and pan ----

  autorangeState(s: ViewState): ViewState {
    return {
      ...s,
      panes: s.panes.map((p) => {
        const m = paneModel(this.ds, this.cache, s, p);
        if (m.xKind !== "axis") return p;
        const win = paneXRange(s, p);
        if (!win) return { ...p, y: null, y2: null };
        const fit = (a: 0 | 1) => {
          const axis = m.axes[a];
          const lines = m.lines.filter((l) => l.axis === a);
          return axis && lines.length ? autoAxisRange(this.cache, lines, m.runs, win, axis.log) : null;
        };
        return { ...p, y: fit(0), y2: fit(1) };
      }),
    };
  }

  zoomFit(): void {
    this.commit(resetZoom(this._state), { zoom: true });
  }
  autorangeY(): void {
    this.commit({ ...this._state, panes: this._state.panes.map((p) => ({ ...p, y: null, y2: null })) }, { zoom: true });
  }

  zoomBack(): void {
    const snap = this.zoomStack.pop();
    const s = this._state;
    if (snap) {
      const byId = new Map(snap.panes.map((p) => [p.id, p]));
      const panes = s.panes.map((p) => {
        const o = byId.get(p.id);
        return o ? { ...p, x: o.x, y: o.y, y2: o.y2 } : p;
      });
      // An ordinary commit: zooming back is not itself a zoom step.
      this.commit({ ...s, x: snap.x, panes });
      return;
    }
    const log = this.xLog();
    const full = fullXRange(this.ds, this.cache, shownRuns(this.ds, s), log);
    const widen = (r: Range | null): Range | null => {
      if (!r) return null;
      const centre = log ? Math.sqrt(r.min * r.max) : (r.min + r.max) / 2;
      const w = zoomRange(r, 2, centre, log);
      return w.min <= full.min && w.max >= full.max ? null : w;
    };
    this.commit({ ...s, x: widen(s.x), panes: s.panes.map((p) => ({ ...p, x: widen(p.x) })) });
  }

  /** Zooms x about a centre; refuses degenerate results. */
  zoomXState(s: ViewState, paneId: string, factor: number, centre: number): ViewState | null {
    const pane = s.panes.find((p) => p.id === paneId);
    if (!pane) return null;
    const m = paneModel(this.ds, this.cache, s, pane);
    const r = zoomRange(m.x, factor, centre, m.xLog);
    if (!(r.max > r.min)) return null;
    if (m.xLog && !(r.min > 0)) return null;
    if (!m.xLog && (r.max - r.min) / Math.max(Math.abs(r.max), Math.abs(r.min), 1e-300) < 1e-12) return null;
    return setXRange(s, paneId, r);
  }
  zoomX(paneId: string, factor: number, centre: number): void {
    const next = this.zoomXState(this._state, paneId, factor, centre);
    if (next) this.commit(next, { zoom: true, coalesce: "zx" + paneId });
  }
  zoomY(paneId: string, axis: 0 | 1, factor: number, centre: number): void {
    const pane = this._state.panes.find((p) => p.id === paneId);
    if (!pane) return;
    const m = this.paneModel(pane);
    const a = m.axes[axis];
    if (!a) return;
    const r = zoomRange(a.range, factor, centre, a.log);
    if (!(r.max > r.min) || (a.log && !(r.min > 0))) return;
    this.commit(setPaneFields(this._state, paneId, axis === 0 ? { y: r } : { y2: r }), { zoom: true, coalesce: `zy${paneId}${axis}` });
  }

  /** Pans x by a fraction of the visible span (in decades on a log axis). */
  panXFrom(s: ViewState, paneId: string, fraction: number): ViewState {
    const pane = s.panes.find((p) => p.id === paneId);
    if (!pane) return s;
    const m = paneModel(this.ds, this.cache, s, pane);
    const fwd = (v: number) => (m.xLog ? Math.log10(v) : v);
    const inv = (t: number) => (m.xLog ? Math.pow(10, t) : t);
    const d = (fwd(m.x.max) - fwd(m.x.min)) * fraction;
    return setXRange(s, paneId, { min: inv(fwd(m.x.min) + d), max: inv(fwd(m.x.max) + d) });
  }
  panYFrom(s: ViewState, paneId: string, axis: 0 | 1, fraction: number): ViewState {
    const pane = s.panes.find((p) => p.id === paneId);
    if (!pane) return s;
    const a = paneModel(this.ds, this.cache, s, pane).axes[axis];
    if (!a) return s;
    const fwd = (v: number) => (a.log ? Math.log10(v) : v);
    const inv = (t: number) => (a.log ? Math.pow(10, t) : t);
    const d = (fwd(a.range.max) - fwd(a.range.min)) * fraction;
    const r = { min: inv(fwd(a.range.min) + d), max: inv(fwd(a.range.max) + d) };
    return setPaneFields(s, paneId, axis === 0 ? { y: r } : { y2: r });
  }
  /** Centres a pane's x range on x, keeping its width (its ratio on a log axis). */
  recenter(paneId: string, x: number): void {
    const pane = this._state.panes.find((p) => p.id === paneId);
    if (!pane || !Number.isFinite(x)) return;
    const m = this.paneModel(pane);
    if (m.xLog && !(x > 0)) return;
    const r = m.xLog
      ? { min: x / Math.sqrt(m.x.max / m.x.min), max: x * Math.sqrt(m.x.max / m.x.min) }
      : { min: x - (m.x.max - m.x.min) / 2, max: x + (m.x.max - m.x.min) / 2 };
    this.commit(setXRange(this._state, paneId, r), { zoom: true });
  }

  // ---- cursors ----

  /** The plot settings file last read or written. */
  pltPath?: string;
  /** The cursor the keyboard moves. */
  activeCursor: 0 | 1 = 0;
  cursorContext(): CursorContext {
    return { ds: this.ds, cache: this.cache, state: this._state };
  }
  placeCursor(): void {
    const r = placeCursor(this.cursorContext(), this.activeCursor);
    if (!r) return;
    this.activeCursor = r.active;
    this.commit(r.state);
  }
  clearCursors(): void {
    if (hasCursors(this._state)) this.commit(clearCursors(this._state));
  }
  moveCursor(index: 0 | 1, x: number, coalesce?: string): void {
    const r = moveCursorState(this.cursorContext(), index, x);
    this.activeCursor = r.active;
    this.commit(r.state, coalesce ? { coalesce } : {});
  }
  cursorReadings(): [CursorReading | null, CursorReading | null] {
    const ctx = this.cursorContext();
    return [cursorReading(ctx, 0), cursorReading(ctx, 1)];
  }

  /** Arrow keys step the active cursor (by 1, 10 with Shift, 100 with Ctrl) or change its run or trace; without cursors they pan the active pane by a tenth of its span (× 5 with Ctrl, × 0.25 with Shift). */
  arrowKey(dir: "left" | "right" | "up" | "down", shift: boolean, ctrl: boolean): void {
    if (hasCursors(this._state)) {
      const ctx = this.cursorContext();
      const r =
        dir === "left" || dir === "right"
          ? stepCursor(ctx, this.activeCursor, dir === "left" ? -1 : 1, ctrl ? 100 : shift ? 10 : 1)
          : cursorUpDown(ctx, this._state.cursors[this.activeCursor] ? this.activeCursor : this.activeCursor === 0 ? 1 : 0, dir === "up" ? 1 : -1);
      this.activeCursor = r.active;
      if (r.state !== this._state) this.commit(r.state, { coalesce: "cursorKeys" });
      return;
    }
    const step = 0.1 * (ctrl ? 5 : 1) * (shift ? 0.25 : 1);
    if (dir === "left" || dir === "right") this.panBy(dir === "left" ? -step : step, 0);
    else this.panBy(0, dir === "up" ? -step : step);
  }

  panBy(xFraction: number, yFraction: number): void {
    const pane = activePaneOf(this._state);
    let s = this._state;
    if (xFraction) s = this.panXFrom(s, pane.id, xFraction);
    if (yFraction) s = this.panYFrom(s, pane.id, 0, yFraction);
    this.commit(s, { zoom: true, coalesce: "panKeys" });
  }

  /** Cursors on a trace: none removes them; 1, 2 or both go to 35 % and 65 % of the range (a cursor already in the pane keeps its x). */
  attachCursor(traceId: string, which: "none" | "both" | 0 | 1): void {
    const found = findTrace(this._state, traceId);
    if (!found) return;
    let s = this._state;
    if (which === "none") {
      s = { ...s, cursors: s.cursors.map((c) => (c && c.traceId === traceId ? null : c)) as ViewState["cursors"] };
    } else {
      const ctx = { ...this.cursorContext(), state: s };
      const shown = shownRuns(this.ds, s, found.pane);
      const cursors = [...s.cursors] as ViewState["cursors"];
      const pm = this.paneModel(found.pane, s);
      for (const i of which === "both" ? ([0, 1] as const) : [which]) {
        const old = cursors[i];
        const keep = old && old.paneId === found.pane.id;
        const run = old && shown.includes(old.run) ? old.run : (shown[0] ?? 0);
        const x = keep ? old.x : axisAt(ctx, pm, i === 0 ? 0.35 : 0.65, run);
        cursors[i] = clampCursor(ctx, { paneId: found.pane.id, traceId, run, x });
      }
      if (which !== "both") this.activeCursor = which;
      s = { ...s, cursors, activeTrace: traceId, activePane: found.pane.id };
    }
    this.commit(s);
  }

  /** Which cursors sit on a trace. */
  attachment(traceId: string): "none" | "both" | 0 | 1 {
    const [a, b] = this._state.cursors.map((c) => c?.traceId === traceId);
    return a && b ? "both" : a ? 0 : b ? 1 : "none";
  }

  /** A new expression, colour or custom colour for a trace; returns the error text, or nothing. */
  editTrace(id: string, text: string, color?: number, rgb?: string | null): string | undefined {
    const t = text.trim();
    if (!t) return "Enter an expression";
    if (!findTrace(this._state, id)) return "Trace not found";
    const need = this.missingVars([t]);
    if (need.length && this.ds.lazy) {
      const ds = this.ds;
      void ds.lazy!.load(need).then(() => {
        this.columnsArrived(need);
        if (ds !== this.ds || this.missingVars([t]).join() !== need.join()) this.editTrace(id, text, color, rgb);
      }, () => undefined);
      return undefined;
    }
    let name = t;
    if (!(isDigitalName(t) && hasDigitalTrace(this.ds, t))) {
      const r = resolveTrace(this.ds, t);
      if (!("index" in r)) return r.error;
      const own = fileVariables(this.ds).find((v) => v.name.toLowerCase() === t.toLowerCase());
      if (own) name = own.name;
    }
    const fields: Partial<Trace> = { name };
    if (color !== undefined) fields.color = color;
    if (rgb !== undefined) fields.rgb = rgb ?? undefined;
    this.commit(updateTrace(this._state, id, fields));
    return undefined;
  }

  /** The x quantity, scale, range and tick spacing; returns an error text for an expression that does not resolve. */
  setXAxis(o: { expr?: string; log?: boolean; range?: Range | null; tick?: number | null; paneId?: string }): string | undefined {
    let s = this._state;
    if (o.expr !== undefined) {
      const t = o.expr.trim();
      const axisName = fileVariables(this.ds)[0]?.name ?? "";
      const expr = !t || t.toLowerCase() === axisName.toLowerCase() ? null : t;
      if (expr) {
        const r = resolveTrace(this.ds, expr);
        if (!("index" in r)) return r.error;
      }
      if (expr !== s.xExpr) s = { ...resetZoomX(s), xExpr: expr, cursors: [null, null] };
    }
    if (o.log !== undefined && o.log !== this.xLog()) s = { ...resetZoomX(s), xLog: o.log };
    if (o.range !== undefined) s = setXRange(s, o.paneId ?? s.activePane, o.range);
    if (o.tick !== undefined) s = { ...s, panes: s.panes.map((p) => ({ ...p, ticks: { x: o.tick ?? null, y: p.ticks?.y ?? null, y2: p.ticks?.y2 ?? null } })) };
    this.commit(s, o.range ? { zoom: true } : {});
    return undefined;
  }

  /** Scale, range and tick spacing of a pane's left (0) or right (1) axis. */
  setYAxis(paneId: string, axis: 0 | 1, o: { scale?: Pane["yScale"]; range?: Range | null; tick?: number | null }): void {
    const pane = this._state.panes.find((p) => p.id === paneId);
    if (!pane) return;
    const f: Partial<Pane> = {};
    const key = axis === 0 ? "y" : "y2";
    if (o.scale !== undefined) {
      const scale = axis === 1 && o.scale === "db" ? "lin" : o.scale;
      if (axis === 0 && scale !== pane.yScale) Object.assign(f, { yScale: scale, y: null });
      if (axis === 1 && scale !== pane.y2Scale) Object.assign(f, { y2Scale: scale, y2: null });
    }
    if (o.range !== undefined) f[key] = o.range;
    if (o.tick !== undefined) f.ticks = { x: pane.ticks?.x ?? null, y: pane.ticks?.y ?? null, y2: pane.ticks?.y2 ?? null, [key]: o.tick };
    this.commit(setPaneFields(this._state, paneId, f), o.range ? { zoom: true } : {});
  }

  setPhase(paneId: string, phase: Pane["phase"], unwrap: boolean): void {
    const pane = this._state.panes.find((p) => p.id === paneId);
    if (!pane) return;
    const same = pane.phase === phase && pane.unwrap === unwrap;
    this.commit(setPaneFields(this._state, paneId, { phase, unwrap, ...(same ? {} : { y2: null }) }));
  }

  /** Eye-diagram folding on or off; x ranges and cursors start over. */
  setEye(eye: EyeSettings | null): void {
    this.commit({ ...resetZoomX(this._state), eye, cursors: [null, null] });
  }

  /** All ranges of a pane in one zoom step. */
  setLimits(paneId: string, x: Range | null, y: Range | null, y2: Range | null): void {
    let s = setXRange(this._state, paneId, x);
    s = setPaneFields(s, paneId, { y, y2 });
    this.commit(s, { zoom: true });
  }

  /** Adds an annotation as one step and selects it. */
  addAnnotation(paneId: string, fields: Omit<Annotation, "id">): void {
    const a = { ...fields, id: nextId("a") };
    this.commit(setPaneFields(this._state, paneId, { annotations: [...(this._state.panes.find((p) => p.id === paneId)?.annotations ?? []), a] }));
    this.selectAnnotation(paneId, a.id);
  }
  /** Changes an annotation; a live change (while dragging) is shown but not remembered. */
  updateAnnotation(paneId: string, id: string, fields: Partial<Annotation>, live = false): void {
    const pane = this._state.panes.find((p) => p.id === paneId);
    if (!pane) return;
    const next = setPaneFields(this._state, paneId, { annotations: pane.annotations.map((a) => (a.id === id ? { ...a, ...fields, id } : a)) });
    if (live) this.setLive(next);
    else this.commit(next);
  }
  deleteAnnotation(paneId: string, id: string): void {
    const pane = this._state.panes.find((p) => p.id === paneId);
    if (!pane) return;
    if (this.selected?.paneId === paneId && this.selected.id === id) this.selected = null;
    this.commit(setPaneFields(this._state, paneId, { annotations: pane.annotations.filter((a) => a.id !== id) }));
  }
  selectAnnotation(paneId: string | null, id?: string): void {
    const next = paneId && id ? { paneId, id } : null;
    if (next?.paneId === this.selected?.paneId && next?.id === this.selected?.id) return;
    this.selected = next;
    this.repaint.emit();
  }
  /** The selected annotation of a pane, while it still exists. */
  selectedIn(pane: Pane): string | null {
    const s = this.selected;
    return s && s.paneId === pane.id && pane.annotations.some((a) => a.id === s.id) ? s.id : null;
  }

  /** Every trace takes palette colours 0 … 9 in pane and trace order and loses its own colour. */
  resetColors(): void {
    let n = 0;
    this.commit({ ...this._state, panes: this._state.panes.map((p) => ({ ...p, traces: p.traces.map((t) => ({ ...t, color: n++ % 10, rgb: undefined })) })) });
  }

  zoomBox(paneId: string, x: Range | null, y?: Range | null, y2?: Range | null): void {
    let s = this._state;
    if (x) s = setXRange(s, paneId, x);
    const fields: Partial<Pane> = {};
    if (y) fields.y = y;
    if (y2) fields.y2 = y2;
    if (y || y2) s = setPaneFields(s, paneId, fields);
    this.commit(s, { zoom: true });
  }
}

function xChanged(a: ViewState, b: ViewState): boolean {
  if (JSON.stringify(a.x) !== JSON.stringify(b.x)) return true;
  const byId = new Map(a.panes.map((p) => [p.id, p]));
  return b.panes.some((p) => JSON.stringify(byId.get(p.id)?.x ?? null) !== JSON.stringify(p.x));
}

function resetZoomX(s: ViewState): ViewState {
  return { ...s, x: null, panes: s.panes.map((p) => ({ ...p, x: null })) };
}
