// The analysis dialogs: configure one analysis line with fields that stay in
// sync with the line, choose which of several analyses a run performs, and
// offer to add an analysis when a netlist has none.
import { useEffect, useState } from "react";
import { isMac } from "../commands/bindings";
import { Dialog, showModal } from "../dialogs/modal";
import { spiceValue } from "../units/valueText";
import { formatEngineering } from "../units/engineering";
import {
  ANALYSIS_KINDS,
  KIND_NAMES,
  TRAN_FLAGS,
  analysisKindOf,
  defaultAnalysis,
  formatAnalysis,
  frequencyPreview,
  joinContinuations,
  optionValue,
  parseAnalysis,
  setOption,
  defaultStep,
  formatStep,
  parseStep,
  stepPreview,
  sweepPreview,
  type StepSpec,
  type StepTarget,
  type AnalysisContext,
  type AnalysisKind,
  type AnalysisSpec,
  type DcSweep,
  type PointPreview,
  type SweepType,
  type TranFlag,
} from "./analysis";
import "./run.css";

export interface DialogContext extends AnalysisContext {
  seeds?: string[];
}

const TAB_LABELS: Record<AnalysisKind, string> = { tran: "Transient", ac: "AC Analysis", dc: "DC Sweep", noise: "Noise", tf: "DC Transfer", op: "DC op pnt", fra: "FRA" };
const EXPLAIN: Record<AnalysisKind, string> = {
  tran: "Simulates the full nonlinear circuit over time.",
  ac: "Frequency response of the circuit linearised around its DC bias point. Only sources with an AC amplitude drive it.",
  dc: "Solves the DC bias point repeatedly while stepping independent sources. Capacitors are open, inductors are shorts.",
  noise: "Noise density at an output across frequency, also referred back to an input source.",
  tf: "Small-signal DC gain from a source to an output, with input and output resistance.",
  op: "Solves the DC bias point once, with capacitors open and inductors shorted. It has no settings.",
  fra: "Frequency response analysis: a transient run in which each FRA device (@) injects sine stimuli and measures loop gain or impedance. Every setting is optional; the run ends when all analyzers finish.",
};
const FLAG_LABELS: Record<TranFlag, string> = {
  startup: "Ramp external supplies up from 0 V",
  steady: "Stop once steady state is reached",
  nodiscard: "Keep data from before steady state",
  step: "Step the load current source",
  uic: "Skip the initial operating point solve",
  convreport: "Log a convergence report (slower)",
};

const validValue = (t: string, required: boolean) => {
  const s = (t ?? "").trim();
  if (!s) return !required;
  return spiceValue(s) !== null || (s.startsWith("{") && s.endsWith("}"));
};

function Field(props: { label: string; value: string; onChange: (v: string) => void; hint?: string; placeholder?: string; required?: boolean; kind?: "value" | "name" | "text" | "list" | "output" }) {
  const ok =
    props.kind === "text"
      ? true
      : props.kind === "name"
        ? /^\S+$/.test(props.value)
        : props.kind === "output"
          ? /^[vV]\([^\s(),]+(,[^\s(),]+)?\)$/.test(props.value) || /^[iI]\([^\s(),]+\)$/.test(props.value)
          : props.kind === "list"
            ? splitList(props.value).length > 0 && splitList(props.value).every((t) => validValue(t, true))
            : validValue(props.value, !!props.required);
  return (
    <label className="run-field">
      <span>{props.label}</span>
      <input className={"vm-input" + (ok ? "" : " invalid")} value={props.value} placeholder={props.placeholder} aria-label={props.label} onChange={(e) => props.onChange(e.target.value)} />
      {props.hint ? <small>{props.hint}</small> : null}
    </label>
  );
}

