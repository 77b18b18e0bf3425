// Pure edit operations: each takes a schematic value and returns a new one,
// never changing the old. Items keep their file position and raw line when
// they move (the engine writes the raw line only while it still matches);
// copies drop them.
import {
  type Box, type Mat, IDENTITY, apply, emptyBox, inSegment, isIdentity, key, matDet, matInv, matMul, matName, orientMat, readJust, addPt,
} from "../canvas/geometry";
import type { Selection } from "./hit";
import {
  type Attr, type SchematicRecord, type Shape, type SymbolDef, type SymbolInst, type Wire, type WindowRec, getAttr, newId,
} from "./records";
import { bareName } from "./symbols";

export type PinsOf = (s: SymbolInst) => { x: number; y: number }[];
export type DefOf = (name: string) => SymbolDef | null | undefined;

export interface Transform {
  pivot: { x: number; y: number };
  mat: Mat;
  dx: number;
  dy: number;
}
export function mapPoint(t: Transform, x: number, y: number): { x: number; y: number } {
  const q = apply(t.mat, x - t.pivot.x, y - t.pivot.y);
  return { x: t.pivot.x + q.x + t.dx, y: t.pivot.y + q.y + t.dy };
}

const LISTS = ["wires", "flags", "dataflags", "bustaps", "symbols", "texts", "shapes"] as const;
type ListName = (typeof LISTS)[number];

function copyLists(s: SchematicRecord): SchematicRecord {
  return { ...s, wires: s.wires.slice(), flags: s.flags.slice(), dataflags: s.dataflags.slice(), bustaps: s.bustaps.slice(), symbols: s.symbols.slice(), texts: s.texts.slice(), shapes: s.shapes.slice() };
}

