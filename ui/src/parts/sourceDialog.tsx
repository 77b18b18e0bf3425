// The dialog of independent voltage and current sources: a form per waveform
// function, DC, AC and parasitics, the netlist line and attributes it writes,
// and a live preview of the waveform.
import { useEffect, useMemo, useRef, useState } from "react";
import { context2d } from "../canvas/surface";
import { showModal } from "../dialogs/modal";
import { notify } from "../dialogs/toasts";
import { openDialog } from "../host/host";
import type { SymbolInst } from "../schematic/records";
import { formatEngineering, niceTicks } from "../units/engineering";
import { spiceValue } from "../units/valueText";
import { type Definition, effectiveAttr } from "./attributes";
import { type ComponentResult, ComponentFrame, ShowSwitch, useInstanceState } from "./fields";
import { dcAfterSwitch, type PreviewSamples, previewSamples, readSource, type SourceFn, type SourceModel, type SourceTexts, sourceTexts } from "./source";
import { type ResultsSource } from "./results";

interface ArgSpec {
  label: string;
  unit: string;
  placeholder: string;
}
const a = (label: string, unit: string, placeholder = "0"): ArgSpec => ({ label, unit, placeholder });

export const FORMS: { fn: SourceFn; label: string; tip: string; args?: ArgSpec[]; start?: string[] }[] = [
  { fn: "none", label: "DC only", tip: "A constant value, with no time dependence." },
  {
    fn: "pulse", label: "Pulse", tip: "Trapezoidal pulses, optionally repeating.",
    args: [a("Initial value", "value"), a("Pulsed value", "value"), a("Delay", "s"), a("Rise time", "s"), a("Fall time", "s"), a("On time", "s", "to the end"), a("Period", "s", "single pulse"), a("Cycles", "", "unlimited")],
    start: ["0", "1", "0", "1n", "1n", "0.5m", "1m"],
  },
  {
    fn: "sine", label: "Sine", tip: "A sine wave with optional delay, damping and phase.",
    args: [a("Offset", "value"), a("Amplitude", "value"), a("Frequency", "Hz", "1 / stop time"), a("Delay", "s"), a("Damping", "1/s"), a("Phase", "°"), a("Cycles", "", "unlimited")],
    start: ["0", "1", "1k"],
  },
  {
    fn: "exp", label: "Exp", tip: "An exponential rise towards a target, then an exponential return.",
    args: [a("Initial value", "value"), a("Target value", "value"), a("Rise start", "s"), a("Rise time constant", "s", "time step"), a("Fall start", "s", "rise start + step"), a("Fall time constant", "s", "time step")],
    start: ["0", "1", "0", "100u", "500u", "100u"],
  },
  {
    fn: "sffm", label: "SFFM", tip: "A sine carrier frequency-modulated by a second sine.",
    args: [a("Offset", "value"), a("Amplitude", "value"), a("Carrier frequency", "Hz", "1 / stop time"), a("Modulation index", ""), a("Signal frequency", "Hz", "1 / stop time")],
    start: ["0", "1", "10k", "5", "1k"],
  },
  { fn: "pwl", label: "PWL", tip: "Straight segments through time/value points; the last value is held." },
  { fn: "pwlfile", label: "PWL file", tip: "Time/value points read from a text file when the simulation runs." },
  { fn: "table", label: "Table", tip: "The output as a function of the voltage across the source, interpolated between (voltage, output) pairs." },
  { fn: "raw", label: "Custom", tip: "A form this editor doesn't model; edit its text directly." },
];

/** A value field's text is valid when empty, a number or a braced expression (a relative time may lead with +). */
export function validValue(text: string, relative = false): boolean {
  let t = text.trim();
  if (t.startsWith("+")) {
    if (!relative) return false;
    t = t.slice(1).trim();
  }
  return t === "" || spiceValue(t) !== null || (t.startsWith("{") && t.endsWith("}"));
}

/** A chosen points file as the source keeps it: relative with "/" inside the schematic's folder, else as chosen. */
export function pointsFilePath(chosen: string, schematicDir: string | null | undefined): string {
  if (!schematicDir) return chosen;
  const dir = schematicDir.replace(/\\/g, "/").replace(/\/+$/, "");
  const file = chosen.replace(/\\/g, "/");
  return dir && file.toLowerCase().startsWith(dir.toLowerCase() + "/") ? file.slice(dir.length + 1) : chosen;
}

