// The waveform document: a data set read from a results file, with the plot
// settings of the same name when there are any.
import { engineApi, fileExists, openWaveform } from "../host/host";
import { fileName, replaceExt } from "../host/paths";
import type { FileStamp } from "../host/fileStamp";
import type { WaveDataset } from "../host/waveMessage";
import { notify } from "../dialogs/toasts";
import { EditorDocument } from "../documents/document";
import { registerDocumentKind } from "../documents/kinds";
import { workspace } from "../documents/workspace";

export class WaveformDocument extends EditorDocument {
  readonly kind = "waveform" as const;
  plotSettings: unknown = null;
  plotSettingsPath: string | null = null;
  constructor(
    public data: WaveDataset,
    path: string | null,
  ) {
    super();
    this.path = path;
  }
  /** The results of an earlier run, kept after the last run of their design failed. */
  stale = false;
  /** Results read from a file carry the stamp the file had as their header was read. */
  get dataStamp(): FileStamp | null | undefined {
    return this.data.live ? undefined : this.data.stamp;
  }
  get title(): string {
    const name = this.path ? fileName(this.path) : this.data.title || "Waveform";
    const shown = this.path ? distinctName(this, name) : name;
    return this.stale ? `${shown} (stale)` : shown;
  }
  /** Filled in by the waveform viewer. */
  static viewerSummary: ((doc: WaveformDocument) => Record<string, unknown>) | null = null;
  summary() {
    const base = { title: this.data.title, analysis: this.data.analysis, variables: this.data.variables.length, runs: this.data.runs.length, warnings: this.data.warnings ?? [] };
    return { ...base, ...(WaveformDocument.viewerSummary?.(this) ?? {}) };
  }
  static async open(path: string): Promise<WaveformDocument> {
    return new WaveformDocument(await openWaveform(path), path);
  }
}

/**
 * Two designs of one name in one folder (rc.asc and rc.cir) write results of
 * one name: while both are open, each results view names its design.
 */
function distinctName(doc: WaveformDocument, name: string): string {
  const design = doc.designId ? workspace.docs.get(doc.designId) : undefined;
  if (!design) return name;
  const key = name.toLowerCase();
  for (const other of workspace.docs.values())
    if (other !== doc && other instanceof WaveformDocument && other.path && fileName(other.path).toLowerCase() === key) return `${name} (${design.title})`;
  return name;
}

/** The waveform beside a plot settings file, with those settings applied. */
export async function openPlotSettingsFile(path: string): Promise<WaveformDocument> {
  const raw = replaceExt(path, ".raw");
  if (!(await fileExists(raw))) throw new Error(`no waveform ${fileName(raw)} next to it`);
  const doc = await WaveformDocument.open(raw);
  doc.plotSettings = await engineApi.openPlotSettings(path);
  doc.plotSettingsPath = path;
  return doc;
}

/** A results file, with the plot settings of its name applied when they can be read. */
async function openResults(path: string): Promise<WaveformDocument> {
  const doc = await WaveformDocument.open(path);
  // A file cut short opens with what it holds, and says so.
  const warned = doc.data.warnings ?? [];
  if (warned.length) notify(`${fileName(path)}: ${warned[0]}${warned.length > 1 ? ` (and ${warned.length - 1} more in Problems)` : ""}`, { kind: "warn", duration: 6000 });
  const plt = replaceExt(path, ".plt");
  try {
    const settings = await engineApi.openPlotSettings(plt);
    if (settings) {
      doc.plotSettings = settings;
      doc.plotSettingsPath = plt;
    }
  } catch {
    // Unreadable plot settings leave the default view.
  }
  return doc;
}

registerDocumentKind({ kind: "waveform", extensions: [".raw"], open: openResults });
registerDocumentKind({ kind: "waveform", extensions: [".plt"], open: openPlotSettingsFile });

declare module "../documents/kinds" {
  interface DocumentTypes {
    waveform: WaveformDocument;
  }
}
