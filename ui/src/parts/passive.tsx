// The dialog of resistors, capacitors, inductors and ferrite beads: the value
// with its live hint and nearest standard values, the kind's SpiceLine
// parameters, and the SpiceLine text it writes.
import { useEffect, useMemo, useState } from "react";
import { prompt, showModal } from "../dialogs/modal";
import { notify } from "../dialogs/toasts";
import { engineApi } from "../host/host";
import type { SchematicRecord, SymbolInst } from "../schematic/records";
import { isPlainObject, settings, updateSettings } from "../settings/settings";
import { e96Series } from "../schematic/symbols";
import { classifyValue, spiceValue } from "../units/valueText";
import {
  type Definition, effectiveAttr, formatParamList, nearestStandardValues, type ParamTable, paramValue, parseParamList,
  quoteForParam, setParamValue, spiceValueText, unquote,
} from "./attributes";
import { type PartColumn, PartTable } from "./PartTable";
import { type ComponentResult, ComponentFrame, numericValue, ShowSwitch, useInstanceState, useSheetParameters, ValueField } from "./fields";
import { type ResultsSource } from "./results";

export type PassiveKind = "res" | "cap" | "ind" | "bead";

interface ParamSpec {
  key: string;
  label: string;
  unit: string;
  hint?: string;
  placeholder?: string;
}
interface PassiveSpec {
  title: string;
  label: string;
  unit: string;
  behavioural: string | null;
  params: ParamSpec[];
}

export const PASSIVES: Record<PassiveKind, PassiveSpec> = {
  res: {
    title: "Resistor", label: "Resistance", unit: "Ω", behavioural: "R=",
    params: [
      { key: "tol", label: "Tolerance", unit: "%", hint: "For the bill of materials" },
      { key: "pwr", label: "Power rating", unit: "W", hint: "For the stress report" },
      { key: "tc1", label: "Temp. coeff. 1", unit: "/°C" },
      { key: "tc2", label: "Temp. coeff. 2", unit: "/°C²" },
    ],
  },
  cap: {
    title: "Capacitor", label: "Capacitance", unit: "F", behavioural: "Q=",
    params: [
      { key: "V", label: "Voltage rating", unit: "V" },
      { key: "Irms", label: "RMS current rating", unit: "A" },
      { key: "Rser", label: "Series resistance (ESR)", unit: "Ω" },
      { key: "Lser", label: "Series inductance (ESL)", unit: "H" },
      { key: "Rpar", label: "Parallel resistance", unit: "Ω" },
      { key: "Cpar", label: "Parallel capacitance", unit: "F" },
    ],
  },
  ind: {
    title: "Inductor", label: "Inductance", unit: "H", behavioural: "Flux=",
    params: [
      { key: "Ipk", label: "Peak current rating", unit: "A" },
      { key: "Rser", label: "Series resistance", unit: "Ω", placeholder: "1m (default)" },
      { key: "Rpar", label: "Parallel resistance", unit: "Ω" },
      { key: "Cpar", label: "Parallel capacitance", unit: "F" },
    ],
  },
  bead: {
    title: "Ferrite bead", label: "Inductance", unit: "H", behavioural: null,
    params: [
      { key: "Ipk", label: "Rated current", unit: "A" },
      { key: "Rser", label: "DC resistance", unit: "Ω" },
      { key: "Rpar", label: "Parallel resistance", unit: "Ω", hint: "Sets the impedance peak" },
      { key: "Cpar", label: "Parallel capacitance", unit: "F" },
    ],
  },
};

/** The chips of the nearest E12, E24 and E96 values of a positive value. */
export function standardChips(value: number): { series: string; value: number; text: string; title: string; exact: boolean }[] {
  const out = [];
  for (const s of ["E12", "E24", "E96"] as const) {
    const r = nearestStandardValues(value, s);
    if (!r) continue;
    out.push({
      series: s, value: r.nearest, text: spiceValueText(r.nearest, 3),
      title: `${s}: ${spiceValueText(r.below, 3)} … ${spiceValueText(r.above, 3)}`,
      exact: Math.abs(r.nearest - value) <= 1e-6 * value,
    });
  }
  return out;
}

