// What a run leaves: its log, measurements and diagnostics filed, its
// results opened, and the notification of how it went.
import { track } from "../analytics/analytics";
import { requestCloseBottom, requestPanel } from "../commands/panelRequests";
import { runCommand } from "../commands/dispatch";
import { notify, type ToastAction } from "../dialogs/toasts";
import type { EditorDocument } from "../documents/document";
import { NetlistDocument } from "../netlist/document";
import { SchematicDocument } from "../schematic/document";
import { WaveformDocument } from "../wave/document";
import { workspace } from "../documents/workspace";
import { fileExists, openWaveform } from "../host/host";
import { fileName, replaceExt } from "../host/paths";
import { cleanRunMessage, diagnosticsOf, runDiagnosticHint, type RunDiagnostic } from "../schematic/diagnostics";
import { ChangeEmitter } from "../settings/observable";
import { waveModelOf } from "../wave/commands";
import { type WaveDataset as ViewDataset } from "../host/waveMessage";
import { simulationSettings, updateSimulationSettings } from "./simSettings";
import { elapsedText, measSummary } from "./texts";
import { dataLabelText, sheetHoverValues } from "../schematic/probe";
import type { SchematicSession } from "../schematic/session";
import { linkProbe } from "./probeLink";
import { placeResults } from "./resultsArea";
import { sheetOpHover, sheetOpValues, sheetResultsData } from "../parts/results";
import { clearTime, designOfView, emptyRecord, Live, message, opData, outputs, outputsChanged, outputsOf, records, resultsView, resultsViewOf, runAgain, RunDiag, RunResult, samePath, touch } from "./state";
import { kindOfLine } from "./prepare";

// ---- results ----

/** Drops the points before the Clear Waveforms time. */
export function trimFrom(ds: ViewDataset, from: number | undefined): ViewDataset {
  if (from === undefined) return ds;
  const runs = ds.runs
    .map((r) => {
      const x = r.re[0];
      let i = 0;
      while (i < r.points && x[i] < from) i++;
      if (i === 0) return r;
      return { ...r, points: r.points - i, re: r.re.map((c) => c.subarray(i)), im: r.im?.map((c) => c.subarray(i)) };
    })
    .filter((r) => r.points > 0);
  return { ...ds, runs, xSpan: ds.xSpan ? { ...ds.xSpan, min: from } : undefined };
}

/** Data of a running simulation, marked so. */
const liveData = (ds: ViewDataset): ViewDataset => ({ ...ds, live: true });

function netLabels(design: EditorDocument): string[] | null {
  if (!(design instanceof SchematicDocument)) return null;
  const names = design.session.schematic().flags.map((f) => f.name).filter((n) => n && n !== "0");
  return [...new Set(names)];
}

/** A quantity inside a subcircuit that the settings do not save: offer to save it and run again. */
export function subcircuitUnsaved(design: SchematicDocument, name: string, err: string): boolean {
  const inner = /^([VI])\w*\(([^)]*)\)/i.exec(err);
  if (!inner || !inner[2].includes(":")) return false;
  const save = simulationSettings.get().save;
  const voltage = inner[1].toUpperCase() === "V";
  if (voltage ? save.subckt_voltages : save.subckt_currents) return false;
  const what = voltage ? "node voltages" : "device currents";
  notify(`${name} isn't in the results: subcircuit ${what} aren't saved. Turn on "Subcircuit ${what}" in Settings › Simulator, or save them and run again.`, {
    kind: "warn",
    duration: 10000,
    actions: [
      {
        label: "Save them and re-run",
        action: () => {
          updateSimulationSettings({ save: { ...simulationSettings.get().save, subckt_voltages: true, subckt_currents: true } });
          if (workspace.docs.has(design.id)) runAgain.start(design);
        },
      },
      { label: "Settings", action: () => void runCommand("sim.settings") },
    ],
  });
  return true;
}

function resultPairs(): [EditorDocument, EditorDocument][] {
  return [...resultsView].flatMap(([id, v]) => {
    const d = workspace.docs.get(id);
    return d && workspace.docs.has(v.id) ? [[v, d] as [EditorDocument, EditorDocument]] : [];
  });
}

/** Makes an open plot the results view of its design: probing the sheet plots there, a run's new results replace its data. */
export function linkResults(design: EditorDocument, view: WaveformDocument): void {
  resultsView.set(design.id, view);
  designOfView.set(view, design.id);
  // The Project tree lists the results one level below their design.
  view.designId = design.id;
  if (design instanceof SchematicDocument) linkProbe(design, view, { ws: workspace, isResults: () => resultsViewOf(design) === view, unsaved: (expr, err) => subcircuitUnsaved(design, expr, err) });
}

