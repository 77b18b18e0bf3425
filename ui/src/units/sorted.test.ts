import { describe, expect, it } from "vitest";
import { lowerBound, partitionPoint, upperBound } from "./sorted";

describe("sorted search", () => {
  const xs = [1, 2, 2, 2, 5];
  it.each([
    ["empty", [], 3, 0, 0],
    ["below the first", xs, 0, 0, 0],
    ["on the first", xs, 1, 0, 1],
    ["ties: first of them, and past the last", xs, 2, 1, 4],
    ["between values", xs, 3, 4, 4],
    ["on the last", xs, 5, 4, 5],
    ["past the end", xs, 9, 5, 5],
    ["NaN", xs, NaN, 0, 0],
    ["infinities", [-Infinity, 0, Infinity], Infinity, 2, 3],
  ] as const)("%s", (_name, list, v, lower, upper) => {
    expect([lowerBound(list, v), upperBound(list, v)]).toEqual([lower, upper]);
    expect([lowerBound(Float64Array.from(list), v), upperBound(Float64Array.from(list), v)]).toEqual([lower, upper]);
  });

  it("keeps to the range it is given, and splits any leading run", () => {
    expect([lowerBound(xs, 2, 2, 4), upperBound(xs, 2, 0, 2), lowerBound(xs, 9, 1, 3)]).toEqual([2, 2, 3]);
    expect([0, 3, 7].map((n) => partitionPoint(0, 7, (i) => i < n))).toEqual([0, 3, 7]);
    expect(partitionPoint(4, 4, () => true)).toBe(4);
  });
});
