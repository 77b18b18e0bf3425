import { describe, expect, it } from "vitest";
import { bindTraceExpression, evaluateTraceExpression, parsePlotDefinitions, parseTraceExpression } from "./expr";

const tranVars = [
  { name: "time", kind: "time" },
  { name: "V(out)", kind: "voltage" },
  { name: "V(in)", kind: "voltage" },
  { name: "I(R1)", kind: "device_current" },
  { name: "V(n1)", kind: "voltage" },
  { name: "V(a)", kind: "voltage" },
  { name: "V(b)", kind: "voltage" },
  { name: "V(c)", kind: "voltage" },
];
const col = (...v: number[]) => Float64Array.from(v);
const run = { points: 3, re: [col(0, 1, 2), col(1, 2, 3), col(2, 2, 2), col(0.5, 1, -1), col(1, 1, 1), col(3, 4, 5), col(1, 2, 3), col(0, 2, 6)] };
const run2 = { points: 2, re: [col(0, 2), col(10, 30), col(0, 0), col(0, 0), col(0, 0), col(0, 0), col(0, 0), col(0, 0)] };

function evalText(text: string, vars = tranVars, opts = {}, r = run, runs = [run, run2]) {
  const b = bindTraceExpression(text, vars, opts);
  return Array.from(evaluateTraceExpression(b, r, runs).re);
}