/** Links a new results view with its design and places it above; the bottom dock gives up its height to them unless the run had errors. */
function openView(design: EditorDocument, view: WaveformDocument, hadErrors = false): void {
  if (design instanceof SchematicDocument && !hadErrors) requestCloseBottom();
  linkResults(design, view);
  placeResults(workspace, view, design, () => resultPairs());
  workspace.activate(design.id);
}

export function showLive(design: EditorDocument, key: string, ds: ViewDataset): void {
  const view = resultsViewOf(design);
  if (view) {
    view.data = liveData(ds);
    waveModelOf(view).setLiveData(view.data);
    view.changed.emit();
    return;
  }
  const doc = new WaveformDocument(liveData(ds), replaceExt(key, ".raw"));
  const m = waveModelOf(doc);
  m.netLabels = netLabels(design);
  m.setLiveData(doc.data);
  openView(design, doc);
}

/** Reads the results and shows them beside the design; false when they could not be read. */
async function openResults(design: EditorDocument, key: string, file: string, opRawPath: string | null, hadErrors: boolean): Promise<boolean> {
  let view: ViewDataset;
  try {
    view = await openWaveform(file);
  } catch (e) {
    notify(`Couldn't read results: ${message(e)}`, { kind: "error" });
    return false;
  }
  const from = clearTime.get(key);
  if (from !== undefined) view = trimFrom(view, from);
  if (design instanceof SchematicDocument) {
    let op: ViewDataset | null = view.analysis === "op" ? view : null;
    if (!op && opRawPath && opRawPath !== file) op = await openWaveform(opRawPath).catch(() => null);
    setOpValues(design, op);
  }
  if (view.analysis === "op" || view.analysis === "tf") {
    opData.set(key, view);
    outputsChanged.emit();
    requestPanel("op");
    const existing = resultsViewOf(design);
    if (existing && (existing.data.live || existing.data.analysis === "op" || existing.data.analysis === "tf")) workspace.close(existing.id);
    return true;
  }
  const existing = resultsViewOf(design);
  if (existing) {
    existing.stale = false;
    existing.data = view;
    existing.path = file;
    const m = waveModelOf(existing);
    m.netLabels = netLabels(design);
    m.setDataset(view);
    existing.changed.emit();
    return true;
  }
  const doc = new WaveformDocument(view, file);
  waveModelOf(doc).netLabels = netLabels(design);
  openView(design, doc, hadErrors);
  return true;
}

// A component dialog and the Property panel show figures from the sheet's open results view, and plot there.
const sheetView = (session: object) => {
  const design = [...workspace.docs.values()].find((d) => d instanceof SchematicDocument && d.session === session);
  return design ? resultsViewOf(design) : null;
};
sheetResultsData.of = (session) => sheetView(session)?.data ?? null;
sheetHoverValues.of = (session) => sheetOpHover(session as SchematicSession);
sheetResultsData.plot = (session, expr) => {
  const view = sheetView(session);
  if (!view) return;
  for (const err of waveModelOf(view).addTraces([expr])) notify(`Can't plot ${err}`, { kind: "warn" });
  workspace.activate(view.id);
};

/** Operating-point values by lower-case name, for hover and labels on the sheet. */
export const opValues = new Map<string, Map<string, number>>();
export const opValuesChanged = new ChangeEmitter();
function setOpValues(design: SchematicDocument, op: ViewDataset | null): void {
  const session = design.session;
  if (!op || !op.runs.length) {
    opValues.delete(design.id);
    sheetOpValues.delete(session);
    session.dataText = null;
  } else {
    const run = op.runs[0];
    const map = new Map<string, number>();
    op.variables.forEach((v, i) => {
      const col = run.re[i];
      if (col && col.length) map.set(v.name.toLowerCase(), col[0]);
    });
    opValues.set(design.id, map);
    sheetOpValues.set(session, map);
    // Data labels show the value at their point once the net names are known.
    void session.fetchNetMap().then((nets) => {
      session.dataText = (d) => dataLabelText(d, map, session.schematic(), null, nets);
      session.dataVersion++;
      session.repaint();
    });
  }
  session.dataVersion++;
  opValuesChanged.emit();
  session.repaint();
}

function diagsFor(design: EditorDocument, list: RunDiag[]): RunDiag[] {
  if (!(design instanceof NetlistDocument)) return list;
  return list.filter((d) => !d.file || (design.path && samePath(d.file, design.path)));
}

const asRunDiagnostic = (d: RunDiag): RunDiagnostic => ({ message: d.message, code: d.code ?? "", severity: d.severity, element: d.element, source: d.source, line: d.line, file: d.file });

const sharedWith = new WeakMap<SchematicDocument, object | null>();
/** A block's sheet opened from its design lists the run's messages about its own file, as its own problems. */
export function shareWithBlockViews(): void {
  for (const d of workspace.allDocs()) {
    if (!(d instanceof SchematicDocument) || !d.block || !d.path) continue;
    const out = outputsOf(d);
    if (sharedWith.has(d) && sharedWith.get(d) === out) continue;
    sharedWith.set(d, out);
    const own = (out?.diagnostics ?? []).filter((x) => x.file && samePath(x.file, d.path!));
    diagnosticsOf(d.session).setRunDiagnostics(own.map(asRunDiagnostic), false);
  }
}