export interface StockPart {
  value: number;
  mfg: string;
  name: string;
  category?: string;
  values?: Record<string, number>;
  user?: boolean;
  power?: number;
  tolerance?: number;
}

const MAIN_KEY: Record<PassiveKind, string> = { res: "r", cap: "c", ind: "l", bead: "l" };
const LIST_NAME: Record<PassiveKind, [string, string]> = {
  res: ["resistors", "resistor"], cap: ["capacitors", "capacitor"], ind: ["inductors", "inductor"], bead: ["ferrite beads", "ferrite bead"],
};

/** A part of the component database (or the user's list) as a stock row; none without a usable main value. */
export function stockPart(kind: PassiveKind, p: Record<string, unknown>): StockPart | null {
  const raw = (p.values && typeof p.values === "object" ? p.values : {}) as Record<string, unknown>;
  const values: Record<string, number> = {};
  for (const [k, v] of Object.entries(raw)) if (typeof v === "number" && Number.isFinite(v)) values[k.toLowerCase()] = v;
  const value = values[MAIN_KEY[kind]];
  if (!(value > 0)) return null;
  return {
    value, values, mfg: String(p.mfg ?? ""), name: String(p.name ?? ""), category: p.category ? String(p.category) : undefined,
    user: !!p.user, power: values.power, tolerance: values.tol,
  };
}

export interface StockList {
  parts: StockPart[];
  source: string;
  error?: string;
}

/** The user's own parts of a kind, kept in the settings. */
function myStock(kind: PassiveKind): StockPart[] {
  const mine = settings.get().ext.myParts;
  const list = isPlainObject(mine) && Array.isArray(mine[kind]) ? (mine[kind] as Record<string, unknown>[]) : [];
  return list.map((p) => stockPart(kind, { ...p, user: true })).filter((p): p is StockPart => !!p);
}

/**
 * The stock list of a kind: the library's database, then the user's parts.
 * Resistors fall back to the E96 series when the list isn't the LTspice one.
 */
export async function loadStock(kind: PassiveKind, ask: (kind: string) => Promise<unknown> = (k) =>
  engineApi.componentParts(settings.get().ltspiceLib.trim() || null, k)): Promise<StockList> {
  let answer: { source: string; parts: StockPart[] };
  try {
    const r = (await ask(kind)) as { source?: unknown; parts?: unknown };
    const parts = (Array.isArray(r?.parts) ? (r.parts as Record<string, unknown>[]) : []).map((p) => stockPart(kind, p)).filter((p): p is StockPart => !!p);
    answer = { source: String(r?.source ?? "none"), parts };
  } catch (e) {
    const error = e instanceof Error ? e.message : String(e);
    return { parts: [...(kind === "res" ? e96Series() : []), ...myStock(kind)], source: kind === "res" ? "starter" : "none", error };
  }
  if (kind === "res" && (answer.source !== "ltspice" || !answer.parts.length)) answer = { source: "starter", parts: e96Series() };
  return { parts: [...answer.parts, ...myStock(kind)], source: answer.source };
}

/** The note naming where a stock list comes from (none for resistors and the LTspice library). */
export function stockNote(kind: PassiveKind, source: string): string | null {
  if (kind === "res" || source === "ltspice") return null;
  const name = LIST_NAME[kind][0];
  if (source === "starter") return `Velmora starter ${name}: first-order fits from datasheet figures. Set the LTspice library folder in Settings › Symbol library for the full lists.`;
  return `No ${name} list available. Set the LTspice library folder in Settings › Symbol library.`;
}

