// The run service: finds the design of a document, prepares its text, starts
// the engine's run, polls its progress, streams partial results into a live
// plot, pauses and stops runs, and files the outcome (log, measurements,
// diagnostics, results view).
import { track } from "../analytics/analytics";
import { showBottomTab } from "../app/dock";
import { runCommand } from "../commands/dispatch";
import { dismiss, notify, type ToastAction } from "../dialogs/toasts";
import type { EditorDocument } from "../docs/document";
import * as files from "../docs/files";
import { NetlistDocument, SchematicDocument, SymbolDocument, WaveformDocument } from "../docs/kinds";
import { workspace } from "../docs/workspace";
import { engine, engineApi, fileExists, openWaveform } from "../host/host";
import { fileName, replaceExt } from "../host/paths";
import { invokeBytes } from "../host/shell";
import { documentDataset, type WaveDataset as DocDataset } from "../host/wave";
import { cleanRunMessage, diagnosticsOf, runDiagnosticHint, type RunDiagnostic } from "../schematic/diagnostics";
import { ChangeEmitter, ValueStore } from "../settings/observable";
import { libraryConfig, settings } from "../settings/settings";
import { waveModelOf } from "../wave/commands";
import { LiveAccumulator, readLiveMessage, type WaveDataset as ViewDataset } from "../wave/message";
import { analysisKindOf, analysisLines, commentedAnalyses, insertBeforeEnd, netlistAnalysisLines, onlyActiveNetlist, onlyActiveTexts } from "./analysis";
import { openAnalysisChoice, openAnalysisDialog, openNoAnalysis } from "./dialogs";
import { runOptions, simulationSettings, updateSimulationSettings } from "./simSettings";
import { elapsedText, measSummary, type Measurement } from "./texts";
import { dataLabelText, probeExpression } from "./probe";
import type { Hit } from "../schematic/hit";
import { activePaneOf } from "../wave/viewState";
import { sheetOpValues, sheetResultsData } from "../parts/results";

export interface RunLast {
  ok: boolean;
  elapsedMs: number | null;
  message: string | null;
  stopped: boolean;
  stoppedAt: number | null;
  kind: string | null;
  warnings: number;
}
export interface RunRecord {
  running: boolean;
  source: string | null;
  startedAt: number | null;
  progress: number | null;
  last: RunLast | null;
  paused: boolean;
  /** Stop was asked for; the run still shows as running until the engine answers. */
  stopping: boolean;
  x: number | null;
  xEnd: number | null;
  step: number | null;
  steps: number | null;
  elapsedMs: number | null;
  runNumber: number;
  kind: string | null;
}
export interface PublishedRun extends RunRecord {
  jobs: number;
}

export interface RunDiag {
  severity: string;
  message: string;
  code?: string;
  file?: string;
  line?: number;
  col?: number;
  element?: string;
  source?: string;
}
export interface RunResult {
  ok: boolean;
  status: string;
  error?: string | null;
  elapsedMs?: number;
  diagnostics?: RunDiag[];
  log?: string;
  netlistPath?: string | null;
  measurements?: Measurement[];
  rawPath?: string | null;
  opRawPath?: string | null;
  stoppedAt?: number | null;
  selectedAnalysis?: string | null;
}

const POLL_MS = 120;
const LIVE_AFTER_MS = 150;
const KINDS = ["tran", "ac", "dc", "op", "noise", "tf"];

function emptyRecord(source: string | null = null): RunRecord {
  return { running: false, source, startedAt: null, progress: null, last: null, paused: false, stopping: false, x: null, xEnd: null, step: null, steps: null, elapsedMs: null, runNumber: 0, kind: null };
}

// ---- tables kept for the page's life ----

const records = new Map<string, RunRecord>();
let lastTouched: string | null = null;
export const runChanged = new ChangeEmitter();
export const runState = new ValueStore<PublishedRun>({ ...emptyRecord(), jobs: 0 });
/** The log, measurement and operating-point tables changed. */
export const outputsChanged = new ChangeEmitter();

interface Outputs {
  log: string;
  netlistPath: string | null;
  measurements: Measurement[];
  diagnostics: RunDiag[];
}
const outputs = new Map<string, Outputs>();
const opData = new Map<string, ViewDataset>();
const chosenLine = new Map<string, string>();
const clearTime = new Map<string, number>();
const scratchPaths = new Map<string, Promise<string>>();
const keyCache = new Map<string, string>();
/** Design document id to its results view, and back. */
const resultsView = new Map<string, WaveformDocument>();
const designOfView = new WeakMap<WaveformDocument, string>();
/** Generated text (a log) to the design it came from. */
const generatedFrom = new WeakMap<EditorDocument, string>();

