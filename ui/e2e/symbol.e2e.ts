// The symbol editor and hierarchy in the real window: a block symbol made
// from a sheet's ports gains a pin, is saved and reopened; the Project panel
// follows a three-level hierarchy, opens sub-sheets as views of their
// instances and stops at a sheet that places itself; a bundled symbol is
// saved as a copy in the user's own symbol folder.
import { execFileSync } from "node:child_process";
import { existsSync, mkdirSync, mkdtempSync, readFileSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { afterAll, afterEach, beforeAll, expect, it } from "vitest";
import { inspect, type InspectedDoc, KEY, pageReady, press, rootShot, runFromPalette, shot, shotsDir, tabTitles, waitFor } from "./helpers";
import { launch, removeDir, type Launched } from "./launcher";

// A sheet with two ports: IN on the left, OUT on the right.
const TWO = `Version 4
SHEET 1 880 680
WIRE 64 96 160 96
WIRE 480 96 384 96
FLAG 64 96 IN
IOPIN 64 96 In
FLAG 480 96 OUT
IOPIN 480 96 Out
`;

const block = (pin: string) => `Version 4
SymbolType BLOCK
RECTANGLE Normal 0 0 96 64
WINDOW 0 48 -8 Bottom 2
PIN 0 32 LEFT 8
PINATTR PinName ${pin}
PINATTR SpiceOrder 1
`;
const sheet = (port: string, places = "") => `Version 4
SHEET 1 880 680
FLAG 64 96 ${port}
IOPIN 64 96 In
${places}`;
const placed = (symbol: string, inst: string, x = 160) => `SYMBOL ${symbol} ${x} 96 R0
SYMATTR InstName ${inst}
`;

// A bundled symbol: an ordinary cell with two pins.
const BUF = `Version 4
SymbolType CELL
LINE Normal 0 0 64 32
LINE Normal 64 32 0 64
LINE Normal 0 64 0 0
PIN 0 32 NONE 0
PINATTR PinName A
PINATTR SpiceOrder 1
PIN 64 32 NONE 0
PINATTR PinName Y
PINATTR SpiceOrder 2
SYMATTR Prefix X
SYMATTR Value buf
`;

// What odd files hold: an unknown line, a pin without a name, 1,000 pins, an
// arc of zero radius, in UTF-16LE with CRLF line ends.
const ODD = Buffer.from(
  [
    "Version 4", "SymbolType CELL", "FROBNICATE 1 2", "ARC Normal 0 0 0 0 0 0 0 0", "PIN 0 0 LEFT 8", "PINATTR SpiceOrder 1",
    ...Array.from({ length: 1000 }, (_, i) => [`PIN ${16 * i} 64 LEFT 8`, `PINATTR PinName p${i}`, `PINATTR SpiceOrder ${i + 2}`]).flat(),
    "",
  ].join("\r\n"),
  "utf16le",
);

let app: Launched;
const dir = mkdtempSync(join(tmpdir(), "velmora-e2e-symbol-"));
const home = join(dir, "home");
const lib = join(dir, "lib");
const answers = join(dir, "answers.json");
const userCopy = join(home, "Documents/Velmora/sym/buf.asy");
const figures: Record<string, unknown> = {};

beforeAll(async () => {
  mkdirSync(join(lib, "sym"), { recursive: true });
  writeFileSync(join(lib, "sym/buf.asy"), BUF);
  writeFileSync(join(dir, "two.asc"), TWO);
  // Three levels: top places X1 (mid), mid places U2 (leaf); top also places
  // X3 (loop), a sheet that places itself.
  writeFileSync(join(dir, "top.asc"), sheet("A", placed("mid", "X1") + placed("loop", "X3", 400)));
  writeFileSync(join(dir, "mid.asc"), sheet("A", placed("leaf", "U2")));
  writeFileSync(join(dir, "leaf.asc"), sheet("A"));
  writeFileSync(join(dir, "loop.asc"), sheet("A", placed("loop", "X5")));
  for (const n of ["mid", "leaf", "loop"]) writeFileSync(join(dir, `${n}.asy`), block("A"));
  // The dialogs in the order the checks ask them: Save As of the block
  // symbol and its reopening, the three-level design, the bundled symbol and
  // the place of its copy.
  writeFileSync(answers, JSON.stringify([join(dir, "two.asy"), [join(dir, "two.asy")], [join(dir, "top.asc")], [join(lib, "sym/buf.asy")], userCopy, [join(dir, "odd.asy")]]));
  writeFileSync(join(dir, "odd.asy"), ODD);
  mkdirSync(home, { recursive: true });
  app = await launch({
    home,
    files: [join(dir, "two.asc")],
    env: { VELMORA_DIALOG_ANSWERS: answers, OSTREL_LIBRARY_DIR: lib },
  });
  await pageReady(app.session, 60_000);
  // A real click first, so the window has the keyboard before the first chord.
  await waitFor(async () => (await tabTitles(app.session)).includes("two.asc"), "the sheet's tab");
  await (await app.session.find(".vm-tab")).click();
});

afterEach((ctx) => {
  if (ctx.task.result?.state === "fail") rootShot(`symbol-failed-${ctx.task.name.split(" ")[0]}`);
});

afterAll(async () => {
  await app?.stop();
  figures.load = execFileSync("uptime").toString().trim();
  writeFileSync(join(shotsDir(), "symbol-figures.json"), JSON.stringify(figures, null, 2));
  console.log(JSON.stringify(figures));
  removeDir(dir);
});

const active = async (): Promise<InspectedDoc | undefined> => {
  const s = (await inspect(app.session))!;
  return s.docs.find((d) => d.id === s.active);
};
const activeTitle = async () => (await active())?.title;

async function clickDialogButton(label: string): Promise<void> {
  await waitFor(
    () => app.session.execute<boolean>(
      "return [...document.querySelectorAll('.vm-modal-backdrop [role=dialog] button')].some((b) => b.textContent === arguments[0]);",
      label,
    ),
    `the "${label}" button`,
  );
  await app.session.execute(
    "[...document.querySelectorAll('.vm-modal-backdrop [role=dialog] button')].find((b) => b.textContent === arguments[0]).click();",
    label,
  );
}
const toastTexts = () => app.session.execute<string[]>("return [...document.querySelectorAll('.vm-toast-text')].map((t) => t.textContent);");
const noDialog = () =>
  waitFor(async () => !(await app.session.execute<boolean>("return !!document.querySelector('.vm-modal-backdrop');")), "the dialog to close");

interface SymbolSummary {
  pins: string[];
  type: string;
  pinsAt: { name: string; x: number; y: number; order: number; selected: boolean }[];
  view: { scale: number; ox: number; oy: number };
  mode: string;
}
const symbolSummary = async () => (await active())!.summary as unknown as SymbolSummary;

// A press and release of the left button at a point of the active symbol's sheet.
async function clickSheet(x: number, y: number): Promise<void> {
  const { view } = await symbolSummary();
  const rect = await app.session.execute<{ left: number; top: number }>(
    "const r = [...document.querySelectorAll('.sch-canvas')].find((c) => c.offsetParent !== null).getBoundingClientRect(); return { left: r.left, top: r.top };",
  );
  const px = Math.round(rect.left + x * view.scale + view.ox);
  const py = Math.round(rect.top + y * view.scale + view.oy);
  await app.session.actions("pointer", [
    { type: "pointerMove", x: px, y: py },
    { type: "pause", duration: 50 },
    { type: "pointerDown", button: 0 },
    { type: "pointerUp", button: 0 },
  ]);
}

async function newPin(name: string, x: number, y: number): Promise<void> {
  await runFromPalette(app.session, "Add Pin/Port…");
  const input = await waitFor(() => app.session.find(".vm-modal-backdrop [role=dialog] input"), "the pin dialog");
  await input.sendKeys(name);
  await shot(app.session, "symbol-pin-dialog");
  await clickDialogButton("OK");
  await noDialog();
  await waitFor(async () => (await symbolSummary()).mode === "place", "the pin tool");
  await clickSheet(x, y);
  await waitFor(async () => (await symbolSummary()).pins.includes(name), `pin ${name} placed`);
  await press(app.session, KEY.escape);
  await waitFor(async () => (await symbolSummary()).mode === "none", "the pin tool to end");
}

it("generates a block symbol from a two-port sheet, adds a pin, saves it and reopens it with three pins", async () => {
  await waitFor(async () => (await tabTitles(app.session)).includes("two.asc"), "the sheet's tab");
  await runFromPalette(app.session, "Open This Sheet's Symbol");
  await clickDialogButton("Create symbol");
  const started = Date.now();
  await waitFor(async () => (await activeTitle()) === "two.asy", "the generated symbol in the editor");
  figures.generateToEditorMs = Date.now() - started;
  let s = await symbolSummary();
  expect(s.type).toBe("BLOCK");
  expect(s.pinsAt.map((p) => [p.name, p.x === 0 ? "left" : "right", p.y, p.order])).toEqual([["IN", "left", 32, 1], ["OUT", "right", 32, 2]]);

  await newPin("EN", 0, 48);
  s = await symbolSummary();
  expect(s.pinsAt.find((p) => p.name === "EN")).toMatchObject({ x: 0, y: 48, order: 3 });
  // Selected, it shows with the netlist line an instance will get. The
  // pause keeps this click from making a double click with the placing one.
  await new Promise((r) => setTimeout(r, 800));
  await clickSheet(0, 48);
  await waitFor(async () => (await symbolSummary()).pinsAt.some((p) => p.name === "EN" && p.selected), "the new pin selected");
  const preview = await app.session.execute<string>("return document.querySelector('.vm-symbol-preview').textContent;");
  expect(preview).toBe("X§X1 N(IN) N(OUT) N(EN) two");
  figures.symbolViewDrawMs = (await inspect(app.session))!.frames[(await active())!.id];
  await shot(app.session, "symbol-editor");
  figures.symbolEditorShot = rootShot("symbol-editor");

  await runFromPalette(app.session, "Save As…");
  await waitFor(async () => !(await active())!.dirty, "the saved symbol");
  expect(readFileSync(join(dir, "two.asy"), "utf8")).toContain("PINATTR PinName EN");
  await runFromPalette(app.session, "Close");
  await waitFor(async () => !(await tabTitles(app.session)).includes("two.asy"), "the symbol's tab to close");
  await runFromPalette(app.session, "Open…");
  await waitFor(async () => (await activeTitle()) === "two.asy", "the reopened symbol");
  s = await symbolSummary();
  expect(s.pinsAt.map((p) => [p.name, p.order])).toEqual([["IN", 1], ["OUT", 2], ["EN", 3]]);
  const asked = readFileSync(`${answers}.asked`, "utf8").trim().split("\n").map((l) => JSON.parse(l));
  expect(asked[0]).toMatchObject({ dialog: "save", title: "Save As", defaultPath: join(dir, "two.asy") });
});

const treeRows = () =>
  app.session.execute<{ label: string; level: number; cls: string; title: string }[]>(
    `return [...document.querySelectorAll('[role=tree][aria-label=Project] [role=treeitem]')].map((r) => ({
       label: r.querySelector('.vm-tree-label').textContent, level: Number(r.getAttribute('aria-level')), cls: r.className, title: r.title }));`,
  );
async function clickRow(label: string, level: number): Promise<void> {
  await app.session.execute(
    "[...document.querySelectorAll('[role=tree][aria-label=Project] [role=treeitem]')].find((r) => r.querySelector('.vm-tree-label').textContent === arguments[0] && r.getAttribute('aria-level') === String(arguments[1])).click();",
    label,
    level,
  );
}

it("lists a three-level hierarchy, opens sub-sheets as views of their instances and goes back up", async () => {
  // The tree shows the open designs only: the three-level one is opened.
  await runFromPalette(app.session, "Close");
  await runFromPalette(app.session, "Open…");
  await waitFor(async () => (await activeTitle()) === "top.asc", "the top sheet");
  const started = Date.now();
  const want = [
    ["top.asc", 1], ["X1", 2], ["U2", 3], ["X3", 2], ["X5", 3], ["loop.asc places itself; the hierarchy isn't followed further.", 4],
  ];
  await waitFor(async () => {
    const rows = await treeRows();
    return JSON.stringify(rows.filter((r) => r.level > 1 || r.label === "top.asc").map((r) => [r.label, r.level])) === JSON.stringify(want);
  }, "the hierarchy in the Project panel", 20_000).catch(async (e) => {
    throw new Error(`${e.message}: ${JSON.stringify(await treeRows())}`);
  });
  figures.treeLookupMs = Date.now() - started;
  expect((await treeRows()).find((r) => r.label === "U2")!.title).toBe("Open leaf.asc as X1:U2");

  await clickRow("X1", 2);
  await waitFor(async () => (await activeTitle()) === "mid.asc [X1]", "the view of X1");
  await clickRow("U2", 3);
  await waitFor(async () => (await activeTitle()) === "leaf.asc [X1:U2]", "the view of X1:U2");
  expect(await tabTitles(app.session)).toEqual(expect.arrayContaining(["top.asc", "mid.asc [X1]", "leaf.asc [X1:U2]"]));
  const crumbs = await app.session.execute<string[]>("return [...document.querySelectorAll('nav[aria-label=\"Hierarchy path\"] .vm-crumb')].map((b) => b.textContent);");
  expect(crumbs).toEqual(["top", "X1 mid", "U2 leaf"]);
  expect((await treeRows()).find((r) => r.label === "U2")!.cls).toContain("active");
  figures.blockViewDrawMs = (await inspect(app.session))!.frames[(await active())!.id];
  await shot(app.session, "project-tree");
  figures.projectTreeShot = rootShot("project-tree");

  await runFromPalette(app.session, "Up to Parent Sheet");
  await waitFor(async () => (await activeTitle()) === "mid.asc [X1]", "the parent view");
  await app.session.execute("document.querySelector('nav[aria-label=\"Hierarchy path\"] .vm-crumb-up').click();");
  await waitFor(async () => (await activeTitle()) === "top.asc", "the top sheet again");
  expect(await app.session.execute<boolean>("return document.querySelector('nav[aria-label=\"Hierarchy path\"] .vm-crumb-up').disabled;")).toBe(true);
});

it("saves an edited bundled symbol as a copy in the user's symbol folder", async () => {
  await runFromPalette(app.session, "Open…");
  await waitFor(async () => (await activeTitle()) === "buf.asy", "the bundled symbol");
  await newPin("EN", 32, 64);
  await runFromPalette(app.session, "Save");
  await clickDialogButton("Save a copy to my symbols");
  await waitFor(() => existsSync(userCopy), "the copy in the user's symbol folder");
  expect(readFileSync(userCopy, "utf8")).toContain("PINATTR PinName EN");
  expect(readFileSync(join(lib, "sym/buf.asy"), "utf8")).toBe(BUF);
  const asked = readFileSync(`${answers}.asked`, "utf8").trim().split("\n").map((l) => JSON.parse(l));
  expect(asked.at(-1)).toMatchObject({ dialog: "save", title: "Save a copy to my symbols", defaultPath: userCopy });
  await waitFor(async () => (await active())!.path === userCopy, "the document to follow its copy");
});

it("opens and draws an odd symbol file and writes it back unchanged when not edited", async () => {
  await runFromPalette(app.session, "Open…");
  const seen = new Set<string>();
  const t0 = Date.now();
  await waitFor(async () => {
    for (const t of await toastTexts()) seen.add(t);
    return (await activeTitle()) === "odd.asy";
  }, "the odd symbol", 60_000).catch(async (e) => {
    throw new Error(`${e.message}; toasts: ${[...seen]}`);
  });
  figures.oddOpenMs = Date.now() - t0;
  const s = await symbolSummary();
  expect(s.pins).toHaveLength(1001);
  expect((await inspect(app.session))!.frames[(await active())!.id]).toBeGreaterThan(0);
  await shot(app.session, "symbol-odd");
  await runFromPalette(app.session, "Save");
  await waitFor(async () => (await toastTexts()).includes("Saved odd.asy"), "the save");
  expect(readFileSync(join(dir, "odd.asy")).equals(ODD)).toBe(true);
});
