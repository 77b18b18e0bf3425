import { describe, expect, it } from "vitest";
import { SeriesCache } from "./data";
import { computeFft, defaultFftPoints, fftPayload, readFftFields, windowLabel, windowParamLabel, type EngineCall, type FftFields } from "./fft";
import { col, waveData } from "./testData";

const fields = (over: Partial<FftFields> = {}): FftFields => ({
  traces: ["V(a)"],
  runs: [0],
  range: "zoom",
  zoom: { min: 1e-3, max: 2e-3 },
  whole: { min: 0, max: 5e-3 },
  start: "",
  end: "",
  points: "4096",
  smooth: "0",
  window: "none",
  param: "",
  removeDc: true,
  ...over,
});

describe("FFT requests", () => {
  it.each([
    [500, 1024],
    [3000, 4096],
    [5_000_000, 1048576],
  ])("offers %s samples %s points", (samples, n) => expect(defaultFftPoints(samples)).toBe(n));

  it("builds the request from the fields", () => {
    expect(readFftFields(fields({ window: "kaiser", param: "8.6", smooth: "2", points: "4k" }))).toEqual({
      ok: { traces: ["V(a)"], runs: [0], n: 4000, t0: 1e-3, t1: 2e-3, window: "kaiser", param: 8.6, smooth: 2, removeDc: true },
    });
    expect(readFftFields(fields({ range: "custom", start: "1m", end: "3m" }))).toMatchObject({ ok: { t0: 1e-3, t1: 3e-3, param: null } });
    expect(readFftFields(fields({ range: "whole" }))).toMatchObject({ ok: { t0: 0, t1: 5e-3 } });
  });

  it.each([
    [{ traces: [] }, "Select at least one trace"],
    [{ points: "15" }, "Number of points: 16 … 16777216"],
    [{ points: "abc" }, "Number of points: 16 … 16777216"],
    [{ range: "custom" as const, start: "3m", end: "1m" }, "The time range is empty"],
    [{ range: "custom" as const, start: "abc", end: "1m" }, "The time range is empty"],
    [{ smooth: "1001" }, "Smoothing passes: 0 … 1000"],
    [{ window: "tukey", param: "x" }, "Taper fraction α: enter a number"],
    [{ window: "hann", param: "x" }, "Parameter: enter a number"],
  ])("refuses %j with %s", (over, error) => expect(readFftFields(fields(over))).toEqual({ error }));

  it("labels windows by the table and unknown ones by their id", () => {
    expect(windowLabel("kaiser")).toBe("Kaiser–Bessel");
    expect(windowParamLabel("kaiser")).toBe("Kaiser β");
    expect(windowLabel("odd")).toBe("odd");
  });

  it("cuts the series to the neighbours of the range and sends NaN as null", () => {
    const r = readFftFields(fields({ range: "custom", start: "1.5", end: "3" }));
    if (!("ok" in r)) throw new Error(r.error);
    const p = fftPayload(col(0, 1, 2, 3, 4, 5), col(0, NaN, 2, 3, 4, 5), r.ok);
    expect(p).toMatchObject({ x: [1, 2, 3, 4], y: [null, 2, 3, 4], t0: 1.5, t1: 3, n: 4096, window: "none", param: null, smooth: 0, removeDc: true });
  });

  it("makes a complex spectrum data set per shown run, and passes an engine refusal on", async () => {
    const t = col(0, 1, 2, 3);
    const ds = waveData({ path: "/a.raw", variables: [{ name: "time", kind: "time" }, { name: "V(a)", kind: "voltage" }], runs: [0, 1].map((k) => ({ params: [["r", k] as [string, number]], points: 4, re: [t, t] })) });
    const calls: Record<string, unknown>[] = [];
    const call: EngineCall = async <T>(cmd: string, args: Record<string, unknown>) => {
      calls.push({ cmd, ...args });
      return { freq: [0, 1000], re: [0, 1], im: [0, null] } as T;
    };
    const req = readFftFields(fields({ range: "whole", whole: { min: 0, max: 3 }, runs: [0, 1], points: "16" }));
    if (!("ok" in req)) throw new Error(req.error);
    const out = await computeFft(ds, new SeriesCache(ds), req.ok, call);
    expect(calls.map((c) => c.cmd)).toEqual(["wave_fft", "wave_fft"]);
    expect(out).toMatchObject({ title: "FFT of V(a)", analysis: "ac", complex: true, logX: true, meta: { Plotname: "FFT", Flags: "complex forward log", Source: "/a.raw", Window: "none", Points: "16" } });
    expect(out.variables).toEqual([{ name: "frequency", kind: "frequency" }, { name: "V(a)", kind: "voltage" }]);
    expect(out.runs.map((r) => r.params)).toEqual([[["r", 0]], [["r", 1]]]);
    expect(Array.from(out.runs[0].im![1])).toEqual([0, NaN]);
    const refuse: EngineCall = () => Promise.reject(new Error("number of points 3 is out of range"));
    await expect(computeFft(ds, new SeriesCache(ds), req.ok, refuse)).rejects.toThrow("number of points 3 is out of range");
    await expect(computeFft(ds, new SeriesCache(ds), { ...req.ok, traces: ["V(zz)"] }, call)).rejects.toThrow("V(zz) is not in this dataset");
  });
});
