// All limits of the active pane in one dialog, applied as one zoom step.
import { useState } from "react";
import { Dialog, showModal } from "../dialogs/modal";
import { type Range } from "../units/valueText";
import { readLimitRows } from "./dialogs";
import type { WaveModel } from "./model";
import { activePaneOf } from "./viewState";
import { Buttons, limitText } from "./dialogParts";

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
