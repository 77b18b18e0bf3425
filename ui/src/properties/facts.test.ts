import { describe, expect, it } from "vitest";
import type { WaveDataset } from "../host/waveMessage";
import { resolveTrace } from "../wave/data";
import { textFacts, waveformFacts, whereWritten } from "./facts";

const ds = (o: Partial<WaveDataset> = {}): WaveDataset => ({ title: "", analysis: "tran", complex: false, logX: false, variables: [{ name: "time", kind: "time" }, { name: "V(out)", kind: "voltage" }], runs: [], meta: {}, path: "", ...o });

describe("document facts", () => {
  it("a plot lists its panes as a count and its traces by name; a spectrum its FFT settings", () => {
    expect(waveformFacts("rc.raw", ds(), [{ traces: [{ name: "V(out)" }] }, { traces: [] }])).toEqual([
      ["File", "rc.raw"], ["Analysis", "Transient"], ["Variables", "2"], ["Runs", "0"], ["Panes", "2"], ["Traces", "V(out)"],
    ]);
    const fft = waveformFacts("FFT", ds({ meta: { Plotname: "FFT", Source: "/w/rc.raw", Window: "Hann", Points: "4096" } }), [{ traces: [] }]);
    expect(fft.slice(1, 5)).toEqual([["Analysis", "FFT (spectrum of a transient)"], ["Source", "/w/rc.raw"], ["Window", "Hann"], ["Points", "4096"]]);
    expect(fft.at(-1)).toEqual(["Traces", "None"]);
  });

  it("counts the file's variables, not the columns computed for expression traces", () => {
    const d = ds({ runs: [{ params: [], points: 2, re: [new Float64Array([0, 1]), new Float64Array([1, 2])] }] });
    expect("index" in resolveTrace(d, "V(out)*2")).toBe(true);
    expect(d.variables.length).toBe(3);
    expect(waveformFacts("rc.raw", d, [{ traces: [{ name: "V(out)*2" }] }])).toContainEqual(["Variables", "2"]);
  });

  it.each([
    ["netlist", null, "/w/rc.asc", "/w/out/rc.net", { path: "/w/out/rc.net", note: "Written by the last run" }],
    ["netlist", null, "/w/rc.op.asc", null, { path: "/w/rc.net", note: "Written there when you run" }],
    ["netlist", null, null, null, { path: null, note: "Not written: save the schematic first" }],
    ["listing", null, "/w/rc.asc", null, { path: null, note: "Shown only, not written to disk" }],
    ["log", "/w/rc.log", "/w/rc.asc", null, { path: "/w/rc.log", note: "" }],
    ["other", null, null, null, { path: null, note: "Not saved yet" }],
  ] as const)("a %s view (own %s, source %s, last run wrote %s) is written at %o", (kind, own, source, last, out) => {
    expect(whereWritten(kind, own, source, last)).toEqual(out);
  });

  it("a generated text names its source, where it is and whether it is on disk", () => {
    expect(textFacts({ title: "rc.net", readOnly: true, path: null, source: "rc.asc", where: { path: "/w/rc.net", note: "Written there when you run" }, lines: 12 })).toEqual([
      ["File", "rc.net"], ["Source", "rc.asc"], ["Location", "/w/rc.net"], ["On disk", "Written there when you run"], ["Lines", "12"],
    ]);
    expect(textFacts({ title: "x.cir", readOnly: false, path: null, source: null, where: null, lines: null })).toEqual([["File", "x.cir"], ["Location", "Not saved yet"]]);
  });
});
