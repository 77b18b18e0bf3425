// The editors' shape of schematics and symbols: one list per item type with
// stable ids, converted from and to the engine's file-ordered JSON. Items keep
// their file position and line as read, so an untouched item is written back
// byte for byte and new items land at the end in a fixed type order.

export type Pt = { x: number; y: number };
export type Attr = [string, string] | [string, string, string];

export interface WindowRec {
  id: number;
  x: number;
  y: number;
  just: string;
  size: number;
  sizeOmitted?: boolean;
  raw?: string | null;
}

interface Filed {
  id: string;
  ord?: number;
  raw?: string | null;
}
export interface Wire extends Filed {
  x1: number;
  y1: number;
  x2: number;
  y2: number;
}
export interface Flag extends Filed {
  x: number;
  y: number;
  name: string;
  iopin?: string;
  iopinRaw?: string | null;
  /** Symbol editor pins only. */
  pin?: { just: string; offset: number; order: number; attrs: Attr[]; implicitOrder?: number };
}
export interface DataFlag extends Filed {
  x: number;
  y: number;
  expr: string;
}
export type BusTap = Wire;
export interface SymbolInst extends Filed {
  name: string;
  x: number;
  y: number;
  orient: string;
  windows: WindowRec[];
  attrs: Attr[];
}
export interface TextItem extends Filed {
  x: number;
  y: number;
  just: string;
  size: number;
  kind: "directive" | "comment";
  text: string;
  plain?: boolean;
  /** Symbol editor: the attribute window this text stands for. */
  window?: number;
  sizeOmitted?: boolean;
}
export interface Shape extends Filed {
  type: string;
  width: string;
  pts: number[];
  style?: number | null;
}
export interface FileInfo {
  versionRaw: string | null;
  sheetRaw: string | null;
  hasVersion: boolean;
  hasSheet: boolean;
  trailing?: unknown;
  source?: unknown;
  unknown: { ord: number; line: string; raw: string | null }[];
  diagnostics: string[];
  /** The reader's diagnostics as the engine gave them, handed back unchanged. */
  diagnosticItems?: unknown;
}
export interface SymbolPart {
  type: string;
  typeRaw: string | null;
  hasType: boolean;
  attrs: { key: string; value: string; ord?: number; raw?: string | null }[];
}
export interface SchematicRecord {
  version: string;
  sheet: { n: number; w: number; h: number };
  wires: Wire[];
  flags: Flag[];
  dataflags: DataFlag[];
  bustaps: BusTap[];
  symbols: SymbolInst[];
  texts: TextItem[];
  shapes: Shape[];
  file?: FileInfo;
  symbol?: SymbolPart;
}

export interface SymbolPin {
  x: number;
  y: number;
  just: string;
  offset: number;
  name: string;
  order: number;
}
export interface SymbolDef {
  name: string;
  type: "CELL" | "BLOCK";
  shapes: Omit<Shape, "id" | "ord">[];
  texts: { x: number; y: number; just: string; size: number; text: string }[];
  windows: WindowRec[];
  attrs: [string, string][];
  pins: SymbolPin[];
  source: string;
  /** What the netlister runs it as: a block (a symbol without a Prefix that stands for a sheet), and that sheet when found. */
  block?: boolean;
  sheet?: string | null;
}

type J = Record<string, unknown>;

/** A symbol the simulator runs as a hierarchical block: as the engine says, else a BLOCK symbol without a Prefix. */
export function isSheetBlock(def: SymbolDef | null | undefined): boolean {
  if (!def) return false;
  return def.block ?? (def.type === "BLOCK" && !getAttr(def.attrs, "Prefix")?.trim());
}

/** A definition from one answer of the engine's symbol lookup, or null when the symbol was not found. */
export function symbolDefFromReply(a: unknown, name: string): SymbolDef | null {
  const r = a as J | null | undefined;
  if (!r || typeof r !== "object" || !r.symbol || typeof r.symbol !== "object") return null;
  const def = symbolDefFromDoc(r.symbol as J, name, typeof r.path === "string" ? r.path : "");
  if (typeof r.block === "boolean") def.block = r.block;
  if (typeof r.sheet === "string" || r.sheet === null) def.sheet = r.sheet as string | null;
  return def;
}

