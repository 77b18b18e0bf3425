// A file changed by another program while it is open in the real window:
// an edit and Ctrl+S ask before the outside change would be lost; a tab
// with no changes of its own shows what a run wrote into its file.
import { mkdtempSync, readFileSync, utimesSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { afterAll, expect, it } from "vitest";
import { DEMO_RC } from "../src/documents/demo";
import { inspect, KEY, pageReady, press, runFromPalette, shot, waitFor } from "./helpers";
import { launch, removeDir, type Launched } from "./launcher";
import { hasXdotool, realPointer } from "./pointer";

let app: Launched;
const dir = mkdtempSync(join(tmpdir(), "velmora-e2e-disk-"));

afterAll(async () => {
  await app?.stop();
  removeDir(dir);
});

it("asks before a save replaces a file another program changed", async () => {
  const file = join(dir, "ext.cir");
  writeFileSync(file, "* ext\nR1 1 0 1k\n.op\n.end\n");
  app = await launch({ files: [file] });
  const s = app.session;
  await pageReady(s, 60_000);
  const editor = await waitFor(() => s.find(".vm-netlist .cm-content"), "the netlist editor", 30_000);
  // Another program rewrites the file (a second later, as a later save would be stamped).
  writeFileSync(file, "* ext\nR1 1 0 2k\n.op\n.end\n");
  const later = new Date(Date.now() + 2000);
  utimesSync(file, later, later);
  await editor.click();
  await editor.sendKeys("* mine" + KEY.enter);
  await press(s, "s", KEY.control);
  const dialog = () => s.execute<string>("return document.querySelector('.vm-dialog')?.textContent ?? '';");
  await waitFor(async () => (await dialog()).includes("ext.cir changed on disk since it was read. Replace it with yours?"), "the question before the save");
  await shot(s, "disk-changed-save");
  await press(s, KEY.escape);
  await waitFor(async () => (await dialog()) === "", "the question to close");
  expect(readFileSync(file, "utf8")).toBe("* ext\nR1 1 0 2k\n.op\n.end\n");
});

it.skipIf(!hasXdotool())("shows in an open tab the netlist a run of its schematic wrote", async () => {
  await app?.stop();
  const sheet = join(dir, "demo.asc");
  const netlist = join(dir, "demo.net");
  writeFileSync(sheet, DEMO_RC);
  writeFileSync(netlist, "* an old netlist\n");
  app = await launch({ files: [sheet, netlist] });
  const s = app.session;
  await pageReady(s, 60_000);
  await waitFor(async () => (await inspect(s))?.docs.length === 2, "both tabs");
  const pointer = await realPointer(s);
  const clickTab = async (title: string) => {
    const r = await s.execute<{ x: number; y: number }>(
      `const r = document.querySelector('.vm-tab[title$="${title}"]').getBoundingClientRect(); return { x: r.left + r.width / 2, y: r.top + r.height / 2 };`,
    );
    await pointer.click(r.x, r.y);
    await waitFor(async () => {
      const st = (await inspect(s))!;
      return st.docs.find((d) => d.id === st.active)?.title === title;
    }, `${title} active`);
  };
  await clickTab("demo.asc");
  await runFromPalette(s, "Run Simulation");
  const written = await waitFor(() => {
    const text = readFileSync(netlist, "utf8");
    return text.includes("an old netlist") ? null : text;
  }, "the run's netlist on disk", 60_000);
  // The run's plot opens beside the sheet, moving the tabs: then the tab is clicked.
  await waitFor(async () => (await inspect(s))?.docs.some((d) => d.title === "demo.raw"), "the run's plot");
  await clickTab("demo.net");
  const firstLine = written!.split(/\r?\n/).find((l) => l.trim())!;
  const shown = () => s.execute<string>("return document.querySelector('.vm-netlist .cm-content')?.textContent ?? '';");
  await waitFor(async () => (await shown()).includes(firstLine.trim()), "the new netlist in its tab");
  expect(await shown()).not.toContain("an old netlist");
  const st = (await inspect(s))!;
  expect(st.docs.find((d) => d.title === "demo.net")!.dirty).toBe(false);
  expect(await s.execute<string>("return document.querySelector('.vm-dialog')?.textContent ?? '';")).toBe("");
  await shot(s, "disk-run-netlist");
});
