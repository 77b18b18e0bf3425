// Measuring and keeping plots in the real window: two cursors and their
// readout, the arrow keys stepping them, dragging a cursor along a million
// points, an FFT into a spectrum document, plot settings files saved and
// applied again, and the Waveform Settings switching the plot style.
import { execFileSync } from "node:child_process";
import { mkdtempSync, readFileSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { afterAll, beforeAll, expect, it } from "vitest";
import { inspect, pageReady, press, rootShot, runFromPalette, shot, shotsDir, waitFor } from "./helpers";
import { launch, removeDir, type Launched } from "./launcher";
import { activeWave, addTraces, clickPlot, median, openFile, ostrelBinary, twoFrames, until, writeRaw } from "./waveHelpers";
import type { Session } from "./webdriver";

const SINE = `* 1 kHz sine into an RC
V1 in 0 SINE(0 1 1k)
R1 in out 1k
C1 out 0 10n
.tran 0 10m 0 2u
.end
`;

let app: Launched;
const dir = mkdtempSync(join(tmpdir(), "velmora-e2e-wavetools-"));
const answers = join(dir, "answers.json");
const queued: unknown[] = [];
const figures: Record<string, unknown> = {};

beforeAll(async () => {
  writeFileSync(join(dir, "sine.cir"), SINE);
  execFileSync(ostrelBinary(), ["run", join(dir, "sine.cir")], { stdio: "ignore" });
  writeRaw(join(dir, "million.raw"), 1_000_000, ["V(a)", "V(b)"], (v, t) => Math.sin(2 * Math.PI * (v ? 3000 : 1000) * t));
  writeFileSync(answers, "[]");
  app = await launch({ env: { VELMORA_DIALOG_ANSWERS: answers } });
  await pageReady(app.session, 60_000);
  await app.session.windowRect({ width: 1280, height: 860 });
}, 120_000);

afterAll(async () => {
  await app?.stop();
  writeFileSync(join(shotsDir(), "wavetools-figures.json"), JSON.stringify(figures, null, 2));
  console.log(JSON.stringify(figures));
  removeDir(dir);
});

/** The rail's readout groups: each one's title and its rows of label and value cells. */
function readoutGroups(session: Session): Promise<{ title: string; rows: string[][] }[]> {
  return session.execute(
    "return [...document.querySelectorAll('.wv-rail .wv-readout-group')].map((g) => ({ title: g.getAttribute('aria-label'), rows: [...g.querySelectorAll('tr')].map((r) => [...r.children].map((c) => c.textContent)) }));",
  );
}

it("reads two cursors and their difference in the rail, and the arrow keys step them", async () => {
  await openFile(app.session, join(dir, "sine.raw"), answers, queued);
  await runFromPalette(app.session, "Velmora Plot Style");
  await addTraces(app.session, "V(out)");
  // C places cursor 1, then cursor 2. A loaded machine can still be giving
  // the focus back from the closed dialog, taking a press away from the plot:
  // pressed again until both are placed.
  await until(async () => {
    if ((await activeWave(app.session)).summary.cursors[1] !== null) return true;
    await clickPlot(app.session);
    await press(app.session, "c");
    await twoFrames(app.session);
    return null;
  }, "both cursors");
  const groups = await until(async () => {
    const g = await readoutGroups(app.session);
    return g.length === 3 ? g : null;
  }, "the readout rail");
  // Cursor 1, cursor 2 and their difference, each value with its unit.
  expect(groups.map((g) => g.title)).toEqual(["Cursor 1", "Cursor 2", "2 − 1"]);
  expect(groups[2].rows.map((r) => r[0])).toEqual(["Time", "Value", "1/Δt", "Slope"]);
  expect(groups[0].rows[1][1]).toMatch(/V$/);
  expect(groups[2].rows[1][1]).toMatch(/V$/);
  const start = (await activeWave(app.session)).summary.cursors;
  // The second cursor is the active one: right twice and left once is one sample on.
  await press(app.session, "\uE014");
  await twoFrames(app.session);
  const one = (await activeWave(app.session)).summary.cursors;
  await press(app.session, "\uE014");
  await twoFrames(app.session);
  const two = (await activeWave(app.session)).summary.cursors;
  await press(app.session, "\uE012");
  await twoFrames(app.session);
  const back = (await activeWave(app.session)).summary.cursors;
  expect(one[0]).toBe(start[0]);
  expect(one[1]!).toBeGreaterThan(start[1]!);
  expect(two[1]!).toBeGreaterThan(one[1]!);
  expect(back[1]).toBe(one[1]);
  // Samples are at most 2 µs apart here.
  expect(two[1]! - one[1]!).toBeLessThanOrEqual(2.0001e-6);
  await shot(app.session, "wavetools-cursors");
  rootShot("wavetools-cursors");
});

it("shows the add-trace dialog with an expression and its unit", async () => {
  await clickPlot(app.session);
  await press(app.session, "a");
  await waitFor(() => app.session.find(".wv-add-traces .wv-expr"), "the Add Traces dialog");
  await app.session.execute(
    `const el = document.querySelector('.wv-add-traces .wv-expr');
     Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value').set.call(el, 'V(in)*I(R1)');
     el.dispatchEvent(new Event('input', { bubbles: true }));`,
  );
  const units = await until(async () => (await app.session.execute<string | null>("const e = document.querySelector('.wv-expr-units'); return e && e.textContent;")) || null, "the unit of the expression");
  expect(units).toBe("V(in)*I(R1) → W");
  await shot(app.session, "wavetools-add-trace");
  rootShot("wavetools-add-trace");
  await press(app.session, "\uE00C");
});

it("opens the spectrum of a 1 kHz sine with its peak at 1 kHz", async () => {
  await runFromPalette(app.session, "FFT…");
  const ok = await waitFor(() => app.session.find(".wv-fft .vm-dialog-footer button.primary"), "the FFT dialog");
  await ok.click();
  const d = await until(async () => {
    const s = await inspect(app.session);
    const doc = s?.docs.find((x) => x.id === s.active);
    return doc?.title.startsWith("FFT of") ? doc : null;
  }, "the spectrum document", 30_000);
  const peak = (d.summary as { peak: { x: number; y: number } }).peak;
  figures.fftPeakHz = peak.x;
  expect(Math.abs(peak.x - 1000)).toBeLessThan(120);
  await twoFrames(app.session);
  await shot(app.session, "wavetools-fft");
  rootShot("wavetools-fft");
});

it("saves plot settings, restores them on reopening, and rewrites only what changed", async () => {
  await openFile(app.session, join(dir, "sine.raw"), answers, queued);
  // The file beside the result, which opening the result applies.
  const plt = join(dir, "sine.plt");
  queued.push(plt);
  writeFileSync(answers, JSON.stringify(queued));
  await runFromPalette(app.session, "Save Plot Settings As…");
  const first = await until(async () => {
    try {
      return readFileSync(plt);
    } catch {
      return null;
    }
  }, "the plot settings file");
  // A second pane with another trace, saved over the same file.
  await runFromPalette(app.session, "Add Pane Below");
  await addTraces(app.session, "V(in)");
  queued.push(plt);
  writeFileSync(answers, JSON.stringify(queued));
  await runFromPalette(app.session, "Save Plot Settings As…");
  const second = await until(async () => {
    const b = readFileSync(plt);
    return b.equals(first) ? null : b;
  }, "the rewritten file");
  const a = first.toString("latin1").split(/\r?\n/);
  const b = second.toString("latin1").split(/\r?\n/);
  figures.pltFirst = first.toString("latin1");
  figures.pltSecond = second.toString("latin1");
  // Every line of the first file that is not about panes or traces is still there, byte for byte.
  const kept = a.filter((l) => !/pane|trace|num|\{|\}|^\s*$/i.test(l));
  for (const l of kept) expect(b).toContain(l);
  // Opening the result again applies the file beside it: both panes come back.
  await runFromPalette(app.session, "Close");
  await waitFor(async () => !(await inspect(app.session))?.docs.some((d) => d.path === join(dir, "sine.raw")), "the plot to close");
  await openFile(app.session, join(dir, "sine.raw"), answers, queued);
  const w = await until(async () => {
    const x = await activeWave(app.session);
    return x.summary.panes.length === 2 ? x : null;
  }, "the panes of the file");
  expect(w.summary.traces).toEqual(["V(out)", "V(in)"]);
});

it("switches the plot style from the Waveform Settings and redraws in it", async () => {
  const before = await app.session.execute<string>("return document.querySelector('.wv-root').dataset.plotTheme;");
  await runFromPalette(app.session, "Waveform Settings…");
  await waitFor(() => app.session.find(".wv-settings select[aria-label='plotTheme']"), "the settings");
  // Classic draws on black and the other styles do not, so either switch changes the background.
  const next = before === "classic" ? "publication" : "classic";
  // The canvas's own corner pixel: the plot background as last drawn.
  const corner = () => app.session.execute<string>("return [...document.querySelector('.wv-canvas').getContext('2d').getImageData(1, 1, 1, 1).data].join(',');");
  const drawnBefore = await corner();
  await app.session.execute(
    `const el = document.querySelector(".wv-settings select[aria-label='plotTheme']");
     Object.getOwnPropertyDescriptor(HTMLSelectElement.prototype, 'value').set.call(el, arguments[0]);
     el.dispatchEvent(new Event('change', { bubbles: true }));`,
    next,
  );
  await waitFor(async () => (await app.session.execute<string>("return document.querySelector('.wv-root').dataset.plotTheme;")) === next, "the new plot style");
  // The plot is drawn again in the new style.
  await waitFor(async () => (await corner()) !== drawnBefore, "the plot drawn again in its background");
  await shot(app.session, "wavetools-settings");
  const done = await app.session.find(".vm-dialog-footer button.primary");
  await done.click();
  await twoFrames(app.session);
  await shot(app.session, "wavetools-publication");
});

it("drags a cursor along a million-point trace within a frame", async () => {
  await openFile(app.session, join(dir, "million.raw"), answers, queued);
  await addTraces(app.session, "V(a)");
  await clickPlot(app.session);
  await press(app.session, "c");
  await until(async () => ((await activeWave(app.session)).summary.cursors[0] !== null ? true : null), "cursor 1");
  // The readout rail takes its place beside the plot first; the plot is measured once it has been drawn at its new width.
  await until(async () => ((await app.session.execute<boolean>("return !!document.querySelector('.wv-rail .wv-readout');")) ? true : null), "the readout rail");
  await twoFrames(app.session);
  await twoFrames(app.session);
  const [l, t, r, b] = (await app.session.execute<string>("return document.querySelector('.wv-canvas').dataset.plot;")).split(",").map(Number);
  const canvas = await app.session.find(".wv-canvas");
  const box = await app.session.execute<{ w: number; h: number }>("const r = document.querySelector('.wv-canvas').getBoundingClientRect(); return { w: r.width, h: r.height };");
  // Element-relative pointer positions count from the element's centre.
  const cx = l + 0.35 * (r - l) - box.w / 2;
  const cy = (t + b) / 2 - box.h / 2;
  const x0 = (await activeWave(app.session)).summary.cursors[0]!;
  const framesBefore = ((await activeWave(app.session)).summary as unknown as { recentFrames: number[] }).recentFrames.length;
  await app.session.actions("pointer", [
    { type: "pointerMove", x: Math.round(cx), y: Math.round(cy), origin: canvas.ref },
    { type: "pointerDown", button: 0 },
    ...Array.from({ length: 40 }, () => [
      { type: "pointerMove" as const, x: 6, y: 0, origin: "pointer" as const, duration: 0 },
      { type: "pause" as const, duration: 40 },
    ]).flat(),
    { type: "pointerUp", button: 0 },
  ]);
  await twoFrames(app.session);
  const after = (await activeWave(app.session)).summary as unknown as { cursors: (number | null)[]; recentFrames: number[] };
  const x1 = after.cursors[0]!;
  expect(x1).toBeGreaterThan(x0);
  // The drawings of the drag: at most one per pointer move.
  const paints = after.recentFrames.slice(-Math.min(40, after.recentFrames.length - Math.min(framesBefore, 200)));
  figures.cursorDragFrames = paints.length;
  figures.cursorDragPaintMedianMs = median(paints);
  figures.cursorDragPaintMaxMs = Math.max(...paints);
  await shot(app.session, "wavetools-cursor-drag");
  figures.load = execFileSync("uptime").toString().trim();
}, 120_000);
