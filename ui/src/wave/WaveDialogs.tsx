// The waveform viewer's modal dialogs: add traces, the expression editor,
// annotations, the axis dialogs, eye diagram, axis limits, step selection
// and the FFT dialog. What their fields read is in dialogs.ts and fft.ts.
import { useEffect, useMemo, useRef, useState, type ReactNode } from "react";
import { Dialog, showModal } from "../dialogs/modal";
import { engine } from "../host/host";
import { formatWaveValue, parseSiInput, type Range } from "../units/valueText";
import { plotColours } from "./colours";
import { fileVariables, resolveTrace, runLabel, traceError, traceUnit } from "./data";
import { LIMITS_HINT, invertSteps, kindTag, readEye, readLimitRows, readLimits, readTextSize, splitExpressions, stepSelectionFooter, traceFilter, traceGroup, type TraceGroup } from "./dialogs";
import { CONSTANT_CHIPS, traceFunctionNames } from "./expr";
import { computeFft, defaultFftPoints, fftMemory, listFftWindows, readFftFields, windowLabel, windowParamLabel, windowShape, type EngineCall, type FftFields, type FftWindow } from "./fft";
import { lowerBound } from "./cursors";
import type { WaveDataset } from "../host/waveMessage";
import type { WaveModel } from "./model";
import { waveSettings } from "./settings";
import { activePaneOf, findTrace, shownRuns, type Annotation, type Pane } from "./viewState";

const engineCall: EngineCall = (cmd, args) => engine(cmd, args);

function Field({ label, children }: { label: string; children: ReactNode }) {
  return (
    <label className="vm-field">
      <span>{label}</span>
      {children}
    </label>
  );
}

function Buttons({ cancel, ok, okLabel = "OK", disabled, extra }: { cancel: () => void; ok: () => void; okLabel?: string; disabled?: boolean; extra?: ReactNode }) {
  return (
    <>
      {extra}
      <button type="button" className="vm-btn" onClick={cancel}>
        Cancel
      </button>
      <button type="button" className="vm-btn primary" disabled={disabled} onClick={ok}>
        {okLabel}
      </button>
    </>
  );
}

/** A number for a limit field: 6 digits, ASCII minus. */
function limitText(v: number | undefined): string {
  return v === undefined || !Number.isFinite(v) ? "" : String(Number(v.toPrecision(6)));
}

// ---- add traces ----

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

// ---- expression editor ----

export function openExpressionEditor(m: WaveModel, traceId: string, colourFirst = false): Promise<void> {
  const found = findTrace(m.state, traceId);
  if (!found || m.isOp) return Promise.resolve();
  return showModal<void>((close) => <ExpressionEditor m={m} traceId={traceId} colourFirst={colourFirst} close={() => close()} />);
}

