// settings.json in the program's configuration folder: read once after
// start-up, then written 400 ms after the last change.
import * as host from "../host/host";
import { settingsJsonPath } from "../host/calls";
import { dirName } from "../host/paths";
import { isPlainObject, normalizeSettings, settings, type Settings } from "./settings";

export const SETTINGS_FORMAT = "velmora-settings";
const FILTER = { name: "Velmora settings", extensions: ["json"] };
// A settings file is a few kilobytes; anything this large is not ours.
const MAX_FILE = 4 * 1024 * 1024;
const MISSING = /ENOENT|No such file|not found|os error 2\b|cannot find the (file|path)/i;

export function settingsFileText(record: Settings): string {
  return JSON.stringify({ format: SETTINGS_FORMAT, version: 1, settings: record }, null, 2) + "\n";
}

/** The record of a settings file: tagged, or a bare record; anything else is refused. */
export function parseSettingsFile(text: string): Settings {
  const value = JSON.parse(text);
  if (!isPlainObject(value)) throw new Error("not a Velmora settings file");
  if ("format" in value) {
    if (value.format !== SETTINGS_FORMAT || value.version !== 1 || !isPlainObject(value.settings)) {
      throw new Error("not a Velmora settings file");
    }
    return normalizeSettings(value.settings);
  }
  return normalizeSettings(value);
}

export async function settingsFilePath(): Promise<string> {
  return settingsJsonPath();
}

async function writeSettingsFile(path: string, record: Settings): Promise<void> {
  await host.makeDir(dirName(path));
  await host.writeFile(path, new TextEncoder().encode(settingsFileText(record)));
}

/** Starts mirroring the store to settings.json; returns the stop function. */
export function startSettingsFileSync(delayMs = 400): () => void {
  let stopped = false;
  let timer: ReturnType<typeof setTimeout> | null = null;
  let path: string | null = null;
  let ready = false;
  let changedEarly = false;
  let applying = false;

  const save = () => {
    if (!path || stopped) return;
    writeSettingsFile(path, settings.get()).catch((e) => console.warn("saving settings failed", e));
  };
  const unsubscribe = settings.subscribe(() => {
    if (stopped || applying) return;
    if (!ready) {
      changedEarly = true;
      return;
    }
    if (timer) clearTimeout(timer);
    timer = setTimeout(save, delayMs);
  });

  (async () => {
    path = await settingsFilePath();
    let text: string | null = null;
    let unreadable = false;
    try {
      const bytes = await host.readFile(path);
      if (bytes.length > MAX_FILE) throw new Error("settings file is too large");
      text = new TextDecoder().decode(bytes);
    } catch (e) {
      const msg = e instanceof Error ? e.message : String(e);
      if (!MISSING.test(msg)) {
        unreadable = true;
        console.warn("settings file unreadable; keeping the cached settings", msg);
      }
    }
    if (stopped) return;
    if (text !== null) {
      try {
        const fromFile = parseSettingsFile(text);
        const current = settings.get().ext;
        const ext = { ...current, ...fromFile.ext };
        const lacking = Object.keys(current).some((k) => !(k in fromFile.ext));
        applying = true;
        try {
          settings.set({ ...fromFile, ext });
        } finally {
          applying = false;
        }
        if (lacking) save();
      } catch (e) {
        console.warn("settings file is not valid; keeping the cached settings", e);
      }
    } else if (!unreadable) {
      try {
        await writeSettingsFile(path, settings.get());
      } catch (e) {
        console.warn("creating the settings file failed", e);
      }
    }
    ready = true;
    if (changedEarly && !stopped) timer = setTimeout(save, delayMs);
  })().catch((e) => console.warn("settings file sync failed", e));

  return () => {
    stopped = true;
    if (timer) clearTimeout(timer);
    unsubscribe();
  };
}

export async function exportSettings(): Promise<string | null> {
  const path = await host.saveDialog({ title: "Export Settings", filters: [FILTER], defaultPath: "velmora-settings.json" });
  if (!path) return null;
  await host.writeFile(path, new TextEncoder().encode(settingsFileText(settings.get())));
  return path;
}

export async function importSettings(): Promise<string | null> {
  const paths = await host.openDialog({ title: "Import Settings", filters: [FILTER] });
  if (!paths || !paths.length) return null;
  const record = parseSettingsFile(new TextDecoder().decode(await host.readFile(paths[0])));
  settings.set(record);
  return paths[0];
}
