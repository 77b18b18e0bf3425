// Every kind of document with a file follows its file in the real window:
// a netlist, a schematic, a block view of a sheet, a symbol and a results
// view each reload when another program rewrites their file and they hold
// nothing of the user's, and ask before Ctrl+S would replace another
// program's change. A replaced results file never mixes two runs in one
// plot. A .asc holding another kind's text is refused as `ostrel check`
// refuses it, and nothing is written into it.
import { execFileSync, spawn } from "node:child_process";
import { cpSync, mkdtempSync, readFileSync, statSync, utimesSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { afterAll, afterEach, beforeAll, expect, it } from "vitest";
import { DEMO_RC } from "../src/documents/demo";
import { inspect, KEY, pageReady, press, rootShot, runFromPalette, shot, shotOnFailure, tabTitles, waitFor, type InspectedDoc } from "./helpers";
import { launch, removeDir, type Launched } from "./launcher";
import { hasXdotool, realPointer, type Pointer } from "./pointer";
import { activeWave, addTraces, ostrelBinary, writeRaw } from "./waveHelpers";

const usable = hasXdotool();
const examples = join(__dirname, "../../examples");
const dir = mkdtempSync(join(tmpdir(), "velmora-e2e-kinds-"));
const answers = join(dir, "answers.json");
const queued: unknown[] = [];
let app: Launched;
let xp: Pointer;

const SYMBOL = "Version 4\nSymbolType CELL\nLINE Normal 0 0 32 0\nLINE Normal 32 0 32 32\nPIN 0 0 NONE 8\nPINATTR PinName a\nPINATTR SpiceOrder 1\n";
const PLT = (expr: string) =>
  `[Transient Analysis]\n{\n   Npanes: 1\n   {\n      traces: 1 {524290,0,"${expr}"}\n      X: ('m',0,0,0.0005,0.005)\n      Y[0]: (' ',1,-0.1,0.1,1.1)\n      Y[1]: ('_',0,1e+308,0,-1e+308)\n      Log: 0 0 0\n   }\n}\n`;
const RC = (stop: string) => `* rc\nV1 in 0 PULSE(0 1 0 1u 1u 1m 2m)\nR1 in out 1k\nC1 out 0 100n\n.tran 0 ${stop} 0 10u\n.end\n`;

beforeAll(async () => {
  if (!usable) return;
  writeFileSync(join(dir, "n.cir"), "* n\nR1 1 0 1k\n.op\n.end\n");
  writeFileSync(join(dir, "s.asc"), DEMO_RC);
  writeFileSync(join(dir, "y.asy"), SYMBOL);
  cpSync(join(examples, "projects/hierarchy"), join(dir, "hierarchy"), { recursive: true });
  writeFileSync(join(dir, "rc.cir"), RC("2m"));
  execFileSync(ostrelBinary(), ["run", join(dir, "rc.cir")], { stdio: "ignore" });
  writeFileSync(join(dir, "rc.plt"), PLT("V(out)"));
  writeFileSync(answers, "[]");
  app = await launch({ files: ["n.cir", "s.asc", "y.asy", "hierarchy/top.asc", "rc.raw"].map((f) => join(dir, f)), env: { VELMORA_DIALOG_ANSWERS: answers } });
  await pageReady(app.session, 60_000);
  await app.session.windowRect({ width: 1400, height: 900 });
  await waitFor(async () => (await tabTitles(app.session)).length === 5, "every document open", 60_000);
  xp = await realPointer(app.session);
  // The block's sheet, opened from the Project tree for X1, as a person opens it.
  await clickTab("top.asc");
  const row = await waitFor(
    () =>
      app.session.execute<{ x: number; y: number } | null>(
        "const r = [...document.querySelectorAll('[role=tree][aria-label=Project] [role=treeitem]')].find((e) => e.querySelector('.vm-tree-label')?.textContent === 'X1'); if (!r) return null; const b = r.getBoundingClientRect(); return { x: b.left + 30, y: b.top + b.height / 2 };",
      ),
    "X1 in the Project tree",
    30_000,
  );
  await xp.click(row!.x, row!.y);
  await waitFor(async () => (await docs()).some((d) => d.title === "halver.asc [X1]"), "the block's sheet", 30_000);
}, 180_000);

afterEach(shotOnFailure("kinds", () => app));
afterAll(async () => {
  await app?.stop();
  removeDir(dir);
});

const docs = async (): Promise<InspectedDoc[]> => (await inspect(app.session))?.docs ?? [];
const docNamed = async (title: string) => (await docs()).find((d) => d.title === title);
const dialogText = () => app.session.execute<string>("return document.querySelector('.vm-dialog')?.textContent ?? '';");
const toasts = () => app.session.execute<string[]>("return [...document.querySelectorAll('.vm-toast')].map((e) => e.textContent);");

async function clickTab(title: string): Promise<void> {
  const r = await app.session.execute<{ x: number; y: number }>(
    "const t = [...document.querySelectorAll('.vm-tab')].find((e) => e.querySelector('.vm-tab-title')?.textContent === arguments[0]); const r = t.getBoundingClientRect(); return { x: r.left + r.width / 2, y: r.top + r.height / 2 };",
    title,
  );
  await xp.click(r.x, r.y);
  await waitFor(async () => {
    const st = (await inspect(app.session))!;
    return st.docs.find((d) => d.id === st.active)?.title === title;
  }, `${title} active`);
}

/** The user switches to another program and back: the window looks at its files again. */
function focusAwayAndBack(): void {
  const env = { ...process.env, ...app.env };
  const other = spawn("xmessage", ["-title", "another-program", "-geometry", "+0+0", "another program"], { env, stdio: "ignore" });
  try {
    execFileSync("xdotool", ["search", "--sync", "--onlyvisible", "--name", "another-program", "windowfocus", "--sync"], { env });
    execFileSync("xdotool", ["search", "--sync", "--onlyvisible", "--name", "Velmora", "windowfocus", "--sync"], { env });
  } finally {
    other.kill();
  }
}

/**
 * Another program writes the file; with `keepTime` as `cp -p` does from a
 * copy bearing the file's own time to the nanosecond, so only the size tells.
 */
function writeOutside(path: string, text: string, keepTime = false): void {
  if (keepTime) {
    writeFileSync(`${path}.theirs`, text);
    execFileSync("touch", ["-r", path, `${path}.theirs`]);
    execFileSync("cp", ["-p", `${path}.theirs`, path]);
    return;
  }
  writeFileSync(path, text);
  const later = new Date(Date.now() + 2000);
  utimesSync(path, later, later);
}

/** Edits a drawing as a person does: a click on its canvas, Ctrl+A, Delete. */
async function clearDrawing(canvas: string): Promise<void> {
  const r = await app.session.execute<{ x: number; y: number }>(
    "const c = [...document.querySelectorAll(arguments[0])].find((e) => e.getBoundingClientRect().width > 0); const r = c.getBoundingClientRect(); return { x: r.left + 12, y: r.top + 12 };",
    canvas,
  );
  await xp.click(r.x, r.y);
  await press(app.session, "a", KEY.control);
  await press(app.session, "\uE017");
}

const count = (d: InspectedDoc | undefined, key: string) => Number(d?.summary[key] ?? NaN);
interface Kind {
  title: string;
  file: string;
  /** Another program's version of the file, and what the tab then shows of it. */
  theirs: string;
  shows(d: InspectedDoc | undefined): boolean;
  edit(): Promise<void>;
  keepTime?: boolean;
}
const kinds: Kind[] = [
  {
    title: "n.cir", file: "n.cir", theirs: "* n\nR1 1 0 2k\nR2 1 0 3k\n.op\n.end\n", keepTime: true,
    shows: (d) => count(d, "lines") >= 5,
    edit: async () => {
      const editor = await waitFor(() => app.session.find(".vm-netlist .cm-content"), "the netlist editor");
      await editor.click();
      await editor.sendKeys("* mine" + KEY.enter);
    },
  },
  {
    title: "s.asc", file: "s.asc", theirs: "Version 4\nSHEET 1 880 680\nWIRE 0 0 96 0\n",
    shows: (d) => count(d, "wires") === 1 && count(d, "symbols") === 0,
    edit: () => clearDrawing(".sch-canvas"),
  },
  {
    title: "halver.asc [X1]", file: "hierarchy/halver.asc", theirs: "", keepTime: true,
    shows: (d) => count(d, "wires") === 1 + originalWires,
    edit: () => clearDrawing(".sch-canvas"),
  },
  {
    title: "y.asy", file: "y.asy", theirs: SYMBOL + "LINE Normal 32 32 0 32\n",
    shows: (d) => count(d, "items") === 4,
    edit: () => clearDrawing(".vm-symbol-editor .sch-canvas"),
  },
];
let originalWires = 0;

it.skipIf(!usable).each(kinds)("a clean $title reloads when another program rewrites its file", async (k) => {
  const path = join(dir, k.file);
  if (k.file === "hierarchy/halver.asc") {
    // One more wire than the sheet has, in another program's copy of it.
    originalWires = count(await docNamed(k.title), "wires");
    k.theirs = readFileSync(path, "utf8") + "WIRE 400 400 480 400\n";
  }
  await clickTab(k.title);
  expect((await docNamed(k.title))?.dirty).toBe(false);
  writeOutside(path, k.theirs, k.keepTime);
  focusAwayAndBack();
  await waitFor(async () => k.shows(await docNamed(k.title)), `${k.title} showing the file as it now is`, 30_000);
  expect((await docNamed(k.title))?.dirty).toBe(false);
  expect(await dialogText()).toBe("");
  await shot(app.session, `kinds-reloaded-${k.file.replace(/\W+/g, "-")}`);
});

it.skipIf(!usable)("a results view reloads when another run rewrites its file", async () => {
  await clickTab("rc.raw");
  const before = (await activeWave(app.session)).summary.points;
  writeFileSync(join(dir, "rc.cir"), RC("5m"));
  execFileSync(ostrelBinary(), ["run", join(dir, "rc.cir")], { stdio: "ignore" });
  focusAwayAndBack();
  const after = await waitFor(async () => {
    const p = (await activeWave(app.session)).summary.points;
    return p !== before ? p : null;
  }, "the new run's points", 30_000);
  expect(after).toBeGreaterThan(before);
  await shot(app.session, "kinds-reloaded-results");
});

it.skipIf(!usable)("the plot settings beside results follow their file, and a save of them asks before replacing another program's", async () => {
  await clickTab("rc.raw");
  const traces = async () => (await activeWave(app.session)).summary.traces;
  expect(await traces()).toEqual(["V(out)"]);
  const plt = join(dir, "rc.plt");
  writeOutside(plt, PLT("V(in)"));
  focusAwayAndBack();
  await waitFor(async () => JSON.stringify(await traces()) === JSON.stringify(["V(in)"]), "the plot settings as the file now holds them", 30_000);
  // A trace of the user's, then another program's change, then a save of the plot settings.
  await addTraces(app.session, "V(out)");
  const theirs = PLT("I(R1)");
  writeOutside(plt, theirs);
  queued.push(plt);
  writeFileSync(answers, JSON.stringify(queued));
  await runFromPalette(app.session, "Save Plot Settings As…");
  await waitFor(async () => (await dialogText()).includes("rc.plt changed on disk since it was read. Replace it with yours?"), "the question before the save");
  await shot(app.session, "kinds-asks-plot-settings");
  await press(app.session, KEY.escape);
  await waitFor(async () => (await dialogText()) === "", "the question to close");
  expect(readFileSync(plt, "utf8")).toBe(theirs);
});

it.skipIf(!usable).each(kinds)("an edit of $title then Ctrl+S asks before replacing another program's change", async (k) => {
  const path = join(dir, k.file);
  await clickTab(k.title);
  await k.edit();
  await waitFor(async () => (await docNamed(k.title))?.dirty, `${k.title} edited`);
  const theirs = readFileSync(path, "utf8") + (k.file.endsWith(".cir") ? "* theirs\n" : "TEXT 0 200 Left 2 ;theirs\n");
  writeOutside(path, theirs);
  await press(app.session, "s", KEY.control);
  const name = k.file.split("/").pop()!;
  await waitFor(async () => (await dialogText()).includes(`${name} changed on disk since it was read. Replace it with yours?`), "the question before the save");
  await shot(app.session, `kinds-asks-${k.file.replace(/\W+/g, "-")}`);
  await press(app.session, KEY.escape);
  await waitFor(async () => (await dialogText()) === "", "the question to close");
  expect(readFileSync(path, "utf8")).toBe(theirs);
  expect((await docNamed(k.title))?.dirty).toBe(true);
});

it.skipIf(!usable)("refuses a .asc holding a netlist's or a symbol's text in ostrel check's words, writing nothing", async () => {
  const cases = [
    ["net2.asc", "* a netlist\nR1 1 0 1k\nV1 1 0 1\n.op\n.end\n"],
    ["sym2.asc", SYMBOL],
  ];
  for (const [name, text] of cases) {
    const path = join(dir, name);
    writeFileSync(path, text);
    let words = "";
    try {
      execFileSync(ostrelBinary(), ["check", path], { stdio: "pipe" });
    } catch (e) {
      words = String((e as { stderr?: Buffer }).stderr ?? "").trim().replace(/^ostrel: /, "");
    }
    expect(words).toMatch(/: is not a schematic \(/);
    queued.push([path]);
    writeFileSync(answers, JSON.stringify(queued));
    await app.session.execute("document.activeElement && document.activeElement.blur && document.activeElement.blur();");
    await press(app.session, "o", KEY.control);
    await waitFor(async () => (await toasts()).some((t) => t.includes(`Couldn't open ${name}: ${words}`)), `the refusal of ${name}`, 30_000);
    await shot(app.session, `kinds-refused-${name.replace(".", "-")}`);
    rootShot(`kinds-refused-${name.replace(".", "-")}`);
    expect((await tabTitles(app.session)).some((t) => t === name)).toBe(false);
    expect(readFileSync(path, "utf8")).toBe(text);
  }
});

it.skipIf(!usable)("never shows two runs in one plot when a results file is replaced by one of the same length", async () => {
  // About 70 MB: above the size read column by column.
  const big = join(dir, "swap.raw");
  const names = Array.from({ length: 14 }, (_, i) => `V(s${i + 1})`);
  const points = 1_100_000;
  writeRaw(big, points, names, (v) => v + 1);
  queued.push([big]);
  writeFileSync(answers, JSON.stringify(queued));
  await app.session.execute("document.activeElement && document.activeElement.blur && document.activeElement.blur();");
  await press(app.session, "o", KEY.control);
  await waitFor(async () => {
    const s = await inspect(app.session);
    return s?.docs.find((d) => d.id === s.active)?.path === big;
  }, "swap.raw to open", 60_000);
  await waitFor(() => app.session.execute<boolean>("return !!document.querySelector('.wv-root canvas')"), "the plot");
  await addTraces(app.session, "V(s1)");
  const starts = async () => (await activeWave(app.session)).summary as unknown as { columnStarts: Record<string, number>; generation: number };
  expect((await starts()).columnStarts["V(s1)"]).toBe(1);
  // Another run of the same length, each value changed, replaces the file in place.
  const size = statSync(big).size;
  writeRaw(big, points, names, (v) => 10 * (v + 1));
  expect(statSync(big).size).toBe(size);
  // Added as addTraces does, without its wait: columns read again count as requests too.
  await app.session.execute("document.querySelector('.wv-root').focus();");
  await press(app.session, "a");
  await waitFor(() => app.session.find(".wv-add-traces .wv-expr"), "the Add Traces dialog");
  await app.session.execute(
    `const el = document.querySelector('.wv-add-traces .wv-expr');
     Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value').set.call(el, arguments[0]);
     el.dispatchEvent(new Event('input', { bubbles: true }));`,
    "V(s2)",
  );
  await press(app.session, KEY.enter);
  const now = await waitFor(async () => {
    const s = await starts();
    return s.columnStarts["V(s2)"] !== undefined && s.columnStarts["V(s1)"] !== undefined ? s : null;
  }, "both traces' columns");
  // Both traces are of the new run: the file was read anew, the first trace's column with it.
  expect([now!.columnStarts["V(s1)"], now!.columnStarts["V(s2)"], now!.generation]).toEqual([10, 20, 1]);
  await shot(app.session, "kinds-one-run-per-plot");
});
