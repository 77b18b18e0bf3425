// Moving, stretching and copying a plot's drawings with the pointer: the
// points move by whole pixels so a drawing keeps its shape on log axes too.
import type { Annotation } from "./viewState";

interface Axis {
  toPx(v: number): number;
  fromPx(px: number): number;
}

export type NoteEdit = "move" | "stretch" | "duplicate";

/** The end of a drawing nearest a pointer press: 1 for (x1, y1), 2 for (x2, y2). */
export function nearestEnd(a: Annotation, sx: Axis, sy: Axis, x: number, y: number): 1 | 2 {
  const d1 = (sx.toPx(a.x1) - x) ** 2 + (sy.toPx(a.y1) - y) ** 2;
  const d2 = (sx.toPx(a.x2) - x) ** 2 + (sy.toPx(a.y2) - y) ** 2;
  return d2 < d1 ? 2 : 1;
}

/** The drawing after the pointer moved by (dx, dy) pixels; stretching moves only the grabbed end of a shape. */
export function draggedNote(a: Annotation, edit: NoteEdit, end: 1 | 2, sx: Axis, sy: Axis, dx: number, dy: number): Annotation {
  const mx = (v: number) => sx.fromPx(sx.toPx(v) + dx);
  const my = (v: number) => sy.fromPx(sy.toPx(v) + dy);
  if (edit === "stretch" && a.kind !== "text") return end === 1 ? { ...a, x1: mx(a.x1), y1: my(a.y1) } : { ...a, x2: mx(a.x2), y2: my(a.y2) };
  return { ...a, x1: mx(a.x1), y1: my(a.y1), x2: mx(a.x2), y2: my(a.y2) };
}
