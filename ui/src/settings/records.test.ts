import { describe, expect, it } from "vitest";
import { checked, clampedNumber, isNumber, likeDefault, oneOf } from "./records";

describe("read-back records", () => {
  it.each<[string, unknown, unknown, unknown]>([
    ["a number of the default's type", 3, 1, 3],
    ["NaN as a number", NaN, 1, 1],
    ["a string for a number", "3", 1, 1],
    ["a boolean", false, true, false],
    ["a number for a boolean", 0, true, true],
    ["an array for an object", [], {}, {}],
    ["an object for an array", {}, [], []],
  ])("takes %s only when it has the default's shape", (_n, v, d, want) => {
    expect(likeDefault(v, d)).toEqual(want);
  });

  it("clamps numbers and gives the default for anything else", () => {
    expect([clampedNumber(5, 0, 2, 1), clampedNumber(-5, 0, 2, 1), clampedNumber(Infinity, 0, 2, 1), clampedNumber("1", 0, 2, 1)]).toEqual([2, 0, 1, 1]);
  });

  it("keeps a checked field only when it passes", () => {
    const base = { mode: "a", n: 1, other: true };
    expect(checked(base, { mode: "z", n: 4, other: false }, { mode: oneOf("a", "b"), n: isNumber })).toEqual({ mode: "a", n: 4, other: true });
  });
});