export const ORIENTS = ["R0", "R90", "R180", "R270", "M0", "M90", "M180", "M270"];
export const WINDOW_ATTRS: Record<number, string> = {
  0: "InstName", 1: "Type", 2: "RefName", 3: "Value", 38: "SpiceModel", 39: "SpiceLine", 40: "SpiceLine2",
  47: "Def_Sub", 123: "Value2", 150: "SpiceLine3", 162: "User1", 163: "User2", 164: "User3", 165: "User4", 166: "User5",
};
export const ATTR_WINDOWS: Record<string, number> = Object.fromEntries(
  Object.entries(WINDOW_ATTRS).map(([k, v]) => [v.toLowerCase(), Number(k)]),
);
const JUSTS = ["Left", "Right", "Center", "Top", "Bottom", "VLeft", "VRight", "VCenter", "VTop", "VBottom", "Invisible"];

let counter = 0;
/** A new item id: prefix and a page-wide base-36 counter, never reused. */
export function newId(prefix = "e"): string {
  counter++;
  return (prefix || "e") + counter.toString(36);
}

const num = (v: unknown, d = 0): number => (typeof v === "number" && Number.isFinite(v) ? v : d);
const str = (v: unknown, d = ""): string => (typeof v === "string" ? v : d);
const rawOf = (v: unknown): string | null => (typeof v === "string" ? v : null);
const pt = (v: unknown): Pt => {
  const o = (v ?? {}) as J;
  if (Array.isArray(v)) return { x: num(v[0]), y: num(v[1]) };
  return { x: num(o.x), y: num(o.y) };
};
const ptOut = (x: number, y: number) => ({ x, y });

function justFrom(v: unknown): string {
  if (typeof v === "string") {
    const hit = JUSTS.find((j) => j.toLowerCase() === v.toLowerCase());
    return hit ?? v;
  }
  if (v && typeof v === "object" && typeof (v as J).Other === "string") return (v as J).Other as string;
  return "Left";
}
function justTo(j: string): unknown {
  const hit = JUSTS.find((k) => k.toLowerCase() === j.toLowerCase());
  return hit ?? { Other: j };
}

function windowFrom(w: J): WindowRec {
  const size = w.size;
  const p = pt(w.pos);
  const out: WindowRec = { id: num(w.id), x: p.x, y: p.y, just: justFrom(w.just), size: typeof size === "number" ? size : 2 };
  if (size === null || size === undefined) out.sizeOmitted = true;
  if (typeof w.raw === "string") out.raw = w.raw;
  return out;
}
function windowTo(w: WindowRec): J {
  const out: J = { id: w.id, pos: ptOut(w.x, w.y), just: justTo(w.just), size: w.sizeOmitted && w.size === 2 ? null : w.size };
  if (typeof w.raw === "string") out.raw = w.raw;
  return out;
}

/** Text with line breaks from the file's backslash-n form, and back. */
export const unescapeText = (t: string) => t.replace(/\\n/g, "\n");
export const escapeText = (t: string) => t.replace(/\n/g, "\\n");

export function emptySchematic(): SchematicRecord {
  return { version: "4", sheet: { n: 1, w: 880, h: 680 }, wires: [], flags: [], dataflags: [], bustaps: [], symbols: [], texts: [], shapes: [] };
}

function shapeFrom(it: J): Omit<Shape, "id"> {
  const p1 = pt(it.p1);
  const p2 = pt(it.p2);
  const pts = [p1.x, p1.y, p2.x, p2.y];
  if (Array.isArray(it.arc)) for (const a of it.arc) { const q = pt(a); pts.push(q.x, q.y); }
  const out: Omit<Shape, "id"> = { type: str(it.kind, "Line").toUpperCase(), width: str(it.width, "Normal"), pts };
  if (it.style !== undefined && it.style !== null) out.style = it.style as number;
  return out;
}
function shapeTo(s: Omit<Shape, "id">): J {
  const kind = s.type.charAt(0) + s.type.slice(1).toLowerCase();
  const p = s.pts;
  const out: J = { type: "shape", kind, width: s.width, p1: ptOut(p[0] ?? 0, p[1] ?? 0), p2: ptOut(p[2] ?? 0, p[3] ?? 0) };
  if (p.length >= 8) out.arc = [ptOut(p[4], p[5]), ptOut(p[6], p[7])];
  if (s.style !== undefined && s.style !== null) out.style = s.style;
  return out;
}

