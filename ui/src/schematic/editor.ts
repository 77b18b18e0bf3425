// The controller behind a schematic canvas: pointer and key input become
// tool modes, previews and committed edits. Nothing is changed in place;
// every finished edit is a new value handed to the host's commit.
import { type Box, IDENTITY, type Mat, boxOf, isIdentity, matMul, orientMat, snap, snapPt, inSegment, segDist } from "../canvas/geometry";
import {
  type Hit, type Selection, boxSelect, describeHit, emptySelection, hitAt, isConnection, isUnconnectedPin, pickTolerance, sameHit, selectionBounds, traceNet,
} from "./hit";
import {
  type PinsOf, addWires, bendWire, defaultAttrs, deleteItems, duplicate, mapPoint, moveWindow, renameCopies, splitWire, tidy, transformSelection, copyItem,
} from "./ops";
import type { Overlay } from "./paint";
import { type NetMap, type SchematicRecord, type Shape, type SymbolDef, type SymbolInst, type TextItem, newId } from "./records";
import { type ProbeKind, type ProbeTarget, dragNets, itemsByNet, probeKind, probeOverlay, probeTarget } from "./probing";
import { wireCurrent } from "./probe";
import type { Scene } from "./scene";
import { bareName } from "./symbols";

export interface PointerEv {
  world: { x: number; y: number };
  screen: { x: number; y: number };
  button: number;
  primary: boolean;
  shift: boolean;
  alt: boolean;
  touch?: boolean;
  /** Presses in a row at one place: 2 for the second press of a double-click. */
  clicks?: number;
}

export type PlaceSpec =
  | { kind: "symbol"; name: string; def: SymbolDef | null; attrs?: [string, string][] }
  | { kind: "flag"; name: string; iopin?: string }
  | { kind: "dataflag"; expr: string }
  | { kind: "bustap" }
  | { kind: "text"; text: string; textKind: "comment" | "directive"; size?: number; just?: string; then?: string; onPlaced?: () => void; onEnd?: () => void };

export interface Float {
  source: SchematicRecord;
  sel: Selection;
  pivot: { x: number; y: number };
  grab: { x: number; y: number };
  mat: Mat;
  stretch: boolean;
  delta: { x: number; y: number };
  attr?: { symId: string; winId: number; flip: boolean };
  once?: boolean;
  paste?: boolean;
}

export type Mode =
  | { kind: "none" }
  | { kind: "wire"; start: { x: number; y: number } | null; hFirst: boolean | null }
  | { kind: "place"; spec: PlaceSpec; float: Float }
  | { kind: "move" | "drag" | "duplicate"; float: Float | null }
  | { kind: "delete" }
  | { kind: "zoomArea" }
  | { kind: "draw"; shape: "LINE" | "RECTANGLE" | "CIRCLE" | "ARC"; pts: { x: number; y: number }[] };

interface Press {
  button: number;
  startScreen: { x: number; y: number };
  lastScreen: { x: number; y: number };
  startWorld: { x: number; y: number };
  moved: boolean;
  shift: boolean;
  action: "none" | "pan" | "rubber" | "dragItem" | "carry" | "probe";
  hit: Hit | null;
  alt?: boolean;
}

export interface EditorHost {
  schematic(): SchematicRecord;
  scene(): Scene;
  sceneOf(s: SchematicRecord): Scene;
  commit(s: SchematicRecord, label?: string): void;
  repaint(): void;
  /** The mode or the selection changed: what shows them follows. */
  statusChanged(): void;
  /** Only the status words changed (cursor, hover); without it, statusChanged is told. */
  statusTextChanged?(): void;
  zoomScale(): number;
  panBy(dx: number, dy: number): void;
  zoomAt(sx: number, sy: number, f: number): void;
  zoomToRect(r: Box): void;
  pinsOf: PinsOf;
  symbolDef(name: string): SymbolDef | null | undefined;
  loadSymbol(name: string): Promise<SymbolDef | null>;
  editSymbol?(id: string, alt: boolean, winId?: number): void;
  editText?(id: string): void;
  editFlag?(id: string): void;
  inlineEditAttr?(symId: string, winId: number): void;
  toggleTextKind?(id: string): void;
  /** After a run a click on a net or part plots it; true when the click was taken. */
  probeClick?(hit: Hit, alt: boolean): boolean;
  /** Whether the sheet is a probe now. */
  probing?(): boolean;
  /** The net names the probe uses, once known (null until then). */
  probeNets?(): NetMap | null;
  /** Net names (lower case) to the colours of their plotted traces. */
  tracedNets?(): ReadonlyMap<string, string>;
  /** A drag from one net to another: plot the voltage of the first against the second. */
  probeBetween?(a: string, b: string): void;
  /** The second press of a double-click on the sheet while it is a probe. */
  probeDoubled?(): void;
  option<K extends keyof DraftOptions>(k: K): DraftOptions[K];
  repeatTools(): boolean;
}
export interface DraftOptions {
  orthoWires: boolean;
  orthoStretch: boolean;
  cutAngledWires: boolean;
  allowPinShorts: boolean;
  dragEmpty: "pan" | "select";
}

interface SelEntry {
  kind: Hit["kind"];
  id: string;
  part?: "attr";
  attrId?: number;
}

const R90: Mat = [0, -1, 1, 0];
const M0: Mat = [-1, 0, 0, 1];

export class SchematicEditor {
  mode: Mode = { kind: "none" };
  /** The dash style and width new drawn shapes get. */
  lineStyle: { style: number; width: "Normal" | "Wide" } = { style: 0, width: "Normal" };
  cursor: { x: number; y: number } | null = null;
  raw: { x: number; y: number } | null = null;
  primaryHeld = false;
  altHeld = false;
  hover: Hit | null = null;
  rubber: Box | null = null;
  private press: Press | null = null;
  private dragFloat: Float | null = null;
  private sel: SelEntry[] = [];
  highlighted: Set<string> | null = null;
  /** Names of the nets shown as probed (lower case). */
  probed: ReadonlySet<string> = new Set();
  private probeRef: string | null = null;
  private probePress: { target: ProbeTarget; end: string | null; line: [number, number, number, number] | null } | null = null;
  private netIndex: { map: NetMap; byNet: Map<string, string[]> } | null = null;
  private arrowCache: { key: unknown[]; arrow: Overlay["probeArrow"] } | null = null;
  private lastPlace: { spec: PlaceSpec; mat: Mat } | null = null;
  private previewCache: { key: unknown[]; value: SchematicRecord } | null = null;

