import { act } from "react";
import { describe, expect, it } from "vitest";
import { mount } from "../testing/render";
import { type PartColumn, PartTable, sortRows } from "./PartTable";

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

describe("a component database of tens of thousands of parts", () => {
  it("draws only the rows in view and sorts them by a header click", () => {
    const many: Row[] = Array.from({ length: 40000 }, (_, i) => ({ name: `C${i}`, v: i % 997 }));
    const m = mount(<PartTable label="Stock parts" rows={many} columns={[byName, byV]} select={() => {}} rowKey={(r) => r.name} height={260} />);
    const drawn = () => [...document.querySelectorAll("[role=row]")].map((r) => r.textContent);
    expect(drawn().length).toBeLessThan(20);
    expect(drawn()[0]).toBe("C0");
    act(() => [...document.querySelectorAll<HTMLButtonElement>(".part-table-th")].find((b) => b.textContent === "Part")!.click());
    act(() => [...document.querySelectorAll<HTMLButtonElement>(".part-table-th")].find((b) => b.textContent!.startsWith("Part"))!.click());
    expect(drawn()[0]).toBe("C39999");
    m.unmount();
  });
});
