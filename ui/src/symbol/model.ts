// The symbol editor's rules over the symbol record: pins keep unique names
// and netlist positions, attribute windows are placed from a pending choice,
// attribute edits, pin order edits and the preview of an instance's netlist line.
import { type Flag, type SchematicRecord, type Shape, type SymbolPart, type TextItem, WINDOW_ATTRS } from "../schematic/records";

export interface PinPlacement {
  just: string;
  offset: number;
  order: number;
}
export interface LineStyle {
  style: number;
  width: "Normal" | "Wide";
}
export interface PendingWindow {
  id: number;
  label: string;
}
/** Editor state that lives beside the record. */
export interface SymbolEditState {
  pendingPin: PinPlacement | null;
  pendingWindow: PendingWindow | null;
  lineStyle: LineStyle;
}
export const initialEditState = (): SymbolEditState => ({ pendingPin: null, pendingWindow: null, lineStyle: { style: 0, width: "Normal" } });

export const TEXT_SIZES = [0.625, 1, 1.5, 2, 2.5, 3.5, 5, 7];
export const LINE_STYLES: { style: number; name: string; dash: number[] }[] = [
  { style: 0, name: "Solid", dash: [] },
  { style: 1, name: "Dash", dash: [8, 5] },
  { style: 2, name: "Dot", dash: [2, 4] },
  { style: 3, name: "Dash dot", dash: [8, 4, 2, 4] },
  { style: 4, name: "Dash dot dot", dash: [8, 3, 2, 3, 2, 3] },
];

let drafts = 0;
/** "Symbol1.asy", "Symbol2.asy", … for unsaved symbols. */
export function nextDraftName(): string {
  return `Symbol${++drafts}.asy`;
}

/** Pins of a record (flags with a pin part). */
export const pinsOf = (rec: SchematicRecord): Flag[] => rec.flags;
const orderOf = (f: Flag) => f.pin?.order ?? 0;
export const highestOrder = (rec: SchematicRecord) => rec.flags.reduce((m, f) => Math.max(m, orderOf(f)), 0);

/** A name not taken ignoring case: IN1 → IN2, IN → IN1. */
export function uniquePinName(name: string, taken: Set<string>): string {
  if (!taken.has(name.toLowerCase())) return name;
  const m = /^(.*?)(\d+)$/.exec(name);
  const stem = m ? m[1] : name;
  let n = m ? parseInt(m[2], 10) + 1 : 1;
  while (taken.has((stem + n).toLowerCase())) n++;
  return stem + n;
}

const sameShape = (a: Shape) => (b: Shape) => a.id === b.id;

/** Applies the commit rules to a new value given the one before it. */
export function normalizeCommit(prev: SchematicRecord, next: SchematicRecord, st: SymbolEditState, drawing = false): SchematicRecord {
  let out = next;
  const before = new Set(prev.flags.map((f) => f.id));
  if (next.flags.some((f) => !before.has(f.id))) {
    const kept = next.flags.filter((f) => before.has(f.id));
    const names = new Set(kept.map((f) => f.name.toLowerCase()));
    const orders = new Set(kept.map(orderOf));
    let highest = kept.reduce((m, f) => Math.max(m, orderOf(f)), 0);
    const flags = next.flags.map((f) => {
      if (before.has(f.id)) return f;
      const base = f.pin ?? (st.pendingPin ? { ...st.pendingPin, attrs: [] } : { just: "LEFT", offset: 8, order: 1, attrs: [] });
      let order = base.order;
      if (!(order > 0) || orders.has(order)) order = highest + 1;
      orders.add(order);
      highest = Math.max(highest, order);
      const name = f.name ? uniquePinName(f.name, names) : f.name;
      if (name) names.add(name.toLowerCase());
      return { ...f, name, pin: { just: base.just, offset: base.offset, order, attrs: "attrs" in base ? base.attrs : [] } };
    });
    out = { ...out, flags };
  }
  if (st.pendingWindow) {
    const old = new Set(prev.texts.map((t) => t.id));
    const w = st.pendingWindow;
    const hit = out.texts.find((t) => !old.has(t.id) && t.window === undefined && t.text === w.label);
    if (hit) {
      out = { ...out, texts: out.texts.map((t) => (t === hit ? { ...t, text: "", window: w.id, kind: "comment", plain: true } : t)) };
      st.pendingWindow = null;
    }
  }
  if (drawing && (st.lineStyle.style !== 0 || st.lineStyle.width !== "Normal")) {
    const shapes = out.shapes.map((g) => (prev.shapes.some(sameShape(g)) ? g : { ...g, style: st.lineStyle.style || null, width: st.lineStyle.width }));
    out = { ...out, shapes };
  }
  return out;
}