  constructor(private host: EditorHost) {}

  private statusText(): void {
    if (this.host.statusTextChanged) this.host.statusTextChanged();
    else this.host.statusChanged();
  }

  // Queries.
  modeKind(): Mode["kind"] {
    return this.mode.kind;
  }

  /** A document's own name for a mode (the symbol editor's pins), or null for the schematic's. */
  modeLabelHook: ((m: Mode) => string | null) | null = null;
  modeLabel(): string {
    const m = this.mode;
    const own = this.modeLabelHook?.(m);
    if (own) return own;
    switch (m.kind) {
      case "none": return "Ready";
      case "wire": return "Wire";
      case "place": return placeLabel(m.spec);
      case "move":
      case "drag": return m.float?.attr ? "Move text" : m.kind === "move" ? "Move" : "Drag";
      case "duplicate": return m.float?.paste ? "Paste" : "Duplicate";
      case "delete": return "Delete";
      case "zoomArea": return "Zoom area";
      case "draw": return "Draw " + m.shape.toLowerCase();
    }
  }
  currentFloat(): Float | null {
    const m = this.mode;
    if (m.kind === "place") return m.float;
    if (m.kind === "move" || m.kind === "drag" || m.kind === "duplicate") return m.float ?? this.dragFloat;
    return this.dragFloat;
  }
  hasFloat(): boolean {
    return !!this.currentFloat();
  }
  wantsAutoScroll(): boolean {
    const m = this.mode;
    return !!this.rubber || this.hasFloat() || (m.kind === "wire" && !!m.start) || (m.kind === "draw" && m.pts.length > 0);
  }
  cursorPoint() {
    return this.cursor;
  }
  hoverHit() {
    return this.hover;
  }

  /** The value to draw: the float's preview, or the current schematic. */
  display(): SchematicRecord {
    const f = this.currentFloat();
    return f ? this.preview(f) : this.host.schematic();
  }

  private preview(f: Float): SchematicRecord {
    const k = [f, f.delta.x, f.delta.y, f.mat, f.attr?.flip];
    const c = this.previewCache;
    if (c && c.key.length === k.length && c.key.every((v, i) => v === k[i])) return c.value;
    let value: SchematicRecord;
    if (f.attr) {
      value = moveWindow(f.source, f.attr.symId, f.attr.winId, f.delta.x, f.delta.y, f.attr.flip, this.host.symbolDef(f.source.symbols.find((s) => s.id === f.attr!.symId)?.name ?? ""));
    } else {
      value = transformSelection(f.source, f.sel, { pivot: f.pivot, mat: f.mat, dx: f.delta.x, dy: f.delta.y }, {
        stretch: f.stretch, pinsOf: this.host.pinsOf, defOf: (n) => this.host.symbolDef(n), ortho: f.stretch && this.orthoStretch(),
      });
    }
    this.previewCache = { key: k, value };
    return value;
  }
  private orthoStretch(): boolean {
    return this.host.option("orthoStretch") !== this.primaryHeld;
  }

  overlay(): Overlay {
    const f = this.currentFloat();
    const ov: Overlay = { selected: this.selectedSet(), hover: this.hover, rubber: this.rubber, cursor: this.cursor };
    if (f) {
      ov.ghost = new Set(f.attr ? [f.attr.symId] : f.sel.ids);
      for (const id of f.sel.wireEnds.keys()) ov.ghost.add(id);
      ov.carried = ov.ghost;
    }
    const m = this.mode;
    if (m.kind === "wire" && m.start && this.cursor) {
      ov.wirePreview = this.wireSegments(m.start, this.cursor, m.hFirst);
      if (isConnection(this.host.scene(), this.cursor.x, this.cursor.y)) ov.target = this.cursor;
    }
    if (m.kind === "draw" && m.pts.length && this.cursor) ov.drawPreview = makeShape(m.shape, [...m.pts, this.cursor], true);
    if (m.kind === "none" && !f) Object.assign(ov, this.probeLayer());
    // A highlighted net is drawn over any trace colour it has, so it shows on a plotted net too.
    if (this.highlighted) ov.probeHover = new Set([...(ov.probeHover ?? []), ...this.highlighted]);
    ov.showCursor = m.kind !== "none" && m.kind !== "place";
    return ov;
  }

  // Selection.
  private idCache: { value: SchematicRecord; ids: Map<string, Hit["kind"]> } | null = null;
  private kinds(): Map<string, Hit["kind"]> {
    const s = this.host.schematic();
    if (this.idCache?.value !== s) this.idCache = { value: s, ids: kindMap(s) };
    return this.idCache.ids;
  }
  // The selection among the sheet's items, made again only when either changes:
  // a select-all of a big sheet is asked for by every frame and panel.
  private held: { sel: SelEntry[]; kinds: Map<string, Hit["kind"]>; list: SelEntry[]; ids: ReadonlySet<string> } | null = null;
  private current(): { list: SelEntry[]; ids: ReadonlySet<string> } {
    const kinds = this.kinds();
    const h = this.held;
    if (h && h.sel === this.sel && h.kinds === kinds) return h;
    const list = this.sel.filter((e) => kinds.has(e.id));
    this.held = { sel: this.sel, kinds, list, ids: new Set(list.map((e) => e.id)) };
    return this.held;
  }
  selection(): SelEntry[] {
    return this.current().list.slice();
  }
  selectedIds(): string[] {
    return [...this.current().ids];
  }
  /** Selected ids as a set, for per-item checks: the same set until the selection or the sheet changes. */
  selectedSet(): ReadonlySet<string> {
    return this.current().ids;
  }
  selectedCount(): number {
    return this.current().ids.size;
  }
  hasSelection(): boolean {
    return this.current().list.length > 0;
  }
  selectedHits(): Hit[] {
    return this.selection().map((e) => ({ kind: e.kind, id: e.id, part: e.part ?? "body", ...(e.attrId !== undefined ? { attrId: e.attrId } : {}) }));
  }
  selectionRecord(): Selection {
    return { ids: new Set(this.selectedSet()), wireEnds: new Map() };
  }
  private setSel(list: SelEntry[]): void {
    const same = list.length === this.sel.length && list.every((e, i) => e.id === this.sel[i].id && e.attrId === this.sel[i].attrId);
    if (same) return;
    this.sel = list;
    this.host.repaint();
    this.host.statusChanged();
  }
  select(h: Hit | null): void {
    this.setSel(h ? [entryOf(h)] : []);
  }
  toggleSelect(h: Hit): void {
    const e = entryOf(h);
    const i = this.sel.findIndex((x) => x.id === e.id && x.attrId === e.attrId);
    this.setSel(i >= 0 ? this.sel.filter((_, j) => j !== i) : [...this.sel, e]);
  }
  selectIds(ids: Iterable<string>, add = false): void {
    const kinds = this.kinds();
    const list = [...ids].filter((id) => kinds.has(id)).map((id) => ({ kind: kinds.get(id)!, id }));
    const have = new Set(this.sel.map((x) => x.id));
    this.setSel(add ? [...this.sel, ...list.filter((e) => !have.has(e.id))] : list);
  }
  selectAll(): void {
    const s = this.host.schematic();
    this.selectIds([...s.symbols, ...s.wires, ...s.flags, ...s.texts, ...s.shapes, ...s.dataflags, ...s.bustaps].map((i) => i.id));
  }