/** The points a sweep gives, or what is wrong with it. */
export function Preview({ p, unit = "" }: { p: PointPreview; unit?: string }) {
  if (p.error && !p.first.length) return <p className="run-preview bad">{p.error}</p>;
  const f = (v: number) => formatEngineering(v, unit, 5).trim();
  const values = [...p.first.map(f), ...(p.last !== undefined ? ["…", f(p.last)] : [])].join(", ");
  const warn = p.count < 2 || !!p.note;
  return (
    <p className={"run-preview" + (warn ? " warn" : "")}>
      <b>{p.count}</b> {p.count === 1 ? "point" : "points"}: {values}
      {p.count < 2 ? " (a sweep needs at least two)" : ""}
      {p.note ? ` ${p.note}` : ""}
    </p>
  );
}

const SWEEP_TYPES: [SweepType, string][] = [
  ["lin", "Linear"],
  ["oct", "Octave"],
  ["dec", "Decade"],
  ["list", "List"],
];

function SweepType_(props: { value: SweepType; onChange: (t: SweepType) => void }) {
  return (
    <div className="run-field run-sweep-type">
      <span>Sweep type</span>
      <div role="group" aria-label="Sweep type">
        {SWEEP_TYPES.map(([t, label]) => (
          <button key={t} type="button" className={"vm-btn" + (t === props.value ? " primary" : "")} aria-pressed={t === props.value} onClick={() => props.onChange(t)}>
            {label}
          </button>
        ))}
      </div>
    </div>
  );
}

const countLabel = (t: SweepType) => (t === "lin" ? "Total points" : t === "oct" ? "Points per octave" : "Points per decade");
const splitList = (v: string) => v.split(/[\s,]+/).filter(Boolean);

/** The save and load state rows of a transient or FRA analysis, on its option tokens. */
function StateRows({ tokens, onChange }: { tokens: string[]; onChange: (t: string[]) => void }) {
  const save = optionValue(tokens, "savestate");
  const load = optionValue(tokens, "loadstate");
  const at = optionValue(tokens, "savestatetime");
  return (
    <div className="run-flags">
      <label>
        <input type="checkbox" checked={save !== null} onChange={(e) => onChange(e.target.checked ? setOption(tokens, "savestate", "") : setOption(setOption(tokens, "savestate", null), "savestatetime", null))} /> Save state
      </label>
      <Field label="Save state file" kind="text" placeholder="<schematic>.state" value={save ?? ""} hint="Write the circuit state to a file when the run ends (or at the time below)." onChange={(v) => onChange(setOption(tokens, "savestate", v.trim()))} />
      {save !== null ? <Field label="Save state at" placeholder="end" value={at ?? ""} hint="Optional time; otherwise the final state is saved." onChange={(v) => onChange(setOption(tokens, "savestatetime", v.trim() || null))} /> : null}
      <label title="Start from a saved state instead of solving the operating point.">
        <input type="checkbox" checked={load !== null} onChange={(e) => onChange(setOption(tokens, "loadstate", e.target.checked ? "" : null))} /> Load state
      </label>
      {load !== null ? <Field label="Load state file" kind="text" placeholder="<schematic>.state" value={load} onChange={(v) => onChange(setOption(tokens, "loadstate", v.trim()))} /> : null}
    </div>
  );
}

const FRA_FIELDS: [string, string, string, string, string][] = [
  ["tstop", "Tstop", "Stop time", "Optional early end (for debugging); by default the run stops when every analyzer is done.", "auto"],
  ["tstart", "Tstart", "Start saving data at", "Optional. Earlier waveform data isn't saved.", "0"],
  ["dtmax", "dTmax", "Maximum timestep", "Optional. Caps the internal step size.", "auto"],
  ["tstep", "Tstep", "Print step", "Optional initial step guess; it has little effect.", "0"],
];
const FRA_FLAG_NAMES: TranFlag[] = ["startup", "uic", "convreport"];

function initialRecords(text: string, ctx: DialogContext): Record<AnalysisKind, AnalysisSpec> {
  const recs = Object.fromEntries(ANALYSIS_KINDS.map((k) => [k, defaultAnalysis(k, ctx)])) as Record<AnalysisKind, AnalysisSpec>;
  for (const seed of ctx.seeds ?? []) {
    const r = parseAnalysis(seed);
    if (r) recs[r.kind] = r;
  }
  const r = parseAnalysis(text);
  if (r) recs[r.kind] = r;
  return recs;
}

