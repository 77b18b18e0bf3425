// A design opened while another design's plot is shown, in the real window:
// the new sheet goes into the sheets' tab group, not the plot's, and its run
// puts its plot beside the first one as a tab, so the window keeps two
// strips: plots above, sheets below.
import { cpSync } from "node:fs";
import { join } from "node:path";
import { expect, it } from "vitest";
import { inspect, oneWindow, runFromPalette, shot, waitFor } from "./helpers";

const win = oneWindow("groups", (dir) => {
  for (const name of ["a", "b"]) cpSync(join(__dirname, "../../examples/rc_filter.asc"), join(dir, `${name}.asc`));
  return [join(dir, "a.asc")];
});

// Each tab group's height and its tabs' titles, top to bottom.
const STRIPS = `return [...document.querySelectorAll('.vm-group')].map((g) => ({ height: Math.round(g.getBoundingClientRect().height),
  tabs: [...g.querySelectorAll('.vm-tab .vm-tab-title')].map((t) => t.textContent), active: g.classList.contains('active') }));`;
type Strip = { height: number; tabs: string[]; active: boolean };
const strips = () => win.app.session.execute<Strip[]>(STRIPS);

async function runAndWait(results: string): Promise<void> {
  await runFromPalette(win.app.session, "Run Simulation");
  await waitFor(async () => (await inspect(win.app.session))?.docs.some((d) => d.title === results && !d.summary.live && (d.summary.points as number) > 0), `${results} shown`, 60_000);
}

it.skipIf(!win.usable)("a design opened from a shown plot goes to the sheets, and its run adds no third strip", async () => {
  const { app, xp, dir } = win;
  const s = app.session;
  await runAndWait("a.raw");
  // The user clicks into A's plot: its group is the active one.
  const tab = await s.execute<{ x: number; y: number }>("const t = [...document.querySelectorAll('.vm-tab')].find((e) => e.textContent.includes('a.raw')); const b = t.getBoundingClientRect(); return { x: b.left + b.width / 2, y: b.top + b.height / 2 };");
  await xp.click(tab.x, tab.y);
  await waitFor(async () => (await strips()).find((g) => g.active)?.tabs.includes("a.raw"), "the plot's group active");
  await s.execute("window.dispatchEvent(new CustomEvent('ostrel:open', { detail: arguments[0] }));", join(dir, "b.asc"));
  await waitFor(async () => (await strips()).some((g) => g.tabs.includes("b.asc")), "b.asc open");
  const opened = await strips();
  expect(opened.map((g) => g.tabs)).toEqual([["a.raw"], ["a.asc", "b.asc"]]);
  await runAndWait("b.raw");
  const ran = await strips();
  await shot(s, "sheet-groups-after-run");
  console.log(JSON.stringify({ opened, ran }));
  expect(ran.map((g) => g.tabs)).toEqual([["a.raw", "b.raw"], ["a.asc", "b.asc"]]);
});
