// The completion list and the hover documentation of SPICE text in a code
// editor: the list opens while typing (Ctrl+Space asks for it), arrows and
// Page Up/Down move, Enter accepts, Escape closes.
import { Prec, StateEffect, StateField, type EditorState, type Transaction } from "@codemirror/state";
import { EditorView, hoverTooltip, keymap, showTooltip, type Tooltip, type TooltipView, type ViewUpdate } from "@codemirror/view";
import { complete, filterOptions, hoverAt, VALID_WORD, type CompletionOption, type DocRecord, type Providers } from "./completion";

interface Active {
  session: number;
  from: number;
  options: CompletionOption[];
  shown: CompletionOption[];
  selected: number;
}

const MAX_LINES = 16;
const start = StateEffect.define<{ explicit: boolean }>();
const close = StateEffect.define<null>();
const select = StateEffect.define<number>();
let sessions = 0;

function typed(state: EditorState, from: number): string | null {
  const head = state.selection.main.head;
  if (head < from || !state.selection.main.empty) return null;
  const word = state.sliceDoc(from, head);
  return VALID_WORD.test(word) || /^[A-Za-z0-9_.:]*$/.test(word) ? word : null;
}

function open(state: EditorState, explicit: boolean, providers: Providers, session?: number): Active | null {
  const sel = state.selection.main;
  if (!sel.empty) return null;
  const r = complete({ doc: state.doc, pos: sel.head, explicit }, providers);
  if (!r) return null;
  const word = state.sliceDoc(r.from, sel.head);
  const shown = filterOptions(r.options, word);
  if (!shown.length) return null;
  return { session: session ?? ++sessions, from: r.from, options: r.options, shown, selected: 0 };
}

function refilter(active: Active, state: EditorState): Active | null {
  const word = typed(state, active.from);
  if (word === null) return null;
  const shown = filterOptions(active.options, word);
  return shown.length ? { ...active, shown, selected: 0 } : null;
}

function completionField(providers: Providers) {
  return StateField.define<Active | null>({
    create: () => null,
    update(value, tr: Transaction) {
      for (const e of tr.effects) {
        if (e.is(close)) return null;
        if (e.is(start)) return open(tr.state, e.value.explicit, providers);
        if (e.is(select) && value) return { ...value, selected: Math.max(0, Math.min(value.shown.length - 1, e.value)) };
      }
      if (tr.docChanged) {
        if (tr.isUserEvent("input.type")) {
          const inserted = tr.state.sliceDoc(tr.startState.selection.main.head, tr.state.selection.main.head);
          if (value && /^[A-Za-z0-9_.:]+$/.test(inserted)) {
            const mapped = { ...value, from: tr.changes.mapPos(value.from) };
            return refilter(mapped, tr.state);
          }
          return open(tr.state, false, providers);
        }
        if (value && tr.isUserEvent("delete")) return refilter({ ...value, from: tr.changes.mapPos(value.from) }, tr.state);
        return null;
      }
      if (value && tr.selection) {
        const head = tr.state.selection.main.head;
        if (head < value.from || typed(tr.state, value.from) === null) return null;
        return refilter(value, tr.state);
      }
      return value;
    },
  });
}

function el(tag: string, className: string, text?: string): HTMLElement {
  const e = document.createElement(tag);
  e.className = className;
  if (text !== undefined) e.textContent = text;
  return e;
}

function docPanel(d: DocRecord, withTitle: boolean): HTMLElement {
  const dom = el("div", "cm-spice-doc");
  if (withTitle && d.title) dom.appendChild(el("div", "cm-spice-doc-title", d.title));
  if (d.syntax?.length) dom.appendChild(el("pre", "cm-spice-doc-syntax", d.syntax.join("\n")));
  if (d.text) dom.appendChild(el("div", "cm-spice-doc-text", d.text));
  return dom;
}

function accept(view: EditorView, field: StateField<Active | null>, index?: number): boolean {
  const active = view.state.field(field);
  if (!active) return false;
  const option = active.shown[index ?? active.selected];
  if (!option) return false;
  const text = option.apply ?? option.label;
  const head = view.state.selection.main.head;
  view.dispatch({
    changes: { from: active.from, to: head, insert: text },
    selection: { anchor: active.from + text.length },
    effects: close.of(null),
    userEvent: "input.complete",
    scrollIntoView: true,
  });
  return true;
}

function listView(view: EditorView, field: StateField<Active | null>): TooltipView {
  const dom = document.createElement("div");
  dom.className = "cm-tooltip-autocomplete";
  const list = document.createElement("ul");
  list.setAttribute("role", "listbox");
  list.setAttribute("aria-label", "Completions");
  const info = document.createElement("div");
  info.className = "cm-completionInfo";
  dom.append(list, info);
  let shown: CompletionOption[] | null = null;
  let selected = -1;
  const render = (state: EditorState) => {
    const active = state.field(field);
    if (!active) return;
    if (active.shown !== shown) {
      shown = active.shown;
      selected = -1;
      list.textContent = "";
      active.shown.forEach((o, i) => {
        const li = document.createElement("li");
        li.setAttribute("role", "option");
        li.appendChild(el("span", "cm-completionLabel", o.label));
        if (o.detail) li.appendChild(el("span", "cm-completionDetail", o.detail));
        li.addEventListener("mousedown", (e) => {
          e.preventDefault();
          accept(view, field, i);
        });
        list.appendChild(li);
      });
    }
    if (active.selected !== selected) {
      list.children[selected]?.removeAttribute("aria-selected");
      selected = active.selected;
      const li = list.children[selected] as HTMLElement | undefined;
      li?.setAttribute("aria-selected", "true");
      li?.scrollIntoView?.({ block: "nearest" });
      info.textContent = "";
      const doc = active.shown[selected]?.info;
      if (doc) info.appendChild(docPanel(doc, false));
      info.style.display = doc ? "" : "none";
    }
  };
  render(view.state);
  return {
    dom,
    update(u: ViewUpdate) {
      render(u.state);
    },
  };
}

