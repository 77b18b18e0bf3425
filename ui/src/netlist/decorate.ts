// A view plugin whose decorations are built from the visible lines again
// whenever the text or the visible range changes.
import { RangeSetBuilder, type Line } from "@codemirror/state";
import { Decoration, ViewPlugin, type DecorationSet, type EditorView, type ViewUpdate } from "@codemirror/view";

/** Calls `each` for every visible line, top first; it adds its decorations in order. */
export function visibleLineDecorations(each: (line: Line, add: (from: number, to: number, d: Decoration) => void, view: EditorView) => void) {
  const build = (view: EditorView): DecorationSet => {
    const b = new RangeSetBuilder<Decoration>();
    const add = (from: number, to: number, d: Decoration) => b.add(from, to, d);
    const doc = view.state.doc;
    for (const { from, to } of view.visibleRanges) {
      for (let pos = from; pos <= to && pos <= doc.length; ) {
        const line = doc.lineAt(pos);
        each(line, add, view);
        pos = line.to + 1;
      }
    }
    return b.finish();
  };
  return ViewPlugin.fromClass(
    class {
      decorations: DecorationSet;
      constructor(view: EditorView) {
        this.decorations = build(view);
      }
      update(u: ViewUpdate) {
        if (u.docChanged || u.viewportChanged) this.decorations = build(u.view);
      }
    },
    { decorations: (v) => v.decorations },
  );
}
