// The eye-diagram settings: unit interval or baud rate, delay, periods shown.
import { useState } from "react";
import { Dialog, showModal } from "../dialogs/modal";
import { formatWaveValue } from "../units/valueText";
import { readEye } from "./dialogs";
import type { WaveModel } from "./model";
import { activePaneOf } from "./viewState";
import { Field, Buttons } from "./dialogParts";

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