export function recordOf(key: string): RunRecord | undefined {
  return records.get(key);
}

function touch(key: string, rec: RunRecord): void {
  records.set(key, rec);
  lastTouched = key;
  publish();
}

function publish(): void {
  const running = [...records.values()].filter((r) => r.running);
  const active = workspace.activeDoc();
  const design = active ? designOf(active) : null;
  const key = design ? keyCache.get(design.id) : undefined;
  let rec = key ? records.get(key) : undefined;
  if (!rec && running.length) rec = running.reduce((a, b) => ((b.startedAt ?? 0) > (a.startedAt ?? 0) ? b : a));
  if (!rec && lastTouched) rec = records.get(lastTouched);
  runState.set({ ...(rec ?? emptyRecord()), jobs: running.length });
  runChanged.emit();
}
workspace.changed.subscribe(publish);

// ---- designs ----

/** The document whose text is simulated for this one, or null. */
export function designOf(doc: EditorDocument | null): EditorDocument | null {
  if (!doc || doc instanceof SymbolDocument) return null;
  if (doc instanceof SchematicDocument) {
    if (doc.block) return workspace.docs.get(doc.block.parentId) ?? doc;
    return doc;
  }
  if (doc instanceof NetlistDocument) {
    if (!doc.readOnly && !doc.isLibrary) return doc;
    const from = generatedFrom.get(doc) ?? doc.designId;
    return from ? (workspace.docs.get(from) ?? null) : null;
  }
  if (doc instanceof WaveformDocument) {
    const id = designOfView.get(doc);
    return id ? (workspace.docs.get(id) ?? null) : null;
  }
  return null;
}

const TITLE_EXT = /\.(asc|cir|net|sp|spi|txt)$/i;

