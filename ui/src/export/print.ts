// Printing and PDF export of any document: pages built as SVG of a paper
// format, finished with a title block and optionally in black and white,
// then printed by the web view or turned into a PDF (by the raster module,
// else by the small image PDF writer here).
import { notify } from "../dialogs/toasts";
import type { EditorDocument } from "../documents/document";
import { saveDialog, writeFile } from "../host/host";
import { fileName } from "../host/paths";
import type { SchematicSession } from "../schematic/session";
import { settings } from "../settings/settings";
import { svgsToPdf } from "./raster";
import { sheetSvg } from "./schematicImage";
import { assemblePdf, escapeXml, fmt } from "./vector";

export type Orientation = "auto" | "landscape" | "portrait";
export type Paper = "letter" | "a4";

export interface PrintOptions {
  orientation: Orientation;
  paper: Paper;
  monochrome: boolean;
  titleBlock: boolean;
  scale: number;
}

export interface PrintPage {
  svg: string;
  width: number;
  height: number;
}

export const PAPER: Record<Paper, [number, number]> = { letter: [612, 792], a4: [595.28, 841.89] };

export function printDefaults(): PrintOptions {
  return { orientation: "auto", paper: "letter", monochrome: !!settings.get().printMonochrome, titleBlock: true, scale: 3 };
}

/** Pages of monospaced text. */
export function textPages(text: string, o: Pick<PrintOptions, "orientation" | "paper" | "titleBlock">): PrintPage[] {
  const lines = text.replace(/\r\n?/g, "\n").split("\n");
  const [pw, ph] = PAPER[o.paper];
  const landscape = o.orientation === "landscape";
  const W = 2 * (landscape ? ph : pw);
  const H = 2 * (landscape ? pw : ph);
  const perPage = Math.floor((H - 80) / 24);
  const svgH = o.titleBlock ? H - 40 : H;
  const pages: PrintPage[] = [];
  for (let start = 0; start < lines.length || pages.length === 0; start += perPage) {
    const rows = lines.slice(start, start + perPage).map(
      (l, i) => `<text x="40" y="${40 + 24 * i}" dominant-baseline="hanging" xml:space="preserve">${escapeXml(l.replace(/\t/g, "    "))}</text>`,
    );
    const svg = [
      '<?xml version="1.0" encoding="UTF-8"?>',
      `<svg xmlns="http://www.w3.org/2000/svg" width="${W}" height="${svgH}" viewBox="0 0 ${W} ${svgH}">`,
      `<rect width="${W}" height="${svgH}" fill="#ffffff"/>`,
      '<g font-family="Menlo, Consolas, monospace" font-size="18" fill="#111111">',
      ...rows,
      "</g>",
      "</svg>",
    ].join("\n");
    pages.push({ svg, width: W, height: svgH });
    if (lines.length === 0) break;
  }
  return pages;
}

/** Black and white: near-white stays white, every other colour a dark grey. */
export function monochrome(svg: string): string {
  return svg.replace(/\b(fill|stroke|stop-color)="([^"]*)"/g, (all, attr: string, value: string) => {
    const v = value.trim();
    if (!v || v === "none" || v === "currentColor" || v.startsWith("url(")) return all;
    const rgb = cssRgb(v);
    if (!rgb) return all;
    const L = 0.299 * rgb[0] + 0.587 * rgb[1] + 0.114 * rgb[2];
    const g = L > 235 ? 255 : Math.round(0.3 * L);
    return `${attr}="rgb(${g},${g},${g})"`;
  });
}

