// Plot pictures (PNG, SVG, PDF) and the plot's page for printing: every pane
// painted by the screen's pane painter onto a recorder (or, without the
// raster module, a canvas), with the legends laid out for a page.
import { notify } from "../dialogs/toasts";
import type { WaveformDocument } from "../wave/document";
import { saveDialog, writeFile } from "../host/host";
import { legendColour, plotColours, traceDash, type PlotColours, type PlotStyle } from "../wave/colours";
import { waveModelOf } from "../wave/commands";
import { cursorMarks } from "../wave/cursors";
import { drawPane, lineLabels, plotRect, stepLabels, vertexBuffer } from "../wave/draw";
import type { WaveModel } from "../wave/model";
import type { PaneModel, Trace } from "../wave/viewState";
import { waveSettings } from "../wave/settings";
import { plotPrinter } from "./print";
import { svgToPng } from "./raster";
import { paintReadout, readoutFont, readoutOf, readoutWidth } from "./readout";
import { VectorRecorder, writePdf, writeSvg } from "./vector";

export type PlotStyleId = "screen" | "classic" | "publication" | "app" | "print";
export const PLOT_STYLES: [PlotStyleId, string][] = [
  ["screen", "As on screen"],
  ["classic", "Classic"],
  ["publication", "Publication"],
  ["app", "Velmora"],
  ["print", "Velmora on white"],
];

export interface PlotExportOptions {
  format: "png" | "svg" | "pdf";
  palette: PlotStyleId;
  width?: number;
  height?: number;
  cursors?: boolean;
  readout?: boolean;
  dpi?: number;
  scale?: number;
}

export const DPI_CHOICES = [72, 96, 150, 300, 600];

export function sizePreset(id: "column" | "twoColumn" | "screen", panes: number): [number, number] {
  const p = Math.max(1, Math.min(4, panes));
  if (id === "column") return [336, Math.min(1600, 40 + 200 * p)];
  if (id === "twoColumn") return [672, Math.min(1600, 60 + 260 * p)];
  return [1200, Math.min(1600, 120 + 340 * panes)];
}

export function exportColours(id: PlotStyleId): PlotColours {
  const ws = waveSettings();
  if (id === "screen") return plotColours(undefined, ws);
  if (id === "print") return plotColours("white", ws);
  return plotColours(id, ws);
}

/** Whether a size can be exported in a format. */
export function validSize(format: PlotExportOptions["format"], w: number, h: number, dpi = 300): boolean {
  if (!(w >= 200 && w <= 8000 && h >= 120 && h <= 8000 && dpi >= 36 && dpi <= 1200)) return false;
  return format !== "png" || w * h * (dpi / 96) ** 2 <= 260_000_000;
}

interface PaneBox {
  top: number;
  h: number;
}

/** Pane heights, proportional to their weights and stacked from the top. */
export function paneBoxes(weights: number[], height: number): PaneBox[] {
  const total = weights.reduce((a, b) => a + b, 0) || 1;
  let top = 0;
  return weights.map((w) => {
    const h = (height * w) / total;
    const box = { top, h };
    top += h;
    return box;
  });
}

type Ctx = CanvasRenderingContext2D | VectorRecorder;

/** Where a pane's parts sit, measured from the pane's top. */
export interface PaneLayout {
  /** Top of the area handed to the pane painter. */
  plotTop: number;
  /** A spread legend in a 22 px band above the plot. */
  spreadBand: boolean;
  /** Top of the step-key row, or null without one. */
  stepKeyTop: number | null;
}

export function paneLayout(style: PlotStyle, stepped: boolean, traces: number): PaneLayout {
  if (style.legendBand) return { plotTop: 0, spreadBand: false, stepKeyTop: null };
  const boxed = style.legend === "boxed";
  const key = style.stepKey && stepped && traces > 0;
  return { plotTop: (boxed ? 8 : 22) + (key ? 18 : 0), spreadBand: !boxed, stepKeyTop: key ? 22 : null };
}

export interface LegendEntry {
  name: string;
  colour: string;
  sample: string;
  /** The sample's dash, or null for an entry without a sample. */
  dash: number[] | null;
  /** A second, phase sample under the first. */
  phaseDash: number[] | null;
}