const DC_TABS = ["1st source", "2nd source", "3rd source"];
const STATE_TOKEN = /^(savestate|loadstate|savestatetime)\b/i;

/** The DC sweep's sub-tabs: the sweeps there are, and the next one to add. */
function DcTabs(props: {
  rec: { sweeps: DcSweep[] };
  at: number;
  select: (i: number) => void;
  set: (i: number, patch: Partial<DcSweep>) => void;
  type: (i: number, t: SweepType) => void;
  add: () => void;
  remove: (i: number) => void;
}) {
  const { rec, at } = props;
  const sw = rec.sweeps[at];
  return (
    <div className="run-dc">
      <div className="run-tabs" role="tablist">
        {DC_TABS.map((name, i) => (
          <button key={name} type="button" role="tab" aria-selected={i === at} className={"run-tab" + (i === at ? " selected" : "") + (i < rec.sweeps.length ? "" : " unused")} onClick={() => props.select(i)}>
            {name}
          </button>
        ))}
      </div>
      {sw ? (
        <div className="run-fields">
          <Field label="Source to sweep" kind="name" value={sw.source} hint={at === 0 ? "Independent V or I source. This is the innermost (fastest) sweep." : "Stepped once per pass of the inner sweeps."} onChange={(v) => props.set(at, { source: v })} />
          <SweepType_ value={sw.sweep} onChange={(t) => props.type(at, t)} />
          {sw.sweep === "list" ? (
            <Field label="Values" kind="list" value={(sw.list ?? []).join(" ")} hint="Each value to solve at, separated by spaces." onChange={(v) => props.set(at, { list: splitList(v) })} />
          ) : (
            <>
              <Field label="Start value" required value={sw.start} onChange={(v) => props.set(at, { start: v })} />
              <Field label="Stop value" required value={sw.stop} onChange={(v) => props.set(at, { stop: v })} />
              <Field label={sw.sweep === "lin" ? "Increment" : countLabel(sw.sweep)} required value={sw.incr} hint={sw.sweep === "lin" ? "Step size; negative to sweep downwards." : undefined} onChange={(v) => props.set(at, { incr: v })} />
            </>
          )}
          <Preview p={sweepPreview(sw.sweep, sw.start, sw.stop, sw.incr, sw.list)} />
          {at > 0 ? (
            <button type="button" className="vm-btn" onClick={() => props.remove(at)}>
              Remove {at === rec.sweeps.length - 1 ? "this sweep" : "this and later sweeps"}
            </button>
          ) : null}
        </div>
      ) : (
        <div>
          <p className="run-note">Not used. An outer sweep steps once for every full pass of the sweeps before it.</p>
          {at === rec.sweeps.length ? (
            <button type="button" className="vm-btn" onClick={props.add}>
              Add {DC_TABS[at]}
            </button>
          ) : (
            <p className="run-note">Add the {DC_TABS[rec.sweeps.length]} first.</p>
          )}
        </div>
      )}
    </div>
  );
}

/** A directive line kept in step with its fields, and its plain-text mode. */
function useDirectiveText<T>(initial: string, understood: boolean, parse: (t: string) => T | null, onParsed: (r: T) => void) {
  const [line, setLine] = useState(initial);
  const [notUnderstood, setNotUnderstood] = useState(!understood);
  const [textMode, setTextMode] = useState<string | null>(null);
  const formatted = (text: string) => {
    setLine(text);
    setNotUnderstood(false);
  };
  const edit = (text: string) => {
    setLine(text);
    const r = parse(text);
    setNotUnderstood(!r);
    if (r) onParsed(r);
  };
  const toggleText = () => {
    if (textMode === null) return setTextMode(line);
    edit(joinContinuations(textMode));
    setTextMode(null);
  };
  const result = () => (textMode !== null ? joinContinuations(textMode) : line).trim() || null;
  return { line, notUnderstood, textMode, setTextMode, formatted, edit, toggleText, result };
}
type DirectiveText = ReturnType<typeof useDirectiveText<unknown>>;

