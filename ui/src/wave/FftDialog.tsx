// The FFT dialog: traces, window, points and range of the spectrum.
import { useEffect, useRef, useState } from "react";
import { Dialog, showModal } from "../dialogs/modal";
import { engine } from "../host/host";
import { formatWaveValue, parseSiInput } from "../units/valueText";
import { runLabel, traceError } from "./data";
import { computeFft, defaultFftPoints, fftMemory, listFftWindows, readFftFields, windowLabel, windowParamLabel, windowShape, type EngineCall, type FftFields, type FftWindow } from "./fft";
import { lowerBound } from "../units/sorted";
import type { WaveDataset } from "../host/waveMessage";
import type { WaveModel } from "./model";
import { activePaneOf, findTrace, shownRuns } from "./viewState";
import { Field, Buttons } from "./dialogParts";

const engineCall: EngineCall = (cmd, args) => engine(cmd, args);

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
