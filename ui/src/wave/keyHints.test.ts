import { describe, expect, it } from "vitest";
import { keyHintText } from "./keyHints";

describe("key hints", () => {
  it.each([
    ["Ctrl+click: average", false, "Ctrl+click: average"],
    ["Control+Z", false, "Ctrl+Z"],
    ["Ctrl+click: average", true, "⌘+click: average"],
    ["Ctrl+Shift+drag pans x", true, "⇧⌘+drag pans x"],
    ["Alt+click", true, "⌥+click"],
    ["Ctrl+Shift+Z", true, "⇧⌘Z"],
    ["hold Ctrl or Alt", true, "hold ⌘ or ⌥"],
    ["Alternative", true, "Alternative"],
  ])("%s (mac %s)", (text, mac, want) => {
    expect(keyHintText(text, mac)).toBe(want);
  });
});
