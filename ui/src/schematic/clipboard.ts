// The application-wide schematic clipboard and the find matcher.
import { ValueStore } from "../settings/observable";
import { copyItem } from "./ops";
import { type SchematicRecord, type SymbolDef, emptySchematic, escapeText, getAttr } from "./records";
import { bareName } from "./symbols";

export interface ClipSlot {
  fragment: SchematicRecord;
  text: string;
}
/** Schematic documents share one slot; symbol documents another (without text). */
export const schematicClipboard = new ValueStore<ClipSlot | null>(null);
export const symbolClipboard = new ValueStore<ClipSlot | null>(null);

export function isEmptyFragment(f: SchematicRecord): boolean {
  return !(f.wires.length || f.flags.length || f.dataflags.length || f.bustaps.length || f.symbols.length || f.texts.length || f.shapes.length);
}

/** Copies of the selected items with their ids, without file order and raw lines. */
export function fragmentOf(sch: SchematicRecord, ids: ReadonlySet<string>): SchematicRecord {
  const f = emptySchematic();
  const keep = <T extends { id: string; ord?: number; raw?: string | null }>(list: T[], name: Parameters<typeof copyItem>[1]) =>
    list.filter((i) => ids.has(i.id)).map((i) => ({ ...copyItem(i, name), id: i.id }));
  f.wires = keep(sch.wires, "wires");
  f.flags = keep(sch.flags, "flags");
  f.dataflags = keep(sch.dataflags, "dataflags");
  f.bustaps = keep(sch.bustaps, "bustaps");
  f.symbols = keep(sch.symbols, "symbols");
  f.texts = keep(sch.texts, "texts");
  f.shapes = keep(sch.shapes, "shapes");
  return f;
}

/** The fragment as schematic-file text, one line per record. */
export function fragmentText(f: SchematicRecord): string {
  const out: string[] = [];
  for (const w of f.wires) out.push(`WIRE ${w.x1} ${w.y1} ${w.x2} ${w.y2}`);
  for (const fl of f.flags) {
    out.push(`FLAG ${fl.x} ${fl.y} ${fl.name}`);
    if (fl.iopin !== undefined) out.push(`IOPIN ${fl.x} ${fl.y} ${fl.iopin}`);
  }
  for (const d of f.dataflags) out.push(`DATAFLAG ${d.x} ${d.y} "${d.expr}"`);
  for (const b of f.bustaps) out.push(`BUSTAP ${b.x1} ${b.y1} ${b.x2} ${b.y2}`);
  for (const s of f.symbols) {
    out.push(`SYMBOL ${s.name.replace(/[\\/]+/g, "\\\\")} ${s.x} ${s.y} ${s.orient}`);
    for (const w of s.windows) out.push(`WINDOW ${w.id} ${w.x} ${w.y} ${w.just}` + (w.sizeOmitted && w.size === 2 ? "" : ` ${w.size}`));
    for (const a of s.attrs) out.push(`SYMATTR ${a[0]} ${a[1] === "" ? '""' : a[1]}`);
  }
  for (const t of f.texts) out.push(`TEXT ${t.x} ${t.y} ${t.just} ${t.size} ${t.kind === "directive" ? "!" : ";"}${escapeText(t.text)}`);
  for (const g of f.shapes) out.push([g.type, g.width, ...g.pts, ...(g.style !== undefined && g.style !== null ? [g.style] : [])].join(" "));
  return out.map((l) => l + "\n").join("");
}

export interface FindMatch {
  id: string;
  kind: "symbol" | "flag" | "text";
  label: string;
  score: number;
}

function textScore(text: string, q: string): number | null {
  const t = text.toLowerCase();
  if (t === q) return 0;
  if (t.startsWith(q)) return 1;
  if (t.includes(q)) return 2;
  return null;
}

/** Parts, values, labels and texts matching a query, best first. */
export function findMatches(sch: SchematicRecord, query: string, defOf: (name: string) => SymbolDef | null | undefined): FindMatch[] {
  const q = query.trim().toLowerCase();
  if (!q) return [];
  const out: (FindMatch & { group: number; seq: number })[] = [];
  let seq = 0;
  for (const s of sch.symbols) {
    const name = getAttr(s.attrs, "InstName") ?? "";
    const def = defOf(s.name);
    const value = getAttr(s.attrs, "Value") ?? (def ? getAttr(def.attrs, "Value") : undefined);
    const cands: [string | undefined, string, number][] = [
      [name, name, 0],
      [value, `${name} = ${value}`, 0.5],
      ...s.attrs.filter((a) => !/^(instname|value)$/i.test(a[0])).map((a) => [a[1], `${name} ${a[0]} ${a[1]}`, 0.7] as [string, string, number]),
      [bareName(s.name), `${name} (${bareName(s.name)})`, 0.8],
    ];
    let best: { score: number; label: string } | null = null;
    for (const [text, label, add] of cands) {
      if (text === undefined) continue;
      const sc = textScore(text, q);
      if (sc === null) continue;
      if (!best || sc + add < best.score) best = { score: sc + add, label };
    }
    if (best) out.push({ id: s.id, kind: "symbol", label: best.label, score: best.score, group: 0, seq: seq++ });
  }
  for (const f of sch.flags) {
    const sc = textScore(f.name === "0" ? "gnd" : f.name, q);
    if (sc !== null) out.push({ id: f.id, kind: "flag", label: f.name === "0" ? "ground" : `label ${f.name}`, score: sc + 0.3, group: 1, seq: seq++ });
  }
  for (const t of sch.texts) {
    const sc = textScore(t.text, q);
    if (sc !== null) out.push({ id: t.id, kind: "text", label: t.text.split("\n")[0].slice(0, 40), score: sc + 0.9, group: 2, seq: seq++ });
  }
  out.sort((a, b) => a.score - b.score || a.group - b.group || a.seq - b.seq);
  return out.map(({ id, kind, label, score }) => ({ id, kind, label, score }));
}
