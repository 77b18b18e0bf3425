// A sheet of slanted wires opened in the real window, growing from 5,000 to
// 20,000 wires: the longest stall of the page (a script unanswered, a frame
// not drawn) stays within a second at every size, and the sheet is drawn.
import { writeFileSync } from "node:fs";
import { loadavg } from "node:os";
import { join } from "node:path";
import { expect, it } from "vitest";
import { pageReady, shot, shotsDir, testDir } from "./helpers";
import { launch, type Launched } from "./launcher";
import { PROBE, watchPage } from "./pageWatch";

let app: Launched;
const dir = testDir("slanted", () => app);

// Rows of zigzags, each wire's end the next one's start, a resistor's pins on
// every tenth joint and a label at the start of each row.
function slantedSheet(wires: number): string {
  const lines = ["Version 4", "SHEET 1 40000 40000"];
  const perRow = 200;
  for (let i = 0; i < wires; i++) {
    const col = i % perRow;
    const y = Math.floor(i / perRow) * 128;
    const x = col * 48;
    const up = col % 2 === 0;
    lines.push(`WIRE ${x} ${up ? y + 32 : y} ${x + 48} ${up ? y : y + 32}`);
    if (col === 0) lines.push(`FLAG ${x} ${y + 32} row${i / perRow}`);
  }
  for (let i = 0; i < wires / 10; i++) {
    const x = (i * 10) % perRow * 48;
    const y = Math.floor((i * 10) / perRow) * 128 + 32;
    lines.push(`SYMBOL res ${x - 16} ${y - 16} R0`, `SYMATTR InstName R${i}`);
  }
  return lines.join("\n") + "\n";
}

it("opens 5,000 and then 20,000 slanted wires, the page never stalling a second", async () => {
  app = await launch({ sessionTimeoutMs: 300_000 });
  const s = app.session;
  await pageReady(s, 60_000);
  const figures: Record<string, unknown> = { load: loadavg() };
  for (const n of [5000, 20000]) {
    const path = join(dir, `slanted-${n}.asc`);
    writeFileSync(path, slantedSheet(n));
    await s.execute(PROBE);
    await s.execute("window.dispatchEvent(new CustomEvent('ostrel:open', { detail: arguments[0] }));", path);
    const w = await watchPage(s, (p) => p.drawn && p.tab.endsWith(`slanted-${n}.asc`), `the sheet of ${n} slanted wires opened`, 240_000);
    await shot(s, `slanted-sheet-${n}`);
    figures[n] = w;
  }
  figures.loadAfter = loadavg();
  writeFileSync(join(shotsDir(), "slanted-sheet.json"), JSON.stringify(figures, null, 2));
  console.log(JSON.stringify(figures));
  for (const n of [5000, 20000]) {
    const w = figures[n] as Awaited<ReturnType<typeof watchPage>>;
    expect(Math.max(w.longestAnswerMs, w.longestFrameGapMs), `${n} wires`).toBeLessThan(1000);
  }
}, 600_000);
