import { afterEach, describe, expect, it, vi } from "vitest";
import { defaultSettings, settings, updateSettings } from "../settings/settings";
import { BASE_TABLE } from "./baseTable";
import * as B from "./bindings";
import { runCommand } from "./dispatch";
import { parseKeyFile, keyFileText } from "./keyfile";
import { isValidKeyName, keyLabel, keyName, labelWithKey, menuAccelerator, platformReserved } from "./keys";
import { presetBindings } from "./presets";
import { commandDescription, executeCommand, getCommand, isEnabled, registerCommands } from "./registry";

afterEach(() => settings.set(defaultSettings()));

const keysOf = (preset: string, ctx: string, cmd: string, p: "linux" | "mac" | "windows" = "linux") =>
  presetBindings(preset, p).find((b) => b.context === ctx && b.command === cmd)?.keys ?? [];

describe("presets", () => {
  it("gives every command of the base table one row per context, with valid keys", () => {
    const rows = BASE_TABLE.map(([ctx, cmd]) => `${ctx} ${cmd}`);
    expect(new Set(rows).size).toBe(rows.length);
    for (const [, , modern, classic] of BASE_TABLE) for (const k of [...modern, ...classic]) expect(isValidKeyName(k), k).toBe(true);
    for (const row of ["global app.commandPalette", "global file.save", "schematic sim.run", "schematic sch.wire", "schematic sch.redo"]) expect(rows).toContain(row);
  });

  it("redoes with Ctrl+Y and Ctrl+Shift+Z under velmora, only Ctrl+Y under kicad", () => {
    expect(keysOf("velmora", "schematic", "sch.redo")).toEqual(["Ctrl+Y", "Ctrl+Shift+Z"]);
    expect(keysOf("kicad", "schematic", "sch.redo")).toEqual(["Ctrl+Y"]);
    expect(keysOf("kicad", "schematic", "sch.redo", "mac")).toEqual(["Ctrl+Shift+Z"]);
  });

  it("leaves the resistor and the voltage source without keys under kicad", () => {
    expect(keysOf("kicad", "schematic", "sch.resistor")).toEqual([]);
    expect(keysOf("kicad", "schematic", "sch.voltage")).toEqual([]);
    expect(keysOf("kicad", "schematic", "sch.rotate")).toEqual(["R"]);
    expect(keysOf("kicad", "schematic", "sch.wire")).toEqual(["W"]);
  });

  it("adapts keys to the platform", () => {
    expect(keysOf("velmora", "global", "window.nextTab")).toEqual(["Ctrl+Tab", "Ctrl+PageDown", "Ctrl+Shift+]"]);
    expect(keysOf("velmora", "global", "window.prevTab")).toEqual(["Ctrl+Shift+Tab", "Ctrl+PageUp", "Ctrl+Shift+["]);
    expect(keysOf("velmora", "global", "file.exit", "windows")).toEqual([]);
    expect(keysOf("velmora", "global", "file.close", "windows")).toEqual(["Ctrl+W", "Ctrl+F4"]);
    expect(keysOf("ltspiceClassic", "schematic", "sch.undo", "mac")).toEqual(["F9"]);
    expect(keysOf("ltspice26", "global", "help.contents", "mac")).toEqual(["F1", "Shift+F1", "Ctrl+Shift+/"]);
    expect(keysOf("ltspiceClassic", "schematic", "sim.stop", "mac")).toEqual(["Control+H"]);
    expect(keysOf("unknown", "schematic", "sch.wire")).toEqual(["W"]);
    expect(keysOf("ltspiceClassic", "schematic", "sch.wire")).toEqual(["F3"]);
  });

  it("uses override keys exactly as stored", () => {
    updateSettings({ keyOverrides: [{ context: "global", command: "window.nextTab", keys: ["Control+Tab"] }, { context: "nowhere", command: "x", keys: ["Q"] }] });
    expect(B.keysForCommand("window.nextTab", "global")).toEqual(["Control+Tab"]);
    expect(B.currentBindings().some((b) => b.context === "nowhere")).toBe(false);
  });

  it("drops an override that sets the preset's keys back", () => {
    B.setKeys("schematic", "sch.wire", ["Q"]);
    expect(settings.get().keyOverrides).toEqual([{ context: "schematic", command: "sch.wire", keys: ["Q"] }]);
    expect(B.commandForKey("schematic", "Q")).toBe("sch.wire");
    B.setKeys("schematic", "sch.wire", ["W"]);
    expect(settings.get().keyOverrides).toEqual([]);
    B.setKeys("schematic", "sch.nothing", []);
    expect(settings.get().keyOverrides).toEqual([]);
  });

  it("falls back to global bindings and lets the context win", () => {
    expect(B.commandForKey("schematic", "Ctrl+S")).toBe("file.save");
    expect(B.commandForKey("netlist", "Ctrl+F")).toBe("net.find");
    expect(B.commandForKey("global", "Ctrl+F")).toBe("edit.find");
  });

  it("finds the menu shortcut of Delete and writes it after a tab", () => {
    const s = B.menuShortcut("sch.delete", "schematic");
    expect(s).toEqual({ key: "Backspace", accelerator: null });
    expect(labelWithKey("Delete", s.key, false)).toBe("Delete\tBackspace");
    expect(B.menuShortcut("file.save", "global")).toEqual({ key: "Ctrl+S", accelerator: "CmdOrCtrl+S" });
  });
});

