// Starting a run, and its progress and live data while it goes.
import { listen, waveLiveTake, waveTaken, waveUnwatch, waveWatch } from "../host/calls";
import { notify } from "../dialogs/toasts";
import type { EditorDocument } from "../documents/document";
import * as files from "../documents/files";
import { NetlistDocument } from "../netlist/document";
import { SchematicDocument } from "../schematic/document";
import { SymbolDocument } from "../symbol/document";
import { workspace } from "../documents/workspace";
import { engineApi } from "../host/host";
import { fileName } from "../host/paths";
import { libraryConfig, settings } from "../settings/settings";
import { LiveFeed, type LiveShell } from "./liveFeed";
import { runOptions, simulationSettings } from "./simSettings";
import { clearTime, designKey, emptyRecord, message, records, runAgain, RunRecord, RunResult, samePath, touch } from "./state";
import { Prepared, prepareNetlist, prepareSchematic } from "./prepare";
import { handleOutcome, showLive, sourceOf, trimFrom } from "./outcome";
import { track } from "../analytics/analytics";

// ---- starting a run ----


async function saveFirst(asAgent: boolean): Promise<boolean> {
  for (const d of workspace.allDocs()) {
    if (!d.path || !d.isDirty || d.readOnly || !["schematic", "symbol", "netlist"].includes(d.kind)) continue;
    if (!asAgent) {
      if (!(await files.saveDoc(d))) return false;
    } else if (!(await d.isShippedLibraryFile)) await files.saveNoted(d, d.path);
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
  if (!settings.get().saveBeforeRun) nameUnsavedFiles(design, prepared.text ?? JSON.stringify(prepared.schematic ?? {}));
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
  const show = paced(() => live && showFeed(key, design, live), LIVE_SHOW_MS);
  const live = sim.marching && !opts.outDir ? new LiveFeed(key, liveShell, show.ask) : null;
  // The shell tells the run's progress and pushes its new points as it goes; nothing here asks for them.
  const stopProgress = listen("sim-progress", (p) => {
    const q = (p ?? {}) as Record<string, unknown>;
    if (q.path === key) onProgress(key, q);
  });
  const stopData = live ? listen("wave-live", (p) => void live.receive((p ?? {}) as Record<string, unknown>)) : () => undefined;
  void live?.start();
  const stopListening = () => {
    stopProgress();
    stopData();
    show.cancel();
    live?.stop();
  };
  let result: RunResult;
  try {
    result = await engineApi.sessionRun(key, prepared.text, { ...libraryConfig(), ...opts }, { analysis: prepared.analysis, overlays, ...(prepared.schematic ? { schematic: prepared.schematic } : {}) }) as RunResult;
  } catch (e) {
    stopListening();
    touch(key, { ...(records.get(key) ?? rec), running: false, paused: false, stopping: false });
    track("simulation_run", { status: "start_failed", analysis: prepared.kind, source: sourceOf(design), agent: asAgent });
    if (asAgent) throw e;
    notify(`Simulation failed to start: ${message(e)}`, { kind: "error" });
    return null;
  }
  stopListening();
  // For timing checks: when the engine's answer arrived.
  performance.mark("velmora:run-answer");
  await handleOutcome(design, key, result ?? { ok: false, status: "error" }, live, prepared.kind, asAgent);
  // The run wrote its netlist and log beside the design: tabs showing them follow.
  void files.diskHooks.checkChanges();
  return result;
}

/** A progress event of the shell for this run: copied into its record. */
function onProgress(key: string, q: Record<string, unknown>): void {
  const rec = records.get(key);
  if (!rec?.running || !q.running) return;
  const num = (v: unknown) => (typeof v === "number" && Number.isFinite(v) ? v : null);
  touch(key, {
    ...rec,
    progress: num(q.fraction),
    x: num(q.x),
    xEnd: num(q.xEnd),
    step: num(q.step),
    steps: num(q.steps),
    paused: !!q.paused,
    elapsedMs: num(q.elapsedMs),
  });
}

// The plot follows a run this often at most: a redraw per event would leave
// the page no time for anything else while a large run pours in.
const LIVE_SHOW_MS = 200;

/** fn at most once per gap: a call meanwhile runs once the gap has passed. */
function paced(fn: () => void, gap: number): { ask: () => void; cancel: () => void } {
  let last = -Infinity;
  let timer: ReturnType<typeof setTimeout> | null = null;
  const run = () => {
    timer = null;
    last = Date.now();
    fn();
  };
  return {
    ask: () => {
      if (timer) return;
      const wait = last + gap - Date.now();
      if (wait <= 0) run();
      else timer = setTimeout(run, wait);
    },
    cancel: () => {
      if (timer) clearTimeout(timer);
      timer = null;
    },
  };
}

const liveShell: LiveShell = {
  watch: waveWatch,
  taken: waveTaken,
  unwatch: waveUnwatch,
  take: waveLiveTake,
};

/** New points of a run: shown live while it runs and is not paused. */
function showFeed(key: string, design: EditorDocument, feed: LiveFeed): void {
  const r = records.get(key);
  if (!r?.running || r.paused) return;
  const xEnd = r.xEnd ?? feed.acc.estimateXEnd(r.progress ?? 0, r.x ?? NaN);
  const ds = feed.dataset(xEnd);
  if (ds && ds.runs.length) showLive(design, key, trimFrom(ds, clearTime.get(key)));
}

// The parts that start a run again (a placed directive, a re-run) reach it here.
runAgain.start = (design) => void startRun(design);
