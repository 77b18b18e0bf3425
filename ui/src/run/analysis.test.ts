import { describe, expect, it } from "vitest";
import {
  analysisLines,
  commentedAnalyses,
  formatAnalysis,
  insertBeforeEnd,
  netlistAnalysisLines,
  onlyActiveNetlist,
  onlyActiveTexts,
  parseAnalysis,
  replaceAnalysisLine,
  splitDirective,
  defaultStep,
  formatStep,
  frequencyPreview,
  parseStep,
  joinContinuations,
  optionValue,
  setOption,
  stepPreview,
  sweepPreview,
  type AnalysisSpec,
} from "./analysis";

describe("analysis lines", () => {
  // Every line read and written back unchanged: spelling, comments, order, unknown tokens.
  it.each([
    ".TRAN 0 10m 0 1u UIC ; warm start",
    ".tran 1m",
    ".tran 1m startup 5u",
    ".tran 1m savestate=a.state startup",
    ".Tran 0 1m 100u",
    ".ac dec 10 1 1k",
    ".AC LIST 1k 2k 5k",
    ".dc LIN V1 0 5 0.1",
    ".dc V1 0 5 0.1",
    ".dc V1 list 1 2 3 V2 0 1 0.5",
    ".dc oct I1 1m 1 5 V2 0 1 {step}",
    ".noise V(out,ref) V1 oct 5 1 1meg",
    ".tf I(Vout) V1",
    ".op",
    ".OP ;bias",
    ".fra tstop=1m uic",
    ".tran {tstop*2} ; stop at 'a; b'",
  ])("keeps %s", (line) => {
    const rec = parseAnalysis(line);
    expect(rec).not.toBeNull();
    expect(formatAnalysis(rec!)).toBe(line);
  });

  it.each([".ac foo", ".ac dec 10 1", ".dc lin V1 list 1 2", ".dc V1 0 1 1 V2 0 1 1 V3 0 1 1 V4 0 1 1", ".noise I(out) V1 dec 10 1 1k", ".op 1", ".fra foo", ".tran", ".tf V(out)", ".print tran V(out)", ""])(
    "does not understand %j",
    (line) => expect(parseAnalysis(line)).toBeNull(),
  );

  it("reads the positional transient arguments and its flags", () => {
    const rec = parseAnalysis(".TRAN 0 10m 0 1u UIC ; warm start") as Extract<AnalysisSpec, { kind: "tran" }>;
    expect(rec).toMatchObject({ tstep: "0", stop: "10m", start: "0", maxStep: "1u", comment: " ; warm start" });
    expect(rec.flags.uic).toBe(true);
    const early = parseAnalysis(".tran 1m startup 5u") as Extract<AnalysisSpec, { kind: "tran" }>;
    expect(early).toMatchObject({ stop: "1m", extra: ["5u"] });
    expect(early.flags.startup).toBe(true);
  });

  it("writes flag changes in place and new flags at the end", () => {
    const rec = parseAnalysis(".tran 1m savestate=a.state startup") as Extract<AnalysisSpec, { kind: "tran" }>;
    expect(formatAnalysis({ ...rec, flags: { ...rec.flags, steady: true } })).toBe(".tran 1m savestate=a.state startup steady");
    expect(formatAnalysis({ ...rec, flags: { ...rec.flags, startup: false } })).toBe(".tran 1m savestate=a.state");
    const upper = parseAnalysis(".TRAN 10m uic") as Extract<AnalysisSpec, { kind: "tran" }>;
    expect(formatAnalysis({ ...upper, flags: { ...upper.flags, startup: true } })).toBe(".TRAN 10m uic startup");
    expect(formatAnalysis({ ...upper, start: "", maxStep: "1u" })).toBe(".TRAN 0 10m 0 1u uic");
  });

  it("splits at blanks outside brackets and quotes", () => {
    expect(splitDirective(".tf V(out, ref) V1 ;c")).toEqual({ tokens: [".tf", "V(out, ref)", "V1"], comment: " ;c" });
    expect(splitDirective(".param x={a; b}")).toEqual({ tokens: [".param", "x={a; b}"], comment: null });
  });
});

