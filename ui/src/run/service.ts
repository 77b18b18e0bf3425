// The run service: finds the design of a document, prepares its text, starts
// the engine's run, follows its progress, streams partial results into a live
// plot, pauses and stops runs, and files the outcome (log, measurements,
// diagnostics, results view). This file holds the user's commands; the
// other parts are state.ts, prepare.ts, jobs.ts and outcome.ts.
import { notify } from "../dialogs/toasts";
import type { EditorDocument } from "../documents/document";
import * as files from "../documents/files";
import { NetlistDocument } from "../netlist/document";
import { WaveformDocument } from "../wave/document";
import { workspace } from "../documents/workspace";
import { engineApi, fileExists } from "../host/host";
import { replaceExt } from "../host/paths";
import { waveModelOf } from "../wave/commands";
import { chosenLine, clearTime, designKey, designOf, forgetTouched, keyCache, lookAgainAtResults, opData, outputs, publish, records, resultsView, RunResult, runState, scratchPaths, touch } from "./state";
import { trimFrom } from "./outcome";
import { startRun } from "./jobs";

// The service in its parts: records and designs, preparing, the run and its progress, the outcome.
export * from "./state";
export * from "./prepare";
export * from "./jobs";
export * from "./outcome";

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
    if (keyCache.get(id) !== key || !view.data.live) continue;
    const ds = trimFrom(view.data, x);
    view.data = ds;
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
  forgetTouched();
  lookAgainAtResults();
  publish();
}
