// A trace's expression editor: its text, colour and attached cursor.
import { useRef, useState } from "react";
import { Dialog, showModal } from "../dialogs/modal";
import { plotColours } from "./colours";
import { fileVariables, traceError } from "./data";
import { CONSTANT_CHIPS, traceFunctionNames } from "./expr";
import type { WaveModel } from "./model";
import { waveSettings } from "./settings";
import { findTrace } from "./viewState";
import { Field, Buttons } from "./dialogParts";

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
