// The netlist editor in the real window: edits keep the file's encoding and
// line ends, the live check marks mistakes, completion and hover explain
// statements, go to definition follows includes, the composers and "Create
// Symbol" write what the engine reads back, and the editor keeps its own
// keys. Screenshots and typing and opening times are reported.
import { existsSync, mkdtempSync, readFileSync, writeFileSync } from "node:fs";
import { loadavg, tmpdir } from "node:os";
import { join } from "node:path";
import { afterAll, afterEach, beforeAll, expect, it } from "vitest";
import { inspect, invoke, KEY, pageReady, press, rootShot, runFromPalette, shot, shotsDir, waitFor, type InspectedDoc } from "./helpers";
import { launch, removeDir, type Launched } from "./launcher";
import type { Session } from "./webdriver";

interface NetSummary {
  lines: number;
  encoding: string;
  eol: string;
  problems: number;
  cursorLine: number;
}

const WIDE = "* wide\r\nR1 a 0 1k\r\nV1 a 0 1\r\n.op\r\n.end\r\n";
const MAIN = "* main\n.include sub.lib\n.lib s.lib tt\nV1 in 0 1\nX1 in out amp\nR2 out 0 1k\n.tran 1m\n.end\n";
const SUB = "* amp\n.subckt amp in out\nR1 in out 10k\nC1 out 0 1n\n.ends amp\n";
const SLIB = "* corners\n.lib tt\n.param rtt=1k\n.endl tt\n";
const TRAN = "* rc\nV1 in 0 SINE(0 1 1k)\nR1 in out 1k\nC1 out 0 1u\n.tran 0 1m\n.end\n";

let app: Launched;
const dir = mkdtempSync(join(tmpdir(), "velmora-e2e-net-"));
const figures: Record<string, unknown> = {};
const file = (name: string) => join(dir, name);

function bigNetlist(lines: number): string {
  const out = ["* big"];
  for (let i = 1; out.length < lines - 2; i++) out.push(`R${i} n${i} n${i + 1} ${(i % 97) + 1}k`);
  out.push(".op", ".end");
  return out.join("\n") + "\n";
}

beforeAll(async () => {
  writeFileSync(file("wide.cir"), Buffer.from(WIDE, "utf16le"));
  writeFileSync(file("main.cir"), MAIN);
  writeFileSync(file("sub.lib"), SUB);
  writeFileSync(file("s.lib"), SLIB);
  writeFileSync(file("tran.cir"), TRAN);
  writeFileSync(file("big.cir"), bigNetlist(10_000));
  // About 5 MB once in UTF-16LE.
  writeFileSync(file("huge.cir"), Buffer.from(bigNetlist(100_000).replace(/\n/g, "\r\n"), "utf16le"));
  app = await launch({ files: [file("wide.cir")] });
  await pageReady(app.session, 60_000);
});

afterAll(async () => {
  await app?.stop();
  figures.load = loadavg().map((l) => l.toFixed(2)).join(" ");
  writeFileSync(join(shotsDir(), "netlist-figures.json"), JSON.stringify(figures, null, 2));
  console.log(JSON.stringify(figures));
  removeDir(dir);
});

afterEach(async (ctx) => {
  if (ctx.task.result?.state !== "fail") return;
  await shot(app.session, `netlist-failed-${ctx.task.name.slice(0, 24).replace(/\W+/g, "-")}`).catch(() => undefined);
  for (let i = 0; i < 3; i++) await press(app.session, KEY.escape).catch(() => undefined);
});

async function active(s: Session): Promise<InspectedDoc & { summary: NetSummary }> {
  const state = (await inspect(s))!;
  return state.docs.find((d) => d.id === state.active) as InspectedDoc & { summary: NetSummary };
}

async function openFile(s: Session, path: string, ms = 30_000): Promise<void> {
  const name = path.split("/").pop()!;
  // An open file is shown by clicking its tab, as a person does.
  const tab = await s.execute<{ x: number; y: number } | null>(
    "const t = [...document.querySelectorAll('.vm-tab-title')].find((e) => e.textContent === arguments[0]); if (!t) return null; const b = t.getBoundingClientRect(); return { x: Math.round(b.left + b.width / 2), y: Math.round(b.top + b.height / 2) };",
    name,
  );
  if (tab) await s.actions("pointer", [{ type: "pointerMove", x: tab.x, y: tab.y, origin: "viewport" }, { type: "pointerDown", button: 0 }, { type: "pointerUp", button: 0 }]);
  else await s.execute("window.dispatchEvent(new CustomEvent('ostrel:open', { detail: arguments[0] }));", path);
  await waitFor(async () => (await active(s))?.title === name, `${name} to be the active tab`, ms);
  await waitFor(() => s.execute<boolean>("return !!document.querySelector('.vm-netlist .cm-content');"), "the editor", ms);
}

