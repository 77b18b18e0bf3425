// What a schematic document holds while it is edited: the value and its
// history, the symbol cache, the view, the editor, the cached scenes, find
// and the inline attribute editor.
import { type Box, snap, union } from "../canvas/geometry";
import { clearColorCache } from "../canvas/colors";
import { frameScheduler } from "../settings/frame";
import { setTextStyle } from "../canvas/text";
import { ViewTransform } from "../canvas/view";
import { notify } from "../dialogs/toasts";
import { type EngineDoc, engineApi } from "../host/host";
import { dirName } from "../host/paths";
import { ChangeEmitter, ValueStore } from "../settings/observable";
import { libraryConfig, settings } from "../settings/settings";
import { type FindMatch, findMatches, fragmentOf, fragmentText, isEmptyFragment, schematicClipboard, symbolClipboard } from "./clipboard";
import { type EditorHost, SchematicEditor } from "./editor";
import { describeHit, itemBox, selectionBounds, traceNet, type Hit } from "./hit";
import { History } from "./ops";
import { renderOptions, repeatTools, schematicRender, schematicView, viewOptions } from "./options";
import { type DataFlag, type NetMap, type SchematicRecord, type SymbolDef, type SymbolInst, type TextItem, emptySchematic, instNameProblem, newId, singleLineProblem, getAttr, netMapFrom, schematicFromDoc, schematicToDoc, symbolRecordToDoc } from "./records";
import { type Scene, sceneSteps, symbolPins, windowAttr } from "./scene";
import { type Sliced, type Steps, drain, runSliced } from "./slices";
import { SymbolCache } from "./symbols";
import { voltageExpr } from "./probe";

/** Where a sheet's probes go: the results view of its design. */
export interface ProbeSink {
  active(): boolean;
  /** A click on a net or part; true when it was taken. */
  click(hit: Hit, alt: boolean): boolean;
  /** A probe to plot; a press (a click on the sheet) may be the first half of a double-click. */
  plot(expr: string, press?: boolean): void;
  /** The second press of a double-click: a probe its first press sent and that is still held back is dropped. */
  doubled?(): void;
  /** The net names of the sheet's present value, once known. */
  nets?(): NetMap | null;
  /** Net names (lower case) to the colours of their plotted traces. */
  traced?(): ReadonlyMap<string, string>;
}

export interface FindState {
  query: string;
  matches: FindMatch[];
  index: number;
}
export interface InlineEdit {
  symId: string;
  attrId: number;
  key: string;
  value: string;
  box: Box;
}

/** Hooks a document supplies: dialogs and its folder. Without a dialog, asking for it does nothing. */
export interface SessionHooks {
  path(): string | null;
  editSymbol?(id: string, alt: boolean, winId?: number): void;
  editText?(id: string): void;
  editFlag?(id: string): void;
  /** True for a sheet shown as a view of a block instance: it runs as part of the sheet above it. */
  subSheet?(): boolean;
  /** Symbol documents: the rules every new value passes before the history takes it. */
  normalize?(prev: SchematicRecord, next: SchematicRecord): SchematicRecord;
  changed(): void;
}

/** Items from which a sheet is laid out after symbols arrive, and drawn, in slices. */
export const BIG_SHEET_ITEMS = 5000;
/** A sheet laid out and drawn in slices: its parts, wires and labels reach BIG_SHEET_ITEMS. */
export const isBigSheet = (s: SchematicRecord) => s.symbols.length + s.wires.length + s.flags.length >= BIG_SHEET_ITEMS;

/** A scene built, with what it was built from. */
interface HeldScene {
  value: SchematicRecord;
  layout: number;
  symbols: number;
  defs: Map<string, SymbolDef | null | undefined>;
  scene: Scene;
}

let textLayoutCounter = 0;
let lastLayoutKey = "";
function textLayoutVersion(): number {
  const r = renderOptions();
  const k = JSON.stringify([r.font.family, r.font.sizeScale, r.font.bold, r.showHiddenText, r.declutter, r.opData]);
  if (k !== lastLayoutKey) {
    lastLayoutKey = k;
    textLayoutCounter++;
    setTextStyle({ family: r.font.family, bold: r.font.bold !== false });
  }
  return textLayoutCounter;
}

