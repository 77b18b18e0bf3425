// The run service's records and tables, the design of a document and its
// key, and what the commands may do now.
import type { EditorDocument } from "../documents/document";
import { NetlistDocument } from "../netlist/document";
import { SchematicDocument, topSheetOf as topSheetIn } from "../schematic/document";
import { SymbolDocument } from "../symbol/document";
import { WaveformDocument } from "../wave/document";
import { workspace } from "../documents/workspace";
import { engineApi } from "../host/host";
import { ChangeEmitter, ValueStore } from "../settings/observable";
import { type WaveDataset as ViewDataset } from "../host/waveMessage";
import { type Measurement } from "./texts";
import { watchBlockProbes } from "./probeLink";
import { simulationSettings } from "./simSettings";
import { currentness } from "../documents/current";
import { fileName, replaceExt } from "../host/paths";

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

import type { RunDiag } from "../host/engineContract";
export type { RunDiag, RunResult } from "../host/engineContract";

export const KINDS = ["tran", "ac", "dc", "op", "noise", "tf"];

export function emptyRecord(source: string | null = null): RunRecord {
  return { running: false, source, startedAt: null, progress: null, last: null, paused: false, stopping: false, x: null, xEnd: null, step: null, steps: null, elapsedMs: null, runNumber: 0, kind: null };
}

// ---- tables kept for the page's life ----

export const records = new Map<string, RunRecord>();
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
export const outputs = new Map<string, Outputs>();
export const opData = new Map<string, ViewDataset>();
export const chosenLine = new Map<string, string>();
export const clearTime = new Map<string, number>();
export const scratchPaths = new Map<string, Promise<string>>();
export const keyCache = new Map<string, string>();
/** Design document id to its results view, and back. */
export const resultsView = new Map<string, WaveformDocument>();
export const designOfView = new WeakMap<WaveformDocument, string>();
/** Generated text (a log) to the design it came from. */
const generatedFrom = new WeakMap<EditorDocument, string>();

export function recordOf(key: string): RunRecord | undefined {
  return records.get(key);
}

/** Forgets which record was touched last (tests start clean). */
export function forgetTouched(): void {
  lastTouched = null;
}

export function touch(key: string, rec: RunRecord): void {
  records.set(key, rec);
  lastTouched = key;
  publish();
}

export function publish(): void {
  const running = [...records.values()].filter((r) => r.running);
  const active = workspace.activeDoc();
  const key = knownKey(active);
  let rec = key ? records.get(key) : undefined;
  if (!rec && running.length) rec = running.reduce((a, b) => ((b.startedAt ?? 0) > (a.startedAt ?? 0) ? b : a));
  if (!rec && key) rec = restingRecord(key, active!);
  if (!rec && lastTouched) rec = records.get(lastTouched);
  runState.set({ ...(rec ?? emptyRecord()), jobs: running.length });
  runChanged.emit();
}

// ---- results of runs before this page ----

/**
 * What the files say of a design (or a plot on its own) with no run in this
 * page: results in place that are not older than the design's file were made
 * of the design as it stands, by a run before a restart or before the page
 * was loaded again. Null: no such results. Looked at again whenever the
 * status turns to the document or its file may have been written.
 */
const onDisk = new Map<string, RunLast | null>();
let lookedAt = "";

function restingRecord(key: string, active: EditorDocument): RunRecord | undefined {
  const design = designOf(active) ?? active;
  const look = `${key}\n${design.isDirty}\n${resultsViewOf(design)?.path ?? ""}`;
  if (look !== lookedAt) {
    lookedAt = look;
    void lookAtResults(key, design).then(
      (last) => {
        const was = onDisk.get(key);
        onDisk.set(key, last);
        if (JSON.stringify(was) !== JSON.stringify(last)) publish();
      },
      () => undefined,
    );
  }
  const last = onDisk.get(key);
  return last ? { ...emptyRecord(key), last } : undefined;
}

/** Forgets what was seen of the files (tests start clean; files may have changed behind the window). */
export function lookAgainAtResults(): void {
  lookedAt = "";
  onDisk.clear();
}
if (typeof window !== "undefined")
  window.addEventListener("focus", () => {
    lookedAt = "";
    publish();
  });

/** The results a run of the design writes (or the plot's own), as they stand against its file. */
async function lookAtResults(key: string, design: EditorDocument): Promise<RunLast | null> {
  const view = design instanceof WaveformDocument ? design : resultsViewOf(design);
  const outDir = simulationSettings.get().outDir.trim();
  const results = view?.path ?? (outDir ? `${outDir.replace(/[\\/]+$/, "")}/${fileName(replaceExt(key, ".raw"))}` : replaceExt(key, ".raw"));
  const files = [{ doc: view ?? design, path: results }];
  if (design !== view && design.path) files.push({ doc: design, path: design.path });
  const [[data, source], record] = await Promise.all([currentness(files), engineApi.resultsState(results).catch(() => null)]);
  const last = (ok: boolean, stopped = false, stoppedAt: number | null = null): RunLast => ({ ok, elapsedMs: ok ? (record?.elapsedMs ?? null) : null, message: null, stopped, stoppedAt, kind: view?.data.analysis ?? null, warnings: 0 });
  // The latest run left no results: what is in place is an earlier run's.
  if (record?.lastRun === "failed") return last(false);
  if (record?.lastRun === "stopped") return last(false, true);
  if (!data.now) return null;
  if (source?.now && BigInt(data.now.mtime_ns) < BigInt(source.now.mtime_ns)) return null;
  if (record?.end === "stopped") return last(false, true, record.stoppedAt);
  if (record?.end === "failed") return last(false);
  return last(true);
}
workspace.changed.subscribe(publish);
watchBlockProbes(workspace);

// ---- designs ----

/** The sheet a block view was opened from at the top, however deep: the one that is simulated. */
export const topSheetOf = (doc: SchematicDocument): SchematicDocument => topSheetIn(doc, workspace.docs);

/** The document whose text is simulated for this one, or null. */
export function designOf(doc: EditorDocument | null): EditorDocument | null {
  if (!doc || doc instanceof SymbolDocument) return null;
  if (doc instanceof SchematicDocument) return topSheetOf(doc);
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
      p = engineApi.scratchDir(doc.id).then((dir) => {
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

export const samePath = (a: string, b: string) => a.replace(/\\/g, "/").toLowerCase() === b.replace(/\\/g, "/").toLowerCase();

export const message = (e: unknown) => (e instanceof Error ? e.message : String(e));

/** A live accumulator of a run and its one outstanding request. */
export type { LiveFeed as Live } from "./liveFeed";

/** Starts a run of a design again, for the parts the run itself calls (set by jobs.ts). */
export const runAgain: { start: (design: EditorDocument) => void } = { start: () => {} };
