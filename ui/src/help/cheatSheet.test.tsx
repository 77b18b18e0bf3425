import { act } from "react";
import { describe, expect, it } from "vitest";
import { fileViewOpen } from "../documents/fileViewState";
import { cheatGroups, type KeyRow } from "../settingsDialog/keyRows";
import { key, mount, unmountAfterEach } from "../testing/render";
import { cheatSheetOpen, HelpOverlays } from "./HelpPanel";

unmountAfterEach(() => {
  cheatSheetOpen.set(false);
  fileViewOpen.set(false);
});

const sheet = () => document.querySelector('[role=dialog][aria-label="Keyboard cheat sheet"]');

describe("keyboard cheat sheet", () => {
  it("stays out of sight while the File view is open, and Escape there leaves it on", () => {
    mount(<HelpOverlays />);
    act(() => cheatSheetOpen.set(true));
    expect(sheet()).not.toBeNull();
    act(() => fileViewOpen.set(true));
    expect(sheet()).toBeNull();
    key(window, "Escape");
    expect(cheatSheetOpen.get()).toBe(true);
    act(() => fileViewOpen.set(false));
    expect(sheet()).not.toBeNull();
    key(window, "Escape");
    expect(sheet()).toBeNull();
  });
});

const row = (context: string, command: string, title: string, keys: string[]): KeyRow => ({ context, command, title, category: "Edit", keys, customised: false, profileKeys: keys, clashing: new Set() });

describe("an editor's cheat sheet", () => {
  const rows = [
    row("netlist", "net.find", "Find", ["Ctrl+F"]),
    row("netlist", "net.undo", "Undo", ["Ctrl+Z"]),
    row("global", "edit.find", "Find", ["Ctrl+F"]),
    row("global", "edit.findNext", "Find Next", ["F3"]),
    row("global", "file.save", "Save", ["Ctrl+S", "Ctrl+Z"]),
  ];
  const listed = (contexts: string[], merged: boolean) => cheatGroups(rows, contexts, merged).map((g) => g.categories.flatMap((c) => c.rows.map((r) => `${r.title} ${r.keys.join(",")}`)));
  it.each([
    // The editor's own key wins: the global Find it shadows is not listed again.
    [["netlist", "global"], true, [["Find Ctrl+F", "Undo Ctrl+Z", "Find Next F3", "Save Ctrl+S"]]],
    // Each context on its own keeps all of its keys.
    [["netlist", "global"], false, [["Find Ctrl+F", "Undo Ctrl+Z"], ["Find Ctrl+F", "Find Next F3", "Save Ctrl+S,Ctrl+Z"]]],
  ])("lists %j (merged %s) as %j", (contexts, merged, want) => {
    expect(listed(contexts, merged)).toEqual(want);
  });
});