export function transformSelection(
  sch: SchematicRecord,
  sel: Selection,
  t: Transform,
  o: { stretch?: boolean; pinsOf: PinsOf; defOf?: DefOf; ortho?: boolean },
): SchematicRecord {
  const out = copyLists(sch);
  const moved = new Map<string, { x: number; y: number }>();
  const movedPins: { from: { x: number; y: number }; to: { x: number; y: number } }[] = [];
  out.symbols = sch.symbols.map((s) => {
    if (!sel.ids.has(s.id)) return s;
    const before = o.stretch ? o.pinsOf(s) : [];
    const p = mapPoint(t, s.x, s.y);
    const orient = matName(matMul(t.mat, orientMat(s.orient)));
    let windows = s.windows;
    const def = o.defOf?.(s.name);
    if (orient !== s.orient && def) windows = windowsAfterTurn(s.orient, orient, s.windows, def);
    const next = { ...s, x: p.x, y: p.y, orient, windows };
    if (o.stretch) {
      const after = o.pinsOf(next);
      before.forEach((b, i) => {
        const a = after[i] ?? mapPoint(t, b.x, b.y);
        moved.set(key(b.x, b.y), a);
        movedPins.push({ from: b, to: a });
      });
    }
    return next;
  });
  const wireBits = (w: Wire) => (sel.ids.has(w.id) ? 3 : sel.wireEnds.get(w.id) ?? 0);
  for (const w of sch.wires) {
    const bits = wireBits(w);
    if (bits & 1) moved.set(key(w.x1, w.y1), mapPoint(t, w.x1, w.y1));
    if (bits & 2) moved.set(key(w.x2, w.y2), mapPoint(t, w.x2, w.y2));
  }
  for (const f of sch.flags) if (sel.ids.has(f.id)) moved.set(key(f.x, f.y), mapPoint(t, f.x, f.y));
  const fixedPins = new Set<string>();
  if (o.stretch && movedPins.length) for (const s of sch.symbols) if (!sel.ids.has(s.id)) for (const p of o.pinsOf(s)) fixedPins.add(key(p.x, p.y));
  const movedEnd = new Map<string, number>();
  out.wires = sch.wires.map((w) => {
    const bits = wireBits(w);
    let m = 0;
    let a = { x: w.x1, y: w.y1 };
    let b = { x: w.x2, y: w.y2 };
    if (bits & 1) { a = mapPoint(t, w.x1, w.y1); m |= 1; } else if (o.stretch && moved.has(key(w.x1, w.y1))) { a = moved.get(key(w.x1, w.y1))!; m |= 1; }
    if (bits & 2) { b = mapPoint(t, w.x2, w.y2); m |= 2; } else if (o.stretch && moved.has(key(w.x2, w.y2))) { b = moved.get(key(w.x2, w.y2))!; m |= 2; }
    if (!m) return w;
    movedEnd.set(w.id, m);
    return { ...w, x1: a.x, y1: a.y, x2: b.x, y2: b.y };
  });
  out.flags = sch.flags.map((f) => {
    if (sel.ids.has(f.id)) { const p = mapPoint(t, f.x, f.y); return { ...f, x: p.x, y: p.y }; }
    if (o.stretch && moved.has(key(f.x, f.y))) { const p = moved.get(key(f.x, f.y))!; return { ...f, x: p.x, y: p.y }; }
    return f;
  });
  out.dataflags = sch.dataflags.map((d) => (sel.ids.has(d.id) ? { ...d, ...mapPoint(t, d.x, d.y) } : d));
  out.texts = sch.texts.map((x) => (sel.ids.has(x.id) ? { ...x, ...mapPoint(t, x.x, x.y) } : x));
  out.bustaps = sch.bustaps.map((b) => {
    if (!sel.ids.has(b.id)) return b;
    const p = mapPoint(t, b.x1, b.y1);
    const q = mapPoint(t, b.x2, b.y2);
    return { ...b, x1: p.x, y1: p.y, x2: q.x, y2: q.y };
  });
  out.shapes = sch.shapes.map((g) => {
    if (!sel.ids.has(g.id)) return g;
    const pts: number[] = [];
    for (let i = 0; i + 1 < g.pts.length; i += 2) { const p = mapPoint(t, g.pts[i], g.pts[i + 1]); pts.push(p.x, p.y); }
    if (g.type === "ARC" && matDet(t.mat) < 0 && pts.length >= 8) pts.splice(4, 4, pts[6], pts[7], pts[4], pts[5]);
    return { ...g, pts };
  });
  const ortho = !!o.ortho && isIdentity(t.mat);
  if (o.stretch) {
    for (const mp of movedPins) {
      const k = key(mp.from.x, mp.from.y);
      if (!fixedPins.has(k) || (mp.from.x === mp.to.x && mp.from.y === mp.to.y)) continue;
      const { from, to } = mp;
      if (ortho && from.x !== to.x && from.y !== to.y) {
        const c = Math.abs(to.x - from.x) >= Math.abs(to.y - from.y) ? { x: to.x, y: from.y } : { x: from.x, y: to.y };
        out.wires.push({ id: newId("w"), x1: from.x, y1: from.y, x2: c.x, y2: c.y }, { id: newId("w"), x1: c.x, y1: c.y, x2: to.x, y2: to.y });
      } else out.wires.push({ id: newId("w"), x1: from.x, y1: from.y, x2: to.x, y2: to.y });
    }
  }
  if (o.stretch && ortho) repairOrtho(sch, out, sel, movedEnd, moved, o.pinsOf);
  return out;
}