/** A pane's legend: one entry per trace, or per drawn line in a boxed legend of a style with its own dashes. */
export function legendEntries(pm: PaneModel, traces: Trace[], colours: PlotColours, stepped: boolean): LegendEntry[] {
  const style = colours.style;
  const steppedMany = stepped && traces.length > 1;
  const samples = steppedMany || (style.legend === "boxed" && !!style.traceDashes);
  return traces.flatMap((t, k) => {
    const colour = legendColour(colours, t, stepped);
    const sample = stepped && !t.rgb ? colours.fg : colours.trace(t.color, t.rgb);
    const labels = samples && !steppedMany ? lineLabels(pm, t.id, t.name) : [];
    if (labels.length >= 2) return labels.map((l) => ({ name: l.label, colour, sample, dash: traceDash(k, l.dashed, false, style), phaseDash: null }));
    const hasPhase = pm.lines.some((l) => l.trace.id === t.id && l.dashed);
    return [
      {
        name: t.name,
        colour,
        sample,
        dash: samples ? traceDash(k, false, steppedMany, style) : null,
        phaseDash: samples && hasPhase ? traceDash(k, true, steppedMany, style) : null,
      },
    ];
  });
}

function sampleLine(ctx: Ctx, colour: string, width: number, dash: number[], x0: number, x1: number, y: number): void {
  ctx.save();
  ctx.strokeStyle = colour;
  ctx.lineWidth = width;
  ctx.lineCap = "round";
  ctx.setLineDash(dash);
  ctx.beginPath();
  ctx.moveTo(x0, y);
  ctx.lineTo(x1, y);
  ctx.stroke();
  ctx.restore();
}

/** The legend spread in equal slots across a band at the current origin. */
function spreadLegend(ctx: Ctx, entries: LegendEntry[], left: number, right: number, band: number | null): void {
  if (!entries.length) return;
  ctx.textBaseline = "middle";
  const slot = (right - left) / entries.length;
  const mid = band ? band / 2 : 11.5;
  entries.forEach((e, k) => {
    const tw = ctx.measureText(e.name).width;
    const cx = left + slot * k + slot / 2;
    ctx.fillStyle = e.colour;
    if (e.dash) {
      const x0 = cx - (23 + tw) / 2;
      if (e.phaseDash) {
        sampleLine(ctx, e.sample, 2, e.dash, x0, x0 + 18, 8.5);
        sampleLine(ctx, e.sample, 1.6, e.phaseDash, x0, x0 + 18, 13.5);
      } else sampleLine(ctx, e.sample, 2, e.dash, x0, x0 + 18, 11);
      ctx.fillStyle = e.colour;
      ctx.textAlign = "left";
      ctx.fillText(e.name, x0 + 23, mid);
    } else {
      ctx.textAlign = "center";
      ctx.fillText(e.name, cx, mid);
    }
  });
}

/** The boxed legend's size: row height, box width and height. */
export function boxedLegendSize(names: number[], legendSize: number): { row: number; w: number; h: number } {
  const row = legendSize + 6;
  return { row, w: Math.ceil(42 + Math.max(0, ...names) + 10), h: names.length * row + 8 };
}

/** The boxed legend inside the plot's top right corner. */
function boxedLegend(ctx: Ctx, entries: LegendEntry[], rect: { t: number; r: number }, colours: PlotColours): void {
  if (!entries.length) return;
  const size = boxedLegendSize(entries.map((e) => ctx.measureText(e.name).width), colours.style.legendSize);
  const x = Math.round(rect.r - 8 - size.w) + 0.5;
  const y = Math.round(rect.t + 8) + 0.5;
  ctx.fillStyle = colours.bg;
  ctx.fillRect(x, y, size.w, size.h);
  ctx.strokeStyle = colours.axis;
  ctx.lineWidth = 0.75;
  ctx.setLineDash([]);
  ctx.strokeRect(x, y, size.w, size.h);
  ctx.textBaseline = "middle";
  ctx.textAlign = "left";
  entries.forEach((e, i) => {
    const cy = y + 4 + size.row * (i + 0.5);
    if (e.phaseDash) {
      sampleLine(ctx, e.sample, 1.5, e.dash ?? [], x + 10, x + 36, cy - 2);
      sampleLine(ctx, e.sample, 1.5, e.phaseDash, x + 10, x + 36, cy + 2.5);
    } else sampleLine(ctx, e.sample, 1.5, e.dash ?? [], x + 10, x + 36, cy);
    ctx.fillStyle = colours.fg;
    ctx.fillText(e.name, x + 42, cy);
  });
}

