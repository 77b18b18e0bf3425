// The "Export Plot Image" dialog: format, style, size and resolution, with
// the resulting size shown before saving.
import { useState } from "react";
import { Dialog, showModal } from "../dialogs/modal";
import type { WaveformDocument } from "../wave/document";
import { waveModelOf } from "../wave/commands";
import { waveSettings } from "../wave/settings";
import { copyPlotImage, DPI_CHOICES, PLOT_STYLES, savePlotImage, sizePreset, validSize, type PlotExportOptions, type PlotStyleId } from "./plotExport";

type Format = PlotExportOptions["format"];
type Preset = "column" | "twoColumn" | "screen";
const PRESETS: [Preset, string, string][] = [
  ["column", "1 column", "One journal column: 3.5 in wide"],
  ["twoColumn", "2 columns", "Two journal columns: 7 in wide"],
  ["screen", "Screen", "1200 px wide, as large as a screen"],
];

/** The line under the fields: what the chosen size makes. */
export function sizeHint(format: Format, w: number, h: number, dpi: number): string {
  if (!validSize(format, w, h, dpi)) return "Size out of range";
  const inches = `${(w / 96).toFixed(2)} × ${(h / 96).toFixed(2)}`;
  if (format === "png") return `${Math.round((w * dpi) / 96)} × ${Math.round((h * dpi) / 96)} px · ${inches} in at ${dpi} DPI`;
  if (format === "pdf") return `${Math.round(w * 0.75)} × ${Math.round(h * 0.75)} pt (${inches} in), vector`;
  return `${w} × ${h} px viewBox, vector`;
}

function PlotDialog({ doc, initial, close }: { doc: WaveformDocument; initial: Format; close: () => void }) {
  const model = waveModelOf(doc);
  const panes = model.state.panes.length;
  const placed = model.state.cursors.some((c) => !!c);
  const publication = waveSettings().plotTheme === "publication";
  const presetFor = (style: PlotStyleId): Preset => (style === "publication" || (style === "screen" && publication) ? "column" : "screen");
  const [format, setFormat] = useState<Format>(initial);
  const [style, setStyle] = useState<PlotStyleId>("screen");
  const [size, setSize] = useState<[number, number]>(() => sizePreset(presetFor("screen"), panes));
  const [touched, setTouched] = useState(false);
  const [dpi, setDpi] = useState(300);
  const [cursors, setCursors] = useState(false);
  const [readout, setReadout] = useState(false);
  const [busy, setBusy] = useState(false);
  const [warning, setWarning] = useState("");
  const preset = PRESETS.find(([id]) => sizePreset(id, panes).join() === size.join())?.[0] ?? "custom";
  const valid = validSize(format, size[0], size[1], dpi);
  const save = async () => {
    if (!valid) {
      setWarning("Size: 200–8000 × 120–8000 px, 36–1200 DPI (PNG up to about 260 megapixels)");
      return;
    }
    setBusy(true);
    const path = await savePlotImage(doc, { format, palette: style, width: size[0], height: size[1], dpi: format === "png" ? dpi : undefined, cursors, readout: cursors && placed && readout });
    setBusy(false);
    if (path) close();
  };
  return (
    <Dialog
      title="Export Plot Image"
      width={520}
      onClose={close}
      onSubmit={() => void save()}
      footer={
        <>
          <button type="button" title="Copy a 2× PNG (and SVG where supported) to the clipboard" onClick={() => void copyPlotImage(doc, style)}>
            Copy to Clipboard
          </button>
          <button type="button" onClick={close}>Cancel</button>
          <button type="button" className="primary" disabled={!valid || busy} onClick={() => void save()}>Save…</button>
        </>
      }
    >
      <div style={{ display: "grid", gridTemplateColumns: "auto 1fr", gap: "8px 12px", alignItems: "center" }}>
        <label htmlFor="pe-format">Format</label>
        <select id="pe-format" value={format} onChange={(e) => setFormat(e.target.value as Format)}>
          <option value="png">PNG (bitmap)</option>
          <option value="svg">SVG (vector)</option>
          <option value="pdf">PDF (vector)</option>
        </select>
        <label htmlFor="pe-style">Style</label>
        <select
          id="pe-style"
          value={style}
          onChange={(e) => {
            const s = e.target.value as PlotStyleId;
            setStyle(s);
            if (!touched) setSize(sizePreset(presetFor(s), panes));
          }}
        >
          {PLOT_STYLES.map(([id, label]) => (
            <option key={id} value={id}>{label}</option>
          ))}
        </select>
        <label htmlFor="pe-size">Size</label>
        <select
          id="pe-size"
          value={preset}
          onChange={(e) => {
            setTouched(true);
            setSize(sizePreset(e.target.value as Preset, panes));
          }}
        >
          {PRESETS.map(([id, label, tip]) => (
            <option key={id} value={id} title={tip}>{label}</option>
          ))}
          <option value="custom" disabled>Custom</option>
        </select>
        <label htmlFor="pe-w">Width (px at 96/in)</label>
        <input id="pe-w" type="number" value={size[0]} onChange={(e) => { setTouched(true); setSize([Number(e.target.value), size[1]]); }} />
        <label htmlFor="pe-h">Height (px at 96/in)</label>
        <input id="pe-h" type="number" value={size[1]} onChange={(e) => { setTouched(true); setSize([size[0], Number(e.target.value)]); }} />
        {format === "png" ? (
          <>
            <label htmlFor="pe-dpi">Resolution (DPI)</label>
            <span>
              <input id="pe-dpi" type="number" list="pe-dpis" value={dpi} onChange={(e) => setDpi(Number(e.target.value))} style={{ width: 80 }} />
              <datalist id="pe-dpis">
                {DPI_CHOICES.map((d) => <option key={d} value={d} />)}
              </datalist>{" "}
              {DPI_CHOICES.map((d) => (
                <button key={d} type="button" className={d === dpi ? "primary" : ""} onClick={() => setDpi(d)}>{d}</button>
              ))}
            </span>
          </>
        ) : null}
        <span />
        <label><input type="checkbox" checked={cursors} onChange={(e) => setCursors(e.target.checked)} /> Include cursors</label>
        <span />
        <label>
          <input type="checkbox" checked={readout} disabled={!cursors || !placed} onChange={(e) => setReadout(e.target.checked)} /> Include cursor readout
        </label>
      </div>
      <p className="pe-hint">{sizeHint(format, size[0], size[1], dpi)}</p>
      {warning ? <p className="pe-warning" role="alert">{warning}</p> : null}
    </Dialog>
  );
}

export function openPlotImageExport(doc: WaveformDocument, initial: Format = "png"): Promise<void> {
  if (waveModelOf(doc).isOp) return Promise.resolve();
  return showModal<void>((close) => <PlotDialog doc={doc} initial={initial} close={() => close()} />);
}