describe("analysis lines of designs", () => {
  const texts = [
    { id: "a", kind: "directive", text: ".tran 1m\n;.ac dec 20 10 100k\n.op" },
    { id: "b", kind: "comment", text: ".tran 2m" },
    { id: "c", kind: "directive", text: "  .AC dec 10 1 1k" },
  ];
  it("finds the active lines of directives and the commented ones", () => {
    expect(analysisLines(texts)).toEqual([
      { id: "a", line: 0, text: ".tran 1m" },
      { id: "a", line: 2, text: ".op" },
      { id: "c", line: 0, text: ".AC dec 10 1 1k" },
    ]);
    expect(commentedAnalyses(texts[0].text)).toEqual([".ac dec 20 10 100k"]);
  });
  it("comments out all but the chosen line", () => {
    expect(Object.fromEntries(onlyActiveTexts(texts, { id: "a", line: 2 }))).toEqual({ a: ";.tran 1m\n;.ac dec 20 10 100k\n.op", c: ";  .AC dec 10 1 1k" });
  });
  it("skips subcircuits and stops at .end in netlists", () => {
    const net = "title .tran 9\n.subckt x a b\n.tran 1\n.ends\n.tran 2m\n.op\n.end\n.ac dec 1 1 2";
    expect(netlistAnalysisLines(net)).toEqual([
      { line: 4, text: ".tran 2m" },
      { line: 5, text: ".op" },
    ]);
    expect(onlyActiveNetlist(net, 5)).toBe("title .tran 9\n.subckt x a b\n.tran 1\n.ends\n;.tran 2m\n.op\n.end\n.ac dec 1 1 2");
    expect(netlistAnalysisLines("* t\n.subckt x a b\n.op\n.ends\n")).toEqual([]);
  });
  it("replaces a line, keeping one commented copy per other kind", () => {
    expect(replaceAnalysisLine(".tran 1m\n;.ac oct 5 1 1k", ".tran 1m", ".ac dec 10 1 1k")).toBe(".ac dec 10 1 1k\n;.tran 1m");
    expect(replaceAnalysisLine(".tran 1m", ".tran 1m", ".tran 2m")).toBe(".tran 2m");
    expect(replaceAnalysisLine(".op", ".tran 1m", ".tran 2m")).toBe(".op\n.tran 2m");
  });
  it.each([
    ["* t\nR1 1 0 1\n.end\n", "* t\nR1 1 0 1\n.tran 1m\n.end\n"],
    ["* t\nR1 1 0 1\n.END  \n", "* t\nR1 1 0 1\n.tran 1m\n.END  \n"],
    ["* t\nR1 1 0 1\n", "* t\nR1 1 0 1\n.tran 1m\n"],
    ["* t", "* t\n.tran 1m"],
  ])("inserts before .end", (text, out) => expect(insertBeforeEnd(text, ".tran 1m")).toBe(out));
});

describe("point previews", () => {
  it.each([
    ["lin 0 to 5 by 0.001", sweepPreview("lin", "0", "5", "0.001"), { count: 5001, first: [0, 0.001, 0.002, 0.003, 0.004, 0.005], last: 5 }],
    ["dec 1 to 1meg at 10", sweepPreview("dec", "1", "1meg", "10"), { count: 61, last: 1e6 }],
    ["5 to 0 by 1", sweepPreview("lin", "5", "0", "1"), { error: "The increment points away from the stop value." }],
    ["zero increment", sweepPreview("lin", "0", "1", "0"), { error: "The increment can't be zero." }],
    ["a word", sweepPreview("lin", "a", "1", "1"), { error: "Enter numbers to see the points." }],
    ["a log sweep from 0", sweepPreview("oct", "0", "1", "1"), { error: "Log sweeps need positive start and stop values." }],
    ["a list with a word", sweepPreview("list", "", "", "", ["1", "x"]), { error: '"x" is not a number.' }],
    ["an empty list", sweepPreview("list", "", "", "", []), { error: "The list is empty." }],
    ["too many", sweepPreview("lin", "0", "1", "1e-9"), { first: [], error: "That is a very large number of points." }],
    ["linear frequencies", frequencyPreview({ sweep: "lin", points: "3", fstart: "1k", fstop: "3k" }), { count: 3, first: [1000, 2000, 3000] }],
    ["no frequency point", frequencyPreview({ sweep: "lin", points: "0", fstart: "1", fstop: "2" }), { error: "Enter at least one point." }],
    ["a .step from 10 to 1", stepPreview("lin", "10", "1", "1"), { count: 10, first: [1, 2, 3, 4, 5, 6], last: 10, note: "Corrected wrong sign of increment." }],
    ["a .step from 5 to 1", stepPreview("lin", "5", "1", "1"), { count: 5, first: [1, 2, 3, 4, 5], note: "Corrected wrong sign of increment." }],
  ])("%s", (_, got, want) => expect(got).toMatchObject(want));
});

describe("option tokens", () => {
  it("sets an option in place keeping its spelling, drops duplicates and appends new ones", () => {
    expect(setOption(["SaveState=a", "uic", "savestate=b"], "savestate", "c.state")).toEqual(["SaveState=c.state", "uic"]);
    expect(setOption(["uic"], "savestatetime", "1m")).toEqual(["uic", "savestatetime=1m"]);
    expect(setOption(["savestate=a", "savestatetime=1"], "savestatetime", null)).toEqual(["savestate=a"]);
    expect(setOption(["uic"], "tstop", "", "Tstop")).toEqual(["uic", "Tstop"]);
    expect(optionValue(["Tstop=1m"], "tstop")).toBe("1m");
    expect(optionValue(["savestate"], "savestate")).toBe("");
    expect(optionValue([], "savestate")).toBeNull();
  });
  it("joins continuation lines", () => expect(joinContinuations(".dc V1 0 1 0.1\n+ V2 0 2 1\n.op")).toBe(".dc V1 0 1 0.1 V2 0 2 1\n.op"));
});

describe(".step lines", () => {
  it.each([".step param R 1k 10k 1k", ".step oct param R 1k 8k 2", ".STEP LIN temp -40 85 25 ; hot and cold", ".step V1 list 1 2 3", ".step NPN 2N2222(BF) 50 150 50", ".step Param r list 1k 2k"])(
    "keeps %s",
    (line) => expect(formatStep(parseStep(line)!)).toBe(line),
  );
  it.each([".step", ".step param", ".step lin param R list 1 2", ".step R1 1 2", ".step 5 1 2 3", ".tran 1m"])("does not understand %j", (line) => expect(parseStep(line)).toBeNull());
  it("reads a model sweep and writes the default", () => {
    expect(parseStep(".step NPN 2N2222(BF) 50 150 50")).toMatchObject({ target: "model", modelType: "NPN", name: "2N2222", modelParam: "BF" });
    expect(formatStep(defaultStep({ params: ["Rload"] }))).toBe(".step param Rload 1k 10k 1k");
  });
});
