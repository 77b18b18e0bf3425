// Pure functions over a placed part's attributes: effective values (the
// instance overrides its symbol), write-back that stores only differences,
// the part's kind and naming rule, `name=value` parameter lists, attribute
// window visibility, SPICE value text and the nearest E-series values.

import { readJust } from "../canvas/geometry";
import { ATTR_WINDOWS, getAttr, type Attr, type SchematicRecord, type SymbolDef, type SymbolInst, type WindowRec } from "../schematic/records";
import { effectiveWindows } from "../schematic/scene";
import { plainPrecision } from "../units/engineering";
import { E_SERIES } from "../units/eseries";

export type Instance = Pick<SymbolInst, "name" | "attrs" | "windows">;
export type Definition = SymbolDef | null | undefined;
export type AttrRule = "modelfile" | "locked" | "value";
export type ComponentKind =
  | "bead" | "block" | "generic" | "res" | "cap" | "ind" | "vsrc" | "isrc" | "diode" | "bjt" | "mos" | "jfet"
  | "subckt" | "bsrc" | "dep" | "switch" | "tline" | "ltra";

export const ATTR_HELP: Record<string, string> = {
  InstName: "The part's reference name; the netlister prepends the prefix letter when needed.",
  Prefix: "SPICE element letter (R, C, Q, X...). Two-letter forms like QN/QP choose the polarity list.",
  Value: "The main value: a number, a model name or a subcircuit name.",
  Value2: "Extra fields written after Value on the netlist line.",
  SpiceModel: "Model or subcircuit name written before Value; for library parts, the file to include.",
  SpiceLine: "Instance parameters written after the values (e.g. Rser=10m).",
  SpiceLine2: "More instance parameters, written after SpiceLine.",
  ModelFile: "A library file to include in the netlist for this part.",
  Description: "A short description, shown in the part browser.",
  Def_Sub: "Default subcircuit definition.",
  Type: "Symbol category (informational).",
};

const defAttr = (def: Definition, name: string) => (def ? getAttr(def.attrs, name) : undefined);

export function effectiveAttr(inst: Instance, def: Definition, name: string): string {
  return getAttr(inst.attrs, name) ?? defAttr(def, name) ?? "";
}

export function prefixOf(inst: Instance, def: Definition): string {
  return effectiveAttr(inst, def, "Prefix").trim();
}

/** The instance's list with the changes applied; it never stores a copy of its symbol's value. */
export function applyAttrChanges(inst: Instance, def: Definition, changes: Record<string, string | null>): Attr[] {
  let out: Attr[] = inst.attrs.slice();
  for (const [name, value] of Object.entries(changes)) {
    const k = name.toLowerCase();
    const d = defAttr(def, name);
    if (value === null || (value === "" && d === undefined)) {
      out = out.filter((p) => p[0].toLowerCase() !== k);
      continue;
    }
    const i = out.findIndex((p) => p[0].toLowerCase() === k);
    if (i >= 0) {
      // An unchanged value keeps its pair, and with it the line it was read from.
      out = out.map((p, j) => (j === i && p[1] !== value ? [p[0], value] : p));
      // A repeated name: the last one counts on reading, so only one may stay.
      out = out.filter((p, j) => j <= i || p[0].toLowerCase() !== k);
    } else if (value !== d) out.push([name, value]);
  }
  return out;
}

export function commonAttrValue(items: { instance: Instance; definition: Definition }[], name: string): string | null {
  if (items.length === 0) return "";
  const first = effectiveAttr(items[0].instance, items[0].definition, name);
  return items.every((it) => effectiveAttr(it.instance, it.definition, name) === first) ? first : null;
}

/**
 * What the parts share: their kind (null when they differ) and, in the first
 * part's row order, each attribute all of them have with its common value
 * (null when they differ). Linear in the parts: a select-all of a big sheet
 * shows it.
 */
export function sharedAttributes(items: { instance: Instance; definition: Definition }[]): { kind: ComponentKind | null; keys: [string, string | null][] } {
  if (items.length === 0) return { kind: null, keys: [] };
  const kind = componentKind(items[0].instance, items[0].definition);
  const sameKind = items.every((it) => componentKind(it.instance, it.definition) === kind);
  // Every part has a row for Value, and one for each attribute it or its symbol names.
  const has = (it: (typeof items)[number], k: string) => k.toLowerCase() === "value" || getAttr(it.instance.attrs, k) !== undefined || defAttr(it.definition, k) !== undefined;
  const keys = attributeRows(items[0].instance, items[0].definition).map((r) => r.key).filter((k) => items.every((it) => has(it, k)));
  return { kind: sameKind ? kind : null, keys: keys.map((k) => [k, commonAttrValue(items, k)]) };
}

