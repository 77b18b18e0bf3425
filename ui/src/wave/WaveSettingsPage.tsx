// The viewer's user-wide preferences: the rows of the "Waveforms" settings
// page, also shown alone as the "Waveform Settings" dialog.
import type { ReactNode } from "react";
import { Dialog, showModal } from "../dialogs/modal";
import { settings } from "../settings/settings";
import { useStore } from "../settings/useStore";
import { parsePlotDefinitions } from "./expr";
import type { WaveModel } from "./model";
import { WAVE_DEFAULTS, updateWaveSettings, waveSettings, type WaveSettings } from "./settings";

export const WAVEFORMS_PAGE = {
  id: "waveforms",
  title: "Waveforms",
  order: 50,
  keywords: "waveform plot style classic ltspice publication trace width cursor grid background palette radians degrees readout dock auto-plot labelled nets marching live plot.defs",
  texts: ["Plot style", "Background", "Trace colors", "Trace width", "Cursor width", "Grid contrast", "After a run", "Cursor readout", "Angles in expressions", "Update plots while simulating", "Plot definitions", "Velmora", "Classic", "Publication", "plot.defs"],
  reset: () => updateWaveSettings({ ...WAVE_DEFAULTS }),
};

function Row({ label, title, dim, children }: { label: string; title?: string; dim?: boolean; children: ReactNode }) {
  return (
    <label className={`wv-settings-row${dim ? " dim" : ""}`} title={title}>
      <span>{label}</span>
      {children}
    </label>
  );
}

function Choice<K extends keyof WaveSettings>({ k, options }: { k: K; options: [WaveSettings[K], string][] }) {
  const v = waveSettings()[k];
  return (
    <select className="vm-input" aria-label={String(k)} value={String(v)} onChange={(e) => updateWaveSettings({ [k]: options.find(([o]) => String(o) === e.target.value)![0] } as Partial<WaveSettings>)}>
      {options.map(([o, label]) => (
        <option key={String(o)} value={String(o)}>
          {label}
        </option>
      ))}
    </select>
  );
}

function Slider({ k, min, max, step, show }: { k: "traceWidth" | "cursorWidth" | "gridContrast"; min: number; max: number; step: number; show: (v: number) => string }) {
  const v = waveSettings()[k];
  return (
    <span className="wv-slider">
      <input type="range" min={min} max={max} step={step} value={v} aria-label={k} onChange={(e) => updateWaveSettings({ [k]: Number(e.target.value) })} />
      <output>{show(v)}</output>
    </span>
  );
}

const px = (v: number) => v.toFixed(2) + " px";

/** The rows of the page; the settings dialog and the stand-alone dialog both show them. */
export function WaveformsSettingsPage() {
  useStore(settings);
  const s = waveSettings();
  const app = s.plotTheme === "app";
  const defs = s.plotDefs.trim() ? parsePlotDefinitions(s.plotDefs).errors : [];
  return (
    <div className="wv-settings">
      <h3>Plot</h3>
      <Row label="Plot style">
        <Choice k="plotTheme" options={[["app", "Velmora"], ["classic", "Classic"], ["publication", "Publication"]]} />
      </Row>
      <Row label="Background" title="Velmora style only" dim={!app}>
        <Choice k="background" options={[["theme", "Follow theme"], ["white", "White"], ["dark", "Dark"]]} />
      </Row>
      <Row label="Trace colors" title="Velmora style only" dim={!app}>
        <Choice k="palette" options={[["theme", "Velmora"], ["classic", "Classic"], ["colorblind", "Color-blind safe"]]} />
      </Row>
      <Row label="Trace width">
        <Slider k="traceWidth" min={0.75} max={4} step={0.25} show={px} />
      </Row>
      <Row label="Cursor width">
        <Slider k="cursorWidth" min={0.5} max={3} step={0.25} show={px} />
      </Row>
      <Row label="Grid contrast">
        <Slider k="gridContrast" min={0} max={1} step={0.05} show={(v) => Math.round(v * 100) + "%"} />
      </Row>
      <h3>Behavior</h3>
      <Row label="After a run" title="When the results have no saved .plt">
        <Choice k="autoPlot" options={[["none", "Open an empty plot"], ["labelled", "Auto-plot labelled nets"]]} />
      </Row>
      <Row label="Cursor readout">
        <Choice k="readoutDock" options={[["right", "Docked right of plot"], ["float", "Floating"]]} />
      </Row>
      <Row label="Angles in expressions">
        <Choice k="radians" options={[[true, "Radians"], [false, "Degrees"]]} />
      </Row>
      <label className="vm-check">
        <input type="checkbox" checked={s.marching} onChange={(e) => updateWaveSettings({ marching: e.target.checked })} /> Update plots while simulating
      </label>
      <h3>Expressions</h3>
      <Row label="Plot definitions" title="Functions and constants for trace expressions, one per line">
        <textarea className="vm-input" rows={4} placeholder={".func gain(a,b) = db(a/b)\n.param vref = 1.25"} value={s.plotDefs} onChange={(e) => updateWaveSettings({ plotDefs: e.target.value })} />
      </Row>
      {defs.length ? (
        <p className="wv-dialog-error" role="alert">
          {defs.map((e) => (
            <span key={e}>
              {e}
              <br />
            </span>
          ))}
        </p>
      ) : null}
    </div>
  );
}

export function openWaveformSettings(m: WaveModel | null): Promise<void> {
  const tip = `Defaults: ${WAVE_DEFAULTS.traceWidth}px traces, ${Math.round(WAVE_DEFAULTS.gridContrast * 100)}% grid`;
  return showModal<void>((close) => (
    <Dialog
      title="Waveform Settings"
      width={540}
      className="wv-dialog"
      onClose={() => close()}
      footer={
        <>
          <button type="button" className="vm-btn" title={tip} onClick={WAVEFORMS_PAGE.reset}>
            Restore Defaults
          </button>
          <button
            type="button"
            className="vm-btn primary"
            onClick={() => {
              m?.repaint.emit();
              close();
            }}
          >
            Done
          </button>
        </>
      }
    >
      <WaveformsSettingsPage />
    </Dialog>
  ));
}
