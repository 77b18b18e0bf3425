// An agent (`ostrel mcp`, found through the discovery folder) working on the
// documents open in the real window: it lists them, edits a schematic and a
// netlist as undoable steps, runs a simulation whose plot shows in the
// window, and closing a changed document asks the user.
import { mkdtempSync, utimesSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { afterAll, beforeAll, expect, it } from "vitest";
import { DEMO_RC } from "../src/documents/demo";
import { inspect, pageReady, runFromPalette, tabTitles, waitFor, type Inspected } from "./helpers";
import { launch, removeDir, type Launched } from "./launcher";
import { attachAgent, type Agent } from "./mcp";

let app: Launched;
let agent: Agent;
const dir = mkdtempSync(join(tmpdir(), "velmora-e2e-agent-"));
const tool = (name: string, args: Record<string, unknown> = {}) => agent.tool(name, args);

const NET = "* filter\nV1 in 0 1\nR1 in out 1k\nC1 out 0 1u\n.tran 1m\n.end\n";

beforeAll(async () => {
  writeFileSync(join(dir, "demo.asc"), DEMO_RC);
  writeFileSync(join(dir, "filter.cir"), NET);
  app = await launch({ files: [join(dir, "filter.cir"), join(dir, "demo.asc")] });
  await pageReady(app.session, 60_000);
  await waitFor(async () => (await tabTitles(app.session)).length === 2, "two tabs", 30_000);
  agent = await attachAgent(app);
});

afterAll(async () => {
  agent?.stop();
  await app?.stop();
  removeDir(dir);
});

const docOf = (st: Inspected, title: string) => st.docs.find((d) => d.title === title)!;

it("lists the window's documents and names the active design", async () => {
  const r = await tool("list_designs");
  expect(r.error).toBe(false);
  expect(r.text).toContain(join(dir, "demo.asc"));
  expect(r.text).toContain(join(dir, "filter.cir"));
  const active = await tool("get_active_design");
  expect(active.value.path).toBe(join(dir, "demo.asc"));
});

it("edits the schematic on the canvas as one undoable step with the agent's label", async () => {
  const before = Number(docOf((await inspect(app.session))!, "demo.asc").summary.wires);
  const r = await tool("edit_schematic", { path: join(dir, "demo.asc"), save: false, operations: [{ op: "add_wire", a: { x: 480, y: 112 }, b: { x: 560, y: 112 } }] });
  expect(r.error).toBe(false);
  await waitFor(async () => Number(docOf((await inspect(app.session))!, "demo.asc").summary.wires) === before + 1, "the new wire on the canvas");
  expect(docOf((await inspect(app.session))!, "demo.asc").dirty).toBe(true);
  const undo = await tool("undo", { path: join(dir, "demo.asc"), save: false });
  expect(undo.text).toContain("Agent: wire (480, 112)-(560, 112)");
  await waitFor(async () => Number(docOf((await inspect(app.session))!, "demo.asc").summary.wires) === before, "the wire undone");
});

it("carries an edit of several operations as steps, and reads the sheet back as the window then holds it", async () => {
  const path = join(dir, "demo.asc");
  const wires = async () => Number(docOf((await inspect(app.session))!, "demo.asc").summary.wires);
  const before = await wires();
  const ops = [112, 144, 176].map((y) => ({ op: "add_wire", a: { x: 480, y }, b: { x: 560, y } }));
  expect((await tool("edit_schematic", { path, save: false, operations: ops })).error).toBe(false);
  await waitFor(async () => (await wires()) === before + 3, "three new wires on the canvas");
  expect((await tool("get_design_content", { path })).text).toContain("WIRE 480 176 560 176");
  // Undone in the window: the agent side reads the window's sheet again.
  await tool("undo", { path, save: false });
  await waitFor(async () => (await wires()) === before + 2, "the last wire undone");
  const content = (await tool("get_design_content", { path })).text;
  expect(content).toContain("WIRE 480 144 560 144");
  expect(content).not.toContain("WIRE 480 176 560 176");
  await tool("undo", { path, save: false });
  await tool("undo", { path, save: false });
  await waitFor(async () => (await wires()) === before, "the sheet as it was");
});

it("replaces a netlist's text as one undo step", async () => {
  const path = join(dir, "filter.cir");
  const lines = Number(docOf((await inspect(app.session))!, "filter.cir").summary.lines);
  const r = await tool("set_design_content", { path, save: false, text: NET.replace(".tran 1m", "* a note\n.tran 2m") });
  expect(r.error).toBe(false);
  await waitFor(async () => Number(docOf((await inspect(app.session))!, "filter.cir").summary.lines) === lines + 1, "the new text in the editor");
  expect((await tool("get_design_content", { path })).text).toContain(".tran 2m");
  await tool("undo", { path, save: false });
  await waitFor(async () => Number(docOf((await inspect(app.session))!, "filter.cir").summary.lines) === lines, "the text back after one undo");
});

it("runs a simulation that answers with its summary and plots in the window", async () => {
  const r = await tool("run_simulation", { path: join(dir, "demo.asc") });
  expect(r.error).toBe(false);
  expect(r.text).toContain('"summary"');
  await waitFor(async () => (await inspect(app.session))!.docs.some((d) => d.kind === "waveform" && d.title === "demo.raw"), "the results view", 30_000);
  await tool("plot_waveforms", { path: join(dir, "demo.asc"), signals: ["V(out)"] });
  await waitFor(async () => ((docOf((await inspect(app.session))!, "demo.raw").summary.traces as string[]) ?? []).includes("V(out)"), "V(out) in the window's plot");
});

it("gives an agent's run and the user's Run beside it each its own summary", async () => {
  const s = app.session;
  await s.execute("const t = [...document.querySelectorAll('.vm-tab')].find((e) => e.querySelector('.vm-tab-title')?.textContent === 'filter.cir'); t && t.dispatchEvent(new MouseEvent('mousedown', { bubbles: true, button: 0 }));");
  await waitFor(async () => {
    const st = (await inspect(s))!;
    return st.docs.find((d) => d.id === st.active)?.title === "filter.cir";
  }, "filter.cir active");
  const agents = tool("run_simulation", { path: join(dir, "demo.asc") });
  await runFromPalette(s, "Run Simulation");
  const r = await agents;
  expect(r.error).toBe(false);
  expect(r.value.summary.input).toBe(join(dir, "demo.asc"));
  expect(r.value.summary.status).toBe("ok");
  // The user's run files its own outcome, named after its own design.
  await waitFor(
    () => s.execute<boolean>("return [...document.querySelectorAll('.vm-toast-text')].some((e) => /^filter\\.cir simulated in /.test(e.textContent));"),
    "the user's run summary",
    30_000,
  );
});

it("saves for the agent without a question on the next look at the files", async () => {
  const sheet = join(dir, "demo.asc");
  const netlist = join(dir, "filter.cir");
  const dialog = () => app.session.execute<string>("return document.querySelector('.vm-dialog')?.textContent ?? '';");
  const history = async () => ((await tool("list_designs")).value.designs as { path: string; can_undo: boolean }[]).find((d) => d.path === sheet)!.can_undo;
  const undoable = await history();
  expect((await tool("save_design", { path: sheet })).error).toBe(false);
  // A run ends with a look at the open files: a question about the sheet
  // would hold back the next look, in which the clean netlist, rewritten by
  // another program, reloads.
  expect((await tool("run_simulation", { path: sheet })).error).toBe(false);
  const lines = Number(docOf((await inspect(app.session))!, "filter.cir").summary.lines);
  writeFileSync(netlist, NET + "* from another program\n");
  const later = new Date(Date.now() + 2000);
  utimesSync(netlist, later, later);
  expect((await tool("run_simulation", { path: sheet })).error).toBe(false);
  await waitFor(async () => Number(docOf((await inspect(app.session))!, "filter.cir").summary.lines) === lines + 1, "the rewritten netlist reloaded");
  expect(await dialog()).toBe("");
  // Nor was the sheet read again behind the user's back.
  expect(docOf((await inspect(app.session))!, "demo.asc").dirty).toBe(false);
  expect(await history()).toBe(undoable);
});

it("asks the user before closing a changed document for the agent", async () => {
  const path = join(dir, "filter.cir");
  await tool("set_design_content", { path, save: false, text: NET + "* changed\n" });
  const closing = tool("close_design", { path });
  const title = await waitFor(() => app.session.execute<string | null>("const d = document.querySelector('.vm-dialog'); return d ? d.getAttribute('aria-label') : null;"), "the question to the user");
  expect(title).toBe("Unsaved changes");
  await app.session.execute("[...document.querySelectorAll('.vm-dialog .vm-btn')].find((b) => b.textContent === 'Cancel').click();");
  const r = await closing;
  expect(r.error).toBe(true);
  expect((await tabTitles(app.session))).toContain("filter.cir");
});
