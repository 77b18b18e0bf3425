import { collectParameters, evaluateParameterValue } from "./parameters";

const sheet = (...lines: string[]) => collectParameters(lines.map((text) => ({ kind: "directive", text })));

describe("collectParameters", () => {
  it("reads .param items, with blanks around = and comments, and the names .step sweeps", () => {
    const ctx = collectParameters([
      { kind: "directive", text: ".param Rval = 1k C1={2*Rval} ; note=3\n.params tag='x' f={max(1, 2)}" },
      { kind: "directive", text: ".step dec param Freq 1 100 10\n.step param R list 1k 2k\n.step V1 0 1 0.1" },
      { kind: "comment", text: ".param hidden=1" },
    ]);
    expect(Object.fromEntries(ctx.defs)).toEqual({ rval: "1k", c1: "2*Rval", tag: "x", f: "max(1, 2)" });
    expect([...ctx.stepped]).toEqual(["freq", "r"]);
  });

  it("takes extra directive texts too", () => {
    expect(collectParameters([], [".param k=2"]).defs.get("k")).toBe("2");
  });
});

describe("evaluateParameterValue", () => {
  const ctx = sheet(".param a={b*2} b=3 loop=loop+1 x=y y=x R0=1k big=1e308*10", ".step param R0 list 1k 2k", ".step param Rs 1 2 1");
  it.each([
    ["4k7", { value: 4700 }],
    ["{a}", { value: 6 }],
    ["{R0*2}", { value: 2000, stepped: true }],
    ["{pi*0 + e - E}", { value: 0 }],
    ["{true + false}", { value: 1 }],
    ["{2**3 + (1 ^ 1) + (1 & 0) + (0 | 1) + (2 > 1) + !0}", { value: 11 }],
    ["{b > 2 ? 10 : 20}", { value: 10 }],
    ["{round(2.5) + int(-2.7) + limit(5, 3, 1) + pwr(-2, 2) + min(4, 2, 3) + sgn(-3)}", { value: 3 - 2 + 3 - 4 + 2 - 1 }],
    ["{hypot(3, 4) + atan2(0, 1) + log10(100) + ln(1)}", { value: 7 }],
    ["{loop}", { error: "loop refers to itself" }],
    ["{x}", { error: "x refers to itself" }],
    ["{Rs*2}", { error: "Rs is only set by .step", stepped: true }],
    ["{Rq}", { error: "unknown parameter Rq" }],
    ["{V(out)*2}", { error: "V(out) can't be evaluated before a simulation" }],
    ["{a@2}", { error: "@ can't be evaluated before a simulation" }],
    ["{mag(2)}", { error: "mag() isn't evaluated here" }],
    ["{big}", { error: "not a finite number" }],
    ["{1/0}", { error: "not a finite number" }],
    ["{sqrt(1, 2)}", { error: "sqrt() takes 1 argument" }],
    ["{2 +}", { error: "Syntax error at position 4: unexpected end of expression" }],
  ])("%s", (text, want) => {
    expect(evaluateParameterValue(text, ctx)).toEqual({ stepped: false, ...want });
  });

  it("evaluates a long chain of definitions once each", () => {
    const lines = [".param p0=1"];
    for (let i = 1; i <= 60; i++) lines.push(`.param p${i}={p${i - 1}+p${i - 1}}`);
    expect(evaluateParameterValue("{p60}", sheet(...lines)).value).toBe(2 ** 60);
  });

  it("stops a definition chain that is deeper than any sheet", () => {
    const lines = [".param q0=1"];
    for (let i = 1; i <= 400; i++) lines.push(`.param q${i}={q${i - 1}}`);
    expect(evaluateParameterValue("{q400}", sheet(...lines)).error).toBe("parameters refer to each other too deeply");
  });
});
