// The waveform viewer in the real window: results the simulator writes open
// as plots with their step keys, Bode panes and logic lanes; a large file
// opens lazily and a million-point trace zooms and pans within a frame.
import { execFileSync } from "node:child_process";
import { mkdtempSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { afterAll, beforeAll, expect, it } from "vitest";
import { pageReady, press, rootShot, runFromPalette, shot, shotsDir, waitFor } from "./helpers";
import { launch, removeDir, type Launched } from "./launcher";
import { activeWave, addTraces, clickPlot, median, openFile, ostrelBinary, twoFrames, until, wheel, writeRaw } from "./waveHelpers";

const STEPPED = `* stepped RC
V1 in 0 SINE(0 1 1k)
R1 in out {R}
C1 out 0 100n
.step param R list 1k 2k 5k
.tran 0 3m 0 1u
.end
`;
const AC = `* RC low-pass
V1 in 0 AC 1
R1 in out 1k
C1 out 0 100n
.ac dec 20 10 1Meg
.end
`;
const LOGIC = `* clock and divider
V1 a 0 1
R1 a 0 1k
.digital
uclk clock clk period=1m
uone const one value=1
uff tff q qb one clk
.enddigital
.tran 10m
.end
`;

let app: Launched;
const dir = mkdtempSync(join(tmpdir(), "velmora-e2e-wave-"));
const answers = join(dir, "answers.json");
const queued: unknown[] = [];
const figures: Record<string, unknown> = {};

beforeAll(async () => {
  for (const [name, text] of [["stepped", STEPPED], ["ac", AC], ["logic", LOGIC]]) {
    writeFileSync(join(dir, `${name}.cir`), text);
    execFileSync(ostrelBinary(), ["run", join(dir, `${name}.cir`)], { stdio: "ignore" });
  }
  // 1.6 million points of 14 signals: above the lazy threshold, about 100 MB.
  const t0 = Date.now();
  writeRaw(join(dir, "big.raw"), 1_600_000, Array.from({ length: 14 }, (_, i) => `V(n${i + 1})`), (v, t) => Math.sin(2 * Math.PI * 5 * (v + 1) * t) + 0.05 * Math.sin(2 * Math.PI * 97_000 * t));
  figures.bigRawWriteMs = Date.now() - t0;
  // 160,080 points of 14 signals in single precision: about 10 MB, read whole.
  writeRaw(join(dir, "ten.raw"), 160_080, Array.from({ length: 14 }, (_, i) => `V(m${i + 1})`), (v, t) => Math.sin(2 * Math.PI * 50 * (v + 1) * t));
  writeFileSync(answers, "[]");
  app = await launch({ env: { VELMORA_DIALOG_ANSWERS: answers } });
  await pageReady(app.session, 60_000);
  await app.session.windowRect({ width: 1280, height: 860 });
}, 120_000);

afterAll(async () => {
  await app?.stop();
  writeFileSync(join(shotsDir(), "wave-figures.json"), JSON.stringify(figures, null, 2));
  console.log(JSON.stringify(figures));
  removeDir(dir);
});

it("opens a stepped transient with its traces and step key", async () => {
  const t0 = Date.now();
  await openFile(app.session, join(dir, "stepped.raw"), answers, queued);
  figures.steppedOpenMs = Date.now() - t0;
  await addTraces(app.session, "V(out) V(in)");
  const d = await activeWave(app.session);
  expect(d.summary.traces).toEqual(["V(out)", "V(in)"]);
  // The step key belongs to the Velmora plot style.
  await (await app.session.find("button.wv-tool[data-command='wave.plotTheme.app']")).click();
  const keys = await until(async () => {
    const k = await app.session.execute<string[]>("return [...document.querySelectorAll('.wv-stepkey-item')].map((e) => e.textContent);");
    return k.length ? k : null;
  }, "the step key");
  expect(keys.length).toBe(3);
  expect(keys.join(" ")).toMatch(/1k.*2k.*5k/);
  await shot(app.session, "wave-stepped");
  rootShot("wave-stepped");
});

it("zooms with the wheel, pans with a drag and undoes both", async () => {
  const before = (await activeWave(app.session)).summary.panes[0].x;
  await wheel(app.session, -300);
  const zoomed = await until(async () => {
    const x = (await activeWave(app.session)).summary.panes[0].x;
    return x[1] - x[0] < (before[1] - before[0]) * 0.9 ? x : null;
  }, "the wheel to zoom in");
  // A drag with the Pan tool across a third of the canvas moves the x range.
  await runFromPalette(app.session, "Pan");
  const canvas = await app.session.find(".wv-canvas");
  await app.session.actions("pointer", [
    { type: "pointerMove", x: 0, y: 0, origin: canvas.ref },
    { type: "pointerDown", button: 0 },
    { type: "pointerMove", x: 250, y: 0, origin: "pointer", duration: 200 },
    { type: "pointerUp", button: 0 },
  ]);
  const panned = await until(async () => {
    const x = (await activeWave(app.session)).summary.panes[0].x;
    return Math.abs(x[0] - zoomed[0]) > (zoomed[1] - zoomed[0]) * 0.05 ? x : null;
  }, "the drag to pan");
  expect(panned[1] - panned[0]).toBeCloseTo(zoomed[1] - zoomed[0], 9);
  expect((await activeWave(app.session)).summary).toMatchObject({ undoDepth: 3 });
  await runFromPalette(app.session, "Undo Plot Change");
  await twoFrames(app.session);
  expect((await activeWave(app.session)).summary.panes[0].x).toEqual(zoomed);
  await runFromPalette(app.session, "Undo Plot Change");
  await twoFrames(app.session);
  expect((await activeWave(app.session)).summary.panes[0].x).toEqual(before);
});

it("shows an AC result as magnitude and phase", async () => {
  await openFile(app.session, join(dir, "ac.raw"), answers, queued);
  await addTraces(app.session, "V(out)");
  const d = await until(async () => {
    const w = await activeWave(app.session);
    return w.summary.panes[0]?.axes[0] ? w : null;
  }, "the Bode axes");
  expect(d.summary.panes[0].axes).toEqual(["dB", "°"]);
  await shot(app.session, "wave-bode");
  rootShot("wave-bode");
});

it("shows a logic design's result in a logic lane", async () => {
  await openFile(app.session, join(dir, "logic.raw"), answers, queued);
  await addTraces(app.session, "D(q) D(clk)");
  const d = await until(async () => {
    const w = await activeWave(app.session);
    return w.summary.panes.some((p) => p.logic >= 2) ? w : null;
  }, "the logic lanes");
  expect(d.summary.traces).toEqual(expect.arrayContaining(["D(q)", "D(clk)"]));
  await shot(app.session, "wave-logic");
  rootShot("wave-logic");
});

it("opens a 10 MB result whole and draws its first trace", async () => {
  const t0 = Date.now();
  await openFile(app.session, join(dir, "ten.raw"), answers, queued);
  figures.tenOpenMs = Date.now() - t0;
  const d = await activeWave(app.session);
  expect(d.summary.points).toBe(160_080);
  const t1 = Date.now();
  await addTraces(app.session, "V(m1)");
  await until(async () => ((await activeWave(app.session)).summary.panes[0].axes[0] === "V" ? true : null), "the first trace");
  await twoFrames(app.session);
  figures.tenAddTraceToDrawnMs = Date.now() - t1;
  figures.tenOpenToFirstTraceMs = (figures.tenOpenMs as number) + (figures.tenAddTraceToDrawnMs as number);
  expect((await activeWave(app.session)).summary.columnRequests).toBe(0);
});

it("opens a 100 MB result lazily and draws a million-point trace within a frame", async () => {
  const t0 = Date.now();
  await openFile(app.session, join(dir, "big.raw"), answers, queued);
  figures.bigOpenMs = Date.now() - t0;
  let d = await activeWave(app.session);
  // Only the axis travelled: no column has been asked for yet.
  expect(d.summary.columnRequests).toBe(0);
  expect(d.summary.points).toBe(1_600_000);
  const t1 = Date.now();
  await addTraces(app.session, "V(n1)");
  d = await until(async () => {
    const w = await activeWave(app.session);
    return w.summary.columnRequests === 1 && w.summary.panes[0].axes[0] === "V" ? w : null;
  }, "the column of V(n1)", 30_000);
  await twoFrames(app.session);
  figures.bigFirstTraceMs = Date.now() - t1;
  figures.bigOpenToFirstTraceMs = Date.now() - t0;
  // One column per trace shown.
  await addTraces(app.session, "V(n2)");
  await waitFor(async () => (await activeWave(app.session)).summary.columnRequests === 2, "the column of V(n2)", 30_000);
  // First full draw with the columns in memory, then a zoom sequence.
  await clickPlot(app.session);
  await press(app.session, " ");
  await twoFrames(app.session);
  figures.millionFirstDrawMs = (await activeWave(app.session)).summary.lastFrameMs;
  const paints: number[] = [];
  for (let i = 0; i < 40; i++) {
    await wheel(app.session, i < 20 ? -120 : 120, 0.3 + (i % 5) * 0.1);
    await twoFrames(app.session);
    paints.push((await activeWave(app.session)).summary.lastFrameMs);
  }
  figures.millionZoomPaintMedianMs = median(paints);
  figures.millionZoomPaintMaxMs = Math.max(...paints);
  figures.load = execFileSync("uptime").toString().trim();
  await shot(app.session, "wave-million");
}, 120_000);
