// The schematic editor in the real window: a sheet opens and draws, pointer
// clicks draw and the undo key takes back, a part dropped on a wire splits
// it, copy and paste cross sheets, find centres, problem marks explain
// themselves on hover, and saving writes only what changed. Screenshots and
// paint timings of a large sheet are reported.
import { mkdtempSync, readFileSync, writeFileSync } from "node:fs";
import { loadavg, tmpdir } from "node:os";
import { join } from "node:path";
import { afterAll, afterEach, beforeAll, expect, it } from "vitest";
import { DEMO_RC } from "../src/documents/demo";
import { inspect, KEY, pageReady, press, rootShot, runFromPalette, shotsDir, tabTitles, waitFor, type InspectedDoc } from "./helpers";
import { launch, removeDir, type Launched } from "./launcher";
import type { Session } from "./webdriver";

interface Part {
  inst: string;
  name: string;
  x: number;
  y: number;
  orient: string;
}
interface SheetSummary {
  symbols: number;
  wires: number;
  labels: string[];
  view: { scale: number; ox: number; oy: number };
  paintMs: number[];
  parts: Part[];
  wireEnds: number[][];
  selected: string[];
}

const SPLIT = "Version 4\nSHEET 1 880 680\nWIRE 160 -64 160 400\n";
const LONE = "Version 4\nSHEET 1 880 680\nSYMBOL res 144 64 R0\nSYMATTR InstName R9\nSYMATTR Value 10k\n";
const STEP = "Version 4\nSHEET 1 880 680\nSYMBOL res 144 64 R0\nSYMATTR InstName R1\nSYMATTR Value {R}\nTEXT 32 232 Left 2 !.step param R list 1k 2k\nTEXT 32 296 Left 2 !.op\n";
const WIDE = "Version 4\r\nSHEET 1 880 680\r\nWIRE 160 64 160 16\r\nFLAG 160 16 in\r\nSYMBOL res 144 48 R0\r\nSYMATTR InstName R1\r\nSYMATTR Value 1k\r\nTEXT 40 200 Left 2 !.op\r\n";

let app: Launched;
const dir = mkdtempSync(join(tmpdir(), "velmora-e2e-sch-"));
const answers = join(dir, "answers.json");
const figures: Record<string, unknown> = {};
const file = (name: string) => join(dir, name);

// A generated sheet of 2,000 items: half symbols, four tenths wires, one tenth flags.
function bigSheet(): string {
  const lines = ["Version 4", "SHEET 1 8000 8000"];
  for (let i = 0; i < 1000; i++) {
    const x = (i % 40) * 160;
    const y = Math.floor(i / 40) * 160;
    lines.push(`SYMBOL ${["res", "cap", "ind", "diode"][i % 4]} ${x} ${y} R0`, `SYMATTR InstName X${i}`);
  }
  for (let i = 0; i < 800; i++) {
    const x = (i % 40) * 160 + 16;
    const y = Math.floor(i / 40) * 160 + 96;
    lines.push(`WIRE ${x} ${y} ${x} ${y + 64}`);
  }
  for (let i = 0; i < 200; i++) lines.push(`FLAG ${(i % 40) * 160 + 16} ${Math.floor(i / 40) * 160 + 160} n${i}`);
  return lines.join("\n") + "\n";
}

beforeAll(async () => {
  writeFileSync(file("demo_rc.asc"), DEMO_RC);
  writeFileSync(file("split.asc"), SPLIT);
  writeFileSync(file("lone.asc"), LONE);
  writeFileSync(file("step.asc"), STEP);
  writeFileSync(file("wide.asc"), Buffer.from(WIDE, "utf16le"));
  writeFileSync(file("big.asc"), bigSheet());
  writeFileSync(answers, JSON.stringify([file("demo_again.asc")]));
  app = await launch({ files: [file("demo_rc.asc")], env: { VELMORA_DIALOG_ANSWERS: answers } });
  await pageReady(app.session, 60_000);
});

afterAll(async () => {
  await app?.stop();
  figures.load = loadavg().map((l) => l.toFixed(2)).join(" ");
  writeFileSync(join(shotsDir(), "schematic-figures.json"), JSON.stringify(figures, null, 2));
  console.log(JSON.stringify(figures));
  removeDir(dir);
});

