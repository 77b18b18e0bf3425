// The export and print commands. The exporters load on first use: they are
// not needed to start the window.
import type { Command } from "../commands/registry";
import type { EditorDocument } from "../documents/document";
import type { WaveformDocument } from "../wave/document";
import { workspace } from "../documents/workspace";
import type { SchematicSession } from "../schematic/session";

type Drawing = EditorDocument & { session: SchematicSession };

const target = (context: string) => workspace.targetDoc(context);
const printable = () => {
  const d = workspace.activeDoc();
  return !!d && (d.kind !== "waveform" || !!(d as WaveformDocument).data);
};

function cmd(id: string, title: string, category: string, context: string, run: () => unknown, enabled: () => boolean): Command {
  return { id, title, category, context, run, enabled };
}

export function exportCommands(): Command[] {
  const drawing = (context: string) => () => !!target(context);
  const wave = () => !!target("waveform");
  const plot = (format: "png" | "svg" | "pdf") => async () => {
    const { savePlotImage } = await import("./plotExport");
    return savePlotImage(target("waveform") as WaveformDocument, { format, palette: "screen", dpi: format === "png" ? 300 : undefined });
  };
  const image = (format: "png" | "svg") => async () => {
    const { exportSchematicImage } = await import("./schematicImage");
    return exportSchematicImage(target("schematic") as Drawing, format);
  };
  const copy = (context: string) => async () => {
    const { copySchematicImage } = await import("./schematicImage");
    return copySchematicImage((target(context) as Drawing).session);
  };
  return [
    { ...cmd("file.print", "Print…", "File", "global", async () => (await import("./printDialog")).openPrintDialog(workspace.activeDoc()!), printable), keywords: "paper printer" },
    cmd("file.printPreview", "Print Preview…", "File", "global", async () => (await import("./printDialog")).openPrintDialog(workspace.activeDoc()!), printable),
    { ...cmd("file.exportPdf", "Export PDF…", "File", "global", async () => (await import("./print")).exportPdf(workspace.activeDoc()!), printable), keywords: "print save pdf" },
    { ...cmd("sch.exportPng", "Export Schematic as PNG…", "File", "schematic", image("png"), drawing("schematic")), keywords: "image picture bitmap save" },
    { ...cmd("sch.exportSvg", "Export Schematic as SVG…", "File", "schematic", image("svg"), drawing("schematic")), keywords: "vector image save" },
    { ...cmd("sch.copyImage", "Copy Schematic Image", "File", "schematic", copy("schematic"), drawing("schematic")), keywords: "clipboard picture bitmap png" },
    cmd("sym.copyImage", "Copy as Image", "Edit", "symbol", copy("symbol"), drawing("symbol")),
    cmd("wave.exportImage", "Export Plot Image…", "File", "waveform", async () => (await import("./plotDialog")).openPlotImageExport(target("waveform") as WaveformDocument), wave),
    cmd("wave.exportPng", "Export Image (PNG)…", "File", "waveform", plot("png"), wave),
    cmd("wave.exportSvg", "Export Image (SVG)…", "File", "waveform", plot("svg"), wave),
    cmd("wave.exportPdf", "Export Image (PDF)…", "File", "waveform", plot("pdf"), wave),
    cmd("wave.exportCsv", "Export Data as Text…", "File", "waveform", async () => (await import("./dataDialog")).openDataTextExport(target("waveform") as WaveformDocument), wave),
    cmd("wave.copyImage", "Copy Plot Image", "Edit", "waveform", async () => (await import("./plotExport")).copyPlotImage(target("waveform") as WaveformDocument), wave),
  ];
}
