import { describe, expect, it } from "vitest";
import { fileViewRows, homeTables, isScratchFile, recentKind } from "./recentRows";

describe("home page recent tables", () => {
  it("shows the pinned files and at most 16 in all, leaving out the scratch folder's designs", () => {
    const recent = Array.from({ length: 20 }, (_, i) => `/w/f${i}.asc`);
    recent.splice(2, 0, "/home/u/.local/share/Velmora/untitled-3/Draft1.asc");
    const pinned = ["/w/f5.asc", "/w/f17.asc", "/w/f19.asc"];
    const t = homeTables(recent, pinned);
    expect(t.pinned.map((r) => r.name)).toEqual(["f5.asc", "f17.asc", "f19.asc"]);
    expect(t.recent.length).toBe(13);
    expect(t.recent.some((r) => r.pinned || isScratchFile(r.path))).toBe(false);
  });

  it("tells apart equal names in the File view and files each kind under its icon", () => {
    const rows = fileViewRows(["/a/x/amp.asc", "/b/x/amp.asc", "/b/AMP.asc"], ["/b/x/amp.asc"]);
    expect(rows.map((r) => [r.display, r.pinned])).toEqual([
      ["amp.asc — b/x", true],
      ["amp.asc — a/x", false],
      ["AMP.asc — b", false],
    ]);
    expect(["a.asc", "a.asy", "a.raw", "a.plt", "a.log", "a.cir"].map(recentKind)).toEqual(["schematic", "symbol", "waveform", "waveform", "log", "text"]);
  });
});