/** Keeps stretched wires horizontal or vertical: slide a free corner, else add a leg. */
function repairOrtho(before: SchematicRecord, out: SchematicRecord, sel: Selection, movedEnd: Map<string, number>, moved: Map<string, { x: number; y: number }>, pinsOf: PinsOf): void {
  const orig = new Map(before.wires.map((w) => [w.id, w] as const));
  const pinKeys = new Set<string>();
  for (const s of out.symbols) for (const p of pinsOf(s)) pinKeys.add(key(p.x, p.y));
  for (const f of out.flags) pinKeys.add(key(f.x, f.y));
  const shifted = new Map<string, string>();
  const extra: Wire[] = [];
  for (let i = 0; i < out.wires.length; i++) {
    const w = out.wires[i];
    const o = orig.get(w.id);
    const m = movedEnd.get(w.id) ?? 0;
    if (!o || sel.ids.has(w.id) || (m !== 1 && m !== 2)) continue;
    const wasH = o.y1 === o.y2;
    const wasV = o.x1 === o.x2;
    if (!(wasH || wasV) || w.x1 === w.x2 || w.y1 === w.y2) continue;
    const F = m === 1 ? { x: w.x2, y: w.y2 } : { x: w.x1, y: w.y1 };
    const P = m === 1 ? { x: w.x1, y: w.y1 } : { x: w.x2, y: w.y2 };
    const shift = wasH ? { x: 0, y: P.y - F.y } : { x: P.x - F.x, y: 0 };
    const fk = key(F.x, F.y);
    const others = out.wires.filter((x, j) => j !== i && ((x.x1 === F.x && x.y1 === F.y) || (x.x2 === F.x && x.y2 === F.y)));
    const perpendicular = others.every((x) => (wasH ? x.x1 === x.x2 : x.y1 === x.y2) && !sel.ids.has(x.id));
    const through = out.wires.some((x) => inSegment(F.x, F.y, x.x1, x.y1, x.x2, x.y2));
    const prior = shifted.get(fk);
    const sk = `${shift.x},${shift.y}`;
    if (!pinKeys.has(fk) && !through && perpendicular && !moved.has(fk) && (prior === undefined || prior === sk)) {
      shifted.set(fk, sk);
      const nf = { x: F.x + shift.x, y: F.y + shift.y };
      out.wires[i] = m === 1 ? { ...w, x2: nf.x, y2: nf.y } : { ...w, x1: nf.x, y1: nf.y };
      for (const x of others) {
        const j = out.wires.indexOf(x);
        out.wires[j] = x.x1 === F.x && x.y1 === F.y ? { ...x, x1: nf.x, y1: nf.y } : { ...x, x2: nf.x, y2: nf.y };
      }
    } else {
      const c = wasH ? { x: P.x, y: F.y } : { x: F.x, y: P.y };
      out.wires[i] = m === 1 ? { ...w, x1: c.x, y1: c.y } : { ...w, x2: c.x, y2: c.y };
      extra.push({ id: newId("w"), x1: c.x, y1: c.y, x2: P.x, y2: P.y });
    }
  }
  out.wires.push(...extra);
}

export function deleteItems(sch: SchematicRecord, ids: ReadonlySet<string>): SchematicRecord {
  if (!ids.size) return sch;
  const out = { ...sch };
  for (const l of LISTS) (out[l] as { id: string }[]) = (sch[l] as { id: string }[]).filter((i) => !ids.has(i.id));
  return out;
}

const PREFIX: Record<ListName, string> = { wires: "w", flags: "f", dataflags: "d", bustaps: "b", symbols: "s", texts: "t", shapes: "g" };

function stripFile<T extends { ord?: number; raw?: string | null; iopinRaw?: string | null }>(item: T, prefix: string): T {
  const c = { ...item, id: newId(prefix) };
  delete c.ord;
  delete c.raw;
  delete c.iopinRaw;
  return c;
}
export function copyItem<T extends { id: string; ord?: number; raw?: string | null }>(item: T, list: ListName): T {
  const c = stripFile(item as T & { iopinRaw?: string | null }, PREFIX[list]) as T;
  if (list === "symbols") {
    const s = c as unknown as SymbolInst;
    s.attrs = s.attrs.map((a) => [a[0], a[1]] as Attr);
    s.windows = s.windows.map((w) => { const x = { ...w }; delete x.raw; return x; });
  }
  if (list === "shapes") (c as unknown as Shape).pts = (c as unknown as Shape).pts.slice();
  return c;
}

/** Copies of the selected items appended, copies renamed; returns the copies' selection. */
export function duplicate(sch: SchematicRecord, ids: Set<string>): { sch: SchematicRecord; ids: Set<string> } {
  const out = copyLists(sch);
  const newIds = new Set<string>();
  const copies: SymbolInst[] = [];
  for (const l of LISTS) {
    for (const it of sch[l] as { id: string }[]) {
      if (!ids.has(it.id)) continue;
      const c = copyItem(it, l);
      newIds.add(c.id);
      (out[l] as { id: string }[]).push(c);
      if (l === "symbols") copies.push(c as unknown as SymbolInst);
    }
  }
  renameCopies(sch, out, copies);
  return { sch: out, ids: newIds };
}

