import { describe, expect, it } from "vitest";
import { type BlockEntry, type TreeDoc, breadcrumb, buildRows } from "./tree";

const doc = (id: string, path: string | null, extra: Partial<TreeDoc> = {}): TreeDoc => ({ id, kind: "schematic", title: path ? path.replace(/^.*\//, "") : "Draft1.asc", path, dirty: false, ...extra });
const block = (instName: string, symbolName: string, sheet: string | null, pending = false): BlockEntry => ({ instName, symbolName, sheet, pending });

/** Three levels: top places X1 (amp), amp places U2 (stage). */
const threeLevels: Record<string, BlockEntry[]> = {
  "/p/top.asc": [block("X1", "amp", "/p/amp.asc"), block("X9", "gone", null)],
  "/p/amp.asc": [block("U2", "lib/stage.asy", "/p/stage.asc")],
  "/p/stage.asc": [],
};
const rowsOf = (docs: TreeDoc[], blocks: Record<string, BlockEntry[]>, activeId: string | null = null, expanded = new Map<string, boolean>()) =>
  buildRows({ docs, activeId, blocksOf: (p) => blocks[p] ?? [], expanded });

describe("project tree", () => {
  it("lists a three-level hierarchy, marks the missing sheet and the open, active view", () => {
    const top = doc("d1", "/p/top.asc");
    const view = doc("d2", "/p/amp.asc", { title: "amp.asc [X1]", block: { parentId: "d1", prefix: "x1", instId: "s1" }, dirty: true });
    const rows = rowsOf([top, view], threeLevels, "d2");
    expect(rows.map((r) => [r.kind, r.depth, r.label, r.detail ?? ""])).toEqual([
      ["doc", 0, "top.asc", ""], ["block", 1, "X1", "amp"], ["block", 2, "U2", "stage"], ["block", 1, "X9", "gone"],
    ]);
    expect(rows[1]).toMatchObject({ open: true, active: true, dirty: true, key: "d1:X1", tooltip: "Open amp.asc as X1" });
    expect(rows[2]).toMatchObject({ key: "d1:X1/U2", open: false, tooltip: "Open stage.asc as X1:U2" });
    expect(rows[3]).toMatchObject({ missing: true, tooltip: "No schematic found for gone" });
  });

  it("a pending lookup is not missing; closed rows hide their children", () => {
    const rows = rowsOf([doc("d1", "/p/top.asc")], { "/p/top.asc": [block("X1", "amp", null, true)] });
    expect(rows[1]).toMatchObject({ missing: false, tooltip: "Looking for the sheet…" });
    const closed = rowsOf([doc("d1", "/p/top.asc")], threeLevels, null, new Map([["doc:d1", false]]));
    expect(closed).toHaveLength(1);
  });

  it("a pair of sheets that place each other gives the message instead of a loop", () => {
    const blocks = { "/p/a.asc": [block("X1", "b", "/p/b.asc")], "/p/b.asc": [block("X2", "a", "/p/a.asc")] };
    const rows = rowsOf([doc("d1", "/p/a.asc")], blocks, null, new Map([["d1:X1/X2", true]]));
    expect(rows.map((r) => r.label)).toEqual(["a.asc", "X1", "X2", "a.asc places itself; the hierarchy isn't followed further."]);
  });

  it("stops at twelve levels when every level is a new sheet", () => {
    const blocks: Record<string, BlockEntry[]> = {};
    for (let i = 0; i < 30; i++) blocks[`/p/s${i}.asc`] = [block("X", `s${i + 1}`, `/p/s${i + 1}.asc`)];
    const expanded = new Map<string, boolean>();
    for (let i = 1; i < 30; i++) expanded.set("d1:" + Array(i).fill("X").join("/"), true);
    const rows = rowsOf([doc("d1", "/p/s0.asc")], blocks, null, expanded);
    expect(Math.max(...rows.map((r) => r.depth))).toBe(12);
  });

  it("lists netlists with their outline and shows None without documents", () => {
    const net: TreeDoc = { id: "n1", kind: "netlist", title: "a.cir", path: "/p/a.cir", dirty: false, outline: () => [{ kind: "subckt", name: "amp", line: 3, detail: "in out" }, { kind: "include", name: "x.lib", line: 1, detail: ".lib" }] };
    expect(rowsOf([net], {}).map((r) => [r.label, r.detail ?? "", r.tooltip])).toEqual([
      ["a.cir", "", "/p/a.cir"], ["amp", "in out", "Line 3 · in out"], ["x.lib", "", "Line 1 · double-click to open x.lib"],
    ]);
    expect(rowsOf([net], {})[2].includeKind).toBe("lib");
    expect(rowsOf([], {})[0].label).toBe("None");
  });

  it("lists results views, logs and listings under the design they came from", () => {
    const top = doc("d1", "/p/top.asc");
    const wave: TreeDoc = { id: "w1", kind: "waveform", title: "top.raw", path: "/p/top.raw", dirty: false, designId: "d1" };
    const log: TreeDoc = { id: "l1", kind: "netlist", title: "top.log", path: null, dirty: false, readOnly: true, designId: "d1" };
    const stray: TreeDoc = { id: "w2", kind: "waveform", title: "other.raw", path: "/p/other.raw", dirty: false, designId: "gone" };
    const rows = rowsOf([top, wave, log, stray], {});
    expect(rows.map((r) => [r.label, r.depth, r.icon])).toEqual([["top.asc", 0, "schematic"], ["top.raw", 1, "waveform"], ["top.log", 1, "text"], ["other.raw", 0, "waveform"]]);
    expect(rows[0].hasChildren).toBe(true);
    expect(breadcrumb(log, [top, wave, log])).toMatchObject({ crumbs: [{ docId: "d1", label: "top" }], up: { targetId: "d1", tooltip: "Up to top.asc" }, tail: "top.log" });
  });
});

describe("breadcrumb", () => {
  const top = doc("d1", "/p/top.asc");
  const v1 = doc("d2", "/p/amp.asc", { title: "amp.asc [X1]", block: { parentId: "d1", prefix: "x1", instId: "s1" } });
  const v2 = doc("d3", "/p/stage.asc", { title: "stage.asc [X1:U2]", block: { parentId: "d2", prefix: "x1:u2", instId: "s7" } });
  it("runs from the root down to the active view, with the parent as the way up", () => {
    const b = breadcrumb(v2, [top, v1, v2])!;
    expect(b.crumbs.map((c) => [c.label, c.detail ?? "", c.tooltip])).toEqual([
      ["top", "", "/p/top.asc"], ["X1", "amp", "amp.asc [X1] (instance x1)"], ["U2", "stage", "stage.asc [X1:U2] (instance x1:u2)"],
    ]);
    expect(b.up.targetId).toBe("d2");
    expect(breadcrumb(top, [top])!.up.targetId).toBeNull();
  });
  it("a document outside any design can't go up", () => {
    expect(breadcrumb({ id: "n", kind: "netlist", title: "a.cir", path: null, dirty: false }, [])).toMatchObject({ up: { targetId: null, tooltip: "Not part of an open design" }, tail: "a.cir" });
  });
});
