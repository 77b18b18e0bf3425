import { describe, expect, it } from "vitest";
import { editingKeys, routerKeyNames } from "./editing";
import { searchKeys } from "./search";

describe("the editor's keys in the window's names", () => {
  it.each([
    [false, ["Ctrl+/", "F3", "Shift+F3", "Ctrl+Shift+K", "Alt+Shift+Up", "Ctrl+]", "Escape", "Shift+Tab"]],
    [true, ["Ctrl+/", "F3", "Ctrl+G", "Ctrl+Shift+G"]],
  ])("mac %s", (mac, expected) => {
    const names = routerKeyNames([...searchKeys, ...editingKeys], mac);
    for (const k of expected) expect(names).toContain(k);
  });
});
