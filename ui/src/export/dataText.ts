// Waveform values as a text table: the axis and the chosen columns, one
// block per run, commas for .csv and tabs otherwise.
import { notify } from "../dialogs/toasts";
import type { WaveformDocument } from "../docs/kinds";
import { saveDialog, writeFile } from "../host/host";
import type { WaveDataset } from "../wave/message";
import { waveModelOf } from "../wave/commands";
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
export function plottedColumns(doc: WaveformDocument): number[] {
  const m = waveModelOf(doc);
  const out: number[] = [];
  for (const p of m.state.panes)
    for (const t of p.traces) {
      const r = resolveTrace(m.ds, t.name);
      if ("index" in r && r.index > 0 && !out.includes(r.index)) out.push(r.index);
    }
  return out;
}

/** Exports the plotted traces (or the first variable after the axis) of the shown steps. */
export async function exportDataText(doc: WaveformDocument): Promise<string | null> {
  const m = waveModelOf(doc);
  if (m.isOp) return null;
  let columns = plottedColumns(doc);
  if (!columns.length && m.ds.variables.length > 1) columns = [1];
  if (!columns.length) return null;
  const path = await saveDialog({
    title: "Export data as text",
    filters: [{ name: "Text", extensions: ["txt", "csv"] }],
    defaultPath: doc.path && /\.raw$/i.test(doc.path) ? doc.path.replace(/\.raw$/i, ".txt") : "waveform.txt",
  });
  if (!path) return null;
  try {
    if (m.ds.lazy) await m.ds.lazy.load([0, ...columns]);
    const runs = m.state.steps ?? m.ds.runs.map((_, i) => i);
    const text = dataTable(m.ds, columns, { separator: /\.csv$/i.test(path) ? "," : "\t", runs, polar: true });
    await writeFile(path, new TextEncoder().encode(text));
    notify(`Exported ${path}`, { kind: "success" });
    return path;
  } catch (e) {
    notify(`Export failed: ${e instanceof Error ? e.message : String(e)}`, { kind: "error" });
    return null;
  }
}
