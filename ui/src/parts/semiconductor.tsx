// The dialog of diodes and transistors: the model name chosen from the
// sheet's own .model statements and the component database, with a status
// line saying where the name is defined, and the other instance parameters.
import { useEffect, useMemo, useRef, useState } from "react";
import { showModal } from "../dialogs/modal";
import type { SchematicRecord, SymbolInst, SymbolPin } from "../schematic/records";
import { databaseParts, includedLibraryParts, userParts } from "../schematic/parts";
import type { ModelPart } from "../schematic/symbols";
import { type Definition, effectiveAttr, formatParamList, type ParamTable, paramValue, parseParamList, prefixOf, setParamValue, spiceValueText } from "./attributes";
import { type PartColumn, PartTable } from "./PartTable";
import { type ComponentResult, ComponentFrame, ShowSwitch, useInstanceState, ValueField } from "./fields";
import { type ResultsSource } from "./results";

export type SemiKind = "diode" | "bjt" | "mos" | "jfet";
type DbKind = "dio" | "bjt" | "mos" | "jft";

export const SEMI: Record<SemiKind, { title: string; db: DbKind; types: string[]; list: string }> = {
  diode: { title: "Diode", db: "dio", types: ["D"], list: "diode models" },
  bjt: { title: "Bipolar transistor", db: "bjt", types: ["NPN", "PNP"], list: "transistor models" },
  mos: { title: "MOSFET", db: "mos", types: ["VDMOS", "NMOS", "PMOS"], list: "MOSFET models" },
  jfet: { title: "JFET", db: "jft", types: ["NJF", "PJF"], list: "JFET models" },
};

const P_TYPES = new Set(["PNP", "PJF", "PMOS"]);

/** The diode type filter's choices: value and label. */
export const DIODE_TYPES: [string, string][] = [
  ["", "All"], ["silicon", "Silicon"], ["schottky", "Schottky"], ["zener", "Zener"], ["led", "LED"], ["fastrecovery", "Fast recovery"], ["varactor", "Varactor"], ["tvs", "TVS"],
];

/** The diode type a symbol file's name suggests (a Schottky symbol lists Schottky diodes). */
export function diodeTypeOf(symbol: string): string {
  const file = (symbol.split(/[\\/]/).pop() ?? symbol).toLowerCase();
  return ["schottky", "zener", "led", "varactor", "tvs"].find((t) => file.includes(t)) ?? "";
}

const num = (m: ModelPart, k: string) => {
  const v = (m as { values?: Record<string, unknown> }).values?.[k];
  return typeof v === "number" && Number.isFinite(v) ? v : undefined;
};
const numCol = (key: string, label: string, unit: string): PartColumn<ModelPart> => ({
  key, label, align: "right", width: 70, sortValue: (m) => num(m, key), text: (m) => (num(m, key) === undefined ? "" : spiceValueText(num(m, key)!, 3) + unit),
});

/** The model list's columns for a kind: part, maker or file, then the kind's figures. */
export function modelColumns(kind: SemiKind): PartColumn<ModelPart>[] {
  const cols: PartColumn<ModelPart>[] = [
    { key: "name", label: "Part", text: (m) => <b>{m.name}</b>, sortValue: (m) => m.name },
    { key: "mfg", label: "Maker / file", text: (m) => (m.user ? (m.mfg || "user") + " ★" : m.mfg ?? m.source), sortValue: (m) => m.mfg ?? m.source },
  ];
  const pol = (label: string, text: (m: ModelPart) => string): PartColumn<ModelPart> => ({ key: "pol", label, width: 70, text, sortValue: text });
  switch (kind) {
    case "diode": return [...cols, { key: "type", label: "Type", width: 90, text: (m) => m.category ?? "", sortValue: (m) => m.category ?? "" }, numCol("vbr", "Vbr", "V"), numCol("iave", "Iavg", "A")];
    case "bjt": return [...cols, pol("Type", (m) => m.modelType ?? ""), numCol("vceo", "Vceo", "V"), numCol("ic", "Ic", "A")];
    case "mos": return [...cols, pol("Ch.", (m) => m.polarity ?? ""), numCol("vds", "Vds", "V"), numCol("ron", "Ron", "Ω"), numCol("qg", "Qg", "C")];
    case "jfet": return [...cols, pol("Type", (m) => m.modelType ?? "")];
  }
}

