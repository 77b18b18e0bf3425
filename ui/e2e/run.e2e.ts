// Runs from the real window: progress in the status bar and a live plot that
// grows, then the log and the measurements; Stop keeps the partial results;
// a netlist error in the problems panel links to its file and line.
import { mkdtempSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { afterAll, beforeAll, expect, it } from "vitest";
import { DEMO_RC } from "../src/documents/demo";
import { inspect, pageReady, rootShot, runFromPalette, shot, shotsDir, tabTitles, waitFor, type Inspected } from "./helpers";
import { launch, removeDir, type Launched } from "./launcher";
import type { Session } from "./webdriver";

let app: Launched;
const dir = mkdtempSync(join(tmpdir(), "velmora-e2e-run-"));
const figures: Record<string, unknown> = {};

// The demo circuit with a transient of two million points and one measurement.
const DEMO = DEMO_RC.replace("!.tran 5m", "!.tran 0 4 0 2u").replace(/\n$/, "\nTEXT 40 352 Left 2 !.meas tran vmax MAX V(out)\n");
const LONG = DEMO_RC.replace("!.tran 5m", "!.tran 0 100 0 1u");
const AMP = "* amp\nV1 in 0 1\nR1 in out 1k\nR2 out 0 1k\n*\n*\n*\n*\n*\n*\n*\nX1  nosuch\n";
const TOP = "* top\n.include amp.cir\n.op\n.end\n";
// A DC circuit with a data label on the net "out".
// The demo circuit with its resistor's symbol misspelt.
const MISS = DEMO_RC.replace("SYMBOL res 240 96 R90", "SYMBOL resx 240 96 R90");
const OP = DEMO_RC.replace("!.tran 5m", "!.op").replace("SYMATTR Value PULSE(0 1 0 1u 1u 0.5m 1m)", "SYMATTR Value 1").replace("FLAG 320 112 out\n", 'FLAG 320 112 out\nDATAFLAG 272 112 ""\n');

beforeAll(async () => {
  writeFileSync(join(dir, "demo_rc.asc"), DEMO);
  writeFileSync(join(dir, "long.asc"), LONG);
  writeFileSync(join(dir, "amp.cir"), AMP);
  writeFileSync(join(dir, "top.cir"), TOP);
  writeFileSync(join(dir, "op.asc"), OP);
  writeFileSync(join(dir, "miss.asc"), MISS);
  app = await launch({ files: ["demo_rc.asc", "long.asc", "top.cir", "op.asc", "miss.asc"].map((f) => join(dir, f)) });
  await pageReady(app.session, 60_000);
  await waitFor(async () => (await tabTitles(app.session)).length === 5, "the five tabs", 30_000);
});

afterAll(async () => {
  await app?.stop();
  writeFileSync(join(shotsDir(), "run-figures.json"), JSON.stringify(figures, null, 2));
  console.log(JSON.stringify(figures));
  removeDir(dir);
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

// A click on the active schematic at a sheet point, as a person clicks.
async function clickSheet(s: Session, x: number, y: number, button = 0): Promise<void> {
  const st = (await inspect(s))!;
  const view = st.docs.find((d) => d.id === st.active)!.summary.view as { scale: number; ox: number; oy: number };
  const at = await s.execute<{ x: number; y: number }>(
    "const c = [...document.querySelectorAll('.sch-canvas')].find((e) => e.getBoundingClientRect().width > 0); const r = c.getBoundingClientRect(); return { x: r.left, y: r.top };",
  );
  const px = Math.round(at.x + x * view.scale + view.ox);
  const py = Math.round(at.y + y * view.scale + view.oy);
  await s.actions("pointer", [
    { type: "pointerMove", x: px, y: py, origin: "viewport" },
    { type: "pointerDown", button },
    { type: "pointerUp", button },
  ]);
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
  // Every progress event as it reaches the page: when it came and the
  // engine's elapsed time in it, so a gap can be told apart as the engine's
  // or the way there.
  await s.execute(
    `const w = window; w.__progressSeen = [];
     const entry = w.__velmoraEvent;
     w.__velmoraEvent = (name, payload) => {
       if (name === 'sim-progress') w.__progressSeen.push([performance.now(), payload && payload.elapsedMs]);
       return entry(name, payload);
     };`,
  );
  await runFromPalette(s, "Run Simulation");
  // Sampled in the page on every animation frame until the run ends: the run
  // segment's text, the live plot's point count and its last paint time.
  const trace = await s.executeAsync<{ t: number; seg: string; state: string; points: number; paint: number }[]>(
    `const done = arguments[arguments.length - 1];
     const out = [];
     const t0 = performance.now();
     let seen = false;
     const step = () => {
       const e = document.querySelector('.run-segment');
       const state = e ? e.dataset.runState : '';
       const w = window.velmoraInspect.snapshot().docs.find((d) => d.kind === 'waveform');
       out.push({ t: performance.now() - t0, seg: e ? e.textContent : '', state, points: w ? Number(w.summary.points || 0) : 0, paint: w ? Number(w.summary.lastFrameMs || 0) : 0 });
       if (state === 'running') seen = true;
       if ((seen && state !== 'running') || performance.now() - t0 > 60000) done(out);
       else requestAnimationFrame(step);
     };
     requestAnimationFrame(step);`,
  );
  const running = trace.filter((x) => x.state === "running");
  figures.demoTrace = running.filter((x, i) => i === 0 || x.points !== running[i - 1].points || x.seg !== running[i - 1].seg).map((x) => [Math.round(x.t), x.points, x.seg.slice(22, 50)]);
  expect(running.length).toBeGreaterThan(0);
  expect(running[0].seg).toMatch(/Simulating demo_rc\.asc/);
  const updates = running.filter((x, i) => i === 0 || x.seg !== running[i - 1].seg);
  expect(updates.some((u) => /t = \S+ \/ 4s/.test(u.seg))).toBe(true);
  // Point counts the live plot showed while the run went on, and the paint after each.
  const counts = running.filter((x, i) => x.points > 0 && (i === 0 || x.points !== running[i - 1].points));
  expect(counts.length).toBeGreaterThan(1);
  expect(counts[counts.length - 1].points).toBeGreaterThan(counts[0].points);
  const paints = running.filter((x, i) => i > 0 && running[i - 1].points !== x.points && x.points > 0).map((x) => x.paint).sort((a, b) => a - b);
  const gaps = updates.slice(1).map((u, i) => u.t - updates[i].t).sort((a, b) => a - b);
  const seen = await s.execute<[number, number][]>("const a = window.__progressSeen || []; window.__progressSeen = []; return a;");
  const median = (xs: number[]) => Math.round([...xs].sort((a, b) => a - b)[xs.length >> 1] ?? NaN);
  figures.demoEvents = {
    events: seen.length,
    medianArrivalGapMs: median(seen.slice(1).map((e, i) => e[0] - seen[i][0])),
    medianEngineGapMs: median(seen.slice(1).map((e, i) => e[1] - seen[i][1])),
    // The longest waits, each as [page gap, engine gap].
    longestGapsMs: seen
      .slice(1)
      .map((e, i) => [Math.round(e[0] - seen[i][0]), Math.round(e[1] - seen[i][1])])
      .sort((a, b) => b[0] - a[0])
      .slice(0, 4),
  };
  figures.demoRun = {
    progressUpdates: updates.length,
    medianProgressGapMs: Math.round(gaps[gaps.length >> 1] ?? NaN),
    liveUpdates: counts.length,
    points: counts.map((c) => c.points),
    medianPaintMs: paints[paints.length >> 1] ?? null,
    maxPaintMs: paints[paints.length - 1] ?? null,
  };

  const done = (await waitFor(async () => {
    const seg = await segment(s);
    return seg?.state === "done" ? seg : null;
  }, "the run to finish", 60_000))!;
  expect(done.text).toMatch(/^Done in /);
  // The results file replaces the live data.
  const state = (await waitFor(async () => {
    const st = (await inspect(s))!;
    return waveDoc(st)?.summary.live === false ? st : null;
  }, "the results file in the view", 60_000))!;
  const w = waveDoc(state)!;
  expect(w.title).toBe("demo_rc.raw");
  expect(Number(w.summary.points)).toBeGreaterThan(1_000_000);
  expect(state.docs.find((d) => d.id === state.active)!.title).toBe("demo_rc.asc");

  // Clicking the net "out" after the run plots V(out).
  await clickSheet(s, 272, 112);
  await waitFor(async () => ((waveDoc((await inspect(s))!)?.summary.traces as string[]) ?? []).includes("V(out)"), "V(out) plotted");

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
  const t0 = Date.now();
  await runFromPalette(s, "Run Simulation");
  await waitFor(async () => {
    const w = (await inspect(s))!.docs.find((d) => d.title === "long.raw");
    return w && Number(w.summary.points) > 1000;
  }, "live points of the long run", 60_000);
  figures.longFirstLiveMs = Date.now() - t0;
  await clickSheet(s, 272, 112);
  await waitFor(async () => ((((await inspect(s))!.docs.find((d) => d.title === "long.raw")?.summary.traces as string[]) ?? []).includes("V(out)")), "V(out) plotted live");
  await shot(s, "run-progress");
  // Pause from the status bar: the run holds where it is (and its results stay small).
  await (await s.find(".run-segment button[aria-label='Pause simulation']")).click();
  await waitFor(async () => (await segment(s))?.text.startsWith("Paused long.asc"), "the paused segment");
  rootShot("run-paused");
  await s.execute(
    `performance.clearMarks('velmora:run-answer');
     const obs = new MutationObserver(() => {
       const e = document.querySelector('.run-segment');
       if (e && e.dataset.runState === 'stopped') { window.__stoppedAt = performance.now(); obs.disconnect(); }
     });
     obs.observe(document.querySelector('.vm-status'), { subtree: true, childList: true, attributes: true, characterData: true });`,
  );
  const t1 = Date.now();
  await runFromPalette(s, "Stop Simulation");
  const stopped = (await waitFor(async () => {
    const seg = await segment(s);
    return seg?.state === "stopped" ? seg : null;
  }, "the stopped segment", 90_000))!;
  figures.stopCommandToStoppedMs = Date.now() - t1;
  figures.answerToStoppedMs = await s.execute<number | null>(
    "const m = performance.getEntriesByName('velmora:run-answer')[0]; return m && window.__stoppedAt ? window.__stoppedAt - m.startTime : null;",
  );
  expect(stopped.text).toMatch(/^Stopped at t = /);
  // The results so far replace the live data, and the plot keeps them.
  const w = (await waitFor(async () => {
    const d = (await inspect(s))!.docs.find((x) => x.title === "long.raw");
    return d && d.summary.live === false ? d : null;
  }, "the partial results in the view", 60_000))!;
  expect(Number(w.summary.points)).toBeGreaterThan(1000);
  expect(w.summary.traces).toContain("V(out)");
  await shot(s, "run-stopped");

  // A secondary click on the wire from the source to R1 offers that net's
  // voltage, and choosing it plots it. Last of the pointer presses here: the
  // driver delivers the right button's release as a left one, so the page
  // holds the right button down for every press after it.
  await clickSheet(s, 104, 112, 2);
  const entry = (await waitFor(
    () =>
      s.execute<{ label: string; x: number; y: number } | null>(
        "const e = [...document.querySelectorAll('[role=menuitem]')].find((x) => /^Plot V\\(/.test(x.textContent)); if (!e) return null; const r = e.getBoundingClientRect(); return { label: e.textContent, x: r.left + r.width / 2, y: r.top + r.height / 2 };",
      ),
    "the Plot V(net) entry of the wire menu",
  ))!;
  const labels = await s.execute<string[]>("return [...document.querySelectorAll('[role=menuitem]')].map((e) => e.textContent);");
  expect(labels).toContain("Set as Probe Reference");
  await shot(s, "run-wire-menu");
  rootShot("run-wire-menu");
  const expr = entry.label.replace(/^Plot /, "");
  expect(expr).not.toBe("V(out)");
  await s.actions("pointer", [
    { type: "pointerMove", x: Math.round(entry.x), y: Math.round(entry.y), origin: "viewport" },
    { type: "pointerDown", button: 0 },
    { type: "pointerUp", button: 0 },
  ]);
  await waitFor(async () => ((((await inspect(s))!.docs.find((d) => d.title === "long.raw")?.summary.traces as string[]) ?? []).includes(expr)), `${expr} plotted from the menu`);
  await shot(s, "run-wire-plotted");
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

it("names the library's closest symbol for a missing one in the problems panel", async () => {
  const s = app.session;
  await activate(s, "miss.asc");
  const body = await waitFor(async () => {
    const t = await bottomTab(s, "Problems");
    return /resx.*closest we have/.test(t) ? t : null;
  }, "the missing symbol's problem", 30_000);
  expect(body).toMatch(/symbol "resx" can't be found in the symbol folders \(the closest we have is [^)\s]+\)/);
  figures.missingSymbol = /symbol "resx"[^\n]*?\)/.exec(body!)?.[0];
  await shot(s, "run-missing-symbol");
});

it("labels the sheet with operating-point values and lists them", async () => {
  const s = app.session;
  await activate(s, "op.asc");
  await runFromPalette(s, "Run Simulation");
  const body = await waitFor(async () => {
    const t = await bottomTab(s, "Operating Point");
    return t.includes("V(out)") ? t : null;
  }, "the operating point", 30_000);
  expect(body).toMatch(/V\(out\)\s*[\d.]+m?V/);
  const labels = (await waitFor(async () => {
    const st = (await inspect(s))!;
    const l = st.docs.find((d) => d.title === "op.asc")!.summary.dataLabels as string[];
    return l.length && /^[\d.]+m?V$/.test(l[0]) ? l : null;
  }, "the data label's value"))!;
  expect(labels[0]).toMatch(/V$/);
  figures.opLabel = labels[0];
  await shot(s, "run-op");
});

it("shows a schematic's netlist as a linked read-only view under its bar", async () => {
  const s = app.session;
  await activate(s, "demo_rc.asc");
  await runFromPalette(s, "View SPICE Netlist");
  await waitFor(async () => {
    const st = (await inspect(s))!;
    return st.docs.find((d) => d.id === st.active)?.title === "demo_rc.net";
  }, "the netlist view");
  const bar = await waitFor(() => s.execute<string>("return document.querySelector('.run-generated-bar')?.textContent ?? '';"), "the generated-text bar");
  expect(bar).toMatch(/^Netlist generated from demo_rc\.ascread-only/);
  expect(bar).toContain("Edit as Netlist");
  await shot(s, "run-netlist-view");
});
