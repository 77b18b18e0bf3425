// The read-only facts the Property panel lists for documents other than
// schematics: a plot's analysis, panes and traces; a text's source and where
// it is written.
import { analysisTitle, fileVariables } from "../wave/data";
import type { WaveDataset } from "../host/waveMessage";

export type Fact = [string, string];

/** A waveform document's rows: file, analysis (FFT settings for a spectrum), counts and the plotted traces. */
export function waveformFacts(title: string, ds: WaveDataset, panes: readonly { traces: readonly { name: string }[] }[]): Fact[] {
  const rows: Fact[] = [["File", title], ["Analysis", analysisTitle(ds)]];
  if (ds.meta.Plotname === "FFT") for (const k of ["Source", "Window", "Points"]) if (ds.meta[k]) rows.push([k, ds.meta[k]]);
  const traces = panes.flatMap((p) => p.traces.map((t) => t.name));
  // The file's own variables: the columns computed for expression traces are not among them.
  rows.push(["Variables", String(fileVariables(ds).length)], ["Runs", String(ds.runs.length)], ["Panes", String(panes.length)], ["Traces", traces.join(", ") || "None"]);
  return rows;
}

/** Where a generated text is written, as the Property panel says it. */
export interface WhereWritten {
  path: string | null;
  note: string;
}

/**
 * A netlist view: the file the design's last run wrote, else the .net beside
 * the source that a run will write; a listing is never written; any other text
 * is where it was saved.
 */
export function whereWritten(kind: "log" | "listing" | "netlist" | "other", own: string | null, source: string | null, lastNetlist: string | null): WhereWritten {
  if (kind === "netlist") {
    if (lastNetlist) return { path: lastNetlist, note: "Written by the last run" };
    if (source) return { path: source.replace(/\.[^./\\]*$/, "").replace(/\.op$/i, "") + ".net", note: "Written there when you run" };
    return { path: null, note: "Not written: save the schematic first" };
  }
  if (kind === "listing") return { path: null, note: "Shown only, not written to disk" };
  return own ? { path: own, note: "" } : { path: null, note: "Not saved yet" };
}

/** A text document's rows. */
export function textFacts(o: { title: string; readOnly: boolean; path: string | null; source: string | null; where: WhereWritten | null; lines: number | null }): Fact[] {
  const rows: Fact[] = [["File", o.title]];
  if (o.readOnly && o.source) rows.push(["Source", o.source]);
  if (!o.readOnly || !o.where) rows.push(["Location", o.path ?? "Not saved yet"]);
  else {
    rows.push(["Location", o.where.path ?? o.where.note]);
    if (o.where.path && o.where.note) rows.push(["On disk", o.where.note]);
  }
  if (o.lines !== null) rows.push(["Lines", String(o.lines)]);
  return rows;
}