/** A ferrite bead's impedance magnitude at a frequency, from its L, Rser, Rpar and Cpar. */
export function beadImpedance(v: Record<string, number>, f: number): number {
  const w = 2 * Math.PI * f;
  let re = 0;
  let im = 0;
  const r = v.rser ?? 0;
  const x = w * (v.l ?? 0);
  const d = r * r + x * x;
  if (d > 0) [re, im] = [re + r / d, im - x / d];
  if (v.rpar) re += 1 / v.rpar;
  if (v.cpar) im += w * v.cpar;
  const mag = Math.hypot(re, im);
  return mag === 0 ? Infinity : 1 / mag;
}

/** The stock parts shown for a typed value: near it when asked, every filter word found, closest first. */
export function stockRows(parts: StockPart[], value: number | null, near: boolean, filter: string): StockPart[] {
  const words = filter.toLowerCase().split(/\s+/).filter(Boolean);
  const numeric = value !== null && value > 0;
  const out = parts.filter((p) => {
    if (near && numeric && Math.abs(Math.log(p.value / value)) > 0.11) return false;
    const hay = `${p.name} ${p.mfg} ${p.category ?? ""} ${spiceValueText(p.value, 3)}`.toLowerCase();
    return words.every((w) => hay.includes(w));
  });
  if (numeric) out.sort((a, b) => Math.abs(Math.log(a.value / value)) - Math.abs(Math.log(b.value / value)));
  return out;
}

const quoted = (t: string) => quoteForParam(t);

/** The parameter table after choosing a stock part: its ratings, and its maker, number and (capacitors) type. */
export function applyStock(kind: PassiveKind, table: ParamTable, p: StockPart): ParamTable {
  const v = p.values ?? {};
  const num = (x: number | undefined) => (x === undefined ? "" : spiceValueText(x, 4));
  let t = table;
  if (kind === "res") {
    t = setParamValue(t, "tol", p.tolerance !== undefined ? String(p.tolerance) : "");
    t = setParamValue(t, "pwr", p.power !== undefined ? String(p.power) : "");
  } else if (kind === "cap") {
    for (const [k, key] of [["V", "v"], ["Irms", "irms"], ["Rser", "rser"], ["Lser", "lser"]]) t = setParamValue(t, k, num(v[key]));
    t = setParamValue(setParamValue(t, "Rpar", ""), "Cpar", "");
  } else {
    for (const [k, key] of [["Ipk", "ipk"], ["Rser", "rser"], ["Rpar", "rpar"], ["Cpar", "cpar"]]) t = setParamValue(t, k, num(v[key]));
  }
  for (const k of ["mfg", "pn", "type"]) t = setParamValue(t, k, "");
  t = setParamValue(t, "mfg", quoted(p.mfg));
  t = setParamValue(t, "pn", quoted(p.name));
  if (kind === "cap") t = setParamValue(t, "type", quoted(p.category ?? ""));
  return t;
}

/** The user part that "Add to my parts" stores: the value and the kind's numeric parameters. */
export function myPart(kind: PassiveKind, name: string, value: number, table: ParamTable): Record<string, unknown> {
  const read = (k: string) => spiceValue(paramValue(table, k));
  const values: Record<string, number> = { [MAIN_KEY[kind]]: value };
  const keys: [string, string][] = kind === "cap" ? [["v", "V"], ["irms", "Irms"], ["rser", "Rser"], ["lser", "Lser"]]
    : kind === "res" ? [["power", "pwr"], ["tol", "tol"]] : [["ipk", "Ipk"], ["rser", "Rser"], ["rpar", "Rpar"], ["cpar", "Cpar"]];
  for (const [key, param] of keys) {
    const v = read(param);
    if (v !== null) values[key] = v;
  }
  return { name, mfg: unquote(paramValue(table, "mfg")) || "My parts", category: unquote(paramValue(table, "type")), values };
}