/** A 4-terminal MOSFET's geometry, kept in Value2: key, label, unit. */
export const GEOMETRY: [string, string, string][] = [
  ["l", "Length (L)", "m"], ["w", "Width (W)", "m"], ["ad", "Drain area (AD)", "m²"], ["as", "Source area (AS)", "m²"],
  ["pd", "Drain perimeter (PD)", "m"], ["ps", "Source perimeter (PS)", "m"], ["m", "Parallel devices (M)", ""],
];

/** The sheet's own .model statements of the given types. */
export function sheetModels(sch: SchematicRecord | undefined, kind: SemiKind): ModelPart[] {
  const out: ModelPart[] = [];
  for (const t of sch?.texts ?? []) {
    if (t.kind !== "directive") continue;
    for (const line of t.text.split(/\r?\n/)) {
      const m = /^\s*\.model\s+(\S+)\s+(?:ako:\S+\s+)?([A-Za-z]+)/i.exec(line);
      if (!m || !SEMI[kind].types.includes(m[2].toUpperCase())) continue;
      const type = m[2].toUpperCase();
      const polarity = type === "VDMOS" ? (/\bpchan\b/i.test(line) ? "P" : "N") : type === "D" ? "" : P_TYPES.has(type) ? "P" : "N";
      out.push({ name: m[1], kind: SEMI[kind].db, modelType: type, polarity, mfg: "This schematic", source: "sheet" });
    }
  }
  return out;
}

// The sheet's own models and those of its libraries pass the type filters.
const OWN_SOURCES = (m: ModelPart) => m.source === "sheet" || (m.source !== "LTspice" && m.source !== "starter" && m.source !== "My parts");

const polarityOf = (p: ModelPart) => (p.polarity ?? (P_TYPES.has((p.modelType ?? "").toUpperCase()) ? "P" : (p.modelType ?? "") ? "N" : "")).toUpperCase().slice(0, 1);

/**
 * The models shown for a polarity filter ("" for both) and filter words. A
 * MOSFET symbol's pins choose between VDMOS and 4-terminal models, except
 * for the sheet's own models.
 */
export function shownModels(models: ModelPart[], polarity: string, words: string, mosPins?: number, diodeType = ""): ModelPart[] {
  const ws = words.toLowerCase().split(/\s+/).filter(Boolean);
  return models.filter((m) => {
    if (diodeType && m.kind === "dio" && !OWN_SOURCES(m) && (m.category ?? "").toLowerCase() !== diodeType) return false;
    if (polarity && polarityOf(m) && polarityOf(m) !== polarity) return false;
    if (mosPins !== undefined && !OWN_SOURCES(m) && m.kind === "mos") {
      const vd = (m.modelType ?? "").toUpperCase() === "VDMOS";
      if (mosPins >= 4 ? vd : !vd) return false;
    }
    const hay = `${m.name} ${m.mfg ?? ""} ${m.category ?? ""}`.toLowerCase();
    return ws.every((w) => hay.includes(w));
  });
}

/** The line under the model field. */
export function modelStatus(kind: SemiKind, name: string, models: ModelPart[]): { text?: string; warning?: string } {
  const n = name.trim();
  if (!n) return {};
  const hit = models.find((m) => m.name.toLowerCase() === n.toLowerCase());
  const title = SEMI[kind].title.toLowerCase();
  if (hit) {
    if (hit.source === "sheet") return { text: "Defined by a .model in this schematic" };
    return { text: `From the ${hit.source === "starter" ? "starter " : ""}${title} list${hit.mfg ? " · " + hit.mfg : ""}` };
  }
  if (SEMI[kind].types.includes(n.toUpperCase())) return { text: `The simulator's default ${title} model` };
  return { warning: "Not in the lists: it must be defined by a .model or an included library" };
}

type SemiContext = ResultsSource & { sch?: SchematicRecord; schematicDir?: string | null; all?: boolean; libraries?: () => Promise<ModelPart[]> };

/** The symbol's pins by their order number (unnumbered last) beside the subcircuit's, "—" where one side runs out. */
export function pinOrder(symbolPins: SymbolPin[], subPins: string[]): [string, string][] {
  const numbered = (p: SymbolPin) => Number.isFinite(p.order) && p.order > 0;
  const sorted = symbolPins.map((p, i) => ({ p, i }))
    .sort((a, b) => (numbered(a.p) ? (numbered(b.p) ? a.p.order - b.p.order : -1) : numbered(b.p) ? 1 : 0) || a.i - b.i)
    .map((x) => x.p.name);
  const n = Math.max(sorted.length, subPins.length);
  return Array.from({ length: n }, (_, i) => [sorted[i] ?? "—", subPins[i] ?? "—"]);
}

