import { describe, expect, it } from "vitest";
import { cutLongLines } from "./longLines";

describe("long lines", () => {
  it("are cut with what is left out said, other lines kept whole", () => {
    const long = "R1 a b " + "x".repeat(30);
    expect(cutLongLines(`* t\n${long}\n.end\n`, 10)).toEqual({ text: `* t\nR1 a b xxx … [27 more characters not shown]\n.end\n`, cut: 1 });
    expect(cutLongLines("* short\n.end", 10)).toEqual({ text: "* short\n.end", cut: 0 });
    expect(cutLongLines("y".repeat(25), 10).text).toBe("yyyyyyyyyy … [15 more characters not shown]");
  });
  it("cut a line of many megabytes in one pass", () => {
    const r = cutLongLines("* big\n" + "z".repeat(20_000_000) + "\n.end\n");
    expect(r.cut).toBe(1);
    expect(r.text.length).toBeLessThan(100_200);
  });
});