/** Told (once a frame) when only a schematic's status words changed. */
export const schematicStatusText = new ChangeEmitter();

export class SchematicSession implements EditorHost {
  readonly history: History<SchematicRecord>;
  readonly symbols: SymbolCache;
  readonly view: ViewTransform;
  readonly editor: SchematicEditor;
  /** Fires when the canvas should paint again. */
  readonly repaintRequested = new ChangeEmitter();
  readonly find = new ValueStore<FindState | null>(null);
  readonly inlineEdit = new ValueStore<InlineEdit | null>(null);
  netMap: NetMap | null = null;
  private netFetch: { value: SchematicRecord; key: string; map: Promise<NetMap | null> } | null = null;
  /** Milliseconds of the last paints of the view, newest last, for inspection. */
  readonly paintTimes: number[] = [];
  /** Set while a results view can take probes (see the run service). */
  probe: ProbeSink | null = null;
  /** Values shown by data labels after an operating-point run. */
  dataText: ((d: DataFlag) => string | null) | null = null;
  dataVersion = 0;
  /** Document flows the context menu offers: label a net, open a block's sheet or a symbol file (the document tells them). */
  hooksLabelNet?: (itemId: string) => void;
  hooksOpenBlock?: (symId: string) => void;
  hooksOpenSymbolFile?: (path: string) => void;
  /** Set by the view: gives the canvas the keyboard. */
  focusCanvas?: () => void;
  private scenes: HeldScene[] = [];
  private layoutJob: { value: SchematicRecord; layout: number; symbols: number; then: () => void; run: Sliced<HeldScene> } | null = null;
  private offs: (() => void)[] = [];
  /** What goes with the session, told by what it belongs to (its checks): ended last on dispose. */
  private ends: (() => void)[] = [];
  private folder: string | null;

  constructor(record: SchematicRecord, private hooks: SessionHooks) {
    this.history = new History(record, viewOptions().undoDepth);
    this.folder = this.currentFolder();
    this.symbols = new SymbolCache((names) => engineApi.loadSymbols(names, this.folder ?? "", libraryConfig()));
    // The status bar shows the zoom: it hears of every view change, once per frame. The view fits
    // what is drawn; a sliced layout fits the sheet again when it is done.
    this.view = new ViewTransform(() => this.shownSceneOf(this.history.present).bounds, () => this.pageBox(), () => {
      this.repaint();
      this.statusTextChanged();
    });
    this.editor = new SchematicEditor(this);
    this.offs.push(
      this.symbols.changed.subscribe(() => {
        const arrived = () => {
          // Symbols arriving after a file opened fit it to the view; never under a tool or after an edit.
          if (this.view.autoFit && this.editor.modeKind() === "none") this.view.zoomFit(false);
          this.repaint();
        };
        // A big sheet is laid out anew in slices, so the page answers meanwhile.
        if (!this.layOutLater(arrived)) arrived();
      }),
    );
    // Any change of where symbols come from (folders, library root, symbol style) draws them again.
    let lastLib = JSON.stringify(libraryConfig());
    let lastDepth = viewOptions().undoDepth;
    this.offs.push(
      settings.subscribe(() => {
        const lib = JSON.stringify(libraryConfig());
        if (lib !== lastLib) {
          lastLib = lib;
          this.symbols.invalidate();
        }
        const depth = viewOptions().undoDepth;
        if (depth !== lastDepth) {
          lastDepth = depth;
          this.history.setLimit(depth);
        }
        clearColorCache();
        this.repaint();
      }),
    );
    void schematicRender;
    void schematicView;
  }

  static fromEngine(doc: EngineDoc | null, hooks: SessionHooks): SchematicSession {
    return new SchematicSession(doc && Array.isArray(doc.items) ? schematicFromDoc(doc) : emptySchematic(), hooks);
  }

