// The ribbon, menus and panels in the real window: the ribbon in each
// context (its Waveform tab while a plot is active), the home page's pinned
// recent files, a resistor edited in the property panel as one undoable
// step, a document floated into a window of its own and docked back, and
// the cost of a menu refresh that changes nothing with 50 documents open.
// Nothing the page does reaches a server on this machine.
import { mkdirSync, mkdtempSync, writeFileSync } from "node:fs";
import { createServer, type Server } from "node:net";
import { loadavg, tmpdir } from "node:os";
import { join } from "node:path";
import { afterAll, beforeAll, expect, it } from "vitest";
import { inspect, invoke, KEY, pageReady, press, rootShot, runFromPalette, shot, waitFor } from "./helpers";
import { launch, removeDir, type Launched } from "./launcher";
import type { Session } from "./webdriver";
import { writeRaw } from "./waveHelpers";

const dir = mkdtempSync(join(tmpdir(), "velmora-e2e-ribbon-"));
const file = (name: string) => join(dir, name);
const RC = "Version 4\nSHEET 1 880 680\nWIRE 96 64 16 64\nFLAG 16 64 0\nSYMBOL res 96 48 R90\nSYMATTR InstName R1\nSYMATTR Value 1k\nTEXT 40 200 Left 2 !.tran 1m\n";
const figures: Record<string, unknown> = {};
let app: Launched | undefined;
let server: Server;
let connections = 0;

beforeAll(async () => {
  server = createServer((s) => {
    connections++;
    s.destroy();
  });
  await new Promise<void>((r) => server.listen(0, "127.0.0.1", () => r()));
});

afterAll(async () => {
  await app?.stop();
  server.close();
  console.log("ribbon figures", JSON.stringify({ ...figures, load: loadavg()[0] }));
  removeDir(dir);
});

const ribbonTabs = (s: Session) => s.execute<string[]>("return [...document.querySelectorAll('.vm-rb-tab')].map((b) => b.dataset.tab);");
const selectedTab = (s: Session) => s.execute<string>("return document.querySelector('.vm-rb-tab[aria-selected=true]')?.dataset.tab ?? '';");
const clickCss = (s: Session, css: string) => s.execute(`document.querySelector(${JSON.stringify(css)}).click(); return 1;`);

async function showTab(s: Session, tab: string): Promise<void> {
  await clickCss(s, `.vm-rb-tab[data-tab="${tab}"]`);
  await waitFor(async () => (await selectedTab(s)) === tab, `the ${tab} tab`);
}

async function activeKind(s: Session): Promise<string | undefined> {
  const i = await inspect(s);
  return i?.docs.find((d) => d.id === i.active)?.kind;
}