function ExpressionEditor({ m, traceId, colourFirst, close }: { m: WaveModel; traceId: string; colourFirst: boolean; close: () => void }) {
  const trace = findTrace(m.state, traceId)!.trace;
  const colours = plotColours(undefined, waveSettings());
  const [text, setText] = useState(trace.name);
  const [filter, setFilter] = useState("");
  const [color, setColor] = useState(trace.color);
  const [rgb, setRgb] = useState<string | null>(trace.rgb ?? null);
  const startAttach = m.attachment(traceId);
  const [attach, setAttach] = useState(startAttach);
  const [error, setError] = useState("");
  const ta = useRef<HTMLTextAreaElement>(null);
  const err = text.trim() ? (m.fileTraceNames().some((n) => n.toLowerCase() === text.trim().toLowerCase()) ? undefined : traceError(m.ds, text.trim())) : "Enter an expression";
  const blocking = !!err;
  const insert = (chip: string) => {
    const el = ta.current;
    const a = el?.selectionStart ?? text.length;
    const b = el?.selectionEnd ?? text.length;
    const next = text.slice(0, a) + chip + text.slice(b);
    setText(next);
    requestAnimationFrame(() => {
      el?.focus();
      el?.setSelectionRange(a + chip.length, a + chip.length);
    });
  };
  const submit = () => {
    if (blocking) return;
    const e = m.editTrace(traceId, text, rgb ? trace.color : color, rgb);
    if (e) {
      setError(e);
      return;
    }
    if (attach !== startAttach) {
      if (attach === "none" || attach === "both") m.attachCursor(traceId, attach);
      else {
        if (startAttach === "both") m.attachCursor(traceId, "none");
        m.attachCursor(traceId, attach);
      }
    }
    close();
  };
  const names = fileVariables(m.ds)
    .slice(1)
    .map((v) => v.name)
    .filter((n) => n.toLowerCase().includes(filter.toLowerCase()));
  const fns = traceFunctionNames().filter((f) => f !== "magnitude" && f !== "arg");
  return (
    <Dialog
      title="Expression Editor"
      width={560}
      className="wv-dialog wv-expr-editor"
      onClose={close}
      onSubmit={submit}
      footer={
        <>
          <span className="wv-dialog-note">Units are worked out from the expression (V × A = W, V ÷ A = Ω).</span>
          <Buttons cancel={close} ok={submit} disabled={blocking} />
        </>
      }
    >
      <Field label="Expression">
        <textarea
          ref={ta}
          className="vm-input"
          rows={2}
          autoFocus={!colourFirst}
          value={text}
          onChange={(e) => setText(e.target.value)}
          onKeyDown={(e) => {
            if (e.key === "Enter" && !e.shiftKey) {
              e.preventDefault();
              submit();
            }
          }}
        />
      </Field>
      <p className={`wv-expr-status${err ? " bad" : " ok"}`}>{error || err || "✓ Valid expression"}</p>
      <fieldset className="wv-fieldset">
        <legend>Insert a trace</legend>
        <input className="vm-input" type="search" aria-label="Filter" placeholder="Filter" value={filter} onChange={(e) => setFilter(e.target.value)} />
        <div className="wv-chips">
          {names.map((n) => (
            <button key={n} type="button" className="wv-chip" title={`Insert ${n}`} onClick={() => insert(n)}>
              {n}
            </button>
          ))}
        </div>
      </fieldset>
      <fieldset className="wv-fieldset">
        <legend>Functions &amp; constants</legend>
        <div className="wv-chips">
          {fns.map((f) => (
            <button key={f} type="button" className="wv-chip" onClick={() => insert(f + "(")}>
              {f}
            </button>
          ))}
          {[...CONSTANT_CHIPS, "@", "**", "&", "|", "^", ">", "<"].map((c) => (
            <button key={c} type="button" className="wv-chip" onClick={() => insert(c)}>
              {c}
            </button>
          ))}
        </div>
      </fieldset>
      <fieldset className="wv-fieldset">
        <legend>Colour</legend>
        <div className="wv-swatches">
          {Array.from({ length: 10 }, (_, i) => (
            <button
              key={i}
              type="button"
              className={`wv-pal${!rgb && color === i ? " on" : ""}`}
              aria-label={`Palette colour ${i + 1}`}
              style={{ background: colours.trace(i) }}
              autoFocus={colourFirst && i === color}
              onClick={() => {
                setColor(i);
                setRgb(null);
              }}
            />
          ))}
          <label className="wv-custom-colour">
            Custom…
            <input type="color" value={rgb ?? toHex(colours.trace(color))} onChange={(e) => setRgb(e.target.value)} />
          </label>
        </div>
      </fieldset>
      <Field label="Attached cursor">
        <select className="vm-input" value={String(attach)} onChange={(e) => setAttach(e.target.value === "0" ? 0 : e.target.value === "1" ? 1 : (e.target.value as "none" | "both"))}>
          <option value="none">None</option>
          <option value="0">1st</option>
          <option value="1">2nd</option>
          <option value="both">1st &amp; 2nd</option>
        </select>
      </Field>
    </Dialog>
  );
}

function toHex(colour: string): string {
  return /^#[0-9a-f]{6}$/i.test(colour) ? colour : "#2b7cd3";
}

// ---- annotations ----

const LINE_STYLES: [Annotation["style"], string, string][] = [
  ["solid", "Solid", ""],
  ["dash", "Dashed", "6 3"],
  ["dot", "Dotted", "1.5 2.5"],
  ["dashdot", "Dash-dot", "7 3 1.5 3"],
];

export function openAnnotationDialog(m: WaveModel, paneId: string, annotationId?: string, at?: { x: number; y: number }): Promise<void> {
  const pane = m.state.panes.find((p) => p.id === paneId);
  const a = pane?.annotations.find((x) => x.id === annotationId);
  if (!pane || (!a && !at) || m.isOp) return Promise.resolve();
  return showModal<void>((close) => <AnnotationDialog m={m} pane={pane} a={a} at={at} close={() => close()} />);
}

