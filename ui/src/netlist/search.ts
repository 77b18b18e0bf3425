// The search panel docked at the top of the netlist editor, with highlighted
// matches and find next / previous.
import { EditorSelection, StateEffect, StateField, type EditorState } from "@codemirror/state";
import { Decoration, EditorView, showPanel, ViewPlugin, type DecorationSet, type KeyBinding, type Panel, type ViewUpdate } from "@codemirror/view";
import { IdleTask } from "../settings/idle";

const RECOUNT_DELAY_MS = 200;

interface SearchState {
  open: boolean;
  query: string;
}

const setSearch = StateEffect.define<Partial<SearchState>>();

export const searchField = StateField.define<SearchState>({
  create: () => ({ open: false, query: "" }),
  update(value, tr) {
    for (const e of tr.effects) if (e.is(setSearch)) value = { ...value, ...e.value };
    return value;
  },
  provide: (f) => showPanel.from(f, (s) => (s.open ? createPanel : null)),
});

/** Start offsets of the matches of a query in a text, ignoring case. */
export function findMatches(text: string, query: string, limit = 10000): number[] {
  if (!query) return [];
  const hay = text.toLowerCase();
  const needle = query.toLowerCase();
  const out: number[] = [];
  for (let at = hay.indexOf(needle); at >= 0 && out.length < limit; at = hay.indexOf(needle, at + needle.length)) out.push(at);
  return out;
}

function nextMatch(state: EditorState, query: string, forward: boolean): { from: number; to: number } | null {
  if (!query) return null;
  const text = state.doc.toString().toLowerCase();
  const q = query.toLowerCase();
  const sel = state.selection.main;
  let at = forward ? text.indexOf(q, sel.to) : sel.from - q.length >= 0 ? text.lastIndexOf(q, sel.from - q.length) : -1;
  if (at < 0) at = forward ? text.indexOf(q) : text.lastIndexOf(q);
  return at < 0 ? null : { from: at, to: at + q.length };
}

export function findNext(view: EditorView, forward = true): boolean {
  const { query } = view.state.field(searchField);
  if (!query) {
    openSearch(view);
    return true;
  }
  const m = nextMatch(view.state, query, forward);
  if (m) view.dispatch({ selection: EditorSelection.single(m.from, m.to), scrollIntoView: true });
  return true;
}

export function openSearch(view: EditorView): boolean {
  const sel = view.state.selection.main;
  const picked = sel.empty ? null : view.state.sliceDoc(sel.from, sel.to);
  const query = picked && !picked.includes("\n") ? picked : view.state.field(searchField).query;
  view.dispatch({ effects: setSearch.of({ open: true, query }) });
  const input = view.dom.querySelector<HTMLInputElement>(".cm-search input");
  input?.focus();
  input?.select();
  return true;
}

export function closeSearch(view: EditorView): boolean {
  if (!view.state.field(searchField).open) return false;
  view.dispatch({ effects: setSearch.of({ open: false }) });
  view.focus();
  return true;
}

function selectAllMatches(view: EditorView): boolean {
  const { query } = view.state.field(searchField);
  const sel = view.state.selection.main;
  const q = query || view.state.sliceDoc(sel.from, sel.to);
  const hits = findMatches(view.state.doc.toString(), q);
  if (!hits.length) return false;
  view.dispatch({ selection: EditorSelection.create(hits.map((h) => EditorSelection.range(h, h + q.length))) });
  return true;
}

function addNextOccurrence(view: EditorView): boolean {
  const state = view.state;
  const main = state.selection.main;
  if (main.empty) {
    const word = state.wordAt(main.head);
    if (word) view.dispatch({ selection: EditorSelection.single(word.from, word.to) });
    return true;
  }
  const q = state.sliceDoc(main.from, main.to);
  const text = state.doc.toString().toLowerCase();
  const last = state.selection.ranges[state.selection.ranges.length - 1];
  let at = text.indexOf(q.toLowerCase(), last.to);
  if (at < 0) at = text.indexOf(q.toLowerCase());
  if (at < 0 || state.selection.ranges.some((r) => r.from === at)) return true;
  view.dispatch({ selection: state.selection.addRange(EditorSelection.range(at, at + q.length)), scrollIntoView: true });
  return true;
}