function textFrom(raw: string): { kind: "directive" | "comment"; text: string; plain?: boolean } {
  if (raw.startsWith("!")) return { kind: "directive", text: unescapeText(raw.slice(1)) };
  if (raw.startsWith(";")) return { kind: "comment", text: unescapeText(raw.slice(1)) };
  return { kind: "comment", text: unescapeText(raw), plain: true };
}
function textTo(t: TextItem): string {
  const prefix = t.plain ? "" : t.kind === "directive" ? "!" : ";";
  return prefix + escapeText(t.text);
}

function attrsFrom(list: unknown): Attr[] {
  if (!Array.isArray(list)) return [];
  return list.map((a: J) => (typeof a.raw === "string" ? [str(a.key), str(a.value), a.raw] : [str(a.key), str(a.value)]) as Attr);
}
function attrsTo(list: Attr[]): J[] {
  return list.map((a) => (a.length > 2 ? { key: a[0], value: a[1], raw: a[2] } : { key: a[0], value: a[1] }));
}

function fileInfo(doc: J, unknown: FileInfo["unknown"]): FileInfo {
  const v = doc.version as J | null;
  const s = doc.sheet as J | null;
  const diags = Array.isArray(doc.diagnostics) ? (doc.diagnostics as J[]) : [];
  const info: FileInfo = {
    versionRaw: v ? rawOf(v.raw) : null,
    sheetRaw: s ? rawOf(s.raw) : null,
    hasVersion: !!v,
    hasSheet: !!s,
    unknown,
    diagnostics: diags.map((d) => `line ${num(d.line)}: ${str(d.message)}`),
  };
  if (doc.diagnostics !== undefined) info.diagnosticItems = doc.diagnostics;
  if (doc.trailing !== undefined) info.trailing = doc.trailing;
  if (doc.source !== undefined) info.source = doc.source;
  return info;
}

/** Engine schematic document → editor record. */
export function schematicFromDoc(doc: J): SchematicRecord {
  const rec = emptySchematic();
  const unknown: FileInfo["unknown"] = [];
  const items = Array.isArray(doc.items) ? (doc.items as J[]) : [];
  items.forEach((it, ord) => {
    const raw = rawOf(it?.raw);
    const f = { ord, raw };
    switch (it?.type) {
      case "wire":
      case "bustap": {
        const a = pt(it.a);
        const b = pt(it.b);
        const w = { id: newId(it.type === "wire" ? "w" : "b"), x1: a.x, y1: a.y, x2: b.x, y2: b.y, ...f };
        (it.type === "wire" ? rec.wires : rec.bustaps).push(w);
        break;
      }
      case "flag": {
        const p = pt(it.pos);
        const fl: Flag = { id: newId("f"), x: p.x, y: p.y, name: str(it.name), ...f };
        const io = it.iopin as J | null | undefined;
        if (io) {
          fl.iopin = typeof io.polarity === "string" ? io.polarity : str((io.polarity as J)?.Other);
          fl.iopinRaw = rawOf(io.raw);
        }
        rec.flags.push(fl);
        break;
      }
      case "dataflag": {
        const p = pt(it.pos);
        rec.dataflags.push({ id: newId("d"), x: p.x, y: p.y, expr: str(it.expr), ...f });
        break;
      }
      case "symbol": {
        const p = pt(it.pos);
        const o = str(it.orientation);
        rec.symbols.push({
          id: newId("s"),
          name: str(it.name),
          x: p.x,
          y: p.y,
          orient: ORIENTS.includes(o) ? o : "R0",
          windows: Array.isArray(it.windows) ? (it.windows as J[]).map(windowFrom) : [],
          attrs: attrsFrom(it.attrs),
          ...f,
        });
        break;
      }
      case "text": {
        const p = pt(it.pos);
        rec.texts.push({ id: newId("t"), x: p.x, y: p.y, just: justFrom(it.just), size: num(it.size, 2), ...textFrom(str(it.text)), ...f });
        break;
      }
      case "shape":
        rec.shapes.push({ id: newId("g"), ...shapeFrom(it), ...f });
        break;
      default:
        unknown.push({ ord, line: str(it?.line, raw ?? ""), raw });
    }
  });
  const v = doc.version as J | null;
  const s = doc.sheet as J | null;
  if (v && v.value !== undefined) rec.version = String(v.value);
  if (s) rec.sheet = { n: num(s.number, 1), w: num(s.width, 880), h: num(s.height, 680) };
  rec.file = fileInfo(doc, unknown);
  return rec;
}

