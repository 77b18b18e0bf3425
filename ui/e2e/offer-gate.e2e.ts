// The page process of the real window killed with unsaved changes while an
// agent is attached: as long as the window asks whether to restore them, no
// agent call reaches the documents the offer names (not an edit, a save, a
// run, an open, a close, an undo, not even a read), and what the user
// answers is what the documents then are. A run started behind the offer
// leaves Enter to the offer.
import { readFileSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { expect, it } from "vitest";
import { DEMO_RC } from "../src/documents/demo";
import { inspect, pageReady, rootShot, waitFor, windowKeys } from "./helpers";
import { launch } from "./launcher";
import { attachAgent, type ToolAnswer } from "./mcp";
import { answer, box, emptySheet, keptDocs, killPage, offerTest, refusal, said, showTab, typeText } from "./offerHelpers";
import { hasXdotool, realPointer } from "./pointer";

const held = offerTest("offer-gate");
const NETLIST = "* n\nV1 1 0 1\nR1 1 0 1k\n.op\n.end\n";

it.skipIf(!hasXdotool())("keeps every agent call off the documents the offer names until the user restored them", async () => {
  const dir = held.newDir();
  const a = join(dir, "a.asc"), b = join(dir, "b.asc"), n = join(dir, "n.cir");
  writeFileSync(a, DEMO_RC);
  writeFileSync(b, DEMO_RC);
  writeFileSync(n, NETLIST);
  const app = (held.app = await launch({ files: [a, b, n] }));
  const s = app.session;
  await pageReady(s, 60_000);
  await waitFor(async () => (await inspect(s))?.docs.length === 3, "the three documents");
  const agent = (held.agent = await attachAgent(app));
  expect((await agent.tool("list_designs")).value.designs.map((d: { path: string }) => d.path)).toEqual([a, b, n]);

  // The user deletes everything on a.asc and types a line into n.cir, unsaved.
  const xp = await realPointer(s);
  await emptySheet(app, xp, "a.asc");
  await showTab(app, xp, "n.cir");
  const editor = await box(app, ".vm-netlist .cm-content");
  await xp.click(editor.x + 40, editor.y + 4);
  windowKeys(app.env, "ctrl+Home");
  typeText(app.env, "* typed line");
  windowKeys(app.env, "Return");
  await waitFor(() => {
    const k = keptDocs(app);
    return k.some((d) => d.kind === "schematic" && d.doc!.items.length === 0) && k.some((d) => d.kind === "netlist" && d.text!.includes("* typed line"));
  }, "the recovery copies of a.asc and n.cir");

  const written = await killPage(app);
  // The offer is up once the agent is refused a read of a.asc.
  let heard = "";
  await waitFor(async () => (heard = said(await agent.tool("get_design_content", { path: a }))) === refusal("a.asc"), "the offer, as the agent hears it", 60_000).catch((e) => {
    throw new Error(`${e.message}; the agent heard: ${heard.slice(0, 300)}`);
  });

  const place = [{ op: "place_symbol", symbol: "res", at: { x: 400, y: 400 } }];
  const calls: [string, Record<string, unknown>, string][] = [
    ["edit_schematic", { path: a, operations: place }, "a.asc"],
    ["edit_schematic", { path: a, operations: place, save: false }, "a.asc"],
    ["run_simulation", { path: a }, "a.asc"],
    ["open_design", { path: a }, "a.asc"],
    ["get_simulation_status", { path: a }, "a.asc"],
    ["list_schematic_items", { path: a }, "a.asc"],
    ["save_design", { path: a }, "a.asc"],
    ["close_design", { path: a }, "a.asc"],
    ["undo", { path: a }, "a.asc"],
    ["run_simulation", { path: n }, "n.cir"],
    ["get_design_content", { path: n }, "n.cir"],
  ];
  const answers: [string, ToolAnswer][] = [];
  for (const [tool, args] of calls) answers.push([tool, await agent.tool(tool, args)]);
  for (const [[tool, , name], [, got]] of calls.map((c, i) => [c, answers[i]] as const)) {
    expect(got.error, tool).toBe(true);
    expect(said(got), tool).toBe(refusal(name));
  }
  // b.asc was clean: the agent opens and runs it behind the offer.
  const run = await agent.tool("run_simulation", { path: b });
  expect(run.error, run.text).toBe(false);
  rootShot("offer-gate-offer");

  // Enter still answers the offer: Restore.
  await answer(app, written, "Return");
  let listed = "";
  const designs = await waitFor(async () => {
    const r = await agent.tool("list_designs");
    listed = r.text;
    // The run behind the offer opened b.raw too.
    const d = ((r.value?.designs ?? []) as { path: string; dirty: boolean; kind: string }[]).filter((x) => x.kind !== "results");
    return d.length === 3 ? d : null;
  }, "the restored documents").catch((e) => {
    throw new Error(`${e.message}; list_designs: ${listed.slice(0, 600)}`);
  });
  expect(Object.fromEntries(designs!.map((d) => [d.path, d.dirty]))).toEqual({ [a]: true, [b]: false, [n]: true });
  // The user's edits stand, in the window, and the files are as they were.
  expect((await agent.tool("list_schematic_items", { path: a })).value.items).toEqual([]);
  expect((await agent.tool("get_design_content", { path: n })).value.text).toMatch(/^\* typed line\n\* n\n/);
  expect(readFileSync(a, "utf8")).toBe(DEMO_RC);
  expect(readFileSync(n, "utf8")).toBe(NETLIST);
  rootShot("offer-gate-restored");
  // Now the agent's edit lands on the restored sheet.
  const edit = await agent.tool("edit_schematic", { path: a, operations: place });
  expect(edit.error, edit.text).toBe(false);
  const saved = readFileSync(a, "utf8");
  expect(saved).toContain("SYMBOL res 400 400");
  for (const gone of ["WIRE", "SYMBOL voltage", "SYMBOL res 240 96"]) expect(saved).not.toContain(gone);
});
