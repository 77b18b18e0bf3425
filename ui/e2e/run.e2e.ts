// Runs from the real window: progress in the status bar and a live plot that
// grows, then the log and the measurements; Stop keeps the partial results;
// a netlist error in the problems panel links to its file and line.
import { mkdtempSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { afterAll, beforeAll, expect, it } from "vitest";
import { DEMO_RC } from "../src/docs/demo";
import { inspect, pageReady, rootShot, runFromPalette, shot, shotsDir, tabTitles, waitFor, type Inspected } from "./helpers";
import { launch, type Launched } from "./launcher";
import type { Session } from "./webdriver";

let app: Launched;
const dir = mkdtempSync(join(tmpdir(), "velmora-e2e-run-"));
const figures: Record<string, unknown> = {};

// The demo circuit with a transient of a million points and one measurement.
const DEMO = DEMO_RC.replace("!.tran 5m", "!.tran 0 2 0 2u").replace(/\n$/, "\nTEXT 40 352 Left 2 !.meas tran vmax MAX V(out)\n");
const LONG = DEMO_RC.replace("!.tran 5m", "!.tran 0 100 0 1u");
const AMP = "* amp\nV1 in 0 1\nR1 in out 1k\nR2 out 0 1k\n*\n*\n*\n*\n*\n*\n*\nX1  nosuch\n";
const TOP = "* top\n.include amp.cir\n.op\n.end\n";

beforeAll(async () => {
  writeFileSync(join(dir, "demo_rc.asc"), DEMO);
  writeFileSync(join(dir, "long.asc"), LONG);
  writeFileSync(join(dir, "amp.cir"), AMP);
  writeFileSync(join(dir, "top.cir"), TOP);
  app = await launch({ files: ["demo_rc.asc", "long.asc", "top.cir"].map((f) => join(dir, f)) });
  await pageReady(app.session, 60_000);
  await waitFor(async () => (await tabTitles(app.session)).length === 3, "the three tabs", 30_000);
});

afterAll(async () => {
  await app?.stop();
  writeFileSync(join(shotsDir(), "run-figures.json"), JSON.stringify(figures, null, 2));
  console.log(JSON.stringify(figures));
  rmSync(dir, { recursive: true, force: true });
});

interface Segment {
  state: string;
  text: string;
}
const segment = (s: Session) =>
  s.execute<Segment | null>("const e = document.querySelector('.run-segment'); return e ? { state: e.dataset.runState, text: e.textContent } : null;");

function waveDoc(state: Inspected) {
  return state.docs.find((d) => d.kind === "waveform");
}

async function activate(s: Session, title: string): Promise<void> {
  await s.execute("const t = [...document.querySelectorAll('.vm-tab')].find((e) => e.querySelector('.vm-tab-title')?.textContent === arguments[0]); t && t.dispatchEvent(new MouseEvent('mousedown', { bubbles: true, button: 0 }));", title);
  await waitFor(async () => {
    const st = (await inspect(s))!;
    return st.docs.find((d) => d.id === st.active)?.title === title;
  }, `${title} active`);
}

async function bottomTab(s: Session, title: string): Promise<string> {
  await s.execute("[...document.querySelectorAll('.vm-bottom-tab')].find((e) => e.textContent.trim().startsWith(arguments[0]))?.click();", title);
  return waitFor(
    () =>
      s.execute<string>(
        "const a = document.querySelector('.vm-bottom-tab.active'); const b = document.querySelector('.vm-bottom-body'); return a && b && a.textContent.trim().startsWith(arguments[0]) ? b.textContent : '';",
        title,
      ),
    `the ${title} panel`,
  );
}

it("shows progress and a growing live plot, then the log and the measurements", async () => {
  const s = app.session;
  await activate(s, "demo_rc.asc");
  await runFromPalette(s, "Run Simulation");
  const running = (await waitFor(async () => {
    const seg = await segment(s);
    return seg?.state === "running" && /Simulating demo_rc\.asc/.test(seg.text) ? seg : null;
  }, "the run segment to show the run", 30_000))!;
  figures.progressText = running.text;
  // Progress ticks and live points, sampled while the run goes on.
  const ticks: { at: number; text: string }[] = [];
  const samples: [number, number][] = [];
  const t0 = Date.now();
  const points: number[] = [];
  const frames: number[] = [];
  let shotTaken = false;
  for (;;) {
    const seg = await segment(s);
    if (!seg || seg.state !== "running") break;
    if (!ticks.length || ticks[ticks.length - 1].text !== seg.text) ticks.push({ at: Date.now(), text: seg.text });
    const w = waveDoc((await inspect(s))!);
    if (w) {
      const p = Number(w.summary.points ?? 0);
      if (!points.length || points[points.length - 1] !== p) {
        points.push(p);
        samples.push([Date.now() - t0, p]);
      }
      const f = Number(w.summary.lastFrameMs ?? 0);
      if (f > 0) frames.push(f);
      if (!shotTaken && p > 0) {
        shotTaken = true;
        await shot(s, "run-live");
        rootShot("run-live");
      }
    }
    await new Promise((r) => setTimeout(r, 40));
  }
  figures.samples = samples;
  figures.ticks = ticks.map((t) => [t.at - t0, t.text]);
  expect(ticks.length).toBeGreaterThan(1);
  expect(ticks.some((t) => /t = \S+ \/ 2s/.test(t.text))).toBe(true);
  expect(points.length).toBeGreaterThan(1);
  expect(points[points.length - 1]).toBeGreaterThan(points[0]);
  const gaps = ticks.slice(1).map((t, i) => t.at - ticks[i].at);
  frames.sort((a, b) => a - b);
  figures.live = { progressUpdates: ticks.length, medianProgressGapMs: gaps.sort((a, b) => a - b)[gaps.length >> 1] ?? null, pointSamples: points.length, pointsSeen: points[points.length - 1], medianFrameMs: frames[frames.length >> 1] ?? null, frames: frames.length };

  const done = (await waitFor(async () => {
    const seg = await segment(s);
    return seg?.state === "done" ? seg : null;
  }, "the run to finish", 60_000))!;
  expect(done.text).toMatch(/^Done in /);
  const state = (await inspect(s))!;
  const w = waveDoc(state)!;
  expect(w.title).toBe("demo_rc.raw");
  expect(w.summary.live).toBe(false);
  expect(Number(w.summary.points)).toBeGreaterThan(500_000);
  expect(state.docs.find((d) => d.id === state.active)!.title).toBe("demo_rc.asc");

  const log = await bottomTab(s, "SPICE Log");
  expect(log).toMatch(/demo_rc/);
  const meas = await waitFor(async () => {
    const t = await bottomTab(s, "Measurements");
    return t.includes("vmax") ? t : null;
  }, "the measurement row");
  expect(meas).toMatch(/vmax/);
  await shot(s, "run-done");
});

it("stops a long transient, keeping the partial results and where it stopped", async () => {
  const s = app.session;
  await activate(s, "long.asc");
  await runFromPalette(s, "Run Simulation");
  await waitFor(async () => {
    const w = (await inspect(s))!.docs.find((d) => d.title === "long.raw");
    return w && Number(w.summary.points) > 1000;
  }, "live points of the long run", 60_000);
  await shot(s, "run-progress");
  rootShot("run-progress");
  const before = Date.now();
  await runFromPalette(s, "Stop Simulation");
  const stopped = (await waitFor(async () => {
    const seg = await segment(s);
    return seg?.state === "stopped" ? seg : null;
  }, "the stopped segment", 30_000))!;
  figures.stopToStoppedMs = Date.now() - before;
  expect(stopped.text).toMatch(/^Stopped at t = /);
  const w = (await inspect(s))!.docs.find((d) => d.title === "long.raw")!;
  expect(Number(w.summary.points)).toBeGreaterThan(1000);
});

it("shows a netlist error in the problems panel, linked to its file and line", async () => {
  const s = app.session;
  await activate(s, "top.cir");
  await runFromPalette(s, "Run Simulation");
  await waitFor(async () => (await segment(s))?.state === "failed", "the failed run", 30_000);
  const body = await bottomTab(s, "Problems");
  expect(body).toContain("Unknown subcircuit called in: X1");
  expect(body).toContain("amp.cir(12:5)");
  await shot(s, "run-problems");
  rootShot("run-problems");
  await s.execute("[...document.querySelectorAll('.run-link')].find((a) => a.textContent === 'amp.cir(12:5)').click();");
  await waitFor(async () => {
    const st = (await inspect(s))!;
    return st.docs.find((d) => d.id === st.active)?.title === "amp.cir";
  }, "amp.cir to open");
  const cursor = await waitFor(() => s.execute<string>("return document.querySelector('.vm-status-item')?.textContent ?? '';").then((t) => (t.startsWith("Ln 12, Col 5") ? t : null)), "the cursor at 12:5");
  expect(cursor).toMatch(/^Ln 12, Col 5/);
});
