// The laid-out form of a schematic: placed symbols with pins and texts,
// flags with their drawing style, texts with boxes, connectivity and bounds.
// A pure function of the record, the definitions and the text settings.
import {
  type Box, type Mat, type Placement, addPt, apply, boxOf, emOf, emptyBox, grow, inSegment, isEmpty, key, meets,
  orientMat, overlapArea, placeUnder, readJust, union,
} from "../canvas/geometry";
import { textBox } from "../canvas/text";
import { type DataFlag, type Flag, type SchematicRecord, type SymbolDef, type SymbolInst, type TextItem, type Wire, WINDOW_ATTRS, type WindowRec, getAttr } from "./records";
import { bareName } from "./symbols";

import { type Steps, drain } from "./slices";
import { lowerBound } from "../units/sorted";
export type Role = "inst" | "value" | "attr" | "symtext" | "pinname" | "flag" | "dataflag" | "directive" | "comment";
export interface PlacedText {
  text: string;
  em: number;
  place: Placement;
  box: Box;
  role: Role;
  attrId?: number;
  hidden?: boolean;
  overbar?: boolean;
  nudged?: { dx: number; dy: number };
}
export interface PlacedSymbol {
  inst: SymbolInst;
  def: SymbolDef | null | undefined;
  mat: Mat;
  pins: { x: number; y: number }[];
  body: Box;
  texts: PlacedText[];
  windows: WindowRec[];
}
export interface PlacedFlag {
  flag: Flag;
  style: "ground" | "com" | "label" | "port" | "pin";
  dir: { x: number; y: number };
  text?: PlacedText;
  box: Box;
  connected: boolean;
}
export interface PlacedDataFlag {
  flag: DataFlag;
  text: PlacedText;
  box: Box;
}
export interface PlacedComment {
  item: TextItem;
  placed: PlacedText;
}
export interface Connectivity {
  junctions: { x: number; y: number }[];
  unconnectedPins: { x: number; y: number }[];
  unconnectedKeys: Set<string>;
  degree: Map<string, number>;
}
export interface Scene {
  sch: SchematicRecord;
  symbols: PlacedSymbol[];
  symbolById: Map<string, PlacedSymbol>;
  flags: PlacedFlag[];
  dataflags: PlacedDataFlag[];
  texts: PlacedComment[];
  conn: Connectivity;
  wireIndex: WireIndex;
  bounds: Box;
}
export interface SceneOptions {
  sizeScale?: number;
  showHiddenText?: boolean;
  declutter?: boolean;
  symbolDoc?: boolean;
  dataText?: (d: DataFlag) => string | null;
}

const PLACEHOLDER_WINDOWS: WindowRec[] = [
  { id: 0, x: 72, y: 16, just: "Left", size: 2 },
  { id: 3, x: 72, y: 48, just: "Left", size: 2 },
];

function overbar(role: Role, text: string): { text: string; overbar?: boolean } {
  if ((role === "pinname" || role === "symtext" || role === "flag") && text.length > 1 && text.startsWith("_")) return { text: text.slice(1), overbar: true };
  return { text };
}
export function layoutText(text: string, em: number, place: Placement, role: Role, extra: Partial<PlacedText> = {}): PlacedText {
  const ob = overbar(role, text);
  return { text: ob.text, em, place, box: textBox(ob.text, em, place), role, ...(ob.overbar ? { overbar: true } : {}), ...extra };
}

/** The attribute a window shows: the instance's (last match), else the definition's. */
export function windowAttr(inst: SymbolInst, def: SymbolDef | null | undefined, id: number): { key: string; value: string | undefined } {
  const k = WINDOW_ATTRS[id] ?? "";
  const v = k ? getAttr(inst.attrs, k) ?? (def ? getAttr(def.attrs, k) : undefined) : undefined;
  return { key: k, value: v };
}

export function effectiveWindows(inst: SymbolInst, def: SymbolDef | null | undefined): WindowRec[] {
  const own = new Map(inst.windows.map((w) => [w.id, w] as const));
  if (def === undefined) return inst.windows.slice();
  const base = def ? def.windows : PLACEHOLDER_WINDOWS;
  const out = base.map((w) => own.get(w.id) ?? w);
  const ids = new Set(base.map((w) => w.id));
  for (const w of inst.windows) if (!ids.has(w.id)) out.push(w);
  return out;
}

