// Marks of the live check: underlines, a gutter of marked lines and the
// message on hover.
import { MapMode, RangeSet, StateEffect, StateField, type Text } from "@codemirror/state";
import { Decoration, EditorView, gutter, GutterMarker, hoverTooltip, type DecorationSet } from "@codemirror/view";

/** One diagnostic of the engine's check, as it sent it. */
export interface CheckDiagnostic {
  line?: number | null;
  col?: number | null;
  end_line?: number | null;
  end_col?: number | null;
  severity: string;
  message: string;
  code?: string | null;
}

export interface MarkRange {
  from: number;
  to: number;
  severity: "error" | "warning" | "info";
  message: string;
  source?: string;
}

const num = (v: unknown): number | null => (typeof v === "number" && Number.isFinite(v) ? Math.trunc(v) : null);

/** Where a diagnostic's underline goes in the document, or null when it has no line there. */
export function markRange(doc: Text, d: CheckDiagnostic): MarkRange | null {
  const lineNo = num(d.line);
  if (lineNo === null || lineNo < 1 || lineNo > doc.lines) return null;
  const line = doc.line(lineNo);
  const col = num(d.col);
  const endCol = num(d.end_col);
  const clamp = (c: number) => Math.min(line.to, line.from + Math.max(0, c - 1));
  const from = clamp(col ?? 1);
  let to: number;
  if (num(d.end_line) === lineNo && endCol !== null && col !== null && endCol > col) to = clamp(endCol);
  else if (col !== null) {
    to = from;
    while (to < line.to && !/\s/.test(line.text[to - line.from])) to++;
  } else to = line.to;
  if (to <= from) to = Math.min(line.to, from + 1);
  const severity = d.severity === "error" ? "error" : d.severity === "warning" ? "warning" : "info";
  const mark: MarkRange = { from, to, severity, message: d.message };
  if (d.code) mark.source = d.code;
  return mark;
}

export const setDiagnostics = StateEffect.define<CheckDiagnostic[]>();

interface LintState {
  marks: MarkRange[];
  decorations: DecorationSet;
  // The gutter's dots, one per marked line, mapped through edits with the underlines.
  dots: RangeSet<LintMarker>;
}

const RANK: Record<string, number> = { error: 3, warning: 2, info: 1 };

function gutterDots(doc: Text, marks: MarkRange[]): RangeSet<LintMarker> {
  const perLine = new Map<number, MarkRange[]>();
  for (const m of marks) {
    const from = doc.lineAt(Math.min(m.from, doc.length)).from;
    perLine.set(from, [...(perLine.get(from) ?? []), m]);
  }
  const ranges = [...perLine.entries()]
    .sort((a, b) => a[0] - b[0])
    .map(([from, ms]) => {
      const worst = ms.reduce((a, b) => (RANK[b.severity] > RANK[a.severity] ? b : a));
      return new LintMarker(worst.severity, ms.map((m) => m.message).join("\n")).range(from);
    });
  return RangeSet.of(ranges);
}

function build(doc: Text, list: CheckDiagnostic[]): LintState {
  const marks = list.map((d) => markRange(doc, d)).filter((m): m is MarkRange => !!m);
  marks.sort((a, b) => a.from - b.from || a.to - b.to);
  const decorations = Decoration.set(
    marks.filter((m) => m.to > m.from).map((m) =>
      Decoration.mark({
        class: `cm-lintRange cm-lintRange-${m.severity}`,
        attributes: { "data-severity": m.severity },
        inclusiveEnd: false,
      }).range(m.from, m.to),
    ),
    true,
  );
  return { marks, decorations, dots: gutterDots(doc, marks) };
}

export const lintField = StateField.define<LintState>({
  create: () => ({ marks: [], decorations: Decoration.none, dots: RangeSet.empty }),
  update(value, tr) {
    for (const e of tr.effects) if (e.is(setDiagnostics)) return build(tr.state.doc, e.value);
    if (!tr.docChanged) return value;
    const marks = value.marks.map((m) => ({ ...m, from: tr.changes.mapPos(m.from), to: tr.changes.mapPos(m.to) }));
    return { marks, decorations: value.decorations.map(tr.changes), dots: value.dots.map(tr.changes) };
  },
  provide: (f) => EditorView.decorations.from(f, (s) => s.decorations),
});

class LintMarker extends GutterMarker {
  // Stays at the start of its line when text is typed there, and is kept,
  // like the underlines, when the text before it goes.
  startSide = -1;
  mapMode = MapMode.Simple;
  constructor(readonly severity: string, readonly text: string) {
    super();
  }
  eq(other: LintMarker) {
    return other.severity === this.severity && other.text === this.text;
  }
  toDOM() {
    const el = document.createElement("div");
    el.className = `cm-lint-marker cm-lint-marker-${this.severity}`;
    el.title = this.text;
    return el;
  }
}

const lintGutter = gutter({
  class: "cm-gutter-lint",
  markers: (view) => view.state.field(lintField).dots,
  initialSpacer: () => new LintMarker("info", ""),
});

const lintHover = hoverTooltip((view, pos) => {
  const hits = view.state.field(lintField).marks.filter((m) => m.from <= pos && pos <= Math.max(m.to, m.from + 1));
  if (!hits.length) return null;
  return {
    pos: hits[0].from,
    end: hits[0].to,
    above: true,
    create() {
      const dom = document.createElement("div");
      dom.className = "cm-lint-tooltip";
      for (const m of hits) {
        const row = document.createElement("div");
        row.className = `cm-diagnostic cm-diagnostic-${m.severity}`;
        row.textContent = m.message;
        if (m.source) {
          const src = document.createElement("span");
          src.className = "cm-diagnosticSource";
          src.textContent = m.source;
          row.appendChild(src);
        }
        dom.appendChild(row);
      }
      return { dom };
    },
  };
});

function squiggle(style: string, color: string): Record<string, string> {
  return {
    textDecorationLine: "underline",
    textDecorationStyle: style,
    textDecorationColor: color,
    textDecorationSkipInk: "none",
    textUnderlineOffset: "3px",
  };
}

const lintTheme = EditorView.baseTheme({
  ".cm-lintRange": { backgroundRepeat: "repeat-x", backgroundPosition: "left bottom", paddingBottom: "1px" },
  // Longhands: WebKit drops the style and colour of the text-decoration shorthand.
  ".cm-lintRange-error": squiggle("wavy", "var(--err, #d13438)"),
  ".cm-lintRange-warning": squiggle("wavy", "var(--warn, #c19c00)"),
  ".cm-lintRange-info": squiggle("dotted", "var(--accent)"),
  ".cm-gutter-lint": { width: "10px" },
  ".cm-lint-marker": { width: "8px", height: "8px", borderRadius: "50%", marginTop: "0.45em" },
  ".cm-lint-marker-error": { background: "var(--err, #d13438)" },
  ".cm-lint-marker-warning": { background: "var(--warn, #c19c00)" },
  ".cm-lint-marker-info": { background: "var(--accent)" },
  ".cm-lint-tooltip": { padding: "4px 8px", maxWidth: "520px" },
  ".cm-diagnosticSource": { marginLeft: "8px", opacity: "0.6", fontSize: "90%" },
});

export function lintExtension() {
  return [lintField, lintGutter, lintHover, lintTheme];
}