/** The pin dialog's result applied: a taken order swaps with the pin that held it. */
export function applyPinEdit(rec: SchematicRecord, id: string, edit: { name: string; just: string; offset: number; order: number }): SchematicRecord {
  const pin = rec.flags.find((f) => f.id === id);
  if (!pin) return rec;
  const oldOrder = orderOf(pin);
  const flags = rec.flags.map((f) => {
    if (f.id === id) return { ...f, name: edit.name, pin: { attrs: [], ...f.pin, just: edit.just, offset: edit.offset, order: edit.order } };
    if (edit.order !== oldOrder && orderOf(f) === edit.order && f.pin) return { ...f, pin: { ...f.pin, order: oldOrder } };
    return f;
  });
  return { ...rec, flags };
}

/** Pins listed by netlist position. */
export function pinsByOrder(rec: SchematicRecord): Flag[] {
  return rec.flags.slice().sort((a, b) => orderOf(a) - orderOf(b));
}

/** The pin order dialog's result: orders 1, 2, … in the given order; null when nothing changed. */
export function applyPinOrder(rec: SchematicRecord, ids: string[]): SchematicRecord | null {
  const pos = new Map(ids.map((id, i) => [id, i + 1] as const));
  let changed = false;
  const flags = rec.flags.map((f) => {
    const order = pos.get(f.id);
    if (order === undefined) return f;
    const pin = f.pin ?? { just: "LEFT", offset: 8, order: 0, attrs: [] };
    if (f.pin && pin.order === order) return f;
    changed = true;
    return { ...f, pin: { ...pin, order } };
  });
  return changed ? { ...rec, flags } : null;
}

/** Moves row `index` one place up (-1) or down (1) in a list of ids. */
export function movePin(ids: string[], index: number, d: -1 | 1): string[] {
  const j = index + d;
  if (index < 0 || j < 0 || j >= ids.length) return ids;
  const out = ids.slice();
  [out[index], out[j]] = [out[j], out[index]];
  return out;
}

/** The pin dialog's placement: NONE, or LEFT/RIGHT/TOP/BOTTOM with V in front when rotated. */
export function pinJust(side: "Left" | "Right" | "Top" | "Bottom" | "Hidden", rotated: boolean): string {
  if (side === "Hidden") return "NONE";
  return (rotated ? "V" : "") + side.toUpperCase();
}

/** Attribute lookup of the preview: last match ignoring case, value trimmed. */
function attrOf(part: SymbolPart | undefined, key: string): string {
  let v = "";
  for (const a of part?.attrs ?? []) if (a.key.toLowerCase() === key.toLowerCase()) v = a.value;
  return v.trim();
}

/** How an instance of the symbol will be netlisted (one or two lines). */
export function netlistPreview(rec: SchematicRecord, symbolName: string | null): string[] {
  const part = rec.symbol;
  const pins = pinsByOrder(rec).map((f) => `N(${f.name || "?"})`);
  const prefix = attrOf(part, "Prefix");
  if (!prefix) {
    if ((part?.type ?? "").toUpperCase() === "BLOCK") return [["X§X1", ...pins, symbolName || "<sheet>"].join(" ")];
    return ["(not netlisted: no Prefix)"];
  }
  const letter = prefix.charAt(0).toUpperCase();
  let inst = attrOf(part, "InstName") || prefix;
  if (!/\d$/.test(inst)) inst += "1";
  const head = letter === "X" || !inst.toUpperCase().startsWith(letter) ? `${letter}§${inst}` : inst;
  let model = attrOf(part, "SpiceModel");
  let value = attrOf(part, "Value");
  const value2 = attrOf(part, "Value2");
  let lib = attrOf(part, "ModelFile");
  if (letter === "X") {
    if (value2 && value2.split(/\s+/)[0].toLowerCase() === value.toLowerCase() && value) value = "";
    else if (model && value2 && !lib) {
      lib = model;
      model = "";
      value = "";
    }
  }
  const vals = [model, value, value2, attrOf(part, "SpiceLine"), attrOf(part, "SpiceLine2")].filter((v) => v).map((v) => v.replace(/\s+/g, " "));
  const lines = [[head, ...pins, ...vals].join(" ")];
  if (lib) lines.push(".lib " + lib);
  return lines;
}

