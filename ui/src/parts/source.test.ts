import { describe, expect, it } from "vitest";
import { dcAfterSwitch, previewSamples, readSource, type SourceTexts, sourceTexts, writeSource } from "./source";

describe("source text read and written back", () => {
  // Canonical texts of every waveform kind: read and written, they come out as they went in.
  it.each([
    [["5", "", ""], "none"],
    [["DC 5", "AC 1 90", "Rser=1 Cpar=10p"], "none"],
    [["PULSE(0 1 0 1n 1n 0.5m 1m)", "", ""], "pulse"],
    [["DC 1 SIN(0 1 1k)", "", ""], "sine"],
    [["EXP(0 1 0 100u 500u 100u)", "", ""], "exp"],
    [["SFFM(0 1 10k 5 1k)", "", ""], "sffm"],
    [["PWL(0 0 1m 1 2m 0)", "", ""], "pwl"],
    [["PWL TIME_SCALE_FACTOR=2 REPEAT FOREVER (0 0 1m 1) ENDREPEAT", "", ""], "pwl"],
    [["PWL REPEAT FOR 3 (0 0 1m 1) ENDREPEAT", "", ""], "pwl"],
    [['PWL file="my points.txt"', "", ""], "pwlfile"],
    [["PWL SCOPEDATA=pts.csv", "", ""], "scopedata"],
    [["TABLE(0 0 1 1)", "", ""], "table"],
    [["TBL(0,0,1,1m)", "", ""], "table"],
    [["PULSE(0 1) load", "", ""], "pulse"],
    [["WAVEFILE=x.wav chan=0", "", ""], "none"],
  ] as [SourceTexts, string][])("%j reads as %s", (texts, fn) => {
    const m = readSource(texts);
    expect(m.fn).toBe(fn);
    if (fn !== "pulse" || m.args.length >= 5) expect(writeSource(m)).toEqual(texts);
    expect(sourceTexts(readSource(texts), m, texts)).toBe(texts);
  });

  // Texts written unusually, or that can't be read completely, are given back exactly while unchanged.
  it.each([
    ["PULSE (0, 1, 0,1n,1n, 0.5m, 1m )", "", ""],
    ["dc 5  ac = 1", "", ""],
    ["SINE(0 1 1k " + "0 ".repeat(200) + ")", "", ""],
    ["PULSE((0 1 0", "", ""],
    ["PWL file=missing.txt REPEAT", "", ""],
    ["TABLE(0 a b)", "", ""],
    ["TABLE(x y 1 2)", "", ""],
    ["PWL REPEAT FOREVER (0 0 1m 1)", "", ""],
    ["V=1 " + "x".repeat(10000) + " §", "", ""],
  ] as SourceTexts[])("%j is kept unchanged", (...texts) => {
    const t = texts as unknown as SourceTexts;
    const m = readSource(t);
    expect(sourceTexts(readSource(t), m, t)).toBe(t);
  });

  it("DC 5 AC 1 opens as DC only with an AC amplitude", () => {
    const m = readSource(["DC 5 AC 1", "", ""]);
    expect([m.fn, m.dc, m.dcKeyword, m.ac]).toEqual(["none", "5", true, { amp: "1", phase: "" }]);
  });

  it("a changed argument keeps the keyword as written", () => {
    const m = readSource(["SIN(0 1 1k)", "", ""]);
    m.args[1] = "2";
    expect(writeSource(m)[0]).toBe("SIN(0 2 1k)");
  });

  it("a PULSE with two arguments is padded to five", () => {
    expect(writeSource(readSource(["PULSE(0 1)", "", ""]))[0]).toBe("PULSE(0 1 0 0 0)");
  });

  it("options and parasitics move to their own attributes when changed", () => {
    const m = readSource(["AC 1 Rser=2 PULSE(0 1 0 1n 1n 1 2) extra", "", ""]);
    expect([m.ac, m.rser, m.extra]).toEqual([{ amp: "1", phase: "" }, "2", "extra"]);
    m.load = true;
    expect(writeSource(m)).toEqual(["PULSE(0 1 0 1n 1n 1 2) extra load", "AC 1", "Rser=2"]);
  });

  it("a file path with a blank is quoted; relative PWL times are kept", () => {
    const m = readSource(["PWL(0 0 1m 1 +1m 0)", "", ""]);
    expect(m.pwl).toEqual([["0", "0"], ["1m", "1"], ["+1m", "0"]]);
    const f = readSource(["PWL file=a.txt", "", ""]);
    f.pwlFile = "my dir/a.txt";
    expect(writeSource(f)[0]).toBe('PWL file="my dir/a.txt"');
  });
});