/** The step key: a coloured line and label per shown step, cut with "…" where the row ends. */
function stepKeyRow(ctx: Ctx, labels: { run: number; label: string }[], colours: PlotColours, top: number, right: number): void {
  ctx.font = `${Math.max(9, colours.style.legendSize - 1)}px ${colours.style.font}`;
  ctx.textBaseline = "middle";
  ctx.textAlign = "left";
  const y = top + 9;
  let x = 76;
  for (const { run, label } of labels) {
    const lw = ctx.measureText(label).width;
    if (x + 18 + lw > right - 8) {
      ctx.fillStyle = colours.fg;
      ctx.fillText("…", x, y);
      return;
    }
    sampleLine(ctx, colours.step(run), 2.5, [], x, x + 14, y);
    ctx.fillStyle = colours.text;
    ctx.fillText(label, x + 18, y);
    x += 18 + lw + 14;
  }
}

function paintPage(ctx: Ctx, m: WaveModel, o: PlotExportOptions, w: number, h: number, origin: (x: number, y: number) => void): void {
  const colours = exportColours(o.palette);
  const style = colours.style;
  const s = m.state;
  const models = s.panes.map((p) => m.paneModel(p));
  const hasRight = models.some((pm) => !!pm.axes[1]);
  const boxes = paneBoxes(s.panes.map((p) => p.weight), h);
  const allLabels = stepLabels(m.ds);
  const cursorCtx = m.cursorContext();
  const blocks = o.cursors && o.readout ? readoutOf(cursorCtx, colours) : [];
  let panel = 0;
  if (blocks.length) {
    ctx.font = readoutFont(colours);
    panel = readoutWidth(blocks, (t) => ctx.measureText(t).width, style.id === "app");
  }
  const pw = readoutPlotWidth(w, panel);
  origin(0, 0);
  ctx.fillStyle = colours.bg;
  ctx.fillRect(0, 0, w, h);
  const legendFont = `${style.legendWeight ?? 400} ${style.legendSize ?? 12}px ${style.font}`;
  s.panes.forEach((pane, i) => {
    const pm = models[i];
    const box = boxes[i];
    const stepped = pm.runs.length > 1;
    const layout = paneLayout(style, stepped, pane.traces.length);
    const areaTop = box.top + layout.plotTop;
    const areaH = Math.max(1, box.h - layout.plotTop);
    const xLabels = !s.syncX || i === s.panes.length - 1;
    const measure = (t: string) => {
      ctx.font = `${style.tickWeight === 400 ? "" : style.tickWeight + " "}${style.tickSize}px ${style.font}`;
      return ctx.measureText(t).width;
    };
    origin(0, areaTop);
    const rect = plotRect(pw, areaH, 1, hasRight, xLabels, style, models, measure);
    drawPane(ctx as CanvasRenderingContext2D, rect, pm, m.cache, {
      ds: m.ds,
      colors: colours,
      grid: s.grid,
      markPoints: s.markPoints,
      xLabels,
      activeTrace: null,
      hoverRun: null,
      hoverTrace: null,
      box: null,
      stepLegend: s.annotateSteps && m.isStepped ? allLabels : null,
      traceWidth: waveSettings().traceWidth,
      buffers: [vertexBuffer()],
      cursors: o.cursors ? cursorMarks(cursorCtx, pm) : [],
      cursorWidth: waveSettings().cursorWidth,
      annotations: pane.annotations,
    });
    const entries = legendEntries(pm, pane.traces, colours, stepped);
    ctx.font = legendFont;
    if (style.legend === "boxed") {
      boxedLegend(ctx, entries, rect, colours);
    } else if (style.legendBand) {
      origin(0, box.top);
      spreadLegend(ctx, entries, rect.l, rect.r, style.legendBand);
    } else {
      origin(0, box.top);
      spreadLegend(ctx, entries, rect.l || 76, rect.r || pw - 16, null);
    }
    if (layout.stepKeyTop !== null) {
      origin(0, box.top);
      stepKeyRow(ctx, pm.runs.map((run) => ({ run, label: allLabels[run] ?? `Run ${run + 1}` })), colours, layout.stepKeyTop, pw);
    }
  });
  if (pw < w) {
    origin(0, 0);
    paintReadout(ctx, blocks, colours, pw, w - pw, h);
  }
}

