// Which steps of stepped data are shown, in all panes or the active one.
import { useState } from "react";
import { Dialog, showModal } from "../dialogs/modal";
import { runLabel } from "./data";
import { invertSteps, stepSelectionFooter } from "./dialogs";
import type { WaveModel } from "./model";
import { activePaneOf, shownRuns } from "./viewState";
import { Buttons } from "./dialogParts";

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


/** The FFT dialog; resolves with the spectrum data set when one was computed. */
