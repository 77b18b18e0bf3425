// The page process of the real window killed with a changed netlist, a
// changed schematic and a changed symbol open beside a clean netlist: the
// window loads its page again, reopens the clean one and, once asked, gives
// the others back with their changes, still unsaved, in their tab order.
import { execFileSync } from "node:child_process";
import { existsSync, mkdtempSync, readFileSync, statSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { afterAll, expect, it } from "vitest";
import { inspect, KEY, pageReady, press, rootShot, waitFor } from "./helpers";
import { alive, launch, pageProcesses, removeDir, type Launched } from "./launcher";

const RC = `Version 4
SHEET 1 880 680
WIRE 96 96 16 96
FLAG 16 176 0
SYMBOL res 80 80 R0
SYMATTR InstName R1
SYMATTR Value 1k
`;
const SYM = "Version 4\nSymbolType CELL\nLINE Normal 0 0 32 0\nPIN 0 0 NONE 0\nPINATTR PinName a\nPINATTR SpiceOrder 1\n";
type Kept = { kind: string; title: string; text?: string; doc?: { items: unknown[] }; active?: boolean };
let app: Launched;
const dir = mkdtempSync(join(tmpdir(), "velmora-e2e-recovery-"));

afterAll(async () => {
  await app?.stop();
  removeDir(dir);
});

const xdotool = (() => {
  try {
    execFileSync("xdotool", ["version"], { stdio: "ignore" });
    return true;
  } catch {
    return false;
  }
})();

it.skipIf(!xdotool)("gives back a changed netlist, schematic and symbol and reopens a clean tab after the page process died", async () => {
  writeFileSync(join(dir, "rc.asc"), RC);
  writeFileSync(join(dir, "ext.cir"), "* ext\nR1 1 0 1k\n.op\n.end\n");
  writeFileSync(join(dir, "one.asy"), SYM);
  writeFileSync(join(dir, "clean.cir"), "* clean\n.end\n");
  app = await launch({ files: ["rc.asc", "ext.cir", "one.asy", "clean.cir"].map((f) => join(dir, f)) });
  const s = app.session;
  await pageReady(s, 60_000);
  const docs = async () => (await inspect(s))?.docs ?? [];
  await waitFor(async () => (await docs()).length === 4, "the four documents");

  // The netlist: a line typed at its start.
  await (await s.find('.vm-tab[title$="ext.cir"]')).click();
  await (await waitFor(() => s.find(".vm-netlist .cm-content"), "the netlist editor")).click();
  await press(s, "\uE011", KEY.control); // Ctrl+Home
  await (await s.find(".vm-netlist .cm-content")).sendKeys("* kept line" + KEY.enter);
  // The schematic: everything selected and deleted.
  await (await s.find('.vm-tab[title$="rc.asc"]')).click();
  await (await waitFor(() => s.find(".sch-canvas"), "the schematic canvas")).click();
  await press(s, "a", KEY.control);
  await press(s, "\uE017"); // Delete
  // The symbol: its line and pin deleted the same way.
  await (await s.find('.vm-tab[title$="one.asy"]')).click();
  await (await waitFor(() => s.find(".vm-symbol-editor .sch-canvas"), "the symbol canvas")).click();
  await press(s, "a", KEY.control);
  await press(s, "\uE017");
  await waitFor(async () => (await docs()).filter((d) => d.dirty).length === 3, "three documents changed");

  const kept = join(app.home, ".local/share/org.ostrel.velmora/recovery/main.json");
  const keptDocs = (): Kept[] => (existsSync(kept) ? (JSON.parse(readFileSync(kept, "utf8")).docs ?? []) : []);
  const order = ["rc.asc", "ext.cir", "one.asy", "clean.cir"];
  await waitFor(() => keptDocs().filter((d) => d.kind !== "tab").length === 3, "the recovery copies of all three");
  expect(keptDocs().map((d) => d.title)).toEqual(order);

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
    const docs = keptDocs();
    return docs.length === 4 ? docs : null;
  }, "the restored documents' copies", 30_000);
  rootShot("recovery-restored");
  expect(offer).toBeTruthy();
  expect(back!.map((d) => `${d.title}:${d.kind}`)).toEqual(["rc.asc:schematic", "ext.cir:netlist", "one.asy:symbol", "clean.cir:tab"]);
  expect(back!.find((d) => d.title === "one.asy")!.doc!.items).toEqual([]);
  // The symbol was the active tab and is again.
  expect(back!.filter((d) => d.active).map((d) => d.title)).toEqual(["one.asy"]);
  expect(back!.find((d) => d.title === "ext.cir")!.text).toContain("* kept line");
  expect(back!.find((d) => d.title === "rc.asc")!.doc!.items.filter((i) => (i as { type?: string }).type === "symbol")).toEqual([]);
  // The files on disk were not touched.
  expect(readFileSync(join(dir, "ext.cir"), "utf8")).toBe("* ext\nR1 1 0 1k\n.op\n.end\n");
  expect(readFileSync(join(dir, "rc.asc"), "utf8")).toBe(RC);
  expect(readFileSync(join(dir, "one.asy"), "utf8")).toBe(SYM);
});