  dispose(): void {
    for (const off of this.offs) off();
    this.offs = [];
    this.statusFrame.cancel();
    this.layoutJob?.run.cancel();
    this.layoutJob = null;
    for (const end of this.ends) end();
    this.ends = [];
  }
  /** Runs `end` when the session is disposed. */
  whenDisposed(end: () => void): void {
    this.ends.push(end);
  }

  /** A view of a block instance: run, and so checked for an analysis, only as part of the sheet above. */
  isSubSheet(): boolean {
    return !!this.hooks.subSheet?.();
  }
  /** The document's file, or null while it has none. */
  filePath(): string | null {
    return this.hooks.path();
  }
  /** The document's folder, or null while it has no path. */
  sheetFolder(): string | null {
    return this.currentFolder();
  }
  private currentFolder(): string | null {
    const p = this.hooks.path();
    return p ? dirName(p) : null;
  }
  /** Called after a save: a new folder means symbols may resolve differently. */
  saved(): void {
    this.history.markSaved();
    const f = this.currentFolder();
    if (f !== this.folder) {
      this.folder = f;
      this.symbols.invalidate();
    }
    this.hooks.changed();
  }

  engineDoc(): EngineDoc {
    const rec = this.history.present;
    return rec.symbol ? symbolRecordToDoc(rec) : schematicToDoc(rec).doc;
  }
  /** A symbol being edited rather than a sheet. */
  get isSymbol(): boolean {
    return !!this.history.present.symbol;
  }
  /** Symbols and schematics copy and paste through separate clipboards. */
  get clipboard() {
    return this.isSymbol ? symbolClipboard : schematicClipboard;
  }
  get isDirty(): boolean {
    return this.history.isDirty();
  }
  pageBox(): Box {
    const s = this.history.present.sheet;
    return [0, 0, Math.max(320, s.w || 880), Math.max(240, s.h || 680)];
  }