function DirectiveFooter({ hint, d, close }: { hint: string; d: DirectiveText; close: (v: string | null) => void }) {
  return (
    <>
      <span className="run-hint">{hint}</span>
      <button type="button" className="vm-btn" title={d.textMode === null ? "Edit the directive as plain SPICE text" : "Back to the fields"} onClick={d.toggleText}>
        {d.textMode === null ? "Edit as text…" : "Edit with fields"}
      </button>
      <button type="button" className="vm-btn" onClick={() => close(null)}>
        Cancel
      </button>
      <button type="button" className="vm-btn primary" onClick={() => close(d.result())}>
        OK
      </button>
    </>
  );
}

function DirectiveTextArea({ label, note, d }: { label: string; note: string; d: DirectiveText }) {
  return (
    <label className="run-field">
      <span>{note}</span>
      <textarea className="vm-input mono" rows={6} aria-label={label} value={d.textMode ?? ""} onChange={(e) => d.setTextMode(e.target.value)} />
    </label>
  );
}

function DirectiveLine({ label, caption, d }: { label: string; caption: string; d: DirectiveText }) {
  return (
    <label className="run-field run-line" hidden={d.textMode !== null}>
      <span>{caption}</span>
      <input className={"vm-input mono" + (d.notUnderstood ? " invalid" : "")} aria-label={label} value={d.line} onChange={(e) => d.edit(e.target.value)} />
      <small>{d.notUnderstood ? "Not understood; the fields above are not updated. OK keeps this text as is." : "Edit here or above; both stay in sync."}</small>
    </label>
  );
}

