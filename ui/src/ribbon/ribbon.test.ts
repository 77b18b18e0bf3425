import { describe, expect, it } from "vitest";
import { activeToolCommand, foldCount, iconTint, packColumns, pickTab, quickAccessItems, ribbonTabs, type RibbonItem } from "./layout";

const ids = (ctx: Parameters<typeof ribbonTabs>[0], visible: Parameters<typeof ribbonTabs>[1] = []) => ribbonTabs(ctx, visible).map((t) => t.id);
const groupIds = (ctx: Parameters<typeof ribbonTabs>[0], tab: string, visible: Parameters<typeof ribbonTabs>[1] = []) =>
  ribbonTabs(ctx, visible).find((t) => t.id === tab)!.groups.map((g) => g.id);
const commands = (ctx: Parameters<typeof ribbonTabs>[0], tab: string) => ribbonTabs(ctx, []).find((t) => t.id === tab)!.groups.flatMap((g) => g.items.map((i) => i.command));

describe("ribbon layout", () => {
  it("offers the Waveform tab only with a waveform active or visible", () => {
    expect(ids("schematic")).toEqual(["home", "insert", "simulate", "view", "tools"]);
    expect(ids("waveform")).toEqual(["home", "insert", "simulate", "view", "waveform", "tools"]);
    expect(ids("schematic", ["schematic", "waveform"])).toContain("waveform");
    expect(ribbonTabs("waveform", []).find((t) => t.id === "waveform")!.contextual).toBe("waveform");
  });

  it("builds Home per context, ending with the companion groups of the others visible", () => {
    expect(groupIds(null, "home")).toEqual(expect.arrayContaining(["new", "open", "help"]));
    const schematicHome = groupIds("schematic", "home", ["schematic", "waveform"]);
    expect(schematicHome).toEqual(expect.arrayContaining(["undo", "clipboard", "draw", "run"]));
    expect(schematicHome.at(-1)).toBe("plotQuick");
    expect(groupIds("waveform", "home", ["waveform", "schematic"]).at(-1)).toBe("schQuick");
    expect(ribbonTabs("symbol", [])[0].groups[0].items.map((i) => i.command)).toEqual(["sym.undo", "sym.redo"]);
  });

  it("uses the schematic prefix for a symbol's Simulate tab and a netlist's View tab", () => {
    expect(commands("symbol", "simulate")).toEqual(expect.arrayContaining(["sch.configureAnalysis", "sch.step", "sch.directive"]));
    expect(commands("waveform", "simulate")).toContain("wave.configureAnalysis");
    const view = commands("netlist", "view");
    expect(view).toEqual(expect.arrayContaining(["sch.zoomFit", "sch.zoomIn", "sch.zoomSelection", "sch.grid", "sch.declutter"]));
    expect(view).not.toContain("sch.copyImage");
    expect(commands("waveform", "view")).not.toContain("wave.zoomIn");
  });

  it("falls back to Home for a stored tab the context lacks", () => {
    const tabs = ribbonTabs("schematic", []);
    expect(pickTab(tabs, "waveform")).toBe("home");
    expect(pickTab(tabs, "view")).toBe("view");
    expect(quickAccessItems("netlist").map((i) => i.command)).toEqual(["file.save", "net.undo", "net.redo", "sim.run"]);
  });

  it("packs large items alone and up to three small ones per column", () => {
    const it = (c: string, size: "large" | "small"): RibbonItem => ({ command: c, label: c, size });
    const cols = packColumns([it("a", "small"), it("b", "large"), it("c", "small"), it("d", "small"), it("e", "small"), it("f", "small")]);
    expect(cols.map((c) => c.map((x) => x.command).join(""))).toEqual(["a", "b", "cde", "f"]);
  });

  it.each([
    [[100, 100, 100], 300, 0],
    [[100, 100, 100], 299, 1],
    [[100, 100, 100], 260, 2],
    [[100, 100, 100], 228, 3],
    [[100, 100, 100], 10, 3],
  ])("folds %j into %d px as %d groups", (widths, avail, folds) => {
    expect(foldCount(widths, avail, 76)).toBe(folds);
  });

  it("tints outline icons by the table", () => {
    expect(iconTint("sim.run", 32)).toEqual({ stroke: "#107c10", fill: "#9be29f", width: 1.5 });
    expect(iconTint("sch.undo", 16)).toEqual({ stroke: "#2b7cd3", fill: null, width: 1.9 });
    expect(iconTint("wave.plotTheme.classic", 16).stroke).toBe("#107c10");
    expect(iconTint("x.unknownThing", 16)).toEqual({ stroke: "#1f4e99", fill: "#7fb2ea", width: 1.9 });
  });

  it("shows the editor's mode as the pressed tool", () => {
    const place = (spec: object) => ({ kind: "place", spec, float: {} }) as never;
    expect(activeToolCommand("sch", { kind: "none" })).toBeNull();
    expect(activeToolCommand("sym", { kind: "delete" })).toBe("sym.delete");
    expect(activeToolCommand("sym", { kind: "draw", shape: "ARC", pts: [] })).toBe("sym.drawArc");
    expect(activeToolCommand("sch", place({ kind: "flag", name: "0" }))).toBe("sch.ground");
    expect(activeToolCommand("sch", place({ kind: "flag", name: "out" }))).toBe("sch.netname");
    expect(activeToolCommand("sch", place({ kind: "text", textKind: "directive", text: "" }))).toBe("sch.directive");
    expect(activeToolCommand("sch", place({ kind: "symbol", name: "Misc\\cap", def: null }))).toBe("sch.capacitor");
    expect(activeToolCommand("sch", place({ kind: "symbol", name: "opamp2", def: null }))).toBe("sch.component");
  });
});