  // EditorHost.
  schematic(): SchematicRecord {
    return this.history.present;
  }
  private layoutVersion(): number {
    return 100000000000 * textLayoutVersion() + 10000000 * this.dataVersion;
  }
  private heldScene(value: SchematicRecord): HeldScene | undefined {
    const layout = this.layoutVersion();
    const symbols = this.symbols.version;
    // Symbols the sheet doesn't use (a palette's previews) arriving leave its scene as it was.
    const held = this.scenes.find((s) => s.value === value && s.layout === layout && (s.symbols === symbols || [...s.defs].every(([n, d]) => this.symbols.get(n) === d)));
    if (held) held.symbols = symbols;
    return held;
  }
  private *layoutSteps(value: SchematicRecord): Steps<HeldScene> {
    const layout = this.layoutVersion();
    const symbols = this.symbols.version;
    const r = renderOptions();
    const defs = new Map<string, SymbolDef | null | undefined>();
    const lookup = (n: string) => {
      const d = this.symbols.get(n);
      defs.set(n, d);
      return d;
    };
    const scene = yield* sceneSteps(value, lookup, { sizeScale: r.font.sizeScale, showHiddenText: r.showHiddenText, declutter: r.declutter !== false, symbolDoc: !!value.symbol, dataText: r.opData !== false ? (this.dataText ?? undefined) : undefined });
    return { value, layout, symbols, defs, scene };
  }
  private hold(h: HeldScene): Scene {
    this.scenes = [h, ...this.scenes].slice(0, 2);
    return h.scene;
  }
  sceneOf(value: SchematicRecord): Scene {
    const held = this.heldScene(value);
    if (held) return held.scene;
    const job = this.layoutJob;
    if (job && job.value === value && job.layout === this.layoutVersion() && job.symbols === this.symbols.version) {
      // Asked for before the sliced layout ended: what is left runs now.
      this.layoutJob = null;
      const scene = this.hold(job.run.finish());
      job.then();
      return scene;
    }
    return this.hold(drain(this.layoutSteps(value)));
  }
  /** The scene the view shows: while a big sheet is laid out again in slices, the one it had before. */
  shownSceneOf(value: SchematicRecord): Scene {
    const before = this.layoutJob?.value === value ? this.sceneBefore(value) : undefined;
    return before && !this.heldScene(value) ? before.scene : this.sceneOf(value);
  }
  /** A scene of the value in the current layout, whatever symbols it was built with. */
  private sceneBefore(value: SchematicRecord): HeldScene | undefined {
    const layout = this.layoutVersion();
    return this.scenes.find((s) => s.value === value && s.layout === layout);
  }
  /** Whether the sheet as it is now is being laid out in slices. */
  layingOut(): boolean {
    return this.layoutJob?.value === this.history.present;
  }
  /**
   * Lays a big sheet out again in slices, then runs then; false when the sheet is
   * small, already laid out or has no scene to show meanwhile.
   */
  private layOutLater(then: () => void): boolean {
    const value = this.history.present;
    if (!isBigSheet(value) || this.heldScene(value)) return false;
    if (!this.sceneBefore(value)) return false;
    this.layoutJob?.run.cancel();
    const job = {
      value, layout: this.layoutVersion(), symbols: this.symbols.version, then,
      run: runSliced(this.layoutSteps(value), (h) => {
        if (this.layoutJob !== job) return;
        this.layoutJob = null;
        this.hold(h);
        then();
      }),
    };
    this.layoutJob = job;
    return true;
  }
  scene(): Scene {
    return this.sceneOf(this.history.present);
  }
  commit(value: SchematicRecord, label = ""): void {
    if (this.hooks.normalize) value = this.hooks.normalize(this.history.present, value);
    if (!this.history.push(value, label)) return;
    // From the first edit on, the view moves only when the user moves it.
    this.view.autoFit = false;
    this.hooks.changed();
    this.repaint();
  }
  undo(): void {
    if (this.editor.hasFloat() && this.editor.modeKind() !== "place") this.editor.escape();
    if (this.history.undo()) {
      if (this.editor.modeKind() === "place") this.editor.resumePlace();
      this.hooks.changed();
      this.repaint();
    }
  }
  redo(): void {
    if (this.history.redo()) {
      this.hooks.changed();
      this.repaint();
    }
  }
  repaint(): void {
    this.repaintRequested.emit();
  }
  /** Status words change with every pointer move: tell listeners once per frame. */
  private statusFrame = frameScheduler(() => this.hooks.changed());
  statusChanged(): void {
    // A tool in hand: symbols it loads must not move the view under it.
    if (this.editor.modeKind() !== "none") this.view.autoFit = false;
    this.statusFrame.request();
  }
  // The cursor and hover words reach the status bar alone: the panels that
  // follow the document needn't draw again for every pointer move.
  private textFrame = frameScheduler(() => schematicStatusText.emit());
  statusTextChanged(): void {
    this.textFrame.request();
  }
  zoomScale(): number {
    return this.view.scale;
  }
  panBy(dx: number, dy: number): void {
    this.view.panBy(dx, dy);
  }
  zoomAt(sx: number, sy: number, f: number): void {
    this.view.zoomAt(sx, sy, f);
  }
  zoomToRect(r: Box): void {
    this.view.autoFit = false;
    this.view.zoomToRect(r);
  }
  pinsOf = (s: SymbolInst) => {
    const def = this.symbols.get(s.name);
    return def ? symbolPins(s, def) : [];
  };
  symbolDef(name: string) {
    return this.symbols.get(name);
  }
  loadSymbol(name: string) {
    return this.symbols.load(name);
  }
  option<K extends "orthoWires" | "orthoStretch" | "cutAngledWires" | "allowPinShorts" | "dragEmpty">(k: K) {
    return viewOptions()[k];
  }
  repeatTools(): boolean {
    return repeatTools();
  }
  editSymbol(id: string, alt: boolean, winId?: number): void {
    this.hooks.editSymbol?.(id, alt, winId);
  }
  editText(id: string): void {
    this.hooks.editText?.(id);
  }
  editFlag(id: string): void {
    this.hooks.editFlag?.(id);
  }
  toggleTextKind(id: string): void {
    // A symbol's texts are drawings only: they never become directives.
    if (this.isSymbol) return;
    const s = this.history.present;
    const t = s.texts.find((x) => x.id === id);
    if (!t) return;
    const kind = t.kind === "directive" ? "comment" : "directive";
    const next = { ...t, kind } as typeof t;
    delete next.plain;
    this.commit({ ...s, texts: s.texts.map((x) => (x.id === id ? next : x)) }, "Convert text");
    notify(kind === "directive" ? "Text is now a SPICE directive" : "Text is now a comment", { duration: 1200 });
  }
  inlineEditAttr(symId: string, winId: number): void {
    const ps = this.scene().symbolById.get(symId);
    const { key, value } = ps ? windowAttr(ps.inst, ps.def, winId) : { key: "", value: undefined };
    const t = ps?.texts.find((x) => x.attrId === winId);
    if (!ps || !key || !t) {
      this.editSymbol(symId, false, winId);
      return;
    }
    this.inlineEdit.set({ symId, attrId: winId, key, value: value ?? "", box: t.box });
  }
  /** Commits the inline editor's value; line breaks are refused. */
  commitInlineEdit(value: string): boolean {
    const ie = this.inlineEdit.get();
    if (!ie) return true;
    const problem = singleLineProblem(value) ?? (ie.key.toLowerCase() === "instname" && value !== ie.value ? instNameProblem(value) : null);
    if (problem) {
      notify(problem, { kind: "warn" });
      return false;
    }
    this.inlineEdit.set(null);
    if (value === ie.value) return true;
    this.commit(setSymbolAttr(this.history.present, ie.symId, ie.key, value), "Edit " + ie.key);
    return true;
  }
  cancelInlineEdit(): void {
    this.inlineEdit.set(null);
  }

