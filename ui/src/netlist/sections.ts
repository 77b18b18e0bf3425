// The § marks of netlists written from schematics: instance names like X§U1
// and back-annotation comments ;§pnba, explained on hover and, in read-only
// texts, shown tidier.
import { RangeSetBuilder } from "@codemirror/state";
import { Decoration, EditorView, ViewPlugin, WidgetType, type DecorationSet, type ViewUpdate } from "@codemirror/view";
import { sectionSigns } from "./navigation";

export function instanceTip(element: string, name: string): string {
  const probe = /^x/i.test(element) ? `Ix(${name}:pin)` : `I(${name})`;
  return `The schematic part ${name}, written to the file as ${element}: LTspice's netlister marks schematic instance names with §. Results call it ${name} (${probe}).`;
}

export function annotationTip(items: string[]): string {
  return (
    "Back-annotation comment written by the netlister (;§pnba): the symbol's pin names in node order" +
    (items.length ? ` (${items.join(", ")})` : "") +
    ". The simulator ignores it."
  );
}

class AnnotationBox extends WidgetType {
  constructor(
    readonly label: string,
    readonly tip: string,
  ) {
    super();
  }
  eq(other: AnnotationBox) {
    return other.label === this.label && other.tip === this.tip;
  }
  toDOM() {
    const el = document.createElement("span");
    el.className = "cm-backanno";
    el.textContent = this.label;
    el.title = this.tip;
    return el;
  }
}

function build(view: EditorView, readOnly: boolean): DecorationSet {
  const b = new RangeSetBuilder<Decoration>();
  for (const { from, to } of view.visibleRanges) {
    for (let pos = from; pos <= to; ) {
      const line = view.state.doc.lineAt(pos);
      pos = line.to + 1;
      if (line.length > 4096 || !line.text.includes("§")) continue;
      const s = sectionSigns(line.text);
      if (s.inst) {
        const at = line.from + s.inst.at;
        const attributes = { title: instanceTip(s.inst.element, s.inst.inst) };
        if (readOnly && s.inst.elide) {
          b.add(at - 1, at + 1, Decoration.replace({}));
          b.add(at + 1, at + 1 + s.inst.inst.length, Decoration.mark({ class: "cm-section-inst", attributes }));
        } else {
          b.add(at, at + 1, Decoration.mark({ class: "cm-section-sign", attributes }));
        }
      }
      if (s.anno) {
        const tip = annotationTip(s.anno.items);
        const from = line.from + s.anno.from;
        const end = line.from + s.anno.to;
        if (readOnly) {
          const label = s.anno.kind === "pnba" ? "pins: " + s.anno.items.join(" · ") : ";§" + s.anno.kind;
          b.add(from, end, Decoration.replace({ widget: new AnnotationBox(label, tip) }));
        } else {
          b.add(from, end, Decoration.mark({ class: "cm-backanno-text", attributes: { title: tip } }));
        }
      }
    }
  }
  return b.finish();
}

export function sectionSignDecorations(readOnly: boolean) {
  return [
    ViewPlugin.fromClass(
      class {
        decorations: DecorationSet;
        constructor(view: EditorView) {
          this.decorations = build(view, readOnly);
        }
        update(u: ViewUpdate) {
          if (u.docChanged || u.viewportChanged) this.decorations = build(u.view, readOnly);
        }
      },
      { decorations: (v) => v.decorations },
    ),
    EditorView.baseTheme({
      ".cm-section-sign": { opacity: "0.45", cursor: "help" },
      ".cm-section-inst": { cursor: "help", textDecoration: "underline dotted color-mix(in srgb, currentColor 40%, transparent)" },
      ".cm-backanno": {
        marginLeft: "1.2ch",
        padding: "0 5px",
        borderRadius: "3px",
        border: "1px solid var(--border)",
        background: "var(--bg-2)",
        color: "var(--fg-2)",
        fontStyle: "italic",
        fontSize: "0.85em",
        cursor: "help",
      },
      ".cm-backanno-text": { opacity: "0.55", cursor: "help" },
    }),
  ];
}