/** Remembers a part under its kind in the user's list, replacing one of the same name and maker. */
export function addMyPart(kind: PassiveKind, part: Record<string, unknown>): void {
  const ext = settings.get().ext;
  const mine = isPlainObject(ext.myParts) ? ext.myParts : {};
  const list = Array.isArray(mine[kind]) ? (mine[kind] as Record<string, unknown>[]) : [];
  const same = (p: Record<string, unknown>) => String(p.name).toLowerCase() === String(part.name).toLowerCase() && p.mfg === part.mfg;
  updateSettings({ ext: { ...ext, myParts: { ...mine, [kind]: [...list.filter((p) => !same(p)), { ...part, user: true }] } } });
}

/** A resistor's table after choosing a stock part. */
export const applyStockResistor = (table: ParamTable, p: StockPart) => applyStock("res", table, p);

/** The stock table's columns of a kind. */
export function stockColumns(kind: PassiveKind): PartColumn<StockPart>[] {
  const v = (p: StockPart, k: string) => (k === "power" ? p.power : k === "tol" ? p.tolerance : p.values?.[k]);
  const n = (key: string, label: string, unit: string, value = (p: StockPart) => v(p, key)): PartColumn<StockPart> => ({
    key, label, align: "right", width: 70, sortValue: value,
    text: (p) => { const x = value(p); return x === undefined || !Number.isFinite(x) ? "" : spiceValueText(x, 3) + unit; },
  });
  const main = n("main", kind === "res" ? "R" : kind === "cap" ? "C" : "L", PASSIVES[kind].unit, (p) => p.value);
  const maker = (label: string): PartColumn<StockPart> => ({
    key: "mfg", label, text: (p) => (p.mfg || (kind === "res" ? "Standard" : p.user ? "mine" : "")) + (p.user ? " ★" : ""), sortValue: (p) => p.mfg,
  });
  const pn: PartColumn<StockPart> = { key: "pn", label: "Part number", text: (p) => p.name, sortValue: (p) => p.name };
  switch (kind) {
    case "res": return [main, maker("Series / maker"), pn, n("power", "Power", "W"), { key: "tol", label: "Tol.", width: 56, align: "right", text: (p) => (p.tolerance === undefined ? "" : p.tolerance + "%"), sortValue: (p) => p.tolerance }];
    case "cap": return [main, maker("Maker"), pn, { key: "type", label: "Type", width: 70, text: (p) => p.category ?? "", sortValue: (p) => p.category ?? "" }, n("v", "V", "V"), n("rser", "ESR", "Ω")];
    case "ind": return [main, maker("Maker"), pn, n("ipk", "Ipk", "A"), n("rser", "Rser", "Ω")];
    case "bead": return [pn, maker("Maker"), n("z", "Z@100MHz", "Ω", (p) => beadImpedance(p.values ?? {}, 100e6)), n("ipk", "Ipk", "A"), n("rser", "Rdc", "Ω")];
  }
}

export interface PassiveContext extends ResultsSource {
  sch?: SchematicRecord;
  all?: boolean;
}

export function openPassiveDialog(kind: PassiveKind, inst: SymbolInst, def: Definition, ctx: PassiveContext = {}): Promise<ComponentResult | null> {
  return showModal((close: (v: ComponentResult | null) => void) => <PassiveBody kind={kind} inst={inst} def={def} ctx={ctx} close={close} />);
}

