// The waveform message as the document model holds it, and the cleaning of
// variable names.

import { readWaveMessage as readMessage, type DigitalTrace, type WaveDataset as ViewDataset } from "./waveMessage";

export type { DigitalTrace };
export interface WaveVariable {
  name: string;
  kind: string;
}
export interface WaveRun {
  params: unknown;
  points: number;
  start?: number;
  /** Per variable: real values, and imaginary values for complex data. */
  columns: Float64Array[];
  imag: (Float64Array | null)[];
  digital?: DigitalTrace[];
}
export interface WaveDataset {
  path: string | null;
  title: string;
  analysis: string;
  complex: boolean;
  variables: WaveVariable[];
  runs: WaveRun[];
  meta: [string, string][];
  lazy: boolean;
  live: boolean;
  /** What the file's reader warned of: the viewer shows them as the file's problems. */
  warnings?: string[];
  /** The viewer's form of the same samples (with the column loader of a lazy file). */
  view?: ViewDataset;
}

/** The document's summary form of a message; its columns are the viewer's, not copies. */
export function readWaveMessage(bytes: Uint8Array, path: string | null = null): WaveDataset {
  return documentDataset(readMessage(bytes, path ?? ""), path);
}

/** The document's form of a viewer dataset (a read file, a live run, a spectrum), sharing its columns. */
export function documentDataset(view: ViewDataset, path: string | null, live = false): WaveDataset {
  return {
    path,
    title: view.title,
    analysis: view.analysis,
    complex: view.complex,
    variables: view.variables,
    runs: view.runs.map((r) => ({ params: r.params, points: r.points, columns: r.re, imag: r.im ?? r.re.map(() => null) })),
    meta: Object.entries(view.meta),
    lazy: !!view.lazy,
    live,
    warnings: view.warnings ?? [],
    view,
  };
}

const MARKER = /(^|[(:,\s])[A-Za-z]§/g;

/** V(x§out) reads V(out): the section-sign markers the engine puts in names go. */
export function cleanVariableName(name: string): string {
  if (!name.includes("§")) return name;
  return name.replace(MARKER, "$1");
}

/** Strips only a marker at the very start of a text. */
export function stripLeadingMarker(text: string): string {
  return /^[A-Za-z]§/.test(text) ? text.slice(2) : text;
}
