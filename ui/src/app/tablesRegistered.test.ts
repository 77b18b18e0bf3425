// Every command a ribbon, menu or key table names must be registered by
// someone once the interface has started; an unregistered id would quietly
// vanish from the menus and leave its key dead.
import { beforeAll, describe, expect, it } from "vitest";
import { getCommand } from "../commands/registry";
import { PRESETS, type Platform, presetBindings } from "../commands/presets";
import { commandIds, contextMenu, menuBar, type MenuContext } from "../menus/tables";
import { quickAccessItems, ribbonTabs, type RibbonContext } from "../ribbon/layout";
import { holdWaveCommands } from "../wave/commands";
import { installFakeHost } from "../testing/fakeHost";
import { startInterface } from "./root";

const CONTEXTS: (MenuContext | null)[] = ["schematic", "symbol", "waveform", "netlist", null];
const PLATFORMS: Platform[] = ["linux", "windows", "mac"];

// The desktop program leaves out the web page's download offer.
const NOT_IN_DESKTOP = new Set(["help.downloadApp"]);

function tableIds(): Map<string, string> {
  const named = new Map<string, string>();
  const add = (ids: string[], where: string) => ids.forEach((id) => named.has(id) || named.set(id, where));
  for (const ctx of CONTEXTS) {
    for (const m of menuBar(ctx)) add(commandIds(m.items), `${ctx ?? "no document"} menu ${m.label}`);
    const visible: RibbonContext[] = ctx ? [ctx] : [];
    for (const tab of ribbonTabs(ctx, visible)) add(tab.groups.flatMap((g) => g.items.map((i) => i.command)), `${ctx ?? "no document"} ribbon ${tab.label}`);
    add(quickAccessItems(ctx).map((i) => i.command), "quick access");
  }
  for (const kind of ["workspace", "tab", "recent"] as const) add(commandIds(contextMenu(kind)), `${kind} context menu`);
  for (const p of PRESETS) for (const platform of PLATFORMS) add(presetBindings(p.id, platform).map((b) => b.command), `${p.id} keys on ${platform}`);
  return named;
}

function unregistered(named: Map<string, string>): string[] {
  return [...named].filter(([id]) => !getCommand(id) && !NOT_IN_DESKTOP.has(id)).map(([id, where]) => `${id} (${where})`);
}

describe("command tables", () => {
  beforeAll(() => {
    installFakeHost();
    startInterface();
    holdWaveCommands();
  });

  it("name only registered commands", () => {
    expect(unregistered(tableIds())).toEqual([]);
  });

  it("notices an id nobody registers", () => {
    const named = new Map([["sch.wire", "a menu"], ["sch.noSuchCommand", "a menu"]]);
    expect(unregistered(named)).toEqual(["sch.noSuchCommand (a menu)"]);
  });
});