  // Modes.
  private setMode(m: Mode): void {
    const old = this.mode;
    if (old.kind === "place" && old.spec.kind === "text" && (m.kind !== "place" || m.spec !== old.spec)) old.spec.onEnd?.();
    this.mode = m;
    this.press = null;
    this.rubber = null;
    this.dragFloat = null;
    this.hover = null;
    this.host.repaint();
    this.host.statusChanged();
  }
  private endTool(shift = false): void {
    if (!this.host.repeatTools() && !shift) this.setMode({ kind: "none" });
  }
  reset(): void {
    this.setMode({ kind: "none" });
  }
  startWire(from?: { x: number; y: number }): void {
    this.setMode({ kind: "wire", start: from ?? null, hFirst: null });
  }
  startMove(): void { this.setMode({ kind: "move", float: null }); }
  startDrag(): void { this.setMode({ kind: "drag", float: null }); }
  startDuplicate(): void { this.setMode({ kind: "duplicate", float: null }); }
  startDelete(): void { this.setMode({ kind: "delete" }); }
  startZoomArea(): void { this.setMode({ kind: "zoomArea" }); }
  startDraw(shape: "LINE" | "RECTANGLE" | "CIRCLE" | "ARC"): void {
    this.setMode({ kind: "draw", shape, pts: [] });
  }
  /** Starts placing a symbol; `attrs` (a part's value, prefix…) override the new instance's defaults. */
  async startPlaceSymbol(name: string, attrs?: [string, string][]): Promise<boolean> {
    const def = await this.host.loadSymbol(name);
    this.startPlace({ kind: "symbol", name, def, attrs });
    return !!def;
  }
  startPlaceFlag(name: string, iopin?: string): void {
    this.startPlace({ kind: "flag", name, ...(iopin ? { iopin } : {}) });
  }
  startPlaceDataFlag(expr = ""): void {
    this.startPlace({ kind: "dataflag", expr });
  }
  startPlaceBusTap(): void {
    this.startPlace({ kind: "bustap" });
  }
  startPlaceText(text: string, textKind: "comment" | "directive", size = 2, just = "Left", opts: { then?: string; onPlaced?: () => void; onEnd?: () => void } = {}): void {
    this.startPlace({ kind: "text", text, textKind, size, just, ...opts });
  }
  private startPlace(spec: PlaceSpec, mat: Mat = IDENTITY): void {
    const base = this.host.schematic();
    const out = { ...base };
    let id: string;
    let pivot = { x: 0, y: 0 };
    switch (spec.kind) {
      case "symbol": {
        const given = spec.attrs ?? [];
        const kept = defaultAttrs(base, spec.def).filter((a) => !given.some(([k]) => k.toLowerCase() === a[0].toLowerCase()));
        const s: SymbolInst = { id: newId("s"), name: spec.name, x: 0, y: 0, orient: "R0", windows: [], attrs: [...kept, ...given] };
        id = s.id;
        out.symbols = [...base.symbols, s];
        const body = this.host.sceneOf(out).symbolById.get(id)?.body;
        if (body) pivot = snapPt({ x: (body[0] + body[2]) / 2, y: (body[1] + body[3]) / 2 });
        break;
      }
      case "flag": {
        const f = { id: newId("f"), x: 0, y: 0, name: spec.name, ...(spec.iopin ? { iopin: spec.iopin } : {}) };
        id = f.id;
        out.flags = [...base.flags, f];
        break;
      }
      case "dataflag": {
        const d = { id: newId("d"), x: 0, y: 0, expr: spec.expr };
        id = d.id;
        out.dataflags = [...base.dataflags, d];
        break;
      }
      case "bustap": {
        const b = { id: newId("b"), x1: 0, y1: 0, x2: 16, y2: -16 };
        id = b.id;
        out.bustaps = [...base.bustaps, b];
        break;
      }
      case "text": {
        const t: TextItem = { id: newId("t"), x: 0, y: 0, just: spec.just ?? "Left", size: spec.size ?? 2, kind: spec.textKind, text: spec.text };
        id = t.id;
        out.texts = [...base.texts, t];
        break;
      }
    }
    const float: Float = { source: out, sel: { ids: new Set([id]), wireEnds: new Map() }, pivot, grab: pivot, mat, stretch: false, delta: { x: 0, y: 0 } };
    this.setMode({ kind: "place", spec, float });
    if (this.cursor) float.delta = { x: this.cursor.x - float.grab.x, y: this.cursor.y - float.grab.y };
    this.lastPlace = { spec, mat };
  }
  /** After an undo during placing, placing goes on with the same spec and orientation. */
  resumePlace(): void {
    const m = this.mode;
    if (m.kind === "place") this.startPlace(m.spec, m.float.mat);
  }
  /** Brings a float to a sheet point (placing flows put new items under the pointer). */
  floatTo(p: { x: number; y: number }): void {
    const f = this.currentFloat();
    if (!f) return;
    const c = snapPt(p);
    this.cursor = c;
    f.delta = { x: c.x - f.grab.x, y: c.y - f.grab.y };
    this.host.repaint();
  }
  pendingText(): TextItem | null {
    const m = this.mode;
    if (m.kind !== "place" || m.spec.kind !== "text") return null;
    const id = [...m.float.sel.ids][0];
    return this.preview(m.float).texts.find((t) => t.id === id) ?? null;
  }
  placePendingText(): void {
    const m = this.mode;
    if (m.kind === "place" && m.spec.kind === "text") this.dropPlace(false);
  }
  startPaste(fragment: SchematicRecord, at?: { x: number; y: number }): void {
    const base = this.host.schematic();
    const out = { ...base, wires: base.wires.slice(), flags: base.flags.slice(), dataflags: base.dataflags.slice(), bustaps: base.bustaps.slice(), symbols: base.symbols.slice(), texts: base.texts.slice(), shapes: base.shapes.slice() };
    const ids = new Set<string>();
    const copies: SymbolInst[] = [];
    const lists = ["wires", "flags", "dataflags", "bustaps", "symbols", "texts", "shapes"] as const;
    for (const l of lists) for (const it of fragment[l] as { id: string }[]) {
      const c = copyItem(it, l);
      ids.add(c.id);
      (out[l] as { id: string }[]).push(c);
      if (l === "symbols") copies.push(c as unknown as SymbolInst);
    }
    renameCopies(base, out, copies);
    const pivot = snapPt(fragmentCentre(fragment));
    const float: Float = { source: out, sel: { ids, wireEnds: new Map() }, pivot, grab: pivot, mat: IDENTITY, stretch: false, delta: { x: 0, y: 0 }, once: true, paste: true };
    this.setMode({ kind: "duplicate", float });
    if (at) this.floatTo(at);
    else if (this.cursor) float.delta = { x: this.cursor.x - pivot.x, y: this.cursor.y - pivot.y };
  }
  startMoveWindow(symId: string, winId: number, makeVisible: boolean): void {
    const base = this.host.schematic();
    const scene = this.host.scene();
    const ps = scene.symbolById.get(symId);
    if (!ps) return;
    let source = base;
    let grab = { x: ps.inst.x, y: ps.inst.y };
    const w = ps.windows.find((x) => x.id === winId);
    if (makeVisible && w && w.size > 0 && !/^in/i.test(w.just)) {
      const t = ps.texts.find((x) => x.attrId === winId);
      if (t) grab = { x: t.place.x, y: t.place.y };
    } else {
      const win = { id: winId, x: 0, y: 0, just: "Left", size: 2 };
      source = { ...base, symbols: base.symbols.map((s) => (s.id === symId ? { ...s, windows: [...s.windows.filter((x) => x.id !== winId), win] } : s)) };
    }
    const float: Float = { source, sel: emptySelection(), pivot: grab, grab, mat: IDENTITY, stretch: false, delta: { x: 0, y: 0 }, attr: { symId, winId, flip: false }, once: true };
    this.setMode({ kind: "move", float });
  }
  /** Floats the current selection in a tool, grabbing at the cursor or the selection's centre. */
  floatSelection(kind: "move" | "drag" | "duplicate"): void {
    const sel = this.selectionRecord();
    if (!sel.ids.size) {
      this.setMode({ kind, float: null });
      return;
    }
    let source = this.host.schematic();
    let fsel = sel;
    if (kind === "duplicate") {
      const d = duplicate(source, sel.ids);
      source = d.sch;
      fsel = { ids: d.ids, wireEnds: new Map() };
    }
    const b = selectionBounds(this.host.sceneOf(source), fsel);
    const pivot = b ? snapPt({ x: (b[0] + b[2]) / 2, y: (b[1] + b[3]) / 2 }) : { x: 0, y: 0 };
    const grab = this.cursor ?? pivot;
    this.setMode({ kind, float: { source, sel: fsel, pivot, grab, mat: IDENTITY, stretch: kind === "drag", delta: { x: 0, y: 0 } } });
  }