export function setAttrOnSymbols(
  sch: SchematicRecord, ids: readonly string[], definitionOf: (inst: SymbolInst) => Definition, name: string, value: string,
): SchematicRecord {
  const want = new Set(ids);
  return {
    ...sch,
    symbols: sch.symbols.map((s) =>
      want.has(s.id) ? { ...s, attrs: applyAttrChanges(s, definitionOf(s), { [name]: value === "" ? null : value }) } : s,
    ),
  };
}

export function isInstNameTaken(sch: SchematicRecord, id: string, name: string): boolean {
  const n = name.trim().toLowerCase();
  if (!n) return false;
  return sch.symbols.some((s) => s.id !== id && (getAttr(s.attrs, "InstName") ?? "").trim().toLowerCase() === n);
}

export function isHierarchicalBlock(inst: Instance, def: Definition): boolean {
  const p = prefixOf(inst, def).toUpperCase();
  if (!def) return false;
  // What the netlister runs as a block: a CELL symbol with a sheet of its name too.
  if (p === "" && def.block !== undefined) return def.block;
  return def.type === "BLOCK" && (p === "" || p === "X");
}

const LETTER_KINDS: Record<string, ComponentKind> = {
  R: "res", C: "cap", L: "ind", V: "vsrc", I: "isrc", D: "diode", Q: "bjt", M: "mos", J: "jfet", X: "subckt", B: "bsrc",
  E: "dep", F: "dep", G: "dep", H: "dep", S: "switch", W: "switch", T: "tline", O: "ltra",
};

export function componentKind(inst: Instance, def: Definition): ComponentKind {
  const p = prefixOf(inst, def).toUpperCase();
  if (p.startsWith("L_FERRITE") || p === "L_BEAD") return "bead";
  if (isHierarchicalBlock(inst, def)) return "block";
  if (p.startsWith("L_")) return "generic";
  return LETTER_KINDS[p[0] ?? ""] ?? "generic";
}

export function attributeRule(inst: Instance, def: Definition): AttrRule {
  if (getAttr(inst.attrs, "ModelFile") !== undefined || defAttr(def, "ModelFile") !== undefined) return "modelfile";
  const v2 = defAttr(def, "Value2");
  if (prefixOf(inst, def).toUpperCase() === "X" && v2 !== undefined) {
    const v = (defAttr(def, "Value") ?? "").trim();
    const first = v2.trim().split(/\s+/)[0] ?? "";
    if ((v && v.toLowerCase() === first.toLowerCase()) || defAttr(def, "SpiceModel") !== undefined) return "locked";
  }
  return "value";
}

export function nameAttribute(inst: Instance, def: Definition, rule: AttrRule): "SpiceModel" | "Value" {
  if (rule === "modelfile" && effectiveAttr(inst, def, "SpiceModel").trim()) return "SpiceModel";
  if (rule === "locked" && (defAttr(def, "Value2") ?? "") !== "" && !defAttr(def, "Value")) return "SpiceModel";
  return "Value";
}

export function paramTableAttributes(rule: AttrRule): string[] {
  if (rule === "modelfile") return ["Value2", "SpiceLine", "SpiceLine2"];
  if (rule === "value") return ["SpiceLine", "SpiceLine2"];
  return [];
}

// ---- parameter lists ----

export interface ParamTable {
  params: [string, string][];
  extra: string[];
}

export function splitParamTokens(text: string): string[] {
  const raw: string[] = [];
  let cur = "";
  let depth = 0;
  let quoted = false;
  for (const ch of text) {
    if (quoted) {
      cur += ch;
      if (ch === '"') quoted = false;
      continue;
    }
    if (ch === '"') quoted = true;
    else if (ch === "{" || ch === "(") depth++;
    else if ((ch === "}" || ch === ")") && depth > 0) depth--;
    if (/\s/.test(ch) && depth === 0) {
      if (cur) raw.push(cur);
      cur = "";
    } else cur += ch;
  }
  if (cur) raw.push(cur);
  const out: string[] = [];
  for (let i = 0; i < raw.length; i++) {
    const t = raw[i];
    const prev = out.length ? out[out.length - 1] : undefined;
    if (t === "=" && prev !== undefined && i + 1 < raw.length) {
      out[out.length - 1] = prev + "=" + raw[++i];
    } else if (t.startsWith("=") && prev !== undefined) {
      out[out.length - 1] = prev + t;
    } else if (t.endsWith("=") && i + 1 < raw.length && !raw[i + 1].includes("=")) {
      out.push(t + raw[++i]);
    } else out.push(t);
  }
  return out;
}