describe("trace expressions", () => {
  it.each([
    ["V(out, 0)", [1, 2, 3]],
    ["V(out,gnd)", [1, 2, 3]],
    ["V(a,b)", [2, 2, 2]],
    ["out", [1, 2, 3]],
    ["-2**2", [4, 4, 4]],
    ["2*V(a)^2", [0, 0, 0]],
    ["round(-2.5)", [-3, -3, -3]],
    ["sqrt(-4)", [0, 0, 0]],
    ["pow(-8, 1/3)", [0, 0, 0]],
    ["10k/1k", [10, 10, 10]],
    ["1M*1000", [1, 1, 1]],
    ["V(out)/0", [Infinity, Infinity, Infinity]],
    ["V(out)>1.5 ? 1 : 2", [2, 1, 1]],
    ["d(V(c))", [2, 2, 4]],
    ["table(V(out), 1, 10, 3, 30)", [10, 20, 30]],
    ["V(out)@2", [10, 20, 30]],
    ["V(out)@2.4", [10, 20, 30]],
    ["max(V(out), V(in))", [2, 2, 3]],
    ["time", [0, 1, 2]],
  ])("%s", (text, want) => {
    expect(evalText(text)).toEqual(want);
  });

  it.each([
    ["1k*I(R1)*V(n1)", "W"],
    ["V(a)/I(R1)", "Ω"],
    ["V(a)/V(b)", ""],
    ["V(a)+I(R1)", ""],
    ["d(V(c))", "V/s"],
    ["db(V(a))", "dB"],
    ["abs(I(R1))", "A"],
    // A number's suffix after its scale names a unit: a voltage over 1V is a plain number.
    ["V(a)/1V", ""],
    ["V(a)/2mV", ""],
    ["V(a)/1A", "Ω"],
    ["1kohm", "Ω"],
    ["V(a)*1mA", "W"],
    ["V(a)/1meg", "V"],
    ["V(a)*2", "V"],
    ["V(a)+1V", "V"],
  ])("%s has unit %j", (text, unit) => {
    expect(bindTraceExpression(text, tranVars).unit).toBe(unit);
  });

  it.each([
    ["V(nosuch)", "Unknown variable 'V(nosuch)'"],
    ["foo(1)", "Unknown function 'foo'"],
    ["vx(3)", "Unknown variable 'vx(3)'"],
    ["V(out)@0", "No run 0"],
    ["V(out)@V(in)", "The run number after @ must be a constant"],
    ["table(x, 1)", "table() takes x and pairs of points"],
    ["table(x, 0, 1, 2)", "table() takes x and pairs of points"],
    ["table(V(a), 0, V(a), 1, 2)", "table() points must be constants"],
    ["3 = 4", "Syntax error at position 3: unexpected '='"],
    ["sin(1, 2)", "sin() takes 1 argument, got 2"],
    ["(1", "expected ')'"],
    ["V(out", "missing ')'"],
    ["1 +", "unexpected end of expression"],
    ["nosuch", "Unknown variable 'nosuch'"],
    ["(".repeat(10000) + "1" + ")".repeat(10000), "nests too deeply"],
    ["-".repeat(10000) + "1", "nests too deeply"],
  ])("%s fails", (text, message) => {
    expect(() => bindTraceExpression(text, tranVars)).toThrow(message);
  });

  it("fails V(x)@99999 when evaluated, and reads 100 kB of text", () => {
    const b = bindTraceExpression("V(out)@99999", tranVars);
    expect(() => evaluateTraceExpression(b, run, [run])).toThrow("No run 99999");
    expect(() => bindTraceExpression("V(" + "x".repeat(100000) + ")", tranVars)).toThrow("Unknown variable");
    expect(() => bindTraceExpression(Array.from({ length: 50000 }, () => "1").join("+"), tranVars)).toThrow("nests too deeply");
    expect(evalText(Array.from({ length: 300 }, () => "1").join("+"))[0]).toBe(300);
  });

  it("computes complex values: power on AC data, magnitude and phase", () => {
    const vars = [{ name: "frequency", kind: "frequency" }, { name: "V(a)", kind: "voltage" }];
    const ac = { points: 1, re: [col(1), col(0)], im: [col(0), col(1)] };
    const opts = { complex: true };
    const sq = evaluateTraceExpression(bindTraceExpression("2*V(a)^2", vars, opts), ac);
    expect([sq.re[0], sq.im![0]]).toEqual([-4, expect.closeTo(0, 12)]);
    expect(evalText("ph(V(a))", vars, opts, ac, [ac])).toEqual([90]);
    expect(evalText("mag(V(a)*2)", vars, opts, ac, [ac])).toEqual([2]);
    expect(evalText("db(V(a)/10)", vars, opts, ac, [ac])).toEqual([-20]);
    expect(evalText("omega", vars, opts, ac, [ac])).toEqual([2 * Math.PI]);
    const zero = { points: 1, re: [col(1), col(3)], im: [col(0), col(0)] };
    expect(evalText("V(a)/V(a)", vars, opts, zero, [zero])).toEqual([1]);
  });

  it("takes degrees when asked", () => {
    expect(evalText("sin(90)", tranVars, { radians: false })[0]).toBeCloseTo(1, 12);
    expect(evalText("atan2(1, 1)", tranVars, { radians: false })[0]).toBeCloseTo(45, 12);
  });

  it("reads plot definitions and reports bad lines", () => {
    const { defs, errors } = parsePlotDefinitions(".func gain(x) = x*2 ; twice\n* note\n.param pa = 1 + 2 pb=4\nbad\n.func g(x) = (x\n");
    expect(errors).toEqual(["line 4: expected .func or .param", "line 5: Syntax error at position 3: expected ')'"]);
    expect(evalText("gain(V(out)) + pa + pb", tranVars, { defs })).toEqual([9, 11, 13]);
    expect(() => bindTraceExpression("gain(1, 2)", tranVars, { defs })).toThrow("gain() takes 1 argument, got 2");
    const rec = parsePlotDefinitions(".func f(x) x\n.func f(x) f(x)+1").defs;
    expect(() => bindTraceExpression("f(1)", tranVars, { defs: rec })).toThrow("Expression nests too deeply (recursive .func?)");
  });

  it("turns signal references into one token without blanks", () => {
    expect(parseTraceExpression("V( out , in )")).toEqual({ k: "ref", text: "V(out,in)", pos: 0 });
  });
});
