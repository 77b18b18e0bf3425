// A file changed by another program while it is open in the real window:
// an edit and Ctrl+S ask before the outside change would be lost.
import { mkdtempSync, readFileSync, utimesSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { afterAll, expect, it } from "vitest";
import { KEY, pageReady, press, shot, waitFor } from "./helpers";
import { launch, removeDir, type Launched } from "./launcher";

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