// An edited attribute keeps its place in the file and its raw text, so the
// writer replaces that one line and keeps the blank lines before it.
const edited = (a: SymbolPart["attrs"][number], value: string): SymbolPart["attrs"][number] => ({ ...a, value });

/** The attributes dialog's result applied to the symbol part; null when nothing changed. */
export function applyAttributes(part: SymbolPart, result: { type: string; attrs: [string, string][] }): SymbolPart | null {
  const given = new Map(result.attrs.map(([k, v]) => [k.toLowerCase(), v] as const));
  const attrs: SymbolPart["attrs"] = [];
  for (const a of part.attrs) {
    const v = given.get(a.key.toLowerCase());
    if (v === undefined || (v === "" && a.value !== "")) continue;
    attrs.push(v === a.value ? a : edited(a, v));
  }
  const known = new Set(part.attrs.map((a) => a.key.toLowerCase()));
  for (const [k, v] of result.attrs) if (!known.has(k.toLowerCase()) && v !== "") attrs.push({ key: k, value: v });
  const typeChanged = result.type !== part.type;
  const next: SymbolPart = { ...part, attrs, type: result.type, typeRaw: typeChanged ? null : part.typeRaw };
  const same = !typeChanged && attrs.length === part.attrs.length && attrs.every((a, i) => a === part.attrs[i]);
  return same ? null : next;
}

/** Sets a symbol attribute from a window's dialog: empty removes every one of that name. */
export function setSymbolAttribute(part: SymbolPart, key: string, value: string): SymbolPart {
  const k = key.toLowerCase();
  if (value === "") return { ...part, attrs: part.attrs.filter((a) => a.key.toLowerCase() !== k) };
  if (!part.attrs.some((a) => a.key.toLowerCase() === k)) return { ...part, attrs: [...part.attrs, { key, value }] };
  return { ...part, attrs: part.attrs.map((a) => (a.key.toLowerCase() === k ? edited(a, value) : a)) };
}

/** The attribute windows not yet shown on the symbol. */
export function freeWindows(rec: SchematicRecord, rare: boolean): number[] {
  const COMMON = [0, 3, 38, 123, 39, 40];
  const RARE = [47, 150, 162, 163, 164, 165, 166];
  const shown = new Set(rec.texts.filter((t) => t.window !== undefined).map((t) => t.window));
  return (rare ? COMMON.concat(RARE) : COMMON).filter((n) => !shown.has(n));
}
export const windowLabel = (n: number) => WINDOW_ATTRS[n] ?? `Attribute ${n}`;

/** A window text's dialog result: remove, or justification, size and the attribute's value. */
export function applyWindowEdit(rec: SchematicRecord, text: TextItem, r: { value: string; just: string; size: number; remove: boolean }): SchematicRecord {
  const key = WINDOW_ATTRS[text.window ?? -1];
  let out = rec;
  const part = rec.symbol;
  if (key && part) {
    let last = "";
    for (const a of part.attrs) if (a.key.toLowerCase() === key.toLowerCase()) last = a.value;
    if (r.value !== last) out = { ...out, symbol: setSymbolAttribute(part, key, r.value) };
  }
  if (r.remove) return { ...out, texts: out.texts.filter((t) => t.id !== text.id) };
  return { ...out, texts: out.texts.map((t) => (t.id === text.id ? { ...t, just: r.just, size: r.size, sizeOmitted: false } : t)) };
}

export type SymbolCheck = { code: string; severity: "error" | "warning" | "info"; message: string; id?: string; at?: { x: number; y: number } };

