// Each fault once in the Problems panel of the real window, located in the
// file that holds it: a run that fails on an unknown directive lists that
// line once (the sheet's check and the run agree on it), and a real
// project's block with an open pin lists that pin once, on the sheet that
// holds the block, not in the block's own sheet. The results go to a folder
// of the test's own: the project's folder is only read.
import { existsSync, mkdirSync, mkdtempSync, readFileSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { afterAll, beforeAll, expect, it } from "vitest";
import { KEY, inspect, pageReady, press, runFromPalette, shot, waitFor } from "./helpers";
import { launch, removeDir, type Launched } from "./launcher";
import { hasXdotool, realPointer, type Pointer } from "./pointer";

const examples = join(__dirname, "../../examples");
const corpus = process.env.OSTREL_CORPUS_DIR ?? join(__dirname, "../../../shared/corpus");
const motor = join(corpus, "schillere-sims/InductionMotor/3-PhaseMotorTest.asc");
const dir = mkdtempSync(join(tmpdir(), "velmora-e2e-problems-once-"));
const usable = hasXdotool();
let app: Launched;
let xp: Pointer;

type Box = { x: number; y: number; w: number; h: number };
type Row = { message: string; where: string; severity: string };

beforeAll(async () => {
  if (!usable) return;
  // The directive the simulator does not know, below the filter's own.
  writeFileSync(join(dir, "bogus.asc"), readFileSync(join(examples, "rc_filter.asc"), "utf8") + "TEXT 0 216 Left 2 !.bogus 1\n");
  const home = join(dir, "home");
  const config = join(home, ".config", "org.ostrel.velmora");
  mkdirSync(config, { recursive: true });
  writeFileSync(join(config, "settings.json"), JSON.stringify({ format: "velmora-settings", version: 1, settings: { ext: { simulation: { outDir: join(dir, "results") } } } }));
  const files = [join(dir, "bogus.asc"), ...(existsSync(motor) ? [motor] : [])];
  app = await launch({ home, files });
  await pageReady(app.session, 60_000);
  await waitFor(async () => (await inspect(app.session))?.docs.filter((d) => d.kind === "schematic").length === files.length, "the sheets", 30_000);
  xp = await realPointer(app.session);
});

afterAll(async () => {
  await app?.stop();
  removeDir(dir);
});

const centre = (b: Box): [number, number] => [b.x + b.w / 2, b.y + b.h / 2];

/** Ctrl+Tab until the sheet of that title is the active document. */
async function activate(title: string): Promise<void> {
  const active = async () => {
    const st = (await inspect(app.session))!;
    return st.docs.find((d) => d.id === st.active)?.title;
  };
  for (let i = 0; i < 4 && (await active()) !== title; i++) {
    const was = await active();
    await press(app.session, "\uE004", KEY.control);
    await waitFor(async () => (await active()) !== was, "the next tab");
  }
  expect(await active()).toBe(title);
}

/** Runs the active sheet and waits for its end, done or failed: the status line's run segment says so; answers its text. */
async function runToEnd(ms: number): Promise<string> {
  const segment = () => app.session.execute<{ state: string; text: string } | null>("const e = document.querySelector('.run-segment'); return e ? { state: e.dataset.runState, text: e.textContent } : null;");
  const before = await segment();
  await runFromPalette(app.session, "Run Simulation");
  let ran = false;
  const end = await waitFor(async () => {
    const now = await segment();
    ran ||= now?.state === "running";
    return ["done", "failed", "stopped"].includes(now?.state ?? "") && (ran || now?.text !== before?.text) ? now!.text : null;
  }, "the run's end", ms);
  return end!;
}

/** The Problems panel's rows, opened with a click on its tab, once some row passes the test. */
async function problemsWhen(test: (r: Row) => boolean, what: string): Promise<Row[]> {
  const read = `const root = document.querySelector('.vm-bottom-body .run-problems');
    if (!root) return null;
    return [...root.querySelectorAll('.run-problem')].map((e) => ({ message: e.querySelector('.run-problem-msg').textContent, where: e.querySelector('.run-problem-where')?.textContent ?? '', severity: e.getAttribute('data-severity') ?? '' }));`;
  const rows = await waitFor(async () => {
    const now = await app.session.execute<Row[] | null>(read);
    if (!now) {
      const tab = await app.session.execute<Box | null>(
        "const t = [...document.querySelectorAll('.vm-bottom-tab')].find((e) => e.textContent.trim().startsWith('Problems')); if (!t) return null; const r = t.getBoundingClientRect(); return { x: r.left, y: r.top, w: r.width, h: r.height };",
      );
      if (tab) await xp.click(...centre(tab));
      return null;
    }
    return now.some(test) ? now : null;
  }, what, 30_000);
  return rows!;
}

it.skipIf(!usable)("a run that fails on an unknown directive lists that line once, as an error", async () => {
  await activate("bogus.asc");
  await runToEnd(60_000);
  const rows = await problemsWhen((r) => r.severity === "error", "the run's error among the problems");
  await shot(app.session, "problems-once-bogus");
  const bogus = rows.filter((r) => r.message.includes(".bogus"));
  expect(bogus.map((r) => r.severity)).toEqual(["error"]);
});

it.skipIf(!usable || !existsSync(motor))("a block's open pin is listed once, on the sheet that holds the block", async () => {
  await activate("3-PhaseMotorTest.asc");
  const live = await problemsWhen((r) => /^X1: pin \S+ isn't connected to anything/.test(r.message), "the sheet's own check of X1's pins");
  const pins = live.filter((r) => /^X1: pin /.test(r.message)).map((r) => r.message);
  // The run reports the open pin too (its warnings are counted in the status line, its messages are in the list by then).
  expect(await runToEnd(200_000)).toMatch(/^Done in .*\d+ warnings?$/);
  const rows = await problemsWhen(() => true, "the problems after the run");
  await shot(app.session, "problems-once-motor");
  // Every open pin of X1 once, as the sheet's check names it; none in the block's sheet.
  expect(rows.filter((r) => /\bX1\b/.test(r.message) && /connected/.test(r.message)).map((r) => r.message)).toEqual(pins);
  expect(rows.filter((r) => r.message.includes("3to2xfmr.asc(102)"))).toEqual([]);
}, 260_000);