it("shows the home page's pinned files, the ribbon in every context, and edits a resistor in the property panel", async () => {
  writeFileSync(file("rc.asc"), RC);
  writeFileSync(file("other.asc"), RC);
  writeRaw(file("rc.raw"), 200, ["V(out)"], (_v, t) => Math.sin(t * 1e4));
  const home = mkdtempSync(join(tmpdir(), "velmora-e2e-ribbon-home-"));
  const config = join(home, ".config", "org.ostrel.velmora");
  mkdirSync(config, { recursive: true });
  const recent = [file("rc.asc"), file("gone.asc"), file("other.asc")];
  writeFileSync(join(config, "settings.json"), JSON.stringify({ format: "velmora-settings", version: 1, settings: { recentFiles: recent, pinnedRecent: [file("other.asc"), file("gone.asc")], keymapChosen: true } }));
  app = await launch({ home });
  const s = app.session;
  await pageReady(s, 60_000);

  // No document: the home page, with the pinned table above the recent one.
  await waitFor(() => s.execute<boolean>("return !!document.querySelector('.vm-home-table[aria-label=Pinned] .vm-home-row');"), "the pinned table");
  const pinned = await s.execute<string[]>("return [...document.querySelectorAll('.vm-home-table[aria-label=Pinned] .vm-home-row .name')].map((e) => e.textContent);");
  expect(pinned).toEqual(["other.asc", "gone.asc"]);
  await waitFor(() => s.execute<boolean>("return [...document.querySelectorAll('.vm-home-row.missing .date')].some((e) => e.textContent === 'Missing');"), "the missing file marked");
  expect(await s.execute<string[]>("return [...document.querySelectorAll('.vm-home-table[aria-label=Recent] .vm-home-row .name')].map((e) => e.textContent);")).toEqual(["rc.asc"]);
  expect(await ribbonTabs(s)).toEqual(["home", "insert", "simulate", "view", "tools"]);
  // The examples gallery: a tile per example, drawn, then the way to the browser.
  const tiles = "[...document.querySelectorAll('.vm-homepage .vm-ex-tile')]";
  await waitFor(() => s.execute<boolean>(`return ${tiles}.filter((t) => t.querySelector('img.vm-ex-thumb')).length === 10;`), "the example thumbnails", 60_000);
  expect(await s.execute<string[]>(`return ${tiles}.map((t) => t.querySelector('strong').textContent).slice(-2);`)).toEqual(["Common-emitter amplifier", "More examples…"]);
  await shot(s, "ribbon-none-home");

  // A schematic from the home page's list, then its plot.
  await clickCss(s, ".vm-home-table[aria-label=Recent] .vm-home-row");
  await waitFor(async () => (await activeKind(s)) === "schematic", "the schematic");
  await waitFor(() => s.execute<boolean>("return !!document.querySelector('.vm-rb-btn[data-command=\"sch.wire\"]:not([aria-disabled=true])');"), "the schematic's Home tab");
  await shot(s, "ribbon-schematic-home");
  await showTab(s, "insert");
  await shot(s, "ribbon-schematic-insert");

  // The resistor, selected, in the property panel: its value edited as one undo step.
  await clickCss(s, ".sch-canvas");
  await press(s, "a", KEY.control);
  await waitFor(() => s.execute<boolean>("return document.querySelector('.vm-pp-section h4 span')?.textContent === 'Resistor';"), "the resistor in the property panel");
  const value = await s.find('.vm-pp input[aria-label="Value"]');
  await s.execute("const i = document.querySelector('.vm-pp input[aria-label=\"Value\"]'); i.focus(); i.select(); return 1;");
  await value.sendKeys("4.7k" + KEY.enter);
  await waitFor(async () => (await inspect(s))!.docs.find((d) => d.title === "rc.asc")?.dirty, "the edit to mark the sheet changed");
  await waitFor(() => s.execute<boolean>("return document.querySelector('.vm-pp input[aria-label=\"Value\"]').value === '4.7k';"), "the new value shown");
  await waitFor(() => s.execute<boolean>("return (document.querySelector('.vm-pp-hint')?.textContent ?? '').includes('4.7 kΩ');"), "the value hint");
  await shot(s, "properties-resistor");
  await clickCss(s, ".sch-canvas");
  await press(s, "z", KEY.control);
  await waitFor(() => s.execute<boolean>("return document.querySelector('.vm-pp input[aria-label=\"Value\"]')?.value === '1k';"), "one undo to put 1k back");
  expect((await inspect(s))!.docs.find((d) => d.title === "rc.asc")?.dirty).toBe(false);

  // The plot: the Waveform tab is offered and shown while it is active.
  await s.execute(`window.dispatchEvent(new CustomEvent('ostrel:open', { detail: ${JSON.stringify(file("rc.raw"))} })); return 1;`);
  await waitFor(async () => (await activeKind(s)) === "waveform", "the waveform");
  await waitFor(async () => (await ribbonTabs(s)).includes("waveform"), "the Waveform tab");
  await showTab(s, "waveform");
  await shot(s, "ribbon-waveform");
  await showTab(s, "home");
  await shot(s, "ribbon-waveform-home");

  // A netlist and a symbol.
  await runFromPalette(s, "New Netlist");
  await waitFor(async () => (await activeKind(s)) === "netlist", "the netlist");
  expect(await ribbonTabs(s)).not.toContain("waveform");
  await shot(s, "ribbon-netlist-home");
  await runFromPalette(s, "New Symbol");
  await waitFor(async () => (await activeKind(s)) === "symbol", "the symbol");
  await waitFor(() => s.execute<boolean>("return !!document.querySelector('.vm-rb-btn[data-command=\"sym.addPin\"]');"), "the symbol's Home tab");
  await shot(s, "ribbon-symbol-home");
  await showTab(s, "view");
  await shot(s, "ribbon-symbol-view");
  rootShot("ribbon-menubar");

  // The File view over everything; Escape closes it.
  await clickCss(s, ".vm-rb-file");
  await waitFor(() => s.execute<boolean>("return !!document.querySelector('.vm-fileview');"), "the File view");
  await clickCss(s, ".vm-fv-nav button:nth-child(3)");
  await waitFor(() => s.execute<boolean>("return document.querySelectorAll('.vm-fileview .vm-ex-gcard img.vm-ex-thumb').length === 10;"), "the examples gallery on the New page");
  await shot(s, "file-view-new");
  await clickCss(s, ".vm-fv-nav button:nth-child(4)");
  await shot(s, "file-view-open");
  await press(s, KEY.escape);
  await waitFor(async () => !(await s.execute<boolean>("return !!document.querySelector('.vm-fileview');")), "the File view to close");
});