function PassiveBody({ kind, inst, def, ctx, close }: { kind: PassiveKind; inst: SymbolInst; def: Definition; ctx: PassiveContext; close: (v: ComponentResult | null) => void }) {
  const spec = PASSIVES[kind];
  const state = useInstanceState(inst, def);
  const first = useMemo(() => ({ value: effectiveAttr(inst, def, "Value"), table: parseParamList(effectiveAttr(inst, def, "SpiceLine"), effectiveAttr(inst, def, "SpiceLine2")) }), [inst, def]);
  const [value, setValue] = useState(first.value);
  const [table, setTable] = useState<ParamTable>(first.table);
  const behavioural = classifyValue(value) === "behavioural" && spec.behavioural !== null;
  const num = spiceValue(value);
  // The standard values are offered for a braced expression too, once the sheet's parameters evaluate it.
  const env = useSheetParameters(ctx.sch);
  const standard = numericValue(value, env);
  const spiceLine = formatParamList(table);
  const milli = kind === "bead" ? "ind" : kind;
  const setParam = (key: string, v: string) => setTable((t) => setParamValue(t, key, v));
  const hasWord = (w: string) => table.extra.some((x) => x.toLowerCase() === w);
  const setWord = (w: string, on: boolean) => setTable((t) => ({ ...t, extra: on ? [...t.extra.filter((x) => x.toLowerCase() !== w), w] : t.extra.filter((x) => x.toLowerCase() !== w) }));
  const fileBase = state.symbol.split(/[\\/]/).pop()!.toLowerCase();
  const finish = (all: boolean) => {
    const changes: Record<string, string | null> = {};
    if (value.trim() !== first.value) changes.Value = value.trim();
    // Parameters read and written back unchanged keep their text as it was.
    if (spiceLine !== formatParamList(first.table)) {
      changes.SpiceLine = spiceLine;
      changes.SpiceLine2 = null;
    }
    const r = state.finish(changes, all);
    if (typeof r === "string") return;
    close(r);
  };
  const stockInfo = ["mfg", "pn", "type"].filter((k) => paramValue(table, k));
  const [picker, setPicker] = useState(false);
  const [filter, setFilter] = useState("");
  const [near, setNear] = useState(true);
  const addToMine = async () => {
    const pn = unquote(paramValue(table, "pn"));
    const answer = await prompt("Add to my parts", "Part number or name", pn || `${spec.title} ${value.trim()}`);
    if (!answer || !answer.trim()) return;
    if (num === null) return void notify("Enter a numeric value first.", { kind: "warn" });
    addMyPart(kind, myPart(kind, answer.trim(), num, table));
    setStock(null);
    notify(`Saved ${answer.trim()} to My parts.`, { kind: "success", duration: 2000 });
  };
  const choose = (p: StockPart) => {
    setValue(spiceValueText(p.value, 3));
    setTable((t) => applyStock(kind, t, p));
  };
  const [stock, setStock] = useState<StockList | null>(null);
  useEffect(() => {
    if (!picker || stock) return;
    let live = true;
    void loadStock(kind).then((l) => live && setStock(l));
    return () => void (live = false);
  }, [picker, stock, kind]);
  const rows = picker && stock ? stockRows(stock.parts, num, near && kind !== "bead", filter) : [];
  const note = stock ? stockNote(kind, stock.source) : null;
  const side = picker && !behavioural ? (
    <div className="parts-picker">
      <div className="parts-result"><b>Stock {LIST_NAME[kind][0]}</b><button type="button" className="vm-btn small" title="Hide parts list" onClick={() => setPicker(false)}>×</button></div>
      {note && <div className="parts-note">{note}</div>}
      {stock?.error && <div className="parts-warning">{stock.error}</div>}
      {!stock && <div className="parts-hint"> Loading parts…</div>}
      <input className="vm-input" aria-label="Filter parts" placeholder="Filter by value, part number, maker or type" value={filter} onChange={(e) => setFilter(e.target.value)} />
      <span className="parts-hint">{rows.length} parts</span>
      {num !== null && num > 0 && kind !== "bead" && (
        <label className="parts-switch"><input type="checkbox" checked={near} onChange={(e) => setNear(e.target.checked)} /> Near {spiceValueText(num, 3)}{spec.unit}</label>
      )}
      <PartTable label="Stock parts" rows={rows} columns={stockColumns(kind)} select={choose} pick={choose} rowKey={(p, i) => p.name + p.mfg + p.value + i}
        rank={num !== null && num > 0 ? (p) => Math.abs(Math.log(p.value / num)) : undefined} />
    </div>
  ) : undefined;
  return (
    <ComponentFrame title={spec.title} inst={inst} def={def} sch={ctx.sch} state={state} side={side} results={ctx.results}
      onOk={() => finish(false)} onAll={ctx.all ? () => finish(true) : undefined} onCancel={() => close(null)}>
      <ValueField label={spec.label} unit={behavioural ? "" : spec.unit} value={value} change={setValue} wide autoFocus
        kind={milli} behavioural={spec.behavioural !== null} hint={spec.behavioural ? `Or a behavioural ${spec.behavioural}… expression` : undefined} />
      <ShowSwitch on={state.shown(3)} change={(v) => state.show(3, v)} />
      {(kind === "res" || kind === "cap") && standard !== null && standard > 0 && (
        <div className="parts-chips" role="group" aria-label="Nearest standard:">
          <span>Nearest standard:</span>
          {standardChips(standard).map((c) => (
            <button key={c.series} type="button" className={"parts-chip" + (c.exact ? " exact" : "")} title={c.title} onClick={() => setValue(c.text)}>
              {c.series} {c.text}
            </button>
          ))}
        </div>
      )}
      {kind === "ind" && !paramValue(table, "Rser").trim() && (
        <div className="parts-note" title="The simulator adds this series resistance when Rser is blank">Rser blank: 1 mΩ is added. Enter 0 for an ideal inductor.</div>
      )}
      <div className="parts-grid">
        {spec.params.map((p) => (
          <ValueField key={p.key} label={p.label} unit={p.unit} value={paramValue(table, p.key)} change={(v) => setParam(p.key, v)}
            hint={p.hint} placeholder={p.placeholder} kind="other" />
        ))}
      </div>
      {kind === "res" && (
        <label className="parts-switch">
          <input type="checkbox" checked={hasWord("noiseless")} onChange={(e) => setWord("noiseless", e.target.checked)} />
          <span>Noiseless (leave out of noise analysis)</span>
        </label>
      )}
      {kind === "ind" && (fileBase === "ind" || fileBase === "ind2") && (
        <label className="parts-switch" title="Swaps the symbol between ind and ind2 (with a phase dot for coupled inductors)">
          <input type="checkbox" checked={fileBase === "ind2"}
            onChange={(e) => state.setSymbol(state.symbol.replace(/ind2?$/i, e.target.checked ? "ind2" : "ind"))} />
          <span>Show phase dot</span>
        </label>
      )}
      {stockInfo.length > 0 && (
        <div className="parts-stock">
          {paramValue(table, "mfg") && <span>Maker {paramValue(table, "mfg").replace(/^"|"$/g, "")}</span>}
          {paramValue(table, "pn") && <span>Part {paramValue(table, "pn").replace(/^"|"$/g, "")}</span>}
          {paramValue(table, "type") && <span>Type {paramValue(table, "type").replace(/^"|"$/g, "")}</span>}
          <button type="button" className="vm-btn small" onClick={() => setTable((t) => ["mfg", "pn", "type"].reduce((a, k) => setParamValue(a, k, ""), t))}>Forget the stock part</button>
        </div>
      )}
      {!behavioural && (
        <button type="button" className="vm-btn small" onClick={() => setPicker(true)}> Choose a stock {LIST_NAME[kind][1]}…</button>
      )}
      {!behavioural && (
        <button type="button" className="vm-btn small" title="Remember these values as a part in My parts" onClick={() => void addToMine()}> Add to my parts…</button>
      )}
      <div className="parts-result">
        <code title="SpiceLine attribute">{spiceLine || "No extra parameters"}</code>
        <ShowSwitch on={state.shown(39)} change={(v) => state.show(39, v)} />
      </div>
    </ComponentFrame>
  );
}
