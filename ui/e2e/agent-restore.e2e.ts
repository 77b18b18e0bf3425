// An agent attached while the page process of the real window dies: the
// user's unsaved edit, given back by Restore, is what the agent then reads
// and edits, never the sheet it read from the page that died.
import { existsSync, mkdtempSync, readFileSync, statSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { afterAll, expect, it } from "vitest";
import { DEMO_RC } from "../src/documents/demo";
import { acceptOffer, inspect, pageReady, rootShot, waitFor, windowKeys } from "./helpers";
import { alive, launch, pageProcesses, removeDir, type Launched } from "./launcher";
import { attachAgent, type Agent } from "./mcp";
import { hasXdotool, realPointer } from "./pointer";

let app: Launched;
let agent: Agent;
const dir = mkdtempSync(join(tmpdir(), "velmora-e2e-agent-restore-"));

afterAll(async () => {
  agent?.stop();
  await app?.stop();
  removeDir(dir);
});

it.skipIf(!hasXdotool())("lets an agent read and edit the restored sheet after the page process died, not the one it read before", async () => {
  const path = join(dir, "rc.asc");
  writeFileSync(path, DEMO_RC);
  app = await launch({ files: [path] });
  const s = app.session;
  await pageReady(s, 60_000);
  const sheet = async () => (await inspect(s))?.docs.find((d) => d.title === "rc.asc");
  await waitFor(sheet, "the sheet");
  agent = await attachAgent(app);
  expect((await agent.tool("list_designs")).text).toContain(path);

  // The user selects everything and deletes it, unsaved.
  const pointer = await realPointer(s);
  const canvas = (await waitFor(
    () =>
      s.execute<{ x: number; y: number; w: number; h: number } | null>(
        "const c = document.querySelector('.sch-canvas'); const r = c?.getBoundingClientRect(); return r && r.width > 0 ? { x: r.left, y: r.top, w: r.width, h: r.height } : null;",
      ),
    "the sheet's canvas",
  ))!;
  await pointer.click(canvas.x + canvas.w - 40, canvas.y + canvas.h - 40);
  windowKeys(app.env, "ctrl+a", "Delete");
  await waitFor(async () => {
    const d = await sheet();
    return d?.dirty && Number(d.summary.wires) === 0 && (d.summary.parts as unknown[]).length === 0;
  }, "the emptied sheet");
  const kept = join(app.home, ".local/share/org.ostrel.velmora/recovery/main.json");
  const copied = () => existsSync(kept) && (JSON.parse(readFileSync(kept, "utf8")).docs ?? []).some((d: { kind: string }) => d.kind === "schematic");
  await waitFor(copied, "the recovery copy");

  const before = pageProcesses(app.driver.pid!);
  expect(before.length).toBeGreaterThan(0);
  for (const pid of before) process.kill(pid, "SIGKILL");
  await waitFor(() => before.every((p) => !alive(p)), "the page process to end");
  await waitFor(() => pageProcesses(app.driver.pid!).some((p) => !before.includes(p)), "the page loaded again", 60_000);

  // The driver's session ended with the page: from here the window is
  // driven by the keyboard and read by the agent and the screen. The agent
  // asks nothing until the sheet is back, its copy written anew.
  await acceptOffer(app.env, kept, statSync(kept).mtimeMs);
  expect((await agent.tool("list_designs")).value.designs).toMatchObject([{ path, dirty: true }]);

  // The agent reads the sheet as the window has it, and its edit lands on it.
  const items = await agent.tool("list_schematic_items", { path });
  expect(items.error).toBe(false);
  expect(items.value.items).toEqual([]);
  const edit = await agent.tool("edit_schematic", { path, operations: [{ op: "place_symbol", symbol: "res", at: { x: 400, y: 400 } }] });
  expect(edit.error, edit.text).toBe(false);
  const saved = readFileSync(path, "utf8");
  expect(saved).toContain("SYMBOL res 400 400");
  for (const gone of ["WIRE", "FLAG", "TEXT", "SYMBOL voltage", "SYMBOL res 240 96"]) expect(saved).not.toContain(gone);
  // The window holds the sheet it saved: the agent reads it back so.
  expect((await agent.tool("list_schematic_items", { path })).value.items).toMatchObject([{ kind: "symbol", summary: "R1 res at (400, 400) R0" }]);
  expect((await agent.tool("list_designs")).value.designs).toMatchObject([{ path, dirty: false }]);
  // Saved with the user's edit in it, the sheet needs its recovery copy no more.
  await waitFor(() => !copied(), "the recovery copy dropped");
  rootShot("agent-restore-edited");
});
