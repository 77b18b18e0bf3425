// Line-wise editing keys of the netlist editor.
import { EditorSelection, type ChangeSpec, type EditorState, type Line } from "@codemirror/state";
import type { EditorView, KeyBinding } from "@codemirror/view";
import { redo, undo } from "./history";

/** The lines every selection range touches, each once, top first. */
export function selectedLines(state: EditorState): Line[] {
  const seen = new Set<number>();
  const out: Line[] = [];
  for (const r of state.selection.ranges) {
    const first = state.doc.lineAt(r.from).number;
    let last = state.doc.lineAt(r.to).number;
    // A selection that ends at the start of a line does not take that line.
    if (last > first && state.doc.line(last).from === r.to) last--;
    for (let n = first; n <= last; n++) {
      if (!seen.has(n)) {
        seen.add(n);
        out.push(state.doc.line(n));
      }
    }
  }
  return out.sort((a, b) => a.number - b.number);
}

function editable(view: EditorView): boolean {
  return !view.state.readOnly;
}

const INDENT = "  ";

export function indentLines(view: EditorView): boolean {
  if (!editable(view)) return false;
  view.dispatch({ changes: selectedLines(view.state).map((l) => ({ from: l.from, insert: INDENT })), userEvent: "input.indent" });
  return true;
}

export function dedentLines(view: EditorView): boolean {
  if (!editable(view)) return false;
  const unit = INDENT.length;
  const changes: ChangeSpec[] = [];
  for (const l of selectedLines(view.state)) {
    const lead = /^[ \t]*/.exec(l.text)![0];
    let cut = 0;
    let width = 0;
    while (cut < lead.length && width < unit) {
      width += lead[cut] === "\t" ? unit : 1;
      cut++;
    }
    if (cut) changes.push({ from: l.from, to: l.from + cut });
  }
  if (changes.length) view.dispatch({ changes, userEvent: "delete.dedent" });
  return true;
}

export function deleteLines(view: EditorView): boolean {
  if (!editable(view)) return false;
  const doc = view.state.doc;
  const changes = selectedLines(view.state).map((l) =>
    l.number < doc.lines ? { from: l.from, to: l.to + 1 } : { from: Math.max(0, l.from - 1), to: l.to },
  );
  view.dispatch({ changes, userEvent: "delete.line", scrollIntoView: true });
  return true;
}

function moveLines(view: EditorView, up: boolean, copy: boolean): boolean {
  if (!editable(view)) return false;
  const lines = selectedLines(view.state);
  if (!lines.length) return false;
  const doc = view.state.doc;
  const first = lines[0];
  const last = lines[lines.length - 1];
  const block = doc.sliceString(first.from, last.to);
  const size = block.length + 1;
  if (copy) {
    const changes = { from: up ? first.from : last.to, insert: up ? block + "\n" : "\n" + block };
    const shift = up ? 0 : size;
    view.dispatch({
      changes,
      selection: EditorSelection.create(view.state.selection.ranges.map((r) => EditorSelection.range(r.anchor + shift, r.head + shift))),
      userEvent: "input.copyline",
      scrollIntoView: true,
    });
    return true;
  }
  if (up ? first.number === 1 : last.number === doc.lines) return false;
  if (up) {
    const prev = doc.line(first.number - 1);
    view.dispatch({
      changes: { from: prev.from, to: last.to, insert: block + "\n" + prev.text },
      selection: EditorSelection.create(view.state.selection.ranges.map((r) => EditorSelection.range(r.anchor - prev.length - 1, r.head - prev.length - 1))),
      userEvent: "move.line",
      scrollIntoView: true,
    });
  } else {
    const next = doc.line(last.number + 1);
    view.dispatch({
      changes: { from: first.from, to: next.to, insert: next.text + "\n" + block },
      selection: EditorSelection.create(view.state.selection.ranges.map((r) => EditorSelection.range(r.anchor + next.length + 1, r.head + next.length + 1))),
      userEvent: "move.line",
      scrollIntoView: true,
    });
  }
  return true;
}

function insertBlankLine(view: EditorView): boolean {
  if (!editable(view)) return false;
  const line = view.state.doc.lineAt(view.state.selection.main.head);
  view.dispatch({ changes: { from: line.to, insert: "\n" }, selection: { anchor: line.to + 1 }, userEvent: "input", scrollIntoView: true });
  return true;
}

// Enter is the editor's own: left to the window's editable text, WebKit
// makes two lines of one press at the end of a line.
function insertNewline(view: EditorView): boolean {
  if (!editable(view)) return false;
  view.dispatch(view.state.update(view.state.replaceSelection("\n"), { userEvent: "input", scrollIntoView: true }));
  return true;
}

function singleSelection(view: EditorView): boolean {
  if (view.state.selection.ranges.length < 2) return false;
  view.dispatch({ selection: EditorSelection.create([view.state.selection.main]) });
  return true;
}

function selectAll(view: EditorView): boolean {
  view.dispatch({ selection: { anchor: 0, head: view.state.doc.length } });
  return true;
}

export const editingKeys: KeyBinding[] = [
  { key: "Mod-z", run: undo, preventDefault: true },
  { key: "Mod-y", run: redo, preventDefault: true },
  { key: "Mod-Shift-z", run: redo, preventDefault: true },
  { key: "Mod-a", run: selectAll },
  { key: "Alt-ArrowUp", run: (v) => moveLines(v, true, false) },
  { key: "Alt-ArrowDown", run: (v) => moveLines(v, false, false) },
  { key: "Shift-Alt-ArrowUp", run: (v) => moveLines(v, true, true) },
  { key: "Shift-Alt-ArrowDown", run: (v) => moveLines(v, false, true) },
  { key: "Mod-]", run: indentLines },
  { key: "Mod-[", run: dedentLines },
  { key: "Shift-Mod-k", run: deleteLines },
  { key: "Mod-Enter", run: insertBlankLine },
  { key: "Enter", run: insertNewline },
  { key: "Escape", run: singleSelection },
  { key: "Tab", run: indentLines },
  { key: "Shift-Tab", run: dedentLines },
];

const CM_BASES: Record<string, string> = { ArrowUp: "Up", ArrowDown: "Down", ArrowLeft: "Left", ArrowRight: "Right", " ": "Space" };

/** The window's key names ("Ctrl+Shift+K") of the editor's bindings ("Shift-Mod-k"), so the key router leaves them to it. */
export function routerKeyNames(bindings: readonly KeyBinding[], mac: boolean): Set<string> {
  const out = new Set<string>();
  const name = (mods: Set<string>, base: string) => {
    const order = mac ? ["Ctrl", "Control", "Alt", "Shift"] : ["Ctrl", "Alt", "Shift"];
    out.add([...order.filter((m) => mods.has(m)), base].join("+"));
  };
  for (const b of bindings) {
    if (!b.key) continue;
    const parts = b.key.split(/-(?!$)/);
    const last = parts.pop() ?? "";
    const base = CM_BASES[last] ?? (last.length === 1 ? last.toUpperCase() : last);
    const mods = new Set(
      parts.map((m) => (m === "Mod" ? "Ctrl" : m === "Ctrl" ? (mac ? "Control" : "Ctrl") : m === "Meta" ? "Ctrl" : m === "Cmd" ? "Ctrl" : m)),
    );
    name(mods, base);
    if (b.shift) name(new Set([...mods, "Shift"]), base);
  }
  return out;
}
