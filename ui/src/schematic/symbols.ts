// Symbol definitions for the canvas: fetched from the engine in batches,
// cached per document, with built-ins for the commonest parts.
import { ChangeEmitter } from "../settings/observable";
import { E_SERIES } from "../units/eseries";
import { type Shape, type SymbolDef, type WindowRec, symbolDefFromReply } from "./records";

export type DefLookup = (name: string) => SymbolDef | null | undefined;

/** Cache key: slashes and backslashes made one "/", lower case. */
export function symbolKey(name: string): string {
  return name.replace(/[\\/]+/g, "/").toLowerCase();
}
/** The file name of a symbol name without its folder. */
export function bareName(name: string): string {
  const parts = name.split(/[\\/]+/);
  return parts[parts.length - 1];
}

type Loader = (names: string[]) => Promise<unknown>;
type Batch = { names: string[]; resolve: Map<string, (d: SymbolDef | null) => void>; gen: number };

export class SymbolCache {
  readonly changed = new ChangeEmitter();
  version = 0;
  private entries = new Map<string, SymbolDef | null>();
  private pending = new Map<string, Promise<SymbolDef | null>>();
  private batch: Batch | null = null;
  private gen = 0;
  private signalQueued = false;

  constructor(private loader: Loader) {}

  /** Rises each time the definitions are read anew. */
  get generation(): number {
    return this.gen;
  }

  get(name: string): SymbolDef | null | undefined {
    const key = symbolKey(name);
    if (this.entries.has(key)) return this.entries.get(key);
    void this.load(name);
    return undefined;
  }

  load(name: string): Promise<SymbolDef | null> {
    const key = symbolKey(name);
    if (this.entries.has(key)) return Promise.resolve(this.entries.get(key) ?? null);
    const held = this.pending.get(key);
    if (held) return held;
    if (!this.batch) {
      const batch: Batch = { names: [], resolve: new Map(), gen: this.gen };
      this.batch = batch;
      queueMicrotask(() => this.flush(batch));
    }
    const batch = this.batch;
    const p = new Promise<SymbolDef | null>((resolve) => batch.resolve.set(key, resolve));
    batch.names.push(name);
    this.pending.set(key, p);
    return p;
  }

  private async flush(batch: Batch): Promise<void> {
    if (this.batch === batch) this.batch = null;
    const gen = batch.gen;
    let answers: unknown[] | null = null;
    try {
      const reply = await this.loader(batch.names);
      answers = Array.isArray(reply) ? reply : [];
    } catch {
      console.warn("symbol resolution failed");
    }
    batch.names.forEach((name, i) => {
      const key = symbolKey(name);
      const a = answers ? (answers[i] as Record<string, unknown> | null | undefined) : null;
      const def: SymbolDef | null = symbolDefFromReply(a, name) ?? builtinSymbol(name);
      if (gen === this.gen) {
        this.entries.set(key, def);
        this.pending.delete(key);
      }
      batch.resolve.get(key)?.(def);
    });
    if (gen === this.gen) this.signal();
  }

  private signal(): void {
    if (this.signalQueued) return;
    this.signalQueued = true;
    queueMicrotask(() => {
      this.signalQueued = false;
      this.version++;
      this.changed.emit();
    });
  }

  invalidate(): void {
    this.gen++;
    this.entries.clear();
    this.pending.clear();
    this.batch = null;
    this.signal();
  }
}

// Built-in definitions, made once.
const builtins = new Map<string, SymbolDef>();

