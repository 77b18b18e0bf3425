// Shared pieces of the component dialogs: the value field with its live hint,
// the "Show on schematic" switch, and the frame (name, footer) they sit in.
import { createContext, type ReactNode, useContext, useMemo, useRef, useState } from "react";
import { Dialog } from "../dialogs/modal";
import { SymbolPreview } from "./SymbolPreview";
import "./parts.css";
import type { Attr, SchematicRecord, SymbolInst, WindowRec } from "../schematic/records";
import { instNameProblem, singleLineProblem } from "../schematic/records";
import { collectParameters, evaluateParameterValue, type ParameterContext } from "./parameters";
import { classifyValue, formatHintValue, spiceValue, valueHint } from "../units/valueText";
import { applyAttrChanges, type Definition, effectiveAttr, isAttrWindowVisible, isInstNameTaken, setAttrWindowVisible } from "./attributes";
import { type PartResults, ResultsCard } from "./results";

export type MilliKind = "res" | "cap" | "ind" | "other";

export interface FieldHint {
  hint?: string;
  warning?: string;
  fix?: string;
  badge?: string;
}

/** The parameters of the sheet a dialog edits a part of, for the value fields inside it. */
const ParameterEnv = createContext<ParameterContext | null>(null);

/** The `.param` definitions and `.step`ped names of a sheet, or null without one. */
export function useSheetParameters(sch: SchematicRecord | undefined): ParameterContext | null {
  return useMemo(() => (sch ? collectParameters(sch.texts) : null), [sch]);
}

/** The number a value stands for: a plain number, or a braced expression the sheet's parameters evaluate. */
export function numericValue(text: string, env: ParameterContext | null): number | null {
  const n = spiceValue(text);
  if (n !== null || !env || classifyValue(text) !== "param") return n;
  return evaluateParameterValue(text, env).value ?? null;
}

/** What a numeric value field says under its input. */
export function valueFieldHint(text: string, unit: string, kind: MilliKind, behaviouralAllowed: boolean, ownHint?: string, env: ParameterContext | null = null): FieldHint {
  const cls = classifyValue(text);
  let out: FieldHint = {};
  if (cls === "behavioural" && behaviouralAllowed) out = { hint: "An expression, evaluated during the simulation", badge: "Behavioural" };
  else if (cls === "behavioural" || cls === "text") out = { warning: "Not a number: it is passed to SPICE as written" };
  else if (cls === "param" && !env) out = { hint: "A parameter expression" };
  else if (cls === "param") {
    const r = evaluateParameterValue(text, env!);
    if (r.value === undefined) out = { warning: "Can't evaluate: " + r.error };
    else if (r.stepped) out = { hint: "= " + formatHintValue(r.value, unit) + " (first .step value; this is stepped)", badge: "Stepped" };
    else out = { hint: "= " + formatHintValue(r.value, unit) };
  } else if (cls === "number") {
    const h = valueHint(text, unit, kind);
    out = { hint: h.text, warning: h.warning, fix: h.fix };
  }
  if (!out.warning && !out.hint && ownHint) out.hint = ownHint;
  return out;
}

export interface ValueFieldProps {
  label: string;
  unit: string;
  value: string;
  change: (v: string) => void;
  placeholder?: string;
  hint?: string;
  numeric?: boolean;
  kind?: MilliKind;
  behavioural?: boolean;
  autoFocus?: boolean;
  wide?: boolean;
  invalid?: boolean;
  list?: string;
}

export function ValueField(p: ValueFieldProps) {
  const env = useContext(ParameterEnv);
  const h: FieldHint = p.numeric === false ? { hint: p.hint } : valueFieldHint(p.value, p.unit, p.kind ?? "other", !!p.behavioural, p.hint, env);
  const showUnit = h.badge === "Behavioural" ? "" : p.unit;
  return (
    <label className={"vm-field parts-value" + (p.wide ? " wide" : "")}>
      <span>{p.label}</span>
      <span className="parts-input-row">
        <input className={"vm-input mono" + (p.invalid ? " invalid" : "")} spellCheck={false} autoFocus={p.autoFocus} list={p.list}
          value={p.value} placeholder={p.placeholder} aria-label={p.label} onChange={(e) => p.change(e.target.value)} />
        {showUnit && <span className="parts-unit">{showUnit}</span>}
        {h.badge && <span className="parts-badge">{h.badge}</span>}
      </span>
      {h.warning ? (
        <span className="parts-warning" role="status">
          {h.warning}
          {h.fix && <button type="button" className="vm-btn small" onClick={() => p.change(h.fix!)}>Use {h.fix}</button>}
        </span>
      ) : h.hint ? <span className="parts-hint">{h.hint}</span> : null}
    </label>
  );
}

export function ShowSwitch({ on, change, label = "Show on schematic" }: { on: boolean; change: (v: boolean) => void; label?: string }) {
  return (
    <label className="parts-switch">
      <input type="checkbox" checked={on} onChange={(e) => change(e.target.checked)} />
      <span>{label}</span>
    </label>
  );
}

