// "Place component": the whole symbol library in one searchable, virtualised
// list with the selected symbol's details; answers the chosen symbol's name.
import { useCallback, useDeferredValue, useEffect, useMemo, useRef, useState } from "react";
import { Dialog, showModal } from "../dialogs/modal";
import { engineApi } from "../host/host";
import { bareName, searchRecord, type SearchRecord, searchSymbols, type SymbolEntry, type SymbolResult } from "../schematic/symbols";
import { libraryConfig, settings } from "../settings/settings";
import { indexEntries } from "./palette";
import { SymbolPreview } from "./SymbolPreview";
import type { SymbolDef } from "../schematic/records";
import "./parts.css";

export const ROW_HEIGHT = 44;
const OVERSCAN = 6;

export interface IndexEntry extends SymbolEntry {
  prefix?: string;
  kind?: string;
  pins?: number;
  path?: string;
}

const indexCache = new Map<string, Promise<IndexEntry[]>>();

/** The symbol index of a folder, cached per folder and library options; a failure isn't kept. */
export function loadIndex(dir: string, load: (dir: string) => Promise<unknown> = (d) => engineApi.symbolIndex(d, libraryConfig())): Promise<IndexEntry[]> {
  const key = JSON.stringify([dir, libraryConfig()]);
  let p = indexCache.get(key);
  if (!p) {
    p = load(dir).then((r) => {
      const list = (r as { entries?: Record<string, unknown>[] })?.entries ?? [];
      return indexEntries(r).map((e, i) => ({ ...e, prefix: String(list[i]?.prefix ?? ""), kind: String(list[i]?.kind ?? ""), pins: Number(list[i]?.pins ?? 0), path: String(list[i]?.path ?? "") }));
    });
    indexCache.set(key, p);
    p.catch(() => indexCache.delete(key));
  }
  return p;
}
export function clearIndexCache(): void {
  indexCache.clear();
}

/** The selection after a key in the search field, or null when the key isn't the list's. */
export function moveSelection(key: string, sel: number, count: number, pageRows: number, ctrl: boolean, queryEmpty: boolean): number | null {
  if (count === 0) return null;
  const page = Math.max(1, pageRows - 1);
  const clamp = (i: number) => Math.max(0, Math.min(count - 1, i));
  switch (key) {
    case "ArrowDown": return clamp(sel + 1);
    case "ArrowUp": return clamp(sel - 1);
    case "PageDown": return clamp(sel + page);
    case "PageUp": return clamp(sel - page);
    case "Home": return ctrl || queryEmpty ? 0 : null;
    case "End": return ctrl || queryEmpty ? count - 1 : null;
    default: return null;
  }
}

/** The rows to draw for a scroll position: six beyond the window on each side. */
export function visibleRows(scrollTop: number, height: number, count: number): [number, number] {
  const first = Math.max(0, Math.floor(scrollTop / ROW_HEIGHT) - OVERSCAN);
  const last = Math.min(count, Math.ceil((scrollTop + height) / ROW_HEIGHT) + OVERSCAN);
  return [first, last];
}

/**
 * A search that looks only among the last matches when the query grows by
 * typing on (every term must still match, so nothing outside them can), the
 * pool kept in library order so ties rank as in a full search.
 */
export function narrowingSearch(records: SearchRecord[]) {
  const order = new Map(records.map((r, i) => [r, i] as const));
  let last: { query: string; pool: SearchRecord[] } | null = null;
  return (query: string, search: (pool: SearchRecord[]) => SymbolResult[]): SymbolResult[] => {
    const q = query.trim().toLowerCase().replace(/\s+/g, " ");
    // A path separator changes what a term means: folder and name.
    const grows = !!last && q.startsWith(last.query) && !/[\\/]/.test(q);
    const hits = search(grows ? last!.pool : records);
    last = { query: q, pool: hits.map((h) => h.record).sort((a, b) => order.get(a)! - order.get(b)!) };
    return hits;
  };
}
function useNarrowing(records: SearchRecord[]) {
  const ref = useMemo(() => narrowingSearch(records), [records]);
  return useCallback(ref, [ref]);
}

export type SymbolOf = (name: string) => Promise<SymbolDef | null>;

export function openPartBrowser(dir: string | null, load?: (dir: string) => Promise<unknown>, symbolOf?: SymbolOf): Promise<string | null> {
  return showModal((close: (v: string | null) => void) => <Browser dir={dir ?? ""} load={load} symbolOf={symbolOf} close={close} />);
}

/** The definition of a named symbol once it has loaded (undefined meanwhile, null when not found). */
export function useSymbolDef(name: string | undefined, symbolOf?: SymbolOf): SymbolDef | null | undefined {
  const [held, setHeld] = useState<{ name: string; def: SymbolDef | null } | null>(null);
  useEffect(() => {
    if (!name || !symbolOf) return;
    let live = true;
    symbolOf(name).then((def) => live && setHeld({ name, def }), () => live && setHeld({ name, def: null }));
    return () => void (live = false);
  }, [name, symbolOf]);
  return held && held.name === name ? held.def : undefined;
}

