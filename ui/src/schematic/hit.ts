// What lies under a point or in a box, net tracing, and hit descriptions.
import { type Box, boxDist, boxInside, emptyBox, inSegment, inside, key, segDist, union, addPt } from "../canvas/geometry";
import { getAttr, type SchematicRecord } from "./records";
import type { Scene } from "./scene";

export type HitKind = "symbol" | "wire" | "flag" | "dataflag" | "bustap" | "shape" | "text";
export type HitPart = "pin" | "anchor" | "end" | "junction" | "attr" | "body";
export interface Hit {
  kind: HitKind;
  id: string;
  part: HitPart;
  pin?: number;
  end?: 1 | 2;
  attrId?: number;
  point?: { x: number; y: number };
}
export interface Selection {
  ids: Set<string>;
  wireEnds: Map<string, number>;
}
export const emptySelection = (): Selection => ({ ids: new Set(), wireEnds: new Map() });

export function sameHit(a: Hit | null | undefined, b: Hit | null | undefined): boolean {
  if (!a || !b) return a === b;
  return a.kind === b.kind && a.id === b.id && a.part === b.part && a.attrId === b.attrId && a.pin === b.pin && a.end === b.end;
}

const RANK: Record<string, number> = { pin: 0, anchor: 1, end: 2, junction: 2, attr: 3, flagbody: 3, dataflag: 3, wire: 4, bustap: 4, shape: 5, text: 6, symbol: 7 };

export const pickTolerance = (scale: number, touch = false) => (touch ? 14 : 6) / scale;

function shapeDist(type: string, pts: number[], x: number, y: number): number {
  const [x1, y1, x2, y2] = pts;
  if (type === "LINE") return segDist(x, y, x1, y1, x2, y2);
  if (type === "RECTANGLE") {
    return Math.min(segDist(x, y, x1, y1, x2, y1), segDist(x, y, x2, y1, x2, y2), segDist(x, y, x2, y2, x1, y2), segDist(x, y, x1, y2, x1, y1));
  }
  const cx = (x1 + x2) / 2;
  const cy = (y1 + y2) / 2;
  const rx = Math.abs(x2 - x1) / 2 || 1;
  const ry = Math.abs(y2 - y1) / 2 || 1;
  const r = Math.hypot((x - cx) / rx, (y - cy) / ry);
  return Math.abs(r - 1) * Math.min(rx, ry);
}

/** The best hit under a sheet point with tolerance t. */
export function hitAt(scene: Scene, x: number, y: number, t: number): Hit | null {
  type Cand = { hit: Hit; d: number; rank: number; seq: number };
  const pts: Cand[] = [];
  const others: Cand[] = [];
  let seq = 0;
  const addPoint = (hit: Hit, d: number, rank: number) => { if (d <= t) pts.push({ hit, d, rank, seq: seq++ }); };
  const addOther = (hit: Hit, d: number, rank: number) => others.push({ hit, d, rank, seq: seq++ });
  for (const s of scene.symbols) s.pins.forEach((p, i) => addPoint({ kind: "symbol", id: s.inst.id, part: "pin", pin: i, point: p }, Math.hypot(p.x - x, p.y - y), 0));
  for (const f of scene.flags) addPoint({ kind: "flag", id: f.flag.id, part: "anchor", point: { x: f.flag.x, y: f.flag.y } }, Math.hypot(f.flag.x - x, f.flag.y - y), 1);
  for (const w of scene.sch.wires) {
    for (const e of [1, 2] as const) {
      const px = e === 1 ? w.x1 : w.x2;
      const py = e === 1 ? w.y1 : w.y2;
      const part = (scene.conn.degree.get(key(px, py)) ?? 0) >= 3 ? "junction" : "end";
      addPoint({ kind: "wire", id: w.id, part, end: e, point: { x: px, y: py } }, Math.hypot(px - x, py - y), 2);
    }
  }
  const boxHit = (hit: Hit, b: Box, rank: number, bare = false) => {
    const d = boxDist(b, x, y);
    if (d <= t / 2) addOther(hit, bare ? d : d + t / 2, rank);
  };
  for (const s of scene.symbols) for (const tx of s.texts) if (tx.attrId !== undefined && (tx.role === "inst" || tx.role === "value" || tx.role === "attr")) boxHit({ kind: "symbol", id: s.inst.id, part: "attr", attrId: tx.attrId }, tx.box, 3);
  for (const f of scene.flags) boxHit({ kind: "flag", id: f.flag.id, part: "body" }, f.box, 3, true);
  for (const d of scene.dataflags) boxHit({ kind: "dataflag", id: d.flag.id, part: "body" }, d.box, 3);
  for (const w of scene.sch.wires) {
    const d = segDist(x, y, w.x1, w.y1, w.x2, w.y2);
    if (d <= t) addOther({ kind: "wire", id: w.id, part: "body" }, d, 4);
  }
  for (const b of scene.sch.bustaps) {
    const d = segDist(x, y, b.x1, b.y1, b.x2, b.y2);
    if (d <= t) addOther({ kind: "bustap", id: b.id, part: "body" }, d, 4);
  }
  for (const g of scene.sch.shapes) {
    const d = shapeDist(g.type, g.pts, x, y);
    if (d <= t) addOther({ kind: "shape", id: g.id, part: "body" }, d, 5);
  }
  for (const tx of scene.texts) boxHit({ kind: "text", id: tx.item.id, part: "body" }, tx.placed.box, 6);
  for (const s of scene.symbols) boxHit({ kind: "symbol", id: s.inst.id, part: "body" }, s.body, 7);
  const pool = pts.length ? pts : others;
  let best: Cand | null = null;
  for (const c of pool) {
    if (!best) { best = c; continue; }
    if (c.d < best.d - 1e-9) best = c;
    else if (Math.abs(c.d - best.d) <= 1e-9 && (c.rank < best.rank || (c.rank === best.rank && c.seq > best.seq))) best = c;
  }
  void RANK;
  return best ? best.hit : null;
}

