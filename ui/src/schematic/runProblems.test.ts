import { describe, expect, it } from "vitest";
import { mergeProblems, runProblems, type Problem, type RunDiagnostic } from "./diagnostics";
import { emptySchematic, type SchematicRecord, type SymbolDef } from "./records";
import { buildScene } from "./scene";
import { builtinSymbol } from "./symbols";

const SHEET: SchematicRecord = {
  ...emptySchematic(),
  symbols: [
    { id: "r", name: "res", x: 0, y: 0, orient: "R0", windows: [], attrs: [["InstName", "R1"]] },
    { id: "x", name: "amp", x: 200, y: 0, orient: "R0", windows: [], attrs: [["InstName", "X1"]] },
  ],
  texts: [{ id: "t", x: 0, y: 200, just: "Left", size: 2, kind: "directive", text: ".tran 1m" }],
};
const amp: SymbolDef = { ...builtinSymbol("res")!, name: "amp", type: "CELL", attrs: [], block: true, sheet: "/w/amp.asc", source: "/w/amp.asy" };
const scene = buildScene(SHEET, (n) => (n === "amp" ? amp : builtinSymbol(n)));
const one = (d: Partial<RunDiagnostic>) => runProblems([{ message: "", code: "", severity: "error", ...d }], scene, null, "/w/top.asc")[0];

describe("a run's messages on a sheet", () => {
  it.each([
    // About this sheet: the part it names is marked.
    [{ message: "R1: Bad value", element: "R1", file: "/w/top.asc", line: 9 }, ["r"], "R1: Bad value"],
    // About the sheet of block X1: X1 is marked, the message names the file and line; the top's own R1 and .tran are not.
    [{ message: "R1: Bad value", element: "R1", file: "/w/amp.asc", line: 9 }, ["x"], "R1: Bad value — amp.asc(9)"],
    [{ message: ".tran ignored in a subcircuit", source: ".tran 1m", file: "/w/amp.asc", line: 4 }, ["x"], ".tran ignored in a subcircuit — amp.asc(4)"],
    // A library file: named with its line, and the advice points there.
    [{ message: "syntax error", code: "syntax", file: "/lib/opamps.sub", line: 120 }, [], "syntax error — opamps.sub(120) · Check opamps.sub(120) for a typo."],
    // A line of the netlist written from this sheet.
    [{ message: "syntax error", code: "syntax", file: "/w/top.net", line: 7 }, [], "syntax error (netlist line 7) · Check the netlist line for a typo."],
  ] as [Partial<RunDiagnostic>, string[], string][])("%o marks %o and reads %s", (d, ids, message) => {
    const p = one(d);
    expect(p.ids).toEqual(ids);
    expect(p.message).toBe(message);
  });
});

describe("one row per fault", () => {
  const pin: Problem = { key: "unconnected-pin:x:0", kind: "unconnected-pin", severity: "warning", message: "X1: pin In+ isn't connected to anything", ids: ["x"], at: null };
  const directive: Problem = { key: "unknown-command:t:.bogus", kind: "unknown-command", severity: "warning", message: "Unknown directive .bogus", ids: ["t"], at: null };
  const SHEET_T = { ...SHEET, texts: [{ ...SHEET.texts[0], text: ".bogus" }] };
  const bogusScene = buildScene(SHEET_T, (n) => (n === "amp" ? amp : builtinSymbol(n)));
  it.each([
    // An open pin the check lists is not listed again from the run; one on another sheet or another part is.
    [
      [pin],
      [
        { message: "Pin In+ of X1 is not connected.", code: "unconnected-pin", severity: "warning", element: "X1", file: "/w/top.asc" },
        { message: "Pin A of R1 is not connected.", code: "unconnected-pin", severity: "warning", element: "R1", file: "/w/top.asc" },
        { message: "Pin B of R3 is not connected.", code: "unconnected-pin", severity: "warning", element: "R3", file: "/w/amp.asc" },
      ],
      scene,
      ["warning X1: pin In+ isn't connected to anything", "warning Pin A of R1 is not connected.", "warning Pin B of R3 is not connected. — amp.asc"],
    ],
    // The directive a run failed on: the check's row, now an error.
    [
      [directive],
      [{ message: "Expected device instantiation or directive here. (unknown dot command `.bogus`)", code: "unknown-directive", severity: "error", source: ".bogus", file: "/w/top.asc", line: 5 }],
      bogusScene,
      ["error Unknown directive .bogus"],
    ],
  ] as [Problem[], RunDiagnostic[], typeof scene, string[]][])("%#", (live, diags, sc, rows) => {
    const run = runProblems(diags, sc, null, "/w/top.asc");
    expect(mergeProblems(live, run).map((p) => `${p.severity} ${p.message}`)).toEqual(rows);
  });

  it("a run's copy of a fault the check listed does not come back once the user fixed it", () => {
    const run = runProblems([{ message: "Pin In+ of X1 is not connected.", code: "unconnected-pin", severity: "warning", element: "X1", file: "/w/top.asc" }], scene, null, "/w/top.asc");
    const merged = new Set<string>();
    expect(mergeProblems([pin], run, merged).map((p) => p.message)).toEqual(["X1: pin In+ isn't connected to anything"]);
    expect(mergeProblems([], run, merged)).toEqual([]);
    // Without that memory (a new run), the run's message stands alone.
    expect(mergeProblems([], run).map((p) => p.message)).toEqual(["Pin In+ of X1 is not connected."]);
  });
});
