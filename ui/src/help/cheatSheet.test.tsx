import { act } from "react";
import { afterEach, describe, expect, it } from "vitest";
import { fileViewOpen } from "../documents/fileViewState";
import { key, mount, type Mounted } from "../testing/render";
import { cheatSheetOpen, HelpOverlays } from "./HelpPanel";

let m: Mounted | undefined;
afterEach(() => {
  m?.unmount();
  m = undefined;
  cheatSheetOpen.set(false);
  fileViewOpen.set(false);
});

const sheet = () => document.querySelector('[role=dialog][aria-label="Keyboard cheat sheet"]');

describe("keyboard cheat sheet", () => {
  it("stays out of sight while the File view is open, and Escape there leaves it on", () => {
    m = mount(<HelpOverlays />);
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