function PinOrder({ def, sub }: { def: Definition; sub: ModelPart }) {
  const own = def ? def.pins : [];
  const theirs = sub.pinNames ?? [];
  const rows = pinOrder(own, theirs);
  return (
    <div className="parts-pin-order" aria-label="Pin order">
      {own.length !== theirs.length
        ? <div className="parts-warning">The symbol has {own.length} pins but {sub.name} has {theirs.length}.</div>
        : <div className="parts-hint">Pin order (symbol → subcircuit):</div>}
      <div className="parts-pin-rows mono">{rows.map(([a, b], i) => <div key={i}>{a} → {b}</div>)}</div>
    </div>
  );
}

/** The subcircuit a name calls, when no model of the lists has that name but an included library defines it. */
export function subcircuitCall(name: string, models: ModelPart[]): ModelPart | undefined {
  const n = name.trim().toLowerCase();
  if (!n || models.some((m) => m.kind !== "subckt" && m.name.toLowerCase() === n)) return undefined;
  return models.find((m) => m.kind === "subckt" && m.name.toLowerCase() === n);
}

export function openSemiconductorDialog(kind: SemiKind, inst: SymbolInst, def: Definition, ctx: SemiContext = {},
  load: (k: DbKind) => Promise<ModelPart[]> = databaseParts): Promise<ComponentResult | null> {
  const c = { ...ctx, libraries: ctx.libraries ?? (ctx.sch ? () => includedLibraryParts(ctx.sch!, ctx.schematicDir ?? null) : undefined) };
  return showModal((close: (v: ComponentResult | null) => void) => <SemiBody kind={kind} inst={inst} def={def} ctx={c} load={load} close={close} />);
}