export function parseParamList(...texts: string[]): ParamTable {
  const table: ParamTable = { params: [], extra: [] };
  for (const text of texts) {
    if (!text) continue;
    for (const tok of splitParamTokens(text)) {
      const eq = tok.indexOf("=");
      if (eq > 0) table.params.push([tok.slice(0, eq), tok.slice(eq + 1)]);
      else table.extra.push(tok);
    }
  }
  return table;
}

export function formatParamList(table: ParamTable): string {
  const parts = table.extra.slice();
  for (const [n, v] of table.params) if (v.trim()) parts.push(`${n}=${v.trim()}`);
  return parts.join(" ");
}

export function paramValue(table: ParamTable, name: string): string {
  const k = name.toLowerCase();
  return table.params.find(([n]) => n.toLowerCase() === k)?.[1] ?? "";
}

export function setParamValue(table: ParamTable, name: string, value: string): ParamTable {
  const k = name.toLowerCase();
  const i = table.params.findIndex(([n]) => n.toLowerCase() === k);
  const params = table.params.slice();
  if (i >= 0) {
    if (value.trim()) params[i] = [params[i][0], value];
    else params.splice(i, 1);
  } else if (value.trim()) params.push([name, value]);
  return { params, extra: table.extra.slice() };
}

export function unquote(text: string): string {
  return text.length >= 2 && text.startsWith('"') && text.endsWith('"') ? text.slice(1, -1) : text;
}

export function quoteForParam(text: string): string {
  return text === "" ? "" : `"${text.replace(/"/g, "'")}"`;
}

// ---- model editing ----

export interface ModelEditState {
  rule: AttrRule;
  name: string;
  modelFile: string;
  value: string;
  value2: string;
  tables: Record<string, ParamTable>;
}

export function modelEditState(inst: Instance, def: Definition): ModelEditState {
  const rule = attributeRule(inst, def);
  const nameAttr = nameAttribute(inst, def, rule);
  const tables: Record<string, ParamTable> = {};
  for (const a of paramTableAttributes(rule)) tables[a] = parseParamList(effectiveAttr(inst, def, a));
  return {
    rule,
    name: effectiveAttr(inst, def, nameAttr),
    modelFile: effectiveAttr(inst, def, "ModelFile"),
    value: nameAttr === "Value" ? "" : effectiveAttr(inst, def, "Value"),
    value2: rule === "value" ? effectiveAttr(inst, def, "Value2") : "",
    tables,
  };
}

export function modelEditChanges(inst: Instance, def: Definition, state: ModelEditState): Record<string, string | null> {
  if (state.rule === "locked") return {};
  const nameAttr = nameAttribute(inst, def, state.rule);
  const out: Record<string, string | null> = { [nameAttr]: state.name.trim() };
  if (state.rule === "modelfile") {
    out.ModelFile = state.modelFile.trim();
    if (nameAttr !== "Value") out.Value = state.value.trim();
  } else out.Value2 = state.value2.trim();
  for (const a of paramTableAttributes(state.rule)) {
    const t = state.tables[a] ?? { params: [], extra: [] };
    out[a] = formatParamList({ params: t.params.filter(([n]) => n.trim()), extra: t.extra });
  }
  return out;
}

// ---- attribute rows ----

export interface AttributeRow {
  key: string;
  own: string;
  dflt: string | undefined;
  effective: string;
  windowId: number | undefined;
  readOnly: boolean;
}

const ROW_ORDER = ["value", "value2", "spicemodel", "spiceline", "spiceline2", "modelfile", "prefix"];
const ROW_SKIP = new Set(["instname", "description", "type"]);

