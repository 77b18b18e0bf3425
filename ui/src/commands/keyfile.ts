// The keyboard-shortcut file: its text and its reading.
import { normalizePreset, type KeyOverride } from "../settings/settings";
import { effectiveBindings, platform } from "./bindings";
import { isValidKeyName } from "./keys";
import { CONTEXTS, presetBindings } from "./presets";


export function keyFileText(presetId: string, overrides: KeyOverride[]): string {
  const bindings: Record<string, Record<string, string[]>> = {};
  for (const b of effectiveBindings(presetId, overrides)) {
    if (!b.keys.length) continue;
    (bindings[b.context] ??= {})[b.command] = b.keys;
  }
  return JSON.stringify({ format: "velmora-keys", version: 2, profile: presetId, overrides, bindings }, null, 2) + "\n";
}

/** The preset and overrides a keyboard file holds; throws the message to show. */
export function parseKeyFile(text: string): { preset: string; overrides: KeyOverride[] } {
  let value;
  try {
    value = JSON.parse(text);
  } catch {
    throw new Error("not a Velmora keyboard file");
  }
  if (typeof value !== "object" || value === null || Array.isArray(value) || value.format !== "velmora-keys") {
    throw new Error("not a Velmora keyboard file");
  }
  if (value.version !== undefined && (typeof value.version !== "number" || value.version > 2)) {
    throw new Error("not a Velmora keyboard file");
  }
  const preset = normalizePreset(value.profile ?? value.preset);
  const isKeys = (k: unknown): k is string[] => Array.isArray(k) && k.every((x) => typeof x === "string" && isValidKeyName(x));
  if (Array.isArray(value.overrides)) {
    const overrides = value.overrides.filter(
      (o: any) => o && typeof o.command === "string" && CONTEXTS.includes(o.context) && isKeys(o.keys),
    ) as KeyOverride[];
    return { preset, overrides: overrides.map((o) => ({ context: o.context, command: o.command, keys: [...o.keys] })) };
  }
  if (value.bindings && typeof value.bindings === "object" && !Array.isArray(value.bindings)) {
    const base = presetBindings(preset, platform);
    const overrides: KeyOverride[] = [];
    for (const [context, rows] of Object.entries(value.bindings as Record<string, unknown>)) {
      if (!CONTEXTS.includes(context as never) || !rows || typeof rows !== "object" || Array.isArray(rows)) continue;
      for (const [command, keys] of Object.entries(rows as Record<string, unknown>)) {
        if (!isKeys(keys)) continue;
        const row = base.find((b) => b.context === context && b.command === command);
        if ((row?.keys ?? []).join(",") !== keys.join(",")) overrides.push({ context, command, keys: [...keys] });
      }
    }
    return { preset, overrides };
  }
  throw new Error("the keyboard file has no overrides or bindings");
}