/** A placed symbol's pins on the sheet, in definition order. */
export function symbolPins(inst: SymbolInst, def: SymbolDef): { x: number; y: number }[] {
  const mat = orientMat(inst.orient);
  return def.pins.map((p) => {
    const q = apply(mat, p.x, p.y);
    return { x: inst.x + q.x, y: inst.y + q.y };
  });
}

export function placeSymbol(inst: SymbolInst, def: SymbolDef | null | undefined, o: SceneOptions = {}): PlacedSymbol {
  const mat = orientMat(inst.orient);
  const scale = o.sizeScale ?? 1;
  let local = emptyBox();
  if (def) {
    for (const s of def.shapes) {
      local = addPt(local, s.pts[0] ?? 0, s.pts[1] ?? 0);
      local = addPt(local, s.pts[2] ?? 0, s.pts[3] ?? 0);
    }
    for (const p of def.pins) local = addPt(local, p.x, p.y);
    if (isEmpty(local)) local = [-8, -8, 8, 8];
  } else local = [0, 0, 64, 64];
  const a = apply(mat, local[0], local[1]);
  const b = apply(mat, local[2], local[3]);
  const body = boxOf(inst.x + a.x, inst.y + a.y, inst.x + b.x, inst.y + b.y);
  const pins = def ? symbolPins(inst, def) : [];
  const windows = effectiveWindows(inst, def);
  const texts: PlacedText[] = [];
  const at = (x: number, y: number) => { const q = apply(mat, x, y); return { x: inst.x + q.x, y: inst.y + q.y }; };
  for (const w of windows) {
    const j = readJust(w.just);
    let hidden = false;
    if (w.size <= 0 || j.hidden) {
      if (!o.showHiddenText) continue;
      hidden = true;
    }
    const { value } = windowAttr(inst, def, w.id);
    if (!value) continue;
    const p = at(w.x, w.y);
    const place = placeUnder(mat, p.x, p.y, j.hidden ? { vertical: false, h: "start", v: "middle" } : j);
    const role: Role = w.id === 0 ? "inst" : w.id === 3 ? "value" : "attr";
    texts.push(layoutText(value, emOf(w.size <= 0 ? 2 : w.size, scale), place, role, { attrId: w.id, ...(hidden ? { hidden: true } : {}) }));
  }
  if (def) {
    for (const t of def.texts) {
      const j = readJust(t.just);
      if (j.hidden || !t.text) continue;
      const p = at(t.x, t.y);
      texts.push(layoutText(t.text, emOf(t.size, scale), placeUnder(mat, p.x, p.y, j), "symtext"));
    }
    def.pins.forEach((pin, i) => {
      if (!pin.name) return;
      const off = pin.offset;
      const spec: Record<string, [number, number, boolean, Placement["h"], Placement["v"]]> = {
        LEFT: [off, 0, false, "start", "middle"],
        RIGHT: [-off, 0, false, "end", "middle"],
        TOP: [0, off, false, "center", "top"],
        BOTTOM: [0, -off, false, "center", "bottom"],
        VLEFT: [0, -off, true, "start", "middle"],
        VRIGHT: [0, off, true, "end", "middle"],
        VTOP: [off, 0, true, "center", "top"],
        VBOTTOM: [-off, 0, true, "center", "bottom"],
      };
      const s = spec[pin.just];
      if (!s) return;
      const p = at(pin.x + s[0], pin.y + s[1]);
      texts.push(layoutText(pin.name, emOf(2, scale), placeUnder(mat, p.x, p.y, { vertical: s[2], h: s[3], v: s[4] }), "pinname"));
      void i;
    });
  }
  return { inst, def, mat, pins, body, texts, windows };
}

