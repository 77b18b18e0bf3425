// Commands that act on a design's results view from the design itself: the
// visible traces, the y autorange, the marching waveforms and the
// efficiency report over a marked interval.
import { registerCommands, type Command } from "../commands/registry";
import { copyText } from "../dialogs/clipboard";
import { notify } from "../dialogs/toasts";
import { SchematicDocument } from "../schematic/document";
import { WaveformDocument } from "../wave/document";
import { workspace } from "../documents/workspace";
import { getAttr, type NetMap } from "../schematic/records";
import { addSheetNote } from "../schematic/sheetCommands";
import { formatEngineering } from "../units/engineering";
import { openAddTraces } from "../wave/AddTracesDialog";
import { waveModelOf } from "../wave/commands";
import type { WaveModel } from "../wave/model";
import { traceIndex } from "../wave/data";
import type { WaveDataset, Column } from "../host/waveMessage";
import { partPower, stripMarker } from "../schematic/probe";
import { designOf, resultsViewOf } from "./service";

/** The results the active document shows or produced: its own plot, or its design's results view. */
function resultsModel(): WaveModel | null {
  const doc = workspace.activeDoc();
  if (doc instanceof WaveformDocument) return waveModelOf(doc);
  const design = designOf(doc);
  const view = design ? resultsViewOf(design) : null;
  return view ? waveModelOf(view) : null;
}
const plotted = () => {
  const m = resultsModel();
  return !!m && !m.isOp;
};
const timeData = (m: WaveModel | null) => !!m && !m.isOp && m.ds.variables[0]?.kind === "time" && (m.ds.runs[0]?.points ?? 0) > 0;

/** A schematic's efficiency interval, by design id; a missing end means "to the end of the run". */
const intervals = new Map<string, { start: number | null; end: number | null }>();

function sheetDesign(): SchematicDocument | null {
  const d = designOf(workspace.activeDoc());
  return d instanceof SchematicDocument ? d : null;
}

/** The time a mark goes to: the first placed cursor, else how far the run has got. */
function markTime(m: WaveModel): number {
  const c = m.state.cursors.find((x) => x);
  if (c) return c.x;
  const run = m.ds.runs[0];
  return run.re[0][run.points - 1];
}

export interface PartPower {
  /** The element name, for example "R1" or "V1". */
  name: string;
  /** The expression of the power the part takes in. */
  expr: string;
}

/** The parts of a sheet with the expression of the power each takes in. */
export function sheetParts(map: NetMap, instOf: (symId: string) => string | null): PartPower[] {
  const out: PartPower[] = [];
  for (const [id, element] of map.elements) {
    const expr = partPower(element, instOf(id), map.pinNames.get(id) ?? [], map.pinNets.get(id) ?? []);
    if (expr) out.push({ name: stripMarker(element), expr });
  }
  return out;
}

/** The mean of a column over [t0, t1] by the trapezoid rule; NaN when the interval holds no time. */
function meanOver(x: Column, y: Column, t0: number, t1: number): number {
  let area = 0;
  let span = 0;
  for (let i = 1; i < x.length; i++) {
    const a = Math.max(x[i - 1], t0);
    const b = Math.min(x[i], t1);
    if (!(b > a)) continue;
    const dx = x[i] - x[i - 1];
    const at = (t: number) => (dx === 0 ? y[i] : y[i - 1] + ((y[i] - y[i - 1]) * (t - x[i - 1])) / dx);
    area += ((at(a) + at(b)) / 2) * (b - a);
    span += b - a;
  }
  return span > 0 ? area / span : NaN;
}

const watts = (p: number) => formatEngineering(p, "W", 4);

/**
 * The efficiency report of the first run over the interval: the power the
 * sources deliver, the power the loads take (current sources that take power
 * and resistors whose name says "load") and what every other part dissipates.
 * Returns the report text or why there is none.
 */