/** New instance names for copied parts, counting the sheet without the copies. */
export function renameCopies(base: SchematicRecord, out: SchematicRecord, copies: SymbolInst[]): void {
  const taken = new Set(base.symbols.map((s) => (getAttr(s.attrs, "InstName") ?? "").toLowerCase()));
  const renamed = new Map<string, SymbolInst>();
  for (const c of copies) {
    const n = getAttr(c.attrs, "InstName");
    if (n === undefined) continue;
    const prefix = n.replace(/\d+$/, "") || "X";
    const name = nextFreeName(prefix, taken);
    taken.add(name.toLowerCase());
    renamed.set(c.id, { ...c, attrs: c.attrs.map((a) => (a[0].toLowerCase() === "instname" ? [a[0], name] : a) as Attr) });
  }
  out.symbols = out.symbols.map((s) => renamed.get(s.id) ?? s);
}

export function nextFreeName(prefix: string, taken: Set<string>): string {
  for (let n = 1; ; n++) if (!taken.has((prefix + n).toLowerCase())) return prefix + n;
}
export function partPrefix(def: SymbolDef | null | undefined): string {
  const inst = def ? getAttr(def.attrs, "InstName") : undefined;
  if (inst !== undefined) return inst.replace(/\d+$/, "") || "X";
  const p = def ? getAttr(def.attrs, "Prefix") : undefined;
  return p ? p[0].toUpperCase() : "X";
}
export function defaultAttrs(sch: SchematicRecord, def: SymbolDef | null | undefined): Attr[] {
  const taken = new Set(sch.symbols.map((s) => (getAttr(s.attrs, "InstName") ?? "").toLowerCase()));
  const attrs: Attr[] = [["InstName", nextFreeName(partPrefix(def), taken)]];
  const value = def ? getAttr(def.attrs, "Value") : undefined;
  const prefix = def ? getAttr(def.attrs, "Prefix") ?? "" : "";
  if (value !== undefined && prefix && !/^x/i.test(prefix)) attrs.push(["Value", value]);
  return attrs;
}

/** Cuts segments at points strictly inside them. */
function cutAt(seg: [number, number, number, number], points: { x: number; y: number }[]): [number, number, number, number][] {
  const [x1, y1, x2, y2] = seg;
  const inner = points.filter((p) => inSegment(p.x, p.y, x1, y1, x2, y2));
  const uniq = [...new Map(inner.map((p) => [key(p.x, p.y), p])).values()].sort((a, b) => Math.hypot(a.x - x1, a.y - y1) - Math.hypot(b.x - x1, b.y - y1));
  const out: [number, number, number, number][] = [];
  let sx = x1;
  let sy = y1;
  for (const p of uniq) { out.push([sx, sy, p.x, p.y]); sx = p.x; sy = p.y; }
  out.push([sx, sy, x2, y2]);
  return out;
}

function pinOwners(sch: SchematicRecord, pinsOf: PinsOf): Map<string, Set<string>> {
  const m = new Map<string, Set<string>>();
  for (const s of sch.symbols) for (const p of pinsOf(s)) {
    const k = key(p.x, p.y);
    if (!m.has(k)) m.set(k, new Set());
    m.get(k)!.add(s.id);
  }
  return m;
}
const shortsPins = (owners: Map<string, Set<string>>, x1: number, y1: number, x2: number, y2: number) => {
  const a = owners.get(key(x1, y1));
  const b = owners.get(key(x2, y2));
  if (!a || !b) return false;
  for (const id of a) if (b.has(id)) return true;
  return false;
};

/** Splits existing wires that have the point strictly inside; the first piece keeps its id. */
function splitWiresAt(wires: Wire[], points: { x: number; y: number }[]): Wire[] {
  const out: Wire[] = [];
  for (const w of wires) {
    const pieces = cutAt([w.x1, w.y1, w.x2, w.y2], points);
    if (pieces.length === 1) { out.push(w); continue; }
    pieces.forEach((p, i) => out.push(i === 0 ? { ...w, x1: p[0], y1: p[1], x2: p[2], y2: p[3] } : { id: newId("w"), x1: p[0], y1: p[1], x2: p[2], y2: p[3] }));
  }
  return out;
}