  canTransform(): boolean {
    const f = this.currentFloat();
    if (f) return !f.attr || true;
    return this.mode.kind === "none" && this.hasSelection();
  }
  rotate(): void {
    this.transform(R90);
  }
  mirror(): void {
    this.transform(M0);
  }
  private transform(m: Mat): void {
    const f = this.currentFloat();
    if (f) {
      if (f.attr) {
        if (m === R90) f.attr = { ...f.attr, flip: !f.attr.flip };
      } else f.mat = matMul(m, f.mat);
      if (this.mode.kind === "place") this.lastPlace = { spec: this.mode.spec, mat: f.mat };
      this.host.repaint();
      return;
    }
    if (this.mode.kind !== "none" || !this.hasSelection()) return;
    const sch = this.host.schematic();
    const sel = this.selectionRecord();
    const b = selectionBounds(this.host.scene(), sel);
    if (!b) return;
    const pivot = snapPt({ x: (b[0] + b[2]) / 2, y: (b[1] + b[3]) / 2 });
    const out = transformSelection(sch, sel, { pivot, mat: m, dx: 0, dy: 0 }, { stretch: false, pinsOf: this.host.pinsOf, defOf: (n) => this.host.symbolDef(n) });
    this.host.commit(tidy(out, sel, this.host.pinsOf, { allowPinShorts: this.host.option("allowPinShorts") }), m === R90 ? "Rotate" : "Mirror");
  }
  deleteSelection(): void {
    const ids = this.selectedSet();
    if (!ids.size) return;
    this.host.commit(deleteItems(this.host.schematic(), ids), "Delete");
    this.setSel([]);
  }
  deleteNet(id: string): void {
    const net = traceNet(this.host.schematic(), [id]);
    this.host.commit(deleteItems(this.host.schematic(), new Set([...net.wires, ...net.flags])), "Delete net");
    this.highlighted = null;
  }
  setProbed(names: Iterable<string>): void {
    this.probed = new Set([...names].map((n) => n.toLowerCase()));
    this.host.repaint();
  }
  private markProbed(...names: string[]): void {
    this.setProbed([...this.probed, ...names]);
  }
  private probeMap(): NetMap | null {
    return this.host.probing?.() ? (this.host.probeNets?.() ?? null) : null;
  }
  /** Colours of probed, plotted and hovered nets, the probe line and the current arrow. */
  private probeLayer(): Partial<Overlay> {
    const map = this.probeMap();
    if (!map) return {};
    if (this.netIndex?.map !== map) this.netIndex = { map, byNet: itemsByNet(map) };
    const pp = this.probePress;
    const layer: Partial<Overlay> = probeOverlay({
      probed: this.probed, traced: this.host.tracedNets?.() ?? new Map(), press: pp?.target ?? null, pressEnd: pp?.end ?? null, hover: this.hover, alt: this.altHeld,
    }, map, this.netIndex.byNet);
    layer.probeLine = pp?.line ?? null;
    const h = this.hover;
    if (!pp && h?.kind === "wire" && this.altHeld && this.raw) {
      // Worked out once per wire piece under the pointer, not on every paint.
      const at = h.point ?? this.cursor ?? this.raw;
      const key = [h.id, at.x, at.y, this.host.scene(), map];
      const held = this.arrowCache;
      if (!held || held.key.some((k, i) => k !== key[i])) {
        const c = wireCurrent(h.id, at, this.host.scene(), map);
        this.arrowCache = { key, arrow: c ? { from: c.from, to: c.to } : null };
      }
      layer.probeArrow = this.arrowCache!.arrow;
    }
    return layer;
  }
  /** The cursor over the sheet while it is a probe: the kind of probe a press would make. */
  probeCursor(): ProbeKind | null {
    if (this.mode.kind !== "none" || this.hasFloat()) return null;
    const map = this.probeMap();
    if (!map) return null;
    const pp = this.probePress;
    if (pp) return pp.end ? "voltage" : pp.target.kind === "part" ? (this.press?.alt ? "power" : "current") : this.press?.alt && this.press.hit?.kind === "wire" ? "current" : "voltage";
    return probeKind(this.hover, this.altHeld, map);
  }
  /** The net voltage probes measure against; null for ground. */
  probeReference(): string | null {
    return this.probeRef;
  }
  setProbeReference(net: string | null): void {
    this.probeRef = net;
    this.host.statusChanged();
  }
  highlightNet(ids: Iterable<string>): void {
    const net = traceNet(this.host.schematic(), ids);
    this.highlighted = new Set([...net.wires, ...net.flags]);
    this.host.repaint();
  }
  editSelection(alt = false): void {
    const e = this.selection().pop();
    if (!e) return;
    if (e.kind === "symbol") this.host.editSymbol?.(e.id, alt, e.attrId);
    else if (e.kind === "text") this.host.editText?.(e.id);
    else if (e.kind === "flag") this.host.editFlag?.(e.id);
  }