// A failed check leaves a picture of the window behind.
afterEach(async (ctx) => {
  if (ctx.task.result?.state !== "fail") return;
  try {
    rootShot(`schematic-failed-${ctx.task.name.slice(0, 24).replace(/\W+/g, "-")}`);
  } catch {
    // no picture, the failure itself still shows
  }
  // What the failed check left open (a dialog, a menu, a tool) would spoil the next.
  for (let i = 0; i < 3; i++) await press(app.session, KEY.escape).catch(() => undefined);
});

async function activeSheet(s: Session): Promise<InspectedDoc & { summary: SheetSummary }> {
  const state = (await inspect(s))!;
  return state.docs.find((d) => d.id === state.active) as InspectedDoc & { summary: SheetSummary };
}

// Opens a file through the program's own open path (as a second start would).
async function openFile(s: Session, path: string): Promise<void> {
  await s.execute("window.dispatchEvent(new CustomEvent('ostrel:open', { detail: arguments[0] }));", path);
  const name = path.split("/").pop()!;
  await waitFor(async () => (await activeSheet(s))?.title === name, `${name} to be the active tab`, 30_000);
  await waitFor(() => s.execute<boolean>("return !!document.querySelector('.sch-canvas');"), "the schematic canvas", 30_000);
  // Painted, and fitted to its window: the view no longer moves.
  let last = "";
  await waitFor(async () => {
    const sum = (await activeSheet(s)).summary;
    const now = JSON.stringify(sum.view);
    const still = sum.paintMs.length > 0 && now === last;
    last = now;
    return still;
  }, `${name} painted and fitted`, 30_000);
}

// The root window once the page has drawn two more frames. The driver's own
// page snapshot has been seen to hang for a minute on a loaded machine with
// compositing off; the screen shows the same.
async function screenShot(s: Session, name: string): Promise<string> {
  await s.executeAsync("const done = arguments[arguments.length - 1]; requestAnimationFrame(() => requestAnimationFrame(() => done(1)));");
  return rootShot(name);
}

async function canvasRect(s: Session): Promise<{ left: number; top: number; width: number; height: number }> {
  return s.execute("const r = document.querySelector('.sch-canvas').getBoundingClientRect(); return { left: r.left, top: r.top, width: r.width, height: r.height };");
}

// Window coordinates of a sheet point in the active schematic.
async function toWindow(s: Session, x: number, y: number): Promise<{ x: number; y: number }> {
  const v = (await activeSheet(s)).summary.view;
  const r = await canvasRect(s);
  return { x: Math.round(r.left + x * v.scale + v.ox), y: Math.round(r.top + y * v.scale + v.oy) };
}

async function pointAt(s: Session, x: number, y: number): Promise<void> {
  const p = await toWindow(s, x, y);
  await s.actions("pointer", [{ type: "pointerMove", x: p.x, y: p.y, origin: "viewport" }, { type: "pause", duration: 30 }]);
}

async function clickAt(s: Session, x: number, y: number, button = 0): Promise<void> {
  const p = await toWindow(s, x, y);
  await s.actions("pointer", [
    { type: "pointerMove", x: p.x, y: p.y, origin: "viewport" },
    { type: "pause", duration: 30 },
    { type: "pointerDown", button },
    { type: "pointerUp", button },
    { type: "pause", duration: 30 },
  ]);
}

async function sheetWhere<T>(s: Session, what: string, test: (sum: SheetSummary) => T): Promise<NonNullable<T>> {
  return (await waitFor(async () => test((await activeSheet(s)).summary), what)) as NonNullable<T>;
}

it("opens demo_rc and draws its four symbols, four wires and the out label", async () => {
  await waitFor(async () => (await tabTitles(app.session)).includes("demo_rc.asc"), "the demo tab");
  await waitFor(() => app.session.execute<boolean>("return !!document.querySelector('.sch-canvas');"), "the schematic canvas", 30_000);
  const sum = (await activeSheet(app.session)).summary;
  expect(sum.symbols).toBe(4);
  expect(sum.wires).toBe(4);
  expect(sum.labels).toContain("out");
  await waitFor(async () => (await activeSheet(app.session)).summary.paintMs.length > 0, "a paint");
  for (const theme of ["dark", "light"]) {
    const now = await app.session.execute<string>("return document.documentElement.dataset.theme;");
    if (now !== theme) {
      await runFromPalette(app.session, "Toggle Dark/Light Theme");
      await waitFor(async () => (await app.session.execute<string>("return document.documentElement.dataset.theme;")) === theme, `the ${theme} theme`);
    }
    figures[`demo-${theme}`] = await screenShot(app.session, `schematic-demo-${theme}`);
  }
});

