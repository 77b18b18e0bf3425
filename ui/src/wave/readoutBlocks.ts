// The cursor readout in blocks: a block per cursor and one for their
// difference, each field a label and a value (null when missing). Exported
// plots paint them beside the plot; the window shows the Classic look from
// the same blocks.
import type { PlotColours } from "./colours";
import { cellText, type CursorReading, type ReadoutCell, type ReadoutGrid } from "./cursors";

type Pair = [string, string | null];

export interface ReadoutBlock {
  title: string;
  /** The cursor a cursor block reads (0 or 1). */
  cursor?: 0 | 1;
  trace: { name: string; colour: string } | null;
  rows: [Pair, Pair | null][];
}

/** An exported picture's panel, or the window's Classic readout. */
export type ReadoutLook = "picture" | "window";

/** What the window's Classic readout calls the grid's columns. */
const WINDOW_FIELDS: Record<string, string> = { Time: "Horz", X: "Horz", Value: "Vert", "X value": "X", "Grp delay": "Group Delay" };

export const MISSING_VALUE = "--  N/A  --";

const inTwos = (pairs: Pair[]): [Pair, Pair | null][] => {
  const rows: [Pair, Pair | null][] = [];
  for (let i = 0; i < pairs.length; i += 2) rows.push([pairs[i], pairs[i + 1] ?? null]);
  return rows;
};

/** The window's Classic value: 6 digits, an ASCII minus; null when missing. */
const windowValue = (c: ReadoutCell | null | undefined): string | null => cellText(c ?? null, 6).replace(/\u2212/g, "-") || null;

/**
 * The panel's blocks from the readout grid; null values are missing ones.
 * The window's look names the fields as the Classic readout does, writes 6
 * digits and puts the first field of a block alone on its row.
 */
export function readoutBlocks(grid: ReadoutGrid, readings: CursorReading[], colours: PlotColours, complex: boolean, look: ReadoutLook = "picture"): ReadoutBlock[] {
  const classic = colours.style.id === "classic";
  const screen = look === "window";
  const label = (l: string) => (screen ? (WINDOW_FIELDS[l] ?? l) : classic ? `${l}:` : l);
  const value = (row: ReadoutGrid["rows"][number] | undefined, i: number): string | null => (screen ? windowValue(row?.vals[i]) : row?.cells[i] || null);
  const pairsOf = (row: ReadoutGrid["rows"][number]): Pair[] => grid.cols.map((c, i) => [label(c), value(row, i)]);
  const layout = (pairs: Pair[]): [Pair, Pair | null][] => (screen && pairs.length ? [[pairs[0], null], ...inTwos(pairs.slice(1))] : inTwos(pairs));
  const blocks: ReadoutBlock[] = [];
  for (const row of grid.rows.filter((r) => r.kind === "cursor")) {
    const r = readings.find((x) => String(x.index + 1) === row.label);
    blocks.push({
      title: `Cursor ${row.label}`,
      ...(r ? { cursor: r.index } : {}),
      trace: r ? { name: r.traceName, colour: colours.trace(r.color, r.rgb) } : null,
      rows: layout(pairsOf(row)),
    });
  }
  const delta = grid.rows.find((r) => r.kind === "delta");
  if (delta) {
    const title = classic || screen ? (complex ? "Ratio (Cursor2 / Cursor1)" : "Diff (Cursor2 − Cursor1)") : complex ? "Ratio (2 / 1)" : "Δ (2 − 1)";
    const rows = layout(pairsOf(delta));
    const freq = grid.rows.find((r) => r.kind === "freq");
    const slope = grid.rows.find((r) => r.kind === "slope");
    if (freq) {
      const quantities = grid.cols.slice(1);
      const first: Pair = [label(classic || screen ? "Freq" : "1/Δt"), value(freq, 0)];
      if (quantities.length === 1) rows.push([first, [label("Slope"), value(slope, 1)]]);
      else {
        rows.push([first, null]);
        quantities.forEach((q, i) => rows.push([[label(`Slope ${screen ? (WINDOW_FIELDS[q] ?? q) : q}`), value(slope, i + 1)], null]));
      }
    }
    blocks.push({ title, trace: null, rows });
  }
  return blocks;
}