  /** Escape: the first rule that applies. */
  /** Ends whatever tool is active, at once and whole (placing, wiring, moving, dragging). */
  leaveMode(): void {
    if (this.mode.kind === "none" && !this.dragFloat) return;
    this.dragFloat = null;
    this.press = null;
    this.setMode({ kind: "none" });
  }
  escape(): void {
    const m = this.mode;
    const repeat = this.host.repeatTools();
    if (m.kind !== "none" && !repeat) return this.setMode({ kind: "none" });
    if (m.kind === "wire" && m.start) { this.mode = { ...m, start: null, hFirst: null }; this.host.repaint(); return; }
    if ((m.kind === "move" || m.kind === "drag" || m.kind === "duplicate") && m.float) {
      if (m.float.paste || m.float.once) return this.setMode({ kind: "none" });
      this.mode = { kind: m.kind, float: null };
      this.host.repaint();
      return;
    }
    if (m.kind === "draw" && m.pts.length) { m.pts = []; this.host.repaint(); return; }
    if (this.dragFloat) { this.dragFloat = null; this.press = null; this.host.repaint(); return; }
    if (this.probed.size) return this.setProbed([]);
    if (this.highlighted) { this.highlighted = null; this.host.repaint(); return; }
    if (this.hasSelection()) return this.setSel([]);
    this.setMode({ kind: "none" });
  }

  // Wire tool.
  wireSegments(a: { x: number; y: number }, b: { x: number; y: number }, hFirst: boolean | null): [number, number, number, number][] {
    if (a.x === b.x && a.y === b.y) return [];
    const diagonal = this.host.option("orthoWires") === this.primaryHeld;
    if (diagonal || a.x === b.x || a.y === b.y) return [[a.x, a.y, b.x, b.y]];
    const h = hFirst ?? Math.abs(b.x - a.x) >= Math.abs(b.y - a.y);
    const c = h ? { x: b.x, y: a.y } : { x: a.x, y: b.y };
    return [[a.x, a.y, c.x, c.y], [c.x, c.y, b.x, b.y]];
  }
  private wireClick(p: { x: number; y: number }, shift: boolean): void {
    const m = this.mode;
    if (m.kind !== "wire") return;
    if (!m.start) {
      this.mode = { ...m, start: p, hFirst: null };
      this.host.repaint();
      this.host.statusChanged();
      return;
    }
    if (m.start.x === p.x && m.start.y === p.y) {
      this.mode = { ...m, start: null, hFirst: null };
      this.endTool(shift);
      this.host.repaint();
      return;
    }
    const segs = this.wireSegments(m.start, p, m.hFirst);
    const endsHere = isConnection(this.host.scene(), p.x, p.y);
    this.host.commit(addWires(this.host.schematic(), segs, this.host.pinsOf, this.host.option("allowPinShorts")), "Wire");
    if (endsHere) {
      this.mode = { kind: "wire", start: null, hFirst: null };
      this.endTool(shift);
    } else this.mode = { kind: "wire", start: p, hFirst: null };
    this.host.repaint();
  }

  // Input.
  private track(e: PointerEv): void {
    this.primaryHeld = e.primary;
    this.altHeld = e.alt;
    this.raw = e.world;
    const m = this.mode;
    const fine = e.primary && ((m.kind === "draw") || !!this.currentFloat()?.attr);
    const c = fine ? { x: Math.round(e.world.x), y: Math.round(e.world.y) } : snapPt(e.world);
    if (!this.cursor || c.x !== this.cursor.x || c.y !== this.cursor.y) {
      this.cursor = c;
      this.statusText();
    }
  }
  private tol(e: PointerEv): number {
    return pickTolerance(this.host.zoomScale(), e.touch);
  }
  private hitUnder(e: PointerEv): Hit | null {
    return hitAt(this.host.scene(), e.world.x, e.world.y, this.tol(e));
  }

