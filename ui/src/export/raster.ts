// Calls into the raster module (/ostrel/raster.wasm): SVG to PNG and SVG
// pages to PDF. Without the module every call answers null and callers use
// their own canvas path.

interface RasterExports {
  memory: WebAssembly.Memory;
  raster_alloc(len: number): number;
  raster_free(ptr: number, len: number): void;
  raster_out_len(): number;
  raster_out_ptr(): number;
  raster_svg_to_png(ptr: number, len: number, scale: number): number;
  raster_svgs_to_pdf(ptr: number, len: number, pageWidth: number, pageHeight: number, margin: number): number;
}

/** Where the module is fetched from; tests point it at a missing asset. */
export const rasterSource = { url: "/ostrel/raster.wasm" };

let pending: Promise<RasterExports | null> | null = null;

async function load(): Promise<RasterExports | null> {
  try {
    const res = await fetch(new URL(rasterSource.url, location.href).href);
    if (!res.ok) return null;
    const { instance } = await WebAssembly.instantiate(await res.arrayBuffer(), {});
    return instance.exports as unknown as RasterExports;
  } catch {
    return null;
  }
}

/** The module's exports, loaded once; null when it can't be had. */
export function rasterModule(): Promise<RasterExports | null> {
  pending ??= load();
  return pending;
}

/** Forgets the loaded module (after a trap, or for tests). */
export function resetRasterModule(): void {
  pending = null;
}

async function call(label: string, text: string, run: (x: RasterExports, ptr: number, len: number) => number): Promise<Uint8Array | null> {
  const x = await rasterModule();
  if (!x) return null;
  const input = new TextEncoder().encode(text);
  let status: number;
  let ptr = 0;
  try {
    ptr = x.raster_alloc(input.length);
    new Uint8Array(x.memory.buffer, ptr, input.length).set(input);
    status = run(x, ptr, input.length);
  } catch (e) {
    pending = null;
    throw new Error(`${label} crashed: ${e instanceof Error ? e.message : String(e)}`);
  }
  x.raster_free(ptr, input.length);
  const out = new Uint8Array(x.memory.buffer, x.raster_out_ptr(), x.raster_out_len()).slice();
  if (status !== 0) throw new Error(new TextDecoder().decode(out));
  return out;
}

export function svgToPng(svg: string, scale = 1): Promise<Uint8Array | null> {
  return call("PNG rendering", svg, (x, p, n) => x.raster_svg_to_png(p, n, scale));
}

export function svgsToPdf(svgs: string[], page: { pageWidth: number; pageHeight: number; margin: number }, title = ""): Promise<Uint8Array | null> {
  const clean = (s: string) => s.replace(/\0/g, "");
  const text = [clean(title), ...svgs.map(clean)].join("\0");
  return call("PDF export", text, (x, p, n) => x.raster_svgs_to_pdf(p, n, page.pageWidth, page.pageHeight, page.margin));
}
