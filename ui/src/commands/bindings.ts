// The effective key table: the preset for the platform with the user's overrides over it.
import { settings, updateSettings, type KeyOverride, type PresetId } from "../settings/settings";
import { CONTEXTS, detectPlatform, presetBindings, type Binding, type Platform } from "./presets";
import { menuAccelerator } from "./keys";

export const platform: Platform = detectPlatform();
export const isMac = platform === "mac";

export function effectiveBindings(
  presetId: string = settings.get().keymapPreset,
  overrides: KeyOverride[] = settings.get().keyOverrides,
  p: Platform = platform,
): Binding[] {
  const table = presetBindings(presetId, p).map((b) => ({ ...b }));
  for (const o of overrides) {
    if (!CONTEXTS.includes(o.context as never)) continue;
    const row = table.find((b) => b.context === o.context && b.command === o.command);
    if (row) row.keys = [...o.keys];
    else table.push({ context: o.context, command: o.command, keys: [...o.keys] });
  }
  return table;
}

let cachedVersion = -1;
let cachedTable: Binding[] = [];
let keyMap = new Map<string, string>();

function current(): { table: Binding[]; map: Map<string, string> } {
  if (cachedVersion !== settings.version || !cachedTable.length) {
    cachedVersion = settings.version;
    cachedTable = effectiveBindings();
    keyMap = new Map();
    for (const b of cachedTable) {
      for (const k of b.keys) {
        const id = `${b.context}\n${k}`;
        if (!keyMap.has(id)) keyMap.set(id, b.command);
      }
    }
  }
  return { table: cachedTable, map: keyMap };
}

export function currentBindings(): Binding[] {
  return current().table;
}

/** The command bound to the key in the context, else in global. */
export function commandForKey(context: string, key: string): string | undefined {
  const { map } = current();
  return map.get(`${context}\n${key}`) ?? map.get(`global\n${key}`);
}

export function keysForCommand(command: string, context: string, table: Binding[] = current().table): string[] {
  const rows = table.filter((b) => b.command === command);
  if (!rows.length) return [];
  const pick =
    rows.find((b) => b.context === context && b.keys.length) ??
    rows.find((b) => b.context === "global" && b.keys.length) ??
    rows.find((b) => b.keys.length) ??
    rows[0];
  return pick.keys;
}

export function menuShortcut(command: string, context: string, table: Binding[] = current().table): { key: string | null; accelerator: string | null } {
  const resolves = (k: string) => {
    const first = (ctx: string) => table.find((b) => b.context === ctx && b.keys.includes(k))?.command;
    const owner = first(context) ?? first("global");
    return owner === command;
  };
  const keys = keysForCommand(command, context, table).filter(resolves);
  const withAccel = keys.find((k) => menuAccelerator(k));
  const key = withAccel ?? keys[0] ?? null;
  return { key, accelerator: key ? menuAccelerator(key) : null };
}

const sameList = (a: string[], b: string[]) => a.length === b.length && a.every((x, i) => x === b[i]);

export function setKeys(context: string, command: string, keys: string[]): void {
  const s = settings.get();
  const rest = s.keyOverrides.filter((o) => !(o.context === context && o.command === command));
  const preset = presetBindings(s.keymapPreset, platform).find((b) => b.context === context && b.command === command);
  const matches = preset ? sameList(preset.keys, keys) : keys.length === 0;
  updateSettings({ keyOverrides: matches ? rest : [...rest, { context, command, keys: [...keys] }] });
}

export function resetKeys(context: string, command: string): void {
  const s = settings.get();
  updateSettings({ keyOverrides: s.keyOverrides.filter((o) => !(o.context === context && o.command === command)) });
}

export function resetAllKeys(): void {
  updateSettings({ keyOverrides: [] });
}

export function choosePreset(id: PresetId): void {
  updateSettings({ keymapPreset: id, keymapChosen: true });
}

export function conflictsFor(context: string, key: string, command: string, table: Binding[] = current().table): Binding[] {
  return table.filter(
    (b) =>
      !(b.context === context && b.command === command) &&
      b.keys.includes(key) &&
      (context === "global" || b.context === context || b.context === "global"),
  );
}

export function stealKey(conflicts: Binding[], key: string): void {
  for (const b of conflicts) setKeys(b.context, b.command, b.keys.filter((k) => k !== key));
}

export interface Conflict {
  key: string;
  context: string;
  bindings: Binding[];
}

const DEFAULT_IGNORE: [string, string, string, string][] = [
  ["global", "edit.find", "netlist", "net.find"],
  ["global", "file.close", "symbol", "sym.attrWindow"],
];

export function findConflicts(table: Binding[] = current().table, ignore = DEFAULT_IGNORE): Conflict[] {
  const out: Conflict[] = [];
  const contexts = [...new Set(table.map((b) => b.context))];
  for (const ctx of contexts) {
    const keys = new Set(table.filter((b) => b.context === ctx).flatMap((b) => b.keys));
    for (const key of keys) {
      const rows = table.filter((b) => b.keys.includes(key) && (b.context === ctx || (ctx !== "global" && b.context === "global")));
      const commands = new Set(rows.map((r) => r.command));
      if (commands.size < 2) continue;
      const ignored =
        rows.length === 2 &&
        ignore.some(
          ([c1, m1, c2, m2]) =>
            rows.some((r) => r.context === c1 && r.command === m1) && rows.some((r) => r.context === c2 && r.command === m2),
        );
      if (!ignored) out.push({ key, context: ctx, bindings: rows });
    }
  }
  return out;
}

export function resolveConflict(conflict: Conflict, keep: Binding): void {
  for (const b of conflict.bindings) {
    if (b.context === keep.context && b.command === keep.command) continue;
    setKeys(b.context, b.command, b.keys.filter((k) => k !== conflict.key));
  }
}
