// WebDriver's Close Window reaches the page as the close request: a page with
// unsaved work holds it and asks, once; Cancel keeps the window and "Don't
// save" lets it go. A page with nothing unsaved lets the program end, and
// says in its recovery copies that it ended so.
import { existsSync, mkdtempSync, readFileSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { afterEach, expect, it } from "vitest";
import { pageReady, runFromPalette, tabTitles, waitFor } from "./helpers";
import { alive, childrenOf, launch, removeDir, type Launched } from "./launcher";

let app: Launched | undefined;

afterEach(async () => {
  await app?.stop();
  app = undefined;
});

function program(a: Launched): number {
  const [pid] = childrenOf(a.driver.pid!);
  expect(pid, "the program the driver started").toBeTruthy();
  return pid;
}

// The driver stops driving a window it asked to close, so the page answers
// for itself: on each question it notes the dialogs shown (after a second
// close request made while asking, and time for it to show), writes its notes to a file and
// clicks the next answer; after Cancel it notes what is left and 3 s later
// asks to close again as a script's window.close() does.
const ANSWERER = `
  const [proof, answers] = arguments;
  const notes = [];
  const write = () => fetch("velmora://localhost/__cmd/write_file", { method: "POST", body: JSON.stringify(notes),
    headers: { "x-path": encodeURIComponent(proof) } });
  const shown = () => [...document.querySelectorAll(".vm-modal-backdrop [role=dialog]")].map((d) => d.getAttribute("aria-label"));
  let busy = false;
  new MutationObserver(() => {
    if (busy || shown().length === 0 || answers.length === 0) return;
    busy = true;
    window.close();
    setTimeout(async () => {
      const label = answers.shift();
      notes.push({ dialogs: shown(), answer: label, tabs: document.querySelectorAll(".vm-tab").length });
      // Written before the answer: "Don't save" takes the window with it.
      await write();
      [...document.querySelectorAll(".vm-modal-backdrop [role=dialog] button")].find((b) => b.textContent === label).click();
      // What Cancel leaves; after "Don't save" the window is going, however
      // long that takes.
      if (label !== "Cancel") return;
      setTimeout(() => {
        notes.push({ dialogs: shown(), tabs: document.querySelectorAll(".vm-tab").length });
        write();
        busy = false;
        setTimeout(() => window.close(), 3000);
      }, 500);
    }, 1500);
  }).observe(document.body, { childList: true, subtree: true });`;

it("asks once before closing a window with unsaved work", async () => {
  app = await launch();
  await pageReady(app.session, 60_000);
  const pid = program(app);
  await runFromPalette(app.session, "New Netlist");
  await waitFor(async () => (await tabTitles(app!.session)).includes("Untitled1.cir"), "the new netlist");
  const proof = join(app.home, "answers.json");
  await app.session.execute(ANSWERER, proof, ["Cancel", "Don't save"]);

  await app.session.closeWindow().catch(() => undefined);
  const notes = () => (existsSync(proof) ? (JSON.parse(readFileSync(proof, "utf8") || "[]") as unknown[]) : []);
  await waitFor(() => notes().length >= 2, "Cancel to be answered", 30_000);
  expect(alive(pid)).toBe(true);
  expect(notes()).toEqual([
    { dialogs: ["Unsaved changes"], answer: "Cancel", tabs: 1 },
    { dialogs: [], tabs: 1 },
  ]);
  // Asked again, "Don't save" lets the window go.
  await waitFor(() => !alive(pid), "the window to go", 30_000);
  expect(notes()).toEqual([
    { dialogs: ["Unsaved changes"], answer: "Cancel", tabs: 1 },
    { dialogs: [], tabs: 1 },
    { dialogs: ["Unsaved changes"], answer: "Don't save", tabs: 1 },
  ]);
});

it("lets the window go when nothing is unsaved, and the next start begins afresh", async () => {
  const home = mkdtempSync(join(tmpdir(), "velmora-e2e-close-"));
  try {
    writeFileSync(join(home, "a.cir"), "* a\n.op\n.end\n");
    app = await launch({ home, files: [join(home, "a.cir")] });
    await pageReady(app.session, 60_000);
    const pid = program(app);
    const kept = join(home, ".local/share/org.ostrel.velmora/recovery/main.json");
    const read = () => (existsSync(kept) ? (JSON.parse(readFileSync(kept, "utf8")) as { docs: unknown[]; ended?: boolean }) : null);
    await waitFor(() => read()?.docs.length === 1, "the tab in the recovery copies");
    await app.session.closeWindow().catch(() => undefined);
    await waitFor(() => !alive(pid), "the window to go", 15_000);
    // An ordinary end, marked so: unlike a killed program, it reopens nothing.
    expect(read()?.ended).toBe(true);
    await app.stop();
    app = await launch({ home });
    await pageReady(app.session, 60_000);
    await new Promise((r) => setTimeout(r, 1500));
    expect(await tabTitles(app.session)).toEqual([]);
  } finally {
    await app?.stop();
    app = undefined;
    removeDir(home);
  }
});