describe("conflicts", () => {
  it("finds keys used twice, ignoring the two known pairs", () => {
    expect(B.findConflicts(B.effectiveBindings("velmora", []))).toEqual([]);
    const table = B.effectiveBindings("velmora", [{ context: "schematic", command: "sch.ground", keys: ["W"] }]);
    const found = B.findConflicts(table);
    expect(found).toHaveLength(1);
    expect(found[0]).toMatchObject({ key: "W", context: "schematic" });
    expect(B.conflictsFor("schematic", "W", "sch.wire", table).map((b) => b.command)).toEqual(["sch.ground"]);
  });

  it("resolves a conflict by keeping one binding", () => {
    updateSettings({ keyOverrides: [{ context: "schematic", command: "sch.ground", keys: ["W", "G"] }] });
    const c = B.findConflicts()[0];
    B.resolveConflict(c, c.bindings.find((b) => b.command === "sch.ground")!);
    expect(B.keysForCommand("sch.wire", "schematic")).toEqual([]);
    expect(B.findConflicts()).toEqual([]);
  });
});

describe("keys", () => {
  const ev = (code: string, key: string, mods: Partial<Record<"ctrlKey" | "metaKey" | "altKey" | "shiftKey", boolean>> = {}) => ({
    code, key, ctrlKey: false, metaKey: false, altKey: false, shiftKey: false, ...mods,
  });
  it.each([
    [ev("KeyZ", "y", { ctrlKey: true, shiftKey: true }), false, "Ctrl+Shift+Z"],
    [ev("Numpad5", "5"), false, "5"],
    [ev("NumpadEnter", "Enter"), false, "Enter"],
    [ev("KeyH", "h", { metaKey: true, ctrlKey: true }), true, "Ctrl+Control+H"],
    [ev("ShiftLeft", "Shift", { shiftKey: true }), false, null],
    [ev("IntlBackslash", "<"), false, "<"],
    [ev("Period", "."), false, "."],
  ])("names a key press %#", (e, mac, name) => expect(keyName(e, mac)).toBe(name));

  it("labels keys for display and menus", () => {
    expect(keyLabel("Ctrl+Shift+Z", true)).toBe("⇧⌘Z");
    expect(keyLabel("Control+Escape", false)).toBe("Ctrl+Esc");
    expect(keyLabel("PageDown", false)).toBe("PgDn");
    expect(menuAccelerator("Ctrl+.")).toBe("CmdOrCtrl+Period");
    expect(menuAccelerator("Shift+F9")).toBe("Shift+F9");
    expect(menuAccelerator("W")).toBeNull();
    expect(platformReserved("Alt+F4", "linux")).toBe("closing the window");
    expect(platformReserved("Ctrl+H", "mac")).toBe("Hide Velmora");
  });
});

