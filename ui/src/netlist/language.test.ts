import { EditorState } from "@codemirror/state";
import { allLineStates, MAX_COLOURED_LINE, spiceStates, START_STATE, stateAtLine, tokenizeLine, tokenizeText, type TokenCategory } from "./language";

/** "text:category" of every token of the last line of a text. */
function cats(text: string): string[] {
  const lines = tokenizeText(text);
  const last = text.split("\n").at(-1)!;
  return lines.at(-1)!.map((t) => `${last.slice(t.from, t.to)}:${t.cat}`);
}

describe("the spice mode", () => {
  it.each<[string, string, string[]]>([
    ["an element line", "R1 in out 1k", ["R1:definition", "in:variableName", "out:variableName", "1k:number"]],
    ["a comment in column 0", "*x R1", ["*x R1:comment"]],
    ["a star after blanks", "  * not a comment", ["*:definition", "not:variableName", "a:variableName", "comment:variableName"]],
    ["a dot command", ".tran 0 1m uic", [".tran:keyword", "0:number", "1m:number", "uic:atom"]],
    ["strong keywords in any case", ".SUBCKT amp in out", [".SUBCKT:strong", "amp:atom", "in:atom", "out:atom"]],
    ["a property and a source function", "V1 a 0 SINE(0 1 1k) AC=1", [
      "V1:definition", "a:variableName", "0:number", "SINE:function", "(:bracket", "0:number", "1:number", "1k:number", "):bracket",
      "AC:propertyName", "=:operator", "1:number",
    ]],
    ["a number with suffix and tail", "C1 a b 4.7µF", ["C1:definition", "a:variableName", "b:variableName", "4.7µF:number"]],
    ["a meg suffix and exponent", "R2 a b 1.5e-3meg", ["R2:definition", "a:variableName", "b:variableName", "1.5e-3meg:number"]],
    ["a semicolon comment inside braces", "R1 a b {1k ; note}", ["R1:definition", "a:variableName", "b:variableName", "{:special", "1:special", "k:special", "; note}:comment"]],
    ["a dollar comment", "R1 a b 1k $ note", ["R1:definition", "a:variableName", "b:variableName", "1k:number", "$ note:comment"]],
    ["a dollar inside braces", "B1 a 0 V={$x}", ["B1:definition", "a:variableName", "0:number", "V:propertyName", "=:operator", "{:special", "$:special", "x:special", "}:special"]],
    ["a string", '.param s="a b" n=1', [".param:keyword", "s:propertyName", "=:operator", '"a b":string', "n:propertyName", "=:operator", "1:number"]],
    ["an unclosed string", 'X1 "a b', ["X1:definition", '"a b:string']],
  ])("colours %s", (_name, line, expected) => {
    expect(cats(line)).toEqual(expected);
  });

  it("keeps a brace open across a comment and colours the next line as special until it closes", () => {
    expect(cats("R1 a b {1k ; note\n+ *2} 3")).toEqual(["+:operator", "*:special", "2:special", "}:special", "3:number"]);
  });

  it("reads a continuation as part of its statement, not a new one", () => {
    expect(cats(".tran 1m\n+ uic")).toEqual(["+:operator", "uic:variableName"]);
    expect(cats("R1 a b\n+ 1k")).toEqual(["+:operator", "1k:number"]);
  });

  it.each<[string, string, string[]]>([
    ["a bridge with its analog pin", ".DIGITAL\nU1 a2d y node", ["U1:definition", "a2d:typeName", "y:variableName", "node:labelName"]],
    ["a d2a whose analog pin comes first", ".digital\nU2 d2a out a tpd=1n", [
      "U2:definition", "d2a:typeName", "out:labelName", "a:variableName", "tpd:propertyName", "=:operator", "1n:number",
    ]],
    ["an unknown primitive", ".digital\nU3 frob a", ["U3:definition", "frob:variableName", "a:variableName"]],
    ["a bus and a word value", ".digital\nU4 const y[3:0] value=x", [
      "U4:definition", "const:typeName", "y:variableName", "[3:0]:number", "value:propertyName", "=:operator", "x:atom",
    ]],
    ["pins continued on a + line", ".digital\nU5 a2d y\n+ node", ["+:operator", "node:labelName"]],
    ["a .model line inside the block", ".digital\n.model m logic vth=0.5", [".model:keyword", "m:atom", "logic:atom", "vth:propertyName", "=:operator", "0.5:number"]],
    ["the line after .enddigital", ".digital\n.enddigital\nU1 a2d y node", ["U1:definition", "a2d:variableName", "y:variableName", "node:variableName"]],
  ])("colours %s in a logic block", (_name, text, expected) => {
    expect(cats(text)).toEqual(expected);
  });

  it("leaves a very long line uncoloured and its state unchanged", () => {
    const long = "R1 a b {".padEnd(MAX_COLOURED_LINE + 10, "x");
    const r = tokenizeLine(long, START_STATE);
    expect(r.tokens).toEqual([]);
    expect(r.state).toEqual(START_STATE);
  });

  // Before each edit every line's state was asked for, or only the first few.
  it.each([["all lines", 1000], ["lines 1 to 3", 3]])("keeps the line states of an edited text equal to those computed afresh (%s asked before)", (_name, asked) => {
    const full = (s: EditorState) => allLineStates(EditorState.create({ doc: s.doc, extensions: spiceStates }));
    let state = EditorState.create({ doc: "* t\nR1 a b {1k\n+ 2}\n.digital\nU1 a2d y\n+ n\n.enddigital\n.end", extensions: spiceStates });
    const edits = [
      { from: 9, to: 9, insert: "}" },
      { from: 0, to: 0, insert: ".digital\n" },
      { from: 5, to: 14, insert: "" },
      { from: 20, to: 20, insert: "\n+ {\n" },
      { from: 0, to: 30, insert: "" },
    ];
    for (const change of edits) {
      state = EditorState.create({ doc: state.doc, extensions: spiceStates });
      stateAtLine(state, asked);
      state = state.update({ changes: { ...change, to: Math.min(change.to, state.doc.length), from: Math.min(change.from, state.doc.length) } }).state;
      expect(allLineStates(state)).toEqual(full(state));
      expect(allLineStates(state).length).toBe(state.doc.lines);
    }
  });

  it("has a category for every token", () => {
    const all = new Set<TokenCategory>();
    for (const line of tokenizeText('* c\n.end\nR1 a b {x} 1 ; c\nV1 a 0 PULSE(0 1) AC=1 "s"\n.digital\nU1 a2d y n')) for (const t of line) all.add(t.cat);
    expect(all.size).toBeGreaterThanOrEqual(13);
  });
});
