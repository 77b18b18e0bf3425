// A 50,000-item sheet opened in the real window: the page answers a script
// within a second all through the opening and the work that follows it
// (symbols, nets, checks), and the sheet is drawn; its Problems panel draws
// only the rows in view and the keys work it; Ctrl+A selects all of it and
// Escape clears it, again and again, the page answering meanwhile. Opt-in
// (it takes a few minutes): VELMORA_BIG_SHEET=1.
import { writeFileSync } from "node:fs";
import { loadavg } from "node:os";
import { join } from "node:path";
import { expect, it } from "vitest";
import { KEY, pageReady, press, shot, shotsDir, testDir, waitFor } from "./helpers";
import { launch, type Launched } from "./launcher";
import { PROBE, watchPage } from "./pageWatch";
import { hasXdotool, realPointer } from "./pointer";

const wanted = process.env.VELMORA_BIG_SHEET === "1";
let app: Launched;
const dir = testDir("big", () => app);

// Half symbols (each with its name), four tenths wires, one tenth labels.
function bigSheet(items: number): string {
  const lines = ["Version 4", "SHEET 1 40000 40000"];
  const cols = 200;
  for (let i = 0; i < items / 2; i++) {
    const x = (i % cols) * 160;
    const y = Math.floor(i / cols) * 160;
    lines.push(`SYMBOL ${["res", "cap", "ind", "diode"][i % 4]} ${x} ${y} R0`, `SYMATTR InstName X${i}`);
  }
  for (let i = 0; i < (items * 4) / 10; i++) {
    const x = (i % cols) * 160 + 16;
    const y = Math.floor(i / cols) * 160 + 96;
    lines.push(`WIRE ${x} ${y} ${x} ${y + 64}`);
  }
  for (let i = 0; i < items / 10; i++) lines.push(`FLAG ${(i % cols) * 160 + 16} ${Math.floor(i / cols) * 160 + 160} n${i}`);
  return lines.join("\n") + "\n";
}

it.skipIf(!wanted)("opens a 50,000-item sheet while the page answers within a second", async () => {
  const path = join(dir, "big.asc");
  writeFileSync(path, bigSheet(50_000));
  app = await launch({ sessionTimeoutMs: 600_000 });
  const s = app.session;
  await pageReady(s, 60_000);
  await s.execute(PROBE);
  await s.execute("window.dispatchEvent(new CustomEvent('ostrel:open', { detail: arguments[0] }));", path);
  const w = await watchPage(s, (p) => p.drawn && p.tab.endsWith("big.asc"), "the sheet opened", 200_000);
  await shot(s, "big-sheet-open");
  const figures = { openMs: w.doneMs, longestAnswerMs: w.longestAnswerMs, longestFrameGapMs: w.longestFrameGapMs, slow: w.slow, load: loadavg() };
  writeFileSync(join(shotsDir(), "big-sheet.json"), JSON.stringify(figures, null, 2));
  console.log(JSON.stringify(figures));
  expect(w.longestAnswerMs).toBeLessThan(1000);
}, 280_000);

// What the Problems panel holds and shows: the rows drawn, the heads, the
// focused row's text and whether it lies inside the panel's view.
const PANEL = `
  const body = document.querySelector('.vm-bottom-body');
  const list = body && body.querySelector('.run-problems');
  if (!list) return null;
  const view = body.getBoundingClientRect();
  const f = document.activeElement;
  const r = f && list.contains(f) ? f.getBoundingClientRect() : null;
  return {
    drawn: list.querySelectorAll('.run-problem').length,
    heads: [...list.querySelectorAll('.run-group-head')].map((h) => h.textContent.trim()),
    focused: r ? f.querySelector('.run-problem-msg')?.textContent ?? f.textContent.trim() : null,
    atEnd: r ? f.offsetTop + f.offsetHeight >= list.offsetHeight - 1 : false,
    inView: r ? r.top >= view.top - 1 && r.bottom <= view.bottom + 1 : false,
    first: list.querySelector('.run-problem')?.getBoundingClientRect().toJSON() ?? null,
    status: document.querySelector('.vm-status')?.textContent ?? '',
  };`;
type Panel = { drawn: number; heads: string[]; focused: string | null; atEnd: boolean; inView: boolean; first: { x: number; y: number; width: number; height: number } | null; status: string };

it.skipIf(!wanted || !hasXdotool())("lists the sheet's 30,001 warnings drawing only the rows in view; a click shows one and End reaches the last row", async () => {
  const s = app.session;
  const p = (await waitFor(() => s.execute<Panel | null>(PANEL), "the Problems panel")) as Panel;
  expect(p.heads).toEqual(["Warnings 30001"]);
  expect(p.drawn).toBeLessThan(100);
  const pointer = await realPointer(s);
  await pointer.click(p.first!.x + p.first!.width / 2, p.first!.y + p.first!.height / 2);
  const clicked = (await waitFor(async () => {
    const q = await s.execute<Panel | null>(PANEL);
    return q?.focused && /selected/.test(q.status) ? q : null;
  }, "the clicked row focused and its part selected")) as Panel;
  expect(clicked.focused).toBe("X0: pin A isn't connected to anything");
  await press(s, "\uE010");
  const end = (await waitFor(async () => {
    const q = await s.execute<Panel | null>(PANEL);
    return q?.atEnd && q.inView ? q : null;
  }, "the last warning focused and in view")) as Panel;
  expect(end.drawn).toBeLessThan(100);
  await shot(s, "big-sheet-problems-end");
  // Home goes back to the head; the arrows and Enter work the list, not the sheet's bindings.
  await press(s, "\uE011");
  await waitFor(async () => (await s.execute<Panel | null>(PANEL))?.focused === "Warnings 30001", "the head focused");
  await press(s, "\uE015");
  await press(s, "\uE015");
  await press(s, "\uE007");
  const second = (await waitFor(async () => {
    const q = await s.execute<Panel | null>(PANEL);
    return q && /X1 selected/.test(q.status) ? q : null;
  }, "the second row shown")) as Panel;
  expect(second.focused).toBe("X1: pin A isn't connected to anything");
}, 120_000);

it.skipIf(!wanted || !hasXdotool())("selects all of the sheet with Ctrl+A and clears it with Escape, each time while the page answers within a second", async () => {
  const s = app.session;
  const pointer = await realPointer(s);
  const c = await s.execute<{ x: number; y: number; width: number; height: number }>("return document.querySelector('.sch-canvas').getBoundingClientRect().toJSON();");
  // The keys go to the sheet once it has been clicked.
  await pointer.click(c.x + c.width / 2, c.y + 12);
  const rounds = [];
  for (let round = 0; round < 2; round++) {
    await s.execute(PROBE);
    await press(s, "a", KEY.control);
    const all = await watchPage(s, (p) => /50000 selected/.test(p.status), "select-all", 120_000);
    if (round === 0) await shot(s, "big-sheet-select-all");
    await press(s, KEY.escape);
    const none = await watchPage(s, (p) => /No selection/.test(p.status), "clearing the selection", 120_000);
    rounds.push({ selectAll: all, clear: none });
  }
  const figures = { rounds, load: loadavg() };
  writeFileSync(join(shotsDir(), "big-sheet-select.json"), JSON.stringify(figures, null, 2));
  console.log(JSON.stringify(figures));
  expect(Math.max(...rounds.flatMap((r) => [r.selectAll.longestAnswerMs, r.clear.longestAnswerMs]))).toBeLessThan(1000);
}, 600_000);