function Browser({ dir, load, symbolOf, close }: { dir: string; load?: (dir: string) => Promise<unknown>; symbolOf?: SymbolOf; close: (v: string | null) => void }) {
  const [entries, setEntries] = useState<IndexEntry[] | null>(null);
  const [error, setError] = useState<string | null>(null);
  const [query, setQuery] = useState("");
  const [sel, setSel] = useState(0);
  const [scroll, setScroll] = useState(0);
  const listRef = useRef<HTMLDivElement>(null);
  const [gen, setGen] = useState(0);
  useEffect(() => {
    let live = true;
    setEntries(null);
    setError(null);
    loadIndex(dir, load).then((e) => live && setEntries(e), (e) => live && setError(e instanceof Error ? e.message : String(e)));
    return () => void (live = false);
  }, [dir, load, gen]);
  const records = useMemo(() => (entries ?? []).map(searchRecord), [entries]);
  const narrow = useNarrowing(records);
  // The list follows the typed text as soon as it can: keys typed meanwhile
  // don't each wait for a search of the whole library.
  const deferred = useDeferredValue(query);
  const rows = useMemo(() => {
    if (!deferred.trim()) return records.map((r) => ({ record: r, positions: [] as number[] }));
    return narrow(deferred, (pool) => searchSymbols(pool, deferred, {}, settings.get().recentParts));
  }, [records, deferred, narrow]);
  const height = listRef.current?.clientHeight || 440;
  const [first, last] = visibleRows(scroll, height, rows.length);
  const chosen = rows[sel]?.record.entry as IndexEntry | undefined;
  const reveal = (i: number) => {
    const el = listRef.current;
    if (!el) return;
    if (i * ROW_HEIGHT < el.scrollTop) el.scrollTop = i * ROW_HEIGHT;
    else if ((i + 1) * ROW_HEIGHT > el.scrollTop + el.clientHeight) el.scrollTop = (i + 1) * ROW_HEIGHT - el.clientHeight;
    setScroll(el.scrollTop);
  };
  const onKey = (e: React.KeyboardEvent) => {
    const next = moveSelection(e.key, sel, rows.length, Math.floor(height / ROW_HEIGHT), e.ctrlKey || e.metaKey, !query.trim());
    if (next === null) return;
    e.preventDefault();
    setSel(next);
    reveal(next);
  };
  const chosenDef = useSymbolDef(chosen?.name, symbolOf);
  const place = () => chosen && close(chosen.name);
  const fmt = new Intl.NumberFormat();
  return (
    <Dialog title="Place component" width={860} className="pb-dialog" onClose={() => close(null)} onSubmit={place}
      footer={<>
        <span className="parts-hint">↑ ↓ select · Enter or click to place · Esc close</span>
        <span style={{ flex: 1 }} />
        <button type="button" className="vm-btn" title="Re-scan the library folders" onClick={() => {
          clearIndexCache();
          void engineApi.refreshLibrary().catch(() => undefined).finally(() => setGen((g) => g + 1));
        }}>Rescan</button>
        <button type="button" className="vm-btn primary" disabled={!chosen} onClick={place}>Place</button>
      </>}>
      <div className="pb-search">
        <input className="vm-input" autoFocus spellCheck={false} placeholder="Search symbols: name, folder\name, or words from the description" aria-label="Search symbols"
          value={query} onKeyDown={onKey} onChange={(e) => {
            setQuery(e.target.value);
            setSel(0);
            if (listRef.current) listRef.current.scrollTop = 0;
            setScroll(0);
          }} />
        <span className="pb-count">{fmt.format(rows.length)} of {fmt.format(entries?.length ?? 0)}</span>
      </div>
      <div className="pb-cols">
        <div className="pb-list" ref={listRef} role="listbox" aria-label="Symbols" onScroll={(e) => setScroll(e.currentTarget.scrollTop)}>
          {error && <div className="parts-warning">Couldn't read the library: {error}</div>}
          {!entries && !error && <div className="parts-hint">Indexing the symbol library…</div>}
          <div style={{ height: rows.length * ROW_HEIGHT, position: "relative" }}>
            {rows.slice(first, last).map((r, k) => {
              const i = first + k;
              const e = r.record.entry as IndexEntry;
              return (
                <div key={e.root + e.name} role="option" aria-selected={i === sel} className={"pb-row" + (i === sel ? " selected" : "")}
                  style={{ position: "absolute", top: i * ROW_HEIGHT, height: ROW_HEIGHT, left: 0, right: 0 }}
                  onMouseMove={(ev) => (ev.movementX || ev.movementY) && setSel(i)} onClick={() => close(e.name)}>
                  <b>{r.record.bare}</b> <span className="parts-hint">{e.folder}</span>
                  <div className="parts-hint">{e.description || (e.kind === "BLOCK" ? "Hierarchical block" : "No description")}</div>
                </div>
              );
            })}
          </div>
        </div>
        <div className="pb-detail">
          {chosen ? (
            <>
              {symbolOf && <SymbolPreview def={chosenDef} name={chosen.name} width="100%" height={150} />}
              <b>{bareName(chosen.name)}</b>
              {chosen.folder && <div>{chosen.folder}</div>}
              {chosen.description && <div>{chosen.description}</div>}
              {chosen.prefix && <div>Prefix {chosen.prefix}</div>}
              <div>Pins {chosen.pins ?? "?"}</div>
              <div>Type {chosen.kind === "BLOCK" ? "Hierarchical block" : "Cell"}</div>
              {chosen.path && <div className="parts-hint">{chosen.path}</div>}
            </>
          ) : <div className="parts-hint">Nothing selected</div>}
        </div>
      </div>
    </Dialog>
  );
}
