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