/** The plot part's width beside a readout panel of the given width (none when 0). */
export function readoutPlotWidth(w: number, panel: number): number {
  return panel > 0 ? Math.max(120, w - panel) : w;
}

function sizeOf(m: WaveModel, o: PlotExportOptions): [number, number] {
  const [dw, dh] = sizePreset("screen", m.state.panes.length);
  return [o.width ?? dw, o.height ?? dh];
}

/** The whole page recorded, for the vector writers and for printing. */
export function recordPlot(doc: WaveformDocument, o: PlotExportOptions): VectorRecorder {
  return recordWave(waveModelOf(doc), o);
}

export function recordWave(m: WaveModel, o: PlotExportOptions): VectorRecorder {
  const [w, h] = sizeOf(m, o);
  const r = new VectorRecorder(w, h);
  // The pane painter sets its own transform; the page offset goes under it.
  const set = r.setTransform.bind(r);
  let oy = 0;
  r.setTransform = ((a: number = 1, b = 0, c = 0, d = 1, e = 0, f = 0) => set(a, b, c, d, e, f + oy)) as typeof r.setTransform;
  paintPage(r, m, o, w, h, (_x, y) => {
    oy = y;
    set(1, 0, 0, 1, 0, y);
  });
  r.setTransform = set;
  return r;
}

const CRC_TABLE = (() => {
  const t = new Uint32Array(256);
  for (let n = 0; n < 256; n++) {
    let c = n;
    for (let k = 0; k < 8; k++) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
    t[n] = c >>> 0;
  }
  return t;
})();

function crc32(bytes: Uint8Array): number {
  let c = 0xffffffff;
  for (const b of bytes) c = CRC_TABLE[(c ^ b) & 255] ^ (c >>> 8);
  return (c ^ 0xffffffff) >>> 0;
}

const SIGNATURE = [0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a];

/** The PNG with a physical-resolution chunk for the DPI, after its header. */
export function withResolution(png: Uint8Array, dpi: number): Uint8Array {
  if (png.length < 33 || SIGNATURE.some((b, i) => png[i] !== b)) return png;
  const ppm = Math.round(dpi / 0.0254);
  const chunk = new Uint8Array(21);
  const v = new DataView(chunk.buffer);
  v.setUint32(0, 9);
  chunk.set([0x70, 0x48, 0x59, 0x73], 4);
  v.setUint32(8, ppm);
  v.setUint32(12, ppm);
  chunk[16] = 1;
  v.setUint32(17, crc32(chunk.subarray(4, 17)));
  const parts: Uint8Array[] = [png.subarray(0, 33), chunk];
  const src = new DataView(png.buffer, png.byteOffset, png.byteLength);
  for (let at = 33; at + 12 <= png.length; ) {
    const len = src.getUint32(at);
    const end = Math.min(png.length, at + 12 + len);
    const type = String.fromCharCode(...png.subarray(at + 4, at + 8));
    if (type !== "pHYs") parts.push(png.subarray(at, end));
    at = end;
  }
  const out = new Uint8Array(parts.reduce((a, p) => a + p.length, 0));
  let at = 0;
  for (const p of parts) {
    out.set(p, at);
    at += p.length;
  }
  return out;
}