// Puts the cursor at the end of a line (counted from 1) by clicking it, as a person does.
async function toLineEnd(s: Session, line: number): Promise<void> {
  const r = await s.execute<{ x: number; y: number }>(
    "const l = document.querySelectorAll('.vm-netlist .cm-line')[arguments[0] - 1]; const b = l.getBoundingClientRect(); return { x: Math.round(b.left + 4), y: Math.round(b.top + b.height / 2) };",
    line,
  );
  await s.actions("pointer", [{ type: "pointerMove", x: r.x, y: r.y, origin: "viewport" }, { type: "pointerDown", button: 0 }, { type: "pointerUp", button: 0 }]);
  await waitFor(async () => (await active(s)).summary.cursorLine === line, `the cursor on line ${line}`);
  await press(s, "\uE010"); // End
}

function type(s: Session, text: string): Promise<unknown> {
  return s.actions("key", [...text].flatMap((k) => [{ type: "keyDown" as const, value: k }, { type: "keyUp" as const, value: k }]));
}

const lineTexts = (s: Session) => s.execute<string[]>("return [...document.querySelectorAll('.vm-netlist .cm-line')].map((l) => l.textContent);");

it("saves a UTF-16LE CRLF netlist edited in one line as UTF-16LE CRLF with only that line changed", async () => {
  const s = app.session;
  await waitFor(() => s.execute<boolean>("return !!document.querySelector('.vm-netlist .cm-content');"), "the editor", 30_000);
  expect((await active(s)).summary).toMatchObject({ encoding: "utf-16le", eol: "crlf" });
  const before = readFileSync(file("wide.cir"));
  await toLineEnd(s, 2);
  await type(s, "0");
  await press(s, "s", KEY.control);
  await waitFor(() => !readFileSync(file("wide.cir")).equals(before), "the netlist saved");
  const after = readFileSync(file("wide.cir"));
  expect(after.subarray(0, 2).equals(before.subarray(0, 2))).toBe(true);
  const a = before.toString("utf16le").split("\r\n");
  const b = after.toString("utf16le").split("\r\n");
  expect(b.length).toBe(a.length);
  expect(b.filter((l, i) => l !== a[i])).toEqual(["R1 a 0 1k0"]);
});

it("marks a misspelt element after the check delay; .tr offers .tran, a model card its parameters, and hovering .tran explains it", async () => {
  const s = app.session;
  await openFile(s, file("main.cir"));
  await toLineEnd(s, 6);
  await press(s, KEY.enter);
  await type(s, "Rbad out");
  await waitFor(() => s.execute<boolean>("return !!document.querySelector('.vm-netlist .cm-lintRange-error');"), "a lint mark", 20_000);
  await press(s, KEY.enter);
  await type(s, ".tr");
  // The texts of the open completion list's items (or of a part of each), once it shows.
  const offers = (part: string, what: string) =>
    waitFor(async () => {
      const texts = await s.execute<string[]>(`return [...document.querySelectorAll('.cm-tooltip-autocomplete li ${part}')].map((e) => e.textContent);`);
      return texts.length ? texts : null;
    }, what);
  const offered = await offers(".cm-completionLabel", "the completion list");
  expect(offered).toContain(".tran");
  await shot(s, "netlist-lint-completion");
  figures.lintCompletionRoot = rootShot("netlist-lint-completion");
  await press(s, KEY.escape);
  // A model card's parameters come from the simulator's schema, with their defaults and units.
  await press(s, KEY.enter);
  await type(s, ".model qn NPN(va");
  const params = await offers("", "the model parameters");
  expect(params).toContain("vafdefault inf V");
  await shot(s, "netlist-model-completion");
  await press(s, KEY.escape);
  // Hovering the .tran statement further down.
  const at = await s.execute<{ x: number; y: number }>(
    `const line = [...document.querySelectorAll('.vm-netlist .cm-line')].find((l) => l.textContent.startsWith('.tran 1m'));
     const r = document.createRange(); r.setStart(line.firstChild.firstChild || line.firstChild, 2); r.setEnd(line.firstChild.firstChild || line.firstChild, 3);
     const b = r.getBoundingClientRect(); return { x: Math.round(b.left + b.width / 2), y: Math.round(b.top + b.height / 2) };`,
  );
  await s.actions("pointer", [{ type: "pointerMove", x: at.x, y: at.y, origin: "viewport" }, { type: "pause", duration: 100 }, { type: "pointerMove", x: at.x + 1, y: at.y, origin: "viewport" }]);
  const hover = await waitFor(async () => s.execute<string | null>("const t = document.querySelector('.cm-tooltip-hover'); return t && t.textContent;"), "the hover explanation");
  expect(hover).toMatch(/^\.tran[^]*Time-domain simulation from t=0/);
  await shot(s, "netlist-hover");
  // The pointer leaves, and the lines typed for this check are taken back.
  await s.actions("pointer", [{ type: "pointerMove", x: 5, y: 5, origin: "viewport" }]);
  await waitFor(async () => !(await s.execute<boolean>("return !!document.querySelector('.cm-tooltip-hover');")), "the hover to close");
  for (let i = 0; i < 20 && (await active(s)).summary.lines !== 9; i++) await press(s, "z", KEY.control);
  expect(await lineTexts(s)).toEqual(MAIN.split("\n"));
});