  pointerDown(e: PointerEv): void {
    this.track(e);
    const hit = e.button === 1 ? null : this.hitUnder(e);
    this.press = { button: e.button, startScreen: e.screen, lastScreen: e.screen, startWorld: e.world, moved: false, shift: e.shift, action: "none", hit };
    if (e.button === 1) { this.press.action = "pan"; return; }
    if (e.button !== 0) return;
    const m = this.mode;
    const c = this.cursor!;
    switch (m.kind) {
      case "none": {
        if (e.shift && e.alt && !e.primary && hit?.kind === "text") { this.host.toggleTextKind?.(hit.id); this.press = null; return; }
        if (!e.shift && !e.touch && hit && this.host.probing?.()) {
          // The second press of a double-click is the edit gesture: it probes, selects and moves nothing.
          if ((e.clicks ?? 1) >= 2) return this.host.probeDoubled?.();
          const target = probeTarget(hit, this.probeMap());
          if (target) {
            // A press over a net or part probes: on release, or as a drag to a second net.
            this.press.action = "probe";
            this.press.alt = e.alt;
            this.probePress = { target, end: null, line: null };
            this.hover = null;
            this.host.repaint();
            return;
          }
          // Until the net names arrive a press is a click that waits for them.
          if (this.host.probeClick?.(hit, e.alt)) { this.press = null; this.host.repaint(); return; }
        }
        if (hit && (!e.touch || this.isSelected(hit))) this.press.action = "dragItem";
        else if (hit || e.touch) this.press.action = "pan";
        else this.press.action = e.shift || this.host.option("dragEmpty") === "select" ? "rubber" : "pan";
        break;
      }
      case "wire": this.wireClick(c, e.shift); break;
      case "place": this.dropPlace(e.shift); break;
      case "move":
      case "drag":
      case "duplicate":
        if (m.float) this.dropFloat(e.shift);
        else if (hit) { this.pick(hit, m.kind); this.press.action = "carry"; }
        else this.press.action = "rubber";
        break;
      case "delete":
        if (hit) {
          this.host.commit(deleteItems(this.host.schematic(), new Set([hit.id])), "Delete");
          this.endTool(e.shift);
        } else this.press.action = "rubber";
        break;
      case "zoomArea": this.press.action = "rubber"; break;
      case "draw": {
        m.pts.push(c);
        const need = m.shape === "ARC" ? 4 : 2;
        if (m.pts.length >= need) {
          const made = makeShape(m.shape, m.pts, false);
          const ls = this.lineStyle;
          const shape = ls.style !== 0 || ls.width !== "Normal" ? { ...made, style: ls.style || null, width: ls.width } : made;
          m.pts = [];
          const s = this.host.schematic();
          this.host.commit({ ...s, shapes: [...s.shapes, shape] }, "Draw");
          this.endTool(e.shift);
          this.selectIds([shape.id]);
        }
        break;
      }
    }
    this.hover = null;
    this.host.repaint();
  }

  private isSelected(h: Hit): boolean {
    return this.sel.some((e) => e.id === h.id);
  }

  /** Picks the hit item as the float of a move, drag or duplicate tool. */
  private pick(hit: Hit, kind: "move" | "drag" | "duplicate"): void {
    if (hit.part === "attr" && kind !== "duplicate" && hit.attrId !== undefined) {
      this.startMoveWindowFrom(hit, kind);
      return;
    }
    let source = this.host.schematic();
    let sel: Selection = { ids: new Set([hit.id]), wireEnds: new Map() };
    if (kind === "drag" && hit.kind === "wire") {
      if (hit.part === "end" || hit.part === "junction") sel = this.endsAt(hit.point!);
      else if (this.host.option("cutAngledWires")) {
        const w = source.wires.find((x) => x.id === hit.id);
        if (w && w.x1 !== w.x2 && w.y1 !== w.y2 && this.cursor) {
          const onIt = inSegment(this.cursor.x, this.cursor.y, w.x1, w.y1, w.x2, w.y2);
          const r = onIt ? splitWire(source, w.id, this.cursor) : bendWire(source, w.id, this.cursor);
          if (r) {
            source = r.sch;
            sel = { ids: new Set(), wireEnds: new Map([[r.ids[0], 2], [r.ids[1], 1]]) };
          }
        }
      }
    }
    if (kind === "duplicate") {
      const d = duplicate(source, sel.ids);
      source = d.sch;
      sel = { ids: d.ids, wireEnds: new Map() };
    }
    const float = this.makeFloat(source, sel, kind === "drag");
    this.mode = { kind, float };
  }
  private startMoveWindowFrom(hit: Hit, kind: "move" | "drag"): void {
    const src = this.host.schematic();
    const ps = this.host.scene().symbolById.get(hit.id);
    const t = ps?.texts.find((x) => x.attrId === hit.attrId);
    const grab = this.cursor ?? (t ? { x: t.place.x, y: t.place.y } : { x: 0, y: 0 });
    this.mode = { kind, float: { source: src, sel: emptySelection(), pivot: grab, grab, mat: IDENTITY, stretch: false, delta: { x: 0, y: 0 }, attr: { symId: hit.id, winId: hit.attrId!, flip: false } } };
  }
  private endsAt(p: { x: number; y: number }): Selection {
    const s = this.host.schematic();
    const sel = emptySelection();
    for (const w of s.wires) {
      let bits = 0;
      if (w.x1 === p.x && w.y1 === p.y) bits |= 1;
      if (w.x2 === p.x && w.y2 === p.y) bits |= 2;
      if (bits) sel.wireEnds.set(w.id, bits);
    }
    for (const f of s.flags) if (f.x === p.x && f.y === p.y) sel.ids.add(f.id);
    return sel;
  }
  private makeFloat(source: SchematicRecord, sel: Selection, stretch: boolean): Float {
    const b = selectionBounds(this.host.sceneOf(source), sel);
    const grab = this.cursor ?? { x: 0, y: 0 };
    const pivot = b ? snapPt({ x: (b[0] + b[2]) / 2, y: (b[1] + b[3]) / 2 }) : grab;
    return { source, sel, pivot, grab, mat: IDENTITY, stretch, delta: { x: 0, y: 0 } };
  }

