import { afterEach, beforeAll, beforeEach, describe, expect, it } from "vitest";
import { registerCommands } from "../commands/registry";
import { NetlistDocument } from "../netlist/document";
import { workspace } from "../documents/workspace";
import { defaultSettings, settings, updateSettings } from "../settings/settings";
import { registerGlobalCommands } from "../app/globalCommands";
import { NativeMenu, nativeTree, type MenuShell } from "./native";
import { clearRecent, homeRelative, recentDate, recentDisplayNames, recentList, togglePinned } from "./recent";
import { menuBar, pruneMenu, pruneMenuBar, type MenuEntry } from "./tables";

describe("recent files", () => {
  it.each([
    [["/a/x/amp.asc", "/b/x/amp.asc"], ["amp.asc — a/x", "amp.asc — b/x"]],
    [["/a/amp.asc", "/b/amp.asc"], ["amp.asc — a", "amp.asc — b"]],
    [["/a/Amp.asc", "/b/amp.ASC", "/b/other.asc"], ["Amp.asc — a", "amp.ASC — b", "other.asc"]],
    [["/amp.asc", "/b/amp.asc"], ["amp.asc — /", "amp.asc — b"]],
    [["C:\\w\\lp.asc", "C:\\v\\lp.asc"], ["lp.asc — w", "lp.asc — v"]],
  ])("names %j as %j", (paths, names) => {
    expect(recentDisplayNames(paths)).toEqual(names);
  });

  it("lists pinned recent files first and each file once", () => {
    const recent = ["C:\\Users\\me\\x.asc", "/w/b.asc", "/w/c.asc", "C:/Users/me/x.asc"];
    expect(recentList(recent, ["/w/c.asc", "/gone.asc"])).toEqual(["/w/c.asc", "C:\\Users\\me\\x.asc", "/w/b.asc"]);
  });

  it("writes the home folder as ~ and dates by calendar day", () => {
    expect(homeRelative("/home/u/w/a.asc", "/home/u/")).toBe("~/w/a.asc");
    expect(homeRelative("/home/user2/a.asc", "/home/u")).toBe("/home/user2/a.asc");
    expect(homeRelative("//", null)).toBe("/");
    const now = new Date(2026, 5, 10, 0, 30);
    expect(recentDate(new Date(2026, 5, 10, 0, 5), now)).toBe("Today 0:05");
    expect(recentDate(new Date(2026, 5, 9, 23, 59), now)).toBe("Yesterday 23:59");
    expect(recentDate(new Date(2026, 2, 5, 12), now)).toBe("Mar 5");
    expect(recentDate(new Date(2024, 11, 31, 12), now)).toBe("Dec 31, 2024");
  });

  it("pins, unpins and clears all but the pinned", () => {
    settings.set({ ...defaultSettings(), recentFiles: ["/a.asc", "/b.asc", "/c.asc"] });
    togglePinned("/b.asc");
    expect(settings.get().pinnedRecent).toEqual(["/b.asc"]);
    clearRecent();
    expect(settings.get().recentFiles).toEqual(["/b.asc"]);
    togglePinned("/b.asc");
    expect(settings.get().pinnedRecent).toEqual([]);
  });
});

describe("menu tables", () => {
  it("drops unregistered commands, empty submenus and the separators they leave", () => {
    const entries: MenuEntry[] = [
      { separator: true },
      { command: "a" },
      { separator: true },
      { submenu: "Gone", items: [{ command: "nope" }, { separator: true }] },
      { separator: true },
      { command: "b" },
      { separator: true },
    ];
    expect(pruneMenu(entries, (id) => id !== "nope")).toEqual([{ command: "a" }, { separator: true }, { command: "b" }]);
    expect(pruneMenuBar([{ label: "X", items: [{ command: "nope" }] }], () => false)).toEqual([]);
  });

  it.each([
    ["schematic", ["File", "Edit", "Hierarchy", "View", "Simulate", "Tools", "Window", "Help"]],
    ["symbol", ["File", "Edit", "Hierarchy", "Draw", "View", "Tools", "Window", "Help"]],
    ["waveform", ["File", "View", "Plot Settings", "Simulation", "Tools", "Window", "Help"]],
    ["netlist", ["File", "Edit", "View", "Simulate", "Tools", "Window", "Help"]],
    [null, ["File", "Edit", "View", "Tools", "Window", "Help"]],
  ] as const)("a %s bar has its menus in order", (ctx, labels) => {
    expect(menuBar(ctx).map((m) => m.label)).toEqual(labels);
  });

  it("gives a waveform's File menu plot settings and data export, a symbol's neither", () => {
    const file = (ctx: "waveform" | "symbol") => menuBar(ctx)[0].items.filter((x): x is { command: string; label?: string } => "command" in x);
    const wave = file("waveform");
    expect(wave.find((x) => x.command === "file.save")?.label).toBe("Save Plot Settings");
    expect(wave.find((x) => x.command === "file.saveAs")?.label).toBe("Save Plot Settings As…");
    expect(wave.map((x) => x.command)).toContain("wave.exportCsv");
    const sym = file("symbol").map((x) => x.command);
    expect(sym).not.toContain("wave.exportCsv");
    expect(sym).not.toContain("sch.exportPng");
  });
});

