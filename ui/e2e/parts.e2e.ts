// Placing parts and giving them values in the real window: a resistor from
// the palette gets 4k7 with its hint, M gets the milli warning, a PULSE
// source confirmed unchanged saves byte-identical, a transistor takes its
// model from the component database's list, and a dragged tile lands where
// it was dropped. Screenshots of the dialogs are kept for looking at.
import { mkdirSync, mkdtempSync, readFileSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { afterAll, afterEach, beforeAll, expect, it } from "vitest";
import { inspect, KEY, pageReady, press, rootShot, runFromPalette, shot, shotsDir, tabTitles, waitFor } from "./helpers";
import { launch, removeDir, type Launched } from "./launcher";
import type { Session } from "./webdriver";

const PULSE = `Version 4
SHEET 1 880 680
WIRE 160 96 64 96
FLAG 64 176 0
FLAG 160 96 out
SYMBOL voltage 64 80 R0
WINDOW 123 0 0 Left 0
WINDOW 39 0 0 Left 0
SYMATTR InstName V1
SYMATTR Value PULSE(0 5 1u 10n 10n 5u 10u 3)
SYMBOL res 144 80 R0
SYMATTR InstName R1
SYMATTR Value 1k
TEXT 32 232 Left 2 !.tran 40u
`;

const PARTS = `Version 4
SHEET 1 880 680
SYMBOL npn 64 64 R0
SYMATTR InstName Q1
SYMATTR Value NPN
TEXT 32 232 Left 2 !.op
`;

// A resistor whose value is a parameter expression, without and with a sweep of the parameter.
const PARAM = (step: boolean) => `Version 4
SHEET 1 880 680
SYMBOL res 144 80 R0
SYMATTR InstName R1
SYMATTR Value {R0*2}
TEXT 32 232 Left 2 !.param R0=1k
TEXT 32 264 Left 2 !.op${step ? "\nTEXT 32 296 Left 2 !.step param R0 list 1k 2k" : ""}
`;

const PWL = `Version 4
SHEET 1 880 680
SYMBOL voltage 64 80 R0
SYMATTR InstName V2
SYMATTR Value PWL(0 0 1m 1 2m 0 3m 1 4m 0 5m 1 6m 0 7m 1)
TEXT 32 232 Left 2 !.tran 8m
`;

const BJT = [
  ".model 2N2222 NPN(IS=1E-14 VAF=100 BF=200 mfg=Example Vceo=40 Icrating=800m type=general)",
  ".model 2N3904 NPN(IS=6.7E-15 VAF=74 BF=416 mfg=Example Vceo=40 Icrating=200m type=general)",
  ".model 2N3906 PNP(IS=1.4E-14 VAF=18.7 BF=180 mfg=Example Vceo=40 Icrating=200m type=general)",
  "",
].join("\n");

let app: Launched;
const dir = mkdtempSync(join(tmpdir(), "velmora-e2e-parts-"));
const home = mkdtempSync(join(tmpdir(), "velmora-e2e-parts-home-"));
const lib = join(dir, "lib");
const many = join(dir, "many");
const figures: Record<string, unknown> = {};
const answers = join(dir, "answers.json");

interface Part {
  symbol: string;
  inst: string | null;
  value: string | null;
  x: number;
  y: number;
}
interface SheetSummary {
  parts: Part[];
  view: { scale: number; ox: number; oy: number };
}

beforeAll(async () => {
  mkdirSync(join(lib, "cmp"), { recursive: true });
  writeFileSync(join(lib, "cmp", "standard.bjt"), BJT);
  writeFileSync(join(dir, "pulse.asc"), PULSE);
  writeFileSync(join(dir, "parts.asc"), PARTS);
  writeFileSync(join(dir, "param.asc"), PARAM(false));
  writeFileSync(join(dir, "pwl.asc"), PWL);
  writeFileSync(answers, JSON.stringify([join(dir, "points", "wave.txt")]));
  writeFileSync(join(dir, "stepped.asc"), PARAM(true));
  // A user symbol folder of 20,000 symbols in 40 sub-folders.
  for (let f = 0; f < 40; f++) {
    const sub = join(many, `gen${String(f).padStart(2, "0")}`);
    mkdirSync(sub, { recursive: true });
    for (let i = 0; i < 500; i++) {
      const n = f * 500 + i;
      writeFileSync(join(sub, `part${n}.asy`), `Version 4\nSymbolType CELL\nRECTANGLE Normal 0 0 32 32\nSYMATTR Prefix X\nSYMATTR Description Generated amplifier ${n}\nPIN 0 16 LEFT 8\nPINATTR PinName in\nPINATTR SpiceOrder 1\n`);
    }
  }
  const config = join(home, ".config", "org.ostrel.velmora");
  mkdirSync(config, { recursive: true });
  writeFileSync(join(config, "settings.json"), JSON.stringify({ format: "velmora-settings", version: 1, settings: { ltspiceLib: lib, symbolPaths: [many] } }));
  app = await launch({ home, files: [join(dir, "parts.asc"), join(dir, "pulse.asc"), join(dir, "param.asc"), join(dir, "stepped.asc"), join(dir, "pwl.asc")], env: { VELMORA_DIALOG_ANSWERS: answers } });
  await pageReady(app.session, 60_000);
  // Every sheet open before the checks: a sheet still opening would take the active tab from them.
  const sheets = ["parts.asc", "pulse.asc", "param.asc", "stepped.asc", "pwl.asc"];
  await waitFor(async () => {
    const open = await tabTitles(app.session);
    return sheets.every((t) => open.includes(t));
  }, "every sheet open", 60_000);
});

// What the window showed when a check failed, and no dialog left in the way of the next.
afterEach(async (t) => {
  if (t.task.result?.state !== "fail") return;
  await shot(app.session, "parts-failed-" + t.task.name.replace(/\W+/g, "-").slice(0, 40)).catch(() => undefined);
  for (let i = 0; i < 3; i++) await press(app.session, KEY.escape).catch(() => undefined);
});

afterAll(async () => {
  await app?.stop();
  writeFileSync(join(shotsDir(), "parts-figures.json"), JSON.stringify(figures, null, 2));
  console.log(JSON.stringify(figures));
  removeDir(dir);
  removeDir(home);
});

async function activate(session: Session, title: string): Promise<SheetSummary> {
  await waitFor(async () => (await tabTitles(session)).includes(title), `the ${title} tab to show`, 30_000);
  await (await session.find(`.vm-tab[title$="/${title}"]`)).click();
  return (await waitFor(async () => {
    const s = (await inspect(session))!;
    const d = s.docs.find((x) => x.id === s.active);
    return d?.title === title ? (d.summary as unknown as SheetSummary) : null;
  }, `the ${title} tab`))!;
}

async function sheet(session: Session): Promise<SheetSummary> {
  const s = (await inspect(session))!;
  return s.docs.find((x) => x.id === s.active)!.summary as unknown as SheetSummary;
}

// The viewport position of a sheet point of the active schematic, once the
// view has settled (it fits the sheet again as the symbols arrive).
async function screenOf(session: Session, x: number, y: number): Promise<{ x: number; y: number }> {
  let last = "";
  let since = Date.now();
  await waitFor(async () => {
    const now = JSON.stringify((await sheet(session)).view);
    if (now !== last) [last, since] = [now, Date.now()];
    return Date.now() - since > 600;
  }, "a settled view");
  const { view } = await sheet(session);
  const r = await session.execute<{ left: number; top: number }>(
    "const c = [...document.querySelectorAll('.sch-canvas')].find((e) => e.getBoundingClientRect().width > 0); const r = c.getBoundingClientRect(); return { left: r.left, top: r.top };",
  );
  return { x: Math.round(r.left + x * view.scale + view.ox), y: Math.round(r.top + y * view.scale + view.oy) };
}

// A click at a viewport point. The driver's pointer actions reach the page
// as mouse events only, so the canvas's pointer events are sent alongside.
async function pointer(session: Session, at: { x: number; y: number }, button = 0): Promise<void> {
  await session.actions("pointer", [
    { type: "pointerMove", x: at.x, y: at.y, origin: "viewport" },
    { type: "pointerDown", button },
    { type: "pointerUp", button },
  ]);
  await session.call("DELETE", "/actions");
  if (button !== 0) return;
  await session.execute(
    `const [x, y] = arguments;
     const t = document.elementFromPoint(x, y);
     for (const type of ["pointermove", "pointerdown", "pointerup"])
       t.dispatchEvent(new PointerEvent(type, { bubbles: true, cancelable: true, clientX: x, clientY: y, button: type === "pointermove" ? -1 : 0, buttons: type === "pointerdown" ? 1 : 0, pointerId: 1, isPrimary: true, pointerType: "mouse" }));`,
    at.x,
    at.y,
  );
}

// Right-clicks a part (a sheet point on its body) until its dialog shows: the
// view may still move while the sheet's symbols arrive.
async function editPart(session: Session, x: number, y: number, dialog: string): Promise<void> {
  const shows = () => session.execute<boolean>(`return !!document.querySelector(${JSON.stringify(dialog)});`);
  for (let attempt = 0; ; attempt++) {
    await pointer(session, await screenOf(session, x, y), 2);
    try {
      await waitFor(shows, `the dialog ${dialog}`, 8_000);
      return;
    } catch (e) {
      if (attempt === 2) throw e;
      await press(session, KEY.escape);
    }
  }
}

const dialogOpen = (session: Session) => session.execute<boolean>("return !!document.querySelector('.vm-dialog');");

async function typeInto(session: Session, label: string, text: string): Promise<void> {
  const input = await session.find(`.vm-dialog input[aria-label="${label}"]`);
  await input.click();
  await press(session, "a", KEY.control);
  // The driver types capitals as small letters: they are typed with Shift held.
  for (const part of text.match(/[A-Z]+|[^A-Z]+/g) ?? []) {
    if (/[A-Z]/.test(part)) for (const c of part) await press(session, c, SHIFT);
    else await input.sendKeys(part);
  }
  expect(await session.execute<string>("return document.activeElement.value;")).toBe(text);
}
const SHIFT = "\uE008";

function fieldNote(session: Session, label: string): Promise<string> {
  return session.execute<string>(
    "const i = document.querySelector(`.vm-dialog input[aria-label=\"${arguments[0]}\"]`); const f = i.closest('.parts-value'); const n = f && f.querySelector('.parts-warning, .parts-hint'); return n ? n.textContent : '';",
    label,
  );
}

async function clickButton(session: Session, text: string): Promise<void> {
  const ok = await session.execute<boolean>(
    "const b = [...document.querySelectorAll('.vm-dialog button')].find((e) => e.textContent.trim() === arguments[0]); if (b) b.click(); return !!b;",
    text,
  );
  if (!ok) throw new Error(`no button "${text}"`);
}

it("confirms a PULSE source unchanged and saves the file byte-identical", async () => {
  const { parts } = await activate(app.session, "pulse.asc");
  const v1 = parts.find((p) => p.inst === "V1")!;
  await waitFor(async () => (await sheet(app.session)).view.scale > 0, "the view");
  await editPart(app.session, v1.x, v1.y + 64, ".vm-dialog .src-preview canvas");
  expect(await app.session.execute<string>("return document.querySelector('.vm-dialog-title, .vm-dialog h2').textContent;")).toContain("voltage source");
  await shot(app.session, "parts-source");
  figures.sourceDialog = rootShot("parts-source");
  await clickButton(app.session, "OK");
  await waitFor(async () => !(await dialogOpen(app.session)), "the dialog to close");
  await runFromPalette(app.session, "Save");
  await waitFor(async () => !(await inspect(app.session))!.docs.find((d) => d.title === "pulse.asc")!.dirty, "the save");
  expect(readFileSync(join(dir, "pulse.asc"), "utf8")).toBe(PULSE);
});

it("evaluates a braced resistor value from the sheet's .param, with the standard values and the Stepped badge when swept", async () => {
  const s = app.session;
  for (const [title, stepped] of [["param.asc", false], ["stepped.asc", true]] as const) {
    const { parts } = await activate(s, title);
    const r1 = parts.find((p) => p.inst === "R1")!;
    await editPart(s, r1.x + 16, r1.y + 56, '.vm-dialog input[aria-label="Resistance"]');
    const note = await fieldNote(s, "Resistance");
    const badge = await s.execute<string>("return document.querySelector('.vm-dialog .parts-value .parts-badge')?.textContent ?? '';");
    const chips = await s.execute<string[]>("return [...document.querySelectorAll('.vm-dialog .parts-chip')].map((c) => c.textContent);");
    await shot(s, `parts-param-${stepped ? "stepped" : "value"}`);
    expect(note).toBe(stepped ? "= 2 kΩ (first .step value; this is stepped)" : "= 2 kΩ");
    expect(badge).toBe(stepped ? "Stepped" : "");
    expect(chips).toEqual(["E12 2.2k", "E24 2k", "E96 2k"]);
    await clickButton(s, "Cancel");
    await waitFor(async () => !(await dialogOpen(s)), "the dialog to close");
  }
});

it("shows the PWL table's row buttons without scrolling, and a points file chosen with Browse… previews nothing", async () => {
  const s = app.session;
  const { parts } = await activate(s, "pwl.asc");
  const v2 = parts.find((p) => p.inst === "V2")!;
  await editPart(s, v2.x, v2.y + 64, ".vm-dialog .src-pwl");
  const fit = await s.execute<{ scrolls: boolean; hidden: string[] }>(
    `const box = document.querySelector('.vm-dialog .src-pwl-rows'); const r = box.getBoundingClientRect();
     const hidden = [...box.querySelectorAll('button[aria-label^="Remove"], button[aria-label^="Insert"]')]
       .filter((b) => { const q = b.getBoundingClientRect(); return q.right > r.right + 0.5 || q.left < r.left - 0.5; }).map((b) => b.getAttribute('aria-label'));
     return { scrolls: box.scrollWidth > box.clientWidth, hidden };`,
  );
  await shot(s, "parts-source-pwl");
  expect(fit).toEqual({ scrolls: false, hidden: [] });
  const radio = await s.execute<{ x: number; y: number }>(
    "const l = [...document.querySelectorAll('.vm-dialog .src-forms label')].find((e) => e.textContent.trim() === 'PWL file'); const b = l.getBoundingClientRect(); return { x: Math.round(b.left + 8), y: Math.round(b.top + b.height / 2) };",
  );
  await s.actions("pointer", [{ type: "pointerMove", x: radio.x, y: radio.y, origin: "viewport" }, { type: "pointerDown", button: 0 }, { type: "pointerUp", button: 0 }]);
  await clickButton(s, "Browse…");
  await waitFor(async () => (await s.execute<string>("return document.querySelector('.vm-dialog input[aria-label=File]')?.value ?? '';")) === "points/wave.txt", "the chosen file, relative to the sheet");
  const asked = JSON.parse(readFileSync(answers + ".asked", "utf8").trim().split("\n")[0]);
  expect(asked.title).toBe("PWL points file");
  // Without samples the preview stays its background: no frame, no axis, no flat line.
  const colours = await s.execute<number>(
    "const c = document.querySelector('.vm-dialog .src-preview canvas'); const d = c.getContext('2d').getImageData(0, 0, c.width, c.height).data; const seen = new Set(); for (let i = 0; i < d.length; i += 4) seen.add(d[i] << 16 | d[i + 1] << 8 | d[i + 2]); return seen.size;",
  );
  await shot(s, "parts-source-pwlfile");
  expect(colours).toBe(1);
  expect(await s.execute<string>("return document.querySelector('.vm-dialog .src-line').textContent;")).toBe("V2 n+ n- PWL file=points/wave.txt");
  await clickButton(s, "Cancel");
  await waitFor(async () => !(await dialogOpen(s)), "the dialog to close");
});

it("places a resistor from the palette and gives it 4k7 with its hint", async () => {
  await activate(app.session, "parts.asc");
  const tile = await waitFor(async () => {
    const found = await app.session.execute<boolean>(
      "return [...document.querySelectorAll('.palette-tile')].some((t) => t.textContent.trim() === 'Resistor');",
    );
    return found ? app.session.find(".palette-tile") : null;
  }, "the Resistor tile", 30_000);
  void tile;
  await app.session.execute("[...document.querySelectorAll('.palette-tile')].find((t) => t.textContent.trim() === 'Resistor').click();");
  const at = await screenOf(app.session, 320, 128);

  await pointer(app.session, at);
  const placed = (await waitFor(async () => (await sheet(app.session)).parts.find((p) => p.symbol.toLowerCase() === "res") ?? null, "the placed resistor"))!;
  await press(app.session, KEY.escape);
  await editPart(app.session, placed.x + 16, placed.y + 56, '.vm-dialog input[aria-label="Resistance"]');

  await typeInto(app.session, "Resistance", "1M");
  expect(await fieldNote(app.session, "Resistance")).toContain("M means milli (1 mΩ). For mega, write Meg.");
  await waitFor(() => app.session.execute<boolean>("return [...document.querySelectorAll('.vm-dialog button')].some((b) => b.textContent.trim() === 'Use 1Meg');"), "the Use 1Meg fix");

  await typeInto(app.session, "Resistance", "4k7");
  await waitFor(async () => (await fieldNote(app.session, "Resistance")) === "= 4.7 kΩ", "the hint = 4.7 kΩ");
  await clickButton(app.session, "Choose a stock resistor…");
  await waitFor(() => app.session.execute<boolean>("return document.querySelectorAll('.vm-dialog [aria-label=\"Stock parts\"] [role=row]').length > 0;"), "the stock list");
  await shot(app.session, "parts-passive");
  figures.passiveDialog = rootShot("parts-passive");
  await clickButton(app.session, "OK");
  await waitFor(async () => !(await dialogOpen(app.session)), "the dialog to close");
  const after = await sheet(app.session);
  expect(after.parts.find((p) => p.symbol.toLowerCase() === "res")!.value).toBe("4k7");
  // The sheet draws the value: the text is in the scene the canvas paints.
  await shot(app.session, "parts-sheet");
});

it("gives a transistor its model from the component database's list", async () => {
  const { parts } = await activate(app.session, "parts.asc");
  const q1 = parts.find((p) => p.inst === "Q1")!;
  await editPart(app.session, q1.x + 16, q1.y + 48, '.vm-dialog [aria-label="transistor models"]');
  await waitFor(() => app.session.execute<boolean>("return [...document.querySelectorAll('.vm-dialog .part-table [role=row]')].some((o) => o.textContent.includes('2N3904'));"), "2N3904 in the list");
  await app.session.execute("[...document.querySelectorAll('.vm-dialog .part-table [role=row]')].find((o) => o.textContent.includes('2N3904')).click();");
  await waitFor(() => app.session.execute<boolean>("return document.querySelector('.vm-dialog input[aria-label=\"Model\"]').value === '2N3904';"), "the model field");
  await shot(app.session, "parts-transistor");
  await clickButton(app.session, "OK");
  await waitFor(async () => !(await dialogOpen(app.session)), "the dialog to close");
  expect((await sheet(app.session)).parts.find((p) => p.inst === "Q1")!.value).toBe("2N3904");
});

it("opens the part browser over 20,000 symbols and answers a query as one types", async () => {
  await activate(app.session, "parts.asc");
  const started = Date.now();
  await runFromPalette(app.session, "Place Component…");
  await waitFor(async () => {
    const t = await app.session.execute<string>("const c = document.querySelector('.pb-dialog .pb-count'); return c ? c.textContent : '';");
    return /of 20[,.\u00a0\u202f]?\d{3}$/.test(t);
  }, "the browser's full index", 60_000);
  figures.browserOpenMs = Date.now() - started;
  // The time from the last key to the list drawn for it, taken in the page.
  await app.session.execute(
    `window.__keyAt = 0; window.__listAt = 0;
     document.addEventListener("keydown", () => (window.__keyAt = performance.now()), true);
     new MutationObserver(() => requestAnimationFrame(() => (window.__listAt = performance.now())))
       .observe(document.querySelector(".pb-dialog .pb-list"), { childList: true, subtree: true, characterData: true });`,
  );
  const input = await app.session.find(".pb-dialog input[aria-label='Search symbols']");
  // Typed at a brisk person's pace, twelve keys a second.
  for (const c of "amplifier 1234") {
    await input.sendKeys(c);
    await new Promise((r) => setTimeout(r, 80));
  }
  await waitFor(async () => {
    const t = await app.session.execute<string>("return document.querySelector('.pb-dialog .pb-count').textContent;");
    return !t.startsWith("20");
  }, "the filtered list");
  await waitFor(
    () => app.session.execute<boolean>("return document.querySelector('.pb-dialog .pb-row b')?.textContent === 'part1234';"),
    "the list for the whole query",
  );
  // The frame that shows the list for the last key.
  await waitFor(() => app.session.execute<boolean>("return window.__listAt > window.__keyAt;"), "the list drawn");
  const lag = await app.session.execute<number>("return window.__listAt - window.__keyAt;");
  // The aim is 100 ms (measured about 70 ms at a load of 12 to 20 on 8 cores).
  figures.browserQueryMs = Math.round(lag * 10) / 10;
  await shot(app.session, "parts-browser");
  figures.browser = rootShot("parts-browser");
  await press(app.session, KEY.escape);
  await waitFor(async () => !(await dialogOpen(app.session)), "the browser to close");
  // Again, with the index the engine keeps.
  const again = Date.now();
  await runFromPalette(app.session, "Place Component…");
  await waitFor(
    () => app.session.execute<boolean>("const c = document.querySelector('.pb-dialog .pb-count'); return !!c && / of 20\\D?\\d{3}$/.test(c.textContent);"),
    "the browser's index again",
  );
  figures.browserReopenMs = Date.now() - again;
  await press(app.session, KEY.escape);
  await waitFor(async () => !(await dialogOpen(app.session)), "the browser to close");
});

it("finds a part number in the palette and places it with its model", async () => {
  await activate(app.session, "parts.asc");
  const before = (await sheet(app.session)).parts.length;
  const search = await app.session.find('input[aria-label="Search parts"]');
  await search.click();
  await search.sendKeys("2n390");
  const tile = '[aria-label="Part numbers"] .palette-tile';
  await waitFor(() => app.session.execute<boolean>(`return [...document.querySelectorAll('${tile}')].some((t) => t.textContent.includes('2N3904'));`), "the 2N3904 part tile");
  await app.session.execute(`[...document.querySelectorAll('${tile}')].find((t) => t.textContent.includes('2N3904')).click();`);
  const box = await app.session.execute<{ left: number; top: number; width: number; height: number }>(
    "const c = [...document.querySelectorAll('.sch-canvas')].find((e) => e.getBoundingClientRect().width > 0); const r = c.getBoundingClientRect(); return { left: r.left, top: r.top, width: r.width, height: r.height };",
  );
  await pointer(app.session, { x: Math.round(box.left + box.width * 0.3), y: Math.round(box.top + box.height * 0.7) });
  const q = (await waitFor(async () => {
    const s = await sheet(app.session);
    return s.parts.length > before ? s.parts.at(-1)! : null;
  }, "the placed part"))!;
  await press(app.session, KEY.escape);
  expect([q.symbol, q.value]).toEqual(["npn", "2N3904"]);
  await (await app.session.find('input[aria-label="Search parts"]')).click();
  await press(app.session, "a", KEY.control);
  await press(app.session, "\uE003");
});

it("places a tile dragged onto the sheet where it was dropped", async () => {
  await activate(app.session, "parts.asc");
  const before = (await sheet(app.session)).parts.length;
  const tile = await app.session.execute<{ x: number; y: number }>(
    "const t = [...document.querySelectorAll('.palette-tile')].find((e) => e.textContent.trim() === 'Capacitor'); const r = t.getBoundingClientRect(); return { x: Math.round(r.left + r.width / 2), y: Math.round(r.top + r.height / 2) };",
  );
  // A point right of the middle of the visible sheet, and the sheet point under it.
  const box = await app.session.execute<{ left: number; top: number; width: number; height: number }>(
    "const c = [...document.querySelectorAll('.sch-canvas')].find((e) => e.getBoundingClientRect().width > 0); const r = c.getBoundingClientRect(); return { left: r.left, top: r.top, width: r.width, height: r.height };",
  );
  const drop = { x: Math.round(box.left + box.width * 0.7), y: Math.round(box.top + box.height * 0.6) };
  const { view } = await sheet(app.session);
  const world = { x: (drop.x - box.left - view.ox) / view.scale, y: (drop.y - box.top - view.oy) / view.scale };
  await app.session.execute("window.__dropped = false; document.addEventListener('drop', () => (window.__dropped = true), { capture: true, once: true }); return 1;");
  await app.session.actions("pointer", [
    { type: "pointerMove", x: tile.x, y: tile.y, origin: "viewport" },
    { type: "pointerDown", button: 0 },
    { type: "pointerMove", x: tile.x + 20, y: tile.y + 5, origin: "viewport", duration: 100 },
    { type: "pointerMove", x: drop.x, y: drop.y, origin: "viewport", duration: 300 },
    { type: "pointerUp", button: 0 },
  ]);
  await app.session.call("DELETE", "/actions");
  // The driver makes no drag of page content under Xvfb; when the page saw
  // no drop, the drag is made inside the page, through the tile's and the
  // sheet's own handlers, with one data transfer between them.
  if (!(await app.session.execute<boolean>("return window.__dropped;"))) {
    figures.dragThroughDriver = false;
    await app.session.execute(
      `const [name, x, y] = arguments;
       const tile = [...document.querySelectorAll(".palette-tile")].find((e) => e.textContent.trim() === name);
       const canvas = document.elementFromPoint(x, y);
       const data = new DataTransfer();
       tile.dispatchEvent(new DragEvent("dragstart", { bubbles: true, cancelable: true, dataTransfer: data }));
       for (const type of ["dragenter", "dragover", "drop"])
         canvas.dispatchEvent(new DragEvent(type, { bubbles: true, cancelable: true, clientX: x, clientY: y, dataTransfer: data }));
       tile.dispatchEvent(new DragEvent("dragend", { bubbles: true, dataTransfer: data }));`,
      "Capacitor",
      drop.x,
      drop.y,
    );
  } else figures.dragThroughDriver = true;
  const cap = (await waitFor(async () => {
    const s = await sheet(app.session);
    return s.parts.length > before ? s.parts.find((p) => p.symbol.toLowerCase() === "cap") ?? null : null;
  }, "the dropped capacitor"))!;
  // The body's middle lands on the drop point, within a grid step.
  figures.drop = { world, placed: { x: cap.x, y: cap.y } };
  expect(Math.abs(cap.x + 16 - world.x)).toBeLessThanOrEqual(32);
  expect(Math.abs(cap.y + 32 - world.y)).toBeLessThanOrEqual(48);
});