function line(x1: number, y1: number, x2: number, y2: number): Omit<Shape, "id" | "ord"> {
  return { type: "LINE", width: "Normal", pts: [x1, y1, x2, y2] };
}
function polyline(pts: [number, number][]): Omit<Shape, "id" | "ord">[] {
  const out = [];
  for (let i = 1; i < pts.length; i++) out.push(line(pts[i - 1][0], pts[i - 1][1], pts[i][0], pts[i][1]));
  return out;
}
function makeBuiltin(
  name: string,
  prefix: string,
  description: string,
  shapes: Omit<Shape, "id" | "ord">[],
  pins: [string, number, number][],
  w: [[number, number], [number, number]],
): SymbolDef {
  const windows: WindowRec[] = [
    { id: 0, x: w[0][0], y: w[0][1], just: "Left", size: 2 },
    { id: 3, x: w[1][0], y: w[1][1], just: "Left", size: 2 },
  ];
  return {
    name,
    type: "CELL",
    shapes,
    texts: [],
    windows,
    attrs: [["Value", prefix], ["Prefix", prefix], ["Description", description]],
    pins: pins.map(([n, x, y], i) => ({ x, y, just: "NONE", offset: 0, name: n, order: i + 1 })),
    source: "builtin:" + name,
  };
}

const BUILTIN_MAKERS: Record<string, () => SymbolDef> = {
  res: () =>
    makeBuiltin("res", "R", "Resistor", [
      line(16, 16, 16, 24),
      ...polyline([[16, 24], [28, 28], [4, 36], [28, 44], [4, 52], [28, 60], [4, 68], [28, 76], [4, 84], [16, 88]]),
      line(16, 88, 16, 96),
    ], [["A", 16, 16], ["B", 16, 96]], [[36, 40], [36, 76]]),
  cap: () =>
    makeBuiltin("cap", "C", "Capacitor", [line(16, 0, 16, 26), line(0, 26, 32, 26), line(0, 38, 32, 38), line(16, 38, 16, 64)],
      [["A", 16, 0], ["B", 16, 64]], [[24, 8], [24, 56]]),
  ind: () =>
    makeBuiltin("ind", "L", "Inductor", [
      line(16, 16, 16, 24),
      ...[24, 40, 56, 72].map((n) => ({ type: "ARC", width: "Normal", pts: [8, n, 24, n + 16, 16, n + 16, 16, n] })),
      line(16, 88, 16, 96),
    ], [["A", 16, 16], ["B", 16, 96]], [[36, 40], [36, 80]]),
  diode: () =>
    makeBuiltin("diode", "D", "Diode", [line(16, 0, 16, 20), line(2, 20, 30, 20), line(30, 20, 16, 44), line(16, 44, 2, 20), line(2, 44, 30, 44), line(16, 44, 16, 64)],
      [["+", 16, 0], ["-", 16, 64]], [[24, 0], [24, 64]]),
  voltage: () =>
    makeBuiltin("voltage", "V", "Voltage source", [
      line(0, 16, 0, 28),
      { type: "CIRCLE", width: "Normal", pts: [-28, 28, 28, 84] },
      line(0, 84, 0, 96), line(-6, 42, 6, 42), line(0, 36, 0, 48), line(-6, 70, 6, 70),
    ], [["+", 0, 16], ["-", 0, 96]], [[24, 16], [24, 96]]),
  current: () =>
    makeBuiltin("current", "I", "Current source", [
      line(0, 0, 0, 16),
      { type: "CIRCLE", width: "Normal", pts: [-24, 16, 24, 64] },
      line(0, 64, 0, 80), line(0, 26, 0, 54), line(-6, 46, 0, 54), line(6, 46, 0, 54),
    ], [["+", 0, 0], ["-", 0, 80]], [[24, 0], [24, 80]]),
};

/** The built-in definition of a symbol's file name, if there is one. */
export function builtinSymbol(name: string): SymbolDef | null {
  const key = bareName(name).toLowerCase();
  const make = BUILTIN_MAKERS[key];
  if (!make) return null;
  let def = builtins.get(key);
  if (!def) {
    def = make();
    builtins.set(key, def);
  }
  return def;
}

// Fuzzy matching and ranking.

const WORD_BREAKS = new Set([" ", "_", "-", ".", "\\", "/", "(", ")", ","]);
const isDigit = (c: string) => c >= "0" && c <= "9";
const isLower = (c: string) => c !== c.toUpperCase() && c === c.toLowerCase();
const isUpper = (c: string) => c !== c.toLowerCase() && c === c.toUpperCase();