/** Items in a box; with wire ends wanted, wires with one end inside give that end. */
export function boxSelect(scene: Scene, r: Box, wantEnds: boolean): Selection {
  const sel = emptySelection();
  const sch = scene.sch;
  for (const s of scene.symbols) if (boxInside(s.body, r)) sel.ids.add(s.inst.id);
  for (const w of sch.wires) {
    const a = inside(r, w.x1, w.y1);
    const b = inside(r, w.x2, w.y2);
    if (a && b) sel.ids.add(w.id);
    else if (wantEnds && (a || b)) sel.wireEnds.set(w.id, a ? 1 : 2);
  }
  for (const f of sch.flags) if (inside(r, f.x, f.y)) sel.ids.add(f.id);
  for (const d of sch.dataflags) if (inside(r, d.x, d.y)) sel.ids.add(d.id);
  for (const t of sch.texts) if (inside(r, t.x, t.y)) sel.ids.add(t.id);
  for (const b of sch.bustaps) if (inside(r, b.x1, b.y1) && inside(r, b.x2, b.y2)) sel.ids.add(b.id);
  for (const g of sch.shapes) if (inside(r, g.pts[0], g.pts[1]) && inside(r, g.pts[2], g.pts[3])) sel.ids.add(g.id);
  return sel;
}

/** The box of what a selection would move, or null. */
export function selectionBounds(scene: Scene, sel: Selection): Box | null {
  let b = emptyBox();
  const sch = scene.sch;
  for (const s of scene.symbols) if (sel.ids.has(s.inst.id)) b = union(b, s.body);
  for (const w of sch.wires) {
    const bits = sel.ids.has(w.id) ? 3 : sel.wireEnds.get(w.id) ?? 0;
    if (bits & 1) b = addPt(b, w.x1, w.y1);
    if (bits & 2) b = addPt(b, w.x2, w.y2);
  }
  for (const list of [sch.flags, sch.dataflags, sch.texts]) for (const f of list) if (sel.ids.has(f.id)) b = addPt(b, f.x, f.y);
  for (const t of sch.bustaps) if (sel.ids.has(t.id)) b = addPt(addPt(b, t.x1, t.y1), t.x2, t.y2);
  for (const g of sch.shapes) if (sel.ids.has(g.id)) b = addPt(addPt(b, g.pts[0], g.pts[1]), g.pts[2], g.pts[3]);
  return b[2] < b[0] ? null : b;
}

/** A flag or pin exactly on the point, or a wire within half a unit. */
export function isConnection(scene: Scene, x: number, y: number): boolean {
  for (const f of scene.sch.flags) if (f.x === x && f.y === y) return true;
  for (const s of scene.symbols) for (const p of s.pins) if (p.x === x && p.y === y) return true;
  for (const w of scene.sch.wires) if (segDist(x, y, w.x1, w.y1, w.x2, w.y2) <= 0.5) return true;
  return false;
}

export function isUnconnectedPin(scene: Scene, symId: string, pin: number): boolean {
  const p = scene.symbolById.get(symId)?.pins[pin];
  return !!p && scene.conn.unconnectedKeys.has(key(p.x, p.y));
}

