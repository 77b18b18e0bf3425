// The settings record: one observable store for the page, kept in local
// storage and, in the main window, mirrored to settings.json.
import { ValueStore } from "./observable";
import { isRecord as isPlainObject, likeDefault } from "./records";

export type Theme = "light" | "dark" | "system";
export type PresetId = "velmora" | "ltspice26" | "ltspiceClassic" | "kicad";

export interface KeyOverride {
  context: string;
  command: string;
  keys: string[];
}

export interface Settings {
  theme: Theme;
  symbolPaths: string[];
  disabledSymbolPaths: string[];
  libraryPaths: string[];
  userFilesDir: string;
  ltspiceLib: string;
  ltspiceLibDetected: boolean;
  symbolStyle: "ansi" | "iec";
  recentParts: string[];
  liveDiagnostics: boolean;
  keymapPreset: PresetId;
  repeatTools: "profile" | "on" | "off";
  keymapChosen: boolean;
  keyOverrides: KeyOverride[];
  recentFiles: string[];
  pinnedRecent: string[];
  showGrid: boolean;
  showToolbar: boolean;
  showStatusBar: boolean;
  showTabs: boolean;
  uiMode: "ribbon" | "classic";
  ribbonCollapsed: boolean;
  netlistFontSize: number;
  netlistTabWidth: number;
  netlistWrap: boolean;
  printMonochrome: boolean;
  saveBeforeRun: boolean;
  deleteRawOnClose: boolean;
  iconSize: "large" | "small";
  ext: Record<string, unknown>;
}

export const STORAGE_KEY = "ostrel.settings.v1";

export function defaultSettings(): Settings {
  return {
    theme: "light",
    symbolPaths: [],
    disabledSymbolPaths: [],
    libraryPaths: [],
    userFilesDir: "",
    ltspiceLib: "",
    ltspiceLibDetected: false,
    symbolStyle: "ansi",
    recentParts: [],
    liveDiagnostics: true,
    keymapPreset: "velmora",
    repeatTools: "profile",
    keymapChosen: false,
    keyOverrides: [],
    recentFiles: [],
    pinnedRecent: [],
    showGrid: true,
    showToolbar: true,
    showStatusBar: true,
    showTabs: true,
    uiMode: "ribbon",
    ribbonCollapsed: false,
    netlistFontSize: 13,
    netlistTabWidth: 8,
    netlistWrap: false,
    printMonochrome: false,
    saveBeforeRun: false,
    deleteRawOnClose: false,
    iconSize: "large",
    ext: {},
  };
}

const ENUMS: Partial<Record<keyof Settings, readonly string[]>> = {
  theme: ["light", "dark", "system"],
  symbolStyle: ["ansi", "iec"],
  uiMode: ["ribbon", "classic"],
  iconSize: ["large", "small"],
};
const PRESETS: readonly PresetId[] = ["velmora", "ltspice26", "ltspiceClassic", "kicad"];
const BAD_KEYS = new Set(["__proto__", "constructor", "prototype"]);

export { isPlainObject };

/** A copy of an object's own keys, without the ones that reach prototypes. */
export function safeCopy(v: Record<string, unknown>): Record<string, unknown> {
  const out: Record<string, unknown> = {};
  for (const k of Object.keys(v)) if (!BAD_KEYS.has(k)) out[k] = v[k];
  return out;
}

export function normalizePreset(v: unknown): PresetId {
  if (v === "default") return "ltspice26";
  if (v === "classic") return "ltspiceClassic";
  return PRESETS.includes(v as PresetId) ? (v as PresetId) : "velmora";
}

function validOverride(o: unknown): o is KeyOverride {
  return isPlainObject(o) && typeof o.context === "string" && typeof o.command === "string" && Array.isArray(o.keys) && o.keys.every((k) => typeof k === "string");
}

/**
 * The migration applied to every record from storage, a file or an import.
 * Each field keeps the stored value only when it has the default's type, so
 * a damaged record falls back to defaults field by field. Every user path is
 * kept as written.
 */
