// Text widths for the plot's fitted margins and the step key, measured on a
// canvas (estimated where there is none, as under jsdom).


export const inJsdom = typeof navigator !== "undefined" && /jsdom/i.test(navigator.userAgent);

let measureCtx: CanvasRenderingContext2D | null | undefined;
export function textWidth(text: string, font: string): number {
  if (measureCtx === undefined) measureCtx = inJsdom ? null : document.createElement("canvas").getContext("2d");
  if (!measureCtx) return text.length * 6.5;
  measureCtx.font = font;
  return measureCtx.measureText(text).width;
}