export async function exportPlotBlob(doc: WaveformDocument, o: PlotExportOptions): Promise<Blob> {
  if (o.format === "svg") return new Blob([writeSvg(recordPlot(doc, o))], { type: "image/svg+xml" });
  if (o.format === "pdf") return new Blob([writePdf(recordPlot(doc, o), doc.title) as Uint8Array<ArrayBuffer>], { type: "application/pdf" });
  const scale = o.dpi && o.dpi > 0 ? o.dpi / 96 : (o.scale ?? 2);
  const dpi = o.dpi && o.dpi > 0 ? o.dpi : scale * 96;
  let png = await svgToPng(writeSvg(recordPlot(doc, o)), scale);
  if (!png) {
    const m = waveModelOf(doc);
    const [w, h] = sizeOf(m, o);
    const c = document.createElement("canvas");
    c.width = Math.round(w * scale);
    c.height = Math.round(h * scale);
    const ctx = c.getContext("2d");
    if (!ctx) throw new Error("No 2D canvas");
    ctx.imageSmoothingEnabled = true;
    const set = ctx.setTransform.bind(ctx) as (a: number, b: number, c: number, d: number, e: number, f: number) => void;
    let oy = 0;
    (ctx as { setTransform: unknown }).setTransform = (a = 1, b = 0, cc = 0, d = 1, e = 0, f = 0) => set(a * scale, b * scale, cc * scale, d * scale, e * scale, (f + oy) * scale);
    paintPage(ctx, m, o, w, h, (_x, y) => {
      oy = y;
      set(scale, 0, 0, scale, 0, y * scale);
    });
    const blob = await new Promise<Blob | null>((res) => c.toBlob(res, "image/png"));
    if (!blob) throw new Error("PNG encoding failed");
    png = new Uint8Array(await blob.arrayBuffer());
  }
  return new Blob([withResolution(png, dpi) as Uint8Array<ArrayBuffer>], { type: "image/png" });
}

/** The suggested file name for a plot picture. */
export function plotFileName(doc: WaveformDocument, format: string): string {
  if (doc.path) return doc.path.replace(/\.raw$/i, "") + "." + format;
  return (doc.data.title || "plot").replace(/[^A-Za-z0-9_.-]+/g, "_") + "." + format;
}

/** Saves a plot picture after asking where; the written path or null. */
export async function savePlotImage(doc: WaveformDocument, o: PlotExportOptions): Promise<string | null> {
  const path = await saveDialog({
    title: "Export plot image",
    filters: [{ name: o.format.toUpperCase(), extensions: [o.format] }],
    defaultPath: plotFileName(doc, o.format),
  });
  if (!path) return null;
  try {
    const t0 = performance.now();
    const blob = await exportPlotBlob(doc, o);
    performance.measure(`export plot ${o.format}`, { start: t0 });
    await writeFile(path, new Uint8Array(await blob.arrayBuffer()));
    notify(`Saved ${path}`, { kind: "success" });
    return path;
  } catch (e) {
    notify(`Couldn't export: ${e instanceof Error ? e.message : String(e)}`, { kind: "error" });
    return null;
  }
}

export async function copyPlotImage(doc: WaveformDocument, style: PlotStyleId = "screen"): Promise<void> {
  try {
    if (!navigator.clipboard?.write || typeof ClipboardItem === "undefined") throw new Error("The clipboard isn't available here");
    const items: Record<string, Blob> = { "image/png": await exportPlotBlob(doc, { format: "png", palette: style, dpi: 192 }) };
    const ci = ClipboardItem as unknown as { supports?: (t: string) => boolean };
    if (typeof ci.supports === "function" && ci.supports("image/svg+xml")) items["image/svg+xml"] = await exportPlotBlob(doc, { format: "svg", palette: style });
    await navigator.clipboard.write([new ClipboardItem(items)]);
    notify("Plot copied to the clipboard", { kind: "success", duration: 1500 });
  } catch (e) {
    notify(`Couldn't copy: ${e instanceof Error ? e.message : String(e)}`, { kind: "error" });
  }
}

// Printing draws the plot in the print style at its own size.
plotPrinter.page = async (doc) => {
  const wd = doc as WaveformDocument;
  if (waveModelOf(wd).isOp) return null;
  const r = recordPlot(wd, { format: "svg", palette: "print" });
  return { svg: writeSvg(r), width: r.width, height: r.height };
};