function cssRgb(v: string): [number, number, number] | null {
  const t = v.toLowerCase();
  let m = /^#([0-9a-f]{3,8})$/.exec(t);
  if (m) {
    const h = m[1];
    if (h.length === 3 || h.length === 4) return [0, 1, 2].map((i) => parseInt(h[i] + h[i], 16)) as [number, number, number];
    if (h.length === 6 || h.length === 8) return [0, 2, 4].map((i) => parseInt(h.slice(i, i + 2), 16)) as [number, number, number];
    return null;
  }
  m = /^rgba?\(\s*([\d.]+)[\s,]+([\d.]+)[\s,]+([\d.]+)/.exec(t);
  if (m) return [Number(m[1]), Number(m[2]), Number(m[3])];
  if (t === "white") return [255, 255, 255];
  if (t === "black") return [0, 0, 0];
  return null;
}

/** The page with its title block and colour rule applied. */
export function finishPage(page: PrintPage, file: string, i: number, n: number, o: Pick<PrintOptions, "titleBlock" | "monochrome">, date = new Date()): PrintPage {
  const W = page.width;
  const H = page.height;
  const b = o.titleBlock ? Math.max(36, Math.round(0.045 * H)) : 0;
  const parts = [`<rect width="${W}" height="${H + b}" fill="#ffffff"/>`, page.svg.replace(/<\?xml[^>]*\?>\s*/, "")];
  if (b) {
    const c = Math.max(1, b / 30);
    const u = Math.round(0.42 * b);
    const cy = H + b / 2;
    const p = Math.floor((0.6 * W) / (0.55 * u));
    const left = file.length > p ? "…" + file.slice(file.length - (p - 1)) : file;
    const right = `${date.toLocaleDateString()}  ·  ${n > 1 ? `page ${i} of ${n}  ·  ` : ""}Velmora`;
    parts.push(
      `<rect x="${fmt(1.5 * c)}" y="${fmt(H + 1.5 * c)}" width="${fmt(W - 3 * c)}" height="${fmt(b - 3 * c)}" fill="none" stroke="#222222" stroke-width="${fmt(c)}"/>`,
      `<text x="${fmt(0.4 * b)}" y="${fmt(cy)}" font-family="Arial, sans-serif" font-size="${u}" font-weight="600" fill="#111111" dominant-baseline="central">${escapeXml(left)}</text>`,
      `<text x="${fmt(W - 0.4 * b)}" y="${fmt(cy)}" font-family="Arial, sans-serif" font-size="${u}" font-weight="normal" fill="#111111" dominant-baseline="central" text-anchor="end">${escapeXml(right)}</text>`,
    );
  }
  let svg = [`<svg xmlns="http://www.w3.org/2000/svg" width="${W}" height="${H + b}" viewBox="0 0 ${W} ${H + b}">`, ...parts, "</svg>", ""].join("\n");
  if (o.monochrome) svg = monochrome(svg);
  return { svg, width: W, height: H + b };
}

/** Plot pages come from the plot exporter, which registers itself here. */
export const plotPrinter: { page: ((doc: EditorDocument) => Promise<PrintPage | null>) | null } = { page: null };

function sessionOf(doc: EditorDocument): SchematicSession | null {
  const s = (doc as unknown as { session?: SchematicSession }).session;
  return doc.kind === "schematic" || doc.kind === "symbol" ? (s ?? null) : null;
}

export async function printPages(doc: EditorDocument, o: PrintOptions): Promise<PrintPage[]> {
  let pages: PrintPage[] = [];
  const session = sessionOf(doc);
  if (session) {
    const rec = session.schematic();
    await Promise.all(rec.symbols.map((s) => session.symbols.load(s.name)));
    const svg = sheetSvg(session.scene(), o.scale, 4200, session.isSymbol);
    const m = /width="(\d+)" height="(\d+)"/.exec(svg)!;
    pages = [{ svg, width: Number(m[1]), height: Number(m[2]) }];
  } else if (doc.kind === "netlist") {
    pages = textPages((doc as unknown as { text: string }).text ?? "", o);
  } else if (doc.kind === "waveform" && plotPrinter.page) {
    const p = await plotPrinter.page(doc);
    pages = p ? [p] : [];
  }
  const file = doc.path ?? doc.title;
  return pages.map((p, i) => finishPage(p, file, i + 1, pages.length, o));
}

/** The PDF page size: the paper, turned for landscape pages. */
export function pdfPageSize(pages: PrintPage[], o: Pick<PrintOptions, "orientation" | "paper">): [number, number] {
  const [w, h] = PAPER[o.paper];
  const first = pages[0];
  const turn = o.orientation === "landscape" || (o.orientation === "auto" && !!first && first.width > first.height);
  return turn ? [h, w] : [w, h];
}

const ascii = (s: string) => new TextEncoder().encode(s);

/** A PDF of JPEG pictures, one per page, each fitted inside a 28 pt margin. */
export function imagePdf(images: { jpeg: Uint8Array; width: number; height: number }[], page: [number, number], title?: string): Uint8Array {
  const [W, H] = page;
  const kids = images.map((_, k) => `${4 + 3 * k} 0 R`).join(" ");
  const objects: (string | Uint8Array[])[] = [
    "<< /Type /Catalog /Pages 2 0 R >>",
    `<< /Type /Pages /Count ${images.length} /Kids [${kids}] >>`,
    `<< /Producer (Velmora)${title ? ` /Title (${title.replace(/[\\()]/g, (c) => "\\" + c).replace(/[^\x20-\x7e]/gu, "?")})` : ""} >>`,
  ];
  images.forEach((img, k) => {
    const p = 4 + 3 * k;
    const f = Math.min((W - 56) / img.width, (H - 56) / img.height);
    const dw = img.width * f;
    const dh = img.height * f;
    const content = `q ${fmt(dw)} 0 0 ${fmt(dh)} ${fmt((W - dw) / 2)} ${fmt((H - dh) / 2)} cm /Im0 Do Q`;
    objects.push(
      `<< /Type /Page /Parent 2 0 R /MediaBox [0 0 ${fmt(W)} ${fmt(H)}] /Resources << /XObject << /Im0 ${p + 2} 0 R >> >> /Contents ${p + 1} 0 R >>`,
      `<< /Length ${content.length} >>\nstream\n${content}\nendstream`,
      [
        ascii(`<< /Type /XObject /Subtype /Image /Width ${img.width} /Height ${img.height} /ColorSpace /DeviceRGB /BitsPerComponent 8 /Filter /DCTDecode /Length ${img.jpeg.length} >>\nstream\n`),
        img.jpeg,
        ascii("\nendstream"),
      ],
    );
  });
  const header = ascii("%PDF-1.4\n%âãÏÓ\n");
  return assemblePdf(objects, header, `<< /Size ${objects.length + 1} /Root 1 0 R /Info 3 0 R >>`);
}

async function pageJpeg(page: PrintPage): Promise<{ jpeg: Uint8Array; width: number; height: number }> {
  const f = Math.min(2, 4200 / Math.max(page.width, page.height));
  const w = Math.max(1, Math.round(page.width * f));
  const h = Math.max(1, Math.round(page.height * f));
  const url = URL.createObjectURL(new Blob([page.svg], { type: "image/svg+xml" }));
  try {
    const img = new Image();
    img.src = url;
    await img.decode();
    const c = document.createElement("canvas");
    c.width = w;
    c.height = h;
    const ctx = c.getContext("2d");
    if (!ctx) throw new Error("no 2D canvas available");
    ctx.fillStyle = "#ffffff";
    ctx.fillRect(0, 0, w, h);
    ctx.drawImage(img, 0, 0, w, h);
    const blob = await new Promise<Blob | null>((res) => c.toBlob(res, "image/jpeg", 0.92));
    if (!blob) throw new Error("JPEG encoding failed");
    return { jpeg: new Uint8Array(await blob.arrayBuffer()), width: w, height: h };
  } finally {
    URL.revokeObjectURL(url);
  }
}

export async function pdfFromPages(pages: PrintPage[], o: PrintOptions, title: string): Promise<Uint8Array> {
  const [pw, ph] = pdfPageSize(pages, o);
  const bytes = await svgsToPdf(
    pages.map((p) => p.svg),
    { pageWidth: pw, pageHeight: ph, margin: 28 },
    title,
  );
  if (bytes) return bytes;
  const images = [];
  for (const p of pages) images.push(await pageJpeg(p));
  return imagePdf(images, [pw, ph], title);
}

/** Suggested PDF path: the document's path or title with a .pdf extension. */
export function pdfPath(doc: EditorDocument): string {
  const base = doc.path ?? doc.title;
  const cut = Math.max(base.lastIndexOf("/"), base.lastIndexOf("\\"));
  const dot = base.lastIndexOf(".");
  return (dot > cut ? base.slice(0, dot) : base) + ".pdf";
}

export async function exportPdf(doc: EditorDocument, o: PrintOptions = printDefaults()): Promise<string | null> {
  const t0 = performance.now();
  const pages = await printPages(doc, o);
  const built = performance.now() - t0;
  if (!pages.length) {
    notify(`${doc.title} has nothing to print yet`, { kind: "warn" });
    return null;
  }
  const path = await saveDialog({ title: "Export PDF", filters: [{ name: "PDF", extensions: ["pdf"] }], defaultPath: pdfPath(doc) });
  if (!path) return null;
  try {
    const t1 = performance.now();
    const pdf = await pdfFromPages(pages, o, doc.title);
    // Page building and conversion, without the time the dialog was open.
    performance.measure("export pdf", { start: t1 - built, end: performance.now() });
    await writeFile(path, pdf);
    notify(`Exported ${fileName(path)}`, { kind: "success", duration: 2200 });
    return path;
  } catch (e) {
    notify(`Couldn't export: ${e instanceof Error ? e.message : String(e)}`, { kind: "error" });
    return null;
  }
}

/** The print layer currently on the page, for inspection. */
export function printLayerOpen(): boolean {
  return !!document.querySelector("[data-print-layer]");
}

/** Prints the pages through the web view's own print function. */
export async function printLayer(pages: PrintPage[], o: Pick<PrintOptions, "orientation" | "paper">, waitMs = 60_000): Promise<void> {
  const landscape = o.orientation === "landscape" || (o.orientation === "auto" && !!pages[0] && pages[0].width > pages[0].height);
  const layer = document.createElement("div");
  layer.setAttribute("data-print-layer", "");
  const style = document.createElement("style");
  style.textContent = `@media print {
  @page { size: ${o.paper === "a4" ? "A4" : "letter"} ${landscape ? "landscape" : "portrait"}; margin: 10mm; }
  body > *:not([data-print-layer]) { display: none !important; }
  [data-print-layer] { display: block !important; }
  [data-print-layer] img { display: block; max-width: 100%; max-height: 100vh; margin: 0 auto; page-break-after: always; break-after: page; }
}
@media screen { [data-print-layer] { display: none; } }`;
  layer.appendChild(style);
  const urls = pages.map((p) => URL.createObjectURL(new Blob([p.svg], { type: "image/svg+xml" })));
  const images = urls.map((u) => {
    const img = document.createElement("img");
    img.src = u;
    layer.appendChild(img);
    return img;
  });
  document.body.appendChild(layer);
  await Promise.all(images.map((img) => img.decode().catch(() => undefined)));
  await new Promise((r) => requestAnimationFrame(() => r(undefined)));
  let done = false;
  let timer: ReturnType<typeof setTimeout> | undefined;
  const cleanup = () => {
    if (done) return;
    done = true;
    layer.remove();
    for (const u of urls) URL.revokeObjectURL(u);
    window.removeEventListener("afterprint", cleanup);
    if (timer) clearTimeout(timer);
  };
  window.addEventListener("afterprint", cleanup);
  try {
    window.print();
  } finally {
    if (!done) timer = setTimeout(cleanup, waitMs);
  }
}

export async function printDocument(doc: EditorDocument, o: PrintOptions = printDefaults()): Promise<void> {
  const pages = await printPages(doc, o);
  if (!pages.length) {
    notify(`${doc.title} has nothing to print yet`, { kind: "warn" });
    return;
  }
  await printLayer(pages, o);
}