export function addWires(sch: SchematicRecord, segs: [number, number, number, number][], pinsOf: PinsOf, allowPinShorts = false): SchematicRecord {
  const owners = pinOwners(sch, pinsOf);
  const cutPoints: { x: number; y: number }[] = [];
  for (const w of sch.wires) cutPoints.push({ x: w.x1, y: w.y1 }, { x: w.x2, y: w.y2 });
  for (const k of owners.keys()) { const [x, y] = k.split(",").map(Number); cutPoints.push({ x, y }); }
  const fresh: Wire[] = [];
  for (const seg of segs) {
    if (seg[0] === seg[2] && seg[1] === seg[3]) continue;
    for (const p of cutAt(seg, cutPoints)) {
      if (!allowPinShorts && shortsPins(owners, p[0], p[1], p[2], p[3])) continue;
      fresh.push({ id: newId("w"), x1: p[0], y1: p[1], x2: p[2], y2: p[3] });
    }
  }
  if (!fresh.length) return sch;
  const ends = fresh.flatMap((w) => [{ x: w.x1, y: w.y1 }, { x: w.x2, y: w.y2 }]);
  const wires = splitWiresAt(sch.wires, ends);
  const same = (a: Wire, b: Wire) => (a.x1 === b.x1 && a.y1 === b.y1 && a.x2 === b.x2 && a.y2 === b.y2) || (a.x1 === b.x2 && a.y1 === b.y2 && a.x2 === b.x1 && a.y2 === b.y1);
  for (const f of fresh) if (!wires.some((w) => same(w, f))) wires.push(f);
  return normalizeWires({ ...sch, wires });
}

/** Splits wires at the pins of the given parts; pieces between two pins of one part go unless shorts are allowed. */
export function insertParts(sch: SchematicRecord, symIds: Set<string>, pinsOf: PinsOf, allowPinShorts = false): SchematicRecord {
  const pins: { x: number; y: number }[] = [];
  for (const s of sch.symbols) if (symIds.has(s.id)) pins.push(...pinsOf(s));
  if (!pins.length) return sch;
  const split = splitWiresAt(sch.wires, pins);
  if (split.length === sch.wires.length) return sch;
  const owners = pinOwners(sch, pinsOf);
  const wires = allowPinShorts ? split : split.filter((w) => !shortsPins(owners, w.x1, w.y1, w.x2, w.y2));
  return { ...sch, wires };
}

export function splitWire(sch: SchematicRecord, id: string, p: { x: number; y: number }): { sch: SchematicRecord; ids: [string, string] } | null {
  const w = sch.wires.find((x) => x.id === id);
  if (!w || !inSegment(p.x, p.y, w.x1, w.y1, w.x2, w.y2)) return null;
  const second: Wire = { id: newId("w"), x1: p.x, y1: p.y, x2: w.x2, y2: w.y2 };
  const wires = sch.wires.flatMap((x) => (x.id === id ? [{ ...x, x2: p.x, y2: p.y }, second] : [x]));
  return { sch: { ...sch, wires }, ids: [id, second.id] };
}

export function bendWire(sch: SchematicRecord, id: string, p: { x: number; y: number }): { sch: SchematicRecord; ids: [string, string] } | null {
  const w = sch.wires.find((x) => x.id === id);
  if (!w || (p.x === w.x1 && p.y === w.y1) || (p.x === w.x2 && p.y === w.y2)) return null;
  const second: Wire = { id: newId("w"), x1: p.x, y1: p.y, x2: w.x2, y2: w.y2 };
  const wires = sch.wires.flatMap((x) => (x.id === id ? [{ ...x, x2: p.x, y2: p.y }, second] : [x]));
  return { sch: { ...sch, wires }, ids: [id, second.id] };
}