function AnnotationDialog({ m, pane, a, at, close }: { m: WaveModel; pane: Pane; a?: Annotation; at?: { x: number; y: number }; close: () => void }) {
  const isText = !a || a.kind === "text";
  const colours = plotColours(undefined, waveSettings());
  const [text, setText] = useState(a?.text ?? "");
  const [size, setSize] = useState(String(a?.size ?? 12));
  const [style, setStyle] = useState<Annotation["style"]>(a?.style ?? "solid");
  const [color, setColor] = useState<string | undefined>(a?.color);
  const submit = () => {
    if (isText && !text.trim()) return;
    const fields: Partial<Annotation> = isText ? { text, size: readTextSize(size), color } : { style, color };
    if (a) m.updateAnnotation(pane.id, a.id, { ...fields, file: undefined });
    else if (at) m.addAnnotation(pane.id, { kind: "text", x1: at.x, y1: at.y, x2: at.x, y2: at.y, style: "solid", text, size: readTextSize(size), color });
    close();
  };
  const title = isText ? (a ? "Edit Text" : "Place Text") : "Line Style and Colour";
  return (
    <Dialog
      title={title}
      width={420}
      className="wv-dialog"
      onClose={close}
      onSubmit={submit}
      footer={
        <Buttons
          cancel={close}
          ok={submit}
          disabled={isText && !text.trim()}
          extra={
            a ? (
              <button
                type="button"
                className="vm-btn danger"
                onClick={() => {
                  m.deleteAnnotation(pane.id, a.id);
                  close();
                }}
              >
                Delete
              </button>
            ) : null
          }
        />
      }
    >
      {isText ? (
        <>
          <Field label="Text">
            <textarea className="vm-input" rows={3} autoFocus value={text} onChange={(e) => setText(e.target.value)} />
          </Field>
          <Field label="Size (px)">
            <input className="vm-input" value={size} onChange={(e) => setSize(e.target.value)} />
          </Field>
        </>
      ) : (
        <div className="wv-line-styles" role="radiogroup" aria-label="Line style">
          {LINE_STYLES.map(([id, label, dash]) => (
            <label key={id} className="vm-radio">
              <input type="radio" checked={style === id} onChange={() => setStyle(id)} /> {label}
              <svg width="40" height="8" aria-hidden="true">
                <line x1="0" y1="4" x2="40" y2="4" stroke="currentColor" strokeWidth="1.5" strokeDasharray={dash} />
              </svg>
            </label>
          ))}
        </div>
      )}
      <fieldset className="wv-fieldset">
        <legend>Colour</legend>
        <div className="wv-swatches">
          <button type="button" className={`wv-pal auto${!color ? " on" : ""}`} aria-label="Automatic (text colour)" style={{ background: colours.text }} onClick={() => setColor(undefined)} />
          {Array.from({ length: 10 }, (_, i) => (
            <button key={i} type="button" className={`wv-pal${color === colours.trace(i) ? " on" : ""}`} aria-label={`Colour ${i + 1}`} style={{ background: colours.trace(i) }} onClick={() => setColor(colours.trace(i))} />
          ))}
          <label className="wv-custom-colour">
            Custom…
            <input type="color" value={color && /^#[0-9a-f]{6}$/i.test(color) ? color : "#2b7cd3"} onChange={(e) => setColor(e.target.value)} />
          </label>
        </div>
      </fieldset>
    </Dialog>
  );
}

// ---- axis dialogs ----

function LimitFields({ names, lo, hi, tick, setLo, setHi, setTick, log }: { names: [string, string, string]; lo: string; hi: string; tick: string; setLo: (v: string) => void; setHi: (v: string) => void; setTick: (v: string) => void; log: boolean }) {
  return (
    <div className="wv-limit-fields">
      <Field label={names[0]}>
        <input className="vm-input" value={lo} onChange={(e) => setLo(e.target.value)} />
      </Field>
      <Field label={names[1]}>
        <input className="vm-input" value={log ? "" : tick} disabled={log} placeholder={log ? "decades" : "auto"} onChange={(e) => setTick(e.target.value)} />
      </Field>
      <Field label={names[2]}>
        <input className="vm-input" value={hi} onChange={(e) => setHi(e.target.value)} />
      </Field>
    </div>
  );
}

export function openAxisDialog(m: WaveModel, paneId: string, axis: "x" | 0 | 1): Promise<void> {
  const pane = m.state.panes.find((p) => p.id === paneId);
  if (!pane || m.isOp) return Promise.resolve();
  if (axis === "x") return showModal<void>((close) => <HorizontalAxis m={m} pane={pane} close={() => close()} />);
  const pm = m.paneModel(pane);
  if (m.ds.complex && pm.xKind !== "nyquist") {
    return showModal<void>((close) => (axis === 0 ? <MagnitudeAxis m={m} pane={pane} close={() => close()} /> : <PhaseAxis m={m} pane={pane} close={() => close()} />));
  }
  return showModal<void>((close) => <VerticalAxis m={m} pane={pane} axis={axis} close={() => close()} />);
}

function HorizontalAxis({ m, pane, close }: { m: WaveModel; pane: Pane; close: () => void }) {
  const pm = m.paneModel(pane);
  const axisName = fileVariables(m.ds)[0]?.name ?? "";
  const current = m.state.xExpr ?? axisName;
  const [qty, setQty] = useState(current);
  const [lo, setLo] = useState(limitText(pm.x.min));
  const [hi, setHi] = useState(limitText(pm.x.max));
  const [tick, setTick] = useState(pm.xTick ? limitText(pm.xTick) : "");
  const [log, setLog] = useState(pm.xLog);
  const [error, setError] = useState("");
  const start = useRef({ lo, hi, tick });
  const changedQty = qty.trim().toLowerCase() !== current.toLowerCase();
  const qtyError = qty.trim() && qty.trim().toLowerCase() !== axisName.toLowerCase() ? traceError(m.ds, qty.trim()) : undefined;
  const submit = () => {
    if (changedQty) {
      if (qtyError) return setError(`Quantity plotted: ${qtyError}`);
      const e = m.setXAxis({ expr: qty, log, range: null });
      if (e) return setError(`Quantity plotted: ${e}`);
      return close();
    }
    const untouched = lo === start.current.lo && hi === start.current.hi && tick === start.current.tick;
    if (log !== pm.xLog && untouched) {
      m.setXAxis({ log, range: null, tick: null });
      return close();
    }
    const r = readLimits(lo, hi, tick, log);
    if ("error" in r) return setError(r.error);
    m.setXAxis({ log, range: r.ok.range, tick: log ? null : r.ok.tick, paneId: pane.id });
    close();
  };
  return (
    <Dialog
      title="Horizontal Axis"
      width={470}
      className="wv-dialog"
      onClose={close}
      onSubmit={submit}
      footer={
        <>
          <span className={error ? "wv-dialog-error" : "wv-dialog-note"}>{error || LIMITS_HINT}</span>
          <Buttons
            cancel={close}
            ok={submit}
            extra={
              <button
                type="button"
                className="vm-btn"
                onClick={() => {
                  m.setXAxis({ range: null, tick: null, paneId: pane.id });
                  close();
                }}
              >
                Autorange
              </button>
            }
          />
        </>
      }
    >
      <Field label="Quantity plotted">
        <input className={`vm-input${qtyError ? " invalid" : ""}`} aria-invalid={!!qtyError} value={qty} onChange={(e) => setQty(e.target.value)} />
      </Field>
      {m.ds.analysis === "tran" || fileVariables(m.ds)[0]?.kind === "time" ? (
        <button
          type="button"
          className="vm-btn"
          onClick={() => {
            close();
            void openEyeDialog(m);
          }}
        >
          Eye Diagram…
        </button>
      ) : null}
      {changedQty ? (
        <p className="vm-dialog-help">Plot every trace against this quantity (an X–Y plot). The axis limits are re-fitted.</p>
      ) : (
        <fieldset className="wv-fieldset">
          <legend>Axis limits</legend>
          <LimitFields names={["Left", "Tick", "Right"]} lo={lo} hi={hi} tick={tick} setLo={setLo} setHi={setHi} setTick={setTick} log={log} />
        </fieldset>
      )}
      <label className="vm-check">
        <input type="checkbox" checked={log} onChange={(e) => setLog(e.target.checked)} /> Logarithmic
      </label>
    </Dialog>
  );
}

function VerticalAxis({ m, pane, axis, close }: { m: WaveModel; pane: Pane; axis: 0 | 1; close: () => void }) {
  const pm = m.paneModel(pane);
  const am = pm.axes[axis];
  const [lo, setLo] = useState(limitText(am?.range.min));
  const [hi, setHi] = useState(limitText(am?.range.max));
  const [tick, setTick] = useState(am?.tick ? limitText(am.tick) : "");
  const scale = axis === 0 ? pane.yScale : pane.y2Scale;
  const [log, setLog] = useState(scale === "log");
  const [error, setError] = useState("");
  const start = useRef({ lo, hi, tick });
  const submit = () => {
    const untouched = lo === start.current.lo && hi === start.current.hi && tick === start.current.tick;
    const nextScale = log ? "log" : "lin";
    if (nextScale !== scale && untouched) {
      m.setYAxis(pane.id, axis, { scale: nextScale, range: null, tick: null });
      return close();
    }
    const r = readLimits(lo, hi, tick, log);
    if ("error" in r) return setError(r.error);
    m.setYAxis(pane.id, axis, { scale: nextScale, range: r.ok.range, tick: log ? null : r.ok.tick });
    close();
  };
  const title = (axis === 0 ? "Left Vertical Axis" : "Right Vertical Axis") + (am?.label ? " — " + am.label : "");
  return (
    <Dialog title={title} width={380} className="wv-dialog" onClose={close} onSubmit={submit} footer={<><span className={error ? "wv-dialog-error" : "wv-dialog-note"}>{error || LIMITS_HINT}</span><Buttons cancel={close} ok={submit} /></>}>
      <fieldset className="wv-fieldset">
        <legend>Axis limits</legend>
        <LimitFields names={["Top", "Tick", "Bottom"]} lo={lo} hi={hi} tick={tick} setLo={setLo} setHi={setHi} setTick={setTick} log={log} />
        {am?.unit ? <p className="vm-dialog-help">Unit: {am.unit}</p> : null}
      </fieldset>
      <label className="vm-check">
        <input type="checkbox" checked={log} onChange={(e) => setLog(e.target.checked)} /> Logarithmic
      </label>
    </Dialog>
  );
}

function MagnitudeAxis({ m, pane, close }: { m: WaveModel; pane: Pane; close: () => void }) {
  const pm = m.paneModel(pane);
  const am = pm.axes[0];
  const [lo, setLo] = useState(limitText(am?.range.min));
  const [hi, setHi] = useState(limitText(am?.range.max));
  const [tick, setTick] = useState(am?.tick ? limitText(am.tick) : "");
  const [mode, setMode] = useState(pane.complexMode);
  const [scale, setScale] = useState(pane.yScale);
  const [error, setError] = useState("");
  const changed = mode !== pane.complexMode || scale !== pane.yScale;
  const submit = () => {
    if (changed) {
      m.setComplexMode(pane.id, mode, mode === "bode" ? scale : undefined);
      return close();
    }
    const r = readLimits(lo, hi, tick, pane.yScale === "log");
    if ("error" in r) return setError(r.error);
    m.setYAxis(pane.id, 0, { range: r.ok.range, tick: pane.yScale === "log" ? null : r.ok.tick });
    close();
  };
  return (
    <Dialog title="Left Vertical Axis — Magnitude" width={480} className="wv-dialog" onClose={close} onSubmit={submit} footer={<><span className={error ? "wv-dialog-error" : "wv-dialog-note"}>{error || LIMITS_HINT}</span><Buttons cancel={close} ok={submit} /></>}>
      <fieldset className="wv-fieldset">
        <legend>Range</legend>
        {changed ? <p className="vm-dialog-help">The range is re-fitted for the new representation.</p> : <LimitFields names={["Top", "Tick", "Bottom"]} lo={lo} hi={hi} tick={tick} setLo={setLo} setHi={setHi} setTick={setTick} log={pane.yScale === "log"} />}
      </fieldset>
      <fieldset className="wv-fieldset">
        <legend>Representation</legend>
        {(
          [
            ["bode", "Bode"],
            ["nyquist", "Nyquist"],
            ["reim", "Cartesian"],
          ] as const
        ).map(([id, label]) => (
          <label key={id} className="vm-radio">
            <input type="radio" checked={mode === id} onChange={() => setMode(id)} /> {label}
          </label>
        ))}
      </fieldset>
      <fieldset className="wv-fieldset" disabled={mode !== "bode"}>
        <legend>Magnitude</legend>
        {(
          [
            ["lin", "Linear"],
            ["log", "Logarithmic"],
            ["db", "Decibel"],
          ] as const
        ).map(([id, label]) => (
          <label key={id} className="vm-radio">
            <input type="radio" checked={scale === id} onChange={() => setScale(id)} /> {label}
          </label>
        ))}
      </fieldset>
    </Dialog>
  );
}

function PhaseAxis({ m, pane, close }: { m: WaveModel; pane: Pane; close: () => void }) {
  const pm = m.paneModel(pane);
  const am = pm.axes[1];
  const [lo, setLo] = useState(limitText(am ? am.range.min : -180));
  const [hi, setHi] = useState(limitText(am ? am.range.max : 180));
  const [tick, setTick] = useState(am?.tick ? limitText(am.tick) : "");
  const [phase, setPhase] = useState<Pane["phase"]>(pane.phase === "none" ? "phase" : pane.phase);
  const [unwrap, setUnwrap] = useState(pane.unwrap);
  const [error, setError] = useState("");
  const changed = phase !== pane.phase || unwrap !== pane.unwrap;
  const submit = () => {
    if (changed) {
      m.setPhase(pane.id, phase, unwrap);
      return close();
    }
    const r = readLimits(lo, hi, tick, false);
    if ("error" in r) return setError(r.error);
    m.setYAxis(pane.id, 1, { range: r.ok.range, tick: r.ok.tick });
    close();
  };
  const noPhase = (
    <button
      type="button"
      className="vm-btn"
      onClick={() => {
        m.setPhase(pane.id, "none", pane.unwrap);
        close();
      }}
    >
      Don’t plot phase
    </button>
  );
  return (
    <Dialog title="Right Vertical Axis — Phase" width={480} className="wv-dialog" onClose={close} onSubmit={submit} footer={<><span className={error ? "wv-dialog-error" : "wv-dialog-note"}>{error || LIMITS_HINT}</span><Buttons cancel={close} ok={submit} extra={noPhase} /></>}>
      <fieldset className="wv-fieldset">
        <legend>Range</legend>
        {changed || !am ? <p className="vm-dialog-help">The range is re-fitted for the new quantity.</p> : <LimitFields names={["Top", "Tick", "Bottom"]} lo={lo} hi={hi} tick={tick} setLo={setLo} setHi={setHi} setTick={setTick} log={false} />}
      </fieldset>
      <fieldset className="wv-fieldset">
        <legend>Representation</legend>
        <label className="vm-radio">
          <input type="radio" checked={phase === "phase"} onChange={() => setPhase("phase")} /> Phase
        </label>
        <label className="vm-check">
          <input type="checkbox" disabled={phase !== "phase"} checked={unwrap} onChange={(e) => setUnwrap(e.target.checked)} /> Unwrap (no ±180° jumps)
        </label>
        <label className="vm-radio">
          <input type="radio" checked={phase === "groupDelay"} onChange={() => setPhase("groupDelay")} /> Group delay
        </label>
      </fieldset>
    </Dialog>
  );
}

// ---- eye diagram ----

export function openEyeDialog(m: WaveModel): Promise<void> {
  if (m.isOp) return Promise.resolve();
  return showModal<void>((close) => <EyeDialog m={m} close={() => close()} />);
}

function EyeDialog({ m, close }: { m: WaveModel; close: () => void }) {
  const eye = m.state.eye;
  const full = m.paneModel(activePaneOf(m.state)).x;
  const [f, setF] = useState({
    period: formatWaveValue(eye?.period ?? (full.max - full.min) / 20, "s", 6),
    baud: "",
    delay: formatWaveValue(eye?.delay ?? 0, "s", 6),
    periods: String(eye?.periods ?? 2),
    start: formatWaveValue(eye?.start ?? 0, "s", 6),
  });
  const [error, setError] = useState("");
  const submit = () => {
    const r = readEye(f);
    if ("error" in r) return setError(r.error);
    m.setEye(r.ok);
    close();
  };
  const set = (k: keyof typeof f) => (e: { target: { value: string } }) => setF({ ...f, [k]: e.target.value });
  const off = eye ? (
    <button
      type="button"
      className="vm-btn"
      onClick={() => {
        m.setEye(null);
        close();
      }}
    >
      Turn Off
    </button>
  ) : null;
  return (
    <Dialog title="Eye Diagram" width={420} className="wv-dialog" onClose={close} onSubmit={submit} footer={<><span className="wv-dialog-error">{error}</span><Buttons cancel={close} ok={submit} extra={off} /></>}>
      <p className="vm-dialog-help">Folds the time axis every unit interval so successive bits overlay each other.</p>
      <Field label="Unit interval">
        <input className="vm-input" value={f.period} onChange={set("period")} />
      </Field>
      <Field label="or baud rate">
        <input className="vm-input" placeholder="e.g. 1Meg" value={f.baud} onChange={set("baud")} />
      </Field>
      <Field label="Delay">
        <input className="vm-input" value={f.delay} onChange={set("delay")} />
      </Field>
      <Field label="Unit intervals shown">
        <input className="vm-input" value={f.periods} onChange={set("periods")} />
      </Field>
      <Field label="Ignore data before">
        <input className="vm-input" value={f.start} onChange={set("start")} />
      </Field>
    </Dialog>
  );
}

// ---- axis limits ----

export function openAxisLimits(m: WaveModel): Promise<void> {
  if (m.isOp) return Promise.resolve();
  return showModal<void>((close) => <AxisLimits m={m} close={() => close()} />);
}

function AxisLimits({ m, close }: { m: WaveModel; close: () => void }) {
  const pane = activePaneOf(m.state);
  const pm = m.paneModel(pane);
  const rows = [
    { key: "x", label: "Horizontal", range: pm.x as Range | undefined, horizontal: true, log: pm.xLog },
    ...(pm.axes[0] ? [{ key: "y", label: pm.axes[0].label || "Left", range: pm.axes[0].range, horizontal: false, log: pm.axes[0].log }] : []),
    ...(pm.axes[1] ? [{ key: "y2", label: pm.axes[1].label || "Right", range: pm.axes[1].range, horizontal: false, log: pm.axes[1].log }] : []),
  ];
  const [vals, setVals] = useState(() => rows.map((r) => ({ from: limitText(r.range?.min), to: limitText(r.range?.max) })));
  const [error, setError] = useState("");
  const submit = () => {
    const r = readLimitRows(rows.map((row, i) => ({ label: row.label, from: vals[i].from, to: vals[i].to, log: row.log, horizontal: row.horizontal })));
    if ("error" in r) return setError(r.error);
    const get = (k: string) => r.ok[rows.findIndex((row) => row.key === k)] ?? null;
    m.setLimits(pane.id, get("x"), get("y"), get("y2"));
    close();
  };
  return (
    <Dialog title="Axis limits" width={420} className="wv-dialog" onClose={close} onSubmit={submit} footer={<><span className="wv-dialog-error">{error}</span><Buttons cancel={close} ok={submit} okLabel="Apply" /></>}>
      <table className="wv-limits-table">
        <thead>
          <tr>
            <th />
            <th>From</th>
            <th>To</th>
          </tr>
        </thead>
        <tbody>
          {rows.map((row, i) => (
            <tr key={row.key}>
              <th>{row.label}</th>
              <td>
                <input className="vm-input" aria-label={`${row.label} from`} value={vals[i].from} onChange={(e) => setVals(vals.map((v, j) => (j === i ? { ...v, from: e.target.value } : v)))} />
              </td>
              <td>
                <input className="vm-input" aria-label={`${row.label} to`} value={vals[i].to} onChange={(e) => setVals(vals.map((v, j) => (j === i ? { ...v, to: e.target.value } : v)))} />
              </td>
            </tr>
          ))}
        </tbody>
      </table>
      <p className="vm-dialog-help">Values accept SI prefixes, e.g. 1.5m, 10k, 2Meg.</p>
    </Dialog>
  );
}

// ---- step selection ----

export function openStepSelection(m: WaveModel): Promise<void> {
  if (m.isOp || !m.isStepped) return Promise.resolve();
  return showModal<void>((close) => <StepSelection m={m} close={() => close()} />);
}

function StepSelection({ m, close }: { m: WaveModel; close: () => void }) {
  const total = m.ds.runs.length;
  const pane = activePaneOf(m.state);
  const [sel, setSel] = useState<number[]>(() => shownRuns(m.ds, m.state, pane));
  const [auto, setAuto] = useState(true);
  const [all, setAll] = useState(true);
  const [annotate, setAnnotate] = useState(m.state.annotateSteps);
  const submit = () => {
    if (!sel.length) return;
    m.setSteps(sel, { autorange: auto, ...(all || m.state.panes.length === 1 ? {} : { paneId: pane.id }) });
    if (annotate !== m.state.annotateSteps) m.commit({ ...m.state, annotateSteps: annotate });
    close();
  };
  const on = new Set(sel);
  return (
    <Dialog title="Select steps" width={380} className="wv-dialog" onClose={close} onSubmit={submit} footer={<><span className="wv-dialog-note">{stepSelectionFooter(sel.length, total)}</span><Buttons cancel={close} ok={submit} disabled={!sel.length} /></>}>
      <div className="wv-step-buttons">
        <button type="button" className="vm-btn" onClick={() => setSel(Array.from({ length: total }, (_, i) => i))}>
          Select all
        </button>
        <button type="button" className="vm-btn" onClick={() => setSel([])}>
          Select none
        </button>
        <button type="button" className="vm-btn" onClick={() => setSel(invertSteps(sel, total))}>
          Invert
        </button>
      </div>
      <div className="wv-step-list">
        {m.ds.runs.map((r, i) => (
          <label key={i} className="vm-check">
            <input type="checkbox" checked={on.has(i)} onChange={() => setSel(on.has(i) ? sel.filter((x) => x !== i) : [...sel, i].sort((a, b) => a - b))} /> {runLabel(r.params, i)} <span className="wv-kind">#{i + 1}</span>
          </label>
        ))}
      </div>
      <label className="vm-check">
        <input type="checkbox" checked={auto} onChange={(e) => setAuto(e.target.checked)} /> Auto range
      </label>
      <label className="vm-check">
        <input type="checkbox" checked={all} disabled={m.state.panes.length === 1} onChange={(e) => setAll(e.target.checked)} /> Apply to all panes
      </label>
      <label className="vm-check">
        <input type="checkbox" checked={annotate} onChange={(e) => setAnnotate(e.target.checked)} /> Annotate steps (legend)
      </label>
    </Dialog>
  );
}

// ---- FFT ----

/** The FFT dialog; resolves with the spectrum data set when one was computed. */
export function openFftDialog(m: WaveModel, traceIds?: string[], call: EngineCall = engineCall): Promise<WaveDataset | null> {
  return showModal<WaveDataset | null>((close) => <FftDialog m={m} traceIds={traceIds} call={call} close={close} />);
}

function FftDialog({ m, traceIds, call, close }: { m: WaveModel; traceIds?: string[]; call: EngineCall; close: (ds: WaveDataset | null) => void }) {
  const s = m.state;
  const names: string[] = [];
  for (const p of s.panes) for (const t of p.traces) if (!names.includes(t.name)) names.push(t.name);
  const initial = () => {
    const byId = (id: string | null) => findTrace(s, id)?.trace.name;
    if (traceIds?.length) return traceIds.map(byId).filter((n): n is string => !!n);
    const a = byId(s.activeTrace) ?? activePaneOf(s).traces[0]?.name;
    return a ? [a] : [];
  };
  const pane = activePaneOf(s);
  const runs = shownRuns(m.ds, s, pane);
  const zoom = m.paneModel(pane).x;
  const axis0 = m.cache.runAxis(runs[0] ?? 0).x;
  const whole = { min: axis0[0] ?? 0, max: axis0[axis0.length - 1] ?? 0 };
  const [traces, setTraces] = useState<string[]>(initial);
  const [everyStep, setEveryStep] = useState(true);
  const [range, setRange] = useState(fftMemory.range);
  const [start, setStart] = useState(formatWaveValue(zoom.min, "s", 6));
  const [end, setEnd] = useState(formatWaveValue(zoom.max, "s", 6));
  const span = range === "custom" ? { min: parseSiInput(start) ?? zoom.min, max: parseSiInput(end) ?? zoom.max } : range === "zoom" ? zoom : whole;
  const samples = Math.max(2, lowerBound(axis0, span.max) - lowerBound(axis0, span.min));
  const [points, setPoints] = useState(String(defaultFftPoints(samples)));
  const [smooth, setSmooth] = useState(fftMemory.smooth);
  const [win, setWin] = useState(fftMemory.window);
  const [param, setParam] = useState(fftMemory.param);
  const [removeDc, setRemoveDc] = useState(fftMemory.removeDc);
  const [windows, setWindows] = useState<FftWindow[]>([{ id: "none", param: null }]);
  const [error, setError] = useState("");
  const [busy, setBusy] = useState(false);
  const [shape, setShape] = useState<(number | null)[]>([]);
  useEffect(() => {
    listFftWindows(call).then(setWindows, (e) => setError("Couldn't list windows: " + String((e as Error)?.message ?? e)));
  }, [call]);
  useEffect(() => {
    const p = parseSiInput(param);
    windowShape(call, win, p, 128).then(setShape, () => setShape([]));
  }, [call, win, param]);
  const canvas = useRef<HTMLCanvasElement>(null);
  useEffect(() => {
    const cv = canvas.current;
    const g = cv?.getContext("2d");
    if (!cv || !g) return;
    g.clearRect(0, 0, cv.width, cv.height);
    const vals = shape.map((v) => v ?? 0);
    const max = Math.max(1e-12, ...vals.map(Math.abs));
    const y = (v: number) => cv.height - 6 - ((v / max) * (cv.height - 12));
    g.strokeStyle = "#999";
    g.beginPath();
    g.moveTo(0, y(0));
    g.lineTo(cv.width, y(0));
    g.stroke();
    g.strokeStyle = "#2b7cd3";
    g.lineWidth = 1.5;
    g.beginPath();
    vals.forEach((v, i) => (i ? g.lineTo : g.moveTo).call(g, (i / Math.max(1, vals.length - 1)) * cv.width, y(v)));
    g.stroke();
  }, [shape]);
  const paramLabel = windowParamLabel(win);
  const fields = (): FftFields => ({
    traces,
    runs: m.isStepped && everyStep ? runs : [runs[0] ?? 0],
    range,
    zoom,
    whole,
    start,
    end,
    points,
    smooth,
    window: win,
    param,
    removeDc,
  });
  const submit = async () => {
    const r = readFftFields(fields());
    if ("error" in r) return setError(r.error);
    Object.assign(fftMemory, { window: win, param, smooth, removeDc, range });
    setBusy(true);
    setError("");
    try {
      close(await computeFft(m.ds, m.cache, r.ok, call));
    } catch (e) {
      setError(String((e as Error)?.message ?? e));
      setBusy(false);
    }
  };
  const fmt3 = (v: number) => formatWaveValue(v, "s", 3);
  return (
    <Dialog
      title="FFT"
      width={560}
      className="wv-dialog wv-fft"
      onClose={() => close(null)}
      onSubmit={() => void submit()}
      footer={
        <>
          <span className={error ? "wv-dialog-error" : "wv-dialog-note"} role={error ? "alert" : undefined}>
            {error || "Magnitudes are RMS; the mean is removed before windowing and shown at 0 Hz."}
          </span>
          <button
            type="button"
            className="vm-btn"
            onClick={() => {
              setWin("none");
              setParam("");
              setSmooth("0");
              setRemoveDc(true);
              setRange("zoom");
              setPoints(String(defaultFftPoints(samples)));
            }}
          >
            Defaults
          </button>
          <Buttons cancel={() => close(null)} ok={() => void submit()} okLabel={busy ? "Computing…" : "OK"} disabled={busy} />
        </>
      }
    >
      <fieldset className="wv-fieldset">
        <legend>Traces</legend>
        {names.map((n) => {
          const bad = !m.fileTraceNames().some((f) => f.toLowerCase() === n.toLowerCase()) && !!traceError(m.ds, n);
          return (
            <label key={n} className="vm-check">
              <input type="checkbox" disabled={bad} checked={traces.includes(n)} onChange={(e) => setTraces(e.target.checked ? [...traces, n] : traces.filter((t) => t !== n))} /> {n}
            </label>
          );
        })}
        {m.isStepped ? (
          <label className="vm-check">
            <input type="checkbox" checked={everyStep} onChange={(e) => setEveryStep(e.target.checked)} /> Every shown step ({runs.length}); else only {runLabel(m.ds.runs[runs[0] ?? 0].params, runs[0] ?? 0)}
          </label>
        ) : null}
      </fieldset>
      <fieldset className="wv-fieldset">
        <legend>Time range</legend>
        <label className="vm-radio">
          <input type="radio" checked={range === "zoom"} onChange={() => setRange("zoom")} /> Current zoom ({fmt3(zoom.min)} … {fmt3(zoom.max)})
        </label>
        <label className="vm-radio">
          <input type="radio" checked={range === "whole"} onChange={() => setRange("whole")} /> Whole run ({fmt3(whole.min)} … {fmt3(whole.max)})
        </label>
        <label className="vm-radio">
          <input type="radio" checked={range === "custom"} onChange={() => setRange("custom")} /> Custom
        </label>
        {range === "custom" ? (
          <div className="wv-limit-fields">
            <Field label="Start">
              <input className="vm-input" value={start} onChange={(e) => setStart(e.target.value)} />
            </Field>
            <Field label="End">
              <input className="vm-input" value={end} onChange={(e) => setEnd(e.target.value)} />
            </Field>
          </div>
        ) : null}
      </fieldset>
      <div className="wv-limit-fields">
        <Field label="Number of points">
          <input className="vm-input" value={points} onChange={(e) => setPoints(e.target.value)} />
        </Field>
        <Field label="Binomial smoothing passes">
          <input className="vm-input" value={smooth} onChange={(e) => setSmooth(e.target.value)} />
        </Field>
      </div>
      <p className="vm-dialog-help">{samples.toLocaleString("en-US")} samples in range; any count works (not only powers of two).</p>
      <fieldset className="wv-fieldset wv-fft-window">
        <legend>Window (normalised to unit area)</legend>
        <div>
          <select
            className="vm-input"
            aria-label="Window"
            value={win}
            onChange={(e) => {
              setWin(e.target.value);
              const d = windows.find((w) => w.id === e.target.value)?.param;
              setParam(d === null || d === undefined ? "" : String(d));
            }}
          >
            {windows.map((w) => (
              <option key={w.id} value={w.id}>
                {windowLabel(w.id)}
              </option>
            ))}
          </select>
          {paramLabel ? (
            <Field label={paramLabel}>
              <input className="vm-input" value={param} onChange={(e) => setParam(e.target.value)} />
            </Field>
          ) : null}
          <label className="vm-check">
            <input type="checkbox" checked={removeDc} onChange={(e) => setRemoveDc(e.target.checked)} /> Remove the mean before windowing
          </label>
        </div>
        <figure className="wv-fft-preview">
          <canvas ref={canvas} width={150} height={70} />
          <figcaption>Window shape</figcaption>
        </figure>
      </fieldset>
    </Dialog>
  );
}

