// Pictures, PDFs and printing from the real window: schematic PNG and SVG,
// plot PNG and PDF, a netlist's paged PDF, the print layer, and the
// fallback PDF writer when the raster module is left out of the assets.
// Every PDF is checked with qpdf and pdfinfo and drawn with pdftoppm into
// the shots folder for a look.
import { execFileSync } from "node:child_process";
import { existsSync, mkdtempSync, readFileSync, writeFileSync, copyFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { dirname, join } from "node:path";
import { afterAll, beforeAll, expect, it } from "vitest";
import { pageReady, runFromPalette, shot, shotsDir, waitFor } from "./helpers";
import { launch, velmoraBinary, removeDir, type Launched } from "./launcher";

const dir = mkdtempSync(join(tmpdir(), "velmora-e2e-export-"));
const answers = join(dir, "answers.json");
const figures: Record<string, unknown> = {};
let app: Launched;

const has = (tool: string) => {
  try {
    execFileSync("sh", ["-c", `command -v ${tool}`], { stdio: "ignore" });
    return true;
  } catch {
    return false;
  }
};
const pdfTools = has("qpdf") && has("pdfinfo") && has("pdftoppm");

function pngInfo(file: string): { w: number; h: number; ppm: number | null } {
  const b = readFileSync(file);
  expect(b.subarray(1, 4).toString("latin1")).toBe("PNG");
  let ppm: number | null = null;
  for (let at = 8; at + 8 <= b.length; ) {
    const len = b.readUInt32BE(at);
    if (b.subarray(at + 4, at + 8).toString("latin1") === "pHYs") ppm = b.readUInt32BE(at + 8);
    at += 12 + len;
  }
  return { w: b.readUInt32BE(16), h: b.readUInt32BE(20), ppm };
}

// qpdf's check, pdfinfo's page count and size, and a picture of page 1.
function checkPdf(file: string, name: string): { pages: number; size: string } {
  execFileSync("qpdf", ["--check", file], { stdio: "pipe" });
  const info = execFileSync("pdfinfo", [file]).toString();
  execFileSync("pdftoppm", ["-png", "-r", "50", "-f", "1", "-l", "2", file, join(shotsDir(), `export-${name}`)]);
  return { pages: Number(/^Pages:\s+(\d+)/m.exec(info)?.[1]), size: /^Page size:\s+(.*)$/m.exec(info)?.[1] ?? "" };
}

async function activate(title: string): Promise<void> {
  await waitFor(
    () => app.session.execute<boolean>(
      "const t = [...document.querySelectorAll('.vm-tab')].find((e) => e.textContent.includes(arguments[0])); if (t) t.dispatchEvent(new MouseEvent('mousedown', { bubbles: true, button: 0 })); return !!t;",
      title,
    ),
    `the tab ${title}`,
  );
  await waitFor(async () => (await app.session.execute<string>("return window.velmoraInspect.snapshot().docs.find((d) => d.id === window.velmoraInspect.snapshot().active)?.title ?? '';")).includes(title), `${title} active`);
}

// The example circuit, opened from the palette: an unsaved sheet that
// becomes the active document.
async function openExample(): Promise<void> {
  await runFromPalette(app.session, "Open Example Circuit");
  await waitFor(
    () => app.session.execute<boolean>("const s = window.velmoraInspect.snapshot(); const d = s.docs.find((x) => x.id === s.active); return !!d && d.kind === 'schematic' && !d.path && d.summary.items > 0;"),
    "the example circuit",
  );
}

// Runs an export from the palette and waits for its file; the page's own
// measure of the export (rendering and conversion, not the dialog) in ms.
async function exported(command: string, file: string, ms = 30_000): Promise<number> {
  await runFromPalette(app.session, command);
  await waitFor(() => existsSync(file), `${file} to be written`, ms);
  return app.session.execute<number>(
    "const m = performance.getEntriesByType('measure').filter((e) => e.name.startsWith('export ')); return Math.round(m[m.length - 1]?.duration ?? -1);",
  );
}

const PLT = `[Transient Analysis]
{
   Npanes: 1
   {
      traces: 2 {524290,0,"V(out)"} {524289,0,"V(in)"}
      X: ('m',0,0,0.002,0.02)
      Y[0]: (' ',1,-0.1,0.1,1.1)
      Y[1]: ('_',0,1e+308,0,-1e+308)
      Log: 0 0 0
   }
}
`;

// A schematic of 2,000 items: 400 resistors and 1,600 wires.
function bigSchematic(): string {
  const lines = ["Version 4", "SHEET 1 8000 8000"];
  for (let i = 0; i < 1600; i++) {
    const x = (i % 40) * 96;
    const y = Math.floor(i / 40) * 96;
    lines.push(`WIRE ${x} ${y} ${x + 48} ${y}`);
  }
  for (let i = 0; i < 400; i++) lines.push(`SYMBOL res ${(i % 20) * 192} ${Math.floor(i / 20) * 192 + 4000} R0`, `SYMATTR InstName R${i + 1}`);
  return lines.join("\n") + "\n";
}

beforeAll(async () => {
  writeFileSync(join(dir, "long.cir"), ["* a long netlist", ...Array.from({ length: 98 }, (_, i) => `R${i + 1} n${i} n${i + 1} 1k`), ".end"].join("\n") + "\n");
  writeFileSync(join(dir, "big.asc"), bigSchematic());
  copyFileSync(join(__dirname, "../../examples/rc_filter.cir"), join(dir, "rc_filter.cir"));
  const ostrel = join(dirname(velmoraBinary()), "ostrel");
  if (existsSync(ostrel)) execFileSync(ostrel, ["run", join(dir, "rc_filter.cir")], { stdio: "ignore" });
  // Plot settings beside the data: the plot opens with both traces.
  writeFileSync(join(dir, "rc_filter.plt"), PLT);
  const out = (n: string) => join(dir, n);
  writeFileSync(
    answers,
    JSON.stringify([out("demo_rc.png"), out("demo_rc.svg"), out("empty.png"), out("plot.png"), out("plot.pdf"), out("plot.csv"), out("plot2x.png"), out("long.pdf"), out("big.pdf"), null]),
  );
  const files = [join(dir, "long.cir"), join(dir, "big.asc")];
  if (existsSync(join(dir, "rc_filter.raw"))) files.push(join(dir, "rc_filter.raw"));
  app = await launch({ files, env: { VELMORA_DIALOG_ANSWERS: answers } });
  await pageReady(app.session, 60_000);
}, 120_000);

afterAll(async () => {
  await app?.stop();
  figures.load = execFileSync("uptime").toString().trim();
  writeFileSync(join(shotsDir(), "export-figures.json"), JSON.stringify(figures, null, 2));
  console.log(JSON.stringify(figures));
  removeDir(dir);
});

it("exports demo_rc as PNG and SVG, and an empty sheet as 176 x 176 pixels", async () => {
  await openExample();
  figures.schematicPngMs = await exported("Export Schematic as PNG…", join(dir, "demo_rc.png"));
  const png = pngInfo(join(dir, "demo_rc.png"));
  expect(png.w).toBeGreaterThan(176);
  copyFileSync(join(dir, "demo_rc.png"), join(shotsDir(), "export-demo_rc.png"));
  await exported("Export Schematic as SVG…", join(dir, "demo_rc.svg"));
  const svg = readFileSync(join(dir, "demo_rc.svg"), "utf8");
  expect(svg).toMatch(/^<\?xml version="1.0" encoding="UTF-8"\?>\n<svg xmlns="http:\/\/www.w3.org\/2000\/svg"/);
  expect(svg).toContain("<path ");
  await runFromPalette(app.session, "New Schematic");
  await waitFor(async () => (await app.session.execute<string>("return window.velmoraInspect.snapshot().docs.find((d) => d.id === window.velmoraInspect.snapshot().active)?.title ?? '';")).startsWith("Draft"), "a new sheet");
  await exported("Export Schematic as PNG…", join(dir, "empty.png"));
  const empty = pngInfo(join(dir, "empty.png"));
  expect([empty.w, empty.h]).toEqual([176, 176]);
}, 120_000);

it("exports a plot as PNG with its resolution and as a PDF that qpdf accepts", async (ctx) => {
  if (!existsSync(join(dir, "rc_filter.raw"))) ctx.skip();
  await activate("rc_filter");
  await shot(app.session, "export-plot-window");
  figures.plotPng300dpiMs = await exported("Export Image (PNG)…", join(dir, "plot.png"));
  const png = pngInfo(join(dir, "plot.png"));
  expect(png.ppm).toBe(11811);
  figures.plotPngPixels = `${png.w} x ${png.h}`;
  copyFileSync(join(dir, "plot.png"), join(shotsDir(), "export-plot.png"));
  await exported("Export Image (PDF)…", join(dir, "plot.pdf"));
  if (pdfTools) expect(checkPdf(join(dir, "plot.pdf"), "plot").pages).toBe(1);
  await runFromPalette(app.session, "Export Data as Text…");
  await waitFor(() => app.session.execute<boolean>("return /2 selected/.test(document.querySelector('.de-count')?.textContent ?? '');"), "the data dialog");
  await shot(app.session, "export-data-dialog");
  await app.session.execute("[...document.querySelectorAll('.vm-dialog-footer button')].find((b) => b.textContent === 'Export…').click();");
  await waitFor(() => existsSync(join(dir, "plot.csv")), "the data table");
  const rows = readFileSync(join(dir, "plot.csv"), "utf8").trimEnd().split("\n");
  expect(rows[0].toLowerCase()).toBe("time,v(out),v(in)");
  expect(rows.length).toBeGreaterThan(1000);
  // The dialog at 192 DPI: a 2x picture.
  await runFromPalette(app.session, "Export Plot Image…");
  const dpi = await waitFor(() => app.session.find("#pe-dpi"), "the resolution field");
  await app.session.execute("const e = document.querySelector('#pe-dpi'); e.select();");
  await dpi.sendKeys("192");
  await waitFor(() => app.session.execute<boolean>("return /at 192 DPI/.test(document.querySelector('.pe-hint')?.textContent ?? '');"), "the 2x size hint");
  await shot(app.session, "export-plot-dialog");
  await app.session.execute("[...document.querySelectorAll('.vm-dialog-footer button')].find((b) => b.textContent === 'Save…').click();");
  await waitFor(() => existsSync(join(dir, "plot2x.png")), "the 2x picture");
  figures.plotPng2xMs = await app.session.execute<number>("const m = performance.getEntriesByType('measure').filter((e) => e.name.startsWith('export ')); return Math.round(m[m.length - 1]?.duration ?? -1);");
  const twice = pngInfo(join(dir, "plot2x.png"));
  expect([twice.w, twice.ppm]).toEqual([2400, 7559]);
}, 120_000);

it("prints a 100-line netlist to a two-page Letter PDF with title blocks", async () => {
  await activate("long.cir");
  await exported("Export PDF…", join(dir, "long.pdf"));
  if (!pdfTools) return;
  const r = checkPdf(join(dir, "long.pdf"), "long");
  expect(r.pages).toBe(2);
  expect(r.size).toMatch(/^612 x 792 pts/);
  expect(execFileSync("pdfinfo", [join(dir, "long.pdf")]).toString()).toMatch(/^Producer:\s+Velmora$/m);
}, 120_000);

it("turns a 2,000-item schematic into a PDF", async () => {
  await activate("big.asc");
  figures.bigSchematicPdfMs = await exported("Export PDF…", join(dir, "big.pdf"), 60_000);
  figures.bigSchematicPdfBytes = readFileSync(join(dir, "big.pdf")).length;
  if (pdfTools) expect(checkPdf(join(dir, "big.pdf"), "big").pages).toBe(1);
}, 120_000);

// The web view's own print answers the page: the check is the layer, built
// for the print and gone afterwards (the print dialog is cancelled here).
it("builds the print layer for the web view's print and removes it afterwards", async () => {
  await activate("long.cir");
  await runFromPalette(app.session, "Print…");
  await waitFor(() => app.session.execute<boolean>("return /2 pages/.test(document.querySelector('.vm-dialog-footer')?.textContent ?? '');"), "the preview's page count");
  await shot(app.session, "export-print-dialog");
  await app.session.execute(
    `window.__printLayerSeen = false;
     new MutationObserver(() => { if (document.querySelector('[data-print-layer] img')) window.__printLayerSeen = true; })
       .observe(document.body, { childList: true, subtree: true });
     [...document.querySelectorAll('.vm-dialog-footer button')].find((b) => b.textContent === 'Print…').click();`,
  );
  await waitFor(() => app.session.execute<boolean>("return window.__printLayerSeen;"), "the print layer");
  const t0 = Date.now();
  await waitFor(() => app.session.execute<boolean>("return !document.querySelector('[data-print-layer]');"), "the print layer to go", 70_000);
  figures.printLayerRemovedAfterMs = Date.now() - t0;
}, 150_000);

// Which picture types the web view's clipboard takes: a copy either lands
// or is refused with a warning that changes nothing.
it("copies the schematic as a picture, or says why it can't", async () => {
  await openExample();
  figures.clipboard = await app.session.executeAsync<Record<string, unknown>>(
    `const done = arguments[arguments.length - 1];
     const out = { supportsPng: ClipboardItem.supports ? ClipboardItem.supports("image/png") : "no supports()", supportsSvg: ClipboardItem.supports ? ClipboardItem.supports("image/svg+xml") : "no supports()" };
     const tiny = new Blob([Uint8Array.from(atob("iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8DwHwAFBQIAX8jx0gAAAABJRU5ErkJggg=="), (c) => c.charCodeAt(0))], { type: "image/png" });
     navigator.clipboard.write([new ClipboardItem({ "image/png": tiny })]).then(() => (out.pngWrite = "ok"), (e) => (out.pngWrite = String(e))).finally(() => done(out));`,
  );
  await runFromPalette(app.session, "Copy Schematic Image");
  const toast = await waitFor(
    () => app.session.execute<string | null>("const t = [...document.querySelectorAll('.vm-toast')].map((e) => e.textContent).find((x) => /copied to the clipboard|Couldn't copy the image/.test(x)); return t ?? null;"),
    "the copy's answer",
  );
  figures.clipboardToast = toast;
  expect(toast).toMatch(/Schematic image copied to the clipboard|Couldn't copy the image: /);
}, 60_000);

it("writes a valid fallback PDF when the raster module is left out", async () => {
  await app.stop();
  const fallbackAnswers = join(dir, "fallback.json");
  writeFileSync(fallbackAnswers, JSON.stringify([join(dir, "fallback.pdf"), join(dir, "fallback.png")]));
  app = await launch({ files: [join(dir, "long.cir")], env: { VELMORA_DIALOG_ANSWERS: fallbackAnswers, VELMORA_HIDE_ASSETS: "/ostrel/raster.wasm" } });
  await pageReady(app.session, 60_000);
  await activate("long.cir");
  await exported("Export PDF…", join(dir, "fallback.pdf"));
  expect(readFileSync(join(dir, "fallback.pdf")).toString("latin1")).toContain("/DCTDecode");
  if (pdfTools) expect(checkPdf(join(dir, "fallback.pdf"), "fallback").pages).toBe(2);
  await openExample();
  await exported("Export Schematic as PNG…", join(dir, "fallback.png"));
  expect(pngInfo(join(dir, "fallback.png")).w).toBeGreaterThan(176);
}, 150_000);
