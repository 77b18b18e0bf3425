import { describe, expect, it } from "vitest";
import table from "../../../libs/ostrel-units/tests/data/value_text.json";
import { formatEngineering, niceTicks, unitOfTrace } from "./engineering";
import * as vt from "./valueText";

const num = (x: number | null) => (x === null ? NaN : x);
const close = (a: number | null, b: number | null) => {
  if (a === null || b === null) return expect(a).toBe(b);
  expect(Math.abs(a - b)).toBeLessThanOrEqual(Math.abs(b) * 1e-15);
};

describe("the shared value-text table", () => {
  it.each(table.spiceValues as [string, number | null][])("reads %j", (text, value) => close(vt.spiceValue(text), value));
  it.each(table.engineering)("formats $value to $digits digits", (c) => {
    if (c.si !== null) expect(formatEngineering(c.value, "", c.digits)).toBe(c.si);
  });
  it.each(table.waveValues as [number, string, number, string][])("wave value %d %s", (v, unit, d, text) =>
    expect(vt.formatWaveValue(v, unit, d)).toBe(text),
  );
  it.each(table.siInput as [string, number | null][])("SI input %j", (text, value) => close(vt.parseSiInput(text), value));
  it.each(table.hints as [string, string, any, object][])("hint %j", (text, unit, kind, hint) =>
    expect(vt.valueHint(text, unit, kind)).toEqual(hint),
  );
  it.each(table.classify as [string, string][])("classifies %j", (text, cls) => expect(vt.classifyValue(text)).toBe(cls));
  it.each(table.niceTicks as [number, number, number, number[], number][])("niceTicks(%d, %d, %d)", (a, b, n, ticks, step) => {
    expect(niceTicks(a, b, n)).toEqual({ ticks, step });
  });
  it.each(table.niceLinearRange as [number | null, number, number, number][])("niceLinearRange(%j, %d)", (a, b, lo, hi) =>
    expect(vt.niceLinearRange(num(a), b)).toEqual({ min: lo, max: hi }),
  );
  it.each(table.logTicks as [number, number, number, number[], number][])("logTicks(%d, %d)", (a, b, n, major, step) => {
    const t = vt.logTicks(a, b, n);
    expect(t.major).toEqual(major);
    expect(t.step).toBe(step);
  });
  it.each(table.logTickMinors as [number, number, number, number[]][])("log minors (%d, %d)", (a, b, n, minor) =>
    expect(vt.logTicks(a, b, n).minor).toEqual(minor),
  );
});

describe("value reading details", () => {
  it("reports the parts of a reading", () => {
    expect(vt.readSpiceValue("4k7")).toMatchObject({ value: 4700, embedded: true, multiplier: "k", len: 3 });
    expect(vt.readSpiceValue("10uF)")).toMatchObject({ numberLen: 3, len: 4 });
    expect(vt.readSpiceValue("4k7V")).toBe("error");
    expect(vt.readSpiceValue(".")).toBeNull();
    expect(vt.readSpiceValue("-5", false)).toBeNull();
  });
  it("formats engineering corner values", () => {
    expect(formatEngineering(0, "A")).toBe("0 A");
    expect(formatEngineering(NaN, "V")).toBe("NaNV");
    expect(formatEngineering(1500000, "Hz")).toBe("1.5MHz");
  });
  it("cuts a huge tick span at 1000", () => expect(niceTicks(0, 1e6, 1e6).ticks.length).toBe(1000));
  it.each([
    ["V(out)", "time", "s"],
    ["Ix(u1:1)", "device_current", "A"],
    ["ib(q1)", "other", "A"],
    ["gain", "", ""],
  ])("unitOfTrace(%s, %s)", (n, k, u) => expect(unitOfTrace({ name: n, kind: k })).toBe(u));
  it("takes the unit the engine sent with a variable over its kind and name", () => {
    expect(unitOfTrace({ name: "temp", kind: "other", unit: "°C" })).toBe("°C");
    expect(unitOfTrace({ name: "V(out)", kind: "voltage", unit: "" })).toBe("");
  });
});

describe("axes", () => {
  it("maps values to pixels and back", () => {
    const s = new vt.PlotScale(1, 1000, true, 0, 300);
    expect(s.toPx(10)).toBeCloseTo(100);
    expect(s.fromPx(200)).toBeCloseTo(100);
  });
  it("zooms and pans", () => {
    expect(vt.zoomRange({ min: 0, max: 10 }, 0.5, 5, false)).toEqual({ min: 2.5, max: 7.5 });
    expect(vt.panRange({ min: 1, max: 10 }, 1, true)).toEqual({ min: 10, max: 100 });
    expect(vt.niceLogRange(3, 300)).toEqual({ min: 1, max: 1000 });
    expect(vt.niceLogRange(-1, 3)).toEqual({ min: 1, max: 10 });
  });
  it("labels ticks with one prefix", () => {
    const t = vt.linearTicks(0, 0.002, 5);
    expect(vt.tickLabels(t, "V", false)).toEqual(["0V", "0.5mV", "1mV", "1.5mV", "2mV"]);
    expect(vt.tickLabels(vt.linearTicks(-1, 1, 4), "dB", false)).toEqual(["\u22121dB", "\u22120.5dB", "0dB", "0.5dB", "1dB"]);
    expect(vt.axisTitle("V(out)", "V")).toBe("V(out) (V)");
    expect(vt.axisTitle("Gain (dB)", "dB")).toBe("Gain (dB)");
    expect(vt.axisTitle("", "s")).toBe("s");
  });
  it("subdivides a step of 2 in four", () => expect(vt.minorTicks(0, 2, 2)).toEqual([0.5, 1, 1.5]));
});
