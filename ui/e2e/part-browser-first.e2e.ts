// The part browser opened for the first time, in a fresh home (no settings,
// no caches of any kind: the program's first launch), by a click on the
// ribbon's Component button with the real pointer: on the page's own clock,
// the first frame painted with the rows showing follows the click within a
// few frames, and typing in its search field paints as soon. Screenshots of
// the opened browser are kept for looking at.
import { writeFileSync } from "node:fs";
import { loadavg } from "node:os";
import { join } from "node:path";
import { expect, it } from "vitest";
import { DEMO_RC } from "../src/documents/demo";
import { pageReady, rootShot, shot, shotsDir, tabTitles, testDir, waitFor, windowKeys } from "./helpers";
import { launch, type Launched } from "./launcher";
import { hasXdotool, realPointer } from "./pointer";

let app: Launched | undefined;
const dir = testDir("pbfirst", () => app);
// The window writes its settings and caches here until it stops: each
// folder's removal waits for that, whichever runs first.
const home = testDir("pbfirst-home", () => app);

// Page-side timing: the time of the last click or key, and for the next
// change of the browser's list (its first rows, or the rows for a key), the
// four frames that follow it: the second begins only once the first was
// painted. Frame gaps are kept meanwhile.
const PROBE = `
  const w = window.__pbTiming = { inputAt: 0, changeAt: 0, frames: [], gaps: [] };
  for (const type of ["click", "keydown"]) window.addEventListener(type, () => { w.inputAt = performance.now(); w.changeAt = 0; w.frames = []; }, true);
  let last = performance.now();
  const tick = (t) => { w.gaps.push([t, t - last]); last = t; if (w.gaps.length < 3000) requestAnimationFrame(tick); };
  requestAnimationFrame(tick);
  const seen = () => {
    if (w.changeAt || !w.inputAt || !document.querySelector(".pb-dialog .pb-row")) return;
    w.changeAt = performance.now();
    const f = w.frames;
    const next = () => requestAnimationFrame(() => { f.push(performance.now()); if (f.length < 4) next(); });
    next();
  };
  new MutationObserver(seen).observe(document.body, { childList: true, subtree: true, characterData: true });
  return 1;`;
type Timing = { inputAt: number; changeAt: number; frames: number[]; gaps: [number, number][] };

const timing = (s: Launched["session"]) => s.execute<Timing>("return window.__pbTiming;");
// From the input to the frame after the one that showed its rows.
const painted = async (s: Launched["session"], what: string) => {
  const t = (await waitFor(async () => {
    const t = await timing(s);
    return t.frames.length === 4 ? t : null;
  }, what, 30_000))!;
  const gaps = t.gaps.filter(([at]) => at > t.inputAt && at <= t.frames[3]).map(([, gap]) => gap);
  return {
    rowsMs: Math.round(t.changeAt - t.inputAt),
    paintedMs: Math.round(t.frames[1] - t.inputAt),
    // The frames after it, as costly as the dialog's effects make them.
    nextFramesMs: [t.frames[2] - t.frames[1], t.frames[3] - t.frames[2]].map(Math.round),
    longestGapMs: Math.round(Math.max(0, ...gaps)),
  };
};

// Until the page's frames have come every 100 ms or sooner for a second (the
// start-up's work done), as a person looks at the window before using it;
// a machine too loaded for that gets 20 s.
const SETTLED = `
  const done = arguments[arguments.length - 1];
  const end = performance.now() + 20000;
  let last = performance.now(), quietSince = last;
  const tick = (t) => {
    if (t - last > 100) quietSince = t;
    last = t;
    if (t - quietSince >= 1000 || t > end) done(Math.round(t - quietSince));
    else requestAnimationFrame(tick);
  };
  requestAnimationFrame(tick);`;

it.skipIf(!hasXdotool())("opens the part browser for the first time in a fresh home within a few frames of the click", async () => {
  const sheet = join(dir, "rc.asc");
  writeFileSync(sheet, DEMO_RC);
  // Every cache under the fresh home too: graphics drivers keep their
  // compiled shaders under the user's cache folder, wherever HOME points.
  app = await launch({ home, files: [sheet], env: { XDG_CACHE_HOME: join(home, ".cache") } });
  const s = app.session;
  await pageReady(s, 60_000);
  await s.windowRect({ width: 1400, height: 900 });
  await waitFor(async () => (await tabTitles(s)).includes("rc.asc"), "the sheet's tab", 60_000);
  const pointer = await realPointer(s);
  const button = await waitFor(
    () => s.execute<{ x: number; y: number } | null>(
      "const b = document.querySelector('.vm-rb-btn[data-command=\"sch.component\"]'); if (!b) return null; const r = b.getBoundingClientRect(); return r.width ? { x: r.left + r.width / 2, y: r.top + r.height / 2 } : null;",
    ),
    "the ribbon's Component button",
  );
  const figures: Record<string, unknown> = { load: loadavg() };
  figures.quietMs = await s.executeAsync<number>(SETTLED);
  await s.execute(PROBE);
  await pointer.click(button!.x, button!.y);
  figures.open = await painted(s, "the browser's rows painted");
  await shot(s, "part-browser-first");
  figures.shot = rootShot("part-browser-first");
  const count = await s.execute<string>("return document.querySelector('.pb-dialog .pb-count').textContent;");
  figures.count = count;

  // Typing in its search field, key by key, each key's list painted.
  const input = await s.execute<{ x: number; y: number }>(
    "const r = document.querySelector(\".pb-dialog input[aria-label='Search symbols']\").getBoundingClientRect(); return { x: r.left + 20, y: r.top + r.height / 2 };",
  );
  await pointer.click(input.x, input.y);
  const keys: unknown[] = [];
  // Each key changes the list: "r", "re", "res", and back to "re" and "r".
  for (const key of ["r", "e", "s", "BackSpace", "BackSpace"]) {
    await s.execute("window.__pbTiming.inputAt = 0; return 1;");
    windowKeys(app.env, key);
    keys.push(await painted(s, `the list for the key ${key}`));
  }
  figures.keys = keys;
  await shot(s, "part-browser-first-typed");
  figures.load = [figures.load, loadavg()];
  writeFileSync(join(shotsDir(), "part-browser-first.json"), JSON.stringify(figures, null, 2));
  console.log(JSON.stringify(figures));

  expect(count).toMatch(/^[1-9][\d,.\u00a0\u202f]* of [1-9]/);
  // A frame is 16 ms: idle, the first frame with the rows comes about 0.2 s
  // after the click in a fresh home and 0.1 s in a used one, and took a
  // second while that frame waited for the driver to compile the dialog's
  // effects. A loaded machine (fifteen windows at once) slows every frame
  // alike: the bound is also a few of the keys' frames, which pay the
  // backdrop's blur; a compiling left for a key would stand out among them.
  const open = figures.open as Awaited<ReturnType<typeof painted>>;
  const typed = (keys as (typeof open)[]).map((k) => k.paintedMs).sort((a, b) => a - b);
  const frame = typed[Math.floor(typed.length / 2)];
  expect(open.paintedMs, "click to the rows painted").toBeLessThan(Math.max(500, 3 * frame));
  expect(typed.at(-1)!, "the slowest key to its list painted").toBeLessThan(Math.max(1000, 4 * frame));
}, 300_000);