export function isWordStart(t: string, i: number): boolean {
  if (i === 0) return true;
  const p = t[i - 1];
  const c = t[i];
  if (WORD_BREAKS.has(p)) return true;
  if (isUpper(c) && isLower(p)) return true;
  return isDigit(c) !== isDigit(p);
}

export interface FuzzyHit {
  score: number;
  positions: number[];
}

/** Fuzzy match of a lower-case query in a text: score and matched positions, or null. */
export function fuzzyMatch(q: string, t: string): FuzzyHit | null {
  if (q === "") return { score: 0, positions: [] };
  if (q.length > t.length) return null;
  const lt = t.toLowerCase();
  let qi = 0;
  let end = -1;
  for (let i = 0; i < lt.length && qi < q.length; i++) if (lt[i] === q[qi]) { qi++; end = i; }
  if (qi < q.length) return null;
  let start = end;
  qi = q.length - 1;
  for (let i = end; i >= 0 && qi >= 0; i--) if (lt[i] === q[qi]) { qi--; start = i; }
  let positions: number[] = [];
  let first = -1;
  let run = -1;
  for (let i = lt.indexOf(q); i >= 0; i = lt.indexOf(q, i + 1)) {
    if (first < 0) first = i;
    if (isWordStart(t, i)) { run = i; break; }
  }
  if (first >= 0) {
    const s = run >= 0 ? run : first;
    for (let k = 0; k < q.length; k++) positions.push(s + k);
  } else {
    positions = [];
    qi = 0;
    for (let i = start; i <= end && qi < q.length; i++) if (lt[i] === q[qi]) { positions.push(i); qi++; }
  }
  let score = 0;
  let runLen = 0;
  positions.forEach((p, k) => {
    score += 16;
    const ws = isWordStart(t, p);
    if (k === 0) {
      if (ws) score += 24;
      runLen = 1;
      return;
    }
    if (ws) score += 12;
    const prev = positions[k - 1];
    if (p === prev + 1) {
      runLen++;
      score += 8 + 2 * Math.min(runLen, 6);
    } else {
      runLen = 1;
      score -= Math.min(12, 2 * (p - prev - 1));
    }
  });
  if (positions[0] === 0) score += 20;
  score += Math.round((30 * positions.length) / t.length);
  return { score, positions };
}

/** Pieces of a text that are all matched or all unmatched. */
export function highlightRuns(t: string, positions: number[]): { text: string; hit: boolean }[] {
  const set = new Set(positions);
  const out: { text: string; hit: boolean }[] = [];
  for (let i = 0; i < t.length; i++) {
    const hit = set.has(i);
    const last = out[out.length - 1];
    if (last && last.hit === hit) last.text += t[i];
    else out.push({ text: t[i], hit });
  }
  return out;
}

export interface SymbolEntry {
  name: string;
  folder: string;
  description: string;
  root: string;
}
export interface SearchRecord {
  entry: SymbolEntry;
  bare: string;
  bareLower: string;
  folderLower: string;
  descLower: string;
}
export function searchRecord(entry: SymbolEntry): SearchRecord {
  const bare = bareName(entry.name);
  return { entry, bare, bareLower: bare.toLowerCase(), folderLower: entry.folder.toLowerCase(), descLower: entry.description.toLowerCase() };
}
export interface SymbolResult {
  record: SearchRecord;
  score: number;
  positions: number[];
  recent: boolean;
}

function descriptionScore(desc: string, term: string): number | null {
  for (let i = desc.indexOf(term); i >= 0; i = desc.indexOf(term, i + 1)) {
    if (!isWordStart(desc, i)) continue;
    const e = i + term.length;
    const endsWord = e >= desc.length || isWordStart(desc, e) || WORD_BREAKS.has(desc[e]);
    return endsWord ? 32 : 24;
  }
  return null;
}