export function attributeRows(inst: Instance, def: Definition): AttributeRow[] {
  const names: string[] = [];
  const seen = new Set<string>();
  for (const n of ["Value", ...(def ? def.attrs.map((a) => a[0]) : []), ...inst.attrs.map((a) => a[0])]) {
    const k = n.toLowerCase();
    if (seen.has(k) || ROW_SKIP.has(k)) continue;
    seen.add(k);
    names.push(n);
  }
  const rank = (n: string) => {
    const i = ROW_ORDER.indexOf(n.toLowerCase());
    return i < 0 ? ROW_ORDER.length : i;
  };
  const sorted = names.map((n, i) => [n, i] as const).sort((a, b) => rank(a[0]) - rank(b[0]) || a[1] - b[1]).map((e) => e[0]);
  const locked = prefixOf(inst, def).toUpperCase() === "X" && attributeRule(inst, def) === "locked";
  return sorted.map((key) => ({
    key,
    own: getAttr(inst.attrs, key) ?? "",
    dflt: defAttr(def, key),
    effective: effectiveAttr(inst, def, key),
    windowId: attrWindowId(key),
    readOnly: locked && ["value", "value2", "spicemodel"].includes(key.toLowerCase()),
  }));
}

// ---- windows ----

export function attrWindowId(name: string): number | undefined {
  const k = name.toLowerCase();
  const user = /^user([1-5])$/.exec(k);
  if (user) return 161 + Number(user[1]);
  return ATTR_WINDOWS[k];
}

const isShown = (w: WindowRec | undefined) => !!w && w.size > 0 && !readJust(w.just).hidden;

export function isAttrWindowVisible(inst: Instance, def: Definition, id: number): boolean {
  return isShown(effectiveWindows(inst as SymbolInst, def).find((w) => w.id === id));
}

export function newWindowPlace(windows: readonly WindowRec[]): { x: number; y: number; just: string } {
  let low: WindowRec | undefined;
  for (const w of windows) if (isShown(w) && (!low || w.y > low.y)) low = w;
  if (!low) return { x: 36, y: 0, just: "Left" };
  if (/^v/i.test(low.just)) return { x: low.x + 28, y: low.y, just: low.just };
  return { x: low.x, y: low.y + 28, just: low.just };
}

export function setAttrWindowVisible(inst: Instance, def: Definition, windows: readonly WindowRec[], id: number, visible: boolean): WindowRec[] {
  const asInst = { ...inst, windows: windows.slice() } as SymbolInst;
  if (isAttrWindowVisible(asInst, def, id) === visible) return windows.slice();
  const rest = windows.filter((w) => w.id !== id);
  if (!visible) return [...rest, { id, x: 0, y: 0, just: "Left", size: 0 }];
  if (isShown(def?.windows.find((w) => w.id === id))) return rest;
  const others = effectiveWindows({ ...asInst, windows: rest }, def).filter((w) => w.id !== id);
  return [...rest, { id, ...newWindowPlace(others), size: 2 }];
}

// ---- numbers ----

const SPICE_PREFIXES: [number, string][] = [
  [1e12, "T"], [1e9, "G"], [1e6, "Meg"], [1e3, "k"], [1, ""], [1e-3, "m"], [1e-6, "µ"], [1e-9, "n"], [1e-12, "p"], [1e-15, "f"],
];

export function spiceValueText(value: number, digits = 4): string {
  if (!Number.isFinite(value)) return String(value);
  if (value === 0) return "0";
  const [scale, prefix] = SPICE_PREFIXES.find(([s]) => s * 0.99999999 <= Math.abs(value)) ?? [1e-15, "f"];
  return plainPrecision(value / scale, digits) + prefix;
}

const round3 = (x: number) => Number(x.toPrecision(3));

export function nearestStandardValues(value: number, series: "E12" | "E24" | "E96"): { below: number; above: number; nearest: number } | undefined {
  if (!(value > 0) || !Number.isFinite(value)) return undefined;
  const list = E_SERIES[series];
  const d = 10 ** Math.floor(Math.log10(value));
  let below = list[0] * d;
  let above = 10 * d;
  for (const s of list) {
    const v = s * d;
    if (v <= value * (1 + 1e-9)) below = v;
    if (v >= value * (1 - 1e-9)) {
      above = v;
      break;
    }
  }
  below = round3(below);
  above = round3(above);
  const nearest = Math.abs(Math.log(value / below)) <= Math.abs(Math.log(above / value)) ? below : above;
  return { below, above, nearest };
}
