// Waveform values as a text table: the axis and the chosen columns, one
// block per run, commas for .csv and tabs otherwise.
import { notify } from "../dialogs/toasts";
import { saveDialog, writeFile } from "../host/host";
import type { WaveDataset } from "../host/waveMessage";
import type { WaveModel } from "../wave/model";
import { resolveTrace, runLabel } from "../wave/data";

/** Shortest text that reads back as the same double; exponents outside 1e-6..1e21. */
export const tableNumber = (v: number) => String(v);

export interface TableOptions {
  separator: string;
  runs: number[];
  polar: boolean;
}

export function dataTable(ds: WaveDataset, columns: number[], o: TableOptions): string {
  const cols = [...new Set(columns)];
  const names = ds.variables.map((v) => v.name);
  const head = [names[0] ?? "x"];
  for (const c of cols) {
    const n = names[c];
    if (!ds.complex) head.push(n);
    else if (o.polar) head.push(`${n} (dB)`, `${n} (°)`);
    else head.push(`re(${n})`, `im(${n})`);
  }
  const lines = [head.join(o.separator)];
  for (const r of o.runs) {
    const run = ds.runs[r];
    if (!run) continue;
    if (ds.runs.length > 1) lines.push(`Step Information: ${runLabel(run.params, r)} (Run: ${r + 1}/${ds.runs.length})`);
    const axis = run.re[0];
    for (let i = 0; i < run.points; i++) {
      const row = [tableNumber(axis ? axis[i] : i)];
      for (const c of cols) {
        const re = run.re[c]?.[i] ?? NaN;
        if (!ds.complex) row.push(tableNumber(re));
        else {
          const im = run.im?.[c]?.[i] ?? 0;
          if (o.polar) row.push(tableNumber(20 * Math.log10(Math.hypot(re, im))), tableNumber((Math.atan2(im, re) * 180) / Math.PI));
          else row.push(tableNumber(re), tableNumber(im));
        }
      }
      lines.push(row.join(o.separator));
    }
  }
  return lines.join("\n") + "\n";
}

/** The plotted traces' columns, each once, in pane and trace order. */
export function plottedColumns(m: WaveModel): number[] {
  const out: number[] = [];
  for (const p of m.state.panes)
    for (const t of p.traces) {
      const r = resolveTrace(m.ds, t.name);
      if ("index" in r && r.index > 0 && !out.includes(r.index)) out.push(r.index);
    }
  return out;
}

export interface DataCandidate {
  column: number;
  name: string;
  plotted: boolean;
}

/** What can be exported: the plotted columns, then every other variable after the axis, names compared without case. */
export function dataCandidates(m: WaveModel): DataCandidate[] {
  const out = plottedColumns(m).map((column) => ({ column, name: m.ds.variables[column]?.name ?? "", plotted: true }));
  const seen = new Set(out.map((c) => c.name.toLowerCase()));
  m.ds.variables.forEach((v, column) => {
    if (column === 0 || seen.has(v.name.toLowerCase())) return;
    seen.add(v.name.toLowerCase());
    out.push({ column, name: v.name, plotted: false });
  });
  return out;
}

/** The selection a dialog starts with: the plotted columns, else the first candidate. */
export function initialSelection(candidates: DataCandidate[]): number[] {
  const plotted = candidates.filter((c) => c.plotted).map((c) => c.column);
  return plotted.length ? plotted : candidates.slice(0, 1).map((c) => c.column);
}

/** The runs the plot shows. */
export function shownRuns(m: WaveModel): number[] {
  return m.state.steps ?? m.ds.runs.map((_, i) => i);
}

/** The label of the "shown steps" choice: the first three labels, then "…". */
export function shownStepsLabel(m: WaveModel): string {
  const runs = shownRuns(m);
  const labels = runs.slice(0, 3).map((r) => runLabel(m.ds.runs[r].params, r));
  return `Shown steps (${labels.join(", ")}${runs.length > 3 ? ", …" : ""})`;
}

export const dataTextPath = (path: string | null | undefined) => (path && /\.raw$/i.test(path) ? path.replace(/\.raw$/i, ".txt") : "waveform.txt");

/** Asks where and writes the table; the written path or null. */
export async function writeDataText(m: WaveModel, docPath: string | null | undefined, columns: number[], runs: number[], polar: boolean): Promise<string | null> {
  const path = await saveDialog({ title: "Export data as text", filters: [{ name: "Text", extensions: ["txt", "csv"] }], defaultPath: dataTextPath(docPath) });
  if (!path) return null;
  try {
    if (m.ds.lazy) await m.ds.lazy.load([0, ...columns]);
    const text = dataTable(m.ds, columns, { separator: /\.csv$/i.test(path) ? "," : "\t", runs, polar });
    await writeFile(path, new TextEncoder().encode(text));
    notify(`Exported ${path}`, { kind: "success" });
    return path;
  } catch (e) {
    notify(`Export failed: ${e instanceof Error ? e.message : String(e)}`, { kind: "error" });
    return null;
  }
}