// The preview's line at time t, between its samples.
const at = (p: ReturnType<typeof previewSamples>, t: number) => {
  const i = p.t.findIndex((x) => x >= t);
  if (i <= 0 || p.t[i] === t) return p.v[Math.max(i, 0)];
  const [t0, t1, v0, v1] = [p.t[i - 1], p.t[i], p.v[i - 1], p.v[i]];
  return v0 + ((v1 - v0) * (t - t0)) / (t1 - t0);
};

describe("preview samples", () => {
  it.each([
    // [Value text, stop time, [time, value] pairs]
    ["5", 1, [[0, 5], [0.5, 5]]],
    ["PULSE(0 1 1m 1m 1m 2m 10m)", 26e-3, [[0.5e-3, 0], [1.5e-3, 0.5], [3e-3, 1], [4.5e-3, 0.5], [8e-3, 0], [11.5e-3, 0.5], [12e-3, 1]]],
    ["PULSE(0 1 0 0 0 1m 2m 1)", 3e-3, [[0.5e-3, 1], [1.5e-3, 0], [2.5e-3, 0]]],
    ["SINE(1 2 1k)", 3e-3, [[0, 1], [0.25e-3, 3], [0.75e-3, -1]]],
    ["SINE(0 1 1k 1m 0 90 1)", 3e-3, [[0.5e-3, 1], [1e-3, 1], [2.5e-3, 1]]],
    ["EXP(0 1 0 1m 5m 1m)", 10e-3, [[0, 0], [1e-3, 1 - Math.exp(-1)], [5e-3, 1 - Math.exp(-5)]]],
    ["SFFM(0 1 1k 0 100)", 20e-3, [[0, 0], [0.5e-3, 0]]],
    ["PWL(0 0 1m 1 +1m 0)", 2.2e-3, [[0.5e-3, 0.5], [1e-3, 1], [1.5e-3, 0.5], [2.1e-3, 0]]],
    ["PWL TIME_SCALE_FACTOR=2 VALUE_SCALE_FACTOR=3 (0 0 1m 1)", 2.2e-3, [[1e-3, 1.5], [2e-3, 3]]],
    ["PWL REPEAT FOREVER (0 0 1m 1 2m 0) ENDREPEAT", 6.6e-3, [[0.5e-3, 0.5], [2.5e-3, 0.5], [3.5e-3, 0.5], [4.5e-3, 0.5]]],
  ] as [string, number, [number, number][]][])("%s", (text, stop, pairs) => {
    const p = previewSamples(readSource([text, "", ""]));
    expect(p.error).toBeUndefined();
    expect(p.tStop).toBeCloseTo(stop, 12);
    for (const [t, v] of pairs) expect(at(p, t)).toBeCloseTo(v, 2);
    expect(p.t.length).toBeGreaterThanOrEqual(400);
    expect(p.t.every((x, i) => i === 0 || x > p.t[i - 1])).toBe(true);
  });

  it.each([
    ["PWL(0 0 2m 1 1m 0)", "PWL times must not decrease"],
    ["PULSE(0 {v} 0)", "Preview can't evaluate {v}"],
    ["SINE(0 abc 1k)", '"abc" is not a number'],
    ["PWL file=x.txt", "The points are read from the file when the simulation runs"],
    ["TABLE(0 0 1 1)", "A table maps the voltage across the source to its output; there is no time waveform"],
    ["PWL REPEAT (0 0)", "No preview for this function"],
  ])("%s stops with %s", (text, error) => {
    const p = previewSamples(readSource([text, "", ""]));
    expect(p.error).toBe(error);
    expect(p.t).toEqual([]);
  });

  it("a PWL of 200,000 points is sampled at most 20,000 times", () => {
    const pts = Array.from({ length: 200_000 }, (_, i) => `${i}u ${i % 2}`).join(" ");
    const p = previewSamples(readSource([`PWL(${pts})`, "", ""]));
    expect(p.t.length).toBeLessThanOrEqual(20000);
  });
});

describe("picking another form", () => {
  it.each([
    ["none", "pulse", "1", undefined, ""],
    ["pulse", "sine", "0.5", undefined, "0.5"],
    ["pulse", "none", "", "1", "1"],
    ["sine", "none", "2", undefined, "2"],
  ] as const)("from %s to %s with DC %s (DC only held %s) keeps DC %s", (from, to, dc, saved, out) => {
    expect(dcAfterSwitch(from, to, dc, saved)).toBe(out);
  });
});