/** Wires and flags of the net of some seed wires and flags (pins do not join nets here). */
export function traceNet(sch: SchematicRecord, seeds: Iterable<string>): { wires: Set<string>; flags: Set<string> } {
  const wires = new Set<string>();
  const flags = new Set<string>();
  const frontier: { x: number; y: number }[] = [];
  const seen = new Set<string>();
  const byId = new Map<string, { kind: "w" | "f"; item: unknown }>();
  for (const w of sch.wires) byId.set(w.id, { kind: "w", item: w });
  for (const f of sch.flags) byId.set(f.id, { kind: "f", item: f });
  const addWire = (w: (typeof sch.wires)[number]) => {
    if (wires.has(w.id)) return;
    wires.add(w.id);
    frontier.push({ x: w.x1, y: w.y1 }, { x: w.x2, y: w.y2 });
    for (const o of sch.wires) if (inSegment(o.x1, o.y1, w.x1, w.y1, w.x2, w.y2) || inSegment(o.x2, o.y2, w.x1, w.y1, w.x2, w.y2)) addWire(o);
    for (const f of sch.flags) if (inSegment(f.x, f.y, w.x1, w.y1, w.x2, w.y2)) addFlag(f);
  };
  const addFlag = (f: (typeof sch.flags)[number]) => {
    if (flags.has(f.id)) return;
    flags.add(f.id);
    frontier.push({ x: f.x, y: f.y });
    const n = f.name.toLowerCase();
    for (const o of sch.flags) if (o.name.toLowerCase() === n) addFlag(o);
  };
  for (const id of seeds) {
    const e = byId.get(id);
    if (e?.kind === "w") addWire(e.item as (typeof sch.wires)[number]);
    else if (e?.kind === "f") addFlag(e.item as (typeof sch.flags)[number]);
  }
  while (frontier.length) {
    const p = frontier.pop()!;
    const k = key(p.x, p.y);
    if (seen.has(k)) continue;
    seen.add(k);
    for (const w of sch.wires) {
      if ((w.x1 === p.x && w.y1 === p.y) || (w.x2 === p.x && w.y2 === p.y) || inSegment(p.x, p.y, w.x1, w.y1, w.x2, w.y2)) addWire(w);
    }
    for (const f of sch.flags) if (f.x === p.x && f.y === p.y) addFlag(f);
  }
  return { wires, flags };
}

/** The status line's words for a hit. */
export function describeHit(scene: Scene, h: Hit): string {
  const sch = scene.sch;
  switch (h.kind) {
    case "symbol": {
      const s = scene.symbolById.get(h.id);
      const inst = s?.inst;
      const first = inst?.attrs.find((a) => a[0].toLowerCase() === "instname")?.[1];
      const name = first || inst?.name || "part";
      if (h.part === "pin") {
        const pin = s?.def?.pins[h.pin ?? 0];
        return `${name} pin ${pin?.name || (h.pin ?? 0) + 1}`;
      }
      if (h.part === "attr") {
        const what = h.attrId === 0 ? "name" : h.attrId === 3 ? "value" : "attribute";
        const t = s?.texts.find((x) => x.attrId === h.attrId);
        return `${name} ${what} text${t ? ` "${t.text}"` : ""}`;
      }
      return name;
    }
    case "wire":
      return h.part === "junction" ? "junction" : h.part === "end" ? "wire end" : "wire";
    case "flag": {
      const f = sch.flags.find((x) => x.id === h.id);
      if (!f) return "label";
      if (f.name === "0") return "ground";
      return f.iopin !== undefined ? `port ${f.name}` : `label ${f.name}`;
    }
    case "text": {
      const t = sch.texts.find((x) => x.id === h.id);
      return t?.kind === "directive" ? "SPICE directive" : "comment";
    }
    case "dataflag":
      return ".op data label";
    case "bustap":
      return "bus tap";
    default:
      return "shape";
  }
}

/** Box of an item for selection marks and zooming. */
export function itemBox(scene: Scene, id: string): Box | null {
  return boxesOf(scene).get(id) ?? null;
}

// The boxes of a scene's items by id, made once a scene is asked: a
// select-all of a big sheet asks for every one of them with every frame.
const boxes = new WeakMap<Scene, Map<string, Box>>();
function boxesOf(scene: Scene): Map<string, Box> {
  let m = boxes.get(scene);
  if (m) return m;
  m = new Map();
  const add = (id: string, b: Box) => {
    if (!m!.has(id)) m!.set(id, b);
  };
  for (const s of scene.symbolById.values()) {
    let b = s.body;
    for (const t of s.texts) if (t.role === "inst" || t.role === "value") b = union(b, t.box);
    add(s.inst.id, b);
  }
  for (const f of scene.flags) add(f.flag.id, f.box);
  for (const d of scene.dataflags) add(d.flag.id, d.box);
  for (const t of scene.texts) add(t.item.id, t.placed.box);
  for (const ws of [scene.sch.wires, scene.sch.bustaps]) for (const w of ws) add(w.id, [Math.min(w.x1, w.x2), Math.min(w.y1, w.y2), Math.max(w.x1, w.x2), Math.max(w.y1, w.y2)]);
  for (const g of scene.sch.shapes) add(g.id, [Math.min(g.pts[0], g.pts[2]), Math.min(g.pts[1], g.pts[3]), Math.max(g.pts[0], g.pts[2]), Math.max(g.pts[1], g.pts[3])]);
  boxes.set(scene, m);
  return m;
}

/** Instance name (any case), last match. */
export const instName = (attrs: [string, string][] | readonly (readonly string[])[]) => getAttr(attrs as string[][], "InstName");
