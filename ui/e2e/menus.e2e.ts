// The native menu bar of every context in the real window: the entries that
// report on the sheet, drive the results view, style drawings and set up the
// netlist editor are there, enabled only where they can act; two of them run.
import { mkdtempSync, readFileSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { afterAll, expect, it } from "vitest";
import { inspect, pageReady, runFromPalette, shot, waitFor } from "./helpers";
import { launch, removeDir, type Launched } from "./launcher";
import type { Session } from "./webdriver";
import { writeRaw } from "./waveHelpers";

const dir = mkdtempSync(join(tmpdir(), "velmora-e2e-menus-"));
const file = (name: string) => join(dir, name);
const RC = "Version 4\nSHEET 1 880 680\nWIRE 96 64 16 64\nFLAG 16 64 0\nSYMBOL res 96 48 R90\nSYMATTR InstName R1\nSYMATTR Value 1k\nTEXT 40 200 Left 2 !.tran 1m\n";
let app: Launched | undefined;

afterAll(async () => {
  await app?.stop();
  removeDir(dir);
});

type Item = { path: string; enabled: boolean };
const menuItems = (s: Session) => s.execute<Item[] | null>("return window.velmoraInspect.menu && window.velmoraInspect.menu.items;");

async function activate(s: Session, title: string, kind: string): Promise<Map<string, boolean>> {
  await s.execute(`const t = [...document.querySelectorAll('.vm-tab')].find((e) => e.textContent.includes(${JSON.stringify(title)}));
    t.dispatchEvent(new MouseEvent('mousedown', { bubbles: true, button: 0 })); return 1;`);
  await waitFor(async () => {
    const i = await inspect(s);
    return i?.docs.find((d) => d.id === i.active)?.kind === kind;
  }, `the ${kind} to be active`);
  // The bar follows the active document within its refresh period.
  const items = await waitFor(async () => {
    const list = await menuItems(s);
    const kindMenu = { schematic: "Edit/Place GND", symbol: "Edit/Add Pin/Port…", waveform: "Plot Settings/", netlist: "Edit/Go to Definition" }[kind]!;
    return list?.some((x) => x.path.startsWith(kindMenu)) ? list : null;
  }, `the ${kind} menu bar`);
  return new Map((items ?? []).map((x) => [x.path, x.enabled]));
}

it("offers every entry of every context, enabled where it can act", async () => {
  writeFileSync(file("rc.asc"), RC);
  writeFileSync(file("net.cir"), "* net\nR1 a 0 1k\nV1 a 0 1\n.op\n.end\n");
  writeFileSync(file("box.asy"), "Version 4\nSymbolType CELL\nRECTANGLE Normal 0 0 32 32\n");
  writeRaw(file("plot.raw"), 200, ["V(out)"], (_v, t) => Math.sin(t * 1e4));
  app = await launch({ files: [file("rc.asc"), file("net.cir"), file("box.asy"), file("plot.raw")] });
  const s = app.session;
  await pageReady(s, 60_000);
  await waitFor(async () => (await inspect(s))?.docs.length === 4, "the four documents");

  const expected: Record<string, [string, string, Record<string, boolean>]> = {
    schematic: ["rc.asc", "schematic", {
      "View/Bill of Materials/Show on Schematic": true, "View/Bill of Materials/Copy to Clipboard": true,
      "View/Efficiency Report/Show on Schematic": false, "View/Efficiency Report/Copy to Clipboard": false,
      "View/Show .op Data Labels": true, "View/Visible Traces…": false, "View/Autorange Y-axis": false,
      "View/Marching Waveforms/(Re-)Start": false, "View/Marching Waveforms/Pause": false, "View/Set Probe Reference": false,
      "Simulate/Efficiency Calculation/Mark Start": false, "Simulate/Efficiency Calculation/Mark End": false,
      "Edit/Draw/Line Style…": true, "Tools/Export Netlist for PCB…": true, "Help/Velmora on the Web": true,
    }],
    waveform: ["plot.raw", "waveform", {
      "File/Convert to Fast Access": true, "Plot Settings/Visible Traces…": true, "View/SPICE Output Log": true,
      "Plot Settings/Notes & Annotations/Line Style/Colour…": true, "Plot Settings/Notes & Annotations/Move": true,
      "Plot Settings/Notes & Annotations/Stretch": true, "Plot Settings/Notes & Annotations/Duplicate": true,
      "Simulation/Marching Waveforms/(Re-)Start": false, "Simulation/Marching Waveforms/Pause": false,
    }],
    netlist: ["net.cir", "netlist", { "View/Set Font…": true, "View/Tab Width…": true, "View/Visible Traces…": false, "View/Marching Waveforms/(Re-)Start": false }],
    symbol: ["box.asy", "symbol", { "Draw/Line Style…": true }],
  };
  for (const [title, kind, want] of Object.values(expected)) {
    const items = await activate(s, title, kind);
    const got = Object.fromEntries(Object.keys(want).map((p) => [p, items.get(p) ?? "missing"]));
    if (Object.values(got).includes("missing")) console.log(kind, JSON.stringify([...items.keys()]));
    expect(got, kind).toEqual(want);
  }

  // The plot's file gets the column-after-column layout in place.
  await activate(s, "plot.raw", "waveform");
  await runFromPalette(s, "Convert to Fast Access");
  const utf16 = (t: string) => Buffer.from(t, "utf16le");
  await waitFor(() => readFileSync(file("plot.raw")).includes(utf16("fastaccess")), "the fast-access flag in the file");
  await waitFor(async () => (await menuItems(s))?.some((x) => x.path === "File/Convert to Fast Access" && !x.enabled), "the entry disabled once converted");

  // The bill of materials lands on the sheet as one undoable edit.
  await activate(s, "rc.asc", "schematic");
  await runFromPalette(s, "Show Bill of Materials on Schematic");
  await waitFor(async () => (await inspect(s))?.docs.find((d) => d.title.includes("rc.asc"))?.dirty, "the sheet to take the bill of materials");
  await shot(s, "menus-bom-on-sheet");
}, 240_000);
