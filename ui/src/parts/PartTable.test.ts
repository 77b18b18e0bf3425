import { describe, expect, it } from "vitest";
import { type PartColumn, sortRows } from "./PartTable";

interface Row { name: string; v?: number }
const rows: Row[] = [{ name: "Q10", v: 3 }, { name: "q2" }, { name: "Q1", v: 20 }];
const byName: PartColumn<Row> = { key: "name", label: "Part", text: (r) => r.name, sortValue: (r) => r.name };
const byV: PartColumn<Row> = { key: "v", label: "V", text: () => "", sortValue: (r) => r.v };

describe("part table order", () => {
  it.each([
    ["names, natural and ignoring case", byName, 1, undefined, ["Q1", "q2", "Q10"]],
    ["names descending", byName, -1, undefined, ["Q10", "q2", "Q1"]],
    ["numbers, blanks last", byV, 1, undefined, ["Q10", "Q1", "q2"]],
    ["numbers descending, blanks still last", byV, -1, undefined, ["Q1", "Q10", "q2"]],
    ["the rank without a column", undefined, 1, (r: Row) => r.name.length, ["q2", "Q1", "Q10"]],
    ["as given without either", undefined, 1, undefined, ["Q10", "q2", "Q1"]],
  ] as const)("%s", (_, col, dir, rank, want) => {
    expect(sortRows(rows, col, dir, rank).map((r) => r.name)).toEqual(want);
  });
});
