// The settings pages, the filter every row applies in search and the
// Changed view, and the small helpers rows share.
import type { ComponentType, ReactNode } from "react";
import { ChangeEmitter } from "../settings/observable";

export interface SettingsPage {
  id: string;
  title: string;
  icon?: ComponentType<{ size?: number }>;
  order?: number;
  render: () => ReactNode;
  /** The page's rows for search and the Changed view; the page itself when absent. */
  rows?: (() => ReactNode) | null;
  reset?: () => void;
  footer?: () => ReactNode;
}

export interface RowFilter {
  words: string[];
  changedOnly: boolean;
  pane: string;
}

export interface Mod {
  changed: boolean;
  reset: () => void;
  def?: string;
}

export interface Option<V = string | number | boolean> {
  value: V;
  label: string;
  tip?: string;
}

const pages = new Map<string, SettingsPage>();
export const pagesChanged = new ChangeEmitter();

export function registerSettingsPage(page: SettingsPage): () => void {
  pages.set(page.id, page);
  pagesChanged.emit();
  return () => {
    if (pages.get(page.id) !== page) return;
    pages.delete(page.id);
    pagesChanged.emit();
  };
}

export function settingsPages(): SettingsPage[] {
  return [...pages.values()].sort((a, b) => (a.order ?? 500) - (b.order ?? 500) || a.title.localeCompare(b.title));
}

export function settingsPage(id: string): SettingsPage | undefined {
  return pages.get(id);
}

/** The query as the rows read it: lower-cased words, empties dropped. */
export function queryWords(query: string): string[] {
  return query.toLowerCase().split(/\s+/).filter((w) => w);
}

/** Whether a row shows under the filter (texts: its label and keywords). */
export function rowPasses(filter: RowFilter | null, section: string, texts: (string | undefined)[], mod: Mod | undefined): boolean {
  if (!filter) return true;
  if (filter.changedOnly) return !!mod?.changed;
  const hay = [filter.pane, section, ...texts].filter((t) => t).join(" ").toLowerCase();
  return filter.words.every((w) => hay.includes(w));
}

/** The text cut into plain and highlighted pieces, words matched literally and ignoring case. */
export function highlightPieces(text: string, words: string[]): { text: string; hit: boolean }[] {
  if (!words.length || !text) return [{ text, hit: false }];
  const lower = text.toLowerCase();
  const marks = new Array<boolean>(text.length).fill(false);
  for (const w of words) {
    for (let i = lower.indexOf(w); i >= 0; i = lower.indexOf(w, i + 1)) marks.fill(true, i, i + w.length);
  }
  const out: { text: string; hit: boolean }[] = [];
  for (let i = 0; i < text.length; ) {
    let j = i;
    while (j < text.length && marks[j] === marks[i]) j++;
    out.push({ text: text.slice(i, j), hit: marks[i] });
    i = j;
  }
  return out;
}

const same = (a: unknown, b: unknown) => JSON.stringify(a) === JSON.stringify(b);

/** Modification records for keys of one record against its defaults. */
export function modFor<T extends object>(current: T, defaults: T, apply: (patch: Partial<T>) => void): (keys: (keyof T)[], def?: string) => Mod {
  return (keys, def) => ({
    changed: keys.some((k) => !same(current[k], defaults[k])),
    reset: () => {
      const patch: Partial<T> = {};
      for (const k of keys) patch[k] = structuredClone(defaults[k]);
      apply(patch);
    },
    def,
  });
}

export function optionLabel(options: Option[], value: unknown): string {
  return options.find((o) => String(o.value) === String(value))?.label ?? String(value);
}

/** The group record of a checkbox group: changed when any item is, default text for exactly one. */
export function groupMod(items: { label: string; checked: boolean; mod?: Mod }[]): Mod | undefined {
  const withMod = items.filter((i) => i.mod);
  if (!withMod.length) return undefined;
  const changed = withMod.filter((i) => i.mod!.changed);
  let def: string | undefined;
  if (changed.length === 1) def = changed[0].mod!.def ?? (changed[0].checked ? "off" : "on");
  return { changed: changed.length > 0, reset: () => changed.forEach((i) => i.mod!.reset()), def };
}

/** A number field's stored value: rounded and clamped, the default for no number or zero. */
export function numberFieldValue(text: string, min: number, max: number, def: number): number {
  const n = Math.round(Number(text.trim()));
  if (!text.trim() || !Number.isFinite(n) || n === 0) return def;
  return Math.min(max, Math.max(min, n));
}
