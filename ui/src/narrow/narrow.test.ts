import { describe, expect, it } from "vitest";
import type { Mode } from "../schematic/editor";
import { modeSignature, narrowTools, sheetDragCloses, type EditorState } from "./tools";

const ed = (mode: Mode, selected = 0, prefix: "sch" | "sym" = "sch"): EditorState => ({ prefix, mode, label: mode.kind === "wire" ? "Wire" : "Mode", selected });
const labels = (kind: string | null, e: EditorState | null) => narrowTools(kind, e).tools.map((t) => t.label);

describe("narrow tool bar", () => {
  it.each([
    ["schematic", null, ["Wire", "Parts", "Ground", "Label", "Panels", "More"]],
    ["symbol", null, ["Line", "Rect", "Pin", "Panels", "More"]],
    ["waveform", null, ["Trace", "Fit", "Back", "Cursor", "Panels", "More"]],
    ["netlist", null, ["Panels", "More"]],
    [null, null, []],
  ] as const)("a %s without a mode shows %j", (kind, e, want) => {
    expect(labels(kind, e)).toEqual(want);
  });

  it("follows a selection and a mode, with the banner telling the next tap", () => {
    expect(labels("schematic", ed({ kind: "none" }, 2))).toEqual(["Edit", "Rotate", "Mirror", "Copy", "Delete", "Done"]);
    expect(narrowTools("symbol", ed({ kind: "none" }, 1, "sym")).tools[3].command).toBe("sym.duplicate");
    const wire = narrowTools("schematic", ed({ kind: "wire", start: null, hFirst: null }));
    expect(wire.tools.map((t) => t.label)).toEqual(["Done"]);
    expect(wire.banner).toEqual({ label: "Wire", hint: "Tap where the wire starts" });
    expect(narrowTools("schematic", ed({ kind: "wire", start: { x: 0, y: 0 }, hFirst: true })).banner!.hint).toBe("Tap to add a corner · double-tap to end the wire");
    const place = narrowTools("schematic", ed({ kind: "place", spec: { kind: "flag", name: "0" }, float: {} as never }));
    expect(place.tools.map((t) => t.label)).toEqual(["Rotate", "Mirror", "Done"]);
    expect(place.banner!.hint).toBe("Tap to place · tap again for another");
    expect(narrowTools("schematic", ed({ kind: "delete" })).banner!.hint).toBe("Tap what to delete");
    expect(narrowTools("schematic", ed({ kind: "zoomArea" })).banner!.hint).toBe("Drag over the area to zoom to");
  });

  it("changes the mode signature with what the tool bar depends on", () => {
    const a = modeSignature(ed({ kind: "wire", start: null, hFirst: null }));
    expect(modeSignature(ed({ kind: "wire", start: { x: 1, y: 1 }, hFirst: null }))).not.toBe(a);
    expect(modeSignature(ed({ kind: "none" }, 1))).not.toBe(modeSignature(ed({ kind: "none" }, 2)));
  });

  it("closes a sheet dragged down by more than 80 px", () => {
    expect(sheetDragCloses(60)).toBe(false);
    expect(sheetDragCloses(100)).toBe(true);
  });
});