interface Collected {
  item: J;
  id: string | null;
  ord: number | undefined;
  type: number;
  seq: number;
}
function withFiled(out: J, f: Filed): J {
  if (typeof f.raw === "string") out.raw = f.raw;
  return out;
}
function sortCollected(list: Collected[]): Collected[] {
  return list.sort((a, b) => {
    const ao = a.ord ?? Infinity;
    const bo = b.ord ?? Infinity;
    if (ao !== bo) return ao < bo ? -1 : 1;
    if (a.ord === undefined && a.type !== b.type) return a.type - b.type;
    return a.seq - b.seq;
  });
}

/** Editor record → engine schematic document, with each item's editor id. */
export function schematicToDoc(rec: SchematicRecord): { doc: J; ids: (string | null)[] } {
  const list: Collected[] = [];
  const add = (item: J, f: Filed | null, type: number, ord?: number) =>
    list.push({ item, id: f ? f.id : null, ord: f ? f.ord : ord, type, seq: list.length });
  for (const w of rec.wires) add(withFiled({ type: "wire", a: ptOut(w.x1, w.y1), b: ptOut(w.x2, w.y2) }, w), w, 0);
  for (const fl of rec.flags) {
    const item: J = { type: "flag", pos: ptOut(fl.x, fl.y), name: fl.name };
    if (fl.iopin !== undefined) {
      const pol = ["In", "Out", "BiDir"].includes(fl.iopin) ? fl.iopin : { Other: fl.iopin };
      item.iopin = typeof fl.iopinRaw === "string" ? { polarity: pol, raw: fl.iopinRaw } : { polarity: pol };
    }
    add(withFiled(item, fl), fl, 1);
  }
  for (const d of rec.dataflags) add(withFiled({ type: "dataflag", pos: ptOut(d.x, d.y), expr: d.expr }, d), d, 2);
  for (const b of rec.bustaps) add(withFiled({ type: "bustap", a: ptOut(b.x1, b.y1), b: ptOut(b.x2, b.y2) }, b), b, 3);
  for (const s of rec.symbols) {
    const item = { type: "symbol", name: s.name, pos: ptOut(s.x, s.y), orientation: s.orient, windows: s.windows.map(windowTo), attrs: attrsTo(s.attrs) };
    add(withFiled(item, s), s, 4);
  }
  for (const t of rec.texts) {
    add(withFiled({ type: "text", pos: ptOut(t.x, t.y), just: justTo(t.just), size: t.size, text: textTo(t) }, t), t, 5);
  }
  for (const g of rec.shapes) add(withFiled(shapeTo(g), g), g, 6);
  for (const u of rec.file?.unknown ?? []) add(u.raw === null ? { type: "unknown", line: u.line } : { type: "unknown", line: u.line, raw: u.raw }, null, 7, u.ord);
  const sorted = sortCollected(list);
  const file = rec.file;
  const doc: J = {
    version: !file || file.hasVersion ? { value: rec.version, raw: file?.versionRaw ?? null } : null,
    sheet: !file || file.hasSheet ? { number: rec.sheet.n, width: rec.sheet.w, height: rec.sheet.h, raw: file?.sheetRaw ?? null } : null,
    items: sorted.map((c) => c.item),
  };
  if (file?.diagnosticItems !== undefined) doc.diagnostics = file.diagnosticItems;
  if (file?.trailing !== undefined) doc.trailing = file.trailing;
  if (file?.source !== undefined) doc.source = file.source;
  return { doc, ids: sorted.map((c) => c.id) };
}

