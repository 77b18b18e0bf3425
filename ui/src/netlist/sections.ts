// The § marks of netlists written from schematics: instance names like X§U1
// and back-annotation comments ;§pnba, explained on hover and, in read-only
// texts, shown tidier.
import { Decoration, EditorView, WidgetType } from "@codemirror/view";
import { visibleLineDecorations } from "./decorate";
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

function signs(readOnly: boolean) {
  return visibleLineDecorations((line, add) => {
    if (line.length > 4096 || !line.text.includes("§")) return;
    const s = sectionSigns(line.text);
    if (s.inst) {
      const at = line.from + s.inst.at;
      const attributes = { title: instanceTip(s.inst.element, s.inst.inst) };
      if (readOnly && s.inst.elide) {
        add(at - 1, at + 1, Decoration.replace({}));
        add(at + 1, at + 1 + s.inst.inst.length, Decoration.mark({ class: "cm-section-inst", attributes }));
      } else {
        add(at, at + 1, Decoration.mark({ class: "cm-section-sign", attributes }));
      }
    }
    if (s.anno) {
      const tip = annotationTip(s.anno.items);
      const from = line.from + s.anno.from;
      const end = line.from + s.anno.to;
      if (readOnly) {
        const label = s.anno.kind === "pnba" ? "pins: " + s.anno.items.join(" · ") : ";§" + s.anno.kind;
        add(from, end, Decoration.replace({ widget: new AnnotationBox(label, tip) }));
      } else {
        add(from, end, Decoration.mark({ class: "cm-backanno-text", attributes: { title: tip } }));
      }
    }
  });
}

export function sectionSignDecorations(readOnly: boolean) {
  return [
    signs(readOnly),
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
