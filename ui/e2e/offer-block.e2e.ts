// A block view (a sheet opened for one block instance) changed and unsaved
// when the page process of the real window is killed: the offer names it,
// the agent is kept off its file, Restore gives it back under its sheet,
// and Discard reopens it as its file is.
import { cpSync, readFileSync } from "node:fs";
import { join, resolve } from "node:path";
import { expect, it } from "vitest";
import { inspect, pageReady, rootShot, sheetPoint, waitFor } from "./helpers";
import { launch } from "./launcher";
import { attachAgent } from "./mcp";
import { answerOnceShown, keptDocs, killPage, offerTest, refusal, said, showTab } from "./offerHelpers";
import { hasXdotool, realPointer } from "./pointer";

const held = offerTest("offer-block");
const examples = resolve(__dirname, "../../examples");

it.skipIf(!hasXdotool())("gives a changed block view back under its sheet, and Discard reopens it from its file", async () => {
  const dir = held.newDir();
  cpSync(join(examples, "projects/hierarchy"), dir, { recursive: true });
  const top = join(dir, "top.asc"), halver = join(dir, "halver.asc");
  const original = readFileSync(halver, "utf8");
  const app = (held.app = await launch({ files: [top] }));
  const s = app.session;
  await pageReady(s, 60_000);
  await waitFor(async () => (await inspect(s))?.docs.some((d) => d.title === "top.asc"), "the sheet");
  const xp = await realPointer(s);
  // The block's sheet, opened from the Project tree for X1.
  const row = await waitFor(
    () =>
      s.execute<{ x: number; y: number } | null>(
        "const r = [...document.querySelectorAll('[role=tree][aria-label=Project] [role=treeitem]')].find((e) => e.querySelector('.vm-tree-label')?.textContent === 'X1'); const b = r?.getBoundingClientRect(); return b ? { x: b.left + 30, y: b.top + b.height / 2 } : null;",
      ),
    "X1 in the Project tree",
  );
  await xp.click(row!.x, row!.y);
  await waitFor(async () => (await inspect(s))?.docs.some((d) => d.title === "halver.asc [X1]"), "the block view");
  // R1 dragged aside with the pointer.
  await waitFor(async () => {
    await showTab(app, xp, "halver.asc [X1]");
    const from = await sheetPoint(s, "halver.asc [X1]", 16, 48);
    const to = await sheetPoint(s, "halver.asc [X1]", 160, 48);
    await xp.drag([from.x, from.y], [to.x, to.y], { steps: 10, stepMs: 30 });
    return waitFor(async () => (await inspect(s))?.docs.find((d) => d.title === "halver.asc [X1]")?.dirty, "R1 moved", 3000).catch(() => false);
  }, "R1 moved in the block view");
  const copy = await waitFor(() => keptDocs(app).find((d) => d.title === "halver.asc [X1]" && d.kind === "schematic"), "the block view's recovery copy");

  let written = await killPage(app);
  const agent = (held.agent = await attachAgent(app));
  // The agent is kept off the block's file too, while the offer is open.
  await waitFor(async () => said(await agent.tool("open_design", { path: halver })) === refusal("halver.asc [X1]"), "the offer, as the agent hears it", 60_000);
  await answerOnceShown(app, written, "offer-gate-block-offer", "Return");
  await waitFor(() => keptDocs(app).some((d) => d.title === "halver.asc [X1]" && d.kind === "schematic"), "the block view restored");
  const back = keptDocs(app).find((d) => d.title === "halver.asc [X1]")!;
  expect(back.doc).toEqual(copy!.doc);
  expect(back.block).toEqual({ parent: top, prefix: "x1" });
  rootShot("offer-gate-block-restored");

  // Killed again, the offer discarded (Tab from Restore to Discard): the
  // view reopens as its file is, under its sheet, and nothing is written.
  written = await killPage(app);
  await waitFor(async () => said(await agent.tool("open_design", { path: halver })) === refusal("halver.asc [X1]"), "the second offer", 60_000);
  await answerOnceShown(app, written, "offer-gate-discard-offer", "shift+Tab", "Return");
  const docs = await waitFor(() => {
    const k = keptDocs(app);
    return k.some((d) => d.title === "halver.asc [X1]") ? k : null;
  }, "the discarded view reopened");
  expect(docs!.map((d) => `${d.title}:${d.kind}`)).toEqual(["top.asc:tab", "halver.asc [X1]:tab"]);
  expect(readFileSync(halver, "utf8")).toBe(original);
  rootShot("offer-gate-block-discarded");
});
