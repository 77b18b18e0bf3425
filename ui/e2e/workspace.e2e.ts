// The room the window gives the documents, driven with the X server's pointer
// at 1400 × 900: after a run the sheet and its plot each keep a height to work
// in, the panes of a plot share it down to a floor, and a splitter the user
// moved is kept for the design; the Problems panel lists a child sheet's
// warnings once each; Place Text takes what is typed into its Text field.
import { appendFileSync, copyFileSync, cpSync, mkdirSync, mkdtempSync, writeFileSync } from "node:fs";
import { execFileSync } from "node:child_process";
import { tmpdir } from "node:os";
import { dirname, join } from "node:path";
import { afterAll, afterEach, beforeAll, expect, it } from "vitest";
import { DEMO_RC } from "../src/documents/demo";
import { inspect, runFromPalette, shot, shotOnFailure, shotsDir, tabTitles, waitFor, windowOn } from "./helpers";
import { velmoraBinary, removeDir, type Launched } from "./launcher";
import { hasXdotool, type Pointer } from "./pointer";

const usable = hasXdotool();
const examples = join(__dirname, "../../examples");
const dir = mkdtempSync(join(tmpdir(), "velmora-e2e-workspace-"));
let app: Launched;
let xp: Pointer;
const figures: Record<string, unknown> = {};

const pane = (expr: string) => `   {
      traces: 1 {524290,0,"${expr}"}
      X: ('m',0,0,0.0005,0.005)
      Y[0]: (' ',1,-0.1,0.1,1.1)
      Y[1]: ('_',0,1e+308,0,-1e+308)
      Log: 0 0 0
   }`;
const THREE_PANES = `[Transient Analysis]\n{\n   Npanes: 3\n${[pane("V(out)"), pane("I(R1)"), pane("V(n001)")].join(",\n")}\n}\n`;
const ONE_PANE = `[Transient Analysis]\n{\n   Npanes: 1\n${pane("V(out)")}\n}\n`;

beforeAll(async () => {
  if (!usable) return;
  writeFileSync(join(dir, "one.asc"), DEMO_RC);
  writeFileSync(join(dir, "three.asc"), DEMO_RC);
  writeFileSync(join(dir, "three.plt"), THREE_PANES);
  copyFileSync(join(examples, "rc_filter.cir"), join(dir, "rc_filter.cir"));
  // A block whose sheet holds a resistor with both pins open: the run warns about its file.
  cpSync(join(examples, "projects/hierarchy"), join(dir, "hierarchy"), { recursive: true });
  appendFileSync(join(dir, "hierarchy/halver.asc"), "SYMBOL res 160 0 R0\nSYMATTR InstName R3\nSYMATTR Value 1k\n");
  // A result opened on its own, with one trace to write on.
  mkdirSync(join(dir, "plot"));
  copyFileSync(join(examples, "rc_filter.cir"), join(dir, "plot/rc.cir"));
  execFileSync(join(dirname(velmoraBinary()), "ostrel"), ["run", join(dir, "plot/rc.cir")], { stdio: "ignore" });
  writeFileSync(join(dir, "plot/rc.plt"), ONE_PANE);
  const files = ["one.asc", "three.asc", "rc_filter.cir", "hierarchy/top.asc", "plot/rc.raw"].map((f) => join(dir, f));
  ({ app, xp } = await windowOn(files));
});

afterEach(shotOnFailure("workspace", () => app));

afterAll(async () => {
  await app?.stop();
  if (usable) writeFileSync(join(shotsDir(), "workspace-figures.json"), JSON.stringify(figures, null, 2));
  console.log(JSON.stringify(figures));
  removeDir(dir);
});

type Box = { x: number; y: number; w: number; h: number };
/** The visible boxes of the elements a selector finds, top to bottom. */
const boxes = (selector: string) =>
  app.session.execute<Box[]>(
    "return [...document.querySelectorAll(arguments[0])].map((e) => e.getBoundingClientRect()).filter((r) => r.width > 0 && r.height > 0).sort((a, b) => a.top - b.top).map((r) => ({ x: Math.round(r.left), y: Math.round(r.top), w: Math.round(r.width), h: Math.round(r.height) }));",
    selector,
  );
const centre = (b: Box): [number, number] => [b.x + b.w / 2, b.y + b.h / 2];
/** The box of an element inside the tab group that shows a document. */
const inGroupOf = (title: string, selector: string) =>
  app.session.execute<Box>(
    "const g = [...document.querySelectorAll('.vm-group')].find((e) => e.querySelector('.vm-tab.active .vm-tab-title')?.textContent === arguments[0]); const r = g.querySelector(arguments[1]).getBoundingClientRect(); return { x: r.left, y: r.top, w: r.width, h: r.height };",
    title,
    selector,
  );

