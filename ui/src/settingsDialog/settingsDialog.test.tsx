import { act } from "react";
import { beforeAll, describe, expect, it } from "vitest";
import { ModalHost, modalStack } from "../dialogs/modal";
import { registerCommands } from "../commands/registry";
import { globalCommands } from "../app/globalCommands";
import { keyFileText, parseKeyFile } from "../commands/keyfile";
import { defaultSettings, settings, updateSettings } from "../settings/settings";
import { simulationSettings } from "../run/simSettings";
import { flush, key, mount, typeInto, unmountAfterEach } from "../testing/render";
import { coloursFileText, keepAlpha, overrideKey, readColour, readColoursFile, withOverride } from "../theme/colours";
import { installSettingsDialog } from "../app/settingsInstall";
import { filterKeyRows, keyRows } from "./keyRows";
import { groupMod, highlightPieces, numberFieldValue, queryWords, rowPasses } from "./registry";
import { openSettings, resetAllSettings, resolvePageId } from "./SettingsDialog";
import { waveSlotAt } from "./wavePreview";

beforeAll(() => {
  registerCommands(globalCommands());
  installSettingsDialog();
});
unmountAfterEach(() => {
  modalStack.set([]);
  settings.set(defaultSettings());
});

const dialog = () => document.querySelector<HTMLElement>(".vm-settings")!;
const search = () => dialog().querySelector<HTMLInputElement>('input[aria-label="Search settings"]')!;
const labels = () => [...dialog().querySelectorAll(".vm-set-body .vm-set-results.search:not([hidden]) .vm-set-row .vm-set-label, .vm-set-body .vm-set-results.search:not([hidden]) .vm-check")].map((e) => e.textContent);
const navCount = (title: string) => [...dialog().querySelectorAll(".vm-set-nav-item")].find((b) => b.textContent?.startsWith(title))?.querySelector(".vm-set-count")?.textContent ?? null;

async function open(page?: string) {
  mount(<ModalHost />);
  act(() => void openSettings(page));
  await flush();
  // The Changed view's rows arrive a moment after the first frame.
  for (let i = 0; i < 3000 && !document.querySelector(".vm-settings .vm-set-results.changed"); i++)
    await act(() => new Promise((r) => setTimeout(r, 10)));
}

describe("settings rows", () => {
  it("filters rows by every query word over page, section and texts, or by changed state", () => {
    const f = { words: queryWords("General  WRAP "), changedOnly: false, pane: "General" };
    expect(f.words).toEqual(["general", "wrap"]);
    expect(rowPasses(f, "Editors", ["Wrap long netlist lines"], undefined)).toBe(true);
    expect(rowPasses({ ...f, words: ["wrap", "tab"] }, "Editors", ["Wrap long netlist lines"], undefined)).toBe(false);
    expect(rowPasses({ ...f, words: ["("] }, "Editors", ["Wrap (long)"], undefined)).toBe(true);
    expect(rowPasses({ words: [], changedOnly: true, pane: "" }, "", ["x"], { changed: false, reset: () => {} })).toBe(false);
    expect(rowPasses(null, "", [], undefined)).toBe(true);
  });

  it("highlights query words literally, whatever characters they hold", () => {
    expect(highlightPieces("a*b\\c (x)", ["*b\\", "(x"])).toEqual([
      { text: "a", hit: false },
      { text: "*b\\", hit: true },
      { text: "c ", hit: false },
      { text: "(x", hit: true },
      { text: ")", hit: false },
    ]);
  });

  it("gives a group one reset whose default names the one changed item", () => {
    const item = (checked: boolean, changed: boolean) => ({ label: "x", checked, mod: { changed, reset: () => {} } });
    expect(groupMod([item(false, true), item(true, false)])?.def).toBe("on");
    expect(groupMod([item(true, true), item(true, true)])).toMatchObject({ changed: true, def: undefined });
    expect(groupMod([{ label: "x", checked: true }])).toBeUndefined();
  });

  it("rounds and clamps number fields, taking the default for no number", () => {
    expect(numberFieldValue("40", 8, 32, 13)).toBe(32);
    expect(numberFieldValue("abc", 8, 32, 13)).toBe(13);
    expect(numberFieldValue("0.2", 8, 32, 13)).toBe(13);
    expect(numberFieldValue("9.6", 8, 32, 13)).toBe(10);
  });
});