it("draws a wire with pointer clicks; the undo key takes it back and the sheet saves byte-identical", async () => {
  const s = app.session;
  await pointAt(s, 560, 64);
  await press(s, "w");
  await clickAt(s, 560, 64);
  await clickAt(s, 560, 224);
  await press(s, KEY.escape);
  await press(s, KEY.escape);
  await sheetWhere(s, "a fifth wire", (m) => m.wires === 5);
  await press(s, "z", KEY.control);
  await sheetWhere(s, "the wire taken back", (m) => m.wires === 4);
  await runFromPalette(s, "Save As…");
  await waitFor(() => { try { return readFileSync(file("demo_again.asc")).length > 0; } catch { return false; } }, "the saved sheet");
  expect(readFileSync(file("demo_again.asc")).equals(readFileSync(file("demo_rc.asc")))).toBe(true);
});

it("finds R1, selects it and centres it", async () => {
  const s = app.session;
  await press(s, "f", KEY.control);
  const input = await waitFor(() => s.find(".sch-find input"), "the find bar");
  await input.sendKeys("R1");
  await press(s, KEY.enter);
  const sum = await sheetWhere(s, "R1 selected", (m) => (m.selected.includes("R1") ? m : null));
  const r1 = sum.parts.find((p) => p.inst === "R1")!;
  const at = await toWindow(s, r1.x - 48, r1.y + 16);
  const r = await canvasRect(s);
  expect(Math.abs(at.x - (r.left + r.width / 2))).toBeLessThan(r.width / 4);
  expect(Math.abs(at.y - (r.top + r.height / 2))).toBeLessThan(r.height / 4);
  await screenShot(s, "schematic-find");
  await press(s, KEY.escape);
});

it("splits a wire under a placed resistor, rotates and mirrors it with the default keys", async () => {
  const s = app.session;
  await openFile(s, file("split.asc"));
  await pointAt(s, 160, 160);
  await press(s, "r");
  await waitFor(async () => (await activeSheet(s)).summary.parts !== undefined, "placing");
  await pointAt(s, 160, 168);
  await clickAt(s, 160, 160);
  await press(s, KEY.escape);
  const sum = await sheetWhere(s, "a resistor on the wire", (m) => (m.symbols === 1 && m.wires === 2 ? m : null));
  const res = sum.parts[0];
  expect(res.name).toBe("res");
  const pins = [[res.x + 16, res.y + 16], [res.x + 16, res.y + 96]];
  const ends = sum.wireEnds.flatMap((w) => [`${w[0]},${w[1]}`, `${w[2]},${w[3]}`]);
  for (const [x, y] of pins) expect(ends).toContain(`${x},${y}`);
  await clickAt(s, res.x + 16, res.y + 56);
  await sheetWhere(s, "the resistor selected", (m) => m.selected.includes(res.inst));
  await press(s, "r", KEY.control);
  const rotated = await sheetWhere(s, "the resistor rotated", (m) => (m.parts[0].orient !== "R0" ? m.parts[0] : null));
  expect(rotated.orient).toBe("R90");
  await press(s, "e", KEY.control);
  const mirrored = await sheetWhere(s, "the resistor mirrored", (m) => (m.parts[0].orient !== "R90" ? m.parts[0] : null));
  expect(mirrored.orient).toMatch(/^M/);
  figures.placed = { rotated, mirrored };
});

it("copies in one schematic and pastes in another", async () => {
  const s = app.session;
  const sum = (await activeSheet(s)).summary;
  expect(sum.selected.length).toBeGreaterThan(0);
  await runFromPalette(s, "Copy");
  await openFile(s, file("lone.asc"));
  await pointAt(s, 400, 64);
  await press(s, "v", KEY.control);
  await pointAt(s, 416, 80);
  await clickAt(s, 416, 64);
  await press(s, KEY.escape);
  const after = await sheetWhere(s, "the pasted resistor", (m) => (m.symbols === 2 ? m : null));
  expect(after.parts.map((p) => p.name)).toEqual(["res", "res"]);
});