export interface ComponentResult {
  attrs: Attr[];
  windows: WindowRec[];
  symbol?: string;
  all?: boolean;
}

/** The editing state every component dialog shares: windows, instance name and symbol name. */
export function useInstanceState(inst: SymbolInst, def: Definition) {
  const [windows, setWindows] = useState<WindowRec[]>(inst.windows.slice());
  const [name, setName] = useState(effectiveAttr(inst, def, "InstName"));
  const [symbol, setSymbol] = useState(inst.name);
  const shown = (id: number) => isAttrWindowVisible({ ...inst, windows }, def, id);
  const show = (id: number, on: boolean) => setWindows((w) => setAttrWindowVisible(inst, def, w, id, on));
  // A refusal is said in the dialog, beside what the user fixes next: a
  // toast would lie over its buttons. A bad name is said under the name
  // field already, and the field gets the keys again.
  const [refusal, setRefusal] = useState<string | null>(null);
  const nameField = useRef<HTMLInputElement>(null);
  const finish = (changes: Record<string, string | null>, all = false): ComponentResult | string => {
    for (const v of Object.values(changes)) {
      const problem = v === null ? null : singleLineProblem(v);
      if (problem) {
        setRefusal(problem);
        return problem;
      }
    }
    setRefusal(null);
    const own = effectiveAttr(inst, def, "InstName");
    const bad = name.trim() !== own ? instNameProblem(name) : null;
    if (bad) {
      nameField.current?.focus();
      return bad;
    }
    const full = { ...changes };
    if (name.trim() !== own) full.InstName = name.trim() === "" ? null : name.trim();
    const out: ComponentResult = { attrs: applyAttrChanges(inst, def, full), windows };
    if (symbol !== inst.name) out.symbol = symbol;
    if (all) out.all = true;
    return out;
  };
  return { windows, shown, show, name, setName, symbol, setSymbol, finish, refusal, nameField };
}

export function ComponentFrame(props: {
  title: string;
  /** The whole title, where a dialog words it its own way. */
  heading?: string;
  inst: SymbolInst;
  def: Definition;
  sch?: SchematicRecord;
  state: ReturnType<typeof useInstanceState>;
  width?: number;
  children: ReactNode;
  side?: ReactNode;
  onOk: () => void;
  onAll?: () => void;
  onCancel: () => void;
  results?: (run?: number) => Promise<PartResults | null>;
}) {
  const { inst, def, state } = props;
  const own = (def ? def.attrs.find((a) => a[0].toLowerCase() === "instname")?.[1] : undefined) ?? "";
  const taken = !!props.sch && state.name.trim().toLowerCase() !== own.trim().toLowerCase() && isInstNameTaken(props.sch, inst.id, state.name);
  const badName = state.name.trim() !== effectiveAttr(inst, def, "InstName") ? instNameProblem(state.name) : null;
  const file = inst.name.split(/[\\/]/).pop() ?? inst.name;
  const desc = effectiveAttr(inst, def, "Description");
  const env = useSheetParameters(props.sch);
  return (
    <Dialog title={props.heading ?? `${state.name.trim() || file} · ${props.title}`} width={props.side ? Math.max(980, props.width ?? 560) : props.width ?? 560}
      onClose={props.onCancel} onSubmit={props.onOk}
      footer={<>
        {props.onAll && <button type="button" className="vm-btn" title="Every attribute, with visibility (Ctrl+right-click)" onClick={props.onAll}>All attributes…</button>}
        <span className="vm-spacer" style={{ flex: 1 }} />
        <button type="button" className="vm-btn" onClick={props.onCancel}>Cancel</button>
        <button type="button" className="vm-btn primary" onClick={props.onOk}>OK</button>
      </>}>
      <div className={"parts-head" + (def ? " with-preview" : "")}>
        {def && <div className="parts-head-preview"><SymbolPreview def={def} name={inst.name} attrs={inst.attrs} maxScale={1.4} width={110} height={80} /></div>}
        <label className="vm-field">
          <span>Name</span>
          <input ref={state.nameField} className="vm-input mono" aria-label="Instance name" spellCheck={false} value={state.name} onChange={(e) => state.setName(e.target.value)} />
        </label>
        <ShowSwitch label="Show" on={state.shown(0)} change={(v) => state.show(0, v)} />
        {taken && <div className="parts-warning">Another part is already called {state.name.trim()}.</div>}
        {badName && <div className="parts-warning">{badName}</div>}
        {state.refusal && <div className="parts-warning" role="alert">{state.refusal}</div>}
        <div className="parts-sub">{file}{desc ? " · " + desc : ""}</div>
      </div>
      <div className="parts-body">
        <div className="parts-main"><ParameterEnv.Provider value={env}>{props.children}</ParameterEnv.Provider></div>
        {props.side && <div className="parts-side">{props.side}</div>}
      </div>
      {props.results && <ResultsCard load={props.results} />}
    </Dialog>
  );
}