/** Wires of one line sorted by their start, with the running furthest end. */
interface LineGroup {
  wires: Wire[];
  lo: number[];
  reach: number[];
}
function lineGroups(map: Map<number, Wire[]>, lo: (w: Wire) => number, hi: (w: Wire) => number): Map<number, LineGroup> {
  const out = new Map<number, LineGroup>();
  for (const [k, list] of map) {
    const wires = list.slice().sort((a, b) => lo(a) - lo(b));
    let far = -Infinity;
    const reach = wires.map((w) => (far = Math.max(far, hi(w))));
    out.set(k, { wires, lo: wires.map(lo), reach });
  }
  return out;
}
function groupQuery(g: LineGroup | undefined, c: number, test: (w: Wire) => boolean, out: Wire[] | null): number {
  if (!g) return 0;
  // Last wire starting before c, then back while some earlier wire still reaches past c.
  const a = lowerBound(g.lo, c);
  let n = 0;
  for (let i = a - 1; i >= 0 && g.reach[i] > c; i--) if (test(g.wires[i])) (n++, out?.push(g.wires[i]));
  return n;
}

/** A wire spanning more columns than this is tested on every query instead. */
const ANGLED_MAX_COLUMNS = 256;

/**
 * Slanted wires by the square cells they pass through, the cell about as big
 * as a typical such wire, so a point is tested against the few wires near it:
 * a sheet of many slanted wires asks this for every end and pin.
 */
class AngledIndex {
  private cell = 1;
  private cells = new Map<number, Map<number, Wire[]>>();
  private long: Wire[] = [];
  constructor(wires: Wire[]) {
    if (!wires.length) return;
    const spans = wires.map((w) => Math.max(Math.abs(w.x2 - w.x1), Math.abs(w.y2 - w.y1))).sort((a, b) => a - b);
    this.cell = Math.max(16, spans[spans.length >> 1]);
    for (const w of wires) this.add(w);
  }
  private add(w: Wire): void {
    const c = this.cell;
    const [xa, ya, xb, yb] = w.x1 <= w.x2 ? [w.x1, w.y1, w.x2, w.y2] : [w.x2, w.y2, w.x1, w.y1];
    const c0 = Math.floor(xa / c);
    const c1 = Math.floor(xb / c);
    if (c1 - c0 >= ANGLED_MAX_COLUMNS) return void this.long.push(w);
    const slope = (yb - ya) / (xb - xa);
    for (let cx = c0; cx <= c1; cx++) {
      // The wire's rows within this column, widened against rounding.
      const y0 = ya + slope * (Math.max(xa, cx * c) - xa);
      const y1 = ya + slope * (Math.min(xb, (cx + 1) * c) - xa);
      const r0 = Math.floor((Math.min(y0, y1) - 0.5) / c);
      const r1 = Math.floor((Math.max(y0, y1) + 0.5) / c);
      let col = this.cells.get(cx);
      if (!col) this.cells.set(cx, (col = new Map()));
      for (let cy = r0; cy <= r1; cy++) push(col, cy, w);
    }
  }
  query(x: number, y: number, test: (w: Wire) => boolean, out: Wire[] | null): number {
    let n = 0;
    for (const w of this.cells.get(Math.floor(x / this.cell))?.get(Math.floor(y / this.cell)) ?? []) if (test(w)) (n++, out?.push(w));
    for (const w of this.long) if (test(w)) (n++, out?.push(w));
    return n;
  }
}

export class WireIndex {
  private horiz: Map<number, LineGroup>;
  private vert: Map<number, LineGroup>;
  private angled: AngledIndex;
  constructor(wires: Wire[]) {
    const h = new Map<number, Wire[]>();
    const v = new Map<number, Wire[]>();
    const a: Wire[] = [];
    for (const w of wires) {
      if (w.y1 === w.y2) push(h, w.y1, w);
      else if (w.x1 === w.x2) push(v, w.x1, w);
      else a.push(w);
    }
    this.horiz = lineGroups(h, (w) => Math.min(w.x1, w.x2), (w) => Math.max(w.x1, w.x2));
    this.vert = lineGroups(v, (w) => Math.min(w.y1, w.y2), (w) => Math.max(w.y1, w.y2));
    this.angled = new AngledIndex(a);
  }
  /** Wires that have the point strictly inside them. */
  through(x: number, y: number): Wire[] {
    const out: Wire[] = [];
    this.query(x, y, out);
    return out;
  }
  /** How many wires have the point strictly inside them. */
  countThrough(x: number, y: number): number {
    return this.query(x, y, null);
  }
  private query(x: number, y: number, out: Wire[] | null): number {
    const test = (w: Wire) => inSegment(x, y, w.x1, w.y1, w.x2, w.y2);
    return groupQuery(this.horiz.get(y), x, test, out) + groupQuery(this.vert.get(x), y, test, out) + this.angled.query(x, y, test, out);
  }
}
function push<K, V>(m: Map<K, V[]>, k: K, v: V): void {
  const l = m.get(k);
  if (l) l.push(v);
  else m.set(k, [v]);
}

