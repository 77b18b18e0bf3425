// Command palette entries and their ranking.
import type { ComponentType } from "react";
import { fileName } from "../host/paths";
import { settings } from "../settings/settings";
import { ValueStore } from "../settings/observable";
import { workspace } from "../documents/workspace";
import { isMac, keysForCommand } from "../commands/bindings";
import { runCommand } from "../commands/dispatch";
import { keyLabel } from "../commands/keys";
import { CONTEXT_LABELS, type Context } from "../commands/presets";
import { allCommands, commandDescription, isEnabled } from "../commands/registry";
import { commandIcon } from "../icons/commandIcons";

export const paletteOpen = new ValueStore<boolean>(false);

export interface PaletteEntry {
  key: string;
  title: string;
  subtitle: string;
  description?: string;
  hint: string;
  icon?: ComponentType<{ size?: number }> | null;
  enabled: boolean;
  command?: string;
  action: () => void;
}

export function paletteEntries(): PaletteEntry[] {
  const active = workspace.activeDoc();
  const activeCtx = active?.context ?? "global";
  const contexts = new Set<string>(["global", activeCtx, ...workspace.visibleContexts()]);
  const entries: PaletteEntry[] = [];
  for (const c of allCommands()) {
    if (c.hidden || !contexts.has(c.context)) continue;
    const keyCtx = c.context === "global" ? activeCtx : c.context;
    const label = CONTEXT_LABELS[c.context as Context];
    entries.push({
      key: c.id,
      title: c.title,
      subtitle: c.context === "global" ? c.category : `${c.category} · ${label ?? c.context}`,
      description: commandDescription(c.id),
      hint: keysForCommand(c.id, keyCtx)
        .map((k) => keyLabel(k, isMac))
        .join("  "),
      icon: commandIcon(c.id) ?? c.icon ?? null,
      enabled: isEnabled(c.id),
      command: c.id,
      action: () => void runCommand(c.id),
    });
  }
  for (const path of settings.get().recentFiles) {
    entries.push({
      key: `recent:${path}`,
      title: `Open Recent: ${fileName(path)}`,
      subtitle: path,
      hint: "",
      enabled: true,
      action: () => void window.dispatchEvent(new CustomEvent("ostrel:open", { detail: path })),
    });
  }
  return entries;
}

/** How well a query matches a text: a substring beats a subsequence; -1 for no match. */
export function matchScore(query: string, text: string): number {
  const q = query.toLowerCase();
  const t = text.toLowerCase();
  if (!q) return 0;
  const i = t.indexOf(q);
  if (i >= 0) return 1000 - 2 * i - 0.1 * (t.length - q.length) + (i === 0 || t[i - 1] === " " ? 50 : 0);
  let a = 0;
  let s = 0;
  let o = 0;
  for (const ch of q) {
    const at = t.indexOf(ch, a);
    if (at < 0) return -1;
    s = at === a ? s + 1 : 0;
    o += 10 + 5 * s - (at - a);
    if (at === 0 || t[at - 1] === " " || t[at - 1] === ".") o += 15;
    a = at + 1;
  }
  return o;
}

export function rankEntries(entries: PaletteEntry[], query: string): PaletteEntry[] {
  const q = query.trim();
  if (!q) {
    return entries
      .filter((e) => e.enabled)
      .sort((a, b) => a.subtitle.localeCompare(b.subtitle) || a.title.localeCompare(b.title));
  }
  const lower = q.toLowerCase();
  const scored = entries
    .map((e, i) => ({
      e,
      i,
      score: Math.max(
        matchScore(q, e.title),
        matchScore(q, `${e.subtitle} ${e.title}`) - 20,
        e.description?.toLowerCase().includes(lower) ? 1 : -1,
      ),
    }))
    .filter((x) => x.score >= 0);
  scored.sort((a, b) => Number(b.e.enabled) - Number(a.e.enabled) || b.score - a.score || a.i - b.i);
  return scored.map((x) => x.e);
}