function AnalysisBody(props: { text: string; ctx: DialogContext; close: (v: string | null) => void }) {
  const given = props.text.trim();
  const parsed = parseAnalysis(given);
  const [recs, setRecs] = useState(() => initialRecords(given, props.ctx));
  const [tab, setTab] = useState<AnalysisKind>(parsed?.kind ?? analysisKindOf(given) ?? "tran");
  const showPrintStep = parsed?.kind === "tran" && !!parsed.tstep && parsed.tstep !== "0";
  const [dcTab, setDcTab] = useState(0);
  const d = useDirectiveText(parsed ? given : given || ".tran 1m", !(given && !parsed), parseAnalysis, (r) => {
    setRecs((cur) => ({ ...cur, [r.kind]: r }));
    setTab(r.kind);
    if (r.kind === "dc") setDcTab((i) => Math.min(i, r.sweeps.length - 1));
  });

  const change = (rec: AnalysisSpec) => {
    setRecs((r) => ({ ...r, [rec.kind]: rec }));
    d.formatted(formatAnalysis(rec));
  };
  const select = (k: AnalysisKind) => {
    setTab(k);
    d.formatted(formatAnalysis(recs[k]));
  };
  useEffect(() => {
    const onKey = (e: KeyboardEvent) => {
      if (!(e.ctrlKey || e.metaKey) || e.altKey || e.shiftKey) return;
      const n = Number(e.key);
      if (n >= 1 && n <= 7) {
        e.preventDefault();
        select(ANALYSIS_KINDS[n - 1]);
      }
    };
    window.addEventListener("keydown", onKey, true);
    return () => window.removeEventListener("keydown", onKey, true);
  });
  const ok = () => props.close(d.result());
  const rec = recs[tab];
  const tranTokens = rec.kind === "tran" ? (rec.order ?? rec.extra) : [];
  const setTranTokens = (order: string[]) => {
    if (rec.kind !== "tran") return;
    const isFlag = (t: string) => (TRAN_FLAGS as readonly string[]).includes(t.toLowerCase());
    change({ ...rec, order, extra: order.filter((t) => !isFlag(t)) });
  };
  const setSweep = (i: number, patch: Partial<DcSweep>) => rec.kind === "dc" && change({ ...rec, sweeps: rec.sweeps.map((x, j) => (j === i ? { ...x, ...patch } : x)) });
  const dcType = (i: number, t: SweepType) => {
    if (rec.kind !== "dc") return;
    const x = rec.sweeps[i];
    setSweep(i, { sweep: t, start: x.start || "0", stop: x.stop || "1", incr: x.incr || "0.001", list: t === "list" && !x.list?.length ? [x.start, x.stop].filter(Boolean) : x.list });
  };
  const addSweep = () => {
    if (rec.kind !== "dc") return;
    const used = new Set(rec.sweeps.map((x) => x.source.toLowerCase()));
    const source = (props.ctx.sources ?? []).find((x) => !used.has(x.toLowerCase())) ?? `V${rec.sweeps.length + 1}`;
    change({ ...rec, sweeps: [...rec.sweeps, { source, sweep: "lin", start: "0", stop: "1", incr: "0.005" }] });
    setDcTab(rec.sweeps.length);
  };
  const removeSweep = (i: number) => {
    if (rec.kind !== "dc") return;
    change({ ...rec, sweeps: rec.sweeps.slice(0, i) });
    setDcTab(i - 1);
  };
  return (
    <Dialog
      title="Configure analysis"
      width={680}
      onClose={() => props.close(null)}
      onSubmit={ok}
      footer={
        <>
          <DirectiveFooter hint={d.textMode === null ? `${isMac ? "⌘" : "Ctrl+"}1–7 switch tabs · Enter accepts` : ""} d={d} close={props.close} />
        </>
      }
    >
      <div className="run-tabs" role="tablist">
        {ANALYSIS_KINDS.map((k, i) => (
          <button key={k} type="button" role="tab" aria-selected={k === tab} className={"run-tab" + (k === tab ? " selected" : "")} title={`${TAB_LABELS[k]} (${isMac ? "⌘" : "Ctrl+"}${i + 1})`} onClick={() => select(k)}>
            {TAB_LABELS[k]}
          </button>
        ))}
      </div>
      {d.textMode !== null ? (
        <DirectiveTextArea label="Directive text" note="Edit the directive as SPICE text. Continuation lines start with +." d={d} />
      ) : (
        <>
      <p className="run-explain">{EXPLAIN[tab]}</p>
      <div className="run-fields">
        {rec.kind === "tran" ? (
          <>
            <Field label="Stop time" required value={rec.stop} hint="How long to simulate, in seconds." onChange={(v) => change({ ...rec, stop: v })} />
            <Field label="Start saving data at" placeholder="0" value={rec.start ?? ""} hint="Optional. The run still begins at 0; earlier data is dropped." onChange={(v) => change({ ...rec, start: v })} />
            <Field label="Maximum timestep" placeholder="auto" value={rec.maxStep ?? ""} hint="Optional. Caps the internal step size." onChange={(v) => change({ ...rec, maxStep: v })} />
            {showPrintStep ? <Field label="Print step" placeholder="0" value={rec.tstep ?? ""} hint="Optional legacy first argument; it has little effect." onChange={(v) => change({ ...rec, tstep: v })} /> : null}
            <div className="run-flags">
              {TRAN_FLAGS.map((f) => (
                <label key={f}>
                  <input type="checkbox" checked={rec.flags[f]} onChange={(e) => change({ ...rec, flags: { ...rec.flags, [f]: e.target.checked } })} /> {FLAG_LABELS[f]} <code>{f}</code>
                </label>
              ))}
            </div>
            <StateRows tokens={tranTokens} onChange={setTranTokens} />
            {rec.extra.some((t) => !STATE_TOKEN.test(t)) ? <p className="run-note">Also kept from the directive: {rec.extra.filter((t) => !STATE_TOKEN.test(t)).join(" ")}</p> : null}
          </>
        ) : rec.kind === "ac" || rec.kind === "noise" ? (
          <>
            {rec.kind === "noise" ? (
              <>
                <Field label="Output" kind="output" value={rec.output} hint="V(node) or V(node,ref) for a differential output." onChange={(v) => change({ ...rec, output: v })} />
                <Field label="Input source" kind="name" value={rec.input} hint="Noise is also reported referred to this source." onChange={(v) => change({ ...rec, input: v })} />
              </>
            ) : null}
            <SweepType_
              value={rec.sweep}
              onChange={(t) => change({ ...rec, sweep: t, points: rec.points || "10000", fstart: rec.fstart || "1", fstop: rec.fstop || "1meg", list: rec.list?.length ? rec.list : [rec.fstart || "1k"] })}
            />
            {rec.sweep === "list" ? (
              <Field label="Frequencies" kind="list" value={(rec.list ?? []).join(" ")} hint="Each frequency to solve at, separated by spaces." onChange={(v) => change({ ...rec, list: splitList(v) })} />
            ) : (
              <>
                <Field label={countLabel(rec.sweep)} required value={rec.points} hint={rec.sweep === "lin" ? "Evenly spaced across the whole range." : "Logarithmically spaced."} onChange={(v) => change({ ...rec, points: v })} />
                <Field label="Start frequency" required value={rec.fstart} hint="Hz" onChange={(v) => change({ ...rec, fstart: v })} />
                <Field label="Stop frequency" required value={rec.fstop} hint="Hz" onChange={(v) => change({ ...rec, fstop: v })} />
              </>
            )}
            <Preview p={frequencyPreview(rec)} unit="Hz" />
          </>
        ) : rec.kind === "dc" ? (
          <DcTabs rec={rec} at={dcTab} select={setDcTab} set={setSweep} type={dcType} add={addSweep} remove={removeSweep} />
        ) : rec.kind === "tf" ? (
          <>
            <Field label="Output" kind="output" value={rec.output} hint="V(node), V(node,ref), or I(Vsource) for a branch current." onChange={(v) => change({ ...rec, output: v })} />
            <Field label="Source" kind="name" value={rec.source} hint="The independent source the gain is measured from." onChange={(v) => change({ ...rec, source: v })} />
          </>
        ) : rec.kind === "op" ? (
          <p className="run-note">Results open in a table after the run, and node values show when hovering over the schematic.</p>
        ) : rec.kind === "fra" ? (
          <>
            {FRA_FIELDS.map(([key, spelling, label, hint, placeholder]) => (
              <Field key={key} label={label} placeholder={placeholder} value={optionValue(rec.tokens, key) ?? ""} hint={hint} onChange={(v) => change({ ...rec, tokens: setOption(rec.tokens, key, v.trim() || null, spelling) })} />
            ))}
            <div className="run-flags">
              {FRA_FLAG_NAMES.map((f) => (
                <label key={f}>
                  <input
                    type="checkbox"
                    checked={rec.tokens.some((t) => t.toLowerCase() === f)}
                    onChange={(e) => change({ ...rec, tokens: e.target.checked ? [...rec.tokens, f] : rec.tokens.filter((t) => t.toLowerCase() !== f) })}
                  />{" "}
                  {FLAG_LABELS[f]} <code>{f}</code>
                </label>
              ))}
            </div>
            <StateRows tokens={rec.tokens} onChange={(tokens) => change({ ...rec, tokens })} />
            <p className="run-note">The circuit needs at least one FRA device (@) for this analysis. Results open as a Bode plot.</p>
          </>
        ) : null}
      </div>
        </>
      )}
      <DirectiveLine label="Directive line" caption="Directive" d={d} />
    </Dialog>
  );
}