/** Drops zero-length and duplicate wires and merges overlapping collinear ones. */
export function normalizeWires(sch: SchematicRecord): SchematicRecord {
  let wires = sch.wires.filter((w) => !(w.x1 === w.x2 && w.y1 === w.y2));
  const seen = new Set<string>();
  wires = wires.filter((w) => {
    const a = key(w.x1, w.y1);
    const b = key(w.x2, w.y2);
    const k = a < b ? a + "|" + b : b + "|" + a;
    if (seen.has(k)) return false;
    seen.add(k);
    return true;
  });
  let changed = wires.length !== sch.wires.length;
  // Overlapping collinear wires merge into the earliest of them, spanning the
  // outermost ends. Wires are grouped by their line and swept in order along
  // it, so a large sheet stays fast.
  const groups = new Map<string, number[]>();
  wires.forEach((w, i) => {
    const k = lineKey(w);
    if (!groups.has(k)) groups.set(k, []);
    groups.get(k)!.push(i);
  });
  const drop = new Set<number>();
  const replaced = new Map<number, Wire>();
  for (const [k, idx] of groups) {
    if (idx.length < 2) continue;
    if (k === "a") {
      // Angled wires: pairwise, they are rare.
      for (let a = 0; a < idx.length; a++) for (let b = a + 1; b < idx.length; b++) {
        const i = idx[a];
        const j = idx[b];
        if (drop.has(i) || drop.has(j)) continue;
        const wi = replaced.get(i) ?? wires[i];
        const wj = replaced.get(j) ?? wires[j];
        if (!overlaps(wi, wj)) continue;
        replaced.set(i, span(wi, wj));
        drop.add(j);
        b = a;
      }
      continue;
    }
    const horizontal = k.startsWith("h");
    const lo = (w: Wire) => (horizontal ? Math.min(w.x1, w.x2) : Math.min(w.y1, w.y2));
    const hi = (w: Wire) => (horizontal ? Math.max(w.x1, w.x2) : Math.max(w.y1, w.y2));
    const sorted = idx.slice().sort((a, b) => lo(wires[a]) - lo(wires[b]) || a - b);
    let cluster: number[] = [sorted[0]];
    let end = hi(wires[sorted[0]]);
    const flush = () => {
      if (cluster.length < 2) return;
      const keep = Math.min(...cluster);
      let w = wires[keep];
      for (const c of cluster) if (c !== keep) { w = span(w, wires[c]); drop.add(c); }
      replaced.set(keep, w);
    };
    for (const i of sorted.slice(1)) {
      if (lo(wires[i]) < end) {
        cluster.push(i);
        end = Math.max(end, hi(wires[i]));
      } else {
        flush();
        cluster = [i];
        end = hi(wires[i]);
      }
    }
    flush();
  }
  if (drop.size || replaced.size) {
    changed = true;
    wires = wires.flatMap((w, i) => (drop.has(i) ? [] : [replaced.get(i) ?? w]));
  }
  return changed ? { ...sch, wires } : sch;
}
function lineKey(w: Wire): string {
  if (w.y2 === w.y1) return "h" + w.y1;
  if (w.x2 === w.x1) return "v" + w.x1;
  return "a";
}
/** The first wire (keeping its id) stretched over the outermost ends of both. */
function span(a: Wire, b: Wire): Wire {
  const pts = [[a.x1, a.y1], [a.x2, a.y2], [b.x1, b.y1], [b.x2, b.y2]];
  const dx = a.x2 - a.x1;
  const dy = a.y2 - a.y1;
  const proj = (p: number[]) => (p[0] - a.x1) * dx + (p[1] - a.y1) * dy;
  pts.sort((p, q) => proj(p) - proj(q));
  return { ...a, x1: pts[0][0], y1: pts[0][1], x2: pts[3][0], y2: pts[3][1] };
}
function overlaps(a: Wire, b: Wire): boolean {
  const dx = a.x2 - a.x1;
  const dy = a.y2 - a.y1;
  const cross = (x: number, y: number) => dx * (y - a.y1) - dy * (x - a.x1);
  if (cross(b.x1, b.y1) !== 0 || cross(b.x2, b.y2) !== 0) return false;
  const len2 = dx * dx + dy * dy;
  const t = (x: number, y: number) => ((x - a.x1) * dx + (y - a.y1) * dy) / len2;
  const t1 = t(b.x1, b.y1);
  const t2 = t(b.x2, b.y2);
  const lo = Math.max(0, Math.min(t1, t2));
  const hi = Math.min(1, Math.max(t1, t2));
  return hi - lo > 1e-9;
}

// Attribute windows of turned parts.
const SPANS: Record<string, [number, number, number]> = {
  res: [0, 32, 56], res2: [0, 32, 56], ind: [5, 32, 56], ind2: [5, 32, 56],
  cap: [0, 32, 32], polcap: [0, 32, 32], diode: [0, 32, 32], zener: [0, 32, 32], schottky: [0, 32, 32], led: [0, 32, 32],
  voltage: [-32, 32, 56], current: [-32, 32, 40],
};
function twoTerminalSpan(def: SymbolDef): [number, number, number] | null {
  if (def.pins.length !== 2) return null;
  const known = SPANS[bareName(def.name).toLowerCase()];
  if (known) return known;
  if (def.pins[0].x !== def.pins[1].x) return null;
  let lo = Infinity;
  let hi = -Infinity;
  for (const s of def.shapes) for (const x of [s.pts[0], s.pts[2]]) { lo = Math.min(lo, x); hi = Math.max(hi, x); }
  if (!Number.isFinite(lo)) return null;
  return [lo, hi, (def.pins[0].y + def.pins[1].y) / 2];
}

