// What the end-to-end tests share: waiting, screenshots of the page and of
// the whole screen, frame timing, and calls into the program from the page.
import { execFileSync } from "node:child_process";
import { mkdirSync, mkdtempSync, statSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { afterAll, beforeAll } from "vitest";
import { launch, removeDir, type Launched } from "./launcher";
import { hasXdotool, realPointer, type Pointer } from "./pointer";
import type { Session } from "./webdriver";

// The default limit only ends a wait for what never comes: a loaded machine
// may take many seconds for what an idle one does at once.
export async function waitFor<T>(probe: () => Promise<T> | T, what: string, ms = 60_000): Promise<T> {
  const end = Date.now() + ms;
  let last: unknown;
  for (;;) {
    try {
      const value = await probe();
      if (value) return value;
      last = value;
    } catch (e) {
      last = e;
    }
    if (Date.now() > end) throw new Error(`timed out waiting for ${what} (last: ${String(last)})`);
    await new Promise((r) => setTimeout(r, 50));
  }
}

export function shotsDir(): string {
  const dir = process.env.VELMORA_SHOTS ?? join(process.cwd(), "shots");
  mkdirSync(dir, { recursive: true });
  return dir;
}

// A screenshot of the page. Two animation frames first: a screenshot taken at
// once can miss what was just typed.
export async function shot(session: Session, name: string): Promise<string> {
  await session.executeAsync(
    "const done = arguments[arguments.length - 1]; requestAnimationFrame(() => requestAnimationFrame(() => done(1)));",
  );
  const file = join(shotsDir(), `${name}.png`);
  writeFileSync(file, await session.screenshot());
  return file;
}

// The whole virtual screen, the toolkit's menu bar and window frame included.
export function rootShot(name: string): string {
  const file = join(shotsDir(), `${name}-root.png`);
  execFileSync("import", ["-window", "root", file]);
  return file;
}

export interface FrameStats {
  firstContentfulPaint: number | null; // ms after navigation began
  frames: number;
  meanInterval: number; // ms between animation frames
  maxInterval: number;
}

export async function frameStats(session: Session, frames = 60): Promise<FrameStats> {
  return session.executeAsync<FrameStats>(
    `const done = arguments[arguments.length - 1];
     const n = arguments[0];
     const fcp = performance.getEntriesByName("first-contentful-paint")[0];
     const times = [];
     const step = (t) => { times.push(t); if (times.length <= n) requestAnimationFrame(step); else finish(); };
     const finish = () => {
       const gaps = times.slice(1).map((t, i) => t - times[i]);
       done({ firstContentfulPaint: fcp ? fcp.startTime : null, frames: gaps.length,
              meanInterval: gaps.reduce((a, b) => a + b, 0) / gaps.length, maxInterval: Math.max(...gaps) });
     };
     requestAnimationFrame(step);`,
    frames,
  );
}

// A program command called from the page, as the page calls it; rejects
// with the program's error text.
export async function invoke<T = unknown>(session: Session, cmd: string, args: Record<string, unknown> = {}): Promise<T> {
  const out = await session.executeAsync<{ ok?: T; error?: string }>(
    `const done = arguments[arguments.length - 1];
     window.webkit.messageHandlers.velmora.postMessage({ cmd: arguments[0], args: arguments[1] })
       .then((ok) => done({ ok }), (e) => done({ error: String(e && e.message || e) }));`,
    cmd,
    args,
  );
  if (out.error !== undefined) throw new Error(out.error);
  return out.ok as T;
}


// What the page shows, from its read-only inspection object.
export interface InspectedDoc {
  id: string;
  kind: string;
  title: string;
  path: string | null;
  dirty: boolean;
  summary: Record<string, unknown>;
}
export interface Inspected {
  docs: InspectedDoc[];
  active: string | null;
  frames: Record<string, number>;
  policyViolations: string[];
}

export function inspect(session: Session): Promise<Inspected | null> {
  return session.execute<Inspected | null>("return window.velmoraInspect ? window.velmoraInspect.snapshot() : null;");
}

// The application frame is drawn: the inspection object exists and the
// frame's root element is in the page.
export async function pageReady(session: Session, ms?: number): Promise<Inspected> {
  return (await waitFor(
    async () =>
      (await session.execute<boolean>("return !!document.querySelector('.vm-app');")) ? inspect(session) : null,
    "the application frame",
    ms,
  ))!;
}

// The titles of the document tabs, in order.
export function tabTitles(session: Session): Promise<string[]> {
  return session.execute<string[]>(
    "return [...document.querySelectorAll('.vm-tab .vm-tab-title')].map((e) => e.textContent);",
  );
}

export const KEY = { control: "\uE009", enter: "\uE007", escape: "\uE00C" } as const;

// One chord: the modifiers held while the key is pressed.
export function press(session: Session, key: string, ...modifiers: string[]): Promise<unknown> {
  return session.actions("key", [
    ...modifiers.map((value) => ({ type: "keyDown" as const, value })),
    { type: "keyDown", value: key },
    { type: "keyUp", value: key },
    ...modifiers.reverse().map((value) => ({ type: "keyUp" as const, value })),
  ]);
}

// Runs a command the way a person does: Ctrl+K, its title, Enter.
export async function runFromPalette(session: Session, title: string): Promise<void> {
  await press(session, "k", KEY.control);
  const input = await waitFor(() => session.find(".vm-palette-input"), "the command palette");
  await input.sendKeys(title);
  await waitFor(
    async () =>
      (await session.execute<string | null>(
        "const r = document.querySelector('.vm-palette-row.selected .vm-palette-title'); return r && r.firstChild.textContent.trim();",
      )) === title,
    `"${title}" at the top of the palette`,
  );
  await press(session, KEY.enter);
  await waitFor(async () => !(await session.execute<boolean>("return !!document.querySelector('.vm-palette');")), "the palette to close");
}

/** A sheet point of a visible schematic, by its document's title, as a page position. */
export async function sheetPoint(session: Session, title: string, x: number, y: number): Promise<{ x: number; y: number }> {
  const doc = (await inspect(session))!.docs.find((d) => d.title === title)!;
  const view = doc.summary.view as { scale: number; ox: number; oy: number };
  const r = await session.execute<{ x: number; y: number }>(
    "const c = [...document.querySelectorAll('.sch-canvas')].find((e) => e.getBoundingClientRect().width > 0); const r = c.getBoundingClientRect(); return { x: r.left, y: r.top };",
  );
  return { x: r.x + x * view.scale + view.ox, y: r.y + y * view.scale + view.oy };
}

/** The program started on files, its window at a size, once every file has its tab; and the X pointer over it. */
export async function windowOn(files: string[], size = { width: 1400, height: 900 }): Promise<{ app: Launched; xp: Pointer }> {
  const app = await launch({ files });
  await pageReady(app.session, 60_000);
  await app.session.windowRect(size);
  await waitFor(async () => (await tabTitles(app.session)).length === files.length, "every document open", 60_000);
  return { app, xp: await realPointer(app.session) };
}

/**
 * A test file's own folder, made now and removed after its tests once the
 * window `app` gives then, if any, has stopped.
 */
export function testDir(name: string, app: () => Launched | undefined): string {
  const dir = mkdtempSync(join(tmpdir(), `velmora-e2e-${name}-`));
  afterAll(async () => {
    await app()?.stop();
    removeDir(dir);
  });
  return dir;
}

/**
 * The one window of a test file, where the X server's pointer is at hand
 * (`usable`): started before its tests on the files `files` puts into the
 * file's folder, stopped after them.
 */
export function oneWindow(name: string, files: (dir: string) => string[]) {
  const w = { usable: hasXdotool(), dir: "", app: undefined as unknown as Launched, xp: undefined as unknown as Pointer };
  w.dir = testDir(name, () => w.app);
  beforeAll(async () => {
    if (w.usable) ({ app: w.app, xp: w.xp } = await windowOn(files(w.dir)));
  });
  return w;
}

/** For afterEach: a screenshot of the page named after a test that failed. */
export function shotOnFailure(prefix: string, app: () => Launched | undefined) {
  return async (t: { task: { name: string; result?: { state?: string } } }) => {
    const a = app();
    if (t.task.result?.state === "fail" && a) await shot(a.session, `${prefix}-failed-` + t.task.name.replace(/\W+/g, "-").slice(0, 30)).catch(() => undefined);
  };
}

/** Keys pressed in the real window through the X server: they reach it when no driver session does. */
export function windowKeys(env: Record<string, string>, ...names: string[]): void {
  execFileSync("xdotool", ["search", "--sync", "--onlyvisible", "--name", "Velmora", "windowfocus", "--sync", "key", ...names], { env });
}

/**
 * Takes the restore offer of a page loaded again after its process died.
 * Enter takes its default, Restore; the offer shows on a loaded machine when
 * it can, so Enter is pressed until the recovery file, last written at
 * `written`, is written anew. With `shotName`, the screen before each press.
 */
export async function acceptOffer(env: Record<string, string>, kept: string, written: number, shotName?: string): Promise<void> {
  await waitFor(async () => {
    if (shotName) rootShot(shotName);
    windowKeys(env, "Return");
    const end = Date.now() + 3000;
    while (Date.now() < end) {
      if (statSync(kept).mtimeMs !== written) return true;
      await new Promise((r) => setTimeout(r, 100));
    }
    return false;
  }, "the restore offer taken", 90_000);
}
