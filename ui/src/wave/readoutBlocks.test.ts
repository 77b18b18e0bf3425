import { describe, expect, it } from "vitest";
import { plotColours } from "./colours";
import { readoutGrid, type CursorReading } from "./cursors";
import { lookValue, readoutBlocks, type ReadoutBlock, type ReadoutMedium } from "./readoutBlocks";
import { waveSettings } from "./settings";

const reading = (index: 0 | 1, traceName: string, x: number, y: number, o: Partial<CursorReading> = {}): CursorReading => ({
  index, traceName, color: index, x, xUnit: "s", values: [{ label: "y", value: y, unit: "V" }], run: 0, runIndex: 0, runCount: 1, lineIndex: index, ...o,
});
const ac = (index: 0 | 1, f: number, db: number, deg: number): CursorReading =>
  reading(index, "V(out)", f, 0, { xUnit: "Hz", values: [{ label: "Mag", value: db, unit: "dB" }, { label: "Phase", value: deg, unit: "°" }], complex: { re: 1, im: 0 } });

type Look = "classic" | "app" | "publication";
/** Each block as its title, its trace (or null) and its rows, "label=value" with blanks for thin spaces and " | " between paired fields. */
function shown(look: Look, medium: ReadoutMedium, r: [CursorReading, CursorReading], complex = false): [string, string | null, string[]][] {
  const blocks = readoutBlocks(readoutGrid(r[0], r[1], false), r, plotColours(look, waveSettings()), { complex, medium });
  const pair = (p: [string, string | null]) => `${p[0]}=${p[1] ?? "∅"}`.replace(/\u2009/g, " ");
  return blocks.map((b: ReadoutBlock) => [b.title, b.trace?.name ?? null, b.rows.map(([a, z]) => (z ? `${pair(a)} | ${pair(z)}` : pair(a)))]);
}

const two: [CursorReading, CursorReading] = [reading(0, "V(out)", 1e-3, 1), reading(1, "V(in)", 2e-3, 3)];
const same: [CursorReading, CursorReading] = [reading(0, "V(out)", 1e-3, 1), reading(1, "V(out)", 2e-3, 3)];
const bode: [CursorReading, CursorReading] = [ac(0, 1e3, -3.0103, -45), ac(1, 1e4, -20, -84.2894)];

