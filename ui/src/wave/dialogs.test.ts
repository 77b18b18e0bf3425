import { describe, expect, it } from "vitest";
import { invertSteps, kindTag, readEye, readLimitRows, readLimits, readTextSize, splitExpressions, traceFilter, traceGroup } from "./dialogs";

describe("dialog fields", () => {
  it.each([
    ["V(a) / V(b)", ["V(a) / V(b)"]],
    ["V(a) V(b)", ["V(a)", "V(b)"]],
    ["  V(out)   V(in)  V(out)/V(in) I(R1)*V(n1) ", ["V(out)", "V(in)", "V(out)/V(in)", "I(R1)*V(n1)"]],
    ["V(a, b) -V(c)", ["V(a, b) -V(c)"]],
    ["max(V(a) V(b))", ["max(V(a) V(b))"]],
    ["", []],
  ])("splits %j into %j", (text, want) => expect(splitExpressions(text)).toEqual(want));

  it("filters names by substrings and globs", () => {
    const names = ["I(R1)", "I(R22)", "Ix(R1:1)", "V(out)", "V(vout2)", "R1"];
    expect(names.filter(traceFilter("I(R*)"))).toEqual(["I(R1)", "I(R22)"]);
    expect(names.filter(traceFilter("out"))).toEqual(["V(out)", "V(vout2)"]);
    expect(names.filter(traceFilter("R?"))).toEqual(["I(R1)", "R1"]);
    expect(names.filter(traceFilter("v out"))).toEqual(["V(out)", "V(vout2)"]);
    expect(names.filter(traceFilter("[a"))).toEqual([]);
  });

  it("groups variables and tags their kinds", () => {
    expect(traceGroup({ name: "V(a)", kind: "voltage" })).toBe("Voltages");
    expect(traceGroup({ name: "Ix(U1:1)", kind: "other" })).toBe("Currents");
    expect(traceGroup({ name: "gain", kind: "other" })).toBe("Other");
    expect(["time", "frequency", "voltage", "device_current", "x"].map(kindTag)).toEqual(["time", "freq", "V", "I", "—"]);
  });

  it.each([
    ["0", "1m", "", false, { ok: { range: { min: 0, max: 1e-3 }, tick: null } }],
    ["-0", "2k", "500", false, { ok: { range: { min: 0, max: 2000 }, tick: 500 } }],
    ["10", "5", "", false, { error: "The upper limit must be greater than the lower one" }],
    ["0", "1000", "1", false, { error: "That tick spacing gives too many ticks" }],
    ["abc", "1", "", false, { error: "Enter numbers for both limits (SI prefixes allowed: 1.5m, 10k)" }],
    ["1e999", "1", "", false, { error: "Enter numbers for both limits (SI prefixes allowed: 1.5m, 10k)" }],
    ["0", "10", "-1", false, { error: "The tick spacing must be a positive number (or blank for automatic)" }],
    ["0", "10", "", true, { error: "A logarithmic axis needs positive limits" }],
    ["1", "1Meg", "5", true, { ok: { range: { min: 1, max: 1e6 }, tick: null } }],
  ])("limits %s … %s tick %j (log %s)", (lo, hi, tick, log, want) => {
    const r = readLimits(lo, hi, tick, log);
    expect(r).toEqual(want);
    if ("ok" in r) expect(Object.is(r.ok.range.min, -0)).toBe(false);
  });

  it("reads the axis-limits rows", () => {
    expect(readLimitRows([{ label: "Horizontal", from: "0", to: "1m" }, { label: "Voltage", from: "-1", to: "1" }])).toEqual({ ok: [{ min: 0, max: 1e-3 }, { min: -1, max: 1 }] });
    expect(readLimitRows([{ label: "Voltage", from: "2", to: "1" }])).toEqual({ error: "Voltage: enter two numbers with bottom < top" });
    expect(readLimitRows([{ label: "Horizontal", from: "0", to: "1", log: true, horizontal: true }])).toEqual({ error: "Horizontal: a log axis needs positive limits" });
  });

  it("reads the eye diagram settings", () => {
    const base = { period: "", baud: "1Meg", delay: "0s", periods: "2", start: "0s" };
    const r = readEye(base);
    expect("ok" in r && r.ok.period).toBeCloseTo(1e-6, 18);
    expect(readEye({ ...base, baud: "-5" })).toEqual({ error: "Baud rate must be a positive number" });
    expect(readEye({ ...base, baud: "", period: "0" })).toEqual({ error: "The unit interval must be a positive time" });
    expect(readEye({ ...base, periods: "9" })).toEqual({ error: "Check the delay, start time and periods (1–8)" });
    expect(readEye({ ...base, delay: "x" })).toEqual({ error: "Check the delay, start time and periods (1–8)" });
    expect(readEye({ ...base, baud: "", period: "2u", periods: "3.4" })).toEqual({ ok: { period: 2e-6, delay: 0, periods: 3, start: 0 } });
  });

  it("sizes text 6 … 48, else 12, and inverts step selections", () => {
    expect(["5", "6", "48", "49", "abc", "20"].map(readTextSize)).toEqual([12, 6, 48, 12, 12, 20]);
    expect(invertSteps([0, 2], 4)).toEqual([1, 3]);
  });
});
