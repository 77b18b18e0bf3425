// The rows of the Keyboard page and the cheat sheets: every command with its
// keys per context, and the page's filters over them.
import { effectiveBindings, findConflicts, platform } from "../commands/bindings";
import { keyLabel } from "../commands/keys";
import { CONTEXTS, presetBindings, type Binding, type Context } from "../commands/presets";
import { allCommands, getCommand, registryChanged } from "../commands/registry";
import type { KeyOverride } from "../settings/settings";

export interface KeyRow {
  context: string;
  command: string;
  title: string;
  category: string;
  keys: string[];
  customised: boolean;
  profileKeys: string[];
  clashing: Set<string>;
}

export const bareTitle = (t: string) => t.replace(/…$/, "");
const mac = platform === "mac";
export const keyText = (k: string) => keyLabel(k, mac);

let held: { preset: string; overrides: KeyOverride[]; version: number; rows: KeyRow[] } | null = null;

/** The rows for a profile and overrides; the same list again while neither nor the commands change. */
export function keyRows(preset: string, overrides: KeyOverride[]): KeyRow[] {
  if (held && held.preset === preset && held.overrides === overrides && held.version === registryChanged.version) return held.rows;
  const rows = buildKeyRows(preset, overrides);
  held = { preset, overrides, version: registryChanged.version, rows };
  return rows;
}

function buildKeyRows(preset: string, overrides: KeyOverride[]): KeyRow[] {
  const table = effectiveBindings(preset, overrides);
  const profile = presetBindings(preset, platform);
  const conflicts = findConflicts(table);
  const custom = new Set(overrides.map((o) => `${o.context}\n${o.command}`));
  const rows: KeyRow[] = [];
  const make = (b: Binding): KeyRow | null => {
    const c = getCommand(b.command);
    if (!c || c.hidden) return null;
    const clashing = new Set(conflicts.filter((x) => x.context === b.context && x.bindings.some((r) => r.command === b.command)).map((x) => x.key));
    return {
      context: b.context,
      command: b.command,
      title: bareTitle(c.title),
      category: c.category,
      keys: b.keys,
      customised: custom.has(`${b.context}\n${b.command}`),
      profileKeys: profile.find((p) => p.context === b.context && p.command === b.command)?.keys ?? [],
      clashing,
    };
  };
  for (const b of table) {
    const r = make(b);
    if (r) rows.push(r);
  }
  const anyKeys = new Set(table.filter((b) => b.keys.length).map((b) => b.command));
  for (const c of allCommands()) {
    if (c.hidden || anyKeys.has(c.id)) continue;
    if (table.some((b) => b.command === c.id && b.context === c.context)) continue;
    const r = make({ context: CONTEXTS.includes(c.context as Context) ? c.context : "global", command: c.id, keys: [] });
    if (r) rows.push(r);
  }
  return rows;
}

export interface KeyFilter {
  context: string;
  show: "all" | "custom" | "conflicts";
  query: string;
  recorded: string | null;
}

export function filterKeyRows(rows: KeyRow[], f: KeyFilter): KeyRow[] {
  const q = f.query.trim().toLowerCase();
  return rows.filter((r) => {
    if (f.context !== "all" && r.context !== f.context) return false;
    if (f.show === "custom" && !r.customised) return false;
    if (f.show === "conflicts" && !r.clashing.size) return false;
    if (f.recorded) return r.keys.includes(f.recorded);
    if (!q) return true;
    if ([r.title, r.category, r.command].some((t) => t.toLowerCase().includes(q))) return true;
    return r.keys.some((k) => {
      const forms = [k.toLowerCase(), keyText(k).toLowerCase()];
      return forms.includes(q) || (q.length > 1 && forms.some((x) => x.includes(q)));
    });
  });
}

/** The cheat sheet's groups: per context (or all the contexts as one), per
 * category in order of first appearance, one row per command with keys.
 * Merged, a key an earlier context binds is that context's: a later
 * context's row keeps only its other keys, and goes when none are left. */
export function cheatGroups(rows: KeyRow[], contexts: readonly string[], merged = false): { context: string; categories: { name: string; rows: KeyRow[] }[] }[] {
  const group = (ctxs: readonly string[]) => {
    const cats: { name: string; rows: KeyRow[] }[] = [];
    const seen = new Set<string>();
    const taken = new Set<string>();
    for (const ctx of ctxs) {
      const own: string[] = [];
      for (const r of rows) {
        if (r.context !== ctx || !r.keys.length || seen.has(r.command)) continue;
        const keys = r.keys.filter((k) => !taken.has(k));
        if (!keys.length) continue;
        seen.add(r.command);
        own.push(...keys);
        let cat = cats.find((c) => c.name === r.category);
        if (!cat) cats.push((cat = { name: r.category, rows: [] }));
        cat.rows.push(keys.length === r.keys.length ? r : { ...r, keys });
      }
      for (const k of own) taken.add(k);
    }
    return cats;
  };
  const out = merged ? [{ context: contexts[0], categories: group(contexts) }] : contexts.map((context) => ({ context, categories: group([context]) }));
  return out.filter((g) => g.categories.length);
}