/** A press on a tab, near its top edge: a long strip's scroll bar lies over the middle of its tabs. */
async function clickTab(title: string): Promise<void> {
  const at = await app.session.execute<Box | null>(
    "const t = [...document.querySelectorAll('.vm-tab')].find((e) => e.querySelector('.vm-tab-title')?.textContent === arguments[0]); if (!t) return null; t.scrollIntoView({ block: 'nearest', inline: 'nearest' }); const r = t.getBoundingClientRect(); return { x: r.left + 12, y: r.top + 2, w: 20, h: 4 };",
    title,
  );
  await xp.click(...centre(at!));
  await waitFor(async () => {
    const st = (await inspect(app.session))!;
    return st.docs.find((d) => d.id === st.active)?.title === title;
  }, `${title} active`);
}

/** Runs the active design from the ribbon's Run button and waits for its results file in the view. */
async function runAndWait(results: string): Promise<void> {
  const run = (await boxes(".vm-ribbon [data-command='sim.run']")).sort((a, b) => b.h - a.h)[0];
  await xp.click(...centre(run));
  // A press a busy page missed starts nothing: no view of the results opens,
  // live or not. Pressed once more then.
  const started = await waitFor(async () => (await inspect(app.session))!.docs.some((d) => d.title === results), `${results} opened`, 20_000).catch(() => false);
  if (!started) await xp.click(...centre(run));
  await waitFor(async () => {
    const w = (await inspect(app.session))!.docs.find((d) => d.title === results);
    return w && !w.summary.live && (w.summary.points as number) > 0;
  }, `${results} in its view`, 60_000);
  // The layout settles a frame after the view opens.
  await new Promise((r) => setTimeout(r, 300));
}

interface Room {
  workspace: number;
  groups: number[];
  sheet: number;
  plot: number;
  panes: number[];
  bottomOpen: boolean;
}
async function room(editor = ".sch-canvas"): Promise<Room> {
  const [ws] = await boxes(".vm-workspace");
  return {
    workspace: ws.h,
    groups: (await boxes(".vm-group")).map((b) => b.h),
    sheet: (await boxes(editor))[0]?.h ?? 0,
    plot: (await boxes(".wv-root"))[0]?.h ?? 0,
    panes: (await boxes(".wv-canvas-wrap")).map((b) => b.h),
    bottomOpen: (await boxes(".vm-bottom-body")).length > 0,
  };
}

it.skipIf(!usable)("after a run at 1400 × 900 the sheet and the plot each keep about 40 % of the workspace, panes a floor each, and a moved splitter stays with its design", async () => {
  const s = app.session;
  await clickTab("three.asc");
  await runAndWait("three.raw");
  const three = await room();
  figures.threePanes = three;
  await shot(s, "workspace-three-panes");
  // A run without errors leaves the bottom dock a row of tabs.
  expect(three.bottomOpen).toBe(false);
  for (const g of three.groups) expect(g).toBeGreaterThanOrEqual(0.4 * three.workspace);
  expect(three.sheet).toBeGreaterThanOrEqual(0.35 * three.workspace);
  expect(three.panes).toHaveLength(3);
  for (const p of three.panes) expect(p).toBeGreaterThanOrEqual(60);

  await clickTab("one.asc");
  await runAndWait("one.raw");
  const one = await room();
  figures.onePane = one;
  expect(one.panes).toHaveLength(1);
  expect(one.panes[0]).toBeGreaterThanOrEqual(0.3 * one.workspace);
  expect(one.sheet).toBeGreaterThanOrEqual(0.35 * one.workspace);

  // The user gives the sheet more room; the plot's next opening keeps it.
  const [split] = await boxes(".vm-workspace > .vm-splitter.horizontal");
  await xp.drag(centre(split), [split.x + split.w / 2, split.y - 120], { steps: 10 });
  const moved = await room();
  expect(moved.sheet).toBeGreaterThan(one.sheet + 80);
  const close = await inGroupOf("one.raw", ".vm-tab.active .vm-tab-close");
  await xp.click(...centre(close));
  await waitFor(async () => !(await tabTitles(s)).includes("one.raw"), "the plot closed");
  // With the other plot closed too, the next results open a new area above their design.
  await xp.click(...centre(await inGroupOf("three.raw", ".vm-tab.active .vm-tab-close")));
  await waitFor(async () => !(await tabTitles(s)).includes("three.raw"), "the other plot closed");
  await clickTab("one.asc");
  await runAndWait("one.raw");
  const again = await room();
  figures.onePaneAfterSplitter = again;
  expect(Math.abs(again.sheet - moved.sheet)).toBeLessThanOrEqual(4);
  await shot(s, "workspace-one-pane-kept");

  // A symbol opened over a netlist with its plot: the symbol keeps the netlist's share.
  await clickTab("rc_filter.cir");
  await runAndWait("rc_filter.raw");
  figures.netlist = await room(".cm-editor");
  await s.execute("window.dispatchEvent(new CustomEvent('ostrel:open', { detail: arguments[0] }));", join(dir, "hierarchy/buffer.asy"));
  await waitFor(async () => (await inspect(s))!.docs.some((d) => d.title === "buffer.asy"), "the symbol open", 30_000);
  await new Promise((r) => setTimeout(r, 300));
  const symbol = await room();
  figures.symbolBesideNetlist = symbol;
  await shot(s, "workspace-symbol");
  expect(symbol.sheet).toBeGreaterThanOrEqual(0.35 * symbol.workspace);
});