describe("the Settings dialog", () => {
  it("opens the page an id names, with aliases and General for anything else", () => {
    expect([resolvePageId("library"), resolvePageId("paths"), resolvePageId("operation"), resolvePageId("nope"), resolvePageId("changed"), resolvePageId("colors")]).toEqual([
      "paths", "paths", "simulator", "general", "changed", "colors",
    ]);
  });

  it("finds Reltol on the Simulator page and counts hits per page", async () => {
    await open();
    expect(document.activeElement).toBe(search());
    typeInto(search(), "reltol");
    await flush();
    expect(labels()).toContain("Tolerances");
    expect(navCount("Simulator")).toBe("1");
    expect(dialog().querySelector('input[aria-label="Reltol"]')).not.toBeNull();
    typeInto(search(), "wrap tab");
    await flush();
    expect(dialog().querySelector(".vm-set-empty")?.textContent).toBe("No settings match “wrap tab”.");
    typeInto(search(), "general wrap");
    await flush();
    expect(labels()).toContain("Wrap long netlist lines");
    typeInto(search(), "(*\\");
    await flush();
    expect(dialog().querySelector(".vm-set-empty")?.textContent).toBe("No settings match “(*\\”.");
    key(search(), "Escape");
    await flush();
    expect(search().value).toBe("");
    expect(modalStack.get()).toHaveLength(1);
  });

  it("stores a clamped font size and keeps the Changed count current", async () => {
    await open("general");
    const field = dialog().querySelector<HTMLInputElement>('input[aria-label="Font size"]')!;
    typeInto(field, "40");
    key(field, "Enter");
    await flush();
    expect(settings.get().netlistFontSize).toBe(32);
    expect(navCount("Changed")).toBe("1");
    act(() => simulationSettings.set({ ...simulationSettings.get(), method: "gear" }));
    await flush();
    expect(navCount("Changed")).toBe("2");
    act(() => [...dialog().querySelectorAll<HTMLButtonElement>(".vm-set-nav-item")].find((b) => b.textContent?.startsWith("Changed"))!.click());
    await flush();
    const shown = dialog().querySelector(".vm-set-results.changed")!;
    expect(shown.hasAttribute("hidden")).toBe(false);
    expect(shown.textContent).toContain("Default: 13");
  });

  it("resets everything but the recent files", async () => {
    mount(<ModalHost />);
    updateSettings({ recentFiles: ["/a.asc"], theme: "dark", keyOverrides: [{ context: "global", command: "file.save", keys: ["F2"] }] });
    const done = resetAllSettings();
    await flush();
    act(() => [...document.querySelectorAll<HTMLButtonElement>(".vm-dialog button")].find((b) => b.textContent === "Reset everything")!.click());
    await done;
    expect(settings.get()).toMatchObject({ recentFiles: ["/a.asc"], theme: "light", keyOverrides: [] });
  });
});

describe("colour files", () => {
  it("reads the colour texts the page accepts and nothing else", () => {
    expect(readColour("#0f0")).toEqual([0, 255, 0, 1]);
    expect(readColour("#00ff0080")?.[3]).toBeCloseTo(128 / 255);
    expect(readColour("RGBA(224 0 0 / 0.1)")).toEqual([224, 0, 0, 0.1]);
    expect(readColour("rgb(1, 2, 3)")).toEqual([1, 2, 3, 1]);
    for (const bad of ["#12", "red", "rgb(1,2)", "#ggg", "rgb(1,2,3,4,5)"]) expect(readColour(bad)).toBeNull();
  });

  it("round-trips a colours file and refuses another kind, version or malformed text", () => {
    const text = coloursFileText("classic", { "sch-wire": "#123456", "trace-0": "rgba(1, 2, 3, 0.5)" });
    expect(text.endsWith("}")).toBe(true);
    expect(JSON.parse(text)).toMatchObject({ kind: "velmora-colors", version: 1 });
    expect(readColoursFile(text)).toEqual({ kind: "velmora-colors", version: 1, palette: "classic", colors: { "sch-wire": "#123456", "trace-0": "rgba(1, 2, 3, 0.5)" } });
    const dropped = readColoursFile(JSON.stringify({ kind: "velmora-colors", colors: { nope: "#fff", "sch-bg": "blue", "sch-grid": "#fff" } }));
    expect(dropped).toMatchObject({ palette: "modern", colors: { "sch-grid": "#fff" } });
    for (const bad of [JSON.stringify({ kind: "colors", colors: {} }), JSON.stringify({ kind: "velmora-colors", version: 2, colors: {} }), "{", JSON.stringify({ kind: "velmora-colors", colors: [] })]) {
      expect(() => readColoursFile(bad)).toThrow("not a Velmora colors file");
    }
  });

  it("keeps overrides per palette and theme and the slot's transparency", () => {
    expect(overrideKey("modern", "dark")).toBe("modern-dark");
    expect(overrideKey("classic", "light")).toBe("classic");
    const o = withOverride({ classic: { "sch-bg": "#000" } }, "modern-dark", "sch-wire", "#00ff00");
    expect(o).toEqual({ classic: { "sch-bg": "#000" }, "modern-dark": { "sch-wire": "#00ff00" } });
    expect(withOverride(o, "modern-dark", "sch-wire", null)["modern-dark"]).toEqual({});
    expect(keepAlpha("rgba(224, 0, 0, 0.1)", "#00ff00")).toBe("rgba(0, 255, 0, 0.1)");
    expect(keepAlpha("#112233", "#00ff00")).toBe("#00ff00");
  });

  it("maps clicks on the plot sample to its slots", () => {
    expect(waveSlotAt(10, 100)).toBe("wave-text");
    expect(waveSlotAt(44, 100)).toBe("wave-axis");
    expect(waveSlotAt(150, 20)).not.toBe("wave-text");
    expect(waveSlotAt(44 + 0.72 * 324, 172)).toBe("wave-cursor-2");
  });
});