const PIN_COUNTS: Record<string, number[]> = {
  R: [2], C: [2], L: [2], V: [2], I: [2], D: [2], B: [2], F: [2], H: [2], W: [2],
  E: [2, 4], G: [2, 4], S: [4], T: [4], O: [4], U: [3], Z: [3], J: [3], Q: [3, 4, 5], M: [3, 4], K: [0],
};

/** The problems a symbol document shows. */
export function symbolChecks(rec: SchematicRecord): SymbolCheck[] {
  const out: SymbolCheck[] = [];
  const part = rec.symbol;
  const prefix = attrOf(part, "Prefix");
  const letter = prefix.charAt(0).toUpperCase();
  const pins = rec.flags;
  const isBlock = (part?.type ?? "").toUpperCase() === "BLOCK" && !prefix;
  if (isBlock) {
    const keys = (part?.attrs ?? []).filter((a) => a.value.trim() && a.key.toLowerCase() !== "description").map((a) => a.key);
    if (keys.length) out.push({ code: "block-attrs", severity: "warning", message: `A block symbol for a sheet takes no attributes; ${keys.join(", ")} would make it a library part. Remove them, or set Prefix X and a subcircuit name.` });
  } else if (!prefix && pins.length) {
    out.push({ code: "no-prefix", severity: "warning", message: "No Prefix: parts using this symbol won't be netlisted. Set Prefix (R, C, X…) in Edit Symbol Attributes." });
  }
  if (letter === "X" && !attrOf(part, "Value") && !attrOf(part, "SpiceModel") && !attrOf(part, "Value2")) {
    out.push({ code: "no-subckt", severity: "warning", message: "Prefix X but no subcircuit name: set Value (or SpiceModel) to the .subckt name." });
  }
  const counts = PIN_COUNTS[letter];
  if (counts && !counts.includes(pins.length)) {
    out.push({ code: "pin-count", severity: "error", message: `Prefix ${letter} needs ${counts.join(" or ")} pins, but the symbol has ${pins.length}.` });
  }
  if (letter === "X" && !pins.length) out.push({ code: "no-pins", severity: "warning", message: "A subcircuit symbol needs at least one pin." });
  for (const p of pins) {
    const at = { x: p.x, y: p.y };
    if (!p.name) out.push({ code: `noname:${p.id}`, severity: "error", message: "A pin has no name.", id: p.id, at });
    if (/[()]/.test(p.name)) out.push({ code: `paren:${p.id}`, severity: "info", message: `Pin ${p.name}: names with parentheses are left out of the netlist's pin list.`, id: p.id, at });
    if (/\s/.test(p.name)) out.push({ code: `space:${p.id}`, severity: "warning", message: `Pin "${p.name}" contains spaces.`, id: p.id, at });
    if (p.x % 16 !== 0 || p.y % 16 !== 0) out.push({ code: `grid:${p.id}`, severity: "warning", message: `Pin ${p.name || "?"} is off the 16-unit grid (${p.x}, ${p.y}); wires can't reach it.`, id: p.id, at });
  }
  const byName = new Map<string, Flag[]>();
  for (const p of pins) if (p.name) byName.set(p.name.toLowerCase(), [...(byName.get(p.name.toLowerCase()) ?? []), p]);
  for (const list of byName.values()) if (list.length > 1) out.push({ code: `dupname:${list[0].name}`, severity: "error", message: `${list.length} pins are named ${list[0].name}.` });
  const byOrder = new Map<number, number>();
  for (const p of pins) byOrder.set(orderOf(p), (byOrder.get(orderOf(p)) ?? 0) + 1);
  for (const [o, n] of [...byOrder].sort((a, b) => a[0] - b[0])) {
    if (n > 1) out.push({ code: `duporder:${o}`, severity: "error", message: `${n} pins share netlist position ${o} (SpiceOrder). Use View › Pin Order to fix.` });
  }
  if (pins.length && letter !== "A") {
    const gaps: number[] = [];
    for (let o = 1; o <= highestOrder(rec); o++) if (!byOrder.has(o)) gaps.push(o);
    if (gaps.length) out.push({ code: "gaps", severity: "warning", message: `Netlist positions ${gaps.join(", ")} have no pin; they will be netlisted as missing pins.` });
  }
  return out;
}