it("gives Ctrl+/ to the cheat sheet and keeps F3 in the focused editor", async () => {
  const s = app.session;
  await toLineEnd(s, 6);
  await press(s, "/", KEY.control);
  await waitFor(() => s.execute<boolean>("return !!document.querySelector('.vm-cheat-float');"), "the cheat sheet");
  expect((await lineTexts(s))[5]).toBe("R2 out 0 1k");
  // Ctrl+F is the editor's own Find: the sheet lists it once.
  const titles = await s.execute<string[]>("return [...document.querySelectorAll('.vm-cheat-float .vm-cheat-row > span:first-child')].map((e) => e.textContent);");
  expect(titles.filter((t) => t === "Find")).toHaveLength(1);
  await press(s, "/", KEY.control);
  await waitFor(async () => !(await s.execute<boolean>("return !!document.querySelector('.vm-cheat-float');")), "the cheat sheet closed");
  // F3 finds the next match of the search panel's query.
  await press(s, "f", KEY.control);
  await waitFor(() => s.execute<boolean>("return !!document.querySelector('.cm-search input');"), "the search panel");
  await type(s, "out");
  await press(s, KEY.escape);
  await toLineEnd(s, 1);
  await press(s, "\uE033"); // F3
  await waitFor(async () => (await active(s)).summary.cursorLine === 5, "the next match, on line 5");
  await press(s, "\uE033");
  await waitFor(async () => (await active(s)).summary.cursorLine === 6, "the match after, on line 6");
});

it("goes to the .subckt line of the included file from a subcircuit call", async () => {
  const s = app.session;
  await toLineEnd(s, 5);
  await press(s, "\uE012"); // Left: the cursor ends up in "amp"
  await press(s, "\uE03C"); // F12
  await waitFor(async () => (await active(s)).title === "sub.lib", "sub.lib to open");
  await waitFor(async () => (await active(s)).summary.cursorLine === 2, "the cursor on the .subckt line");
});

it("writes an .asy for a subcircuit that the engine reads back with the ports as pins", async () => {
  const s = app.session;
  await runFromPalette(s, "Create Symbol for Subcircuit");
  await waitFor(() => existsSync(file("amp.asy")), "amp.asy");
  const sym = await invoke<{ items: { type: string; attrs?: { key: string; value: string }[] }[] }>(s, "engine", { cmd: "symbol_read", args: { path: file("amp.asy") } });
  const pins = sym.items.filter((i) => i.type === "pin").map((p) => p.attrs?.find((a) => a.key === "PinName")?.value);
  figures.symbolPins = pins;
  expect(pins).toEqual(["in", "out"]);
});

it("inserts a .meas line from its composer that the engine checks clean; .lib s.lib tt finds its section", async () => {
  const s = app.session;
  await openFile(s, file("main.cir"));
  await toLineEnd(s, 7);
  await runFromPalette(s, ".meas Statement…");
  await waitFor(() => s.execute<boolean>("return !!document.querySelector('code[aria-label=Directive]');"), "the composer");
  const line = await s.execute<string>("return document.querySelector('code[aria-label=Directive]').textContent;");
  await (await s.find(".vm-btn.primary")).click();
  await waitFor(async () => (await lineTexts(s)).includes(line), "the .meas line in the text");
  await press(s, "s", KEY.control);
  await waitFor(() => readFileSync(file("main.cir"), "utf8").includes(line), "the netlist saved");
  const text = readFileSync(file("main.cir"), "utf8");
  const check = await invoke<{ message: string; line?: number }[]>(s, "engine", { cmd: "netlist_check", args: { path: file("main.cir"), text, library: false } });
  figures.measLine = line;
  figures.check = check;
  const lineNo = text.split("\n").indexOf(line) + 1;
  const diags = check;
  expect(diags.filter((d) => d.line === lineNo)).toEqual([]);
  expect(diags.filter((d) => /not found/i.test(d.message))).toEqual([]);
});