function createPanel(view: EditorView): Panel {
  const dom = document.createElement("div");
  dom.className = "cm-search";
  const input = document.createElement("input");
  input.type = "text";
  input.placeholder = "Find";
  input.setAttribute("aria-label", "Find");
  input.value = view.state.field(searchField).query;
  const button = (label: string, run: () => void) => {
    const b = document.createElement("button");
    b.type = "button";
    b.textContent = label;
    b.addEventListener("mousedown", (e) => e.preventDefault());
    b.addEventListener("click", run);
    return b;
  };
  input.addEventListener("input", () => view.dispatch({ effects: setSearch.of({ query: input.value }) }));
  input.addEventListener("keydown", (e) => {
    if (e.key === "Enter") {
      e.preventDefault();
      findNext(view, !e.shiftKey);
    } else if (e.key === "Escape") {
      e.preventDefault();
      closeSearch(view);
    }
  });
  const count = document.createElement("span");
  count.className = "cm-search-count";
  dom.append(input, button("Previous", () => findNext(view, false)), button("Next", () => findNext(view, true)), count, button("×", () => closeSearch(view)));
  const show = (state: EditorState) => {
    const { query } = state.field(searchField);
    if (input.value !== query && document.activeElement !== input) input.value = query;
    count.textContent = query ? `${findMatches(state.doc.toString(), query).length} found` : "";
  };
  show(view.state);
  // Counting searches the whole text: after typing, it waits for a pause.
  const recount = new IdleTask(() => show(view.state), RECOUNT_DELAY_MS);
  return {
    dom,
    top: true,
    update(u: ViewUpdate) {
      if (u.transactions.some((t) => t.effects.some((e) => e.is(setSearch)))) {
        recount.cancel();
        show(u.state);
      } else if (u.docChanged) recount.schedule();
    },
    destroy: () => recount.cancel(),
  };
}

const matchMark = Decoration.mark({ class: "cm-searchMatch" });

const matchHighlighter = ViewPlugin.fromClass(
  class {
    decorations: DecorationSet = Decoration.none;
    constructor(view: EditorView) {
      this.decorations = this.build(view);
    }
    update(u: ViewUpdate) {
      if (u.docChanged || u.viewportChanged || u.startState.field(searchField) !== u.state.field(searchField)) this.decorations = this.build(u.view);
    }
    build(view: EditorView): DecorationSet {
      const s = view.state.field(searchField);
      if (!s.open || !s.query) return Decoration.none;
      const out = [];
      for (const { from, to } of view.visibleRanges) {
        for (const at of findMatches(view.state.sliceDoc(from, to), s.query, 2000)) out.push(matchMark.range(from + at, from + at + s.query.length));
      }
      return Decoration.set(out, true);
    }
  },
  { decorations: (v) => v.decorations },
);

export const searchKeys: KeyBinding[] = [
  { key: "Mod-f", run: openSearch, preventDefault: true },
  { key: "F3", run: (v) => findNext(v, true), shift: (v) => findNext(v, false), preventDefault: true },
  { key: "Mod-g", run: (v) => findNext(v, true), shift: (v) => findNext(v, false), preventDefault: true },
  { key: "Escape", run: closeSearch },
  { key: "Mod-Shift-l", run: selectAllMatches },
  { key: "Mod-d", run: addNextOccurrence, preventDefault: true },
];

const searchTheme = EditorView.baseTheme({
  ".cm-search": { display: "flex", gap: "6px", alignItems: "center", padding: "4px 8px" },
  ".cm-search input": { minWidth: "220px" },
  ".cm-search-count": { color: "var(--fg-2)", fontSize: "12px", marginRight: "auto" },
  ".cm-searchMatch": { backgroundColor: "color-mix(in srgb, var(--warn) 30%, transparent)" },
});

export function searchExtension() {
  return [searchField, matchHighlighter, searchTheme];
}
