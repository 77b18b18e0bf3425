// The cursor readout in blocks: a block per cursor and one for their
// difference, each field a label and a value (null when missing). The
// window shows them in the look of the plot style, and exported plots paint
// the same blocks beside the plot.
import { traceDash, type PlotColours } from "./colours";
import { cellText, type CursorReading, type ReadoutCell, type ReadoutGrid } from "./cursors";

type Pair = [string, string | null];

export interface ReadoutBlock {
  title: string;
  /** The cursor a cursor block reads (0 or 1). */
  cursor?: 0 | 1;
  /** The trace read, with its swatch colour and, in the Publication look, its dash; null where the look leaves it out. */
  trace: { name: string; colour: string; dash?: number[] } | null;
  rows: [Pair, Pair | null][];
}

/** An exported picture's panel, or the readout in the window. */
export type ReadoutMedium = "picture" | "window";

export interface ReadoutOptions {
  /** Complex data: the difference is a ratio. */
  complex: boolean;
  /** Stepped data: a trace without a colour of its own takes its run's step colour. */
  stepped?: boolean;
  medium?: ReadoutMedium;
}

/** What the window's Classic readout calls the grid's columns. */
const CLASSIC_FIELDS: Record<string, string> = { Time: "Horz", X: "Horz", Value: "Vert", "X value": "X", "Grp delay": "Group Delay" };

export const MISSING_VALUE = "--  N/A  --";

const inTwos = (pairs: Pair[]): [Pair, Pair | null][] => {
  const rows: [Pair, Pair | null][] = [];
  for (let i = 0; i < pairs.length; i += 2) rows.push([pairs[i], pairs[i + 1] ?? null]);
  return rows;
};
const alone = (pairs: Pair[]): [Pair, Pair | null][] => pairs.map((p) => [p, null]);

/** The window's Classic value: 6 digits, an ASCII minus; null when missing. */
const classicValue = (c: ReadoutCell | null | undefined): string | null => cellText(c ?? null, 6).replace(/\u2212/g, "-") || null;

const FIXED_DIGITS = 5;

/**
 * The Velmora and Publication value: 5 digits with a thin space before the
 * unit; decibels and degrees as fixed numbers with 3 decimals (a negative
 * zero unsigned, a true minus), "°" straight after the number.
 */
export function lookValue(c: ReadoutCell | null | undefined): string | null {
  if (!c) return null;
  if (c.text === undefined && (c.unit === "dB" || c.unit === "°")) {
    if (!Number.isFinite(c.v)) return null;
    const t = c.v.toFixed(Math.max(0, Math.min(3, FIXED_DIGITS - 2)));
    const shown = (/^-0(\.0*)?$/.test(t) ? t.slice(1) : t).replace("-", "\u2212");
    return c.unit === "°" ? `${shown}°` : `${shown}\u2009dB`;
  }
  return cellText(c, FIXED_DIGITS) || null;
}

/** The delta block's title in each look. */
function deltaTitle(style: string, medium: ReadoutMedium, complex: boolean): string {
  if (style === "classic") return complex ? "Ratio (Cursor2 / Cursor1)" : "Diff (Cursor2 − Cursor1)";
  if (medium === "window" && style === "app") return complex ? "Ratio 2 / 1" : "2 − 1";
  return complex ? "Ratio (2 / 1)" : "Δ (2 − 1)";
}

/**
 * The panel's blocks from the readout grid; null values are missing ones.
 * Classic in the window: fields named as that readout names them, 6 digits,
 * the first field alone on its row and the rest in pairs. Velmora and
 * Publication in the window: one field a row, the trace left out of the
 * cursor blocks when both cursors read the same one (the head names it).
 * Pictures: fields in pairs, Classic labels with a colon.
 */
export function readoutBlocks(grid: ReadoutGrid, readings: CursorReading[], colours: PlotColours, o: ReadoutOptions): ReadoutBlock[] {
  const style = colours.style.id;
  const classic = style === "classic";
  const medium = o.medium ?? "picture";
  const screen = medium === "window";
  const label = (l: string) => (!classic ? l : screen ? (CLASSIC_FIELDS[l] ?? l) : `${l}:`);
  const value = (row: ReadoutGrid["rows"][number] | undefined, i: number): string | null =>
    !classic ? lookValue(row?.vals[i]) : screen ? classicValue(row?.vals[i]) : row?.cells[i] || null;
  const pairsOf = (row: ReadoutGrid["rows"][number]): Pair[] => grid.cols.map((c, i) => [label(c), value(row, i)]);
  const layout = (pairs: Pair[]): [Pair, Pair | null][] => (!screen ? inTwos(pairs) : !classic ? alone(pairs) : pairs.length ? [[pairs[0], null], ...inTwos(pairs.slice(1))] : []);
  const same = readings.length === 2 && readings[0].traceName === readings[1].traceName;
  const showTrace = !screen || classic || !same;
  const blocks: ReadoutBlock[] = [];
  for (const row of grid.rows.filter((r) => r.kind === "cursor")) {
    const r = readings.find((x) => String(x.index + 1) === row.label);
    const trace =
      r && showTrace
        ? {
            name: r.traceName,
            colour: o.stepped && !r.rgb ? colours.step(r.run) : colours.trace(r.color, r.rgb),
            ...(style === "publication" ? { dash: traceDash(r.lineIndex, false, false, colours.style) } : {}),
          }
        : null;
    blocks.push({ title: `Cursor ${row.label}`, ...(r ? { cursor: r.index } : {}), trace, rows: layout(pairsOf(row)) });
  }
  const delta = grid.rows.find((r) => r.kind === "delta");
  if (delta) {
    const rows = layout(pairsOf(delta));
    const freq = grid.rows.find((r) => r.kind === "freq");
    const slope = grid.rows.find((r) => r.kind === "slope");
    if (freq) {
      const quantities = grid.cols.slice(1);
      const first: Pair = [label(classic ? "Freq" : "1/Δt"), value(freq, 0)];
      const slopes = quantities.map((q, i): Pair => [label(quantities.length === 1 ? "Slope" : `Slope ${classic && screen ? (CLASSIC_FIELDS[q] ?? q) : q}`), value(slope, i + 1)]);
      // One quantity's slope stands beside the frequency where fields pair up.
      if (slopes.length === 1 && !(screen && !classic)) rows.push([first, slopes[0]]);
      else rows.push(...alone([first, ...slopes]));
    }
    blocks.push({ title: deltaTitle(style, medium, o.complex), trace: null, rows });
  }
  return blocks;
}