export function efficiencyReport(ds: WaveDataset, parts: PartPower[], interval: { start: number | null; end: number | null }): { text: string } | { error: string } {
  const run = ds.runs[0];
  if (!run || ds.variables[0]?.kind !== "time" || run.points < 2) return { error: "The efficiency report needs the results of a transient run." };
  const x = run.re[0];
  const t0 = Math.max(interval.start ?? x[0], x[0]);
  const t1 = Math.min(interval.end ?? x[run.points - 1], x[run.points - 1]);
  if (!(t1 > t0)) return { error: "The efficiency interval is empty: mark its start before its end." };
  const sources: [string, number][] = [];
  const loads: [string, number][] = [];
  const others: [string, number][] = [];
  for (const p of parts) {
    const col = traceIndex(ds, p.expr);
    if (col === undefined || !run.re[col]) continue;
    const taken = meanOver(x, run.re[col], t0, t1);
    if (!Number.isFinite(taken)) continue;
    const letter = p.name[0]?.toUpperCase();
    if ((letter === "V" || letter === "I") && taken < 0) sources.push([p.name, -taken]);
    else if (letter === "I" || (letter === "R" && /load/i.test(p.name))) loads.push([p.name, taken]);
    else others.push([p.name, taken]);
  }
  if (!sources.length) return { error: "No source delivers power in the efficiency interval." };
  const sum = (l: [string, number][]) => l.reduce((a, [, v]) => a + v, 0);
  const input = sum(sources);
  const output = sum(loads);
  const list = (l: [string, number][]) => l.map(([n, v]) => `${n} ${watts(v)}`).join(", ");
  const lines = ["Efficiency Report", `Interval: ${formatEngineering(t0, "s", 4)} to ${formatEngineering(t1, "s", 4)}`];
  lines.push(loads.length ? `Efficiency: ${((100 * output) / input).toFixed(1)}%` : "Efficiency: no load (name a resistor Rload or use a current source as the load)");
  lines.push(`Input power: ${watts(input)} (${list(sources)})`);
  if (loads.length) lines.push(`Output power: ${watts(output)} (${list(loads)})`);
  others.sort((a, b) => b[1] - a[1]);
  if (others.length) lines.push("Dissipation:", ...others.map(([n, v]) => `  ${n}  ${watts(v)}`));
  return { text: lines.join("\n") };
}

async function sheetEfficiency(doc: SchematicDocument): Promise<string | null> {
  const view = resultsViewOf(doc);
  if (!view) return null;
  const s = doc.session;
  const map = s.netMap ?? (await s.fetchNetMap());
  if (!map) {
    notify("Couldn't find the sheet's nets for the efficiency report", { kind: "error" });
    return null;
  }
  const sym = new Map(s.schematic().symbols.map((x) => [x.id, x]));
  const parts = sheetParts(map, (id) => {
    const inst = sym.get(id);
    return inst ? (getAttr(inst.attrs, "InstName") ?? null) : null;
  });
  const r = efficiencyReport(waveModelOf(view).ds, parts, intervals.get(doc.id) ?? { start: null, end: null });
  if ("error" in r) {
    notify(r.error, { kind: "warn" });
    return null;
  }
  return r.text;
}

function cmd(id: string, title: string, category: string, run: () => unknown, enabled: () => boolean, extra: Partial<Command> = {}): Command {
  return { id, title, category, context: id.startsWith("sim.") ? "global" : "schematic", enabled, run: () => (enabled() ? run() : undefined), ...extra };
}

export function resultCommands(): Command[] {
  const sheetTime = () => !!sheetDesign() && timeData(resultsModel());
  const mark = (which: "start" | "end") => {
    const doc = sheetDesign()!;
    const t = markTime(resultsModel()!);
    const cur = intervals.get(doc.id) ?? { start: null, end: null };
    intervals.set(doc.id, { ...cur, [which]: t });
    notify(`Efficiency ${which === "start" ? "starts" : "ends"} at ${formatEngineering(t, "s", 4)}`, { kind: "info", duration: 2000 });
  };
  const live = () => !!resultsModel()?.live;
  return [
    cmd("sch.visibleTraces", "Visible Traces…", "View", () => openAddTraces(resultsModel()!, "visible"), plotted),
    cmd("sch.autorangeY", "Autorange Y-axis", "View", () => resultsModel()!.autorangeY(), plotted),
    cmd("sim.marchStart", "(Re-)Start Marching Waveforms", "Simulate", () => {
      const m = resultsModel()!;
      m.setLivePaused(false);
      m.zoomFit();
    }, live, { keywords: "live plot updates resume" }),
    cmd("sim.marchPause", "Pause Marching Waveforms", "Simulate", () => resultsModel()!.setLivePaused(true), () => live() && !resultsModel()!.livePaused, {
      keywords: "live plot updates freeze",
    }),
    cmd("sch.effMarkStart", "Mark Efficiency Start", "Simulate", () => mark("start"), sheetTime),
    cmd("sch.effMarkEnd", "Mark Efficiency End", "Simulate", () => mark("end"), sheetTime),
    cmd("sch.effReportCopy", "Copy Efficiency Report", "View", async () => {
      const text = await sheetEfficiency(sheetDesign()!);
      if (text) await copyText(text);
    }, sheetTime),
    cmd("sch.effReportShow", "Show Efficiency Report on Schematic", "View", async () => {
      const doc = sheetDesign()!;
      const text = await sheetEfficiency(doc);
      if (text) addSheetNote(doc.session, text, "Add efficiency report");
    }, () => sheetTime() && workspace.activeDoc() instanceof SchematicDocument),
  ];
}

export function registerResultCommands(): () => void {
  return registerCommands(resultCommands());
}
