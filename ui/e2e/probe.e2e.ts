// Probing after a run, with the pointer of the X server: a click on a wire
// plots its voltage, a drag from one net to another the voltage between them,
// and a probe inside a block opened from the Project tree plots that
// instance's net.
import { cpSync, mkdtempSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { afterAll, beforeAll, expect, it } from "vitest";
import { inspect, pageReady, runFromPalette, sheetPoint, shot, waitFor } from "./helpers";
import { launch, removeDir, type Launched } from "./launcher";
import { hasXdotool, realPointer, type Pointer } from "./pointer";

const examples = join(__dirname, "../../examples");
const dir = mkdtempSync(join(tmpdir(), "velmora-e2e-probe-"));
let app: Launched;
let xp: Pointer;
const usable = hasXdotool();

beforeAll(async () => {
  if (!usable) return;
  cpSync(join(examples, "rc_filter.asc"), join(dir, "rc_filter.asc"));
  cpSync(join(examples, "projects/hierarchy"), join(dir, "hierarchy"), { recursive: true });
  app = await launch({ files: [join(dir, "hierarchy/top.asc"), join(dir, "rc_filter.asc")] });
  await pageReady(app.session, 60_000);
  await waitFor(async () => (await inspect(app.session))?.docs.filter((d) => d.kind === "schematic").length === 2, "the schematics", 30_000);
  xp = await realPointer(app.session);
});

afterAll(async () => {
  await app?.stop();
  removeDir(dir);
});

const docTitled = async (title: string) => (await inspect(app.session))!.docs.find((d) => d.title === title);
const traces = async (title = "rc_filter.raw") => ((await docTitled(title))?.summary.traces as string[] | undefined) ?? [];

/** A sheet point of the visible schematic as a page position. */
const pageAt = (x: number, y: number, title = "rc_filter.asc") => sheetPoint(app.session, title, x, y);

async function runAndWait(results: string): Promise<void> {
  await runFromPalette(app.session, "Run Simulation");
  await waitFor(async () => {
    const w = await docTitled(results);
    return w && !w.summary.live && (w.summary.points as number) > 0;
  }, "the results", 60_000);
  // The net names arrive a moment after the results.
  await waitFor(async () => {
    const st = (await inspect(app.session))!;
    return st.docs.find((d) => d.id === st.active)?.summary.probing;
  }, "probing with the net names");
  await waitFor(() => app.session.execute<boolean>("return !!document.querySelector('.wv-tool[data-command=\"wave.autorangeY\"]');"), "the plot's tools");
}

/** Once the sheet's view has stopped moving (it fits the sheet again as the symbols arrive). */
async function settledView(title: string): Promise<void> {
  let last = "";
  let since = Date.now();
  await waitFor(async () => {
    const now = JSON.stringify((await docTitled(title))?.summary.view);
    if (now !== last) [last, since] = [now, Date.now()];
    return Date.now() - since > 600;
  }, `a settled view of ${title}`);
}

it.skipIf(!usable)("a click on a wire plots its voltage and a drag between two nets the voltage between them", async () => {
  await runAndWait("rc_filter.raw");
  // Right after the run the schematic is active and its plot above it can be driven from the ribbon and the plot's own tools.
  const enabled = await waitFor(
    () => app.session.execute<boolean>(
      "const on = (sel) => { const b = document.querySelector(sel); return !!b && !b.disabled; }; return on('.vm-rb-btn[data-command=\"wave.addTrace\"]') && on('.vm-rb-btn[data-command=\"wave.zoomFit\"]') && on('.wv-tool[data-command=\"wave.autorangeY\"]');",
    ),
    "the plot's commands enabled",
  );
  expect(enabled).toBe(true);
  // A click before the net names have arrived plots once they do.
  // The plot gets the larger part of the height it shares with its schematic.
  const heights = await app.session.execute<number[]>("return [...document.querySelectorAll('.wv-pane-slot')].map((e) => e.getBoundingClientRect().height);");
  expect(heights[0]).toBeGreaterThan(200);
  const before = await traces();
  // The wire between R1 and the label "out".
  const out = await pageAt(184, 16);
  await xp.click(out.x, out.y);
  await waitFor(async () => (await traces()).some((t) => /^V\(out\)$/i.test(t)), "V(out) plotted");
  // From the source's wire to the output's.
  const from = await pageAt(40, 16);
  await xp.drag([from.x, from.y], [out.x, out.y]);
  const diff = (await waitFor(async () => (await traces()).find((t) => /^V\(\w+,out\)$/i.test(t)), "V(n,out) plotted"))!;
  const sch = (await docTitled("rc_filter.asc"))!;
  expect((sch.summary.probed as string[]).sort()).toEqual([diff.slice(2, diff.indexOf(",")).toLowerCase(), "out"].sort());
  // Probing selects nothing and changes nothing.
  expect(sch.summary.selected).toEqual([]);
  expect(sch.dirty).toBe(false);
  expect((await traces()).length).toBeGreaterThan(before.length);
  await shot(app.session, "probe-rc-filter");
});

it.skipIf(!usable)("after a run the results sit under their design in the Project tree and a selected part shows its figures with Plot links", async () => {
  const rows = await app.session.execute<{ label: string; level: number }[]>(
    "return [...document.querySelectorAll('[role=tree][aria-label=Project] [role=treeitem]')].map((r) => ({ label: r.querySelector('.vm-tree-label').textContent, level: Number(r.getAttribute('aria-level')) }));",
  );
  const at = rows.findIndex((r) => r.label === "rc_filter.asc");
  expect(rows[at].level).toBe(1);
  expect(rows.find((r) => r.label === "rc_filter.raw")).toEqual({ label: "rc_filter.raw", level: 2 });
  // Shift+click selects rather than probes.
  const r1 = await pageAt(120, 16);
  await xp.click(r1.x, r1.y, "left", ["shift"]);
  const card = await waitFor(
    () => app.session.execute<{ rows: string[]; links: string[] } | null>(
      "const c = document.querySelector('.vm-pp [aria-label=\"Simulation results\"]'); return c ? { rows: [...c.querySelectorAll('tr td:first-child')].map((e) => e.textContent), links: [...c.querySelectorAll('.parts-plot')].map((e) => e.title) } : null;",
    ),
    "the results card in the Property panel",
  );
  expect(card!.rows).toEqual(["RMS current", "Peak current", "Peak |V| across", "Average power"]);
  expect(card!.links).toContain("Plot I(R1)");
  await shot(app.session, "probe-properties");
  const link = await app.session.execute<{ x: number; y: number }>(
    "const e = [...document.querySelectorAll('.vm-pp .parts-plot')].find((x) => x.title === 'Plot I(R1)'); const b = e.getBoundingClientRect(); return { x: b.left + b.width / 2, y: b.top + b.height / 2 };",
  );
  await xp.click(link.x, link.y);
  await waitFor(async () => (await traces()).includes("I(R1)"), "I(R1) plotted from the card");
  await xp.click(r1.x + 300, r1.y + 200);
});

it.skipIf(!usable)("Alt+click on a legend entry highlights the trace's net in the schematic below the plot", async () => {
  const at = await app.session.execute<{ x: number; y: number } | null>(
    "const e = [...document.querySelectorAll('.wv-legend-name')].find((x) => /^V\\(out\\)$/i.test(x.textContent.trim())); if (!e) return null; const r = e.getBoundingClientRect(); return { x: r.left + r.width / 2, y: r.top + r.height / 2 };",
  );
  expect(at).not.toBeNull();
  await xp.click(at!.x, at!.y, "left", ["alt"]);
  const sch = await waitFor(async () => {
    const d = (await docTitled("rc_filter.asc"))!;
    return (d.summary.highlighted as string[]).length ? d : null;
  }, "the net highlighted");
  expect(sch!.summary.highlighted).toEqual(["wire 160,16,208,16"]);
  const toasts = await app.session.execute<string[]>("return [...document.querySelectorAll('.vm-toast')].map((e) => e.textContent);");
  expect(toasts.some((t) => t.includes("Open the schematic"))).toBe(false);
  await shot(app.session, "probe-cross");
});

/** The page position of a Project tree row. */
const treeRow = (label: string) =>
  app.session.execute<{ x: number; y: number } | null>(
    "const r = [...document.querySelectorAll('[role=tree][aria-label=Project] [role=treeitem]')].find((e) => e.querySelector('.vm-tree-label')?.textContent === arguments[0]); if (!r) return null; const b = r.getBoundingClientRect(); return { x: b.left + 30, y: b.top + b.height / 2 };",
    label,
  );
const toastTexts = () => app.session.execute<string[]>("return [...document.querySelectorAll('.vm-toast')].map((e) => e.textContent);");

it.skipIf(!usable)("a probe inside a block opened from the Project tree plots that instance's net", async () => {
  const tab = await app.session.execute<{ x: number; y: number }>(
    "const t = [...document.querySelectorAll('.vm-tab')].find((e) => e.querySelector('.vm-tab-title')?.textContent === 'top.asc'); const b = t.getBoundingClientRect(); return { x: b.left + b.width / 2, y: b.top + b.height / 2 };",
  );
  await xp.click(tab.x, tab.y);
  await waitFor(async () => {
    const st = (await inspect(app.session))!;
    return st.docs.find((d) => d.id === st.active)?.title === "top.asc";
  }, "top.asc active");
  await runAndWait("top.raw");
  // X1 is a CELL symbol that stands for the sheet halver.asc beside it.
  const row = await waitFor(() => treeRow("X1"), "X1 in the Project tree", 20_000);
  await xp.click(row!.x, row!.y);
  const title = "halver.asc [X1]";
  await waitFor(async () => (await docTitled(title))?.summary.view, "the block's sheet", 20_000);
  await waitFor(async () => (await docTitled(title))?.summary.probing, "probing in the block with its net names");
  await settledView(title);
  // The label "out" of the block is its port on the net "mid" above.
  const port = await pageAt(16, 106, title);
  await xp.click(port.x, port.y);
  await waitFor(async () => (await traces("top.raw")).some((t) => /^V\(mid\)$/i.test(t)), "V(mid) plotted from inside X1");
  const view = (await docTitled(title))!;
  expect(view.summary.selected).toEqual([]);
  // A part inside the block: its current is a subcircuit quantity the default settings do not save.
  const r1 = await pageAt(16, 56, title);
  await xp.click(r1.x, r1.y);
  await waitFor(async () => (await toastTexts()).some((t) => t.includes("I(x1:R1) isn't in the results: subcircuit device currents aren't saved. Turn on \"Subcircuit device currents\" in Settings › Simulator")), "the unsaved-current notice");
  // The block's sheet runs under the top's analysis: its Problems panel doesn't ask for one.
  expect(await app.session.execute<boolean>("return document.body.innerText.includes('No analysis directive yet');")).toBe(false);
  // Its Properties show the top sheet's analysis, not "No analysis yet".
  const properties = await waitFor(
    () => app.session.execute<string | null>("const t = [...document.querySelectorAll('.vm-pp-note')].map((e) => e.textContent).join(' | '); return t.includes('From the top sheet') ? t : null;"),
    "the top sheet's analysis in the block's Properties",
  );
  expect(properties).toContain("From the top sheet, top.asc");
  expect(properties).not.toContain("No analysis yet");
  await shot(app.session, "probe-block");
});
