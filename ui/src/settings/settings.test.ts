import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { installFakeHost, type FakeHost } from "../testing/fakeHost";
import { parseSettingsFile, settingsFileText, startSettingsFileSync } from "./file";
import * as S from "./settings";

const FILE = "/home/u/.config/org.ostrel.velmora/settings.json";

describe("migration", () => {
  it("turns classic into ltspiceClassic and counts it as chosen", () => {
    const s = S.normalizeSettings({ keymapPreset: "classic" });
    expect(s.keymapPreset).toBe("ltspiceClassic");
    expect(s.keymapChosen).toBe(true);
    expect(S.normalizeSettings({ keymapPreset: "default" }).keymapPreset).toBe("ltspice26");
    expect(S.normalizeSettings({}).keymapChosen).toBe(false);
    expect(S.normalizeSettings({ keyOverrides: [{ context: "global", command: "x", keys: [] }] }).keymapChosen).toBe(true);
  });

  it("keeps every user path, re/extract included", () => {
    const s = S.normalizeSettings({ ltspiceLib: "/home/u/re/extract/lib", symbolPaths: ["/a/re/extract", "/b"], ltspiceLibDetected: true });
    expect(s.ltspiceLib).toBe("/home/u/re/extract/lib");
    expect(s.symbolPaths).toEqual(["/a/re/extract", "/b"]);
    expect(s.ltspiceLibDetected).toBe(true);
  });

  it("falls back to defaults field by field for wrong types", () => {
    const bad = JSON.parse(
      '{"theme": 3, "symbolPaths": "x", "keymapPreset": ["k"], "repeatTools": "sometimes", "netlistFontSize": "big", "showGrid": "yes", "ext": [], "keyOverrides": {}, "uiMode": "both", "recentFiles": [1, "/a.asc"], "__proto__": {"polluted": true}, "simulator": "x"}',
    );
    const s = S.normalizeSettings(bad);
    const d = S.defaultSettings();
    expect({ ...s, recentFiles: d.recentFiles, keymapChosen: d.keymapChosen }).toEqual(d);
    expect(s.recentFiles).toEqual(["/a.asc"]);
    expect(({} as any).polluted).toBeUndefined();
    expect((s as any).simulator).toBeUndefined();
    for (const v of [null, 5, "x", []]) expect(S.normalizeSettings(v)).toEqual(d);
  });

  it("drops prototype keys from ext", () => {
    const s = S.normalizeSettings(JSON.parse('{"ext": {"__proto__": {"x": 1}, "layout": {"leftSplit": 0.5}}}'));
    expect(Object.keys(s.ext)).toEqual(["layout"]);
  });
});

describe("local storage", () => {
  afterEach(() => localStorage.clear());

  it("folds legacy keys in once and removes them", () => {
    localStorage.setItem(S.STORAGE_KEY, JSON.stringify({ ext: { layout: { leftSplit: 0.3 } } }));
    localStorage.setItem("ostrel.layout.v1", JSON.stringify({ leftSplit: 0.8 }));
    localStorage.setItem("ostrel.wave.v1", JSON.stringify({ traceWidth: 2 }));
    localStorage.setItem("ostrel.connectAi.client", "codex");
    const s = S.loadSettings();
    expect(s.ext.layout).toEqual({ leftSplit: 0.3 });
    expect(s.ext.waveform).toEqual({ traceWidth: 2 });
    expect(s.ext.connectAi).toEqual({ client: "codex" });
    expect(localStorage.getItem("ostrel.layout.v1")).toBeNull();
    expect(JSON.parse(localStorage.getItem(S.STORAGE_KEY)!).ext.waveform).toEqual({ traceWidth: 2 });
  });

  it("survives storage that throws on write", () => {
    const spy = vi.spyOn(Storage.prototype, "setItem").mockImplementation(() => {
      throw new Error("QuotaExceededError");
    });
    expect(() => S.updateSettings({ showGrid: false })).not.toThrow();
    expect(S.settings.get().showGrid).toBe(false);
    spy.mockRestore();
    S.resetSettings(["showGrid"]);
  });

  it("keeps a damaged stored record as defaults", () => {
    localStorage.setItem(S.STORAGE_KEY, "{not json");
    expect(S.loadSettings()).toEqual(S.defaultSettings());
  });
});