/** The file a design is simulated as: its path, or a private scratch path while it has none. */
export async function designKey(doc: EditorDocument): Promise<string> {
  let key: string;
  if (doc.path) key = doc.path;
  else {
    let p = scratchPaths.get(doc.id);
    if (!p) {
      p = engine<unknown>("scratch_dir", { key: doc.id }).then((dir) => {
        const folder = typeof dir === "string" ? dir : String((dir as { path?: unknown })?.path ?? "");
        const base = doc.title.replace(TITLE_EXT, "").replace(/[\\/:*?"<>|]+/g, "_").trim() || "untitled";
        return `${folder}/${base}${doc.kind === "schematic" ? ".asc" : ".cir"}`;
      });
      scratchPaths.set(doc.id, p);
      p.catch(() => scratchPaths.delete(doc.id));
    }
    key = await p;
  }
  keyCache.set(doc.id, key);
  return key;
}

export function knownKey(doc: EditorDocument | null): string | null {
  const d = designOf(doc);
  if (d) return keyCache.get(d.id) ?? d.path ?? null;
  // A plot opened on its own keeps the outputs of the run that wrote it (its .log beside it).
  return doc instanceof WaveformDocument ? doc.path : null;
}

export function outputsOf(doc: EditorDocument | null): Outputs | null {
  const key = knownKey(doc);
  return key ? (outputs.get(key) ?? null) : null;
}
export function runDiagnosticsOf(doc: EditorDocument | null): RunDiag[] {
  return outputsOf(doc)?.diagnostics ?? [];
}
export function opDataOf(doc: EditorDocument | null): ViewDataset | null {
  const key = knownKey(doc);
  return key ? (opData.get(key) ?? null) : null;
}
export function resultsViewOf(design: EditorDocument): WaveformDocument | null {
  const v = resultsView.get(design.id);
  return v && workspace.docs.has(v.id) ? v : null;
}
export function forgetChosenLine(design: EditorDocument): void {
  chosenLine.delete(design.id);
}
export function markGenerated(doc: EditorDocument, design: EditorDocument): void {
  generatedFrom.set(doc, design.id);
  doc.designId = design.id;
}
/** A .meas script run against the results replaces the log and the measurements of its design. */
export function setOutputs(key: string, patch: { log: string; measurements: Measurement[] }): void {
  outputs.set(key, { netlistPath: null, diagnostics: [], ...outputs.get(key), ...patch });
  outputsChanged.emit();
}

// ---- enablement ----

export const anyRunning = () => [...records.values()].some((r) => r.running);
export function canRun(): boolean {
  const doc = workspace.activeDoc();
  if (designOf(doc)) return true;
  return !!doc?.path && (doc instanceof NetlistDocument || doc instanceof WaveformDocument);
}

// ---- preparing the text ----

interface Prepared {
  text: string;
  analysis: string | null;
  kind: string | null;
}
class AgentError extends Error {}

async function chooseAmong(design: EditorDocument, lines: string[], asAgent: boolean): Promise<{ line: string; index: number; makeActive: boolean } | null> {
  const remembered = chosenLine.get(design.id);
  const at = remembered ? lines.indexOf(remembered) : -1;
  if (asAgent) return at >= 0 ? { line: lines[at], index: at, makeActive: false } : { line: "", index: -1, makeActive: false };
  const pick = await openAnalysisChoice(lines, Math.max(0, at));
  if (!pick) return null;
  chosenLine.set(design.id, lines[pick.index]);
  return { line: lines[pick.index], index: pick.index, makeActive: pick.makeActive };
}

function kindOfLine(line: string | null | undefined): string | null {
  const k = line ? analysisKindOf(line) : null;
  return k && KINDS.includes(k) ? k : null;
}

async function prepareSchematic(doc: SchematicDocument, asAgent: boolean): Promise<Prepared | null> {
  const session = doc.session;
  if (session.editor.mode.kind === "place") {
    if (asAgent) throw new AgentError("a directive is being placed in the app; place or cancel it first");
    session.editor.escape();
    if (session.editor.mode.kind === "place") return null;
  }
  const texts = session.schematic().texts;
  const lines = analysisLines(texts);
  let analysis: string | null = null;
  if (!lines.length) {
    if (asAgent) throw new AgentError("no analysis directive (.tran, .ac, .dc, .op, .noise or .tf): add one first");
    const seeds = texts.flatMap((t) => commentedAnalyses(t.text));
    const line = await openAnalysisDialog(".tran 1m", { seeds });
    if (!line) return null;
    // The new directive is placed by the user; the run starts once it lands.
    doc.focus();
    const toast = notify("Click on the sheet to place the analysis directive; the simulation starts once it is placed.", { duration: 6000 });
    let placed = false;
    session.editor.startPlaceText(line, "directive", 2, "Left", {
      then: "start the simulation",
      onPlaced: () => {
        placed = true;
        dismiss(toast);
        if (workspace.docs.has(doc.id)) void startRun(doc);
      },
      onEnd: () => {
        if (!placed) dismiss(toast);
      },
    });
    session.repaint();
    return null;
  } else if (lines.length > 1) {
    const pick = await chooseAmong(doc, lines.map((l) => l.text), asAgent);
    if (!pick) return null;
    if (pick.makeActive) {
      const changed = onlyActiveTexts(texts, lines[pick.index]);
      const s = session.schematic();
      session.commit({ ...s, texts: s.texts.map((t) => (changed.has(t.id) ? { ...t, text: changed.get(t.id)! } : t)) }, "Make Analysis Active");
    } else analysis = pick.line || null;
  }
  const text = await engineApi.schematicText(doc.doc);
  const first = analysisLines(session.schematic().texts)[0]?.text;
  return { text, analysis, kind: kindOfLine(analysis ?? first) };
}

async function prepareNetlist(doc: NetlistDocument, asAgent: boolean): Promise<Prepared | null> {
  let text = doc.text;
  let lines = netlistAnalysisLines(text);
  let analysis: string | null = null;
  if (!lines.length) {
    if (asAgent) throw new AgentError("no analysis directive (.tran, .ac, .dc, .op, .noise or .tf): add one first");
    if (!(await openNoAnalysis(doc.title))) return null;
    const line = await openAnalysisDialog(".tran 1m", { seeds: commentedAnalyses(text) });
    if (!line) return null;
    text = insertBeforeEnd(text, line);
    doc.setText(text);
    lines = netlistAnalysisLines(text);
  } else if (lines.length > 1) {
    const pick = await chooseAmong(doc, lines.map((l) => l.text), asAgent);
    if (!pick) return null;
    if (pick.makeActive) {
      text = onlyActiveNetlist(text, lines[pick.index].line);
      doc.setText(text);
    } else analysis = pick.line || null;
  }
  return { text, analysis, kind: kindOfLine(analysis ?? lines[0]?.text) };
}

// ---- starting a run ----

const samePath = (a: string, b: string) => a.replace(/\\/g, "/").toLowerCase() === b.replace(/\\/g, "/").toLowerCase();

async function saveFirst(asAgent: boolean): Promise<boolean> {
  for (const d of workspace.allDocs()) {
    if (!d.path || !d.isDirty || d.readOnly || !["schematic", "symbol", "netlist"].includes(d.kind)) continue;
    if (!asAgent) {
      if (!(await files.saveDoc(d))) return false;
    } else if (!(await d.isShippedLibraryFile)) await d.save(d.path);
  }
  return true;
}

async function overlaysFor(design: EditorDocument): Promise<Record<string, string>> {
  const out: Record<string, string> = {};
  for (const d of workspace.allDocs()) {
    if (d === design || !d.path || !d.isDirty || (design.path && samePath(d.path, design.path))) continue;
    if (d instanceof SchematicDocument) out[d.path] = await engineApi.schematicText(d.doc);
    else if (d instanceof SymbolDocument) out[d.path] = await engineApi.symbolDocText(d.doc);
  }
  return out;
}

/** Netlists and libraries are read from disk: say so when the open copy has unsaved changes. */
function nameUnsavedFiles(design: EditorDocument, text: string): void {
  const low = text.toLowerCase();
  const names = workspace
    .allDocs()
    .filter((d) => d !== design && d instanceof NetlistDocument && d.path && d.isDirty && low.includes(fileName(d.path).toLowerCase()))
    .map((d) => d.title);
  if (names.length) notify(`The run uses the saved ${names.length === 1 ? "file" : "files"} of ${names.join(", ")}: unsaved changes there are not simulated.`, { kind: "warn", duration: 6000 });
}

const message = (e: unknown) => (e instanceof Error ? e.message : String(e));

interface Live {
  acc: LiveAccumulator;
  busy: boolean;
  version: number;
}

/** Starts a run of a design; the result, or null when nothing ran. Agents get failures as errors. */
export async function startRun(design: EditorDocument, asAgent = false): Promise<RunResult | null> {
  const key = await designKey(design);
  const name = fileName(key);
  let overlays: Record<string, string> = {};
  if (settings.get().saveBeforeRun) {
    if (!(await saveFirst(asAgent))) return null;
  } else overlays = await overlaysFor(design);
  let prepared: Prepared | null;
  try {
    if (design instanceof SchematicDocument) prepared = await prepareSchematic(design, asAgent);
    else if (design instanceof NetlistDocument) prepared = await prepareNetlist(design, asAgent);
    else prepared = null;
  } catch (e) {
    if (asAgent) throw e;
    notify(`Couldn't prepare ${name}: ${message(e)}`, { kind: "error" });
    return null;
  }
  if (!prepared) {
    if (asAgent) throw new Error("the run did not start");
    return null;
  }
  if (!settings.get().saveBeforeRun) nameUnsavedFiles(design, prepared.text);
  if (records.get(key)?.running) {
    if (asAgent) throw new Error(`${name} is already simulating`);
    return null;
  }
  const prev = records.get(key);
  clearTime.delete(key);
  const rec: RunRecord = { ...emptyRecord(key), running: true, progress: 0, startedAt: Date.now(), runNumber: (prev?.runNumber ?? 0) + 1, kind: prepared.kind, last: prev?.last ?? null };
  touch(key, rec);
  if (design instanceof NetlistDocument) design.setLint([]);

  const sim = simulationSettings.get();
  const opts = runOptions(sim);
  const live: Live | null = sim.marching && !opts.outDir ? { acc: new LiveAccumulator(key), busy: false, version: 0 } : null;
  const timer = setInterval(() => void tick(key, design, live), POLL_MS);
  let result: RunResult;
  try {
    result = await engineApi.sessionRun(key, prepared.text, { ...libraryConfig(), ...opts }, { analysis: prepared.analysis, overlays }) as RunResult;
  } catch (e) {
    clearInterval(timer);
    touch(key, { ...(records.get(key) ?? rec), running: false, paused: false, stopping: false });
    if (asAgent) throw e;
    notify(`Simulation failed to start: ${message(e)}`, { kind: "error" });
    return null;
  }
  clearInterval(timer);
  // For timing checks: when the engine's answer arrived.
  performance.mark("velmora:run-answer");
  await handleOutcome(design, key, result ?? { ok: false, status: "error" }, live, prepared.kind);
  return result;
}

async function tick(key: string, design: EditorDocument, live: Live | null): Promise<void> {
  const rec = records.get(key);
  if (!rec?.running) return;
  void engineApi.sessionProgress(key).then(
    (p) => {
      const r = records.get(key);
      const q = (p ?? {}) as Record<string, unknown>;
      if (!r?.running || !q.running) return;
      const num = (v: unknown) => (typeof v === "number" && Number.isFinite(v) ? v : null);
      touch(key, {
        ...r,
        progress: num(q.fraction),
        x: num(q.x),
        xEnd: num(q.xEnd),
        step: num(q.step),
        steps: num(q.steps),
        paused: !!q.paused,
        elapsedMs: num(q.elapsedMs) ?? num(q.elapsed_ms),
      });
    },
    () => {},
  );
  if (!live || live.busy || rec.paused || Date.now() - (rec.startedAt ?? 0) < LIVE_AFTER_MS) return;
  live.busy = true;
  try {
    const bytes = await invokeBytes("wave_live", { path: key, have: live.acc.have });
    if (live.acc.add(readLiveMessage(bytes))) {
      const r = records.get(key) ?? rec;
      const xEnd = r.xEnd ?? live.acc.estimateXEnd(r.progress ?? 0, r.x ?? NaN);
      const ds = live.acc.dataset(xEnd);
      if (ds && ds.runs.length && records.get(key)?.running) showLive(design, key, trimFrom(ds, clearTime.get(key)));
    }
  } catch {
    // The store may not exist yet; the next tick tries again.
  } finally {
    live.busy = false;
  }
}

// ---- results ----

/** Drops the points before the Clear Waveforms time. */
function trimFrom(ds: ViewDataset, from: number | undefined): ViewDataset {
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

function docDataset(ds: ViewDataset, live: boolean): DocDataset {
  return documentDataset(ds, ds.path || null, live);
}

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
  notify(`${name} isn't in the results: subcircuit ${voltage ? "node voltages" : "device currents"} aren't saved.`, {
    kind: "warn",
    duration: 10000,
    actions: [
      {
        label: "Save them and re-run",
        action: () => {
          updateSimulationSettings({ save: { ...simulationSettings.get().save, subckt_voltages: true, subckt_currents: true } });
          if (workspace.docs.has(design.id)) void startRun(design);
        },
      },
      { label: "Settings", action: () => void runCommand("sim.settings") },
    ],
  });
  return true;
}

/** Clicks on the schematic plot into its results view while that view is open. */
function linkProbe(design: EditorDocument, view: WaveformDocument): void {
  if (!(design instanceof SchematicDocument)) return;
  const session = design.session;
  let last: string | null = null;
  const send = (expr: string) => {
    const m = waveModelOf(view);
    if (expr === last) {
      const pane = activePaneOf(m.state);
      for (const t of pane?.traces ?? []) m.removeTrace(t.id);
    }
    last = expr;
    for (const err of m.addTraces([expr])) if (!subcircuitUnsaved(design, expr, err)) notify(`Can't plot ${err}`, { kind: "warn" });
  };
  const plot = (hit: Hit, alt: boolean) => {
    const map = session.netMap;
    if (!map) return;
    // A wire's body hit has no point of its own: the pointer tells which piece was clicked.
    const at = hit.point ?? session.editor.cursorPoint() ?? undefined;
    const expr = probeExpression({ ...hit, point: at }, alt, map, session.scene(), session.editor.probeReference());
    if (expr) send(expr);
  };
  let mapOf: unknown = null;
  session.probe = {
    active: () => resultsViewOf(design) === view && !waveModelOf(view).isOp,
    click: (hit, alt) => {
      if (!["wire", "flag", "symbol"].includes(hit.kind)) return false;
      const value = session.schematic();
      if (session.netMap && mapOf === value) plot(hit, alt);
      else
        void session.fetchNetMap().then((map) => {
          mapOf = value;
          if (map) plot(hit, alt);
        });
      return true;
    },
    plot: send,
  };
  void session.fetchNetMap().then(() => (mapOf = session.schematic()));
  view.changed.subscribe(() => session.repaint());
}

function openView(design: EditorDocument, view: WaveformDocument): void {
  resultsView.set(design.id, view);
  designOfView.set(view, design.id);
  linkProbe(design, view);
  workspace.openSplit(view, design.id, "column", true);
  workspace.activate(design.id);
}

function showLive(design: EditorDocument, key: string, ds: ViewDataset): void {
  const view = resultsViewOf(design);
  if (view) {
    view.data = docDataset(ds, true);
    waveModelOf(view).setLiveData(ds);
    view.changed.emit();
    return;
  }
  const doc = new WaveformDocument(docDataset(ds, true), replaceExt(key, ".raw"));
  const m = waveModelOf(doc);
  m.netLabels = netLabels(design);
  m.setLiveData(ds);
  openView(design, doc);
}

/** Reads the results and shows them beside the design; false when they could not be read. */
async function openResults(design: EditorDocument, key: string, file: string, opRawPath: string | null, afterFailure: boolean): Promise<boolean> {
  let data: DocDataset;
  try {
    data = await openWaveform(file);
  } catch (e) {
    notify(`Couldn't read results: ${message(e)}`, { kind: "error" });
    return false;
  }
  let view = data.view!;
  const from = clearTime.get(key);
  if (from !== undefined) {
    view = trimFrom(view, from);
    data = docDataset(view, false);
  }
  if (design instanceof SchematicDocument) {
    let op: ViewDataset | null = view.analysis === "op" ? view : null;
    if (!op && opRawPath && opRawPath !== file) op = await openWaveform(opRawPath).then((d) => d.view ?? null, () => null);
    setOpValues(design, op);
  }
  if (view.analysis === "op" || view.analysis === "tf") {
    opData.set(key, view);
    outputsChanged.emit();
    showBottomTab("op");
    const existing = resultsViewOf(design);
    if (existing && (existing.data.live || existing.data.analysis === "op" || existing.data.analysis === "tf")) workspace.close(existing.id);
    return true;
  }
  const existing = resultsViewOf(design);
  if (existing) {
    existing.data = data;
    existing.path = file;
    const m = waveModelOf(existing);
    m.netLabels = netLabels(design);
    m.setDataset(view);
    existing.changed.emit();
    return true;
  }
  const doc = new WaveformDocument(data, file);
  waveModelOf(doc).netLabels = netLabels(design);
  if (design instanceof SchematicDocument && !afterFailure) showBottomTab("problems", false);
  openView(design, doc);
  return true;
}

// A component dialog shows figures from the sheet's open results view.
sheetResultsData.of = (session) => {
  const design = [...workspace.docs.values()].find((d) => d instanceof SchematicDocument && d.session === session);
  return design ? (resultsViewOf(design)?.data.view ?? null) : null;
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

async function handleOutcome(design: EditorDocument, key: string, result: RunResult, live: Live | null, kind: string | null): Promise<void> {
  const cancelled = result.status === "cancelled";
  const measurements = Array.isArray(result.measurements) ? result.measurements : [];
  const all = Array.isArray(result.diagnostics) ? result.diagnostics : [];
  const diags = cancelled ? all.filter((d) => d.severity !== "error") : all;
  outputs.set(key, { log: typeof result.log === "string" ? result.log : "", netlistPath: result.netlistPath ?? null, measurements, diagnostics: diags });
  outputsChanged.emit();
  const isSchematic = design instanceof SchematicDocument;
  if (isSchematic) diagnosticsOf(design.session).setRunDiagnostics(diags.map((d): RunDiagnostic => ({ message: d.message, code: d.code ?? "", severity: d.severity, element: d.element, source: d.source, line: d.line })));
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
    source: isSchematic ? "schematic" : design instanceof NetlistDocument ? "netlist" : "other",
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
      view.data = docDataset(trimmed, false);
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
    const actions: ToastAction[] = [{ label: "Show log", action: () => showBottomTab("log") }];
    if (isSchematic && diags.length) actions.unshift({ label: "Problems", action: () => showBottomTab("problems") });
    if (all.some((d) => /\.fra.*not supported/i.test(d.message))) {
      notify(`${name}: the built-in simulator doesn't run .fra (frequency response analysis) yet.`, { kind: "warn", duration: 10000, actions });
      showBottomTab("log");
      return;
    }
    let text = result.status === "unsupported" ? "Simulation not supported" : "Simulation failed";
    if (msg) text += `: ${msg}`;
    const hint = firstError ? runDiagnosticHint(firstError.code ?? "", firstError.message) : null;
    if (hint) text += ` · ${hint}`;
    notify(text, { kind: "error", duration: 8000, actions });
    showBottomTab(isSchematic && diags.length ? "problems" : "log");
    if (file) await openResults(design, key, file, result.opRawPath ?? null, true);
    return;
  }
  await openResults(design, key, file, result.opRawPath ?? null, false);
  const summary = measSummary(measurements);
  const actions: ToastAction[] = [];
  if (summary) actions.push({ label: "Measurements", action: () => showBottomTab("measurements") });
  if (warnings) actions.push({ label: "Warnings", action: () => showBottomTab(isSchematic ? "problems" : "log") });
  let text = `${name} simulated in ${elapsedText(result.elapsedMs)}`;
  if (warnings) text += ` · ${warnings} ${warnings === 1 ? "warning" : "warnings"}`;
  if (summary) text += ` · ${summary}`;
  notify(text, { kind: "success", duration: summary ? 5000 : 2500, actions });
}

// ---- the user's commands ----

async function findDesign(): Promise<EditorDocument | null> {
  const doc = workspace.activeDoc();
  const own = designOf(doc);
  if (own) return own;
  if (!doc?.path || !(doc instanceof NetlistDocument || doc instanceof WaveformDocument)) return null;
  const candidates = [".asc", ".cir", ".net", ".sp"].map((e) => replaceExt(doc.path!, e)).filter((p) => p !== doc.path);
  for (const p of candidates) {
    const open = workspace.findByPath(p);
    if (open && designOf(open) === open) return open;
  }
  for (const p of candidates) {
    if (!(await fileExists(p).catch(() => false))) continue;
    const opened = await files.openPath(p);
    return opened && designOf(opened) === opened ? opened : null;
  }
  return null;
}

/** The Run action: start, or pause and resume a run of the same design. */
export async function runActive(): Promise<void> {
  const design = await findDesign();
  if (!design) {
    notify("Open a schematic or netlist to simulate.", { kind: "warn" });
    return;
  }
  const key = await designKey(design);
  if (records.get(key)?.running) return togglePause(key);
  await startRun(design);
}

/** For the agent bridge. */
export async function runDesign(doc: EditorDocument): Promise<RunResult> {
  const design = designOf(doc);
  if (!design) throw new Error(`${doc.title} can't be simulated`);
  const result = await startRun(design, true);
  if (!result) throw new Error("the run did not start");
  return result;
}

function runningSource(): string | null {
  const pub = runState.get();
  if (pub.running && pub.source) return pub.source;
  for (const [k, r] of records) if (r.running) return k;
  return null;
}

/** Stop: the run keeps showing as running until the engine's answer to the run arrives. */
export async function stopRun(): Promise<void> {
  const key = runningSource();
  const rec = key ? records.get(key) : undefined;
  if (key && rec) touch(key, { ...rec, stopping: true });
  try {
    await engineApi.sessionStop(key ?? undefined);
  } catch {
    // The run's own answer ends it either way.
  }
}

export async function togglePause(key: string | null = runningSource()): Promise<void> {
  const rec = key ? records.get(key) : undefined;
  if (!key || !rec?.running) return;
  const want = !rec.paused;
  try {
    if (await engineApi.sessionPause(key, want)) {
      const cur = records.get(key);
      if (cur?.running) touch(key, { ...cur, paused: want });
    }
  } catch {
    // Nothing changed.
  }
}

export function clearWaveforms(): void {
  const key = runningSource();
  if (!key) {
    notify("Clear Waveforms works while a simulation is running.");
    return;
  }
  const x = records.get(key)?.x;
  if (typeof x !== "number") return;
  clearTime.set(key, x);
  for (const [id, view] of resultsView) {
    if (keyCache.get(id) !== key || !view.data.live || !view.data.view) continue;
    const ds = trimFrom(view.data.view, x);
    view.data = docDataset(ds, true);
    waveModelOf(view).setLiveData(ds);
  }
}

/** Forgets every run (tests start clean). */
export function resetRuns(): void {
  records.clear();
  outputs.clear();
  opData.clear();
  chosenLine.clear();
  clearTime.clear();
  resultsView.clear();
  keyCache.clear();
  scratchPaths.clear();
  lastTouched = null;
  publish();
}