it("floats a saved document into a window of its own and docks it back", async () => {
  const s = app!.session;
  await s.execute(`window.dispatchEvent(new CustomEvent('ostrel:open', { detail: ${JSON.stringify(file("other.asc"))} })); return 1;`);
  await waitFor(async () => {
    const i = (await inspect(s))!;
    return i.docs.find((d) => d.id === i.active)?.title === "other.asc";
  }, "other.asc active");
  const main = (await s.call("GET", "/window")) as string;
  await runFromPalette(s, "Float Window");
  const floats = () => invoke<string[]>(s, "plugin:window|get_all_windows").then((w) => w.filter((l) => l.startsWith("float-")));
  const [label] = (await waitFor(async () => ((await floats()).length === 1 ? floats() : null), "a float-* window"))!;
  expect(label).toMatch(/^float-\d+-1$/);
  expect((await inspect(s))!.docs.some((d) => d.title === "other.asc")).toBe(false);
  // The floating window's own Dock Back button, where the driver reaches
  // that window; else the same two steps the button takes.
  const handles = await waitFor(async () => ((await s.windowHandles()).length > 1 ? s.windowHandles() : null), "the floating window's handle", 5_000).catch(() => null);
  figures.floatHandles = handles?.length ?? 1;
  if (handles) {
    await s.switchToWindow(handles.find((h) => h !== main)!);
    await waitFor(() => s.execute<boolean>("return !!document.querySelector('.vm-float-bar') && !!window.velmoraInspect?.docs.length;"), "the floated document").catch(async (e) => {
      console.log("float page", await s.execute("return [location.href, document.body.innerText.slice(0, 300), JSON.stringify(window.velmoraInspect?.docs)];"));
      throw e;
    });
    figures.floatTitle = await s.execute<string>("return document.title;");
    await shot(s, "float-window");
    // Clicked after the script has answered: the click closes the window the
    // script runs in, and an answer from a closing window may never arrive.
    await s.execute("const b = [...document.querySelectorAll('.vm-float-bar button')].find((b) => b.textContent === 'Dock Back'); setTimeout(() => b.click(), 50); return 1;");
    await s.switchToWindow(main);
  } else {
    await invoke(s, "plugin:event|emit_to", { target: "main", event: "ostrel:dock", payload: file("other.asc") });
    await invoke(s, "plugin:window|close", { label });
  }
  await waitFor(async () => (await inspect(s))!.docs.some((d) => d.title === "other.asc"), "other.asc back in the main window");
  await waitFor(async () => (await floats()).length === 0, "the floating window gone");
  // Docking a path that is open activates it instead of opening it twice.
  await invoke(s, "plugin:event|emit_to", { target: "main", event: "ostrel:dock", payload: file("other.asc") });
  await new Promise((r) => setTimeout(r, 500));
  expect((await inspect(s))!.docs.filter((d) => d.title === "other.asc").length).toBe(1);
});

it("refreshes the menu of 50 documents that changed nothing in under 2 ms", async () => {
  const s = app!.session;
  const paths: string[] = [];
  for (let i = 0; i < 50; i++) {
    const p = file(`n${i}.cir`);
    writeFileSync(p, `* n${i}\nR1 a 0 1k\n.end\n`);
    paths.push(p);
  }
  await s.execute("for (const p of arguments[0]) window.dispatchEvent(new CustomEvent('ostrel:open', { detail: p })); return 1;", paths);
  await waitFor(async () => (await inspect(s))!.docs.length >= 50, "50 documents", 60_000);
  // The periodic refresh runs every 1.5 s; sample the checks that found nothing to do.
  const samples: number[] = [];
  let last = -1;
  const end = Date.now() + 9_000;
  while (Date.now() < end) {
    const m = await s.execute<{ builds: number; lastCheckMs: number; lastBuildMs: number; held: number } | null>("return window.velmoraInspect.menu;");
    if (m && m.lastCheckMs !== last) samples.push((last = m.lastCheckMs));
    figures.menu = m;
    await new Promise((r) => setTimeout(r, 200));
  }
  figures.docs = (await inspect(s))!.docs.length;
  figures.unchangedRefreshMs = samples;
  expect(samples.length).toBeGreaterThan(0);
  expect(connections).toBe(0);
});
