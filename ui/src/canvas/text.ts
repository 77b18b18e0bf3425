// Text measurement and layout on the sheet: widths are measured once per
// string as a fraction of the em size.
import type { Box, Placement } from "./geometry";
import { context2d } from "./surface";

export interface TextStyle {
  family: string;
  bold: boolean;
}

let style: TextStyle = { family: "", bold: true };
const widths = new Map<string, number>();
let measureCtx: CanvasRenderingContext2D | null | undefined;
let capHeight = 0.716;

export function setTextStyle(s: TextStyle): void {
  if (s.family === style.family && s.bold === style.bold) return;
  style = { ...s };
  widths.clear();
  capHeight = 0.716;
  measured = false;
}
export function textStyle(): TextStyle {
  return style;
}

function ctx(): CanvasRenderingContext2D | null {
  if (measureCtx !== undefined) return measureCtx;
  try {
    const c = typeof document !== "undefined" ? context2d(document.createElement("canvas")) : null;
    measureCtx = c && typeof c.measureText === "function" ? c : null;
  } catch {
    measureCtx = null;
  }
  return measureCtx;
}

let uiFont: string | null = null;
/** The page's UI font list (a canvas font can't name a CSS variable). */
export function uiFontList(): string {
  if (uiFont === null) {
    let v = "";
    try {
      v = getComputedStyle(document.documentElement).getPropertyValue("--font-ui").trim();
    } catch {
      v = "";
    }
    uiFont = v ? v + ", " : "";
  }
  return uiFont;
}

/** The CSS font of a text of the given pixel size. */
export function fontFor(px: number): string {
  const fam = style.family.trim();
  const user = fam ? (/^[\w-]+$/.test(fam) ? fam + ", " : `"${fam.replace(/["']/g, "")}", `) : "";
  return `${style.bold ? "bold " : ""}${px}px ${user}Arial, Helvetica, "Liberation Sans", ${uiFontList()}ui-sans-serif, system-ui, sans-serif`;
}

let measured = false;
/** Ascent of "H" over the font size, used to place baselines. */
export function capHeightRatio(): number {
  if (!measured) {
    measured = true;
    const c = ctx();
    if (c) {
      c.font = fontFor(100);
      const a = c.measureText("H").actualBoundingBoxAscent / 100;
      if (a >= 0.4 && a <= 1) capHeight = a;
    }
  }
  return capHeight;
}

/** Width of a string in ems. */
export function textWidthEm(s: string): number {
  const held = widths.get(s);
  if (held !== undefined) return held;
  const c = ctx();
  let w: number;
  if (c) {
    c.font = fontFor(100);
    w = c.measureText(s).width / 100;
  } else w = s.length * (style.bold ? 0.62 : 0.58);
  if (widths.size > 20000) widths.clear();
  widths.set(s, w);
  return w;
}

/** The box of a text block at a placement. */
export function textBox(text: string, em: number, p: Placement): Box {
  const lines = text.split("\n");
  let wide = 0;
  for (const l of lines) wide = Math.max(wide, textWidthEm(l));
  const w = wide * em;
  const h = em * (1 + 1.25 * (lines.length - 1));
  const ho = p.h === "start" ? 0 : p.h === "end" ? -w : -w / 2;
  const vo = p.v === "top" ? 0 : p.v === "bottom" ? -h : -h / 2;
  if (!p.vertical) return [p.x + ho, p.y + vo, p.x + ho + w, p.y + vo + h];
  return [p.x + vo, p.y - ho - w, p.x + vo + h, p.y - ho];
}