/** The new directive text, or null when cancelled or empty. */
export function openAnalysisDialog(text: string, ctx: DialogContext = {}): Promise<string | null> {
  return showModal<string | null>((close) => <AnalysisBody text={text} ctx={ctx} close={close} />);
}

const STEP_TARGETS: [StepTarget, string][] = [
  ["param", "Parameter"],
  ["source", "Source"],
  ["temp", "Temperature"],
  ["model", "Model parameter"],
];

function StepBody(props: { text: string | null; ctx: DialogContext; close: (v: string | null) => void }) {
  const given = (props.text ?? "").trim();
  const parsed = given ? parseStep(given) : null;
  const [rec, setRec] = useState<StepSpec>(() => parsed ?? defaultStep(props.ctx));
  const [names, setNames] = useState<Partial<Record<StepTarget, string>>>({});
  const d = useDirectiveText(given || formatStep(defaultStep(props.ctx)), !(given && !parsed), parseStep, setRec);
  const change = (r: StepSpec) => {
    setRec(r);
    d.formatted(formatStep(r));
  };
  const target = (t: StepTarget) => {
    if (t === rec.target) return;
    const kept = { ...names, [rec.target]: rec.name };
    setNames(kept);
    const fallback = t === "param" ? (props.ctx.params?.[0] ?? "X") : t === "source" ? (props.ctx.sources?.[0] ?? "V1") : t === "model" ? "2N2222" : "";
    let next: StepSpec = { ...rec, target: t, name: kept[t] ?? fallback };
    if (t === "model") next = { ...next, modelType: rec.modelType || "NPN", modelParam: rec.modelParam || "BF" };
    if (t === "temp" && rec.sweep === "lin") next = { ...next, start: "-40", stop: "85", incr: "25" };
    change(next);
  };
  const ok = () => props.close(d.result());
  return (
    <Dialog
      title="Parameter sweep (.step)"
      width={620}
      onClose={() => props.close(null)}
      onSubmit={ok}
      footer={
        <>
          <DirectiveFooter hint="Enter accepts" d={d} close={props.close} />
        </>
      }
    >
      <p className="run-explain">Re-runs the analysis for each value and overlays the results. Up to three .step lines can be nested.</p>
      {d.textMode !== null ? (
        <DirectiveTextArea label=".step text" note=".step text" d={d} />
      ) : (
        <div className="run-fields">
          <div className="run-field run-sweep-type">
            <span>What to sweep</span>
            <div role="group" aria-label="What to sweep">
              {STEP_TARGETS.map(([t, label]) => (
                <button key={t} type="button" className={"vm-btn" + (t === rec.target ? " primary" : "")} aria-pressed={t === rec.target} onClick={() => target(t)}>
                  {label}
                </button>
              ))}
            </div>
          </div>
          {rec.target === "param" ? <Field label="Parameter name" kind="name" value={rec.name} hint="A .param defined in the schematic; use it in values as {name}." onChange={(v) => change({ ...rec, name: v })} /> : null}
          {rec.target === "source" ? <Field label="Source name" kind="name" value={rec.name} hint="An independent voltage or current source; its DC value is stepped." onChange={(v) => change({ ...rec, name: v })} /> : null}
          {rec.target === "model" ? (
            <>
              <Field label="Model type" kind="name" value={rec.modelType ?? ""} hint="The kind of model, as on its .model line." onChange={(v) => change({ ...rec, modelType: v })} />
              <Field label="Model name" kind="name" value={rec.name} hint="The name given on the .model line." onChange={(v) => change({ ...rec, name: v })} />
              <Field label="Model parameter" kind="name" value={rec.modelParam ?? ""} hint="For example BF, VAF, IS or VTO." onChange={(v) => change({ ...rec, modelParam: v })} />
            </>
          ) : null}
          {rec.target === "temp" ? <p className="run-note">Steps the circuit temperature, in °C.</p> : null}
          <SweepType_ value={rec.sweep} onChange={(t) => change({ ...rec, sweep: t, start: rec.start || "1", stop: rec.stop || "10", incr: rec.incr || "1", list: rec.list?.length ? rec.list : [rec.start || "1"] })} />
          {rec.sweep === "list" ? (
            <Field label="Values" kind="list" value={(rec.list ?? []).join(" ")} hint="Plain numbers separated by spaces." onChange={(v) => change({ ...rec, list: splitList(v) })} />
          ) : (
            <>
              <Field label="Start value" required value={rec.start} onChange={(v) => change({ ...rec, start: v })} />
              <Field label="Stop value" required value={rec.stop} onChange={(v) => change({ ...rec, stop: v })} />
              <Field label={rec.sweep === "lin" ? "Increment" : countLabel(rec.sweep)} required value={rec.incr} hint={rec.sweep === "lin" ? "Step size. Runs always go from the lowest value up." : undefined} onChange={(v) => change({ ...rec, incr: v })} />
            </>
          )}
          <Preview p={stepPreview(rec.sweep, rec.start, rec.stop, rec.incr, rec.list)} unit={rec.target === "temp" ? "°C" : ""} />
        </div>
      )}
      <DirectiveLine label=".step line" caption=".step line" d={d} />
    </Dialog>
  );
}

