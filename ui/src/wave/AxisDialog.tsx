// The axis dialogs of a pane: horizontal, left and right vertical, and the
// magnitude and phase axes of complex data.
import { useRef, useState } from "react";
import { Dialog, showModal } from "../dialogs/modal";
import { fileVariables, traceError } from "./data";
import { LIMITS_HINT, readLimits } from "./dialogs";
import type { WaveModel } from "./model";
import { type Pane } from "./viewState";
import { openEyeDialog } from "./EyeDialog";
import { Field, Buttons, limitText, LimitFields } from "./dialogParts";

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
