// Small pieces of the frame in the real window: the status bar's zoom after
// zooming, Ctrl+/ from inside the netlist editor, a new schematic's wire
// tool and the classic toolbar's icon buttons.
import { mkdtempSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { afterAll, expect, it } from "vitest";
import { KEY, inspect, pageReady, press, runFromPalette, shot, waitFor } from "./helpers";
import { launch, removeDir, type Launched } from "./launcher";
import type { Session } from "./webdriver";

const dir = mkdtempSync(join(tmpdir(), "velmora-e2e-pieces-"));
const RC = "Version 4\nSHEET 1 880 680\nWIRE 96 64 16 64\nFLAG 16 64 0\nSYMBOL res 96 48 R90\nSYMATTR InstName R1\nSYMATTR Value 1k\n";
let app: Launched | undefined;

afterAll(async () => {
  await app?.stop();
  removeDir(dir);
});

async function activate(s: Session, title: string, kind: string): Promise<void> {
  await s.execute(`[...document.querySelectorAll('.vm-tab')].find((e) => e.textContent.includes(${JSON.stringify(title)})).dispatchEvent(new MouseEvent('mousedown', { bubbles: true, button: 0 })); return 1;`);
  await waitFor(async () => {
    const i = await inspect(s);
    return i?.docs.find((d) => d.id === i.active)?.kind === kind;
  }, `the ${kind} to be active`);
}
const statusText = (s: Session, id: string) => s.execute<string>(`return document.querySelector('[data-status-id="${id}"]')?.textContent ?? '';`);
const viewZoom = (s: Session) => s.execute<string>("return document.querySelector('.sch-zoom-level')?.textContent ?? '';");

it("keeps the status zoom with the view's, gives Ctrl+/ to the cheat sheet and starts a new sheet in the wire tool", async () => {
  writeFileSync(join(dir, "rc.asc"), RC);
  writeFileSync(join(dir, "net.cir"), "* net\nR1 a 0 1k\nV1 a 0 1\n.op\n.end\n");
  app = await launch({ files: [join(dir, "rc.asc"), join(dir, "net.cir")] });
  const s = app.session;
  await pageReady(s, 60_000);
  await waitFor(async () => (await inspect(s))?.docs.length === 2, "both documents");

  await activate(s, "rc.asc", "schematic");
  await waitFor(async () => (await viewZoom(s)) !== "" && (await statusText(s, "zoom")) === (await viewZoom(s)), "the status zoom at the view's");
  for (let i = 0; i < 2; i++) await (await s.find('.sch-zoombar button[aria-label="Zoom in"]')).click();
  const zoomed = await viewZoom(s);
  await waitFor(async () => (await statusText(s, "zoom")) === zoomed, `the status zoom at ${zoomed}`);
  await shot(s, "pieces-zoom");

  // The wire tool's pencil and, with "Full cross-hair", a cross over the whole view.
  const r = await s.execute<{ x: number; y: number }>("const b = document.querySelector('.sch-canvas').getBoundingClientRect(); return { x: Math.round(b.left + b.width / 3), y: Math.round(b.top + b.height / 3) };");
  await s.actions("pointer", [{ type: "pointerMove", x: r.x, y: r.y, origin: "viewport" }]);
  await runFromPalette(s, "Draw Wire");
  await s.actions("pointer", [{ type: "pointerMove", x: r.x + 5, y: r.y + 5, origin: "viewport" }]);
  await waitFor(async () => (await s.execute<string>("return document.querySelector('.sch-canvas').style.cursor;")).includes("data:image/svg+xml"), "the pencil cursor");
  await runFromPalette(s, "Drafting Options…");
  await waitFor(() => s.execute<boolean>("return !!document.querySelector('select[aria-label=\"Cursor while editing\"]');"), "the drafting page");
  await s.execute(`const el = document.querySelector('select[aria-label="Cursor while editing"]');
    Object.getOwnPropertyDescriptor(HTMLSelectElement.prototype, 'value').set.call(el, 'fullCrosshair');
    el.dispatchEvent(new Event('change', { bubbles: true })); return 1;`);
  await press(s, KEY.escape);
  await waitFor(async () => !(await s.execute<boolean>("return !!document.querySelector('.vm-settings');")), "the settings to close");
  await s.actions("pointer", [{ type: "pointerMove", x: r.x, y: r.y, origin: "viewport" }]);
  await shot(s, "pieces-full-crosshair");
  await press(s, KEY.escape);

  await activate(s, "net.cir", "netlist");
  await (await waitFor(() => s.find(".vm-netlist .cm-content"), "the editor")).click();
  await press(s, "/", KEY.control);
  await waitFor(() => s.execute<boolean>("return !!document.querySelector('.vm-cheat-float');"), "the cheat sheet");
  const lines = await s.execute<string[]>("return [...document.querySelectorAll('.vm-netlist .cm-line')].map((l) => l.textContent);");
  expect(lines.some((l) => l.startsWith(";"))).toBe(false);
  await shot(s, "pieces-cheat-sheet");
  await press(s, KEY.escape);

  await runFromPalette(s, "New Schematic");
  await waitFor(async () => (await statusText(s, "tool")) === "Wire", "the new sheet's wire tool");
}, 180_000);
