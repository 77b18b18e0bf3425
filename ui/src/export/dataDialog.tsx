// The "Export Data as Text" dialog: which columns, which steps and, for
// complex data, polar or cartesian values.
import { useState } from "react";
import { Dialog, showModal } from "../dialogs/modal";
import type { WaveformDocument } from "../wave/document";
import { waveModelOf } from "../wave/commands";
import type { WaveModel } from "../wave/model";
import { dataCandidates, initialSelection, shownRuns, shownStepsLabel, writeDataText } from "./dataText";

function DataDialog({ m, path, close }: { m: WaveModel; path: string | null | undefined; close: () => void }) {
  const candidates = dataCandidates(m);
  const [selected, setSelected] = useState<number[]>(() => initialSelection(candidates));
  const [allSteps, setAllSteps] = useState(false);
  const [polar, setPolar] = useState(true);
  const [busy, setBusy] = useState(false);
  const stepped = m.ds.runs.length > 1;
  const pick = (columns: number[]) => setSelected(columns);
  const toggle = (column: number, on: boolean) => setSelected((s) => (on ? [...s.filter((c) => c !== column), column] : s.filter((c) => c !== column)));
  const run = async () => {
    if (!selected.length || busy) return;
    setBusy(true);
    // Columns go out in the list's order, whatever order they were ticked in.
    const columns = candidates.map((c) => c.column).filter((c) => selected.includes(c));
    const written = await writeDataText(m, path, columns, allSteps ? m.ds.runs.map((_, i) => i) : shownRuns(m), polar);
    setBusy(false);
    if (written) close();
  };
  return (
    <Dialog
      title="Export Data as Text"
      width={460}
      onClose={close}
      onSubmit={() => void run()}
      footer={
        <>
          <span className="de-count">{selected.length} selected · .csv uses commas, else tabs</span>
          <button type="button" onClick={close}>Cancel</button>
          <button type="button" className="primary" disabled={!selected.length || busy} onClick={() => void run()}>Export…</button>
        </>
      }
    >
      <div style={{ display: "flex", gap: 6, marginBottom: 6 }}>
        <button type="button" onClick={() => pick(candidates.filter((c) => c.plotted).map((c) => c.column))}>Plotted</button>
        <button type="button" onClick={() => pick(candidates.map((c) => c.column))}>All</button>
        <button type="button" onClick={() => pick([])}>None</button>
      </div>
      <div role="list" className="de-list" style={{ maxHeight: 260, overflow: "auto" }}>
        {candidates.map((c) => (
          <label key={c.column} role="listitem" style={{ display: "block" }}>
            <input type="checkbox" checked={selected.includes(c.column)} onChange={(e) => toggle(c.column, e.target.checked)} /> {c.name}
            {c.plotted ? <span className="de-tag" style={{ marginLeft: 8, opacity: 0.65, fontSize: "0.85em" }}>plotted</span> : null}
          </label>
        ))}
      </div>
      {stepped ? (
        <select aria-label="Steps" value={allSteps ? "all" : "shown"} onChange={(e) => setAllSteps(e.target.value === "all")}>
          <option value="shown">{shownStepsLabel(m)}</option>
          <option value="all">{`All ${m.ds.runs.length} steps`}</option>
        </select>
      ) : null}
      {m.ds.complex ? (
        <select aria-label="Values" value={polar ? "polar" : "cartesian"} onChange={(e) => setPolar(e.target.value === "polar")}>
          <option value="polar">Polar (dB, degrees)</option>
          <option value="cartesian">Cartesian (real, imaginary)</option>
        </select>
      ) : null}
    </Dialog>
  );
}

export function openDataDialog(m: WaveModel, path: string | null | undefined): Promise<void> {
  if (m.isOp) return Promise.resolve();
  return showModal<void>((close) => <DataDialog m={m} path={path} close={() => close()} />);
}

export function openDataTextExport(doc: WaveformDocument): Promise<void> {
  return openDataDialog(waveModelOf(doc), doc.path);
}