/** The new .step line, or null when cancelled or empty. */
export function openStepDialog(text: string | null, ctx: DialogContext = {}): Promise<string | null> {
  return showModal<string | null>((close) => <StepBody text={text} ctx={ctx} close={close} />);
}

function ChoiceBody(props: { lines: string[]; initial: number; close: (v: { index: number; makeActive: boolean } | null) => void }) {
  const n = props.lines.length;
  const [index, setIndex] = useState(Math.min(Math.max(0, props.initial), n - 1));
  const [makeActive, setMakeActive] = useState(false);
  useEffect(() => {
    const onKey = (e: KeyboardEvent) => {
      if (e.key !== "ArrowUp" && e.key !== "ArrowDown") return;
      e.preventDefault();
      setIndex((i) => Math.min(n - 1, Math.max(0, i + (e.key === "ArrowDown" ? 1 : -1))));
    };
    window.addEventListener("keydown", onKey, true);
    return () => window.removeEventListener("keydown", onKey, true);
  }, [n]);
  const ok = () => props.close({ index, makeActive });
  return (
    <Dialog
      title="Choose the analysis to run"
      width={520}
      onClose={() => props.close(null)}
      onSubmit={ok}
      footer={
        <>
          <span className="run-hint">↑↓ choose · Enter runs</span>
          <button type="button" className="vm-btn" onClick={() => props.close(null)}>
            Cancel
          </button>
          <button type="button" className="vm-btn primary" onClick={ok}>
            OK
          </button>
        </>
      }
    >
      <p>This circuit has {n} analysis directives. A run performs one of them; the others are left as they are.</p>
      <div className="run-choices" role="listbox" aria-label="Analyses">
        {props.lines.map((l, i) => {
          const k = analysisKindOf(l);
          return (
            <div key={i} role="option" aria-selected={i === index} className={"run-choice" + (i === index ? " selected" : "")} onClick={() => setIndex(i)} onDoubleClick={() => props.close({ index: i, makeActive })}>
              <span>{k ? KIND_NAMES[k] : "Analysis"}</span>
              <code>{l}</code>
            </div>
          );
        })}
      </div>
      <label className="run-flags">
        <input type="checkbox" checked={makeActive} onChange={(e) => setMakeActive(e.target.checked)} /> Make it the only active analysis (comment out the others with ;)
      </label>
    </Dialog>
  );
}

export function openAnalysisChoice(lines: string[], initial: number): Promise<{ index: number; makeActive: boolean } | null> {
  return showModal((close) => <ChoiceBody lines={lines} initial={initial} close={close} />);
}

export function openNoAnalysis(title: string): Promise<boolean> {
  return showModal<boolean>((close) => (
    <Dialog
      title="No analysis to run"
      width={460}
      onClose={() => close(false)}
      onSubmit={() => close(true)}
      footer={
        <>
          <button type="button" className="vm-btn" onClick={() => close(false)}>
            Cancel
          </button>
          <button type="button" className="vm-btn primary" onClick={() => close(true)}>
            Add an analysis…
          </button>
        </>
      }
    >
      <p className="vm-dialog-message">
        <b>{title}</b> has no analysis directive (<code>.tran</code>, <code>.ac</code>, <code>.dc</code>, <code>.op</code>, <code>.noise</code> or <code>.tf</code>). Add one with Configure Analysis; it is inserted before <code>.end</code> and the run starts.
      </p>
    </Dialog>
  ));
}