/** The value of the last pair whose key equals `key`, ignoring case. */
export function getAttr(pairs: readonly (readonly string[])[], key: string): string | undefined {
  const k = key.toLowerCase();
  let out: string | undefined;
  for (const p of pairs) if (p[0].toLowerCase() === k) out = p[1];
  return out;
}
/** A copy with the first pair of that key replaced (its raw line dropped), or the pair appended. */
export function setAttr(pairs: readonly Attr[], key: string, value: string): Attr[] {
  const k = key.toLowerCase();
  const i = pairs.findIndex((p) => p[0].toLowerCase() === k);
  const out = pairs.slice();
  if (i < 0) out.push([key, value]);
  else out[i] = [pairs[i][0], value];
  return out;
}

const PIN_JUSTS = ["NONE", "LEFT", "RIGHT", "TOP", "BOTTOM", "VLEFT", "VRIGHT", "VTOP", "VBOTTOM"];
function pinJustFrom(v: unknown): string {
  if (typeof v === "string") return v.toUpperCase();
  if (v && typeof v === "object" && typeof (v as J).Other === "string") return (v as J).Other as string;
  return "NONE";
}
function pinJustTo(j: string | undefined): unknown {
  const u = (j || "LEFT").toUpperCase();
  if (!PIN_JUSTS.includes(u)) return { Other: j };
  return JUSTS.concat(["None"]).find((k) => k.toUpperCase() === u) ?? { Other: j };
}
function pinNameOrder(attrs: Attr[], index: number): { name: string; order: number } {
  const name = getAttr(attrs, "PinName") ?? "";
  const o = getAttr(attrs, "SpiceOrder");
  const n = o !== undefined && /^\s*[+-]?\d+\s*$/.test(o) ? parseInt(o, 10) : NaN;
  return { name, order: Number.isFinite(n) ? n : index + 1 };
}

/** Engine symbol document → what the schematic canvas needs to draw it. */
export function symbolDefFromDoc(doc: J, name: string, path: string): SymbolDef {
  const st = doc.symbol_type as J | null;
  const typeText = st ? (typeof st.value === "string" ? st.value : str((st.value as J)?.Other)) : "";
  const def: SymbolDef = { name, type: typeText.toUpperCase() === "BLOCK" ? "BLOCK" : "CELL", shapes: [], texts: [], windows: [], attrs: [], pins: [], source: path };
  const items = Array.isArray(doc.items) ? (doc.items as J[]) : [];
  for (const it of items) {
    if (it?.type === "shape") def.shapes.push(shapeFrom(it));
    else if (it?.type === "text") {
      const p = pt(it.pos);
      def.texts.push({ x: p.x, y: p.y, just: justFrom(it.just), size: num(it.size, 2), text: unescapeText(str(it.text)) });
    } else if (it?.type === "window") {
      const w = windowFrom(it);
      delete w.raw;
      def.windows.push(w);
    } else if (it?.type === "attr") {
      const k = str(it.key);
      const i = def.attrs.findIndex((a) => a[0].toLowerCase() === k.toLowerCase());
      if (i >= 0) def.attrs[i] = [def.attrs[i][0], str(it.value)];
      else def.attrs.push([k, str(it.value)]);
    } else if (it?.type === "pin") {
      const p = pt(it.pos);
      const attrs = attrsFrom(it.attrs);
      def.pins.push({ x: p.x, y: p.y, just: pinJustFrom(it.just), offset: num(it.offset, 8), ...pinNameOrder(attrs, def.pins.length) });
    }
  }
  return def;
}

