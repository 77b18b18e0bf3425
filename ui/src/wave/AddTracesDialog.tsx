// Adding traces (or choosing the visible ones): the expression field with
// completion and units, and the filtered list of the data's variables.
import { useMemo, useRef, useState } from "react";
import { Dialog, showModal } from "../dialogs/modal";
import { fileVariables, resolveTrace, traceError, traceUnit } from "./data";
import { kindTag, splitExpressions, traceFilter, traceGroup, type TraceGroup } from "./dialogs";
import { traceFunctionNames } from "./expr";
import type { WaveDataset } from "../host/waveMessage";
import type { WaveModel } from "./model";
import { activePaneOf } from "./viewState";
import { Field, Buttons } from "./dialogParts";

const GROUPS: TraceGroup[] = ["Voltages", "Currents", "Other"];

/** Up to 8 completions of the word before the caret: variables first, then functions with "(". */
export function completions(ds: WaveDataset, text: string, caret: number): { word: string; start: number; items: string[] } {
  const before = text.slice(0, caret);
  const m = /(?:[A-Za-z]{1,2}\()?[A-Za-z0-9_.:#$]*$/.exec(before);
  const word = m ? m[0] : "";
  if (!word) return { word, start: caret, items: [] };
  const lw = word.toLowerCase();
  const items: string[] = [];
  for (const v of fileVariables(ds).slice(1)) {
    const n = v.name.toLowerCase();
    if ((n.startsWith(lw) || n.startsWith("v(" + lw)) && n !== lw) items.push(v.name);
  }
  for (const f of traceFunctionNames()) if (f.toLowerCase().startsWith(lw)) items.push(f + "(");
  return { word, start: caret - word.length, items: items.filter((i) => i.toLowerCase() !== lw).slice(0, 8) };
}

export function openAddTraces(m: WaveModel, mode: "add" | "visible" = "add"): Promise<void> {
  if (m.isOp) return Promise.resolve();
  return showModal<void>((close) => <AddTraces m={m} mode={mode} close={() => close()} />);
}

function AddTraces({ m, mode, close }: { m: WaveModel; mode: "add" | "visible"; close: () => void }) {
  const pane = activePaneOf(m.state);
  const inPane = useMemo(() => new Set(pane.traces.map((t) => t.name.toLowerCase())), [pane]);
  const [filter, setFilter] = useState("");
  const [expr, setExpr] = useState("");
  const [checked, setChecked] = useState<Set<string>>(() => new Set(mode === "visible" ? pane.traces.map((t) => t.name) : []));
  const [errors, setErrors] = useState<string[]>([]);
  const [caret, setCaret] = useState(0);
  const exprRef = useRef<HTMLInputElement>(null);
  const vars = fileVariables(m.ds).slice(1);
  const match = traceFilter(filter);
  const listed = vars.filter((v) => match(v.name));
  const exprs = splitExpressions(expr);
  const firstBad = exprs.map((e) => [e, traceError(m.ds, e)] as const).find(([, err]) => !!err);
  const comp = completions(m.ds, expr, caret);
  const exprNames = new Set(exprs.map((e) => e.toLowerCase()));

  const toggleName = (name: string) => {
    if (mode === "visible") {
      const next = new Set(checked);
      if (next.has(name)) next.delete(name);
      else next.add(name);
      setChecked(next);
      return;
    }
    const parts = splitExpressions(expr);
    const i = parts.findIndex((p) => p.toLowerCase() === name.toLowerCase());
    if (i >= 0) parts.splice(i, 1);
    else parts.push(name);
    setExpr(parts.join("  "));
  };
  const take = (item: string) => {
    const next = expr.slice(0, comp.start) + item + expr.slice(caret);
    const pos = comp.start + item.length;
    setExpr(next);
    setCaret(pos);
    requestAnimationFrame(() => exprRef.current?.setSelectionRange(pos, pos));
  };
  const ownName = (e: string) => vars.find((v) => v.name.toLowerCase() === e.toLowerCase())?.name ?? e;

  const submit = () => {
    if (mode === "visible") {
      let errs: string[] = [];
      const removed = pane.traces.filter((t) => !checked.has(t.name));
      for (const t of removed) m.removeTrace(t.id);
      const names = [...checked].filter((n) => !inPane.has(n.toLowerCase()));
      errs = m.addTraces([...names, ...exprs.map(ownName)], m.state.panes.findIndex((p) => p.id === pane.id));
      if (errs.length) setErrors(errs);
      else close();
      return;
    }
    let texts = exprs.map(ownName);
    if (!texts.length) {
      if (listed.length === 1) texts = [listed[0].name];
      else if (filter.trim() && "index" in resolveTrace(m.ds, filter.trim())) texts = [ownName(filter.trim())];
      else if (filter.trim() && m.fileTraceNames().some((n) => n.toLowerCase() === filter.trim().toLowerCase())) texts = [filter.trim()];
      else {
        setErrors(["Click traces or type an expression"]);
        return;
      }
    }
    const errs = m.addTraces(texts);
    if (errs.length) setErrors(errs);
    else close();
  };

  const footerNote = mode === "visible" ? `${checked.size} visible in this pane` : exprs.length ? `${exprs.length} to add` : "Click names to add them · Double-click adds at once";
  return (
    <Dialog
      title={mode === "add" ? "Add Traces to Plot" : "Visible Traces"}
      width={540}
      className="wv-dialog wv-add-traces"
      onClose={close}
      onSubmit={submit}
      footer={
        <>
          <span className="wv-dialog-note">{footerNote}</span>
          <Buttons cancel={close} ok={submit} okLabel={mode === "add" ? "Add" : "OK"} />
        </>
      }
    >
      <input
        className="vm-input wv-filter"
        type="search"
        aria-label="Filter"
        placeholder="Only list traces matching… (words, or globs like I(R*))"
        value={filter}
        onChange={(e) => setFilter(e.target.value)}
      />
      <div className="wv-trace-list" role="listbox" aria-label="Traces" aria-multiselectable="true">
        {listed.length === 0 ? <p className="wv-empty-list">No matching traces</p> : null}
        {GROUPS.map((g) => {
          const rows = listed.filter((v) => traceGroup(v) === g);
          if (!rows.length) return null;
          return (
            <div key={g} className="wv-trace-group">
              <div className="wv-trace-group-head">
                {g} <span>{rows.length}</span>
              </div>
              {rows.map((v) => {
                const on = mode === "visible" ? checked.has(v.name) : exprNames.has(v.name.toLowerCase());
                return (
                  <div
                    key={v.name}
                    role="option"
                    aria-selected={on}
                    className={`wv-trace-row${on ? " on" : ""}`}
                    onClick={() => toggleName(v.name)}
                    onDoubleClick={() => {
                      if (mode !== "add") return;
                      const errs = m.addTraces([v.name]);
                      if (errs.length) setErrors(errs);
                      else close();
                    }}
                  >
                    <input type="checkbox" tabIndex={-1} readOnly checked={on} />
                    <span className="wv-trace-name">{v.name}</span>
                    {mode === "add" && inPane.has(v.name.toLowerCase()) ? <span className="wv-tag">plotted</span> : null}
                    <span className="wv-kind">{kindTag(v.kind)}</span>
                  </div>
                );
              })}
            </div>
          );
        })}
      </div>
      <Field label={mode === "add" ? "Expression(s) to add" : "Also add expression(s)"}>
        <input
          ref={exprRef}
          className={`vm-input wv-expr${firstBad ? " invalid" : ""}`}
          aria-invalid={!!firstBad}
          placeholder="e.g. V(out)  V(in)  V(out)/V(in)  I(R1)*V(n1)"
          value={expr}
          onChange={(e) => {
            setExpr(e.target.value);
            setCaret(e.target.selectionStart ?? e.target.value.length);
          }}
          onSelect={(e) => setCaret(e.currentTarget.selectionStart ?? 0)}
          onKeyDown={(e) => {
            if (e.key === "Tab" && comp.items.length) {
              e.preventDefault();
              take(comp.items[0]);
            }
          }}
        />
      </Field>
      {comp.items.length ? (
        <div className="wv-completions" role="listbox" aria-label="Completions">
          {comp.items.map((c) => (
            <button key={c} type="button" className="wv-chip" onMouseDown={(e) => e.preventDefault()} onClick={() => take(c)}>
              {c}
            </button>
          ))}
        </div>
      ) : null}
      {firstBad ? <p className="wv-field-error">{`${firstBad[0]}: ${firstBad[1]}`}</p> : null}
      {!firstBad && exprs.length ? (
        <p className="wv-expr-units">
          {exprs.map((e) => {
            const unit = traceUnit(m.ds, e);
            return <span key={e}>{`${e}${unit ? " → " + unit : ""}`}</span>;
          })}
        </p>
      ) : null}
      {errors.length ? (
        <p className="wv-dialog-error" role="alert">
          {errors.map((e) => (
            <span key={e}>
              {e}
              <br />
            </span>
          ))}
        </p>
      ) : null}
    </Dialog>
  );
}