  // Clipboard.
  copy(): boolean {
    const ids = this.editor.selectedSet();
    if (!ids.size) return false;
    const fragment = fragmentOf(this.history.present, ids);
    if (isEmptyFragment(fragment)) return false;
    const text = fragmentText(fragment);
    this.clipboard.set({ fragment, text });
    try {
      void navigator.clipboard?.writeText(text).catch(() => {});
    } catch {
      // The system clipboard is only a courtesy.
    }
    return true;
  }
  cut(): void {
    if (this.copy()) this.editor.deleteSelection();
  }
  paste(at?: { x: number; y: number }): void {
    const slot = this.clipboard.get();
    if (!slot || isEmptyFragment(slot.fragment)) {
      notify("Nothing to paste: copy or duplicate something in a schematic first.", { duration: 1800 });
      return;
    }
    this.editor.startPaste(slot.fragment, at);
  }
  duplicate(): void {
    if (this.editor.hasSelection()) {
      this.copy();
      this.editor.floatSelection("duplicate");
    } else this.editor.startDuplicate();
  }

  // Find.
  openFind(): void {
    if (!this.find.get()) this.find.set({ query: "", matches: [], index: -1 });
  }
  closeFind(): void {
    this.find.set(null);
    this.focusCanvas?.();
  }
  setFindQuery(query: string): void {
    const matches = findMatches(this.history.present, query, (n) => this.symbols.get(n));
    this.find.set({ query, matches, index: matches.length ? 0 : -1 });
    if (matches.length) this.showMatch(matches[0]);
  }
  findStep(d: 1 | -1): void {
    const f = this.find.get();
    if (!f || !f.matches.length) return;
    const index = (f.index + d + f.matches.length) % f.matches.length;
    this.find.set({ ...f, index });
    this.showMatch(f.matches[index]);
  }
  private showMatch(m: FindMatch): void {
    this.editor.selectIds([m.id]);
    const b = itemBox(this.scene(), m.id);
    if (b) this.view.zoomToItem(b);
  }

