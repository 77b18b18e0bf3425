import { describe, expect, it } from "vitest";
import { PlotScale } from "../units/valueText";
import { boxZoom, panButton, panFractions, panLock, pinchStep, regionOf, wheelAction, wheelPixels } from "./interact";

const rect = { w: 800, h: 300, dpr: 1, l: 76, t: 10, r: 726, b: 274 };
const sc = { x: new PlotScale(0, 650, false, 76, 726), y: [new PlotScale(0, 264, false, 274, 10), new PlotScale(0, 2640, false, 274, 10)] as [PlotScale, PlotScale] };

describe("pane input", () => {
  it.each([
    [100, 100, true, "plot"],
    [20, 100, true, "left"],
    [760, 100, true, "right"],
    [760, 100, false, "none"],
    [60, 290, true, "bottom"],
    [40, 290, true, "none"],
  ] as const)("(%i, %i) right axis %s is %s", (x, y, right, want) => {
    expect(regionOf(rect, x, y, right)).toBe(want);
  });

  it("zooms x with the wheel, y with Shift or over an axis, and pans with a sideways wheel", () => {
    expect(wheelAction("plot", 0, 100, false, 650)).toEqual({ kind: "zoomX", factor: Math.exp(0.2) });
    expect(wheelAction("right", 0, -50, false, 650)).toEqual({ kind: "zoomY", axis: 1, factor: Math.exp(-0.1) });
    expect(wheelAction("plot", 0, 50, true, 650)).toEqual({ kind: "zoomY", axis: 0, factor: Math.exp(0.1) });
    expect(wheelAction("plot", 65, 10, false, 650)).toEqual({ kind: "panX", fraction: 0.1 });
    expect(wheelAction("none", 0, 100, false, 650)).toBeNull();
    expect(wheelPixels(3, 1)).toBe(48);
    expect(wheelPixels(1, 2)).toBe(400);
  });

  it("pans with the middle and right buttons, or Ctrl in the plot, locked by Shift and Alt", () => {
    expect(panButton(2, false, "left", false)).toBe(true);
    expect(panButton(0, true, "plot", false)).toBe(true);
    expect(panButton(0, false, "plot", false)).toBe(false);
    expect(panButton(0, false, "plot", true)).toBe(true);
    expect(panLock(true, false)).toBe("x");
    expect(panLock(false, true)).toBe("y");
    expect(panFractions(rect, 65, 26.4, "x")).toEqual({ x: -0.1, y: 0 });
    expect(panFractions(rect, 65, 26.4, "y").y).toBeCloseTo(0.1, 12);
  });

  it.each([
    ["a narrow tall band zooms y only", 100, 20, 102, 60, false, true],
    ["a wide flat band zooms x only", 100, 20, 140, 24, true, false],
    ["a big band zooms both", 100, 20, 200, 100, true, true],
  ])("%s", (_name, x0, y0, x1, y1, wantX, wantY) => {
    const z = boxZoom(sc, x0, y0, x1, y1)!;
    expect(!!z.x).toBe(wantX);
    expect(!!z.y).toBe(wantY);
    expect(!!z.y2).toBe(wantY);
  });

  it("ignores a band smaller than 3 px both ways", () => {
    expect(boxZoom(sc, 100, 100, 102, 102)).toBeNull();
    const x = boxZoom(sc, 100, 100, 140, 100)!.x!;
    expect([x.min, x.max].map((v) => Number(v.toFixed(9)))).toEqual([24, 64]);
  });
});

describe("pinch", () => {
  it("zooms in when the fingers part and pans with their centre", () => {
    const step = pinchStep({ x0: 100, x1: 200, y0: 0, y1: 0 }, { x0: 90, x1: 290, y0: 0, y1: 0 })!;
    expect(step.factor).toBe(0.5);
    expect(step.centre).toBe(190);
    expect(step.shift).toBe(40);
    expect(pinchStep({ x0: 1, x1: 1, y0: 0, y1: 0 }, { x0: 1, x1: 2, y0: 0, y1: 0 })).toBeNull();
  });
});