export function normalizeSettings(value: unknown): Settings {
  const stored = isPlainObject(value) ? value : {};
  const out = defaultSettings() as unknown as Record<string, unknown>;
  const defaults = defaultSettings() as unknown as Record<string, unknown>;
  for (const key of Object.keys(defaults)) {
    if (key === "ext" || !Object.prototype.hasOwnProperty.call(stored, key)) continue;
    const d = defaults[key];
    const v = stored[key];
    if (Array.isArray(d)) {
      if (Array.isArray(v)) out[key] = key === "keyOverrides" ? v.filter(validOverride) : v.filter((x) => typeof x === "string");
    } else if (typeof d === "number") {
      out[key] = likeDefault(v, d);
    } else if (typeof v === typeof d) {
      const allowed = ENUMS[key as keyof Settings];
      if (!allowed || allowed.includes(v as string)) out[key] = v;
    }
  }
  out.ext = isPlainObject(stored.ext) ? safeCopy(stored.ext) : {};
  out.keymapPreset = normalizePreset(stored.keymapPreset);
  const rt = stored.repeatTools;
  out.repeatTools = rt === "profile" || rt === "on" || rt === "off" ? rt : "profile";
  if (typeof stored.keymapChosen !== "boolean") {
    out.keymapChosen = stored.keymapPreset !== undefined || (Array.isArray(stored.keyOverrides) && stored.keyOverrides.length > 0);
  }
  return out as unknown as Settings;
}

// Sections of ext that older versions kept under keys of their own.
const LEGACY: [string, string][] = [
  ["schematicView", "ostrel.schematic.view.v1"],
  ["schematicRender", "ostrel.schematic.render.v1"],
  ["simulation", "ostrel.simSettings.v1"],
  ["waveform", "ostrel.wave.v1"],
  ["layout", "ostrel.layout.v1"],
  ["myParts", "ostrel.myParts.v1"],
  ["connectAi", "ostrel.connectAi.client"],
];

function storage(): Storage | null {
  try {
    return typeof localStorage === "undefined" ? null : localStorage;
  } catch {
    return null;
  }
}

/** Reads the record from local storage, folding in and removing legacy keys. */
export function loadSettings(): Settings {
  const ls = storage();
  if (!ls) return defaultSettings();
  let record = defaultSettings();
  try {
    const text = ls.getItem(STORAGE_KEY);
    if (text !== null) record = normalizeSettings(JSON.parse(text));
  } catch {
    record = defaultSettings();
  }
  try {
    const ext = { ...record.ext };
    let found = false;
    for (const [section, key] of LEGACY) {
      const text = ls.getItem(key);
      if (text === null) continue;
      found = true;
      let value: unknown = text;
      try {
        value = JSON.parse(text);
      } catch {
        // Not JSON: the raw text is the value.
      }
      if (section === "connectAi") {
        const cur = isPlainObject(ext.connectAi) ? ext.connectAi : {};
        if (cur.client === undefined) ext.connectAi = { ...cur, client: value };
      } else if (ext[section] === undefined && isPlainObject(value)) {
        ext[section] = safeCopy(value);
      }
      ls.removeItem(key);
    }
    if (found) {
      record = { ...record, ext };
      write(record);
    }
  } catch {
    // A failing fold keeps the record as read.
  }
  return record;
}

function write(record: Settings): void {
  try {
    storage()?.setItem(STORAGE_KEY, JSON.stringify(record));
  } catch {
    // Full or forbidden storage: the record in memory stays authoritative.
  }
}

export const settings = new ValueStore<Settings>(loadSettings());
settings.subscribe(() => write(settings.get()));

export function updateSettings(patch: Partial<Settings>): void {
  settings.set((cur) => ({ ...cur, ...patch }));
}

export function resetSettings(keys: (keyof Settings)[]): void {
  const d = defaultSettings();
  const patch: Partial<Settings> = {};
  for (const k of keys) (patch as Record<string, unknown>)[k] = structuredClone(d[k]);
  updateSettings(patch);
}

/** A store of one ext section, read as its defaults overlaid with the section. */
export interface NamespaceStore<T extends object> {
  get(): T;
  set(patch: Partial<T>): void;
  reset(): void;
  subscribe(fn: () => void): () => void;
}

const namespaces = new Map<string, NamespaceStore<object>>();

export function namespaceStore<T extends object>(name: string, defaults: T): NamespaceStore<T> {
  const held = namespaces.get(name);
  if (held) return held as NamespaceStore<T>;
  let seen: unknown = Symbol("none");
  let merged: T = defaults;
  const store: NamespaceStore<T> = {
    get() {
      const section = settings.get().ext[name];
      if (section !== seen) {
        seen = section;
        merged = isPlainObject(section) ? { ...defaults, ...safeCopy(section) } : defaults;
      }
      return merged;
    },
    set(patch) {
      const cur = settings.get().ext[name];
      const section = { ...(isPlainObject(cur) ? cur : {}), ...patch };
      updateSettings({ ext: { ...settings.get().ext, [name]: section } });
    },
    reset() {
      const ext = { ...settings.get().ext };
      delete ext[name];
      updateSettings({ ext });
    },
    subscribe: (fn) => settings.subscribe(fn),
  };
  namespaces.set(name, store as NamespaceStore<object>);
  return store;
}

