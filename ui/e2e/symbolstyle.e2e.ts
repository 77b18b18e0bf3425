// The resistor symbol style in the real window: the same sheet drawn with the
// American zigzag and, after the setting changes, with the European box; the
// wires stay on the pins. The two screenshots are put side by side.
import { execFileSync } from "node:child_process";
import { mkdtempSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { afterAll, expect, it } from "vitest";
import { KEY, inspect, pageReady, press, shot, shotsDir, waitFor } from "./helpers";
import { launch, removeDir, type Launched } from "./launcher";
import type { Session } from "./webdriver";

const dir = mkdtempSync(join(tmpdir(), "velmora-e2e-style-"));
// A divider: R1 upright, R2 on its side, wired at their pins.
const SHEET =
  "Version 4\nSHEET 1 880 680\nWIRE 96 32 96 -32\nWIRE 96 112 96 160\nWIRE 96 160 208 160\nWIRE 288 160 384 160\n" +
  "FLAG 96 -32 in\nFLAG 384 160 0\nSYMBOL res 80 16 R0\nSYMATTR InstName R1\nSYMATTR Value 1k\nSYMBOL res 304 144 R90\nSYMATTR InstName R2\nSYMATTR Value 2k\n";
let app: Launched | undefined;

afterAll(async () => {
  await app?.stop();
  removeDir(dir);
});

const resistorTile = (s: Session) =>
  s.execute<string>(`const t = [...document.querySelectorAll('.palette-tile')].find((e) => e.querySelector('.palette-tile-name')?.textContent === 'Resistor');
    const c = t && t.querySelector('canvas, svg'); return c ? (c.toDataURL ? c.toDataURL() : c.outerHTML) : '';`);
const canvasImage = (s: Session) => s.execute<string>("return document.querySelector('.sch-canvas').toDataURL();");

async function chooseStyle(s: Session, label: string): Promise<void> {
  await press(s, ",", KEY.control);
  await waitFor(() => s.execute<boolean>("return !!document.querySelector('select[aria-label=\"Symbol style\"]');"), "the symbol style list");
  await s.execute(`const el = document.querySelector('select[aria-label="Symbol style"]');
    const option = [...el.options].find((o) => o.textContent.includes(${JSON.stringify(label)}));
    Object.getOwnPropertyDescriptor(HTMLSelectElement.prototype, 'value').set.call(el, option.value);
    el.dispatchEvent(new Event('change', { bubbles: true })); return 1;`);
  await press(s, KEY.escape);
  await waitFor(async () => !(await s.execute<boolean>("return !!document.querySelector('select[aria-label=\"Symbol style\"]');")), "the settings to close");
}

it("draws resistors as zigzags in the American style and as boxes in the European one", async () => {
  writeFileSync(join(dir, "divider.asc"), SHEET);
  app = await launch({ files: [join(dir, "divider.asc")] });
  const s = app.session;
  await pageReady(s, 60_000);
  await waitFor(() => s.execute<boolean>("return !!document.querySelector('.sch-canvas');"), "the schematic canvas", 30_000);
  await waitFor(async () => (await inspect(s))?.docs.length === 1, "the sheet");
  const ansiTile = await waitFor(() => resistorTile(s), "the palette's resistor");
  const ansiShot = await shot(s, "style-ansi");
  const ansi = await canvasImage(s);

  await chooseStyle(s, "European");
  const iec = await waitFor(async () => {
    const now = await canvasImage(s);
    return now !== ansi ? now : null;
  }, "the sheet drawn again in the European style");
  // The palette's resistor tile follows the style too.
  await waitFor(async () => (await resistorTile(s)) !== ansiTile, "the palette's box resistor");
  const iecShot = await shot(s, "style-iec");
  expect(iec).not.toBe(ansi);
  // Real schematics keep their wires: no pin comes loose in the European style.
  const problems = await s.execute<string>("return document.body.textContent;");
  expect(problems).not.toMatch(/isn't connected to anything/);

  // Back to the American style draws the zigzags again.
  await chooseStyle(s, "American");
  await waitFor(async () => (await canvasImage(s)) !== iec, "the zigzags again");
  execFileSync("convert", [ansiShot, iecShot, "+append", join(shotsDir(), "style-ansi-iec.png")]);
}, 180_000);
