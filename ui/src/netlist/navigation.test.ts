import {
  definitionLine,
  includeLink,
  includeOf,
  logicalStatements,
  netlistContext,
  netlistOutline,
  netlistWordAt,
  plotExpressionAt,
  sectionSigns,
  statementAt,
  stripComment,
  subcktAt,
  subcktHeader,
  subcktSymbolText,
  symbolFileName,
  wordRole,
} from "./navigation";

const NETLIST = [
  "* amp test",
  ".include opamps.lib",
  ".lib models.lib tt",
  ".param r=1k c={2*r} ; gain",
  ".subckt amp in out vcc params: g=10",
  "R1 in out {r}",
  ".model dmod D(Is=1e-14)",
  ".ends amp",
  ".func sq(x) {x*x}",
  "X1 a b c amp",
  ".tran 0 1m 0 1u uic ; a very long analysis line that goes on and on",
  "+ startup",
  ".end",
].join("\n");

describe("statements and the outline", () => {
  it("joins a statement continued over three lines, with a ; inside braces kept", () => {
    expect(logicalStatements("R1 a b {1 ; x\n+ + 2}\n+ tc=1 ; note", false)).toEqual([{ line: 1, endLine: 3, text: "R1 a b {1 ; x + 2} tc=1" }]);
    expect(stripComment(`.param s="a;b" ; c`)).toBe(`.param s="a;b" `);
  });

  it("gives the same dot statements when asked for those alone", () => {
    const text = `${NETLIST}\nR9 a b 1\n+ .5\n\n  .model q NPN\n* note\n+ (bf=100)\n\t.param k=2 ; c\n+ j=3\nC1 a 0 1p\n+ ic=0\n+`;
    for (const hasTitle of [true, false]) {
      expect(logicalStatements(text, hasTitle, true)).toEqual(logicalStatements(text, hasTitle).filter((st) => st.text.startsWith(".")));
    }
  });

  it.each<[string, object | null]>([
    [".lib tt", null],
    [".lib models.lib tt", { kind: "lib", file: "models.lib", section: "tt" }],
    ['.lib "my models" ff', { kind: "lib", file: "my models", section: "ff" }],
    [".INC opamps.sub", { kind: "include", file: "opamps.sub" }],
    [".include 'a b.lib'", { kind: "include", file: "a b.lib" }],
    [".param x=1", null],
  ])("reads the include of %s", (st, ref) => {
    expect(includeOf(st)).toEqual(ref);
  });

  it("finds the file name's span on an include line", () => {
    const line = '  .lib "C:\\my models.lib" tt ; x';
    const link = includeLink(line)!;
    expect(line.slice(link.from, link.to)).toBe("C:\\my models.lib");
    expect(includeLink(".lib tt")).toBeNull();
  });

  it("outlines subcircuits with their contents, models, parameters, functions, includes and analyses", () => {
    const outline = netlistOutline(NETLIST, true);
    expect(outline.map((i) => [i.kind, i.name, i.line, i.detail])).toEqual([
      ["include", "opamps.lib", 2, ".include"],
      ["include", "models.lib", 3, ".lib"],
      ["param", "r", 4, undefined],
      ["param", "c", 4, undefined],
      ["subckt", "amp", 5, "in out vcc"],
      ["func", "sq", 9, undefined],
      ["analysis", ".tran 0 1m 0 1u uic startup", 11, undefined],
    ]);
    expect(outline[4].children!.map((i) => [i.kind, i.name, i.detail])).toEqual([["model", "dmod", "D"]]);
    const long = netlistOutline("* t\n.tran 0 1m 0 1u uic startup steady nodiscard convreport x", true)[0].name;
    expect(long).toBe(".tran 0 1m 0 1u uic startup steady nodiscard co…");
    expect(netlistOutline(".lib tt\n.model q NPN\n.endl", false).map((i) => i.kind)).toEqual(["lib-section", "model"]);
  });

  it("finds statements, subcircuits and definitions by line", () => {
    expect(statementAt(NETLIST, 12, true)).toMatchObject({ line: 11, endLine: 12 });
    expect(subcktAt(NETLIST, 6, true)).toEqual({ name: "amp", start: 5, end: 8 });
    expect(subcktAt(NETLIST, 9, true)).toBeNull();
    expect(definitionLine(NETLIST, "AMP")).toBe(5);
    expect(definitionLine(NETLIST, "dmod")).toBe(7);
    expect(definitionLine(NETLIST, "c")).toBe(4);
    expect(definitionLine(NETLIST, "nothing")).toBeNull();
  });

  it("reads subcircuit headers", () => {
    expect(subcktHeader(".subckt opamp inp inn out params: gain=100 gbw = {1e6}")).toEqual({
      name: "opamp",
      ports: ["inp", "inn", "out"],
      params: [
        { name: "gain", default: "100" },
        { name: "gbw", default: "{1e6}" },
      ],
    });
  });
});