const LAYOUT_JUSTS = ["Left", "Right", "Center", "Top", "Bottom", "VLeft", "VRight", "VTop", "VBottom"];

/** Where windows 0, 3 (and 123, 39) go for an orientation; null when there is no layout. */
export function windowLayout(def: SymbolDef, orient: string, inst: WindowRec[] = []): Map<number, WindowRec> | null {
  if (orient === "R0" || orient === "M0") return null;
  const dw = new Map(def.windows.map((w) => [w.id, w] as const));
  if (!dw.has(0) && !dw.has(3)) return null;
  const span = twoTerminalSpan(def);
  const out = new Map<number, WindowRec>();
  const w0 = dw.get(0);
  const w3 = dw.get(3);
  if (span) {
    const [lo, hi, mid] = span;
    if (orient === "R180" || orient === "M180") {
      if (!w0 || !w3) return null;
      out.set(0, { ...w0, y: w3.y });
      out.set(3, { ...w3, y: w0.y });
      return out;
    }
    const r90 = orient === "R90" || orient === "M90";
    out.set(0, { id: 0, x: r90 ? lo : hi, y: mid, just: r90 ? "VBottom" : "VTop", size: w0?.size ?? 2 });
    out.set(3, { id: 3, x: r90 ? hi : lo, y: mid, just: r90 ? "VTop" : "VBottom", size: w3?.size ?? 2 });
    let n = 0;
    for (const id of [123, 39]) {
      const w = inst.find((x) => x.id === id) ?? dw.get(id);
      if (!w || w.size <= 0 || readJust(w.just).hidden) continue;
      n++;
      out.set(id, { id, x: r90 ? hi + n * 28 : lo - n * 28, y: mid, just: r90 ? "VTop" : "VBottom", size: w.size });
    }
    return out;
  }
  const m = orientMat(orient);
  let b = emptyBox();
  for (const s of def.shapes) {
    const p = apply(m, s.pts[0], s.pts[1]);
    const q = apply(m, s.pts[2], s.pts[3]);
    b = addPt(addPt(b, p.x, p.y), q.x, q.y);
  }
  for (const p of def.pins) { const q = apply(m, p.x, p.y); b = addPt(b, q.x, q.y); }
  if (b[2] < b[0]) return null;
  const x = Math.round(b[2] / 8) * 8 + 8;
  const midY = (b[1] + b[3]) / 2;
  const ws = [w0, w3].filter((w): w is WindowRec => !!w);
  const inv = matInv(m);
  const just = LAYOUT_JUSTS.find((j) => {
    const pl = readJust(j);
    const read = pl.vertical ? apply(m, 0, -1) : apply(m, 1, 0);
    return read.x > 0 && read.y === 0 && pl.h === "start";
  }) ?? "Left";
  ws.forEach((w, i) => {
    const y = ws.length === 1 ? midY : midY + (i === 0 ? -16 : 16);
    const p = apply(inv, x, y);
    out.set(w.id, { id: w.id, x: Math.round(p.x), y: Math.round(p.y), just, size: w.size });
  });
  return out;
}

const sameWin = (a: WindowRec | undefined, b: WindowRec | undefined) =>
  (!a && !b) || (!!a && !!b && a.id === b.id && a.x === b.x && a.y === b.y && a.just.toLowerCase() === b.just.toLowerCase() && a.size === b.size);