  pointerMove(e: PointerEv): void {
    this.track(e);
    const pr = this.press;
    if (pr) {
      const dist = Math.hypot(e.screen.x - pr.startScreen.x, e.screen.y - pr.startScreen.y);
      if (!pr.moved && dist > 4) {
        pr.moved = true;
        if (pr.action === "dragItem" && pr.hit) this.dragFloat = this.selectDragFloat(pr.hit);
      }
      if (pr.action === "pan") this.host.panBy(e.screen.x - pr.lastScreen.x, e.screen.y - pr.lastScreen.y);
      if (pr.action === "probe" && this.probePress) this.probeDragTo(e, pr);
      if (pr.action === "rubber" && pr.moved) this.rubber = boxOf(pr.startWorld.x, pr.startWorld.y, e.world.x, e.world.y);
      pr.lastScreen = e.screen;
    }
    const f = this.currentFloat();
    if (f && this.cursor) f.delta = { x: this.cursor.x - f.grab.x, y: this.cursor.y - f.grab.y };
    const m = this.mode;
    if (m.kind === "wire" && m.start && this.cursor) {
      const dx = this.cursor.x - m.start.x;
      const dy = this.cursor.y - m.start.y;
      if (!dx && !dy) m.hFirst = null;
      else if (m.hFirst === null) m.hFirst = Math.abs(dx) >= Math.abs(dy);
    }
    const hovering = !pr && !this.hasFloat() && (m.kind === "none" || m.kind === "delete" || ((m.kind === "move" || m.kind === "drag" || m.kind === "duplicate") && !m.float));
    const h = hovering ? this.hitUnder(e) : null;
    if (!sameHit(h, this.hover)) {
      this.hover = h;
      this.statusText();
    }
    this.host.repaint();
  }

  /** Select-mode dragging stretches: the hit item, the selection, all ends on a point, or one attribute text. */
  private selectDragFloat(hit: Hit): Float | null {
    const src = this.host.schematic();
    if (hit.part === "attr" && hit.attrId !== undefined) {
      const grab = this.press ? snapPt(this.press.startWorld) : this.cursor!;
      return { source: src, sel: emptySelection(), pivot: grab, grab, mat: IDENTITY, stretch: false, delta: { x: 0, y: 0 }, attr: { symId: hit.id, winId: hit.attrId, flip: false } };
    }
    let sel: Selection;
    if (hit.kind === "wire" && (hit.part === "end" || hit.part === "junction") && hit.point) sel = this.endsAt(hit.point);
    else if (this.isSelected(hit) && this.selectedCount() > 1) sel = this.selectionRecord();
    else sel = { ids: new Set([hit.id]), wireEnds: new Map() };
    const f = this.makeFloat(src, sel, true);
    if (this.press) f.grab = snapPt(this.press.startWorld);
    return f;
  }

  private probeDragTo(e: PointerEv, pr: Press): void {
    const pp = this.probePress!;
    if (!pr.moved) return;
    const t = probeTarget(this.hitUnder(e), this.probeMap());
    pp.end = t?.kind === "net" ? t.net : null;
    const a = snapPt(pr.startWorld);
    pp.line = [a.x, a.y, e.world.x, e.world.y];
  }
  private probeRelease(pr: Press): void {
    const pp = this.probePress!;
    this.probePress = null;
    if (pr.moved) {
      const pair = dragNets(pp.target, pp.end);
      if (pair) {
        this.host.probeBetween?.(pair[0], pair[1]);
        this.markProbed(...pair);
      }
    } else if (pr.hit && this.host.probeClick?.(pr.hit, !!pr.alt) && pp.target.kind === "net" && !(pr.alt && pr.hit.kind === "wire")) this.markProbed(pp.target.net);
    this.host.repaint();
  }

  pointerUp(e: PointerEv): void {
    this.track(e);
    const pr = this.press;
    this.press = null;
    if (!pr) return;
    if (pr.action === "probe" && this.probePress) return this.probeRelease(pr);
    const m = this.mode;
    if (pr.action === "rubber") {
      const r = this.rubber;
      this.rubber = null;
      if (m.kind === "zoomArea") {
        if (pr.moved && r) this.host.zoomToRect(r);
        else this.host.zoomAt(e.screen.x, e.screen.y, 2);
        this.setMode({ kind: "none" });
        return;
      }
      if (pr.moved && r) {
        const found = boxSelect(this.host.scene(), r, m.kind === "drag");
        if (m.kind === "none") this.selectIds([...found.ids, ...found.wireEnds.keys()], pr.shift);
        else if (m.kind === "delete") {
          this.host.commit(deleteItems(this.host.schematic(), found.ids), "Delete");
          this.endTool(e.shift);
        } else if (m.kind === "move" || m.kind === "drag" || m.kind === "duplicate") {
          let source = this.host.schematic();
          let sel = found;
          if (m.kind === "duplicate") {
            const d = duplicate(source, found.ids);
            source = d.sch;
            sel = { ids: d.ids, wireEnds: new Map() };
          }
          if (sel.ids.size || sel.wireEnds.size) this.mode = { kind: m.kind, float: this.makeFloat(source, sel, m.kind === "drag") };
        }
      } else if (m.kind === "none") {
        if (!pr.shift) this.setSel([]);
      } else if (m.kind === "delete" || m.kind === "move" || m.kind === "drag" || m.kind === "duplicate") this.setMode({ kind: "none" });
      this.host.repaint();
      return;
    }
    if (pr.action === "pan" && pr.button === 0 && !pr.moved && m.kind === "none") {
      if (pr.hit) this.click(pr.hit, pr.shift);
      else this.setSel([]);
      return;
    }
    if (pr.action === "dragItem") {
      if (!pr.moved && pr.hit) this.click(pr.hit, pr.shift);
      else if (this.dragFloat) {
        const f = this.dragFloat;
        this.dragFloat = null;
        this.commitFloat(f, "Drag");
      }
      this.host.repaint();
      return;
    }
    if (pr.action === "carry" && pr.moved && (m.kind === "move" || m.kind === "drag" || m.kind === "duplicate") && m.float) this.dropFloat(pr.shift);
    this.host.repaint();
  }

  private click(hit: Hit, shift: boolean): void {
    if (!shift && hit.kind === "symbol" && hit.part === "pin" && hit.pin !== undefined && isUnconnectedPin(this.host.scene(), hit.id, hit.pin)) {
      this.startWire(hit.point);
      return;
    }
    if (shift) this.toggleSelect(hit);
    else this.select(hit);
  }