describe("the readout's blocks in each look", () => {
  it.each([
    [
      "classic", "window", two, false,
      [
        ["Cursor 1", "V(out)", ["Horz=1 ms", "Vert=1 V"]],
        ["Cursor 2", "V(in)", ["Horz=2 ms", "Vert=3 V"]],
        ["Diff (Cursor2 − Cursor1)", null, ["Horz=1 ms", "Vert=2 V", "Freq=1 kHz | Slope=2 kV/s"]],
      ],
    ],
    [
      // The head names the one trace both read; one field a row.
      "app", "window", same, false,
      [
        ["Cursor 1", null, ["Time=1 ms", "Value=1 V"]],
        ["Cursor 2", null, ["Time=2 ms", "Value=3 V"]],
        ["2 − 1", null, ["Time=1 ms", "Value=2 V", "1/Δt=1 kHz", "Slope=2 kV/s"]],
      ],
    ],
    [
      "publication", "window", two, false,
      [
        ["Cursor 1", "V(out)", ["Time=1 ms", "Value=1 V"]],
        ["Cursor 2", "V(in)", ["Time=2 ms", "Value=3 V"]],
        ["Δ (2 − 1)", null, ["Time=1 ms", "Value=2 V", "1/Δt=1 kHz", "Slope=2 kV/s"]],
      ],
    ],
    [
      // Decibels and degrees to fixed decimals with a true minus; the difference of dB is a ratio.
      "app", "window", bode, true,
      [
        ["Cursor 1", null, ["Freq=1 kHz", "Mag=−3.010 dB", "Phase=−45.000°"]],
        ["Cursor 2", null, ["Freq=10 kHz", "Mag=−20.000 dB", "Phase=−84.289°"]],
        ["Ratio 2 / 1", null, ["Freq=9 kHz", "Mag=−16.990 dB", "Phase=−39.289°"]],
      ],
    ],
    ["publication", "window", bode, true, [["Cursor 1", null, ["Freq=1 kHz", "Mag=−3.010 dB", "Phase=−45.000°"]], ["Cursor 2", null, ["Freq=10 kHz", "Mag=−20.000 dB", "Phase=−84.289°"]], ["Ratio (2 / 1)", null, ["Freq=9 kHz", "Mag=−16.990 dB", "Phase=−39.289°"]]]],
    [
      // An ASCII minus, decibels and degrees to at most 3 decimals; the first field alone, the rest in pairs.
      "classic", "window", bode, true,
      [
        ["Cursor 1", "V(out)", ["Freq=1 kHz", "Mag=-3.01 dB | Phase=-45°"]],
        ["Cursor 2", "V(out)", ["Freq=10 kHz", "Mag=-20 dB | Phase=-84.289°"]],
        ["Ratio (Cursor2 / Cursor1)", null, ["Freq=9 kHz", "Mag=-16.99 dB | Phase=-39.289°"]],
      ],
    ],
    [
      // A picture names the trace of each cursor and pairs the fields.
      "app", "picture", same, false,
      [
        ["Cursor 1", "V(out)", ["Time=1 ms | Value=1 V"]],
        ["Cursor 2", "V(out)", ["Time=2 ms | Value=3 V"]],
        ["Δ (2 − 1)", null, ["Time=1 ms | Value=2 V", "1/Δt=1 kHz | Slope=2 kV/s"]],
      ],
    ],
    [
      "classic", "picture", two, false,
      [
        ["Cursor 1", "V(out)", ["Time:=1 ms | Value:=1 V"]],
        ["Cursor 2", "V(in)", ["Time:=2 ms | Value:=3 V"]],
        ["Diff (Cursor2 − Cursor1)", null, ["Time:=1 ms | Value:=2 V", "Freq:=1 kHz | Slope:=2 kV/s"]],
      ],
    ],
  ] as const)("%s in the %s", (look, medium, r, complex, want) => {
    expect(shown(look, medium, r as [CursorReading, CursorReading], complex)).toEqual(want);
  });

  it("leaves a difference that has no meaning missing, with a slope per quantity when there are several", () => {
    const v = reading(0, "V(out)", 1e-3, 1, { values: [{ label: "y", value: 1, unit: "V" }, { label: "Phase", value: 10, unit: "°" }] });
    const i = reading(1, "I(R1)", 2e-3, 2, { values: [{ label: "y", value: 2, unit: "A" }] });
    expect(shown("app", "window", [v, i]).at(-1)).toEqual(["2 − 1", null, ["Time=1 ms", "Value=∅", "Phase=∅", "1/Δt=1 kHz", "Slope Value=∅", "Slope Phase=∅"]]);
  });

  it("gives each cursor its run's step colour on stepped data, its own colour when it has one, and the trace's dash in the Publication look", () => {
    const colours = plotColours("publication", waveSettings());
    const r: CursorReading[] = [reading(0, "V(out)", 1e-3, 1, { run: 2 }), reading(1, "V(in)", 2e-3, 3, { run: 1, rgb: "#123456", lineIndex: 1 })];
    const blocks = readoutBlocks(readoutGrid(r[0], r[1], false), r, colours, { complex: false, stepped: true, medium: "window" });
    expect(blocks.map((b) => b.trace?.colour ?? null)).toEqual([colours.step(2), colours.trace(1, "#123456"), null]);
    expect(blocks[1].trace!.dash).not.toEqual(blocks[0].trace!.dash);
    expect(readoutBlocks(readoutGrid(r[0], r[1], false), r, plotColours("app", waveSettings()), { complex: false, medium: "window" })[0].trace!.dash).toBeUndefined();
  });

  it.each([
    [{ v: -0.0001, unit: "dB" }, "0.000\u2009dB"],
    [{ v: -45, unit: "°" }, "−45.000°"],
    [{ v: 1.23456e-3, unit: "s" }, "1.2346\u2009ms"],
    [{ v: Number.NaN, unit: "V" }, null],
    [{ v: 5, unit: "", text: "0x5 h" }, "0x5 h"],
    [null, null],
  ])("writes %j as %j", (cell, want) => {
    expect(lookValue(cell)).toBe(want);
  });
});