describe("keyboard file", () => {
  it("refuses a file of another kind or version", () => {
    expect(() => parseKeyFile('{"format": "velmora-colors", "version": 1}')).toThrow("not a Velmora keyboard file");
    expect(() => parseKeyFile('{"format": "velmora-keys", "version": 3, "overrides": []}')).toThrow("not a Velmora keyboard file");
    expect(() => parseKeyFile('{"format": "velmora-keys", "version": 2}')).toThrow("the keyboard file has no overrides or bindings");
  });

  it("drops bad entries and unknown key names", () => {
    const r = parseKeyFile(
      JSON.stringify({
        format: "velmora-keys",
        version: 2,
        profile: "classic",
        overrides: [
          { context: "schematic", command: "sch.wire", keys: ["Q"] },
          { context: "space", command: "sch.wire", keys: ["Q"] },
          { context: "schematic", command: "sch.move", keys: ["Hyper+Q"] },
          { context: "schematic", command: 5, keys: [] },
        ],
      }),
    );
    expect(r).toEqual({ preset: "ltspiceClassic", overrides: [{ context: "schematic", command: "sch.wire", keys: ["Q"] }] });
    expect(isValidKeyName("Shift+Ctrl+A")).toBe(false);
  });

  it("reads back what it writes, also from bindings alone", () => {
    const overrides = [{ context: "schematic", command: "sch.wire", keys: ["Q"] }];
    const text = keyFileText("kicad", overrides);
    expect(text.endsWith("}\n")).toBe(true);
    expect(parseKeyFile(text)).toEqual({ preset: "kicad", overrides });
    const bare = JSON.parse(text);
    delete bare.overrides;
    expect(parseKeyFile(JSON.stringify(bare))).toEqual({ preset: "kicad", overrides });
  });
});

describe("registry and dispatcher", () => {
  it("runs a command once within 60 ms and again after", () => {
    const run = vi.fn();
    const off = registerCommands([{ id: "sch.wire", title: "Wire", category: "Draw", context: "schematic", run }, { id: "sch.move", title: "Move", category: "Edit", context: "schematic", run }]);
    expect(runCommand("sch.wire", 1000)).toBe(true);
    expect(runCommand("sch.wire", 1030)).toBe(false);
    expect(runCommand("sch.wire", 1130)).toBe(true);
    expect(runCommand("sch.move", 1150)).toBe(true);
    expect(run).toHaveBeenCalledTimes(3);
    off();
    expect(getCommand("sch.wire")).toBeUndefined();
  });

  it("treats unknown, disabled and throwing commands safely", () => {
    const err = vi.spyOn(console, "error").mockImplementation(() => {});
    const off = registerCommands([
      { id: "t.off", title: "Off", category: "T", context: "global", enabled: () => false, run: () => {} },
      { id: "t.bad", title: "Bad", category: "T", context: "global", enabled: () => { throw new Error("x"); }, run: () => {} },
      { id: "t.fail", title: "Fail", category: "T", context: "global", run: () => { throw new Error("boom"); } },
    ]);
    expect(executeCommand("t.none")).toBe(false);
    expect(executeCommand("t.off")).toBe(false);
    expect(isEnabled("t.bad")).toBe(false);
    expect(executeCommand("t.fail")).toBe(true);
    expect(err).toHaveBeenCalledWith("command t.fail failed", expect.any(Error));
    off();
    err.mockRestore();
  });

  it("keeps a command registered again by someone else", () => {
    const a = { id: "t.x", title: "A", category: "T", context: "global", run: () => {} };
    const b = { ...a, title: "B" };
    const offA = registerCommands([a]);
    registerCommands([b]);
    offA();
    expect(getCommand("t.x")?.title).toBe("B");
    expect(commandDescription("file.new")).toBe("Start a new, empty schematic.");
  });
});
