// The restore offer of a page loaded again after its process died, driven
// as a person does: the recovery file it answers with, the keys that answer
// it, and the agent's side of it.
import { execFileSync } from "node:child_process";
import { existsSync, mkdtempSync, readFileSync, statSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { afterAll, afterEach, expect } from "vitest";
import { inspect, rootShot, shotOnFailure, waitFor, windowKeys } from "./helpers";
import { alive, pageProcesses, removeDir, type Launched } from "./launcher";
import type { Agent, ToolAnswer } from "./mcp";
import type { Pointer } from "./pointer";

/**
 * What an offer test starts, undone after its tests: the agent and window it
 * holds then stopped, the folders it made removed; a failed test's page shot
 * first, named after `name`.
 */
export function offerTest(name: string) {
  const dirs: string[] = [];
  const held = {
    app: undefined as Launched | undefined,
    agent: undefined as Agent | undefined,
    /** A new temporary folder, removed after the tests. */
    newDir(): string {
      const d = mkdtempSync(join(tmpdir(), "velmora-e2e-offer-"));
      dirs.push(d);
      return d;
    },
  };
  afterEach(shotOnFailure(name, () => held.app));
  afterAll(async () => {
    held.agent?.stop();
    await held.app?.stop();
    dirs.forEach(removeDir);
  });
  return held;
}
export const keptFile = (a: Launched) => join(a.home, ".local/share/org.ostrel.velmora/recovery/main.json");
export type Kept = { kind: string; title: string; path?: string; text?: string; doc?: { items: unknown[] }; block?: unknown };
export const keptDocs = (a: Launched): Kept[] => (existsSync(keptFile(a)) ? (JSON.parse(readFileSync(keptFile(a), "utf8")).docs ?? []) : []);
export const typeText = (env: Record<string, string>, text: string) =>
  execFileSync("xdotool", ["search", "--sync", "--onlyvisible", "--name", "Velmora", "windowfocus", "--sync", "type", "--delay", "20", text], { env });

/** The box of the visible element a selector finds. */
export const box = (a: Launched, selector: string) =>
  waitFor(
    () =>
      a.session.execute<{ x: number; y: number; w: number; h: number } | null>(
        "const e = [...document.querySelectorAll(arguments[0])].find((x) => x.getBoundingClientRect().width > 0); const r = e?.getBoundingClientRect(); return r ? { x: r.left, y: r.top, w: r.width, h: r.height } : null;",
        selector,
      ),
    selector,
  ) as Promise<{ x: number; y: number; w: number; h: number }>;

/** Selects everything on the shown sheet and deletes it, by real input, until the sheet says it changed. */
export async function emptySheet(a: Launched, xp: Pointer, title: string): Promise<void> {
  await waitFor(async () => {
    await showTab(a, xp, title);
    const c = await box(a, ".sch-canvas");
    // An empty spot, clear of the zoom buttons in the corner.
    await xp.click(c.x + c.w - 60, c.y + 30);
    windowKeys(a.env, "ctrl+a", "Delete");
    return waitFor(async () => (await inspect(a.session))?.docs.find((d) => d.title === title)?.dirty, `${title} emptied`, 3000).catch(() => false);
  }, `${title} emptied`);
}

export async function showTab(a: Launched, xp: Pointer, title: string): Promise<void> {
  const t = await waitFor(
    () =>
      a.session.execute<{ x: number; y: number } | null>(
        "const t = [...document.querySelectorAll('.vm-tab')].find((e) => e.querySelector('.vm-tab-title')?.textContent === arguments[0]); const r = t?.getBoundingClientRect(); return r ? { x: r.left + 16, y: r.top + r.height / 2 } : null;",
        title,
      ),
    `the tab ${title}`,
  );
  await xp.click(t!.x, t!.y);
}

/** Kills the page process and waits for the page loaded again. */
export async function killPage(a: Launched): Promise<number> {
  const written = statSync(keptFile(a)).mtimeMs;
  const before = pageProcesses(a.driver.pid!);
  expect(before.length).toBeGreaterThan(0);
  for (const pid of before) process.kill(pid, "SIGKILL");
  await waitFor(() => before.every((p) => !alive(p)), "the page process to end");
  await waitFor(() => pageProcesses(a.driver.pid!).some((p) => !before.includes(p)), "the page loaded again", 60_000);
  return written;
}

/** What a call answered: its error's text, or the whole answer. */
export const said = (t: ToolAnswer): string => (typeof t.value?.error === "string" ? t.value.error : t.text);
export const refusal = (name: string) => `the window is asking the user whether to restore unsaved changes of ${name}; call again once they have answered`;

/** One key press answers the offer: the recovery file is written anew. */
export async function answer(a: Launched, written: number, ...keys: string[]): Promise<void> {
  windowKeys(a.env, ...keys);
  await waitFor(() => statSync(keptFile(a)).mtimeMs !== written, "the offer answered by the key", 20_000);
}

/** The keys pressed until they answer the offer, which may not be drawn yet when the agent first hears of it. */
export async function answerOnceShown(a: Launched, written: number, shotName: string, ...keys: string[]): Promise<void> {
  // A key pressed before the offer is drawn reaches the start page behind
  // it (whose keyboard profile list would then take the keys that follow):
  // the offer is given time to show, as after any page load.
  await new Promise((r) => setTimeout(r, 4000));
  await waitFor(async () => {
    rootShot(shotName);
    windowKeys(a.env, ...keys);
    return waitFor(() => statSync(keptFile(a)).mtimeMs !== written, "the offer answered", 3000).catch(() => false);
  }, "the offer answered by the keys", 60_000);
}

