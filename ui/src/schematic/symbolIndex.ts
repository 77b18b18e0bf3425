// The symbol index of a sheet's folder: every symbol the library offers
// there, read once per folder and library options. The part browser lists
// it; the live checks look in it for the symbol nearest a missing one.
import { engineApi, onSymbolFilesChanged } from "../host/host";
import type { SymbolEntry } from "./symbols";
import { libraryConfig } from "../settings/settings";

/** Index entries from the engine's reply; malformed entries are left out. */
export function indexEntries(reply: unknown): SymbolEntry[] {
  const list = (reply as { entries?: unknown })?.entries;
  if (!Array.isArray(list)) return [];
  const out: SymbolEntry[] = [];
  for (const e of list) {
    if (!e || typeof e !== "object" || typeof (e as { name?: unknown }).name !== "string") continue;
    const r = e as Record<string, unknown>;
    out.push({ name: r.name as string, folder: typeof r.folder === "string" ? r.folder : "", description: typeof r.description === "string" ? r.description : "", root: String(r.root ?? "") });
  }
  return out;
}

export interface IndexEntry extends SymbolEntry {
  prefix?: string;
  value?: string;
  spiceModel?: string;
  kind?: string;
  pins?: number;
  path?: string;
}

export interface SymbolIndex {
  roots: { label: string; path: string }[];
  entries: IndexEntry[];
}

const indexCache = new Map<string, Promise<SymbolIndex>>();

const text = (v: unknown) => (typeof v === "string" ? v : "");

/** The symbol index of a folder, cached per folder and library options; a failure isn't kept. */
export function loadIndex(dir: string, load: (dir: string) => Promise<unknown> = (d) => engineApi.symbolIndex(d, libraryConfig())): Promise<SymbolIndex> {
  const key = JSON.stringify([dir, libraryConfig()]);
  let p = indexCache.get(key);
  if (!p) {
    p = load(dir).then((r) => {
      const all = (r as { entries?: unknown })?.entries;
      // Only the entries that read as symbols, so each lines up with its own extra fields.
      const list = (Array.isArray(all) ? all : []).filter((e) => e && typeof e === "object" && typeof e.name === "string") as Record<string, unknown>[];
      const roots = (r as { roots?: unknown })?.roots;
      return {
        roots: Array.isArray(roots) ? roots.map((x) => ({ label: text(x?.label), path: text(x?.path) })) : [],
        entries: indexEntries({ entries: list }).map((e, i) => ({
          ...e, prefix: text(list[i]?.prefix), value: text(list[i]?.value), spiceModel: text(list[i]?.spiceModel),
          kind: text(list[i]?.kind), pins: Number(list[i]?.pins ?? 0), path: text(list[i]?.path),
        })),
      };
    });
    indexCache.set(key, p);
    p.catch(() => indexCache.delete(key));
  }
  return p;
}
export function clearIndexCache(): void {
  indexCache.clear();
}
onSymbolFilesChanged(clearIndexCache);