export function connectivity(wires: Wire[], pins: { x: number; y: number }[], flags: { x: number; y: number }[], index = new WireIndex(wires)): Connectivity {
  const ends = new Map<string, number>();
  const pinCount = new Map<string, number>();
  const count = (m: Map<string, number>, k: string) => m.set(k, (m.get(k) ?? 0) + 1);
  // Each point's key is made once: a big sheet has a hundred thousand of them.
  const wireKeys = wires.map((w) => [key(w.x1, w.y1), key(w.x2, w.y2)] as const);
  const pinKeys = pins.map((p) => key(p.x, p.y));
  for (const [a, b] of wireKeys) { count(ends, a); count(ends, b); }
  for (const k of pinKeys) count(pinCount, k);
  const flagKeys = new Set(flags.map((f) => key(f.x, f.y)));
  const degree = new Map<string, number>();
  const inside = new Map<string, number>();
  const junctions: { x: number; y: number }[] = [];
  const visit = (k: string, x: number, y: number) => {
    if (degree.has(k)) return;
    const thru = index.countThrough(x, y);
    if (thru) inside.set(k, thru);
    const d = (ends.get(k) ?? 0) + (pinCount.get(k) ?? 0) + 2 * thru;
    degree.set(k, d);
    if (d >= 3) junctions.push({ x, y });
  };
  wires.forEach((w, i) => { visit(wireKeys[i][0], w.x1, w.y1); visit(wireKeys[i][1], w.x2, w.y2); });
  pins.forEach((p, i) => visit(pinKeys[i], p.x, p.y));
  const unconnectedPins: { x: number; y: number }[] = [];
  const unconnectedKeys = new Set<string>();
  for (let i = 0; i < pins.length; i++) {
    const p = pins[i];
    const k = pinKeys[i];
    if ((pinCount.get(k) ?? 0) > 1 || ends.has(k) || flagKeys.has(k) || inside.has(k)) continue;
    if (!unconnectedKeys.has(k)) unconnectedPins.push(p);
    unconnectedKeys.add(k);
  }
  return { junctions, unconnectedPins, unconnectedKeys, degree };
}

type Side = "up" | "right" | "left" | "down";
const SIDE_DIR: Record<Side, { x: number; y: number }> = { up: { x: 0, y: -1 }, right: { x: 1, y: 0 }, left: { x: -1, y: 0 }, down: { x: 0, y: 1 } };

function flagText(f: Flag, side: Side, port: boolean, scale: number): PlacedText {
  const d = port ? 16 : 6;
  const dir = SIDE_DIR[side];
  const p = { x: f.x + dir.x * d, y: f.y + dir.y * d };
  const place: Placement =
    side === "right" ? { ...p, vertical: false, h: "start", v: "middle" }
    : side === "left" ? { ...p, vertical: false, h: "end", v: "middle" }
    : side === "down" ? { ...p, vertical: false, h: "center", v: "top" }
    : { ...p, vertical: false, h: "center", v: "bottom" };
  return layoutText(f.name, emOf(2, scale), place, "flag");
}

