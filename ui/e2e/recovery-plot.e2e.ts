// What comes back after a loss, in the real window with the X server's
// pointer: a plot probed from its schematic, with a cursor, survives its page
// process being killed, with its traces, its cursor and the split above its
// sheet, and the offer names it; after the program itself is killed, the next
// start reopens the clean tabs as they were.
import { spawnSync } from "node:child_process";
import { cpSync, existsSync, mkdtempSync, readFileSync, statSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { dirname, join } from "node:path";
import { afterEach, expect, it } from "vitest";
import { acceptOffer, inspect, pageReady, rootShot, runFromPalette, sheetPoint, shot, tabTitles, waitFor } from "./helpers";
import { alive, childrenOf, launch, pageProcesses, removeDir, velmoraBinary, type Launched } from "./launcher";
import { showTab } from "./offerHelpers";
import { hasXdotool, realPointer } from "./pointer";

const examples = join(__dirname, "../../examples");
const usable = hasXdotool();
const dirs: string[] = [];
let apps: Launched[] = [];

afterEach(async () => {
  for (const a of apps) await a.stop();
  apps = [];
  dirs.splice(0).forEach(removeDir);
});

const tempDir = (what: string) => {
  const d = mkdtempSync(join(tmpdir(), `velmora-e2e-${what}-`));
  dirs.push(d);
  return d;
};

interface KeptPlot {
  kind: string;
  title: string;
  group?: number;
  design?: string;
  plot?: { panes: { traces: { name: string }[] }[]; cursors: ({ x: number } | null)[] };
}
interface KeptFile {
  docs: KeptPlot[];
  split?: { orientation: string; weights: number[] };
  ended?: boolean;
}
const keptAt = (home: string) => join(home, ".local/share/org.ostrel.velmora/recovery/main.json");
const readKept = (home: string): KeptFile | null => {
  try {
    return JSON.parse(readFileSync(keptAt(home), "utf8")) as KeptFile;
  } catch {
    return null;
  }
};
const runSegment = (s: Launched["session"]) =>
  s.execute<{ state: string; text: string } | null>("const e = document.querySelector('.run-segment'); return e ? { state: e.dataset.runState, text: e.textContent } : null;");
const plotOf = (f: KeptFile | null) => f?.docs.find((d) => d.kind === "plot") ?? null;

it.skipIf(!usable)("a probed plot with a cursor comes back with its traces, cursor and split after the page process died", async () => {
  const dir = tempDir("recovery-plot");
  cpSync(join(examples, "rc_filter.asc"), join(dir, "rc_filter.asc"));
  const app = await launch({ files: [join(dir, "rc_filter.asc")] });
  apps.push(app);
  const s = app.session;
  await pageReady(s, 60_000);
  await waitFor(async () => (await inspect(s))?.docs.some((d) => d.kind === "schematic"), "the schematic", 30_000);
  const xp = await realPointer(s);
  const doc = async (title: string) => (await inspect(s))!.docs.find((d) => d.title === title);
  const traces = async () => ((await doc("rc_filter.raw"))?.summary.traces as string[] | undefined) ?? [];

  await runFromPalette(s, "Run Simulation");
  await waitFor(async () => {
    const w = await doc("rc_filter.raw");
    return w && !w.summary.live && (w.summary.points as number) > 0;
  }, "the results", 60_000);
  await waitFor(async () => {
    const st = (await inspect(s))!;
    return st.docs.find((d) => d.id === st.active)?.summary.probing;
  }, "probing with the net names");
  // The run's own plot is the results file's: a clean tab in the copies.
  await waitFor(() => readKept(app.home)?.docs.map((d) => `${d.title}:${d.kind}`).join() === "rc_filter.raw:tab,rc_filter.asc:tab", "the plot as a clean tab");
  const auto = await traces();
  // A click on the source's wire plots its voltage beside what the run plotted.
  const input = await sheetPoint(s, "rc_filter.asc", 40, 16);
  await xp.click(input.x, input.y);
  await waitFor(async () => (await traces()).length === auto.length + 1, "the probed voltage plotted");
  // The plot's own Cursors tool places a cursor on it.
  const tool = await waitFor(
    () => s.execute<{ x: number; y: number } | null>("const b = document.querySelector('.wv-tool[data-command=\"wave.placeCursor\"]'); if (!b || b.disabled) return null; const r = b.getBoundingClientRect(); return { x: r.left + r.width / 2, y: r.top + r.height / 2 };"),
    "the plot's Cursors tool",
  );
  await xp.click(tool!.x, tool!.y);
  await waitFor(async () => ((await doc("rc_filter.raw"))?.summary.cursors as (number | null)[])[0] !== null, "a cursor");
  const want = (await traces()).slice();
  const kept = await waitFor(() => {
    const p = plotOf(readKept(app.home));
    return p?.plot?.cursors[0] && p.plot.panes.flatMap((pane) => pane.traces).length === want.length ? readKept(app.home) : null;
  }, "the plot's view in the recovery copies");
  expect(kept!.split?.orientation).toBe("column");
  expect(kept!.docs.map((d) => [d.title, d.kind, d.group ?? 0])).toEqual([
    ["rc_filter.raw", "plot", 0],
    ["rc_filter.asc", "tab", 1],
  ]);
  expect(plotOf(kept)!.design).toBe(join(dir, "rc_filter.asc"));
  await shot(s, "recovery-plot-before");

  const before = pageProcesses(app.driver.pid!);
  for (const pid of before) process.kill(pid, "SIGKILL");
  await waitFor(() => before.every((p) => !alive(p)), "the page process to end");
  const written = statSync(keptAt(app.home)).mtimeMs;
  await waitFor(() => pageProcesses(app.driver.pid!).some((p) => !before.includes(p)), "the page loaded again", 60_000);
  // The offer is on the screen only, out of the driver's reach (its session
  // ended with the page process).
  await acceptOffer(app.env, keptAt(app.home), written, "recovery-plot-offer");
  // Restored, the plot's view is still unsaved: the copies are written anew with it.
  const back = await waitFor(() => {
    if (statSync(keptAt(app.home)).mtimeMs === written) return null;
    const f = readKept(app.home);
    return plotOf(f) && f!.docs.length === 2 ? f : null;
  }, "the restored plot's copy", 30_000);
  // Drawn a moment after its columns are in.
  await new Promise((r) => setTimeout(r, 1500));
  rootShot("recovery-plot-restored");
  expect(back!.docs.map((d) => [d.title, d.kind, d.group ?? 0])).toEqual([
    ["rc_filter.raw", "plot", 0],
    ["rc_filter.asc", "tab", 1],
  ]);
  expect(back!.split).toEqual(kept!.split);
  const plot = plotOf(back)!.plot!;
  expect(plot.panes.flatMap((p) => p.traces.map((t) => t.name))).toEqual(want);
  expect(plot.cursors[0]).toEqual(plotOf(kept)!.plot!.cursors[0]);
  expect(plotOf(back)!.design).toBe(join(dir, "rc_filter.asc"));
}, 240_000);

it.skipIf(!usable)("after the program itself was killed the next start reopens the clean tabs", async () => {
  const dir = tempDir("recovery-killed");
  const home = tempDir("recovery-home");
  writeFileSync(join(dir, "a.cir"), "* a\nR1 1 0 1k\n.op\n.end\n");
  cpSync(join(examples, "rc_filter.asc"), join(dir, "rc_filter.asc"));
  // The sheet was simulated before: its results lie beside it, newer than it.
  // The run of b.cir that came after its good one failed.
  const ostrel = (file: string) => spawnSync(join(dirname(velmoraBinary()), "ostrel"), ["run", join(dir, file)], { stdio: "ignore" });
  ostrel("rc_filter.asc");
  writeFileSync(join(dir, "b.cir"), "* b\nV1 1 0 1\nR1 1 0 1k\n.op\n.end\n");
  ostrel("b.cir");
  writeFileSync(join(dir, "b.cir"), "* b\nV1 1 0 1\nR1 1\n.op\n.end\n");
  ostrel("b.cir");
  const files = ["a.cir", "b.cir", "rc_filter.asc", "rc_filter.raw"].map((f) => join(dir, f));
  const first = await launch({ home, files });
  apps.push(first);
  await pageReady(first.session, 60_000);
  await waitFor(async () => (await tabTitles(first.session)).length === 4, "the four tabs");
  await waitFor(() => readKept(home)?.docs.filter((d) => d.kind === "tab").length === 4, "the tabs in the recovery copies");
  const program = childrenOf(first.driver.pid!);
  expect(program.length).toBeGreaterThan(0);
  for (const pid of program) process.kill(pid, "SIGKILL");
  await waitFor(() => program.every((p) => !alive(p)), "the program to end");
  expect(readKept(home)!.ended).toBeUndefined();
  await first.stop();
  apps = [];

  const second = await launch({ home });
  apps.push(second);
  await pageReady(second.session, 60_000);
  const docs = await waitFor(async () => {
    const d = (await inspect(second.session))?.docs ?? [];
    return d.length === 4 ? d : null;
  }, "the tabs reopened", 30_000);
  expect(docs!.map((d) => [d.title, d.dirty])).toEqual([
    ["a.cir", false],
    ["b.cir", false],
    ["rc_filter.asc", false],
    ["rc_filter.raw", false],
  ]);
  expect(existsSync(join(dir, "a.cir"))).toBe(true);
  await shot(second.session, "recovery-killed-program");
  // The status bar tells each tab's run as its files and their run record
  // stand: the sheet and its plot have results, with the time their run
  // took, the last run of b.cir failed, a.cir was never simulated.
  const xp = await realPointer(second.session);
  const took = /^Done in (under 1 ms|\d+ ms|\d+\.\d\d s)/;
  for (const [title, state, text] of [["rc_filter.asc", "done", took], ["rc_filter.raw", "done", took], ["b.cir", "failed", /./], ["a.cir", "never", /./]] as const) {
    await showTab(second, xp, title);
    const seen = await waitFor(async () => {
      const seg = await runSegment(second.session);
      return seg?.state === state && text.test(seg.text) ? seg : null;
    }, `${title}'s run status`, 10_000).catch(() => runSegment(second.session));
    await shot(second.session, `recovery-killed-status-${title}`);
    expect([title, seen]).toEqual([title, { state, text: expect.stringMatching(text) }]);
  }
}, 240_000);