  zoomToSelection(): void {
    const b = selectionBounds(this.scene(), this.editor.selectionRecord());
    if (!b) return;
    let u: Box = b;
    for (const id of this.editor.selectedIds()) {
      const ib = itemBox(this.scene(), id);
      if (ib) u = union(u, ib);
    }
    this.view.zoomToSelection(u);
  }
  recenter(): void {
    const c = this.editor.cursorPoint();
    if (c) return this.view.recenterAt(c);
    const b = this.scene().bounds;
    if (b[2] >= b[0]) this.view.recenterAt({ x: (b[0] + b[2]) / 2, y: (b[1] + b[3]) / 2 });
  }

  /** A directive text added below the drawing at the left edge. */
  addDirective(text: string): void {
    const s = this.history.present;
    const b = this.scene().bounds;
    const at = b[2] >= b[0] ? { x: snap(b[0]), y: snap(b[3]) + 32 } : { x: 0, y: 0 };
    const t: TextItem = { id: newId("t"), x: at.x, y: at.y, just: "Left", size: 2, kind: "directive", text };
    this.commit({ ...s, texts: [...s.texts, t] }, "Add " + text);
  }

  probeClick(hit: Hit, alt: boolean): boolean {
    return this.probing() && this.probe!.click(hit, alt);
  }
  /** Whether clicks on the sheet plot into a results view now. */
  probing(): boolean {
    return !!this.probe?.active();
  }
  plotProbe(expr: string): void {
    if (this.probing()) this.probe!.plot(expr);
  }
  /** A click's probe, from a sheet that probes through this one. */
  pressProbe(expr: string): void {
    if (this.probing()) this.probe!.plot(expr, true);
  }
  probeDoubled(): void {
    this.probe?.doubled?.();
  }
  probeNets(): NetMap | null {
    return this.probing() ? (this.probe!.nets?.() ?? null) : null;
  }
  tracedNets(): ReadonlyMap<string, string> {
    return (this.probing() && this.probe!.traced?.()) || new Map();
  }
  probeBetween(a: string, b: string): void {
    const expr = voltageExpr(a, b);
    if (expr) this.plotProbe(expr);
  }
  describeHover(): string {
    const h = this.editor.hoverHit();
    return h ? describeHit(this.scene(), h) : "";
  }
  traceNetOf(id: string) {
    return traceNet(this.history.present, [id]);
  }

  /** Asks the engine for the nets of the current value; callers asking again before an edit share the answer. */
  fetchNetMap(): Promise<NetMap | null> {
    const value = this.history.present;
    const lib = libraryConfig();
    // Symbol files read anew can move pins, and so nets.
    const key = JSON.stringify([this.folder, lib, this.symbols.generation]);
    if (this.netFetch?.value === value && this.netFetch.key === key) return this.netFetch.map;
    const map = this.readNetMap(value, lib).then((m) => {
      if (!m && this.netFetch?.map === map) this.netFetch = null;
      return m;
    });
    this.netFetch = { value, key, map };
    return map;
  }
  private async readNetMap(value: SchematicRecord, lib: ReturnType<typeof libraryConfig>): Promise<NetMap | null> {
    const { doc, ids } = schematicToDoc(value);
    try {
      const reply = (await engineApi.schematicNets(doc, this.folder ?? "", lib)) as Record<string, unknown>;
      const map = netMapFrom(reply, ids);
      if (this.history.present === value) this.netMap = map;
      return map;
    } catch {
      console.debug("net names unavailable");
      return null;
    }
  }
  instName(s: SymbolInst): string {
    return getAttr(s.attrs, "InstName") ?? s.name;
  }
}

/** The instance with one attribute set (first pair of that key replaced, else appended). */
export function setSymbolAttr(s: SchematicRecord, symId: string, key: string, value: string): SchematicRecord {
  return {
    ...s,
    symbols: s.symbols.map((x) => {
      if (x.id !== symId) return x;
      const k = key.toLowerCase();
      const i = x.attrs.findIndex((a) => a[0].toLowerCase() === k);
      const attrs = x.attrs.slice();
      if (i < 0) attrs.push([key, value]);
      else attrs[i] = [x.attrs[i][0], value];
      return { ...x, attrs };
    }),
  };
}

export { singleLineProblem } from "./records";