type Problems = { heads: string[]; rows: { message: string; where: string }[] };
const problemRows = () =>
  app.session.execute<Problems>(
    `const root = document.querySelector('.vm-bottom-body .run-problems');
     if (!root) return { heads: [], rows: [] };
     return {
       heads: [...root.querySelectorAll('.run-group-head')].map((e) => e.textContent.trim()),
       rows: [...root.querySelectorAll('.run-problem')].map((e) => ({ message: e.querySelector('.run-problem-msg').textContent, where: e.querySelector('.run-problem-where')?.textContent ?? '' })),
     };`,
  );

it.skipIf(!usable)("the Problems panel lists each warning of a child sheet once, under its group with a true count, on the design and on the child", async () => {
  const s = app.session;
  await clickTab("top.asc");
  await runAndWait("top.raw");
  // Warnings alone leave the bottom dock closed; the user opens Problems.
  expect((await room()).bottomOpen).toBe(false);
  const tab = await s.execute<Box>(
    "const t = [...document.querySelectorAll('.vm-bottom-tab')].find((e) => e.textContent.trim().startsWith('Problems')); const r = t.getBoundingClientRect(); return { x: r.left, y: r.top, w: r.width, h: r.height };",
  );
  await xp.click(...centre(tab));
  const top = await waitFor<Problems | null>(async () => {
    const p = await problemRows();
    return p.rows.length ? p : null;
  }, "the design's problems");
  figures.problemsTop = top;
  await shot(s, "workspace-problems-design");
  expect(top!.heads).toEqual(["Warnings 3"]);
  expect(top!.rows.map((r) => r.message.split(" — ")[0])).toEqual([
    "Pin A of R3 is not connected.",
    "Pin B of R3 is not connected.",
    expect.stringMatching(/^Node x1:nc_\d+ has no path to ground/),
  ]);
  expect(top!.rows.every((r) => r.where === "Simulation")).toBe(true);

  // The block's sheet, opened from the Project tree for X1.
  const row = await waitFor(
    () =>
      s.execute<Box | null>(
        "const r = [...document.querySelectorAll('[role=tree][aria-label=Project] [role=treeitem]')].find((e) => e.querySelector('.vm-tree-label')?.textContent === 'X1'); if (!r) return null; const b = r.getBoundingClientRect(); return { x: b.left + 20, y: b.top, w: 20, h: b.height };",
      ),
    "X1 in the Project tree",
    20_000,
  );
  await xp.click(...centre(row!));
  await waitFor(async () => (await inspect(s))!.docs.some((d) => d.title === "halver.asc [X1]"), "the block's sheet", 20_000);
  const child = await waitFor<Problems | null>(async () => {
    const p = await problemRows();
    return p.rows.some((r) => r.where === "Connectivity") ? p : null;
  }, "the block's own checks among its problems");
  figures.problemsChild = child;
  await shot(s, "workspace-problems-child");
  // Its own checks report the open pins; the run adds only what they do not.
  expect(child!.heads).toEqual(["Warnings 3"]);
  expect(child!.rows.map((r) => [r.message.split(" — ")[0], r.where])).toEqual([
    ["R3: pin A isn't connected to anything", "Connectivity"],
    ["R3: pin B isn't connected to anything", "Connectivity"],
    [expect.stringMatching(/^Node x1:nc_\d+ has no path to ground/), "Simulation"],
  ]);
});

it.skipIf(!usable)("Place Text takes the typed text into its Text field and the plot is back in normal mode after OK", async () => {
  const s = app.session;
  await clickTab("rc.raw");
  await runFromPalette(s, "Place Text");
  const canvas = await inGroupOf("rc.raw", ".wv-canvas");
  await xp.click(canvas.x + canvas.w * 0.3, canvas.y + canvas.h * 0.3);
  await waitFor(() => s.execute<boolean>("return document.activeElement?.matches('.vm-dialog textarea') ?? false;"), "the Text field focused");
  execFileSync("xdotool", ["type", "--delay", "40", "knee"]);
  await waitFor(async () => (await s.execute<string>("return document.querySelector('.vm-dialog textarea').value;")) === "knee", "the typed text in the field");
  await shot(s, "workspace-place-text");
  const [ok] = (await s.execute<Box[]>(
    "return [...document.querySelectorAll('.vm-dialog button')].filter((b) => b.textContent.trim() === 'OK').map((b) => { const r = b.getBoundingClientRect(); return { x: r.left, y: r.top, w: r.width, h: r.height }; });",
  ));
  await xp.click(...centre(ok));
  const doc = await waitFor(async () => {
    const d = (await inspect(s))!.docs.find((x) => x.title === "rc.raw")!;
    return (d.summary.annotations as unknown[][])[0].length === 1 ? d : null;
  }, "the text placed");
  expect(doc!.summary.mode).toBe("normal");
  expect(await s.execute<boolean>("return !!document.querySelector('.vm-dialog');")).toBe(false);
});