function moveBy(field: StateField<Active | null>, delta: number | "page" | "-page") {
  return (view: EditorView) => {
    const active = view.state.field(field);
    if (!active) return false;
    const step = delta === "page" ? MAX_LINES - 1 : delta === "-page" ? -(MAX_LINES - 1) : delta;
    let next = active.selected + step;
    if (typeof delta === "number") next = (next + active.shown.length) % active.shown.length;
    view.dispatch({ effects: select.of(next) });
    return true;
  };
}

const completionTheme = EditorView.baseTheme({
  ".cm-tooltip.cm-tooltip-autocomplete": { display: "flex", alignItems: "flex-start", background: "transparent", border: "none" },
  ".cm-tooltip-autocomplete > ul": {
    fontFamily: "var(--font-mono)",
    fontSize: "12px",
    margin: "0",
    padding: "0",
    listStyle: "none",
    maxHeight: `${MAX_LINES * 1.5}em`,
    overflowY: "auto",
    width: "min(480px, 90vw)",
    background: "var(--bg-1)",
    border: "1px solid var(--border-strong)",
    borderRadius: "6px",
    boxShadow: "var(--shadow)",
  },
  ".cm-tooltip-autocomplete > ul > li": { padding: "2px 8px", lineHeight: "1.5", cursor: "pointer", whiteSpace: "nowrap", overflow: "hidden", textOverflow: "ellipsis" },
  ".cm-tooltip-autocomplete > ul > li[aria-selected]": { background: "color-mix(in srgb, var(--accent) 22%, transparent)", color: "var(--fg-0)" },
  ".cm-completionDetail": { color: "var(--fg-2)", fontStyle: "normal", marginLeft: "1.2em" },
  ".cm-completionInfo": {
    maxWidth: "420px",
    marginLeft: "4px",
    background: "var(--bg-1)",
    border: "1px solid var(--border-strong)",
    borderRadius: "6px",
    boxShadow: "var(--shadow)",
  },
  ".cm-spice-doc": { padding: "6px 9px", maxWidth: "460px", fontSize: "12px", lineHeight: "1.45", fontFamily: "var(--font-ui)", color: "var(--fg-0)" },
  ".cm-spice-doc-title": { fontFamily: "var(--font-mono)", fontWeight: "600", color: "var(--accent-2)", marginBottom: "3px" },
  ".cm-spice-doc-syntax": { fontFamily: "var(--font-mono)", fontSize: "11.5px", color: "var(--fg-1)", whiteSpace: "pre-wrap", margin: "0 0 4px" },
  ".cm-tooltip-hover": { background: "var(--bg-1)", border: "1px solid var(--border-strong)", borderRadius: "6px", boxShadow: "var(--shadow)" },
});

/** Hover documentation only, for read-only texts. */
export function hoverOnly() {
  return [
    hoverTooltip((view, pos) => {
      const h = hoverAt(view.state.doc, pos);
      if (!h) return null;
      return { pos: h.from, end: h.to, above: true, create: () => ({ dom: docPanel(h.doc, true) }) };
    }),
    completionTheme,
  ];
}

/** The completion list and hover documentation. */
export function completionAndHover(providers: Providers = {}) {
  const field = completionField(providers);
  const tooltips = new Map<number, Tooltip>();
  const tooltip = showTooltip.compute([field], (state) => {
    const active = state.field(field);
    if (!active) {
      tooltips.clear();
      return null;
    }
    let t = tooltips.get(active.session);
    if (!t || t.pos !== active.from) {
      tooltips.clear();
      t = { pos: active.from, above: false, create: (view) => listView(view, field) };
      tooltips.set(active.session, t);
    }
    return t;
  });
  const keys = Prec.highest(
    keymap.of([
      { key: "Ctrl-Space", run: (v) => (v.dispatch({ effects: start.of({ explicit: true }) }), true) },
      { key: "ArrowDown", run: moveBy(field, 1) },
      { key: "ArrowUp", run: moveBy(field, -1) },
      { key: "PageDown", run: moveBy(field, "page") },
      { key: "PageUp", run: moveBy(field, "-page") },
      { key: "Enter", run: (v) => accept(v, field) },
      { key: "Escape", run: (v) => (v.state.field(field) ? (v.dispatch({ effects: close.of(null) }), true) : false) },
    ]),
  );
  return [field, tooltip, keys, hoverOnly()];
}

/** The options shown in a view right now, for tests and inspection. */
export function shownCompletions(view: EditorView): string[] {
  return [...view.dom.querySelectorAll(".cm-tooltip-autocomplete li .cm-completionLabel")].map((e) => e.textContent ?? "");
}
