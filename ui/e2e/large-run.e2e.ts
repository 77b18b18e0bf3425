// A run whose results are gigabytes, in the real window: the 4046 PLL test of
// the corpus (eleven stepped runs of unthinned points). The page answers a
// script within a second all through the run and after it, Stop is reachable
// and stops, a click on a net plots it, and the page process stays small.
// Opt-in (it writes about 6 GB and takes minutes): VELMORA_LARGE_RUN=1, with
// the corpus in OSTREL_CORPUS_DIR or beside the checkout.
import { cpSync, existsSync, mkdtempSync, readFileSync, readdirSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { afterAll, beforeAll, expect, it } from "vitest";
import { inspect, pageReady, runFromPalette, shot, shotsDir, waitFor } from "./helpers";
import { launch, pageProcesses, removeDir, type Launched } from "./launcher";
import { hasXdotool, realPointer, type Pointer } from "./pointer";
import { twoFrames, wheel } from "./waveHelpers";

const corpus = process.env.OSTREL_CORPUS_DIR ?? join(__dirname, "../../../shared/corpus");
const folder = join(corpus, "kastb-anemometer");
const DESIGN = "MC74HC4046A_h_test.asc";
const wanted = process.env.VELMORA_LARGE_RUN === "1" && existsSync(join(folder, DESIGN)) && hasXdotool();

let app: Launched;
let xp: Pointer;
let dir = "";
const figures: Record<string, unknown> = {};

beforeAll(async () => {
  if (!wanted) return;
  dir = mkdtempSync(join(tmpdir(), "velmora-e2e-large-"));
  cpSync(folder, dir, { recursive: true });
  app = await launch({ files: [join(dir, DESIGN)], sessionTimeoutMs: 600_000 });
  await pageReady(app.session, 60_000);
  await waitFor(async () => (await inspect(app.session))?.docs.some((d) => d.kind === "schematic"), "the schematic", 60_000);
  xp = await realPointer(app.session);
  figures.pageMemoryAtStartMB = pageMemory();
}, 180_000);

afterAll(async () => {
  await app?.stop();
  if (dir) removeDir(dir);
  if (wanted) {
    writeFileSync(join(shotsDir(), "large-run-figures.json"), JSON.stringify(figures, null, 2));
    console.log(JSON.stringify(figures));
  }
});

/** Resident and peak memory of the page processes, in MB. */
function pageMemory(): { rss: number; peak: number } {
  let rss = 0;
  let peak = 0;
  for (const pid of pageProcesses(app.driver.pid!)) {
    try {
      const status = readFileSync(`/proc/${pid}/status`, "utf8");
      const kb = (key: string) => Number(new RegExp(`${key}:\\s+(\\d+)`).exec(status)?.[1] ?? 0);
      rss += kb("VmRSS") / 1024;
      peak = Math.max(peak, kb("VmHWM") / 1024);
    } catch {
      // gone meanwhile
    }
  }
  return { rss: Math.round(rss), peak: Math.round(peak) };
}

interface Probe {
  state: string;
  waveLive: boolean | null;
  points: number;
  traces: string[];
  columns: number;
  gap: number;
}
const PROBE = `
  if (!window.__gapWatch) {
    window.__gapWatch = { last: performance.now(), max: 0 };
    const tick = () => { const now = performance.now(); window.__gapWatch.max = Math.max(window.__gapWatch.max, now - window.__gapWatch.last); window.__gapWatch.last = now; requestAnimationFrame(tick); };
    requestAnimationFrame(tick);
  }
  const e = document.querySelector('.run-segment');
  const w = window.velmoraInspect.snapshot().docs.find((d) => d.kind === 'waveform');
  const gap = window.__gapWatch.max;
  window.__gapWatch.max = 0;
  return { state: e ? e.dataset.runState : '', waveLive: w ? !!w.summary.live : null, points: w ? Number(w.summary.points || 0) : 0,
           traces: w ? w.summary.traces : [], columns: w ? Number(w.summary.loadedColumns || 0) : 0, gap };`;

/** Asks the page until done says so, timing every answer; the longest answer and frame gap, and the memory. */
async function watch(done: (p: Probe) => boolean, ms: number, what: string) {
  let answer = 0;
  let gap = 0;
  let peakRss = 0;
  const started = Date.now();
  // When the page was slow, and in what state: where a fault lies.
  const slow: [number, number, number, string, number][] = [];
  // Frame gaps count from here: a screenshot before holds the page's frames.
  await app.session.execute(PROBE);
  for (;;) {
    const t0 = Date.now();
    const p = await app.session.execute<Probe>(PROBE);
    const took = Date.now() - t0;
    answer = Math.max(answer, took);
    gap = Math.max(gap, p.gap);
    if (took > 250 || p.gap > 100) slow.push([t0 - started, took, Math.round(p.gap), p.state, p.points]);
    if (slow.length) figures[`slow ${what}`] = slow;
    peakRss = Math.max(peakRss, pageMemory().rss);
    if (done(p)) return { answer, gap: Math.round(gap), peakRss, p, ms: Date.now() - started };
    if (Date.now() - started > ms) throw new Error(`${what}: not within ${ms} ms (last ${JSON.stringify(p)})`);
    await new Promise((r) => setTimeout(r, 200));
  }
}

/** The page position of a sheet point of the visible schematic. */
async function pageAt(x: number, y: number): Promise<{ x: number; y: number }> {
  const doc = (await inspect(app.session))!.docs.find((d) => d.title === DESIGN)!;
  const view = doc.summary.view as { scale: number; ox: number; oy: number };
  const r = await app.session.execute<{ x: number; y: number }>(
    "const c = [...document.querySelectorAll('.sch-canvas')].find((e) => e.getBoundingClientRect().width > 0); const r = c.getBoundingClientRect(); return { x: r.left, y: r.top };",
  );
  return { x: r.x + x * view.scale + view.ox, y: r.y + y * view.scale + view.oy };
}

function removeOutputs(): void {
  for (const f of readdirSync(dir)) if (/\.(raw|osw|log|net)$/i.test(f) && !/^test_PLL/.test(f)) rmSync(join(dir, f), { force: true });
}

it.skipIf(!wanted)("answers within a second through the whole run and its results, and plots a clicked net", async () => {
  const before = pageMemory();
  await runFromPalette(app.session, "Run Simulation");
  const start = await watch((p) => p.state === "running", 60_000, "the run to start");
  const run = await watch((p) => p.state !== "running", 900_000, "the run to end");
  run.answer = Math.max(run.answer, start.answer);
  await shot(app.session, "large-run-end");
  // The results: the file opened lazily, its plotted columns loaded.
  const results = await watch((p) => p.waveLive === false && p.points > 0 && p.columns > 1, 300_000, "the results");
  await shot(app.session, "large-run-results");
  const afterResults = pageMemory();
  const clicks: Record<string, number> = {};
  const probing = { answer: 0, gap: 0 };
  // Wires of the nets pc1 and fvco.
  for (const [net, x, y] of [["pc1", -1350, 112], ["fvco", -1632, 544]] as const) {
    const had = (await watch(() => true, 1000, "")).p.columns;
    const p = await pageAt(x, y);
    const t0 = Date.now();
    await xp.click(p.x, p.y);
    const plotted = await watch((q) => q.traces.some((t) => t.toLowerCase() === `v(${net})`) && q.columns > had, 120_000, `V(${net}) plotted`);
    probing.answer = Math.max(probing.answer, plotted.answer);
    probing.gap = Math.max(probing.gap, plotted.gap);
    await app.session.executeAsync("const done = arguments[arguments.length - 1]; requestAnimationFrame(() => requestAnimationFrame(() => done(1)));");
    clicks[net] = Date.now() - t0;
  }
  await shot(app.session, "large-run-probed");
  const after = pageMemory();
  // Zooming the plot of every run redraws all of it: how long its frames take.
  const framesOf = () => app.session.execute<number[]>("return window.velmoraInspect.snapshot().docs.find((d) => d.kind === 'waveform').summary.recentFrames");
  const drawn = (await framesOf()).length;
  for (const turn of [-240, -240, 240, 240]) {
    await wheel(app.session, turn);
    await twoFrames(app.session);
  }
  const zoomFrames = (await framesOf()).slice(drawn).map(Math.round);
  Object.assign(figures, {
    run: { ms: run.ms, longestAnswerMs: run.answer, longestFrameGapMs: run.gap, points: run.p.points, state: run.p.state },
    results: { ms: results.ms, longestAnswerMs: results.answer, longestFrameGapMs: results.gap, points: results.p.points },
    clickToTraceMs: clicks,
    probing: { longestAnswerMs: probing.answer, longestFrameGapMs: probing.gap },
    zoomFramesMs: zoomFrames,
    pageMemoryMB: { before, afterResults, afterProbing: after, sampledPeakRss: Math.max(run.peakRss, results.peakRss) },
  });
  expect(run.p.state).toBe("done");
  expect(run.answer).toBeLessThan(1000);
  expect(results.answer).toBeLessThan(1000);
  expect(probing.answer).toBeLessThan(1000);
  // The page's high-water mark through the run, its results and two more
  // traces: the axis and three plotted columns of all runs beside WebKit's
  // own 0.4 GB, against the 4 GB the results store holds.
  expect(after.peak).toBeLessThan(1024);
  removeOutputs();
}, 1_500_000);

it.skipIf(!wanted)("stops a large run from the status bar while it grows", async () => {
  await runFromPalette(app.session, "Run Simulation");
  const running = await watch((p) => p.state === "running" && p.points > 1_000_000, 240_000, "the run under way");
  const at = await app.session.execute<{ x: number; y: number }>(
    "const b = document.querySelector('.run-segment [aria-label=\"Stop simulation\"]').getBoundingClientRect(); return { x: b.left + b.width / 2, y: b.top + b.height / 2 };",
  );
  const t0 = Date.now();
  await xp.click(at.x, at.y);
  const stopped = await watch((p) => p.state !== "running", 30_000, "the run to stop");
  figures.stop = { answerMs: running.answer, stopMs: Date.now() - t0, state: stopped.p.state };
  expect(stopped.p.state).toBe("stopped");
  expect(running.answer).toBeLessThan(1000);
  await watch((p) => p.waveLive === false, 120_000, "the stopped run's results");
  removeOutputs();
}, 600_000);
