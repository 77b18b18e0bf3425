import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { exportKeys, importKeys } from "../settingsDialog/keyFileIo";
import { toasts } from "../dialogs/toasts";
import { installFakeHost, type FakeHost } from "../testing/fakeHost";
import { exportSettings, importSettings, settingsFileText } from "./file";
import { defaultSettings, settings } from "./settings";

let fake: FakeHost;
beforeEach(() => {
  fake = installFakeHost();
  settings.set(defaultSettings());
  toasts.set([]);
});
afterEach(() => fake.uninstall());
const last = () => toasts.get().at(-1);

describe("settings export and import", () => {
  it("writes the settings file and reads one back whole", async () => {
    fake.commands["plugin:dialog|save"] = (a) => (expect(a.options).toMatchObject({ title: "Export Settings", defaultPath: "velmora-settings.json" }), "/x/s.json");
    settings.set({ ...defaultSettings(), theme: "dark" });
    expect(await exportSettings()).toBe("/x/s.json");
    expect(fake.text("/x/s.json")).toBe(settingsFileText(settings.get()));
    settings.set(defaultSettings());
    fake.commands["plugin:dialog|open"] = () => "/x/s.json";
    expect(await importSettings()).toBe("/x/s.json");
    expect(settings.get().theme).toBe("dark");
  });

  it("refuses a file that is no settings file", async () => {
    fake.put("/x/bad.json", "[1, 2]");
    fake.commands["plugin:dialog|open"] = () => "/x/bad.json";
    await expect(importSettings()).rejects.toThrow("not a Velmora settings file");
    fake.commands["plugin:dialog|open"] = () => null;
    expect(await importSettings()).toBeNull();
  });
});

describe("keyboard file export and import", () => {
  it("exports, then imports with the count of custom keys and conflicts", async () => {
    settings.set({ ...defaultSettings(), keymapPreset: "kicad", keyOverrides: [{ context: "schematic", command: "sch.ground", keys: ["W"] }] });
    fake.commands["plugin:dialog|save"] = (a) => (expect(a.options.defaultPath).toBe("velmora-keys-kicad.json"), "/k.json");
    await exportKeys();
    expect(last()).toMatchObject({ message: "Keyboard shortcuts exported", kind: "success", duration: 2000 });
    settings.set(defaultSettings());
    fake.commands["plugin:dialog|open"] = () => ["/k.json"];
    await importKeys();
    expect(settings.get()).toMatchObject({ keymapPreset: "kicad", keymapChosen: true });
    expect(last()).toMatchObject({ message: "Imported KiCad (eeschema) with 1 custom key; 1 conflict to resolve", kind: "warn", duration: 3500 });
  });

  it("reports a failed import", async () => {
    fake.put("/c.json", '{"format": "velmora-colors", "version": 1}');
    fake.commands["plugin:dialog|open"] = () => ["/c.json"];
    await importKeys();
    expect(last()).toMatchObject({ message: "Import failed: not a Velmora keyboard file", kind: "error" });
  });
});