/** Engine symbol document → symbol editor record. */
export function symbolRecordFromDoc(doc: J): SchematicRecord {
  const rec = emptySchematic();
  const unknown: FileInfo["unknown"] = [];
  const st = doc.symbol_type as J | null;
  const type = st ? (st.value === "Cell" ? "CELL" : st.value === "Block" ? "BLOCK" : str((st.value as J)?.Other, str(st.value))) : "CELL";
  const part: SymbolPart = { type, typeRaw: st ? rawOf(st.raw) : null, hasType: !!st, attrs: [] };
  const items = Array.isArray(doc.items) ? (doc.items as J[]) : [];
  let pins = 0;
  items.forEach((it, ord) => {
    const raw = rawOf(it?.raw);
    const f = { ord, raw };
    if (it?.type === "shape") rec.shapes.push({ id: newId("g"), ...shapeFrom(it), ...f });
    else if (it?.type === "text") {
      const p = pt(it.pos);
      rec.texts.push({ id: newId("t"), x: p.x, y: p.y, just: justFrom(it.just), size: num(it.size, 2), kind: "comment", text: unescapeText(str(it.text)), plain: true, ...f });
    } else if (it?.type === "window") {
      const w = windowFrom(it);
      const t: TextItem = { id: newId("t"), x: w.x, y: w.y, just: w.just, size: w.size, kind: "comment", text: "", window: w.id, ...f };
      if (w.sizeOmitted) t.sizeOmitted = true;
      rec.texts.push(t);
    } else if (it?.type === "attr") part.attrs.push({ key: str(it.key), value: str(it.value), ...f });
    else if (it?.type === "pin") {
      const p = pt(it.pos);
      const attrs = attrsFrom(it.attrs);
      const no = pinNameOrder(attrs, pins++);
      const pin: NonNullable<Flag["pin"]> = { just: pinJustFrom(it.just), offset: num(it.offset, 8), order: no.order, attrs };
      if (getAttr(attrs, "SpiceOrder") === undefined) pin.implicitOrder = no.order;
      rec.flags.push({ id: newId("p"), x: p.x, y: p.y, name: no.name, pin, ...f });
    } else unknown.push({ ord, line: str(it?.line, raw ?? ""), raw });
  });
  if (doc.version && (doc.version as J).value !== undefined) rec.version = String((doc.version as J).value);
  rec.file = fileInfo(doc, unknown);
  rec.symbol = part;
  return rec;
}

function setLastAttr(attrs: Attr[], key: string, value: string): Attr[] {
  const k = key.toLowerCase();
  let i = -1;
  attrs.forEach((a, j) => { if (a[0].toLowerCase() === k) i = j; });
  const out = attrs.slice();
  if (i < 0) out.push([key, value]);
  else if (out[i][1] !== value) out[i] = [out[i][0], value, ...out[i].slice(2)] as Attr;
  return out;
}

export function symbolRecordToDoc(rec: SchematicRecord): J {
  const list: Collected[] = [];
  const add = (item: J, f: Filed | null, type: number, ord?: number) =>
    list.push({ item, id: f ? f.id : null, ord: f ? f.ord : ord, type, seq: list.length });
  for (const g of rec.shapes) add(withFiled(shapeTo(g), g), g, 0);
  for (const t of rec.texts) {
    if (t.window !== undefined) {
      add(withFiled({ type: "window", id: t.window, pos: ptOut(t.x, t.y), just: justTo(t.just), size: t.sizeOmitted && t.size === 2 ? null : t.size }, t), t, 2);
    } else add(withFiled({ type: "text", pos: ptOut(t.x, t.y), just: justTo(t.just), size: t.size, text: escapeText(t.text) }, t), t, 1);
  }
  (rec.symbol?.attrs ?? []).forEach((a) => {
    const item: J = { type: "attr", key: a.key, value: a.value };
    if (typeof a.raw === "string") item.raw = a.raw;
    list.push({ item, id: null, ord: a.ord, type: 3, seq: list.length });
  });
  for (const p of rec.flags) {
    const pin = p.pin ?? { just: "LEFT", offset: 8, order: 0, attrs: [] };
    // A file's pin without a name or position keeps lacking it while those stay unset.
    let attrs = p.name === "" && getAttr(pin.attrs, "PinName") === undefined ? pin.attrs : setLastAttr(pin.attrs, "PinName", p.name);
    if (!(pin.implicitOrder === pin.order && getAttr(attrs, "SpiceOrder") === undefined)) attrs = setLastAttr(attrs, "SpiceOrder", String(pin.order));
    add(withFiled({ type: "pin", pos: ptOut(p.x, p.y), just: pinJustTo(pin.just), offset: pin.offset ?? 8, attrs: attrsTo(attrs) }, p), p, 4);
  }
  for (const u of rec.file?.unknown ?? []) add(u.raw === null ? { type: "unknown", line: u.line } : { type: "unknown", line: u.line, raw: u.raw }, null, 5, u.ord);
  const file = rec.file;
  const part = rec.symbol;
  const typeOut = (t: string) => (t === "CELL" ? "Cell" : t === "BLOCK" ? "Block" : { Other: t });
  const doc: J = {
    version: !file || file.hasVersion ? { value: rec.version, raw: file?.versionRaw ?? null } : null,
    symbol_type: !part || part.hasType ? { value: typeOut(part?.type ?? "CELL"), raw: part?.typeRaw ?? null } : null,
    items: sortCollected(list).map((c) => c.item),
    source: file?.source ?? { encoding: "ascii", newline: "crlf", final_newline: true },
  };
  if (file?.trailing !== undefined) doc.trailing = file.trailing;
  if (file?.diagnosticItems !== undefined) doc.diagnostics = file.diagnosticItems;
  return doc;
}