export const sourceOf = (design: EditorDocument) => (design instanceof SchematicDocument ? "schematic" : design instanceof NetlistDocument ? "netlist" : "other");

export async function handleOutcome(design: EditorDocument, key: string, result: RunResult, live: Live | null, kind: string | null, asAgent = false): Promise<void> {
  const cancelled = result.status === "cancelled";
  const measurements = Array.isArray(result.measurements) ? result.measurements : [];
  const all = Array.isArray(result.diagnostics) ? result.diagnostics : [];
  const diags = cancelled ? all.filter((d) => d.severity !== "error") : all;
  outputs.set(key, { log: typeof result.log === "string" ? result.log : "", netlistPath: result.netlistPath ?? null, measurements, diagnostics: diags });
  outputsChanged.emit();
  const isSchematic = design instanceof SchematicDocument;
  if (isSchematic) diagnosticsOf(design.session).setRunDiagnostics(diags.map(asRunDiagnostic));
  const firstError = all.find((d) => d.severity === "error");
  if (design instanceof NetlistDocument) {
    design.setLint(diagsFor(design, diags).map((d) => ({ severity: d.severity, message: d.message, code: d.code ?? null, line: d.line ?? null, col: d.col ?? null })));
    if (!result.ok && !cancelled && firstError?.line) design.gotoLine(firstError.line);
  }
  const msgRaw = firstError?.message ?? result.error ?? null;
  const msg = msgRaw ? cleanRunMessage(msgRaw) : null;
  const warnings = all.filter((d) => d.severity === "warning").length;
  const selected = kindOfLine(result.selectedAnalysis) ?? kind;
  const rec = records.get(key) ?? emptyRecord(key);
  touch(key, {
    ...rec,
    running: false,
    paused: false,
    stopping: false,
    last: { ok: !!result.ok, elapsedMs: result.elapsedMs ?? null, message: msg, stopped: cancelled, stoppedAt: result.stoppedAt ?? null, kind: selected, warnings },
  });
  track("simulation_run", {
    status: cancelled ? "stopped" : result.ok ? "ok" : "failed",
    ok: !!result.ok,
    analysis: selected,
    source: sourceOf(design),
    agent: asAgent,
    elapsed_ms: result.elapsedMs ?? null,
    errors: all.filter((d) => d.severity === "error").length,
    warnings,
    error_code: firstError?.code ?? null,
  });

  let file = result.rawPath || result.opRawPath || null;
  if (file && !(await fileExists(file).catch(() => true))) file = null;
  const view = resultsViewOf(design);
  if (!file && view?.data.live && live) {
    const ds = live.acc.dataset(records.get(key)?.xEnd ?? null);
    if (ds) {
      const trimmed = trimFrom(ds, clearTime.get(key));
      view.data = trimmed;
      waveModelOf(view).setDataset(trimmed);
      view.changed.emit();
    }
  }
  const name = fileName(key);
  if (cancelled) {
    if (file) await openResults(design, key, file, result.opRawPath ?? null, false);
    return;
  }
  if (!result.ok || !file) {
    // What the plot still shows is from an earlier run.
    if (view && !view.data.live) {
      view.stale = true;
      view.changed.emit();
    }
    const actions: ToastAction[] = [{ label: "Show log", action: () => requestPanel("log") }];
    if (isSchematic && diags.length) actions.unshift({ label: "Problems", action: () => requestPanel("problems") });
    let text = result.status === "unsupported" ? "Simulation not supported" : "Simulation failed";
    if (msg) text += `: ${msg}`;
    const hint = firstError ? runDiagnosticHint(firstError.code ?? "", firstError.message) : null;
    if (hint) text += ` · ${hint}`;
    notify(text, { kind: "error", duration: 8000, actions });
    requestPanel(isSchematic && diags.length ? "problems" : "log");
    if (file) await openResults(design, key, file, result.opRawPath ?? null, true);
    return;
  }
  // A run that worked but reported errors keeps the problems in view.
  await openResults(design, key, file, result.opRawPath ?? null, !!firstError);
  const summary = measSummary(measurements);
  const actions: ToastAction[] = [];
  if (summary) actions.push({ label: "Measurements", action: () => requestPanel("measurements") });
  if (warnings) actions.push({ label: "Warnings", action: () => requestPanel(isSchematic ? "problems" : "log") });
  let text = `${name} simulated in ${elapsedText(result.elapsedMs)}`;
  if (warnings) text += ` · ${warnings} ${warnings === 1 ? "warning" : "warnings"}`;
  if (summary) text += ` · ${summary}`;
  notify(text, { kind: "success", duration: summary ? 5000 : 2500, actions });
}
