// The plot keeps what the user set up, in the real window with the X
// server's pointer: plot settings whose traces are expressions draw every
// trace on a lazily opened result, a double-click on a part after a run
// edits it and leaves the traces, cursors and notes alone, a probe refused
// for want of saved currents is tried again after the re-run without losing
// the plot settings' traces, and the probe reference and the operating-point
// values under the pointer show in the status line.
import { cpSync, existsSync, mkdtempSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { afterAll, beforeAll, expect, it } from "vitest";
import { KEY, inspect, pageReady, press, runFromPalette, sheetPoint, shot, waitFor } from "./helpers";
import { launch, removeDir, type Launched } from "./launcher";
import { hasXdotool, realPointer, type Pointer } from "./pointer";
import { activeWave, openFile, twoFrames, until, writeRaw, type WaveSummary } from "./waveHelpers";

const examples = join(__dirname, "../../examples");
const corpus = process.env.OSTREL_CORPUS_DIR ?? join(__dirname, "../../../shared/corpus");
const motor = join(corpus, "schillere-sims/InductionMotor");
const dir = mkdtempSync(join(tmpdir(), "velmora-e2e-plot-keeps-"));
const answers = join(dir, "answers.json");
const queued: unknown[] = [];
const usable = hasXdotool();
let app: Launched;
let xp: Pointer;

const RC_PLT = `[Transient Analysis]
{
   Npanes: 1
   {
      traces: 2 {524290,0,"V(out)"} {0,0,"V(out)*2"}
      X: ('m',0,0,0.002,0.02)
      Y[0]: (' ',0,-0.2,0.2,2.2)
      Y[1]: ('_',0,1e+308,0,-1e+308)
      Log: 0 0 0
      GridStyle: 1
      Line: "" 0 0 (0.004,0.2) (0.012,0.8)
      Text: "" 12 (0.006,1.5) ;kept note
   }
}
`;
const TOP_PLT = `[AC Analysis]
{
   Npanes: 1
   {
      traces: 2 {524290,0,"V(out)"} {0,0,"V(mid)/V(in)"}
      X: ('K',0,1000,100,2000)
      Y[0]: (' ',0,0.1,0.1,1)
      Y[1]: (' ',0,-180,30,180)
      Log: 0 2 0
      GridStyle: 1
   }
}
`;
// Three panes of expressions only, as a real project's file has them.
const BIG_PLT = `[Transient Analysis]
{
   Npanes: 3
   {
      traces: 1 {0,0,"V(n1)/1V"}
      X: ('m',0,0,0.2,1.6)
      Y[0]: (' ',0,-2,0.5,2)
      Y[1]: ('_',0,1e+308,0,-1e+308)
      Log: 0 0 0
   },
   {
      traces: 1 {0,0,"V(n2)*2"}
      X: ('m',0,0,0.2,1.6)
      Y[0]: (' ',0,-3,1,3)
      Y[1]: ('_',0,1e+308,0,-1e+308)
      Log: 0 0 0
   },
   {
      traces: 1 {0,0,"V(n3)-V(n4)"}
      X: ('m',0,0,0.2,1.6)
      Y[0]: (' ',0,-3,1,3)
      Y[1]: ('_',0,1e+308,0,-1e+308)
      Log: 0 0 0
   }
}
`;

beforeAll(async () => {
  if (!usable) return;
  cpSync(join(examples, "rc_filter.asc"), join(dir, "rc_filter.asc"));
  writeFileSync(join(dir, "rc_filter.plt"), RC_PLT);
  cpSync(join(examples, "projects/hierarchy"), join(dir, "hierarchy"), { recursive: true });
  writeFileSync(join(dir, "hierarchy/top.plt"), TOP_PLT);
  // 1.6 million points of 14 signals: about 100 MB, opened lazily.
  writeRaw(join(dir, "big.raw"), 1_600_000, Array.from({ length: 14 }, (_, i) => `V(n${i + 1})`), (v, t) => Math.sin(2 * Math.PI * 5 * (v + 1) * t));
  writeFileSync(join(dir, "big.plt"), BIG_PLT);
  writeFileSync(answers, "[]");
  app = await launch({ files: [join(dir, "hierarchy/top.asc"), join(dir, "rc_filter.asc")], env: { VELMORA_DIALOG_ANSWERS: answers }, sessionTimeoutMs: 300_000 });
  await pageReady(app.session, 60_000);
  await app.session.windowRect({ width: 1400, height: 900 });
  await waitFor(async () => (await inspect(app.session))?.docs.filter((d) => d.kind === "schematic").length === 2, "the schematics", 30_000);
  xp = await realPointer(app.session);
}, 120_000);

afterAll(async () => {
  await app?.stop();
  removeDir(dir);
});

const docTitled = async (title: string) => (await inspect(app.session))!.docs.find((d) => d.title === title);
const wave = async (title: string) => (await docTitled(title))?.summary as WaveSummary & { annotations: unknown[][]; live: boolean } | undefined;
const toastTexts = () => app.session.execute<string[]>("return [...document.querySelectorAll('.vm-toast')].map((e) => e.textContent);");
const centreOf = (script: string, ...args: unknown[]) =>
  app.session.execute<{ x: number; y: number } | null>(`const e = (() => { ${script} })(); if (!e) return null; const b = e.getBoundingClientRect(); return { x: b.left + b.width / 2, y: b.top + b.height / 2 };`, ...args);

/** Every pane draws its traces and none says a trace is missing. */
const everyPaneDraws = (w: WaveSummary | undefined) => !!w && w.panes.length > 0 && w.panes.every((p) => p.lines > 0 && p.missing.length === 0);

async function runAndWait(results: string, traces: string[], ms = 60_000): Promise<WaveSummary> {
  await runFromPalette(app.session, "Run Simulation");
  return until(async () => {
    const w = await wave(results);
    return w && !w.live && w.points > 0 && traces.every((t) => w.traces.includes(t)) && everyPaneDraws(w) ? w : null;
  }, `the results ${results} with ${traces.join(", ")}`, ms);
}

async function activateTab(title: string): Promise<void> {
  const tab = await centreOf("return [...document.querySelectorAll('.vm-tab')].find((e) => e.querySelector('.vm-tab-title')?.textContent === arguments[0]);", title);
  await xp.click(tab!.x, tab!.y);
  await waitFor(async () => {
    const st = (await inspect(app.session))!;
    return st.docs.find((d) => d.id === st.active)?.title === title;
  }, `${title} active`);
}

/** A part double-clicked to edit it, its dialog shot and cancelled. */
async function editAndCancel(at: { x: number; y: number }, dialog: string, shotName: string): Promise<void> {
  const open = () => app.session.execute<boolean>("return !!document.querySelector('.vm-dialog');");
  await xp.doubleClick(at.x, at.y);
  await waitFor(open, dialog);
  await shot(app.session, shotName);
  await press(app.session, KEY.escape);
  await waitFor(async () => !(await open()), "the dialog to close");
}

it.skipIf(!usable)("plot settings of expression traces draw every trace on a lazily opened 100 MB result", async () => {
  await openFile(app.session, join(dir, "big.raw"), answers, queued);
  const w = await until(async () => {
    const x = (await activeWave(app.session)).summary;
    return x.traces.length === 3 && everyPaneDraws(x) ? x : null;
  }, "three panes drawing their traces", 60_000);
  expect(w.traces).toEqual(["V(n1)/1V", "V(n2)*2", "V(n3)-V(n4)"]);
  // Only the columns the expressions read travelled.
  expect(w.columnRequests).toBe(4);
  expect((await toastTexts()).some((t) => t.includes("Not in this dataset"))).toBe(false);
  await shot(app.session, "plot-keeps-lazy-plt");
}, 120_000);

it.skipIf(!usable)("a double-click on a part after a run edits it and keeps the traces, cursors and notes", async () => {
  await activateTab("rc_filter.asc");
  await runAndWait("rc_filter.raw", ["V(out)", "V(out)*2"]);
  // The net names arrive a moment after the results.
  await waitFor(async () => (await docTitled("rc_filter.asc"))?.summary.probing, "probing with the net names");
  let w = (await wave("rc_filter.raw"))!;
  expect(w.annotations[0]).toHaveLength(2);
  // A click in the plot makes it the active document; C places cursor 1, then cursor 2.
  const plot = await until(() => centreOf("return [...document.querySelectorAll('.wv-canvas')].find((c) => c.getBoundingClientRect().width > 0);"), "the drawn plot");
  await xp.click(plot.x, plot.y);
  await waitFor(async () => {
    const st = (await inspect(app.session))!;
    return st.docs.find((d) => d.id === st.active)?.title === "rc_filter.raw";
  }, "the plot active");
  await until(async () => {
    if ((await wave("rc_filter.raw"))!.cursors[1] !== null) return true;
    await press(app.session, "c");
    await twoFrames(app.session);
    return null;
  }, "both cursors");
  const cursors = (await wave("rc_filter.raw"))!.cursors;
  // C1's body, as a user double-clicks it to edit its value.
  const c1 = await sheetPoint(app.session, "rc_filter.asc", 160, 48);
  await editAndCancel(c1, "the capacitor's dialog", "plot-keeps-double-click");
  w = (await wave("rc_filter.raw"))!;
  // The first press probed C1's current; the second probed nothing.
  expect(w.traces).toEqual(["V(out)", "V(out)*2", "I(C1)"]);
  expect(w.cursors).toEqual(cursors);
  expect(w.annotations[0]).toHaveLength(2);
  expect((await docTitled("rc_filter.asc"))!.dirty).toBe(false);
  await shot(app.session, "plot-keeps-double-click-after");
});

it.skipIf(!usable)("a double-click on the part probed last edits it and leaves the plot and its cursors as they were", async () => {
  // After the test above: the plot shows V(out), V(out)*2 and I(C1) with both cursors on it.
  const r1 = await sheetPoint(app.session, "rc_filter.asc", 120, 16);
  await xp.click(r1.x, r1.y);
  let w = await until(async () => {
    const x = (await wave("rc_filter.raw"))!;
    return x.traces.includes("I(R1)") ? x : null;
  }, "I(R1) plotted by a click");
  const traces = w.traces;
  const cursors = w.cursors;
  expect(traces).toContain("V(out)");
  expect(cursors.filter((c) => c !== null)).toHaveLength(2);
  // A person's pause: the next press starts a double-click of its own rather than continuing this click.
  await new Promise((r) => setTimeout(r, 700));
  // The edit gesture on the part probed last: its first press would repeat I(R1), which shows it alone.
  await editAndCancel(r1, "the resistor's dialog", "plot-keeps-double-click-probed");
  w = (await wave("rc_filter.raw"))!;
  expect(w.traces).toEqual(traces);
  expect(w.cursors).toEqual(cursors);
  // A probe elsewhere would send first what is still held back: the source's wire adds its voltage, and only it.
  const input = await sheetPoint(app.session, "rc_filter.asc", 40, 16);
  await xp.click(input.x, input.y);
  w = await until(async () => {
    const x = (await wave("rc_filter.raw"))!;
    return x.traces.length !== traces.length ? x : null;
  }, "the source's voltage plotted");
  expect(w.traces.slice(0, traces.length)).toEqual(traces);
  expect(w.traces).toHaveLength(traces.length + 1);
  expect(w.cursors).toEqual(cursors);
  await shot(app.session, "plot-keeps-double-click-probed-after");
});

it.skipIf(!usable)("the probe reference set from a wire's menu shows in the status line", async () => {
  // The wire between R1 and the label "out".
  const out = await sheetPoint(app.session, "rc_filter.asc", 184, 16);
  await xp.click(out.x, out.y, "right");
  const item = await until(
    () => centreOf("const ms = [...document.querySelectorAll('.vm-cm')]; const m = ms[ms.length - 1]; return m && [...m.querySelectorAll('.vm-cm-item')].find((i) => i.children[1].textContent === 'Set as Probe Reference');"),
    "Set as Probe Reference",
  );
  await xp.click(item.x, item.y);
  const status = "return document.querySelector('[data-status-id=\"probe-reference\"]')?.textContent ?? null;";
  expect(await until(() => app.session.execute<string | null>(status), "the probe reference in the status line")).toBe("Probe reference: out");
  await shot(app.session, "plot-keeps-probe-reference");
  // Its menu measures against ground again.
  const ref = await centreOf("return document.querySelector('[data-status-id=\"probe-reference\"]');");
  await xp.click(ref!.x, ref!.y);
  const ground = await until(
    () => centreOf("return [...document.querySelectorAll('.vm-cm-item')].find((i) => i.children[1].textContent === 'Measure Against Ground');"),
    "Measure Against Ground",
  );
  await xp.click(ground.x, ground.y);
  await waitFor(async () => (await app.session.execute<string | null>(status)) === null, "the probe reference gone");
});

it.skipIf(!usable)("a probe refused for want of saved currents, the re-run and the retry keep the plot settings' traces", async () => {
  await activateTab("top.asc");
  const first = await runAndWait("top.raw", ["V(out)", "V(mid)/V(in)"]);
  // X1 is a CELL symbol that stands for the sheet halver.asc beside it.
  const row = await until(
    () => centreOf("return [...document.querySelectorAll('[role=tree][aria-label=Project] [role=treeitem]')].find((e) => e.querySelector('.vm-tree-label')?.textContent === 'X1');"),
    "X1 in the Project tree",
    20_000,
  );
  await xp.click(row.x, row.y);
  const block = "halver.asc [X1]";
  await waitFor(async () => (await docTitled(block))?.summary.view, "the block's sheet", 20_000);
  await waitFor(async () => (await docTitled(block))?.summary.probing, "probing in the block with its net names");
  const r1 = await sheetPoint(app.session, block, 16, 56);
  await xp.click(r1.x, r1.y);
  const save = await until(
    () => centreOf("return [...document.querySelectorAll('.vm-toast .vm-btn')].find((b) => b.textContent === 'Save them and re-run');"),
    "the offer to save the currents and run again",
  );
  await xp.click(save.x, save.y);
  // The new results hold the currents inside X1.
  await until(async () => {
    const w = await wave("top.raw");
    return w && !w.live && w.variables > first.variables ? w : null;
  }, "the re-run's results", 60_000);
  await xp.click(r1.x, r1.y);
  const w = await until(async () => {
    const x = await wave("top.raw");
    return x?.traces.includes("I(x1:R1)") ? x : null;
  }, "I(x1:R1) plotted");
  expect(w.traces).toEqual(["V(out)", "V(mid)/V(in)", "I(x1:R1)"]);
  expect((await toastTexts()).some((t) => t.startsWith("Can't plot"))).toBe(false);
  await shot(app.session, "plot-keeps-retry");
});

it.skipIf(!usable)("after an operating-point run the values under the pointer show in the status line and as a tooltip", async () => {
  cpSync(join(examples, "gallery/divider_op.asc"), join(dir, "divider_op.asc"));
  await openFile(app.session, join(dir, "divider_op.asc"), answers, queued);
  await runFromPalette(app.session, "Run Simulation");
  await waitFor(() => app.session.execute<boolean>("return document.querySelector('.run-segment')?.dataset.runState === 'done';"), "the operating point", 30_000);
  // Over the wire between R2 and the label "mid", moved again until the values and net names are in.
  // The point is found anew each time: the view may still be fitting the sheet as the panels open.
  let step = 0;
  const tip = await until(async () => {
    const mid = await sheetPoint(app.session, "divider_op.asc", 184, 128);
    await xp.move(mid.x + (step++ % 2 ? 2 : -2), mid.y);
    const t = await app.session.execute<string | null>("return document.querySelector('.vm-tip .vm-tip-title')?.textContent || null;");
    return t?.startsWith("V(mid)") ? t : null;
  }, "the tooltip of the net mid");
  expect(tip).toMatch(/^V\(mid\) = 3\.19\d*V$/);
  expect(await app.session.execute<string>("return document.querySelector('.run-status-hint')?.textContent ?? '';")).toBe(tip);
  await shot(app.session, "plot-keeps-op-hover");
});

it.skipIf(!usable || !existsSync(join(motor, "3-PhaseMotorTest.asc")))("a real project's plot settings draw every expression trace after its run", async () => {
  const copy = join(dir, "motor");
  cpSync(motor, copy, { recursive: true });
  await openFile(app.session, join(copy, "3-PhaseMotorTest.asc"), answers, queued);
  const w = await runAndWait("3-PhaseMotorTest.raw", ["V(torq)/1V", "V(slip)/1V", "V(rpm)/1V"], 150_000);
  expect(w.panes).toHaveLength(3);
  expect((await toastTexts()).some((t) => t.includes("Not in this dataset"))).toBe(false);
  await shot(app.session, "plot-keeps-motor");
}, 200_000);