function placeFlags(sch: SchematicRecord, symbols: PlacedSymbol[], conn: Connectivity, index: WireIndex, o: SceneOptions): PlacedFlag[] {
  if (!sch.flags.length) return [];
  const scale = o.sizeScale ?? 1;
  const wireEnds = new Map<string, { x: number; y: number }[]>();
  for (const w of sch.wires) {
    push(wireEnds, key(w.x1, w.y1), { x: w.x2 - w.x1, y: w.y2 - w.y1 });
    push(wireEnds, key(w.x2, w.y2), { x: w.x1 - w.x2, y: w.y1 - w.y2 });
  }
  const pinAt = new Map<string, PlacedSymbol[]>();
  for (const s of symbols) for (const p of s.pins) push(pinAt, key(p.x, p.y), s);
  // Looked up by place: a sheet has tens of thousands of names.
  const occupied = new SpatialIndex();
  for (const s of symbols) for (const t of s.texts) if (t.role === "inst") occupied.add({ box: t.box });
  const out: PlacedFlag[] = [];
  for (const f of sch.flags) {
    const k = key(f.x, f.y);
    const dirs: { x: number; y: number }[] = [...(wireEnds.get(k) ?? [])];
    for (const s of pinAt.get(k) ?? []) dirs.push({ x: (s.body[0] + s.body[2]) / 2 - f.x, y: (s.body[1] + s.body[3]) / 2 - f.y });
    let sx = 0;
    let sy = 0;
    let horiz = false;
    let vert = false;
    const free = new Set<Side>(["up", "right", "left", "down"]);
    for (const d of dirs) {
      if (d.x === 0 && d.y === 0) continue;
      if (Math.abs(d.x) >= Math.abs(d.y)) {
        horiz = true;
        sx += Math.sign(d.x);
        free.delete(d.x > 0 ? "right" : "left");
      } else {
        vert = true;
        sy += Math.sign(d.y);
        free.delete(d.y > 0 ? "down" : "up");
      }
    }
    const connected = (conn.degree.get(k) ?? 0) > 0 || index.countThrough(f.x, f.y) > 0 || wireEnds.has(k) || pinAt.has(k);
    const lname = f.name.toLowerCase();
    if (f.name === "0" || lname === "com") {
      let dir = { x: 0, y: 1 };
      if (horiz && !vert && sx !== 0) dir = sx > 0 ? { x: -1, y: 0 } : { x: 1, y: 0 };
      else if (vert && !horiz && sy > 0) dir = { x: 0, y: -1 };
      const ground = f.name === "0";
      const side = ground ? 16 : 10;
      const along = ground ? 16 : 22;
      const px = -dir.y;
      const py = dir.x;
      let box = boxOf(f.x + px * side, f.y + py * side, f.x - px * side, f.y - py * side);
      box = addPt(box, f.x + dir.x * along + px * side, f.y + dir.y * along + py * side);
      box = addPt(box, f.x + dir.x * along - px * side, f.y + dir.y * along - py * side);
      out.push({ flag: f, style: ground ? "ground" : "com", dir, box, connected });
      continue;
    }
    const port = f.iopin !== undefined;
    let first: Side;
    let corner = false;
    if (horiz && vert) {
      corner = true;
      first = (["up", "right", "left", "down"] as Side[]).find((s) => free.has(s)) ?? "up";
    } else if (sx === 0 && sy === 0) first = vert ? "right" : "up";
    else if (Math.abs(sx) >= Math.abs(sy)) first = sx > 0 ? "left" : "right";
    else first = sy > 0 ? "up" : "down";
    let text = flagText(f, first, port, scale);
    if (!port && occupied.meetsAny(text.box)) {
      const opposite: Record<Side, Side> = { up: "down", down: "up", left: "right", right: "left" };
      const tries: Side[] = corner ? (["up", "right", "left", "down"] as Side[]).filter((s) => free.has(s)) : ["up", "down", opposite[first]];
      for (const s of tries) {
        if (s === first) continue;
        const t = flagText(f, s, port, scale);
        if (!occupied.meetsAny(t.box)) { text = t; break; }
      }
    }
    occupied.add({ box: text.box });
    let box = addPt(text.box, f.x, f.y);
    const side = (Object.keys(SIDE_DIR) as Side[]).find((s) => {
      const d = SIDE_DIR[s];
      const p = text.place;
      return Math.sign(p.x - f.x) === d.x && Math.sign(p.y - f.y) === d.y;
    }) ?? "right";
    const dir = SIDE_DIR[side];
    if (port) {
      box = [box[0] - (dir.x < 0 ? 10 : 3), box[1] - (dir.y < 0 ? 10 : 3), box[2] + (dir.x > 0 ? 10 : 3), box[3] + (dir.y > 0 ? 10 : 3)];
    }
    out.push({ flag: f, style: port ? "port" : "label", dir, text, box, connected });
  }
  return out;
}