describe("plotting from the text", () => {
  const text = "* t\nR§R1 in out 1k\nV1 in 0 1\nX1 out 0 amp\n.subckt amp a b\nR2 a b 1\n.ends amp\n.tran 1m\n";
  it.each<[number, number, string | null]>([
    [2, 1, "I(R1)"],
    [2, 6, "V(in)"],
    [3, 6, null],
    [4, 1, null],
    [4, 4, "V(out)"],
    [6, 3, null],
    [8, 2, null],
  ])("line %i column %i plots %s", (line, col, want) => {
    expect(plotExpressionAt(text, line, col, true)).toBe(want);
  });
});

describe("words and their roles", () => {
  it.each<[string, string, string | null]>([
    ["X1 a b c mysub params: r=1k", "mysub", "model"],
    ["X1 a b c mysub params: r=1k", "b", "node"],
    ["X1 a b c mysub params: r=1k", "X1", "element"],
    ["X1 a b mysub", "mysub", "model"],
    ["Q1 c b e [s] npn", "[s]", "node"],
    ["Q1 c b e [s] npn", "npn", "model"],
    ["Q1 c b e npn", "npn", "model"],
    ["R1 a b 1k", "1k", null],
    ["D1 a k dmod", "dmod", "model"],
    [".tran 1m", "1m", null],
  ])("in %s, %s is %s", (st, word, role) => {
    expect(wordRole(st, word)).toBe(role);
  });

  it("takes the word at a column, also just after it", () => {
    expect(netlistWordAt("X§U1 a b", 2)?.word).toBe("X§U1");
    expect(netlistWordAt("R1 in out", 5)?.word).toBe("in");
    expect(netlistWordAt("R1  out", 3)).toBeNull();
  });

  it("gathers sources, nets and parameters outside subcircuits", () => {
    expect(netlistContext(NETLIST + "\nV1 in 0 1\nI2 0 out 1m\n.param vdd=5")).toEqual({
      sources: ["V1", "I2"],
      nets: ["a", "b", "c", "in", "out"],
      params: ["r", "c", "vdd"],
    });
  });

  it("reads the section signs of a generated netlist", () => {
    expect(sectionSigns("X§U1 in out opamp ;§pnba (inp) (out)")).toEqual({
      inst: { at: 1, element: "X§U1", inst: "U1", elide: false },
      anno: { from: 18, to: 36, kind: "pnba", items: ["inp", "out"] },
    });
    expect(sectionSigns("R§R1 a b 1k").inst?.elide).toBe(true);
  });
});

describe("subcircuit symbols", () => {
  it("puts three pins left and two right for five ports", () => {
    const { text, pins } = subcktSymbolText({ name: "amp", ports: ["a", "b", "c", "d", "e"], params: [{ name: "g", default: "10" }] }, "amp.lib");
    expect(pins).toBe(5);
    const lines = text.split("\n");
    expect(lines.filter((l) => l.startsWith("PIN ")).map((l) => l.split(" ").slice(1, 4).join(" "))).toEqual([
      "0 32 LEFT",
      "0 64 LEFT",
      "0 96 LEFT",
      "96 32 RIGHT",
      "96 64 RIGHT",
    ]);
    expect(lines).toContain("SYMATTR SpiceLine g=10");
    expect(lines).toContain("SYMATTR Description Subcircuit amp from amp.lib");
    expect(lines).toContain("RECTANGLE Normal 0 0 96 128");
  });

  it("makes a body 96 wide and 64 high for one port, wider for long names", () => {
    expect(subcktSymbolText({ name: "x", ports: ["p"], params: [] }, "x.cir").text).toContain("RECTANGLE Normal 0 0 96 64");
    expect(subcktSymbolText({ name: "a_very_long_subcircuit_name", ports: ["in", "out"], params: [] }, "x.cir").text).toContain("RECTANGLE Normal 0 0 320 64");
  });

  it("names the file without characters a file name can't hold", () => {
    expect(symbolFileName('a<b>:c"d/e\\f|g?h*i j')).toBe("a_b_c_d_e_f_g_h_i_j.asy");
  });
});
