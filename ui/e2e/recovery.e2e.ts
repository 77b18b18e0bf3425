// The page process of the real window killed with a changed netlist and a
// changed schematic open: the window loads its page again and, once asked,
// gives both back with their changes, still unsaved.
import { execFileSync } from "node:child_process";
import { existsSync, mkdtempSync, readFileSync, rmSync, statSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { afterAll, expect, it } from "vitest";
import { inspect, KEY, pageReady, press, rootShot, waitFor } from "./helpers";
import { alive, launch, pageProcesses, type Launched } from "./launcher";

const RC = `Version 4
SHEET 1 880 680
WIRE 96 96 16 96
FLAG 16 176 0
SYMBOL res 80 80 R0
SYMATTR InstName R1
SYMATTR Value 1k
`;
let app: Launched;
const dir = mkdtempSync(join(tmpdir(), "velmora-e2e-recovery-"));

afterAll(async () => {
  await app?.stop();
  rmSync(dir, { recursive: true, force: true });
});

const xdotool = (() => {
  try {
    execFileSync("xdotool", ["version"], { stdio: "ignore" });
    return true;
  } catch {
    return false;
  }
})();

it.skipIf(!xdotool)("gives back a changed netlist and a changed schematic after the page process died", async () => {
  writeFileSync(join(dir, "rc.asc"), RC);
  writeFileSync(join(dir, "ext.cir"), "* ext\nR1 1 0 1k\n.op\n.end\n");
  app = await launch({ files: [join(dir, "rc.asc"), join(dir, "ext.cir")] });
  const s = app.session;
  await pageReady(s, 60_000);
  const docs = async () => (await inspect(s))?.docs ?? [];
  await waitFor(async () => (await docs()).length === 2, "both documents");

  // The netlist is the active tab: a line typed at its start.
  await (await waitFor(() => s.find(".vm-netlist .cm-content"), "the netlist editor")).click();
  await press(s, "\uE011", KEY.control); // Ctrl+Home
  await (await s.find(".vm-netlist .cm-content")).sendKeys("* kept line" + KEY.enter);
  // The schematic: everything selected and deleted.
  await (await s.find('.vm-tab[title$="rc.asc"]')).click();
  await (await waitFor(() => s.find(".sch-canvas"), "the schematic canvas")).click();
  await press(s, "a", KEY.control);
  await press(s, "\uE017"); // Delete
  await waitFor(async () => (await docs()).every((d) => d.dirty), "both documents changed");

  const kept = join(app.home, ".local/share/org.ostrel.velmora/recovery/main.json");
  await waitFor(() => existsSync(kept) && (JSON.parse(readFileSync(kept, "utf8")).docs?.length ?? 0) === 2, "the recovery copies of both");

  const before = pageProcesses(app.driver.pid!);
  expect(before.length).toBeGreaterThan(0);
  for (const pid of before) process.kill(pid, "SIGKILL");
  await waitFor(() => before.every((p) => !alive(p)), "the page process to end");

  // WebDriver's session ends with the page process; from here the window
  // is driven and read as a person would: the screen, the keyboard.
  const written = statSync(kept).mtimeMs;
  // The page loads again in well under a second; the offer waits for an
  // answer. It is on the screen only, out of the driver's reach: some time
  // is given after the new page process starts.
  await waitFor(() => pageProcesses(app.driver.pid!).some((p) => !before.includes(p)), "the page loaded again", 60_000);
  await new Promise((r) => setTimeout(r, 4000));
  const offer = rootShot("recovery-offer");
  // The offer's default button is Restore: Enter takes it.
  execFileSync("xdotool", ["search", "--sync", "--onlyvisible", "--name", "Velmora", "windowfocus", "--sync", "key", "Return"], { env: app.env });
  // Restored, both documents have unsaved changes again: their copies are
  // written anew (and nothing was written before the answer).
  const back = await waitFor(() => {
    if (statSync(kept).mtimeMs === written) return null;
    const docs = JSON.parse(readFileSync(kept, "utf8")).docs as { title: string; text?: string; doc?: { items: unknown[] } }[];
    return docs.length === 2 ? docs : null;
  }, "the restored documents' copies", 30_000);
  rootShot("recovery-restored");
  expect(offer).toBeTruthy();
  expect(back!.map((d) => d.title).sort()).toEqual(["ext.cir", "rc.asc"]);
  expect(back!.find((d) => d.title === "ext.cir")!.text).toContain("* kept line");
  expect(back!.find((d) => d.title === "rc.asc")!.doc!.items.filter((i) => (i as { type?: string }).type === "symbol")).toEqual([]);
  // The files on disk were not touched.
  expect(readFileSync(join(dir, "ext.cir"), "utf8")).toBe("* ext\nR1 1 0 1k\n.op\n.end\n");
  expect(readFileSync(join(dir, "rc.asc"), "utf8")).toBe(RC);
});