function symbolDocFlags(sch: SchematicRecord, scale: number): PlacedFlag[] {
  return sch.flags.map((f) => {
    const just = (f.pin?.just ?? "LEFT").toUpperCase();
    const off = f.pin?.offset ?? 8;
    const tmp: PlacedSymbol = placeSymbol(
      { id: "", name: "", x: 0, y: 0, orient: "R0", windows: [], attrs: [] },
      { name: "", type: "CELL", shapes: [], texts: [], windows: [], attrs: [], pins: [{ x: f.x, y: f.y, just, offset: off, name: f.name, order: 1 }], source: "" },
      { sizeScale: scale },
    );
    const text = tmp.texts.find((t) => t.role === "pinname");
    let box: Box = [f.x - 4, f.y - 4, f.x + 4, f.y + 4];
    if (text) box = union(box, text.box);
    return { flag: f, style: "pin" as const, dir: { x: 1, y: 0 }, ...(text ? { text } : {}), box, connected: true };
  });
}

/** Comments and directives; in a symbol document, window texts show attributes. */
function placeTexts(sch: SchematicRecord, o: SceneOptions): PlacedComment[] {
  const scale = o.sizeScale ?? 1;
  return sch.texts.map((t) => {
    const j = readJust(t.just);
    let text = t.text;
    let role: Role = t.kind === "directive" ? "directive" : "comment";
    if (o.symbolDoc && t.window !== undefined) {
      const k = WINDOW_ATTRS[t.window];
      const pairs = (sch.symbol?.attrs ?? []).map((a) => [a.key, a.value]);
      text = k ? getAttr(pairs, k) ?? k : `Attribute ${t.window}`;
      role = t.window === 0 ? "inst" : t.window === 3 ? "value" : "attr";
    }
    const place: Placement = { x: t.x, y: t.y, vertical: j.vertical, h: j.h, v: j.v, ...(j.hidden ? { hidden: true } : {}) };
    return { item: t, placed: layoutText(text, emOf(t.size, scale), place, role) };
  });
}

export function buildScene(sch: SchematicRecord, lookup: (name: string) => SymbolDef | null | undefined, o: SceneOptions = {}): Scene {
  return drain(sceneSteps(sch, lookup, o));
}

/** Symbols placed or decluttered between two breaks of a sliced layout. */
const SLICE_SYMBOLS = 1000;

/** The layout of buildScene, yielding between its phases and every few symbols. */
export function* sceneSteps(sch: SchematicRecord, lookup: (name: string) => SymbolDef | null | undefined, o: SceneOptions = {}): Steps<Scene> {
  const scale = o.sizeScale ?? 1;
  const symbols: PlacedSymbol[] = [];
  for (const s of sch.symbols) {
    symbols.push(placeSymbol(s, lookup(s.name), o));
    if (symbols.length % SLICE_SYMBOLS === 0) yield;
  }
  const symbolById = new Map(symbols.map((s) => [s.inst.id, s] as const));
  const wireIndex = new WireIndex(sch.wires);
  yield;
  const allPins = symbols.flatMap((s) => s.pins);
  const conn = connectivity(sch.wires, allPins, sch.flags, wireIndex);
  yield;
  const flags = o.symbolDoc ? symbolDocFlags(sch, scale) : placeFlags(sch, symbols, conn, wireIndex, o);
  yield;
  const dataflags = sch.dataflags.map((d) => {
    const txt = (o.dataText ? o.dataText(d) : null) ?? (d.expr || "◇");
    const t = layoutText(txt, 0.85 * emOf(2, scale), { x: d.x + 6, y: d.y - 6, vertical: false, h: "start", v: "bottom" }, "dataflag");
    return { flag: d, text: t, box: addPt(t.box, d.x, d.y) };
  });
  const texts = placeTexts(sch, o);
  if (!o.symbolDoc && o.declutter) yield* declutter(symbols, sch.wires, flags, dataflags, texts);
  yield;
  let bounds = emptyBox();
  for (const s of symbols) {
    bounds = union(bounds, s.body);
    for (const t of s.texts) bounds = union(bounds, t.box);
  }
  for (const w of sch.wires) bounds = addPt(addPt(bounds, w.x1, w.y1), w.x2, w.y2);
  for (const f of flags) bounds = union(bounds, f.box);
  for (const d of dataflags) bounds = union(bounds, d.box);
  for (const t of texts) bounds = union(bounds, t.placed.box);
  for (const g of sch.shapes) bounds = addPt(addPt(bounds, g.pts[0] ?? 0, g.pts[1] ?? 0), g.pts[2] ?? 0, g.pts[3] ?? 0);
  for (const b of sch.bustaps) bounds = addPt(addPt(bounds, b.x1, b.y1), b.x2, b.y2);
  return { sch, symbols, symbolById, flags, dataflags, texts, conn, wireIndex, bounds };
}

