// What the waveform dialogs share: a labelled field, the Cancel/OK pair
// and the from/tick/to fields of the axis dialogs.
import { type ReactNode } from "react";

export function Field({ label, children }: { label: string; children: ReactNode }) {
  return (
    <label className="vm-field">
      <span>{label}</span>
      {children}
    </label>
  );
}

export function Buttons({ cancel, ok, okLabel = "OK", disabled, extra }: { cancel: () => void; ok: () => void; okLabel?: string; disabled?: boolean; extra?: ReactNode }) {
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
export function limitText(v: number | undefined): string {
  return v === undefined || !Number.isFinite(v) ? "" : String(Number(v.toPrecision(6)));
}



export function LimitFields({ names, lo, hi, tick, setLo, setHi, setTick, log }: { names: [string, string, string]; lo: string; hi: string; tick: string; setLo: (v: string) => void; setHi: (v: string) => void; setTick: (v: string) => void; log: boolean }) {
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