/** Pasted text as (x, value) pairs, or null when the input should take it as typed. */
export function pastedPairs(text: string): [string, string][] | null {
  const tokens = text.split(/\r?\n/).filter((l) => !/^\s*[*#;]/.test(l)).flatMap((l) => l.split(/[\s,;]+/).filter(Boolean));
  const pairs: [string, string][] = [];
  for (let i = 0; i < tokens.length; i += 2) pairs.push([tokens[i], tokens[i + 1] ?? ""]);
  if (pairs.length === 0 || (pairs.length === 1 && pairs[0][1] === "")) return null;
  return pairs;
}

/** Pairs pasted at row r overwrite from there and extend the table. */
export function pasteInto(points: [string, string][], r: number, pairs: [string, string][]): [string, string][] {
  const out = points.slice();
  pairs.forEach((p, k) => (out[r + k] = p));
  return out;
}

function Field({ label, unit, value, change, placeholder, relative, aria }: { label?: string; unit?: string; value: string; change: (v: string) => void; placeholder?: string; relative?: boolean; aria?: string }) {
  const ok = validValue(value, relative);
  return (
    <label className="vm-field parts-value">
      {label && <span>{label}</span>}
      <span className="parts-input-row">
        <input className={"vm-input mono" + (ok ? "" : " invalid")} spellCheck={false} value={value} placeholder={placeholder} aria-label={aria ?? label}
          title={ok ? undefined : "Not a number (use 1k, 2.2u, 10meg … or a {expression})"} onChange={(e) => change(e.target.value)} />
        {unit && <span className="parts-unit">{unit}</span>}
      </span>
    </label>
  );
}

function PointTable({ points, unit, change, xHeading = "Time (s)", relative = true }: { points: [string, string][]; unit: string; change: (p: [string, string][]) => void; xHeading?: string; relative?: boolean }) {
  const set = (r: number, k: 0 | 1, v: string) => change(points.map((p, i) => (i === r ? ((k === 0 ? [v, p[1]] : [p[0], v]) as [string, string]) : p)));
  const onPaste = (r: number) => (e: React.ClipboardEvent) => {
    const pairs = pastedPairs(e.clipboardData.getData("text"));
    if (!pairs) return;
    e.preventDefault();
    change(pasteInto(points, r, pairs));
  };
  const xName = relative ? "Time " : "Input ";
  return (
    <div className="src-pwl">
      <div className="src-pwl-rows">
      <table>
        <thead><tr><th>#</th><th>{xHeading}</th><th>Value ({unit})</th><th /></tr></thead>
        <tbody>
          {points.map(([x, v], r) => (
            <tr key={r}>
              <td>{r + 1}</td>
              <td onPaste={onPaste(r)}><Field value={x} change={(t) => set(r, 0, t)} relative={relative} aria={xName + (r + 1)} /></td>
              <td onPaste={onPaste(r)}><Field value={v} change={(t) => set(r, 1, t)} aria={"Value " + (r + 1)} /></td>
              <td>
                <button type="button" className="vm-btn small" title="Insert a point below" aria-label={"Insert after " + (r + 1)} onClick={() => change([...points.slice(0, r + 1), ["", ""], ...points.slice(r + 1)])}>+</button>
                <button type="button" className="vm-btn small" title="Remove this point" aria-label={"Remove " + (r + 1)} onClick={() => change(points.filter((_, i) => i !== r))}>−</button>
              </td>
            </tr>
          ))}
        </tbody>
      </table>
      </div>
      <div className="src-pwl-foot">
        <button type="button" className="vm-btn small" onClick={() => change([...points, ["", ""]])}>Add point</button>
        <span className="parts-hint">Paste two columns{relative && <>; <code>+</code> time is relative</>}</span>
      </div>
    </div>
  );
}

const cssVar = (el: Element, name: string, dflt: string) => getComputedStyle(el).getPropertyValue(name).trim() || dflt;

/** The value axis range of the preview. */
export function previewRange(v: number[]): [number, number] {
  const fin = v.filter(Number.isFinite);
  if (!fin.length) return [-1, 1];
  let lo = Math.min(...fin), hi = Math.max(...fin);
  const span = hi - lo;
  if (span < 1e-12 * Math.max(1, Math.abs(hi))) {
    const d = hi === 0 ? 1 : Math.abs(hi) / 2;
    return [lo - d, hi + d];
  }
  lo -= 0.08 * span;
  hi += 0.08 * span;
  return [lo, hi];
}

function Preview({ samples, unit }: { samples: PreviewSamples; unit: string }) {
  const ref = useRef<HTMLCanvasElement>(null);
  useEffect(() => {
    const c = ref.current;
    const g = c ? context2d(c) : null;
    if (!c || !g) return;
    const dpr = window.devicePixelRatio || 1;
    const W = c.clientWidth || 360, H = c.clientHeight || 200;
    c.width = W * dpr;
    c.height = H * dpr;
    g.setTransform(dpr, 0, 0, dpr, 0, 0);
    g.fillStyle = cssVar(c, "--wave-bg", "#fff");
    g.fillRect(0, 0, W, H);
    // Without samples (a points file, a table) there is no waveform to frame: even an axis would read as 0 V.
    if (!samples.t.length) return;
    const x0 = 52, y0 = 10, pw = W - x0 - 12, ph = H - y0 - 22;
    if (pw <= 10 || ph <= 10) return;
    const [lo, hi] = previewRange(samples.v);
    const X = (t: number) => x0 + (t / samples.tStop) * pw;
    const Y = (v: number) => y0 + ph - ((v - lo) / (hi - lo)) * ph;
    g.font = `10px ${cssVar(c, "--font-mono", "monospace")}`;
    g.lineWidth = 1;
    const grid = cssVar(c, "--wave-grid", "#ddd"), text = cssVar(c, "--wave-text", "#333"), axis = cssVar(c, "--wave-axis", "#888");
    for (const t of niceTicks(0, samples.tStop, Math.max(2, Math.floor(pw / 80))).ticks) {
      const x = Math.round(X(t)) + 0.5;
      g.strokeStyle = grid;
      g.beginPath(); g.moveTo(x, y0); g.lineTo(x, y0 + ph); g.stroke();
      g.fillStyle = text;
      g.textAlign = "center";
      g.fillText(formatEngineering(t, "s", 3), Math.min(Math.max(x, 64), W - 18), y0 + ph + 15);
    }
    for (const v of niceTicks(lo, hi, Math.max(2, Math.floor(ph / 36))).ticks) {
      const y = Math.round(Y(v)) + 0.5;
      g.strokeStyle = v === 0 ? axis : grid;
      g.beginPath(); g.moveTo(x0, y); g.lineTo(x0 + pw, y); g.stroke();
      g.fillStyle = text;
      g.textAlign = "right";
      g.fillText(formatEngineering(v, unit, 3), 46, y + 3);
    }
    g.strokeStyle = axis;
    g.strokeRect(x0 + 0.5, y0 + 0.5, pw, ph);
    g.save();
    g.beginPath(); g.rect(x0, y0, pw, ph); g.clip();
    g.strokeStyle = cssVar(c, "--trace-0", "#06c");
    g.lineWidth = 1.6;
    g.lineJoin = "round";
    g.beginPath();
    let pen = false;
    samples.t.forEach((t, i) => {
      const v = samples.v[i];
      if (!Number.isFinite(v)) return void (pen = false);
      if (pen) g.lineTo(X(t), Y(v));
      else g.moveTo(X(t), Y(v));
      pen = true;
    });
    g.stroke();
    g.restore();
  }, [samples, unit]);
  return (
    <div className="src-preview">
      <canvas ref={ref} role="img" aria-label="Waveform preview" style={{ width: "100%", height: 200 }} />
      {samples.error && <div className="parts-hint">{samples.error}</div>}
    </div>
  );
}

export interface SourceContext extends ResultsSource {
  all?: boolean;
  schematicDir?: string | null;
}

export function openSourceDialog(inst: SymbolInst, def: Definition, type: "V" | "I", ctx: SourceContext = {}): Promise<ComponentResult | null> {
  return showModal((close: (v: ComponentResult | null) => void) => <SourceBody inst={inst} def={def} type={type} ctx={ctx} close={close} />);
}

function SourceBody({ inst, def, type, ctx, close }: { inst: SymbolInst; def: Definition; type: "V" | "I"; ctx: SourceContext; close: (v: ComponentResult | null) => void }) {
  const state = useInstanceState(inst, def);
  const original = useMemo<SourceTexts>(() => [effectiveAttr(inst, def, "Value"), effectiveAttr(inst, def, "Value2"), effectiveAttr(inst, def, "SpiceLine")], [inst, def]);
  const read = useMemo(() => readSource(original), [original]);
  const [m, setM] = useState<SourceModel>(read);
  const [saved, setSaved] = useState<Record<string, { args: string[]; keyword: string; dc: string }>>({});
  const unit = type === "V" ? "V" : "A";
  const texts = sourceTexts(m, read, original);
  const samples = useMemo(() => previewSamples(m), [m]);
  const upd = (p: Partial<SourceModel>) => setM((x) => ({ ...x, ...p }));
  const form = FORMS.find((f) => f.fn === (m.fn === "scopedata" ? "pwlfile" : m.fn))!;
  const choose = (fn: SourceFn) => {
    if (fn === form.fn) return;
    setSaved((s) => ({ ...s, [m.fn]: { args: m.args, keyword: m.keyword, dc: m.dc } }));
    const back = saved[fn];
    const f = FORMS.find((x) => x.fn === fn)!;
    const next: Partial<SourceModel> = { fn, args: back?.args ?? f.start ?? [], keyword: back?.keyword ?? "", dc: dcAfterSwitch(m.fn, fn, m.dc, back?.dc) };
    if (fn === "pwl" && !m.pwl.length) next.pwl = [["0", "0"], ["1m", "1"]];
    if (fn === "table" && !m.table.length) next.table = type === "V" ? [["0", "0"], ["1", "1"]] : [["0", "0"], ["1", "1m"]];
    upd(next);
  };
  const finish = (all: boolean) => {
    const changes: Record<string, string | null> = {};
    if (texts !== original) {
      const names = ["Value", "Value2", "SpiceLine"];
      texts.forEach((t, i) => {
        if (t.replace(/\s+/g, " ") !== original[i].replace(/\s+/g, " ")) changes[names[i]] = t;
      });
    }
    const r = state.finish(changes, all);
    if (typeof r === "string") return;
    close(r);
  };
  const args = form.args ?? [];
  const argCount = Math.max(args.length, m.args.length);
  const setArg = (k: number, v: string) => {
    const next = m.args.slice();
    while (next.length < k) next.push("");
    next[k] = v;
    upd({ args: next });
  };
  const line = [state.name.trim() || "?", "n+ n-", ...texts].filter(Boolean).join(" ");
  const browse = async () => {
    let chosen: string[] | null = null;
    try {
      chosen = await openDialog({
        title: "PWL points file",
        defaultPath: ctx.schematicDir ?? undefined,
        filters: [
          { name: "Text", extensions: ["txt", "csv", "pwl", "dat"] },
          { name: "All files", extensions: ["*"] },
        ],
      });
    } catch (e) {
      notify(`Couldn't open the file dialog: ${e instanceof Error ? e.message : String(e)}`, { kind: "error" });
    }
    if (chosen?.[0]) upd({ pwlFile: pointsFilePath(chosen[0], ctx.schematicDir) });
  };
  return (
    <ComponentFrame title={`${type === "V" ? "voltage" : "current"} source`}
      heading={`${state.name.trim() || inst.name} — ${type === "V" ? "voltage" : "current"} source`} inst={inst} def={def} state={state} width={900} results={ctx.results}
      onOk={() => finish(false)} onAll={ctx.all ? () => finish(true) : undefined} onCancel={() => close(null)}>
      <code className="src-line" title="The netlist line this source writes">{line}</code>
      <div className="src-cols">
        <div role="radiogroup" aria-label="Waveform" className="src-forms">
          {FORMS.filter((f) => f.fn !== "raw" || read.fn === "raw").map((f) => (
            <label key={f.fn} title={f.tip}>
              <input type="radio" name="src-form" checked={form.fn === f.fn} onChange={() => choose(f.fn)} /> {f.label}
            </label>
          ))}
          <ShowSwitch on={state.shown(3)} change={(v) => state.show(3, v)} />
        </div>
        <div className="src-form">
          {m.fn === "none" && <Field label="Value" unit={unit} placeholder="0" value={m.dc} change={(v) => upd({ dc: v })} />}
          {form.args && (
            <div className="src-params">
              {Array.from({ length: argCount }, (_, k) => {
                const d = args[k];
                return <Field key={k} label={d ? d.label : "Argument " + (k + 1)} unit={d ? (d.unit === "value" ? unit : d.unit) : ""} placeholder={d?.placeholder} value={m.args[k] ?? ""} change={(v) => setArg(k, v)} />;
              })}
            </div>
          )}
          {m.fn === "pwl" && <PointTable points={m.pwl} unit={unit} change={(p) => upd({ pwl: p })} />}
          {m.fn === "table" && <PointTable points={m.table} unit={unit} change={(p) => upd({ table: p })} xHeading="Voltage across (V)" relative={false} />}
          {(m.fn === "pwlfile" || m.fn === "scopedata") && (
            <>
              <label className="vm-field"><span>File</span>
                <span className="parts-input-row">
                  <input className="vm-input mono" aria-label="File" placeholder="points.txt" value={m.pwlFile} onChange={(e) => upd({ pwlFile: e.target.value })} />
                  <button type="button" className="vm-btn small" title="Choose the points file (stored relative to the schematic)" onClick={() => void browse()}> Browse…</button>
                </span>
              </label>
              <label className="parts-switch" title="Plain numbers only; repeated times are averaged">
                <input type="checkbox" checked={m.fn === "scopedata"} onChange={(e) => upd({ fn: e.target.checked ? "scopedata" : "pwlfile" })} /> Tolerant reader (SCOPEDATA)
              </label>
            </>
          )}
          {(m.fn === "pwl" || m.fn === "pwlfile" || m.fn === "scopedata") && (
            <fieldset className="src-pwlopts"><legend>PWL options</legend>
              <label><input type="radio" checked={!m.pwlOpts.repeat} onChange={() => upd({ pwlOpts: { ...m.pwlOpts, repeat: "" } })} /> Once</label>
              <label><input type="radio" checked={!!m.pwlOpts.repeat && m.pwlOpts.repeat.toLowerCase() !== "forever"} onChange={() => upd({ pwlOpts: { ...m.pwlOpts, repeat: "2" } })} /> A number of times</label>
              <label><input type="radio" checked={m.pwlOpts.repeat.toLowerCase() === "forever"} onChange={() => upd({ pwlOpts: { ...m.pwlOpts, repeat: "forever" } })} /> Forever</label>
              {m.pwlOpts.repeat && m.pwlOpts.repeat.toLowerCase() !== "forever" && <Field label="Times" placeholder="2" value={m.pwlOpts.repeat} change={(v) => upd({ pwlOpts: { ...m.pwlOpts, repeat: v } })} />}
              <Field label="Time scale" placeholder="1" value={m.pwlOpts.timeScale} change={(v) => upd({ pwlOpts: { ...m.pwlOpts, timeScale: v } })} />
              <Field label="Value scale" placeholder="1" value={m.pwlOpts.valueScale} change={(v) => upd({ pwlOpts: { ...m.pwlOpts, valueScale: v } })} />
            </fieldset>
          )}
          {m.fn === "raw" && <label className="vm-field"><span>Function</span><input className="vm-input mono" value={m.raw} onChange={(e) => upd({ raw: e.target.value })} /></label>}
          <label className="vm-field"><span>Other options</span><input className="vm-input mono" placeholder="kept exactly as written" value={m.extra} onChange={(e) => upd({ extra: e.target.value })} /></label>
        </div>
        <div className="src-side">
          <Preview samples={samples} unit={unit} />
          {m.fn !== "none" && <Field label="DC value" unit={unit} placeholder="none" value={m.dc} change={(v) => upd({ dc: v })} />}
          <fieldset><legend>AC (small signal)</legend>
            <ShowSwitch on={state.shown(123)} change={(v) => state.show(123, v)} />
            <Field label="Amplitude" unit={unit} placeholder="none" value={m.ac?.amp ?? ""} change={(v) => upd({ ac: { amp: v, phase: m.ac?.phase ?? "" } })} />
            <Field label="Phase" unit="°" placeholder="0" value={m.ac?.phase ?? ""} change={(v) => upd({ ac: { amp: m.ac?.amp ?? "", phase: v } })} />
          </fieldset>
          {type === "V" ? (
            <fieldset><legend>Parasitics</legend>
              <ShowSwitch on={state.shown(39)} change={(v) => state.show(39, v)} />
              <Field label="Series resistance" unit="Ω" placeholder="0" value={m.rser} change={(v) => upd({ rser: v })} />
              <Field label="Parallel capacitance" unit="F" placeholder="0" value={m.cpar} change={(v) => upd({ cpar: v })} />
            </fieldset>
          ) : (
            <fieldset><legend>Active load</legend>
              <label className="parts-switch" title="The current falls to zero as the voltage across the source collapses, so it never delivers power">
                <input type="checkbox" checked={m.load} onChange={(e) => upd({ load: e.target.checked })} /> Behave as a load
              </label>
            </fieldset>
          )}
        </div>
      </div>
      <div className="src-results" aria-label="Resulting attributes">
        {(["Value", "Value2", "SpiceLine"] as const).map((n, i) =>
          n === "SpiceLine" && type === "I" && !texts[2] ? null : (
            <div key={n} className="src-result-row">
              <span>{n}</span> {texts[i] ? <code>{texts[i]}</code> : <span className="parts-hint">(not set)</span>}
              {texts[i] && !state.shown([3, 123, 39][i]) && <span className="parts-badge">hidden</span>}
            </div>
          ),
        )}
      </div>
    </ComponentFrame>
  );
}