// A press and release of the left button at the middle of an element, as a person clicks.
async function clickOn(s: Session, css: string): Promise<void> {
  const r = (await waitFor(
    () => s.execute<{ x: number; y: number } | null>("const e = document.querySelector(arguments[0]); if (!e) return null; const b = e.getBoundingClientRect(); return { x: Math.round(b.left + b.width / 2), y: Math.round(b.top + b.height / 2) };", css),
    css,
  ))!;
  await s.actions("pointer", [{ type: "pointerMove", x: r.x, y: r.y, origin: "viewport" }, { type: "pointerDown", button: 0 }, { type: "pointerUp", button: 0 }]);
}

it("edits the .tran line with the ribbon's Analysis composer, and the live check stays clean", async () => {
  const s = app.session;
  await openFile(s, file("tran.cir"));
  await toLineEnd(s, 5);
  await clickOn(s, '.vm-rb-btn[data-command="net.helpAnalysis"]');
  await waitFor(() => s.execute<boolean>("return document.querySelector('.vm-dialog-title')?.textContent === 'Configure analysis';"), "the analysis dialog");
  await clickOn(s, ".vm-dialog input[aria-label='Stop time']");
  await press(s, "a", KEY.control);
  await type(s, "10m");
  await shot(s, "netlist-analysis-composer");
  await clickOn(s, ".vm-dialog .vm-btn.primary");
  await waitFor(async () => (await lineTexts(s))[4] === ".tran 0 10m", "the .tran line edited");
  expect(await lineTexts(s)).toEqual(TRAN.replace(".tran 0 1m", ".tran 0 10m").split("\n"));
  // The check runs after its delay; the edited line gives it nothing to mark.
  await new Promise((r) => setTimeout(r, 1500));
  expect((await active(s)).summary.problems).toBe(0);
  expect(await s.execute<boolean>("return !!document.querySelector('.vm-netlist .cm-lintRange');")).toBe(false);
  await shot(s, "netlist-analysis-edited");
});

it("types into a 10,000-line netlist while checks run and opens a 5 MB UTF-16LE netlist", async () => {
  const s = app.session;
  await openFile(s, file("big.cir"));
  await toLineEnd(s, 3);
  // From the key to the frame that shows its character (the frame's callback),
  // and to the first task after that frame, once it is drawn; the checks sent
  // meanwhile are counted.
  await s.execute(
    `window.__keys = []; window.__drawn = []; window.__checks = 0;
     const content = document.querySelector('.vm-netlist .cm-content'); let pressed = 0;
     window.addEventListener('keydown', () => { pressed = performance.now(); }, true);
     new MutationObserver(() => {
       const at = pressed; if (!at) return; pressed = 0;
       requestAnimationFrame(() => { window.__keys.push(performance.now() - at); setTimeout(() => window.__drawn.push(performance.now() - at), 0); });
     }).observe(content, { childList: true, subtree: true, characterData: true });
     const h = window.webkit.messageHandlers.velmora; const post = h.postMessage.bind(h);
     h.postMessage = (m) => { if (m && m.args && m.args.cmd === 'netlist_check') window.__checks++; return post(m); };`,
  );
  // Every third key follows a pause longer than the check delay, so checks
  // are sent and answered while the typing goes on.
  for (let i = 0; i < 36; i++) {
    await type(s, "x");
    await new Promise((r) => setTimeout(r, i % 3 === 2 ? 400 : 120));
  }
  await new Promise((r) => setTimeout(r, 200));
  const { keys, drawn, checks } = await s.execute<{ keys: number[]; drawn: number[]; checks: number }>("return { keys: window.__keys, drawn: window.__drawn, checks: window.__checks };");
  const q = (xs: number[], p: number) => [...xs].sort((x, y) => x - y)[Math.min(xs.length - 1, Math.floor(p * xs.length))];
  figures.keystrokeToPaint = { samples: keys.length, medianMs: q(keys, 0.5), p95Ms: q(keys, 0.95), drawnMedianMs: q(drawn, 0.5), checksSent: checks };
  expect(keys.length).toBeGreaterThan(25);
  expect(checks).toBeGreaterThan(5);

  const opened = await s.executeAsync<number>(
    `const done = arguments[arguments.length - 1]; const t0 = performance.now();
     window.dispatchEvent(new CustomEvent('ostrel:open', { detail: arguments[0] }));
     const poll = () => {
       const tab = document.querySelector('.vm-tab.active .vm-tab-title');
       const lines = document.querySelectorAll('.vm-netlist .cm-line');
       if (tab && tab.textContent === 'huge.cir' && lines.length > 10 && lines[0].textContent === '* big') requestAnimationFrame(() => done(performance.now() - t0));
       else if (performance.now() - t0 > 30000) done(-1);
       else requestAnimationFrame(poll);
     };
     poll();`,
    file("huge.cir"),
  );
  figures.open5MbUtf16Ms = opened;
  figures.hugeBytes = readFileSync(file("huge.cir")).length;
  expect(opened).toBeGreaterThan(0);
});
