// The dialog of resistors, capacitors, inductors and ferrite beads: the value
// with its live hint and nearest standard values, the kind's SpiceLine
// parameters, and the SpiceLine text it writes.
import { useMemo, useState } from "react";
import { showModal } from "../dialogs/modal";
import { notify } from "../dialogs/toasts";
import type { SchematicRecord, SymbolInst } from "../schematic/records";
import { e96Series } from "../schematic/symbols";
import { classifyValue, spiceValue } from "../units/valueText";
import {
  type Definition, effectiveAttr, formatParamList, nearestStandardValues, type ParamTable, paramValue, parseParamList,
  quoteForParam, setParamValue, spiceValueText,
} from "./attributes";
import { type ComponentResult, ComponentFrame, ShowSwitch, useInstanceState, ValueField } from "./fields";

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
  power?: number;
  tolerance?: number;
}

/** The stock parts shown for a typed value: near it when asked, every filter word found, closest first. */
export function stockRows(parts: StockPart[], value: number | null, near: boolean, filter: string): StockPart[] {
  const words = filter.toLowerCase().split(/\s+/).filter(Boolean);
  const numeric = value !== null && value > 0;
  const out = parts.filter((p) => {
    if (near && numeric && Math.abs(Math.log(p.value / value)) > 0.11) return false;
    const hay = `${p.name} ${p.mfg} ${spiceValueText(p.value, 3)}`.toLowerCase();
    return words.every((w) => hay.includes(w));
  });
  if (numeric) out.sort((a, b) => Math.abs(Math.log(a.value / value)) - Math.abs(Math.log(b.value / value)));
  return out;
}

/** A resistor's table after choosing a stock part. */
export function applyStockResistor(table: ParamTable, p: StockPart): ParamTable {
  let t = table;
  t = setParamValue(t, "tol", p.tolerance !== undefined ? String(p.tolerance) : "");
  t = setParamValue(t, "pwr", p.power !== undefined ? String(p.power) : "");
  for (const k of ["mfg", "pn", "type"]) t = setParamValue(t, k, "");
  t = setParamValue(t, "mfg", quoteForParam(p.mfg));
  t = setParamValue(t, "pn", quoteForParam(p.name));
  return t;
}

export interface PassiveContext {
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
    if (typeof r === "string") {
      notify(r, { kind: "warn" });
      return;
    }
    close(r);
  };
  const stock = ["mfg", "pn", "type"].filter((k) => paramValue(table, k));
  const [picker, setPicker] = useState(false);
  const [filter, setFilter] = useState("");
  const [near, setNear] = useState(true);
  const e96 = useMemo(() => e96Series(), []);
  const rows = picker ? stockRows(e96, num, near, filter) : [];
  const side = picker && !behavioural && kind === "res" ? (
    <div className="parts-picker">
      <div className="parts-result"><b>Stock resistors</b><button type="button" className="vm-btn small" title="Hide parts list" onClick={() => setPicker(false)}>×</button></div>
      <input className="vm-input" aria-label="Filter parts" placeholder="Filter by value, part number, maker or type" value={filter} onChange={(e) => setFilter(e.target.value)} />
      <span className="parts-hint">{rows.length} parts</span>
      {num !== null && num > 0 && (
        <label className="parts-switch"><input type="checkbox" checked={near} onChange={(e) => setNear(e.target.checked)} /> Near {spiceValueText(num, 3)}Ω</label>
      )}
      <div className="semi-list" role="listbox" aria-label="Stock parts">
        {rows.slice(0, 500).map((p) => (
          <div key={p.value + p.name} role="option" aria-selected={false} className="pb-row" onClick={() => {
            setValue(spiceValueText(p.value, 3));
            setTable((t) => applyStockResistor(t, p));
          }}>
            {spiceValueText(p.value, 3)}Ω <span className="parts-hint">{p.mfg || "Standard"} · {p.power}W · {p.tolerance}%</span>
          </div>
        ))}
      </div>
    </div>
  ) : undefined;
  return (
    <ComponentFrame title={spec.title} inst={inst} def={def} sch={ctx.sch} state={state} side={side}
      onOk={() => finish(false)} onAll={ctx.all ? () => finish(true) : undefined} onCancel={() => close(null)}>
      <ValueField label={spec.label} unit={behavioural ? "" : spec.unit} value={value} change={setValue} wide autoFocus
        kind={milli} behavioural={spec.behavioural !== null} hint={spec.behavioural ? `Or a behavioural ${spec.behavioural}… expression` : undefined} />
      <ShowSwitch on={state.shown(3)} change={(v) => state.show(3, v)} />
      {(kind === "res" || kind === "cap") && num !== null && num > 0 && (
        <div className="parts-chips" role="group" aria-label="Nearest standard:">
          <span>Nearest standard:</span>
          {standardChips(num).map((c) => (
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
      {stock.length > 0 && (
        <div className="parts-stock">
          {paramValue(table, "mfg") && <span>Maker {paramValue(table, "mfg").replace(/^"|"$/g, "")}</span>}
          {paramValue(table, "pn") && <span>Part {paramValue(table, "pn").replace(/^"|"$/g, "")}</span>}
          {paramValue(table, "type") && <span>Type {paramValue(table, "type").replace(/^"|"$/g, "")}</span>}
          <button type="button" className="vm-btn small" onClick={() => setTable((t) => ["mfg", "pn", "type"].reduce((a, k) => setParamValue(a, k, ""), t))}>Forget the stock part</button>
        </div>
      )}
      {kind === "res" && !behavioural && (
        <button type="button" className="vm-btn small" onClick={() => setPicker(true)}> Choose a stock resistor…</button>
      )}
      <div className="parts-result">
        <code title="SpiceLine attribute">{spiceLine || "No extra parameters"}</code>
        <ShowSwitch on={state.shown(39)} change={(v) => state.show(39, v)} />
      </div>
    </ComponentFrame>
  );
}
