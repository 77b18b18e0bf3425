// The analysis dialogs: configure one analysis line with fields that stay in
// sync with the line, choose which of several analyses a run performs, and
// offer to add an analysis when a netlist has none.
import { useEffect, useState } from "react";
import { Dialog, showModal } from "../dialogs/modal";
import { spiceValue } from "../units/valueText";
import { ANALYSIS_KINDS, KIND_NAMES, TRAN_FLAGS, analysisKindOf, defaultAnalysis, formatAnalysis, parseAnalysis, type AnalysisContext, type AnalysisKind, type AnalysisSpec, type TranFlag } from "./analysis";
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

function Field(props: { label: string; value: string; onChange: (v: string) => void; hint?: string; placeholder?: string; required?: boolean; kind?: "value" | "name" }) {
  const ok = props.kind === "name" ? /^\S+$/.test(props.value) : validValue(props.value, !!props.required);
  return (
    <label className="run-field">
      <span>{props.label}</span>
      <input className={"vm-input" + (ok ? "" : " invalid")} value={props.value} placeholder={props.placeholder} aria-label={props.label} onChange={(e) => props.onChange(e.target.value)} />
      {props.hint ? <small>{props.hint}</small> : null}
    </label>
  );
}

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

function AnalysisBody(props: { text: string; ctx: DialogContext; close: (v: string | null) => void }) {
  const given = props.text.trim();
  const parsed = parseAnalysis(given);
  const [recs, setRecs] = useState(() => initialRecords(given, props.ctx));
  const [tab, setTab] = useState<AnalysisKind>(parsed?.kind ?? analysisKindOf(given) ?? "tran");
  const [line, setLine] = useState(parsed ? given : given || ".tran 1m");
  const [notUnderstood, setNotUnderstood] = useState(!!given && !parsed);
  const showPrintStep = parsed?.kind === "tran" && !!parsed.tstep && parsed.tstep !== "0";

  const change = (rec: AnalysisSpec) => {
    setRecs((r) => ({ ...r, [rec.kind]: rec }));
    setLine(formatAnalysis(rec));
    setNotUnderstood(false);
  };
  const select = (k: AnalysisKind) => {
    setTab(k);
    setLine(formatAnalysis(recs[k]));
    setNotUnderstood(false);
  };
  const editLine = (text: string) => {
    setLine(text);
    const r = parseAnalysis(text);
    if (!r) return setNotUnderstood(true);
    setNotUnderstood(false);
    setRecs((cur) => ({ ...cur, [r.kind]: r }));
    setTab(r.kind);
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
  const ok = () => props.close(line.trim() || null);
  const rec = recs[tab];
  return (
    <Dialog
      title="Configure analysis"
      width={680}
      onClose={() => props.close(null)}
      onSubmit={ok}
      footer={
        <>
          <span className="run-hint">Ctrl+1–7 switch tabs · Enter accepts</span>
          <button type="button" className="vm-btn" onClick={() => props.close(null)}>
            Cancel
          </button>
          <button type="button" className="vm-btn primary" onClick={ok}>
            OK
          </button>
        </>
      }
    >
      <div className="run-tabs" role="tablist">
        {ANALYSIS_KINDS.map((k, i) => (
          <button key={k} type="button" role="tab" aria-selected={k === tab} className={"run-tab" + (k === tab ? " selected" : "")} title={`${TAB_LABELS[k]} (Ctrl+${i + 1})`} onClick={() => select(k)}>
            {TAB_LABELS[k]}
          </button>
        ))}
      </div>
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
            {rec.extra.length ? <p className="run-note">Also kept from the directive: {rec.extra.join(" ")}</p> : null}
          </>
        ) : rec.kind === "ac" || rec.kind === "noise" ? (
          <>
            {rec.kind === "noise" ? (
              <>
                <Field label="Output" kind="name" value={rec.output} hint="V(node) or V(node,ref) for a differential output." onChange={(v) => change({ ...rec, output: v })} />
                <Field label="Input source" kind="name" value={rec.input} hint="Noise is also reported referred to this source." onChange={(v) => change({ ...rec, input: v })} />
              </>
            ) : null}
            <label className="run-field">
              <span>Sweep type</span>
              <select className="vm-input" aria-label="Sweep type" value={rec.sweep} onChange={(e) => change({ ...rec, sweep: e.target.value as typeof rec.sweep, points: rec.points || "10000", fstart: rec.fstart || "1", fstop: rec.fstop || "1meg", list: rec.list ?? [rec.fstart || "1k"] })}>
                <option value="lin">Linear</option>
                <option value="oct">Octave</option>
                <option value="dec">Decade</option>
                <option value="list">List</option>
              </select>
            </label>
            {rec.sweep === "list" ? (
              <Field label="Frequencies" kind="name" value={(rec.list ?? []).join(" ")} hint="Each frequency to solve at, separated by spaces." onChange={(v) => change({ ...rec, list: v.split(/[\s,]+/).filter(Boolean) })} />
            ) : (
              <>
                <Field label={rec.sweep === "lin" ? "Total points" : rec.sweep === "oct" ? "Points per octave" : "Points per decade"} required value={rec.points} onChange={(v) => change({ ...rec, points: v })} />
                <Field label="Start frequency" required value={rec.fstart} hint="Hz" onChange={(v) => change({ ...rec, fstart: v })} />
                <Field label="Stop frequency" required value={rec.fstop} hint="Hz" onChange={(v) => change({ ...rec, fstop: v })} />
              </>
            )}
          </>
        ) : rec.kind === "dc" ? (
          rec.sweeps.map((s, i) => (
            <fieldset key={i} className="run-sweep">
              <legend>{["1st source", "2nd source", "3rd source"][i]}</legend>
              <Field label="Source to sweep" kind="name" value={s.source} onChange={(v) => change({ ...rec, sweeps: rec.sweeps.map((x, j) => (j === i ? { ...x, source: v } : x)) })} />
              {s.sweep === "list" ? (
                <Field label="Values" kind="name" value={(s.list ?? []).join(" ")} onChange={(v) => change({ ...rec, sweeps: rec.sweeps.map((x, j) => (j === i ? { ...x, list: v.split(/[\s,]+/).filter(Boolean) } : x)) })} />
              ) : (
                <>
                  <Field label="Start value" required value={s.start} onChange={(v) => change({ ...rec, sweeps: rec.sweeps.map((x, j) => (j === i ? { ...x, start: v } : x)) })} />
                  <Field label="Stop value" required value={s.stop} onChange={(v) => change({ ...rec, sweeps: rec.sweeps.map((x, j) => (j === i ? { ...x, stop: v } : x)) })} />
                  <Field label="Increment" required value={s.incr} onChange={(v) => change({ ...rec, sweeps: rec.sweeps.map((x, j) => (j === i ? { ...x, incr: v } : x)) })} />
                </>
              )}
            </fieldset>
          ))
        ) : rec.kind === "tf" ? (
          <>
            <Field label="Output" kind="name" value={rec.output} hint="V(node), V(node,ref), or I(Vsource) for a branch current." onChange={(v) => change({ ...rec, output: v })} />
            <Field label="Source" kind="name" value={rec.source} hint="The independent source the gain is measured from." onChange={(v) => change({ ...rec, source: v })} />
          </>
        ) : rec.kind === "op" ? (
          <p className="run-note">Results open in a table after the run, and node values show when hovering over the schematic.</p>
        ) : (
          <p className="run-note">The circuit needs at least one FRA device (@) for this analysis. Results open as a Bode plot.</p>
        )}
      </div>
      <label className="run-field run-line">
        <span>Directive</span>
        <input className={"vm-input mono" + (notUnderstood ? " invalid" : "")} aria-label="Directive line" value={line} onChange={(e) => editLine(e.target.value)} />
        <small>{notUnderstood ? "Not understood; the fields above are not updated. OK keeps this text as is." : "Edit here or above; both stay in sync."}</small>
      </label>
    </Dialog>
  );
}

/** The new directive text, or null when cancelled or empty. */
export function openAnalysisDialog(text: string, ctx: DialogContext = {}): Promise<string | null> {
  return showModal<string | null>((close) => <AnalysisBody text={text} ctx={ctx} close={close} />);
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