/** A value store mirroring one ext section through a normalising function. */
export function syncedNamespaceStore<T>(name: string, normalize: (section: unknown) => T): ValueStore<T> {
  let seen = settings.get().ext[name];
  const store = new ValueStore<T>(normalize(seen));
  let writing = false;
  store.subscribe(() => {
    if (writing) return;
    const value = store.get() as unknown;
    seen = value;
    updateSettings({ ext: { ...settings.get().ext, [name]: value } });
  });
  settings.subscribe(() => {
    const section = settings.get().ext[name];
    if (section === seen) return;
    seen = section;
    writing = true;
    try {
      store.set(normalize(section));
    } finally {
      writing = false;
    }
  });
  return store;
}

export function pushRecentPart(name: string): void {
  const cur = settings.get().recentParts;
  const next = [name, ...cur.filter((n) => n.toLowerCase() !== name.toLowerCase())].slice(0, 16);
  updateSettings({ recentParts: next });
}

export function withRecentFile(list: string[], pinned: string[], path: string): string[] {
  const next = [path, ...list.filter((p) => p !== path)];
  while (next.length > 16) {
    let i = next.length - 1;
    while (i > 0 && pinned.includes(next[i])) i--;
    if (i <= 0) break;
    next.splice(i, 1);
  }
  return next;
}

export function pushRecentFile(path: string): void {
  const s = settings.get();
  updateSettings({ recentFiles: withRecentFile(s.recentFiles, s.pinnedRecent, path) });
}

export function removeRecentFile(path: string): void {
  const s = settings.get();
  if (!s.recentFiles.includes(path) && !s.pinnedRecent.includes(path)) return;
  updateSettings({ recentFiles: s.recentFiles.filter((p) => p !== path), pinnedRecent: s.pinnedRecent.filter((p) => p !== path) });
}

export function setSymbolStyle(style: "ansi" | "iec"): void {
  const s = settings.get();
  if (s.symbolStyle !== style) updateSettings({ symbolStyle: style, symbolPaths: [...s.symbolPaths] });
}

export function toolsRepeat(s: Settings): boolean {
  if (s.repeatTools === "on") return true;
  if (s.repeatTools === "off") return false;
  return s.keymapPreset === "ltspice26" || s.keymapPreset === "ltspiceClassic";
}

// Path variables: HOME comes from the host at start-up.
export const pathVariables: Record<string, string> = {};

export function expandPath(text: string, vars: Record<string, string> = pathVariables): string {
  let t = text.trim();
  if (t.startsWith("~") && vars.HOME !== undefined) t = vars.HOME + t.slice(1);
  const lookup = (name: string, whole: string) => (Object.prototype.hasOwnProperty.call(vars, name) ? vars[name] : whole);
  return t
    .replace(/\$\{(\w+)\}/g, (w, n) => lookup(n, w))
    .replace(/\$(\w+)/g, (w, n) => lookup(n, w))
    .replace(/%(\w+)%/g, (w, n) => lookup(n, w));
}

function varsFor(s: Settings): Record<string, string> {
  const vars = { ...pathVariables };
  if (s.userFilesDir) vars.USERFILES = s.userFilesDir;
  return vars;
}

let shippedLibraryDir: string | null = null;
export function setShippedLibraryDir(dir: string | null): void {
  shippedLibraryDir = dir;
}
export function getShippedLibraryDir(): string | null {
  return shippedLibraryDir;
}

export function libraryConfig(s: Settings = settings.get()): { searchPaths: string[]; libRoot: string | null; libPaths?: string[] } {
  const vars = varsFor(s);
  const search: string[] = [];
  const add = (p: string) => {
    if (p && !search.includes(p)) search.push(p);
  };
  if (s.userFilesDir) add(expandPath(s.userFilesDir, vars));
  for (const p of s.symbolPaths) if (!s.disabledSymbolPaths.includes(p)) add(expandPath(p, vars));
  if (s.symbolStyle === "iec" && shippedLibraryDir) add(shippedLibraryDir.replace(/[\\/]+$/, "").replace(/sym$/i, "sym-iec"));
  const root = s.ltspiceLib.trim();
  const out: { searchPaths: string[]; libRoot: string | null; libPaths?: string[] } = { searchPaths: search, libRoot: root || null };
  const libPaths = s.libraryPaths.map((p) => expandPath(p, vars)).filter((p) => p);
  if (libPaths.length) out.libPaths = libPaths;
  return out;
}

export function userSymbolDir(s: Settings = settings.get()): string {
  const base = s.userFilesDir ? expandPath(s.userFilesDir, varsFor(s)) : `${pathVariables.HOME ?? "~"}/Documents/Velmora`;
  return base.replace(/[\\/]+$/, "") + "/sym";
}