  doubleClick(e: PointerEv): void {
    this.track(e);
    const m = this.mode;
    if (m.kind === "wire") {
      this.mode = { kind: "wire", start: null, hFirst: null };
      this.endTool(e.shift);
      this.host.repaint();
      return;
    }
    if (m.kind !== "none") return;
    const h = this.hitUnder(e);
    if (!h) return;
    if (h.kind === "symbol" && h.part === "attr" && h.attrId !== undefined) {
      if (this.host.inlineEditAttr) this.host.inlineEditAttr(h.id, h.attrId);
      else this.host.editSymbol?.(h.id, false, h.attrId);
    } else if (h.kind === "symbol") this.host.editSymbol?.(h.id, e.primary);
    else if (h.kind === "text") this.host.editText?.(h.id);
    else if (h.kind === "flag") this.host.editFlag?.(h.id);
  }
  pointerLeave(): void {
    this.hover = null;
    this.host.repaint();
  }
  cancelPress(): void {
    this.press = null;
    this.probePress = null;
    this.rubber = null;
  }
  setPrimaryHeld(v: boolean): void {
    if (this.primaryHeld !== v) { this.primaryHeld = v; this.host.repaint(); }
  }
  setAltHeld(v: boolean): void {
    this.altHeld = v;
  }

  private commitFloat(f: Float, label: string): boolean {
    if (f.delta.x === 0 && f.delta.y === 0 && isIdentity(f.mat) && !f.attr?.flip && f.source === this.host.schematic()) return false;
    const pv = this.preview(f);
    const out = f.attr ? pv : tidy(pv, f.sel, this.host.pinsOf, { force: f.stretch, allowPinShorts: this.host.option("allowPinShorts") });
    this.host.commit(out, label);
    return true;
  }
  private dropFloat(shift: boolean): void {
    const m = this.mode;
    if (!(m.kind === "move" || m.kind === "drag" || m.kind === "duplicate") || !m.float) return;
    const f = m.float;
    const label = f.paste ? "Paste" : m.kind === "move" ? "Move" : m.kind === "drag" ? "Drag" : "Duplicate";
    this.commitFloat(f, label);
    const ids = [...f.sel.ids];
    if (f.once || f.paste || (!this.host.repeatTools() && !shift)) {
      this.setMode({ kind: "none" });
      if (!f.attr) this.selectIds(ids);
    } else this.mode = { kind: m.kind, float: null };
    this.host.repaint();
  }
  private dropPlace(shift: boolean): void {
    const m = this.mode;
    if (m.kind !== "place") return;
    const f = m.float;
    const pv = this.preview(f);
    this.host.commit(tidy(pv, f.sel, this.host.pinsOf, { allowPinShorts: this.host.option("allowPinShorts") }), placeLabel(m.spec));
    const ids = [...f.sel.ids];
    if (m.spec.kind === "text") {
      const spec = m.spec;
      this.mode = { kind: "none" };
      this.host.repaint();
      this.host.statusChanged();
      spec.onPlaced?.();
      return;
    }
    if (!this.host.repeatTools() && !shift) {
      this.setMode({ kind: "none" });
      this.selectIds(ids);
    } else this.startPlace(m.spec, f.mat);
  }

  /** Status words: mode, the item under the pointer, the snapped pointer. */
  status(): string {
    let s = this.modeLabel();
    if (this.hover) s += " · " + describeHit(this.host.scene(), this.hover);
    if (this.cursor) s += `   x ${this.cursor.x}  y ${this.cursor.y}`;
    if (this.probeRef) s += `   Probe reference: ${this.probeRef}`;
    return s;
  }
  lastPlacement() {
    return this.lastPlace;
  }
}

function entryOf(h: Hit): SelEntry {
  return h.part === "attr" ? { kind: h.kind, id: h.id, part: "attr", attrId: h.attrId } : { kind: h.kind, id: h.id };
}
function kindMap(s: SchematicRecord): Map<string, Hit["kind"]> {
  const m = new Map<string, Hit["kind"]>();
  for (const x of s.symbols) m.set(x.id, "symbol");
  for (const x of s.wires) m.set(x.id, "wire");
  for (const x of s.flags) m.set(x.id, "flag");
  for (const x of s.texts) m.set(x.id, "text");
  for (const x of s.shapes) m.set(x.id, "shape");
  for (const x of s.dataflags) m.set(x.id, "dataflag");
  for (const x of s.bustaps) m.set(x.id, "bustap");
  return m;
}
export function placeLabel(spec: PlaceSpec): string {
  switch (spec.kind) {
    case "symbol": return "Place " + bareName(spec.name);
    case "flag": return spec.name === "0" ? "Place ground" : "Place label " + spec.name;
    case "dataflag": return "Place .op data label";
    case "bustap": return "Place bus tap";
    case "text": return spec.textKind === "directive" ? "Place directive" : "Place comment";
  }
}
function makeShape(type: string, pts: { x: number; y: number }[], preview: boolean): Shape {
  const flat = pts.flatMap((p) => [p.x, p.y]);
  if (type === "ARC" && preview) while (flat.length < 8) flat.push(flat[flat.length - 2], flat[flat.length - 1]);
  return { id: preview ? "preview" : newId("g"), type, width: "Normal", pts: flat };
}
/** The middle of the range spanned by a fragment's items. */
export function fragmentCentre(f: SchematicRecord): { x: number; y: number } {
  const xs: number[] = [];
  const ys: number[] = [];
  const add = (x: number, y: number) => { xs.push(x); ys.push(y); };
  for (const w of [...f.wires, ...f.bustaps]) add((w.x1 + w.x2) / 2, (w.y1 + w.y2) / 2);
  for (const p of [...f.flags, ...f.dataflags, ...f.symbols, ...f.texts]) add(p.x, p.y);
  for (const g of f.shapes) add((g.pts[0] + g.pts[2]) / 2, (g.pts[1] + g.pts[3]) / 2);
  if (!xs.length) return { x: 0, y: 0 };
  return { x: (Math.min(...xs) + Math.max(...xs)) / 2, y: (Math.min(...ys) + Math.max(...ys)) / 2 };
}

export { mapPoint, snap, orientMat, segDist };
