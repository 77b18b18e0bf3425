// The cursor readout beside an exported plot: the readout's blocks, each
// value in a box, in two label/value columns.
import type { PlotColours } from "../wave/colours";
import { cursorReading, readoutGrid, type CursorContext, type CursorReading } from "../wave/cursors";
import { MISSING_VALUE, readoutBlocks, type ReadoutBlock } from "../wave/readoutBlocks";
import type { VectorRecorder } from "./vector";

type Ctx = CanvasRenderingContext2D | VectorRecorder;

/** The blocks for the placed cursors, or none without a placed cursor. */
export function readoutOf(ctx: CursorContext, colours: PlotColours): ReadoutBlock[] {
  const r1 = cursorReading(ctx, 0);
  const r2 = cursorReading(ctx, 1);
  const readings = [r1, r2].filter((r): r is CursorReading => !!r);
  if (!readings.length) return [];
  return readoutBlocks(readoutGrid(r1, r2, false), readings, colours, { complex: ctx.ds.complex, stepped: ctx.ds.runs.length > 1 });
}

export const readoutFont = (colours: PlotColours, weight = 400) => `${weight === 400 ? "" : weight + " "}11px ${colours.style.id === "classic" ? "Arial, Helvetica, sans-serif" : colours.style.font}`;

interface Columns {
  c1: number;
  c2: number;
  box: number;
  indent: number;
}

function columns(blocks: ReadoutBlock[], measure: (t: string) => number, app: boolean): Columns {
  let c1 = 0;
  let c2 = 0;
  let value = 0;
  for (const b of blocks)
    for (const [a, z] of b.rows) {
      c1 = Math.max(c1, measure(a[0]));
      value = Math.max(value, measure(a[1] ?? ""));
      if (z) {
        c2 = Math.max(c2, measure(z[0]));
        value = Math.max(value, measure(z[1] ?? ""));
      }
    }
  return { c1, c2, box: Math.max(56, value + 14), indent: app ? 11 : 0 };
}

/** The panel's width for its blocks, with text widths from the measure. */
export function readoutWidth(blocks: ReadoutBlock[], measure: (t: string) => number, app: boolean): number {
  const c = columns(blocks, measure, app);
  return Math.ceil(36 + c.indent + c.c1 + 6 + c.box + 10 + c.c2 + 6 + c.box);
}

/** The text cut with "…" to fit a width. */
export function fitText(text: string, width: number, measure: (t: string) => number): string {
  if (measure(text) <= width) return text;
  let n = text.length;
  while (n > 0 && measure(text.slice(0, n) + "…") > width) n--;
  return text.slice(0, n) + "…";
}

const ROW = 20;
const TITLE = 18;

/** Paints the panel with its left edge at x (the plot part's width). */
export function paintReadout(ctx: Ctx, blocks: ReadoutBlock[], colours: PlotColours, x: number, width: number, pageHeight: number): void {
  const classic = colours.style.id === "classic";
  const app = colours.style.id === "app";
  ctx.font = readoutFont(colours);
  const measure = (t: string) => ctx.measureText(t).width;
  const col = columns(blocks, measure, app);
  const light = !colours.dark;
  const c = classic
    ? { panel: "#f0f0f0", frame: "#a0a0a0", rule: "#c8c8c8", text: "#000000", label: "#000000", box: "#ffffff", outline: "#7a7a7a", missing: "#8a8a8a" }
    : { panel: colours.bg, frame: colours.grid, rule: colours.grid, text: colours.fg, label: colours.text, box: colours.bg, outline: light ? "#c4c4c4" : "#5a6273", missing: colours.text };
  const px = x + 8;
  const py = 8;
  const pw = width - 16;
  const content = blocks.reduce((a, b) => a + TITLE + (b.trace ? ROW : 0) + b.rows.length * ROW + 8, 8);
  const ph = Math.min(content, pageHeight - 16);
  ctx.save();
  ctx.setLineDash([]);
  ctx.fillStyle = c.panel;
  ctx.fillRect(px, py, pw, ph);
  ctx.strokeStyle = c.frame;
  ctx.lineWidth = 1;
  ctx.strokeRect(px + 0.5, py + 0.5, pw - 1, ph - 1);
  ctx.beginPath();
  ctx.rect(px, py, pw, ph);
  ctx.clip();
  ctx.textBaseline = "middle";
  ctx.textAlign = "left";
  const left = px + 10 + col.indent;
  const inner = pw - 20 - col.indent;
  const box1 = left + col.c1 + 6;
  const label2 = box1 + col.box + 10;
  const box2 = label2 + col.c2 + 6;
  const valueBox = (bx: number, y: number, text: string | null) => {
    const top = y - 8;
    ctx.save();
    if (text === null && !classic) {
      ctx.strokeStyle = c.outline;
      ctx.lineWidth = 1;
      ctx.setLineDash([3, 2]);
      ctx.strokeRect(bx + 0.5, top + 0.5, col.box - 1, 15);
      ctx.restore();
      return;
    }
    ctx.fillStyle = text === null ? "#e4e4e4" : c.box;
    ctx.fillRect(bx, top, col.box, 16);
    ctx.strokeStyle = text === null ? "#b8b8b8" : c.outline;
    ctx.lineWidth = 1;
    ctx.strokeRect(bx + 0.5, top + 0.5, col.box - 1, 15);
    ctx.fillStyle = text === null ? c.missing : c.text;
    ctx.textAlign = "right";
    ctx.fillText(fitText(text ?? MISSING_VALUE, col.box - 8, measure), bx + col.box - 4, y);
    ctx.restore();
  };
  let y = py + 8;
  blocks.forEach((b, i) => {
    if (i > 0) {
      ctx.strokeStyle = c.rule;
      ctx.lineWidth = 1;
      ctx.beginPath();
      ctx.moveTo(px + 6, Math.round(y - 4) + 0.5);
      ctx.lineTo(px + pw - 6, Math.round(y - 4) + 0.5);
      ctx.stroke();
    }
    ctx.font = readoutFont(colours, app ? 600 : 400);
    ctx.fillStyle = c.text;
    ctx.fillText(fitText(b.title, inner, measure), px + 10, y + TITLE / 2);
    ctx.font = readoutFont(colours);
    y += TITLE;
    if (b.trace) {
      ctx.save();
      ctx.strokeStyle = b.trace.colour;
      ctx.lineWidth = 2;
      ctx.setLineDash(b.trace.dash ?? []);
      ctx.beginPath();
      ctx.moveTo(left, y + ROW / 2);
      ctx.lineTo(left + 18, y + ROW / 2);
      ctx.stroke();
      ctx.restore();
      ctx.fillStyle = c.text;
      ctx.fillText(fitText(b.trace.name, inner - 24, measure), left + 24, y + ROW / 2);
      y += ROW;
    }
    for (const [a, z] of b.rows) {
      const cy = y + ROW / 2;
      ctx.fillStyle = c.label;
      ctx.fillText(fitText(a[0], col.c1, measure), left, cy);
      valueBox(box1, cy, a[1]);
      if (z) {
        ctx.fillStyle = c.label;
        ctx.fillText(fitText(z[0], col.c2, measure), label2, cy);
        valueBox(box2, cy, z[1]);
      }
      y += ROW;
    }
    y += 8;
  });
  ctx.restore();
}
