import { describe, expect, it } from "vitest";
import { col, waveData } from "../wave/testData";
import { efficiencyReport } from "./resultCommands";

// A 12 V source feeding a load resistor through a series resistor: the source
// gives 12 W, Rload takes 10 W and R1 the other 2 W.
const ds = () =>
  waveData({
    variables: [
      { name: "time", kind: "time" },
      { name: "V(in)", kind: "voltage" },
      { name: "V(out)", kind: "voltage" },
      { name: "I(V1)", kind: "device_current" },
      { name: "I(R1)", kind: "device_current" },
      { name: "I(Rload)", kind: "device_current" },
    ],
    runs: [{ params: [], points: 3, re: [col(0, 1e-3, 2e-3), col(12, 12, 12), col(10, 10, 10), col(-1, -1, -1), col(1, 1, 1), col(1, 1, 1)] }],
  });
const parts = [
  { name: "V1", expr: "V(in)*I(V1)" },
  { name: "R1", expr: "(V(in)-V(out))*I(R1)" },
  { name: "Rload", expr: "V(out)*I(Rload)" },
];

describe("efficiency report", () => {
  it("divides the loads' power by the sources' and lists what the rest dissipates", () => {
    const r = efficiencyReport(ds(), parts, { start: null, end: null });
    expect("text" in r && r.text.split("\n")).toEqual([
      "Efficiency Report",
      "Interval: 0 s to 2ms",
      "Efficiency: 83.3%",
      "Input power: 12W (V1 12W)",
      "Output power: 10W (Rload 10W)",
      "Dissipation:",
      "  R1  2W",
    ]);
  });

  it.each([
    [{ start: 2e-3, end: 1e-3 }, "The efficiency interval is empty: mark its start before its end.", parts],
    [{ start: null, end: null }, "No source delivers power in the efficiency interval.", [parts[2]]],
  ])("refuses %j", (interval, message, only) => {
    expect(efficiencyReport(ds(), only, interval)).toEqual({ error: message });
  });

  it("needs transient data", () => {
    expect(efficiencyReport(waveData({ analysis: "ac", variables: [{ name: "frequency", kind: "frequency" }], runs: [] }), parts, { start: null, end: null })).toEqual({
      error: "The efficiency report needs the results of a transient run.",
    });
  });
});
