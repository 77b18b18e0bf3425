// Undo history of the netlist editor: each entry is the inverse of a change
// and the selection before it. Typing within half a second joins one entry.
import { Annotation, type ChangeSet, type EditorSelection, type EditorState, StateField, Transaction } from "@codemirror/state";
import type { EditorView } from "@codemirror/view";

interface Entry {
  undo: ChangeSet;
  selection: EditorSelection;
  time: number;
  event: string;
}

interface History {
  done: Entry[];
  undone: Entry[];
}

const JOIN_MS = 500;
/** Entries kept; older ones are dropped. */
const DEPTH = 1000;

const setHistory = Annotation.define<History>();

function eventOf(tr: Transaction): string {
  // An agent's edit is one step of its own, never joined with typing.
  if (tr.isUserEvent("input.agent")) return "other";
  for (const e of ["input.type", "delete", "input.paste", "input"]) if (tr.isUserEvent(e)) return e;
  return "other";
}

export const historyField = StateField.define<History>({
  create: () => ({ done: [], undone: [] }),
  update(h, tr) {
    const set = tr.annotation(setHistory);
    if (set) return set;
    if (!tr.docChanged) return h;
    if (tr.annotation(Transaction.addToHistory) === false) return { done: [], undone: [] };
    const entry: Entry = {
      undo: tr.changes.invert(tr.startState.doc),
      selection: tr.startState.selection,
      time: tr.annotation(Transaction.time) ?? Date.now(),
      event: eventOf(tr),
    };
    const last = h.done[h.done.length - 1];
    if (last && entry.event !== "other" && last.event === entry.event && entry.time - last.time < JOIN_MS) {
      const joined = { ...last, undo: entry.undo.compose(last.undo), time: entry.time };
      return { done: [...h.done.slice(0, -1), joined], undone: [] };
    }
    return { done: [...h.done, entry].slice(-DEPTH), undone: [] };
  },
});

function move(view: EditorView, kind: "undo" | "redo"): boolean {
  const h = view.state.field(historyField, false);
  if (!h) return false;
  const source = kind === "undo" ? h.done : h.undone;
  const entry = source[source.length - 1];
  if (!entry) return false;
  const back: Entry = { undo: entry.undo.invert(view.state.doc), selection: view.state.selection, time: 0, event: "other" };
  const rest = source.slice(0, -1);
  const next: History = kind === "undo" ? { done: rest, undone: [...h.undone, back] } : { done: [...h.done, back], undone: rest };
  view.dispatch({
    changes: entry.undo,
    selection: entry.selection,
    scrollIntoView: true,
    annotations: setHistory.of(next),
    userEvent: kind,
  });
  return true;
}

export const undo = (view: EditorView) => move(view, "undo");
export const redo = (view: EditorView) => move(view, "redo");

export function historyDepth(state: EditorState): { undo: number; redo: number } {
  const h = state.field(historyField, false);
  return { undo: h?.done.length ?? 0, redo: h?.undone.length ?? 0 };
}