// A shell that holds menu resources as the program does, at most 10,000.
function fakeShell() {
  const live = new Map<number, { kind: string; items: number[] }>();
  let next = 1;
  const calls: string[] = [];
  let app: number | null = null;
  const shell: MenuShell = {
    async invoke<T>(cmd: string, args: Record<string, unknown>): Promise<T> {
      calls.push(cmd);
      if (cmd === "plugin:menu|new") {
        // Items given inline are made first, each a resource of its own.
        const make = (kind: string, options: Record<string, unknown>): number => {
          const items = ((options.items as Record<string, unknown>[] | undefined) ?? []).map((o) =>
            Array.isArray(o) ? (o[0] as number) : make((o.kind as string) ?? "MenuItem", o),
          );
          if (live.size >= 10_000) throw new Error("too many menu items");
          const rid = next++;
          live.set(rid, { kind, items });
          return rid;
        };
        const rid = make(args.kind as string, args.options as Record<string, unknown>);
        return [rid, String(rid)] as T;
      }
      if (cmd === "plugin:menu|items") return live.get(args.rid as number)!.items.map((r) => [r, live.get(r)!.kind]) as T;
      if (cmd === "plugin:menu|set_as_app_menu") {
        const old = app;
        app = args.rid as number;
        return (old ? [old, "Menu"] : null) as T;
      }
      if (cmd === "plugin:resources|close") {
        live.delete(args.rid as number);
        return null as T;
      }
      throw new Error(`unexpected ${cmd}`);
    },
  };
  return { shell, live, calls, app: () => app };
}

describe("native menu", () => {
  let stop: () => void = () => {};
  beforeAll(() => {
    registerGlobalCommands();
  });
  beforeEach(() => {
    settings.set(defaultSettings());
    const off = registerCommands([
      { id: "sch.undo", title: "Undo", category: "Edit", context: "schematic", run: () => {} },
      { id: "view.keyOnly", title: "Key Only", category: "View", context: "global", run: () => {} },
    ]);
    stop = off;
  });
  afterEach(() => {
    stop();
    for (const d of workspace.allDocs()) workspace.close(d.id);
  });

  it("builds the bar once for an unchanged signature and frees every id a rebuild replaces", async () => {
    const fake = fakeShell();
    const menu = new NativeMenu(fake.shell);
    expect(await menu.refresh()).toBe(true);
    const first = new Set(fake.live.keys());
    expect(menu.held).toBe(first.size);
    const calls = fake.calls.length;
    expect(await menu.refresh()).toBe(false);
    expect(fake.calls.length).toBe(calls);
    workspace.open(new NetlistDocument("* n\n", "/w/n.cir"));
    expect(await menu.refresh()).toBe(true);
    // Nothing of the first bar is left, children included; only the new bar is held.
    expect([...fake.live.keys()].filter((r) => first.has(r))).toEqual([]);
    expect(fake.live.size).toBe(menu.held);
    expect(menu.builds).toBe(2);
  });

  it("survives 200 rebuilds within the shell's limit", async () => {
    const fake = fakeShell();
    const menu = new NativeMenu(fake.shell);
    for (let i = 0; i < 200; i++) {
      updateSettings({ showGrid: i % 2 === 0 });
      expect(await menu.refresh()).toBe(true);
    }
    expect(fake.live.size).toBe(menu.held);
  });

  it("sets no clipboard accelerators and writes keys without one into the label", () => {
    updateSettings({ keyOverrides: [{ context: "global", command: "file.open", keys: ["Ctrl+C"] }, { context: "global", command: "file.new", keys: ["W"] }] });
    const { nodes } = nativeTree();
    const file = nodes.find((n) => n.text === "File")!;
    const open = file.items!.find((n) => n.id?.endsWith(":file.open"))!;
    expect(open.accelerator).toBeUndefined();
    const made = file.items!.find((n) => n.id?.endsWith(":file.new"))!;
    expect(made.accelerator).toBeUndefined();
    expect(made.text).toBe("New Schematic\tW");
  });

  it("lists recent files with pins and the open documents in the window menu", () => {
    settings.set({ ...defaultSettings(), recentFiles: ["/a/x.asc", "/b/x.asc"], pinnedRecent: ["/b/x.asc"] });
    workspace.open(new NetlistDocument("* n\n", "/w/n.cir"));
    const { nodes } = nativeTree();
    const recent = nodes[0].items!.find((n) => n.text === "Open Recent")!;
    expect(recent.items!.map((n) => n.text ?? n.item)).toEqual(["x.asc — b  (pinned)", "x.asc — a", "Separator", "Clear Recent"]);
    const win = nodes.find((n) => n.text === "Window")!;
    expect(win.items!.at(-1)).toMatchObject({ kind: "Check", text: "1 n.cir", checked: true });
  });
});