// Declutter: nudge crowded attribute texts to the cheapest nearby free spot.
const CELL = 128;
interface Obstacle {
  box: Box;
  owner?: string;
  text?: boolean;
  body?: boolean;
  self?: PlacedText;
  /** The last look-up that listed it, so one look-up lists it once. */
  seen?: number;
}
interface WireEntry {
  wire: Wire;
  seen: number;
}
// A cell's number; far-apart cells that share one only cost a needless test.
const cellOf = (cx: number, cy: number) => (cx + 33554432) * 67108864 + (cy + 33554432);
class SpatialIndex {
  private cells = new Map<number, Obstacle[]>();
  private shared: Obstacle[] = [];
  private segs = new Map<number, WireEntry[]>();
  private sharedSegs: WireEntry[] = [];
  private lookups = 0;
  add(o: Obstacle): void {
    const [cx0, cy0, cx1, cy1] = this.range(o.box);
    if ((cx1 - cx0 + 1) * (cy1 - cy0 + 1) > 400) { this.shared.push(o); return; }
    for (let cx = cx0; cx <= cx1; cx++) for (let cy = cy0; cy <= cy1; cy++) push(this.cells, cellOf(cx, cy), o);
  }
  /** Takes a box out of the cells it was added to (one among the shared stays). */
  remove(o: Obstacle): void {
    const [cx0, cy0, cx1, cy1] = this.range(o.box);
    if ((cx1 - cx0 + 1) * (cy1 - cy0 + 1) > 400) return;
    for (let cx = cx0; cx <= cx1; cx++)
      for (let cy = cy0; cy <= cy1; cy++) {
        const l = this.cells.get(cellOf(cx, cy));
        const i = l ? l.indexOf(o) : -1;
        if (i >= 0) l!.splice(i, 1);
      }
  }
  addWire(w: Wire): void {
    const [cx0, cy0, cx1, cy1] = this.range(boxOf(w.x1, w.y1, w.x2, w.y2));
    const e = { wire: w, seen: 0 };
    if ((cx1 - cx0 + 1) * (cy1 - cy0 + 1) > 400) { this.sharedSegs.push(e); return; }
    for (let cx = cx0; cx <= cx1; cx++) for (let cy = cy0; cy <= cy1; cy++) push(this.segs, cellOf(cx, cy), e);
  }
  range(b: Box): [number, number, number, number] {
    return [Math.floor(b[0] / CELL), Math.floor(b[1] / CELL), Math.floor(b[2] / CELL), Math.floor(b[3] / CELL)];
  }
  /** Whether any box added meets this one. */
  meetsAny(b: Box): boolean {
    if (this.shared.some((o) => meets(o.box, b))) return true;
    const [cx0, cy0, cx1, cy1] = this.range(b);
    // A box wider than the cells held is matched against them all instead.
    if ((cx1 - cx0 + 1) * (cy1 - cy0 + 1) > this.cells.size) {
      for (const l of this.cells.values()) if (l.some((o) => meets(o.box, b))) return true;
      return false;
    }
    for (let cx = cx0; cx <= cx1; cx++)
      for (let cy = cy0; cy <= cy1; cy++) for (const o of this.cells.get(cellOf(cx, cy)) ?? []) if (meets(o.box, b)) return true;
    return false;
  }
  /** The boxes and wires in the cells a box meets, each once, in the order first met. */
  near(b: Box): { obs: Obstacle[]; wires: Wire[] } {
    const n = ++this.lookups;
    const obs: Obstacle[] = [];
    const wires: Wire[] = [];
    const addObs = (list: Obstacle[] | undefined) => {
      if (list) for (const o of list) if (o.seen !== n) { o.seen = n; obs.push(o); }
    };
    const addWires = (list: WireEntry[] | undefined) => {
      if (list) for (const e of list) if (e.seen !== n) { e.seen = n; wires.push(e.wire); }
    };
    addObs(this.shared);
    addWires(this.sharedSegs);
    const [cx0, cy0, cx1, cy1] = this.range(b);
    for (let cx = cx0; cx <= cx1; cx++) for (let cy = cy0; cy <= cy1; cy++) {
      const c = cellOf(cx, cy);
      addObs(this.cells.get(c));
      addWires(this.segs.get(c));
    }
    return { obs, wires };
  }
}
function segCrossesBox(w: Wire, b: Box): boolean {
  // Liang-Barsky clip.
  let t0 = 0;
  let t1 = 1;
  const dx = w.x2 - w.x1;
  const dy = w.y2 - w.y1;
  const checks: [number, number][] = [[-dx, w.x1 - b[0]], [dx, b[2] - w.x1], [-dy, w.y1 - b[1]], [dy, b[3] - w.y1]];
  for (const [p, q] of checks) {
    if (p === 0) { if (q < 0) return false; continue; }
    const r = q / p;
    if (p < 0) { if (r > t1) return false; if (r > t0) t0 = r; } else { if (r < t0) return false; if (r < t1) t1 = r; }
  }
  return true;
}
function* declutter(symbols: PlacedSymbol[], wires: Wire[], flags: PlacedFlag[], dataflags: PlacedDataFlag[], texts: PlacedComment[]): Steps<void> {
  const idx = new SpatialIndex();
  for (const w of wires) idx.addWire(w);
  for (const f of flags) idx.add({ box: f.box });
  for (const d of dataflags) idx.add({ box: d.box });
  for (const t of texts) idx.add({ box: t.placed.box, text: true });
  const own = new Map<PlacedText, Obstacle>();
  for (const s of symbols) {
    idx.add({ box: s.body, owner: s.inst.id, body: true });
    for (const t of s.texts) {
      const o: Obstacle = { box: t.box, owner: s.inst.id, text: true, self: t };
      own.set(t, o);
      idx.add(o);
    }
  }
  let done = 0;
  for (const s of symbols) {
    if (++done % SLICE_SYMBOLS === 0) yield;
    if (!s.def) continue;
    for (const t of s.texts) {
      if (t.attrId === undefined || t.hidden || !(t.role === "inst" || t.role === "value" || t.role === "attr")) continue;
      const e = t.em;
      const base = overlapArea(t.box, s.body);
      const cost = (b: Box) => {
        let c = Math.max(0, overlapArea(b, s.body) - base) / 2;
        const grown = grow(b, 0.35 * e);
        const near = idx.near(grown);
        for (const o of near.obs) {
          if (o.self === t || (o.body && o.owner === s.inst.id)) continue;
          c += overlapArea(o.text ? grow(b, 0.15 * e) : b, o.box);
        }
        for (const w of near.wires) if (segCrossesBox(w, grown)) c += 0.35 * e * e;
        return c;
      };
      const c0 = cost(t.box);
      if (c0 < 0.02 * e * e) continue;
      const step = Math.max(4, Math.round(0.25 * e));
      const n = Math.ceil((2.5 * e) / step);
      let best = c0;
      let bdx = 0;
      let bdy = 0;
      for (let iy = -n; iy <= n; iy++) for (let ix = -n; ix <= n; ix++) {
        if (!ix && !iy) continue;
        const dx = ix * step;
        const dy = iy * step;
        const c = cost([t.box[0] + dx, t.box[1] + dy, t.box[2] + dx, t.box[3] + dy]) + 0.004 * e * (Math.abs(dx) + Math.abs(dy));
        if (c < best) { best = c; bdx = dx; bdy = dy; }
      }
      if ((bdx || bdy) && best < c0 / 2) {
        const o = own.get(t)!;
        idx.remove(o);
        t.box = [t.box[0] + bdx, t.box[1] + bdy, t.box[2] + bdx, t.box[3] + bdy];
        t.place = { ...t.place, x: t.place.x + bdx, y: t.place.y + bdy };
        t.nudged = { dx: bdx, dy: bdy };
        o.box = t.box;
        idx.add(o);
      }
    }
  }
}

export const symbolFileName = (name: string) => bareName(name);
