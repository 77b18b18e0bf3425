// Placing and styling an annotation: its text, size, colour and line style.
import { useState } from "react";
import { Dialog, showModal } from "../dialogs/modal";
import { plotColours } from "./colours";
import { readTextSize } from "./dialogs";
import type { WaveModel } from "./model";
import { waveSettings } from "./settings";
import { type Annotation, type Pane } from "./viewState";
import { Field, Buttons } from "./dialogParts";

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