describe("keyboard files and rows", () => {
  it("round-trips the profile and overrides and refuses other files", () => {
    const overrides = [{ context: "schematic", command: "sch.wire", keys: ["Ctrl+Shift+W"] }];
    expect(parseKeyFile(keyFileText("kicad", overrides))).toEqual({ preset: "kicad", overrides });
    expect(JSON.parse(keyFileText("kicad", overrides))).toMatchObject({ format: "velmora-keys", version: 2 });
    for (const bad of [JSON.stringify({ format: "velmora-colors" }), JSON.stringify({ format: "velmora-keys", version: 3, overrides: [] }), "{oops"]) {
      expect(() => parseKeyFile(bad)).toThrow("not a Velmora keyboard file");
    }
  });

  it("finds commands by a recorded key or by key text, a single letter only exactly", () => {
    const rows = keyRows("velmora", []);
    const f = { context: "all", show: "all" as const, query: "", recorded: null };
    const byKey = filterKeyRows(rows, { ...f, recorded: "Ctrl+S" });
    expect(byKey.map((r) => r.command)).toContain("file.save");
    expect(byKey.every((r) => r.keys.includes("Ctrl+S"))).toBe(true);
    expect(filterKeyRows(rows, { ...f, query: "ctrl+s" }).map((r) => r.command)).toContain("file.save");
    const single = filterKeyRows(rows, { ...f, query: "q" });
    expect(single.every((r) => r.keys.some((k) => k.toLowerCase() === "q") || `${r.title} ${r.category} ${r.command}`.toLowerCase().includes("q"))).toBe(true);
  });
});

describe("the schematic sample", () => {
  it("maps clicks on the sample sheet to its slots", async () => {
    const { buildScene } = await import("../schematic/scene");
    const { SAMPLE_BLOCK, sampleSheet, schematicSlotAt } = await import("./schematicSample");
    const scene = buildScene(sampleSheet(), (n) => (n === SAMPLE_BLOCK.name ? SAMPLE_BLOCK : null));
    const at = (x: number, y: number) => schematicSlotAt(scene, x, y, 2);
    expect(at(336, 32)).toBe("sch-fill");
    expect(at(288, 40)).toBe("sch-symbol");
    expect(at(120, 16)).toBe("sch-wire");
    expect(at(176, 16)).toBe("sch-junction");
    expect(at(288, 48)).toBe("sch-flag");
    expect(at(700, 400)).toBe("sch-bg");
  });
});

describe("user files", () => {
  it("refuses a file far larger than any colours or keys file, naming the expected kind", async () => {
    const { installFakeHost } = await import("../testing/fakeHost");
    const { readUserFile } = await import("../settings/userFile");
    const fake = installFakeHost();
    try {
      fake.put("/big.json", new Uint8Array(50 * 1024 * 1024));
      fake.put("/small.json", '{"kind":"velmora-colors"}');
      await expect(readUserFile("/big.json", "not a Velmora colors file")).rejects.toThrow("not a Velmora colors file");
      await expect(readUserFile("/small.json", "x")).resolves.toBe('{"kind":"velmora-colors"}');
    } finally {
      fake.uninstall();
    }
  });
});