it("marks an unconnected pin and explains it on hover; a selection's context menu is seen", async () => {
  const s = app.session;
  await press(s, "z", KEY.control);
  await sheetWhere(s, "the paste taken back", (m) => m.symbols === 1);
  // The view's own unconnected-pin squares are on by default; with them off the problem marks show.
  await press(s, "u", KEY.control);
  let wiggle = 0;
  const text = await waitFor(async () => {
    // Each try moves the pointer: the hover is looked at when the pointer moves.
    await pointAt(s, 160 + (wiggle++ % 2), 80);
    const t = await s.execute<string>("return document.querySelector('.vm-status .run-status-hint')?.textContent ?? '';");
    return t.includes("isn't connected") ? t : null;
  }, "the problem text in the status bar");
  expect(text).toBe("R9: pin A isn't connected to anything");
  figures.problemRoot = await screenShot(s, "schematic-problem");
  await clickAt(s, 160, 120);
  await sheetWhere(s, "R9 selected", (m) => m.selected.includes("R9"));
  // Not so soon that the two clicks make a double click.
  await new Promise((r) => setTimeout(r, 800));
  // A secondary click on a part edits it at once, as LTspice does; with Shift it opens the menu.
  const p = await toWindow(s, 160, 120);
  await s.call("POST", "/actions", {
    actions: [
      { type: "key", id: "keyboard", actions: [{ type: "keyDown", value: "\uE008" }, { type: "pause", duration: 0 }, { type: "pause", duration: 0 }, { type: "pause", duration: 0 }, { type: "keyUp", value: "\uE008" }] },
      { type: "pointer", id: "mouse", parameters: { pointerType: "mouse" }, actions: [{ type: "pause", duration: 0 }, { type: "pointerMove", x: p.x, y: p.y, origin: "viewport" }, { type: "pointerDown", button: 2 }, { type: "pointerUp", button: 2 }, { type: "pause", duration: 0 }] },
    ],
  });
  await waitFor(() => s.execute<boolean>("return !!document.querySelector('[role=menu]');"), "the context menu");
  figures.menuRoot = await screenShot(s, "schematic-menu");
  await press(s, KEY.escape);
  await waitFor(async () => !(await s.execute<boolean>("return !!document.querySelector('[role=menu]');")), "the menu to close");
  // The view's own pin marking back on, as it starts.
  await press(s, "u", KEY.control);
});

it("saves a UTF-16LE CRLF sheet changed in one attribute with one line changed", async () => {
  const s = app.session;
  await openFile(s, file("wide.asc"));
  const before = readFileSync(file("wide.asc"));
  await pointAt(s, 160, 104);
  await press(s, "f", KEY.control);
  const find = await waitFor(() => s.find(".sch-find input"), "the find bar");
  await find.sendKeys("R1");
  await press(s, KEY.enter);
  await sheetWhere(s, "R1 selected", (m) => m.selected.includes("R1"));
  await press(s, KEY.escape);
  await waitFor(async () => !(await s.execute<boolean>("return !!document.querySelector('.sch-find');")), "the find bar to close");
  await pointAt(s, 160, 104);
  await press(s, KEY.enter);
  await waitFor(() => s.find("input[aria-label='Resistance']"), "the resistance field");
  // The field opens focused with its text selected: typing replaces it.
  await s.actions("key", [..."2k2"].flatMap((k) => [{ type: "keyDown" as const, value: k }, { type: "keyUp" as const, value: k }]));
  await waitFor(async () => (await s.execute<string>("return document.querySelector(\"input[aria-label='Resistance']\").value;")) === "2k2", "the new value typed");
  await (await s.find(".vm-btn.primary, button.primary")).click();
  await sheetWhere(s, "the sheet changed", () => true);
  await press(s, "s", KEY.control);
  await waitFor(() => !readFileSync(file("wide.asc")).equals(before), "the sheet saved");
  const after = readFileSync(file("wide.asc"));
  const a = before.toString("utf16le").split("\r\n");
  const b = after.toString("utf16le").split("\r\n");
  expect(b.length).toBe(a.length);
  expect(b.filter((l, i) => l !== a[i])).toEqual(["SYMATTR Value 2k2"]);
});

const completions = (s: Session) => s.execute<string[]>("return [...document.querySelectorAll('.cm-tooltip-autocomplete li .cm-completionLabel')].map((e) => e.textContent);");