function SemiBody({ kind, inst, def, ctx, load, close }: { kind: SemiKind; inst: SymbolInst; def: Definition; ctx: SemiContext; load: (k: DbKind) => Promise<ModelPart[]>; close: (v: ComponentResult | null) => void }) {
  const spec = SEMI[kind];
  const state = useInstanceState(inst, def);
  const first = useMemo(() => ({ value: effectiveAttr(inst, def, "Value"), line: effectiveAttr(inst, def, "SpiceLine") }), [inst, def]);
  const [name, setName] = useState(first.value);
  const [line, setLine] = useState(first.line);
  const [filter, setFilter] = useState("");
  const defPrefix = def ? (def.attrs.find((a) => a[0].toLowerCase() === "prefix")?.[1] ?? "").trim().toUpperCase() : "";
  const [polarity, setPolarity] = useState(/^[QMJ][NP]$/.test(defPrefix) ? defPrefix[1] : "");
  const [db, setDb] = useState<ModelPart[] | null>(null);
  const [error, setError] = useState<string | null>(null);
  useEffect(() => {
    let live = true;
    load(spec.db).then((p) => live && setDb(p), (e) => live && (setDb([]), setError(e instanceof Error ? e.message : String(e))));
    return () => void (live = false);
  }, [spec.db, load]);
  const [libs, setLibs] = useState<ModelPart[]>([]);
  useEffect(() => {
    let live = true;
    ctx.libraries?.().then((p) => live && setLibs(p.filter((m) => m.kind === spec.db || m.kind === "subckt")), () => undefined);
    return () => void (live = false);
  }, [ctx, spec.db]);
  const models = useMemo(() => [...sheetModels(ctx.sch, kind), ...libs, ...(db ?? []), ...userParts(spec.db)], [ctx.sch, kind, libs, db, spec.db]);
  const sub = subcircuitCall(name, models);
  const pins = def ? def.pins.length : 4;
  const [diodeType, setDiodeType] = useState(() => (kind === "diode" ? diodeTypeOf(inst.name) : ""));
  const shown = useMemo(() => shownModels(models, polarity, filter, kind === "mos" ? pins : undefined, diodeType), [models, polarity, filter, kind, pins, diodeType]);
  const geometry = kind === "mos" && pins >= 4;
  const [geo, setGeo] = useState<ParamTable>(() => parseParamList(effectiveAttr(inst, def, "Value2")));
  const [geoOpen, setGeoOpen] = useState(() => effectiveAttr(inst, def, "Value2").trim() !== "");
  const status = modelStatus(kind, name, models);
  const hit = models.find((m) => m.name.toLowerCase() === name.trim().toLowerCase());
  const statement = (hit as { model?: string } | undefined)?.model ?? "";
  // A double click picks the model and finishes as OK does.
  const pickRef = useRef<string | null>(null);
  useEffect(() => {
    if (pickRef.current !== null && pickRef.current === name) {
      pickRef.current = null;
      finish(false);
    }
  });
  const finish = (all: boolean) => {
    const changes: Record<string, string | null> = {};
    if (name.trim() !== first.value) changes.Value = name.trim();
    if (line.trim() !== first.line) changes.SpiceLine = line.trim();
    // Geometry read and written back unchanged keeps its text as it was.
    const geoText = formatParamList(geo);
    if (geometry && geoText !== formatParamList(parseParamList(effectiveAttr(inst, def, "Value2")))) changes.Value2 = geoText;
    const isX = prefixOf(inst, def).toUpperCase() === "X";
    if (sub && !isX) changes.Prefix = "X";
    else if (!sub && isX && defPrefix !== "X" && changes.Value !== undefined) changes.Prefix = null;
    const r = state.finish(changes, all);
    if (typeof r === "string") return;
    close(r);
  };
  return (
    <ComponentFrame title={spec.title} inst={inst} def={def} sch={ctx.sch} state={state} width={780} results={ctx.results}
      onOk={() => finish(false)} onAll={ctx.all ? () => finish(true) : undefined} onCancel={() => close(null)}>
      <ValueField label="Model" unit="" numeric={false} wide autoFocus placeholder={spec.types[0]} value={name} change={setName} />
      {sub ? <><div className="parts-hint">Subcircuit in {sub.source}: netlisted as an X instance <span className="parts-badge">Prefix X</span></div><PinOrder def={def} sub={sub} /></>
        : status.warning ? <div className="parts-warning">{status.warning}</div> : status.text ? <div className="parts-hint">{status.text}</div> : null}
      <ShowSwitch on={state.shown(3)} change={(v) => state.show(3, v)} />
      <div className="pb-search">
        <input className="vm-input" aria-label="Filter models" placeholder="Filter by part, maker or file" value={filter} onChange={(e) => setFilter(e.target.value)} />
        <span className="pb-count">{db ? `${shown.length} models` : "loading…"}</span>
        {kind === "diode" && (
          <select className="vm-input" aria-label="Diode type" value={diodeType} onChange={(e) => setDiodeType(e.target.value)}>
            {DIODE_TYPES.map(([v, l]) => <option key={v} value={v}>{l}</option>)}
          </select>
        )}
        {kind !== "diode" && (
          <select className="vm-input" aria-label="Polarity" value={polarity} onChange={(e) => setPolarity(e.target.value)}>
            <option value="">Both</option>
            <option value="N">{kind === "bjt" ? "NPN" : "N-channel"}</option>
            <option value="P">{kind === "bjt" ? "PNP" : "P-channel"}</option>
          </select>
        )}
      </div>
      {error && <div className="parts-warning">{error}</div>}
      <PartTable label={spec.list} rows={shown} columns={modelColumns(kind)} selected={shown.find((m) => m.name === name) ?? null}
        select={(m) => setName(m.name)} pick={(m) => { setName(m.name); pickRef.current = m.name; }} rowKey={(m, i) => m.source + m.name + (m.mfg ?? "") + i} />
      {statement && <pre className="semi-statement" title="Model statement">{statement}</pre>}
      {geometry && (
        <details className="semi-geometry" open={geoOpen} onToggle={(e) => setGeoOpen((e.target as HTMLDetailsElement).open)}>
          <summary> Geometry (L, W, areas…) <code>{formatParamList(geo)}</code></summary>
          <div className="semi-geo-grid">
            {GEOMETRY.map(([key, label, unit]) => (
              <ValueField key={key} label={label} unit={unit} value={paramValue(geo, key)} change={(v) => setGeo((t) => setParamValue(t, key, v))} />
            ))}
          </div>
          <div className="parts-result">
            <span className="parts-note">Geometry is written to Value2.</span>
            <ShowSwitch on={state.shown(123)} change={(v) => state.show(123, v)} />
          </div>
        </details>
      )}
      <ValueField label="Other instance parameters" unit="" numeric={false} placeholder={kind === "mos" ? "m=2" : "area=2 temp=50"} value={line} change={setLine} />
      <ShowSwitch on={state.shown(39)} change={(v) => state.show(39, v)} />
    </ComponentFrame>
  );
}
