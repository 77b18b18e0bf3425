import { describe, expect, it } from "vitest";
import { EditorState } from "@codemirror/state";
import { EditorView } from "@codemirror/view";
import { editingKeys, routerKeyNames } from "./editing";
import { searchKeys } from "./search";

describe("the editor's keys in the window's names", () => {
  it.each([
    [false, ["F3", "Shift+F3", "Ctrl+Shift+K", "Alt+Shift+Up", "Ctrl+]", "Escape", "Shift+Tab"]],
    [true, ["F3", "Ctrl+G", "Ctrl+Shift+G"]],
  ])("mac %s", (mac, expected) => {
    const names = routerKeyNames([...searchKeys, ...editingKeys], mac);
    for (const k of expected) expect(names).toContain(k);
    // The cheat sheet's key stays the window's, even in the editor.
    expect(names).not.toContain("Ctrl+/");
  });
});

describe("Enter", () => {
  it("makes one new line in place of the selection, not in a read-only text", () => {
    const enter = editingKeys.find((b) => b.key === "Enter")!.run!;
    const view = new EditorView({ state: EditorState.create({ doc: "R1 a 0 1k\n.end", selection: { anchor: 4, head: 6 } }) });
    expect(enter(view)).toBe(true);
    expect(view.state.doc.toString()).toBe("R1 a\n 1k\n.end");
    const fixed = new EditorView({ state: EditorState.create({ doc: "x", extensions: EditorState.readOnly.of(true) }) });
    expect(enter(fixed)).toBe(false);
    expect(fixed.state.doc.toString()).toBe("x");
  });
});