/** Windows after an orientation change: laid-out windows follow, user-placed ones stay. */
export function windowsAfterTurn(oldO: string, newO: string, windows: WindowRec[], def: SymbolDef): WindowRec[] {
  const own = new Map(windows.map((w) => [w.id, w] as const));
  const oldL = windowLayout(def, oldO, windows);
  const newL = windowLayout(def, newO, windows);
  const next = new Map(own);
  if (sameWin(own.get(0), oldL?.get(0)) && sameWin(own.get(3), oldL?.get(3))) {
    for (const id of [0, 3]) {
      const w = newL?.get(id);
      if (w) next.set(id, w);
      else next.delete(id);
    }
  }
  for (const id of [123, 39]) {
    if (sameWin(own.get(id), oldL?.get(id))) {
      const w = newL?.get(id);
      if (w) next.set(id, w);
      else if (own.has(id)) next.delete(id);
    }
  }
  const first = [0, 3].map((id) => next.get(id)).filter((w): w is WindowRec => !!w);
  const rest = windows.filter((w) => w.id !== 0 && w.id !== 3 && next.get(w.id)).map((w) => next.get(w.id)!);
  for (const [id, w] of next) if (id !== 0 && id !== 3 && !own.has(id)) rest.push(w);
  return [...first, ...rest];
}

/** Moves one attribute window by a sheet offset; `flip` turns horizontal justification vertical and back. */
export function moveWindow(sch: SchematicRecord, symId: string, winId: number, dx: number, dy: number, flip: boolean, def: SymbolDef | null | undefined): SchematicRecord {
  const s = sch.symbols.find((x) => x.id === symId);
  if (!s) return sch;
  const base = s.windows.find((w) => w.id === winId) ?? def?.windows.find((w) => w.id === winId) ?? { id: winId, x: 0, y: 0, just: "Left", size: 2 };
  const d = apply(matInv(orientMat(s.orient)), dx, dy);
  let just = base.just;
  if (flip && !readJust(just).hidden) just = /^v/i.test(just) ? just.slice(1) : "V" + just;
  const w: WindowRec = { ...base, x: base.x + d.x, y: base.y + d.y, just };
  const windows = s.windows.some((x) => x.id === winId) ? s.windows.map((x) => (x.id === winId ? w : x)) : [...s.windows, w];
  return { ...sch, symbols: sch.symbols.map((x) => (x.id === symId ? { ...x, windows } : x)) };
}

/** After a drop or transform: moved parts go into wires, wires are normalised. */
export function tidy(sch: SchematicRecord, sel: Selection, pinsOf: PinsOf, o: { force?: boolean; allowPinShorts?: boolean } = {}): SchematicRecord {
  const parts = new Set(sch.symbols.filter((s) => sel.ids.has(s.id)).map((s) => s.id));
  let out = sch;
  if (parts.size) out = insertParts(out, parts, pinsOf, o.allowPinShorts);
  const wiresMoved = sel.wireEnds.size > 0 || sch.wires.some((w) => sel.ids.has(w.id));
  if (o.force || parts.size || wiresMoved) out = normalizeWires(out);
  return out;
}

/** Bounding box helper for selections of pure values. */
export const boxAround = (pts: { x: number; y: number }[]): Box => pts.reduce((b, p) => addPt(b, p.x, p.y), emptyBox());

export { IDENTITY };

// Undo history of whole values.
export class History<T> {
  past: { value: T; label: string }[] = [];
  future: { value: T; label: string }[] = [];
  saved: T;
  limit: number;
  constructor(public present: T, limit = 500) {
    this.saved = present;
    this.limit = Math.max(1, Math.floor(limit) || 1);
  }
  push(value: T, label = ""): boolean {
    if (value === this.present) return false;
    this.past.push({ value: this.present, label });
    if (this.past.length > this.limit) this.past.splice(0, this.past.length - this.limit);
    this.future = [];
    this.present = value;
    return true;
  }
  undo(): boolean {
    const e = this.past.pop();
    if (!e) return false;
    this.future.push({ value: this.present, label: e.label });
    this.present = e.value;
    return true;
  }
  redo(): boolean {
    const e = this.future.pop();
    if (!e) return false;
    this.past.push({ value: this.present, label: e.label });
    this.present = e.value;
    return true;
  }
  canUndo = () => this.past.length > 0;
  canRedo = () => this.future.length > 0;
  undoLabel = () => this.past[this.past.length - 1]?.label ?? "";
  redoLabel = () => this.future[this.future.length - 1]?.label ?? "";
  markSaved(): void {
    this.saved = this.present;
  }
  isDirty(): boolean {
    return this.present !== this.saved;
  }
  setLimit(n: number): void {
    this.limit = Math.max(1, Math.floor(n) || 1);
    if (this.past.length > this.limit) this.past.splice(0, this.past.length - this.limit);
  }
}