export function searchSymbols(
  records: SearchRecord[],
  query: string,
  filter: { root?: string; folder?: string } = {},
  recent: string[] = [],
): SymbolResult[] {
  const recentIndex = new Map(recent.map((n, i) => [n.toLowerCase(), i] as const));
  const terms = query.toLowerCase().split(/\s+/).filter(Boolean);
  const out: SymbolResult[] = [];
  for (const r of records) {
    if (filter.root !== undefined && r.entry.root !== filter.root) continue;
    if (filter.folder !== undefined && r.folderLower !== filter.folder.toLowerCase()) continue;
    const ri = recentIndex.get(r.entry.name.toLowerCase());
    if (!terms.length) {
      out.push({ record: r, score: ri !== undefined ? 1000 - ri : 0, positions: [], recent: ri !== undefined });
      continue;
    }
    let total = 0;
    let positions: number[] = [];
    let ok = true;
    for (const term of terms) {
      const cut = Math.max(term.lastIndexOf("/"), term.lastIndexOf("\\"));
      if (cut >= 0) {
        const f = fuzzyMatch(term.slice(0, cut).replace(/\//g, "\\"), r.entry.folder.replace(/\//g, "\\"));
        const n = fuzzyMatch(term.slice(cut + 1), r.bare);
        if (!f || !n) { ok = false; break; }
        total += 0.6 * f.score + n.score;
        positions = positions.concat(n.positions);
        continue;
      }
      const n = fuzzyMatch(term, r.bare);
      if (n) {
        total += n.score + (r.bareLower === term ? 400 : 0) + (r.bareLower.startsWith(term) ? 120 : 0);
        positions = positions.concat(n.positions);
        continue;
      }
      const d = descriptionScore(r.descLower, term);
      if (d !== null) { total += d; continue; }
      const f = fuzzyMatch(term, r.entry.folder);
      if (f && f.positions.length && f.positions[f.positions.length - 1] - f.positions[0] < term.length + 2) {
        total += 0.4 * f.score;
        continue;
      }
      ok = false;
      break;
    }
    if (!ok) continue;
    if (ri !== undefined) total += 30 - Math.min(ri, 15);
    out.push({ record: r, score: total, positions: [...new Set(positions)].sort((a, b) => a - b), recent: ri !== undefined });
  }
  if (terms.length || recent.length) {
    out.sort((a, b) => b.score - a.score || (terms.length ? a.record.bare.length - b.record.bare.length : 0));
  }
  return out;
}

/** A row of the library's folder tree: a root (depth 0) or one of its folders (depth 1). */
export interface FolderRow {
  label: string;
  count: number;
  depth: 0 | 1;
  root: string;
  /** The folder, for a folder row ("" for the root's top level). */
  folder?: string;
  /** A root row's folder path. */
  path?: string;
}

const accentless = (t: string) => t.normalize("NFD").replace(/[\u0300-\u036f]/g, "").toLowerCase();

/**
 * The folder tree of a record set: each root that has records with its
 * count, then its folders by name ignoring case and accents; a root whose
 * records all lie at its top level gets no folder rows.
 */
export function folderTreeRows(records: readonly SearchRecord[], roots: readonly { label: string; path: string }[]): FolderRow[] {
  const byRoot = new Map<string, Map<string, { label: string; count: number }>>();
  for (const r of records) {
    let folders = byRoot.get(r.entry.root);
    if (!folders) byRoot.set(r.entry.root, (folders = new Map()));
    const f = folders.get(r.folderLower);
    if (f) f.count++;
    else folders.set(r.folderLower, { label: r.entry.folder, count: 1 });
  }
  const order = [...byRoot.keys()].sort((a, b) => (Number(a) - Number(b)) || (a < b ? -1 : a > b ? 1 : 0));
  const out: FolderRow[] = [];
  for (const root of order) {
    const folders = byRoot.get(root)!;
    const info = roots[Number(root)];
    let count = 0;
    for (const f of folders.values()) count += f.count;
    out.push({ label: info?.label ?? root, count, depth: 0, root, path: info?.path });
    if (folders.size === 1 && folders.has("")) continue;
    const rows = [...folders.values()].sort((a, b) => {
      const x = accentless(a.label);
      const y = accentless(b.label);
      return x < y ? -1 : x > y ? 1 : 0;
    });
    for (const f of rows) out.push({ label: f.label || "(top level)", count: f.count, depth: 1, root, folder: f.label });
  }
  return out;
}

// Model parts and their symbols.

export interface ModelPart {
  name: string;
  kind: "dio" | "bjt" | "mos" | "jft" | "subckt";
  modelType?: string;
  polarity?: string;
  category?: string;
  mfg?: string;
  source: string;
  pins?: number;
  /** A subcircuit's pins in its own order. */
  pinNames?: string[];
  user?: boolean;
}

export function partSymbol(p: ModelPart): { symbol: string; attrs: [string, string][] } | null {
  const value: [string, string] = ["Value", p.name];
  const mt = (p.modelType ?? "").toUpperCase();
  switch (p.kind) {
    case "dio": {
      const c = (p.category ?? "").toLowerCase();
      const map: Record<string, string> = { schottky: "schottky", zener: "zener", led: "LED", varactor: "varactor", tvs: "TVSdiode" };
      return { symbol: map[c] ?? "diode", attrs: [value] };
    }
    case "bjt":
      return { symbol: mt === "PNP" ? "pnp" : "npn", attrs: [value] };
    case "jft":
      return { symbol: mt === "PJF" ? "pjf" : "njf", attrs: [value] };
    case "mos":
      if (mt === "VDMOS") return { symbol: (p.polarity ?? "").toUpperCase().startsWith("P") ? "pmos" : "nmos", attrs: [value] };
      return { symbol: mt === "PMOS" ? "pmos4" : "nmos4", attrs: [value] };
    case "subckt":
      if (p.pins === 5) return { symbol: "OpAmps\\opamp2", attrs: [value] };
      if (p.pins === 3) return { symbol: "nmos", attrs: [value, ["Prefix", "X"]] };
      if (p.pins === 2) return { symbol: "diode", attrs: [value, ["Prefix", "X"]] };
      return null;
  }
  return null;
}

export function quickPartSearch(parts: ModelPart[], query: string, limit = 30) {
  const q = query.trim();
  if (q.length < 2 || /\s/.test(q) || !(/\d/.test(q) || q.length >= 4)) return [];
  const lq = q.toLowerCase();
  const seen = new Set<string>();
  const hits: { part: ModelPart; score: number; symbol: string; attrs: [string, string][] }[] = [];
  for (const p of parts) {
    const ln = p.name.toLowerCase();
    let score: number;
    if (ln === lq) score = 1000;
    else if (ln.startsWith(lq)) score = 500 - (ln.length - lq.length);
    else if (lq.length >= 3 && ln.includes(lq)) score = 200 - ln.indexOf(lq);
    else continue;
    const key = ln + "\n" + p.kind;
    if (seen.has(key)) continue;
    const sym = partSymbol(p);
    if (!sym) continue;
    seen.add(key);
    if (p.source !== "LTspice" && p.source !== "starter") score += 5;
    hits.push({ part: p, score, ...sym });
  }
  hits.sort((a, b) => b.score - a.score || (a.part.name < b.part.name ? -1 : a.part.name > b.part.name ? 1 : 0));
  return hits.slice(0, limit);
}

/** The E96 resistor series from 10 Ω to 1 MΩ. */
export function e96Series(): { value: number; mfg: string; name: string; power: number; tolerance: number }[] {
  const out = [];
  for (const mult of [10, 100, 1000, 10000, 100000]) {
    for (const base of E_SERIES.E96) out.push(Number((base * mult).toPrecision(3)));
  }
  out.push(1000000);
  return out.map((value) => ({ value, mfg: "E96 series", name: "", power: 0.25, tolerance: 1 }));
}
