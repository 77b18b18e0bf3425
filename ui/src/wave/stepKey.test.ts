import { describe, expect, it } from "vitest";
import { moreText, splitWeights, stepKeyClick, stepKeyFit } from "./stepKey";

describe("step key", () => {
  it.each([
    ["hides a shown step", [0, 1, 2], 1, false, [0, 2]],
    ["shows a hidden step in order", [0, 2], 1, false, [0, 1, 2]],
    ["keeps the only shown step", [1], 1, false, null],
    ["alt shows only that step", [0, 1, 2], 2, true, [2]],
    ["alt on the only step shows all", [2], 2, true, [0, 1, 2]],
  ])("%s", (_name, shown, step, alt, want) => {
    expect(stepKeyClick(shown as number[], 3, step as number, alt as boolean)).toEqual(want);
  });

  it("fits items in one row, leaving room for the more button", () => {
    const more = (h: number) => moreText(h).length * 6.5 + 14;
    expect(stepKeyFit([40, 40, 40], more, 400)).toBe(3);
    expect(stepKeyFit([40, 40, 40, 40, 40], more, 130 + 3 * 71 + 10)).toBe(2);
    expect(moreText(4)).toBe("+4 more…");
  });

  it("stops a splitter when a pane would be under 60 px", () => {
    expect(splitWeights(200, 200, 1, 1, -500)).toEqual([0.3, 1.7]);
    expect(splitWeights(200, 200, 1, 1, 100)).toEqual([1.5, 0.5]);
  });
});