it("opens the SPICE field with . in a new schematic, where .tr offers .tran and Escape closes only the list", async () => {
  const s = app.session;
  await runFromPalette(s, "New Schematic");
  await waitFor(async () => /^Draft\d+\.asc$/.test((await activeSheet(s))?.title ?? ""), "the new sheet");
  const r = await canvasRect(s);
  await s.actions("pointer", [{ type: "pointerMove", x: Math.round(r.left + r.width / 2), y: Math.round(r.top + r.height / 2), origin: "viewport" }]);
  await press(s, ".");
  await waitFor(() => s.execute<boolean>("return document.querySelector('.vm-dialog-title')?.textContent === 'SPICE directive' && document.activeElement?.classList.contains('cm-content');"), "the SPICE field, focused");
  await s.actions("key", [...".tr"].flatMap((k) => [{ type: "keyDown" as const, value: k }, { type: "keyUp" as const, value: k }]));
  const offered = await waitFor(async () => ((await completions(s)).length ? completions(s) : null), "the completion list");
  expect(offered).toContain(".tran");
  figures.spiceField = await screenShot(s, "schematic-spice-field");
  await press(s, KEY.escape);
  await waitFor(async () => (await completions(s)).length === 0, "the list to close");
  expect(await s.execute<boolean>("return !!document.querySelector('.vm-dialog');")).toBe(true);
  await press(s, KEY.escape);
  await waitFor(async () => !(await s.execute<boolean>("return !!document.querySelector('.vm-dialog');")), "the dialog to close");
});

it("opens the sweep dialog on a double-click of a one-line .step directive", async () => {
  const s = app.session;
  await openFile(s, file("step.asc"));
  const p = await toWindow(s, 56, 232);
  await s.actions("pointer", [
    { type: "pointerMove", x: p.x, y: p.y, origin: "viewport" },
    { type: "pointerDown", button: 0 },
    { type: "pointerUp", button: 0 },
    { type: "pointerDown", button: 0 },
    { type: "pointerUp", button: 0 },
  ]);
  await waitFor(() => s.execute<boolean>("return document.querySelector('.vm-dialog-title')?.textContent === 'Parameter sweep (.step)';"), "the sweep dialog");
  expect(await s.execute<string>("return document.querySelector('.vm-dialog input[aria-label=\"Parameter name\"]').value;")).toBe("R");
  figures.stepDialog = await screenShot(s, "schematic-step-dialog");
  await press(s, KEY.escape);
  await waitFor(async () => !(await s.execute<boolean>("return !!document.querySelector('.vm-dialog');")), "the dialog to close");
});

it("pans a 2,000-item sheet at fit zoom: paint time per frame and frame interval", async () => {
  const s = app.session;
  await openFile(s, file("big.asc"));
  await waitFor(async () => (await activeSheet(s)).summary.paintMs.length > 0, "a paint of the large sheet");
  const r = await canvasRect(s);
  const cx = Math.round(r.left + r.width / 2);
  const cy = Math.round(r.top + r.height / 2);
  const before = (await activeSheet(s)).summary.paintMs.length;
  await s.execute(
    `window.__frames = []; const step = (t) => { window.__frames.push(t); if (window.__frames.length < 400) requestAnimationFrame(step); }; requestAnimationFrame(step);`,
  );
  const moves: { type: "pointerMove"; x: number; y: number; origin: "viewport"; duration: number }[] = [];
  for (let i = 0; i < 60; i++) moves.push({ type: "pointerMove", x: cx + Math.round(120 * Math.sin(i / 6)), y: cy + Math.round(80 * Math.cos(i / 6)), origin: "viewport", duration: 16 });
  await s.actions("pointer", [{ type: "pointerMove", x: cx, y: cy, origin: "viewport" }, { type: "pointerDown", button: 1 }, ...moves, { type: "pointerUp", button: 1 }]);
  const sum = (await activeSheet(s)).summary;
  const paints = sum.paintMs.slice(-(sum.paintMs.length - before > 0 ? Math.min(sum.paintMs.length - before, 240) : 1));
  const frames = await s.execute<number[]>("return window.__frames;");
  const gaps = frames.slice(1).map((t, i) => t - frames[i]);
  const q = (xs: number[], p: number) => [...xs].sort((x, y) => x - y)[Math.min(xs.length - 1, Math.floor(p * xs.length))];
  figures.pan = {
    compositing: process.env.WEBKIT_DISABLE_COMPOSITING_MODE ? "off" : "default",
    paints: paints.length,
    paintMedianMs: q(paints, 0.5),
    paintP95Ms: q(paints, 0.95),
    frameIntervalMedianMs: q(gaps, 0.5),
    frameIntervalP95Ms: q(gaps, 0.95),
  };
  figures.big = await screenShot(s, "schematic-big");
  expect(paints.length).toBeGreaterThan(10);
});