describe("lists and paths", () => {
  it("keeps pinned recent files beyond 16", () => {
    const list = Array.from({ length: 16 }, (_, i) => `/f${i}`);
    expect(S.withRecentFile(list, list, "/new")).toHaveLength(17);
    expect(S.withRecentFile(list, list.slice(1), "/new")).toEqual(["/new", ...list.slice(1)]);
    expect(S.withRecentFile(list, [], "/new")).toEqual(["/new", ...list.slice(0, 15)]);
    expect(S.withRecentFile(["/a", "/b"], [], "/b")).toEqual(["/b", "/a"]);
  });

  it("expands path variables", () => {
    expect(S.expandPath("$HOME/x/%NOPE%", { HOME: "/home/u" })).toBe("/home/u/x/%NOPE%");
    expect(S.expandPath(" ~/lib ", { HOME: "/home/u" })).toBe("/home/u/lib");
    expect(S.expandPath("${USERFILES}/sym", { USERFILES: "/d" })).toBe("/d/sym");
  });

  it("builds the library configuration", () => {
    S.setShippedLibraryDir("/app/library/sym");
    const s = { ...S.defaultSettings(), symbolPaths: ["/a", "/b", "/a"], disabledSymbolPaths: ["/b"], symbolStyle: "iec" as const, ltspiceLib: " /lt " };
    expect(S.libraryConfig(s)).toEqual({ searchPaths: ["/a", "/app/library/sym-iec"], libRoot: "/lt" });
    expect(S.libraryConfig({ ...s, symbolStyle: "ansi", libraryPaths: ["/m"] })).toEqual({ searchPaths: ["/a"], libRoot: "/lt", libPaths: ["/m"] });
    S.setShippedLibraryDir(null);
  });

  it("gives the user symbol folder", () => {
    S.pathVariables.HOME = "/home/u";
    expect(S.userSymbolDir(S.defaultSettings())).toBe("/home/u/Documents/Velmora/sym");
    expect(S.userSymbolDir({ ...S.defaultSettings(), userFilesDir: "/d/" })).toBe("/d/sym");
  });

  it("shares a namespace store by name and merges over defaults", () => {
    const a = S.namespaceStore("testNs", { x: 1, y: 2 });
    expect(S.namespaceStore("testNs", { x: 9 })).toBe(a);
    expect(a.get()).toBe(a.get());
    a.set({ y: 5 });
    expect(a.get()).toEqual({ x: 1, y: 5 });
    a.reset();
    expect(a.get()).toEqual({ x: 1, y: 2 });
  });

  it("repeats tools by profile", () => {
    expect(S.toolsRepeat({ ...S.defaultSettings(), keymapPreset: "ltspice26" })).toBe(true);
    expect(S.toolsRepeat(S.defaultSettings())).toBe(false);
  });
});

describe("settings file", () => {
  let fake: FakeHost;
  beforeEach(() => {
    vi.useFakeTimers();
    fake = installFakeHost();
    S.settings.set(S.defaultSettings());
  });
  afterEach(() => {
    vi.useRealTimers();
    fake.uninstall();
  });
  const writes = () => fake.calls.filter((c) => c.cmd === "write_file").length;

  it("creates a missing file, then writes 400 ms after the last change", async () => {
    const stop = startSettingsFileSync();
    await vi.advanceTimersByTimeAsync(0);
    expect(JSON.parse(fake.text(FILE)!)).toMatchObject({ format: "velmora-settings", version: 1 });
    expect(fake.text(FILE)!.endsWith("}\n")).toBe(true);
    expect(fake.calls.some((c) => c.cmd === "make_dir" && c.args.path === "/home/u/.config/org.ostrel.velmora")).toBe(true);
    const before = writes();
    S.updateSettings({ theme: "dark" });
    await vi.advanceTimersByTimeAsync(300);
    S.updateSettings({ showGrid: false });
    await vi.advanceTimersByTimeAsync(399);
    expect(writes()).toBe(before);
    await vi.advanceTimersByTimeAsync(1);
    expect(writes()).toBe(before + 1);
    expect(JSON.parse(fake.text(FILE)!).settings).toMatchObject({ theme: "dark", showGrid: false });
    stop();
  });

  it("takes the file's record without writing it back", async () => {
    fake.put(FILE, settingsFileText({ ...S.defaultSettings(), theme: "dark" }));
    const stop = startSettingsFileSync();
    await vi.advanceTimersByTimeAsync(1000);
    expect(S.settings.get().theme).toBe("dark");
    expect(writes()).toBe(0);
    stop();
  });

  it.each([
    ["not JSON", "{"],
    ["another format", '{"format": "other", "version": 1, "settings": {}}'],
    ["version 2", '{"format": "velmora-settings", "version": 2, "settings": {"theme": "dark"}}'],
    ["a list", "[1]"],
  ])("keeps the cached settings for a damaged file (%s) and leaves it alone", async (_, text) => {
    fake.put(FILE, text);
    const stop = startSettingsFileSync();
    await vi.advanceTimersByTimeAsync(1000);
    expect(S.settings.get()).toEqual(S.defaultSettings());
    expect(writes()).toBe(0);
    expect(fake.text(FILE)).toBe(text);
    S.updateSettings({ theme: "dark" });
    await vi.advanceTimersByTimeAsync(400);
    expect(writes()).toBe(1);
    stop();
  });

  it("leaves a huge file alone", async () => {
    // Anything above the 4 MiB cap is refused alike; 50 MB behaves as this does.
    fake.put(FILE, new Uint8Array(5 * 1024 * 1024).fill(32));
    const stop = startSettingsFileSync();
    await vi.advanceTimersByTimeAsync(1000);
    expect(writes()).toBe(0);
    stop();
  });

  it("does not create a file it could not read", async () => {
    fake.commands.read_file = () => {
      throw new Error(`${FILE}: Permission denied (os error 13)`);
    };
    const stop = startSettingsFileSync();
    await vi.advanceTimersByTimeAsync(1000);
    expect(writes()).toBe(0);
    stop();
  });

  it("accepts a bare record", () => {
    expect(parseSettingsFile('{"theme": "dark"}').theme).toBe("dark");
    expect(() => parseSettingsFile("[]")).toThrow("not a Velmora settings file");
  });
});
