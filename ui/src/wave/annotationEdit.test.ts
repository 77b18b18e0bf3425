import { describe, expect, it } from "vitest";
import { draggedNote, nearestEnd } from "./annotationEdit";
import type { Annotation } from "./viewState";

// One data unit is ten pixels on both axes; y grows downwards on screen.
const axis = { toPx: (v: number) => v * 10, fromPx: (p: number) => p / 10 };
const line: Annotation = { id: "a1", kind: "line", x1: 1, y1: 1, x2: 5, y2: 3, style: "solid" };

describe("dragging a drawing", () => {
  it.each([
    ["move", 1, { x1: 3, y1: 2, x2: 7, y2: 4 }],
    ["duplicate", 1, { x1: 3, y1: 2, x2: 7, y2: 4 }],
    ["stretch", 2, { x1: 1, y1: 1, x2: 7, y2: 4 }],
    ["stretch", 1, { x1: 3, y1: 2, x2: 5, y2: 3 }],
  ] as const)("%s at end %i", (edit, end, want) => {
    expect(draggedNote(line, edit, end, axis, axis, 20, 10)).toEqual({ ...line, ...want });
  });

  it("moves a text as a whole even when stretched", () => {
    const text: Annotation = { ...line, kind: "text", x2: 1, y2: 1 };
    expect(draggedNote(text, "stretch", 2, axis, axis, 10, 0)).toMatchObject({ x1: 2, x2: 2 });
  });

  it("grabs the end nearest the pointer", () => {
    expect(nearestEnd(line, axis, axis, 48, 29)).toBe(2);
    expect(nearestEnd(line, axis, axis, 12, 12)).toBe(1);
  });
});