export function emptySymbol(type: "CELL" | "BLOCK" = "CELL"): SchematicRecord {
  return { ...emptySchematic(), symbol: { type, typeRaw: null, hasType: true, attrs: [] } };
}

export interface NetMap {
  itemNet: Map<string, string>;
  pinNets: Map<string, string[]>;
  pinNames: Map<string, string[]>;
  elements: Map<string, string>;
  netItems: Map<string, string[]>;
}

/** The net map of a `schematic_nets` reply, keyed by the editor ids that were sent. */
export function netMapFrom(reply: J, ids: (string | null)[]): NetMap {
  const map: NetMap = { itemNet: new Map(), pinNets: new Map(), pinNames: new Map(), elements: new Map(), netItems: new Map() };
  const idAt = (i: unknown) => (typeof i === "number" && i >= 0 && i < ids.length ? ids[i] : null);
  for (const pair of Array.isArray(reply.pin_names) ? reply.pin_names : []) {
    if (!Array.isArray(pair)) continue;
    const id = idAt(pair[0]);
    const names = Array.isArray(pair[1]) ? pair[1].map((n: unknown) => str(n)) : [];
    if (!id) continue;
    map.pinNames.set(id, names);
    map.pinNets.set(id, names.map(() => ""));
  }
  for (const net of Array.isArray(reply.nets) ? (reply.nets as J[]) : []) {
    const name = str(net?.name);
    if (!name) continue;
    const items = map.netItems.get(name) ?? [];
    for (const i of [...(Array.isArray(net.wires) ? net.wires : []), ...(Array.isArray(net.flags) ? net.flags : [])]) {
      const id = idAt(i);
      if (!id) continue;
      map.itemNet.set(id, name);
      items.push(id);
    }
    for (const pp of Array.isArray(net.pins) ? net.pins : []) {
      if (!Array.isArray(pp)) continue;
      const id = idAt(pp[0]);
      const nets = id ? map.pinNets.get(id) : undefined;
      if (nets && typeof pp[1] === "number" && pp[1] >= 0 && pp[1] < nets.length) nets[pp[1]] = name;
    }
    map.netItems.set(name, items);
  }
  for (const pair of Array.isArray(reply.elements) ? reply.elements : []) {
    if (!Array.isArray(pair)) continue;
    const id = idAt(pair[0]);
    if (id) map.elements.set(id, str(pair[1]));
  }
  return map;
}

/**
 * Why a name can't be an instance name, or null when it can: the netlist
 * reads a name up to its first blank or "(", "=", "{", and ";", "$" or a
 * quote mark there start a comment or a quoted text, so such a name would be
 * read as a shorter one followed by stray words.
 */
export function instNameProblem(name: string): string | null {
  const t = name.trim();
  if (!t) return null;
  const quoted = `"${t.length > 40 ? t.slice(0, 40) + "…" : t}"`;
  if (/\s/u.test(t)) return `${quoted} can't be an instance name: the netlist ends a name at its first blank and reads the rest as the part's nodes and value.`;
  const end = /[(={]/.exec(t);
  if (end) return `${quoted} can't be an instance name: the netlist ends a name at "${end[0]}".`;
  const comment = /[;$]/.exec(t);
  if (comment) return `${quoted} can't be an instance name: the netlist reads "${comment[0]}" as the start of a comment.`;
  if (t.includes('"')) return `${quoted} can't be an instance name: the netlist reads a quote mark as the start of a quoted text.`;
  return null;
}

/** Single-line fields (names, attribute values, labels) refuse line breaks: the message, or null. */
export function singleLineProblem(value: string): string | null {
  return /[\r\n]/.test(value) ? "A line break can't go into a single-line field." : null;
}
