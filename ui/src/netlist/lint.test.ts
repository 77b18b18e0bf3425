import { EditorState, Text } from "@codemirror/state";
import { lintField, markRange, setDiagnostics, type CheckDiagnostic } from "./lint";

const doc = Text.of(["* title", "R1 in out 1k", ""]);
const slice = (d: Partial<CheckDiagnostic>) => {
  const m = markRange(doc, { severity: "error", message: "m", ...d });
  return m ? doc.sliceString(m.from, m.to) + `@${m.from - doc.line(2).from}` : null;
};

describe("live check marks", () => {
  it.each<[string, Partial<CheckDiagnostic>, string | null]>([
    ["col 4 marks the word there", { line: 2, col: 4 }, "in@3"],
    ["col 5 marks the rest of the word", { line: 2, col: 5 }, "n@4"],
    ["a column past the end is an empty mark at the line's end", { line: 2, col: 40 }, "@12"],
    ["no column marks the whole line", { line: 2 }, "R1 in out 1k@0"],
    ["an end column on the same line", { line: 2, col: 1, end_line: 2, end_col: 10 }, "R1 in out@0"],
    ["an end column on another line falls back to the word", { line: 2, col: 4, end_line: 3, end_col: 2 }, "in@3"],
    ["no line", {}, null],
    ["a line outside the document", { line: 9 }, null],
  ])("%s", (_n, d, expected) => {
    expect(slice(d)).toBe(expected);
  });

  it("maps note to info and keeps the code as source", () => {
    expect(markRange(doc, { line: 1, severity: "note", message: "x", code: "check" })).toMatchObject({ severity: "info", source: "check" });
  });

  it("widens an empty line's mark to nothing it can't take", () => {
    const m = markRange(doc, { line: 3, severity: "warning", message: "w" })!;
    expect([m.from, m.to]).toEqual([doc.line(3).from, doc.line(3).from]);
  });

  // The gutter's dots are mapped through edits, not worked out again per key.
  it.each<[string, { from: number; to?: number; insert: string }, number]>([
    ["typing at the start of the marked line", { from: 8, insert: "x" }, 2],
    ["typing inside the marked line", { from: 12, insert: "x" }, 2],
    ["a line added above", { from: 0, insert: "* more\n" }, 3],
    ["the line above removed", { from: 0, to: 8, insert: "" }, 1],
  ])("keeps a marked line's dot on its line after %s", (_n, change, line) => {
    let state = EditorState.create({ doc: doc.toString(), extensions: lintField });
    state = state.update({ effects: setDiagnostics.of([{ line: 2, col: 4, severity: "error", message: "m" }]) }).state;
    state = state.update({ changes: change }).state;
    const at: number[] = [];
    state.field(lintField).dots.between(0, state.doc.length, (from) => void at.push(state.doc.lineAt(from).number, from - state.doc.lineAt(from).from));
    expect(at).toEqual([line, 0]);
  });
});
