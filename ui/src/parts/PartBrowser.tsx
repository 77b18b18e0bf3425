// "Place component": the whole symbol library in one searchable, virtualised
// list with the selected symbol's details; answers the chosen symbol's name.
import { diagnosticRulesChanged } from "../schematic/diagnostics";
import { useCallback, useDeferredValue, useEffect, useMemo, useRef, useState } from "react";
import { Dialog, showModal } from "../dialogs/modal";
import { fixedRowsInView, keyStep, useFixedRows } from "../dialogs/virtualRows";
import { Loader2 } from "lucide-react";
import { engineApi } from "../host/host";
import { openUrl } from "../host/calls";
import { documentHooks } from "../schematic/flows";
import { clearPartCaches } from "../schematic/parts";
import {
  bareName, type FolderRow, folderTreeRows, highlightRuns, isWordStart, type ModelPart, quickPartSearch, searchRecord, type SearchRecord, searchSymbols,
  type SymbolResult,
} from "../schematic/symbols";
import { libraryConfig, settings } from "../settings/settings";
import { useStore } from "../settings/useStore";
import { clearIndexCache, type IndexEntry, loadIndex, type SymbolIndex } from "../schematic/symbolIndex";
import { SymbolPreview } from "./SymbolPreview";
import type { SymbolDef } from "../schematic/records";
import "./parts.css";

export const ROW_HEIGHT = 44;
const OVERSCAN = 6;

/** The selection after a key in the search field, or null when the key isn't the list's: Home and End move in the text while it has some. */
export function moveSelection(key: string, sel: number, count: number, pageRows: number, ctrl: boolean, queryEmpty: boolean): number | null {
  return keyStep(key, sel, count, Math.max(1, pageRows - 1), ctrl || queryEmpty);
}

/** The rows to draw for a scroll position: six beyond the window on each side. */
export const visibleRows = (scrollTop: number, height: number, count: number) => fixedRowsInView(scrollTop, height, count, ROW_HEIGHT, OVERSCAN);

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

/** What the browser can do beyond naming a symbol: part numbers of the active sheet, placed at once. */
export interface PartNumbers {
  load: () => Promise<ModelPart[]>;
  place: (symbol: string, attrs: [string, string][]) => void;
}

export interface BrowserOptions {
  load?: (dir: string) => Promise<unknown>;
  symbolOf?: SymbolOf;
  parts?: PartNumbers;
  examples?: (symbol: string, dir: string | null) => Promise<string[]>;
  openPath?: (path: string) => void;
}

/** Reads a folder's symbol index in the background, so that the part browser's first opening shows its list at once. */
export function warmPartIndex(dir: string | null): void {
  loadIndex(dir ?? "").catch(() => undefined);
}

export function openPartBrowser(dir: string | null, options: BrowserOptions = {}): Promise<string | null> {
  return showModal((close: (v: string | null) => void) => <Browser dir={dir ?? ""} options={options} close={close} />);
}

/** Example schematics that place a symbol: the LTspice library's examples and the sheet's folder. */
export async function examplesUsing(symbol: string, dir: string | null): Promise<string[]> {
  const lib = settings.get().ltspiceLib;
  const roots = [...(lib ? [lib.replace(/[\\/]+$/, "") + "/examples"] : []), ...(dir ? [dir] : [])];
  if (!roots.length) return [];
  try {
    const r = await engineApi.examplesUsing(roots, symbol, 20);
    const paths = Array.isArray(r) ? r : (r as { paths?: unknown })?.paths;
    return Array.isArray(paths) ? paths.filter((p): p is string => typeof p === "string") : [];
  } catch {
    return [];
  }
}

/** The web search the Datasheet button opens. */
export const datasheetUrl = (name: string) => "https://duckduckgo.com/?q=" + encodeURIComponent(bareName(name) + " datasheet");

/** A part-number query: at least two characters and a digit. */
export const asksForParts = (q: string) => q.trim().length >= 2 && /\d/.test(q);
const PART_LIMIT = 12;
const PREVIEW_SETTLE_MS = 120;

/** The definition of a named symbol once it has loaded (undefined meanwhile, null when not found). */
export function useSymbolDef(name: string | undefined, symbolOf?: SymbolOf, settleMs = 0): SymbolDef | null | undefined {
  const [held, setHeld] = useState<{ name: string; def: SymbolDef | null } | null>(null);
  // Another symbol style or folder can draw the same name differently.
  const lib = JSON.stringify(libraryConfig(useStore(settings)));
  useEffect(() => {
    if (!name || !symbolOf) return;
    let live = true;
    const go = () => symbolOf(name).then((def) => live && setHeld({ name, def }), () => live && setHeld({ name, def: null }));
    // A selection still moving doesn't load every symbol it passes.
    const t = settleMs > 0 ? setTimeout(go, settleMs) : (go(), null);
    return () => {
      live = false;
      if (t) clearTimeout(t);
    };
  }, [name, symbolOf, settleMs, lib]);
  return held && held.name === name ? held.def : undefined;
}

/** A text with the given character positions marked. */
function Marked({ text, positions }: { text: string; positions: number[] }) {
  if (!positions.length) return <>{text}</>;
  return <>{highlightRuns(text, positions).map((r, i) => (r.hit ? <mark key={i}>{r.text}</mark> : <span key={i}>{r.text}</span>))}</>;
}

/** The positions of the query's terms found at word starts of a description. */
export function descriptionMarks(desc: string, query: string): number[] {
  const lower = desc.toLowerCase();
  const out: number[] = [];
  for (const term of query.toLowerCase().split(/\s+/).filter(Boolean)) {
    for (let i = lower.indexOf(term); i >= 0; i = lower.indexOf(term, i + 1)) {
      if (!isWordStart(lower, i)) continue;
      for (let k = 0; k < term.length; k++) out.push(i + k);
      break;
    }
  }
  return out;
}

type Filter = { root?: string; folder?: string };
const filterKey = (f: Filter) => JSON.stringify([f.root ?? null, f.folder ?? null]);

/** The filter after Alt+Up or Alt+Down: the list is "all" and then every tree row. */
export function stepFilter(rows: readonly FolderRow[], now: Filter, by: 1 | -1): Filter {
  const all: Filter[] = [{}, ...rows.map((r) => (r.depth === 0 ? { root: r.root } : { root: r.root, folder: r.folder }))];
  const at = Math.max(0, all.findIndex((f) => filterKey(f) === filterKey(now)));
  return all[Math.max(0, Math.min(all.length - 1, at + by))];
}

// Made once per index read: opening the browser again finds them ready.
const recordCache = new WeakMap<IndexEntry[], SearchRecord[]>();
function recordsOf(entries: IndexEntry[] | null): SearchRecord[] {
  if (!entries) return [];
  let r = recordCache.get(entries);
  if (!r) recordCache.set(entries, (r = entries.map(searchRecord)));
  return r;
}

function Keys({ children }: { children: string }) {
  return <kbd className="vm-kbd">{children}</kbd>;
}

function Browser({ dir, options, close }: { dir: string; options: BrowserOptions; close: (v: string | null) => void }) {
  const { load, symbolOf, parts } = options;
  const [index, setIndex] = useState<SymbolIndex | null>(null);
  const [error, setError] = useState<string | null>(null);
  const [query, setQuery] = useState("");
  const [filter, setFilter] = useState<Filter>({});
  const [collapsed, setCollapsed] = useState<Set<string>>(() => new Set());
  const [sel, setSel] = useState(0);
  const [candidates, setCandidates] = useState<ModelPart[] | null>(null);
  const [examples, setExamples] = useState<{ name: string; paths: string[] | null } | null>(null);
  const searchRef = useRef<HTMLInputElement>(null);
  const askedParts = useRef(false);
  const [gen, setGen] = useState(0);
  useEffect(() => {
    let live = true;
    setIndex(null);
    setError(null);
    loadIndex(dir, load).then((e) => live && setIndex(e), (e) => live && setError(e instanceof Error ? e.message : String(e)));
    return () => void (live = false);
  }, [dir, load, gen]);
  const entries = index?.entries ?? null;
  const roots = index?.roots ?? [];
  const records = useMemo(() => recordsOf(entries), [entries]);
  const tree = useMemo(() => folderTreeRows(records, roots), [records, roots]); // eslint-disable-line react-hooks/exhaustive-deps
  const filtered = useMemo(
    () => (filter.root === undefined ? records : records.filter((r) => r.entry.root === filter.root && (filter.folder === undefined || r.folderLower === filter.folder.toLowerCase()))),
    [records, filter],
  );
  const narrow = useNarrowing(filtered);
  // The list follows the typed text as soon as it can: keys typed meanwhile
  // don't each wait for a search of the whole library.
  const deferred = useDeferredValue(query);
  const recent = settings.get().recentParts;
  const rows = useMemo(() => {
    if (!deferred.trim()) return searchSymbols(filtered, "", {}, recent);
    return narrow(deferred, (pool) => searchSymbols(pool, deferred, {}, recent));
  }, [filtered, deferred, narrow]); // eslint-disable-line react-hooks/exhaustive-deps
  // Part numbers: loaded once, when a query first asks for them.
  const wantsParts = !!parts && asksForParts(deferred);
  useEffect(() => {
    if (!wantsParts || askedParts.current || !parts) return;
    askedParts.current = true;
    parts.load().then(setCandidates, () => setCandidates([]));
  }, [wantsParts, parts]);
  const partHits = useMemo(() => (wantsParts && candidates ? quickPartSearch(candidates, deferred, PART_LIMIT) : []), [wantsParts, candidates, deferred]);
  const list = useFixedRows(rows.length, ROW_HEIGHT, OVERSCAN, { unmeasured: 440 });
  const { first, last, height } = list;
  const chosen = rows[sel]?.record.entry as IndexEntry | undefined;
  const toTop = () => {
    setSel(0);
    list.toTop();
  };
  const chooseFilter = (f: Filter) => {
    setFilter(f);
    toTop();
    searchRef.current?.focus();
  };
  const placePart = (h: (typeof partHits)[number]) => {
    close(null);
    parts?.place(h.symbol, h.attrs);
  };
  const onKey = (e: React.KeyboardEvent) => {
    if (e.altKey && (e.key === "ArrowUp" || e.key === "ArrowDown")) {
      e.preventDefault();
      chooseFilter(stepFilter(tree, filter, e.key === "ArrowUp" ? -1 : 1));
      return;
    }
    const next = moveSelection(e.key, sel, rows.length, Math.floor(height / ROW_HEIGHT), e.ctrlKey || e.metaKey, !query.trim());
    if (next === null) return;
    e.preventDefault();
    setSel(next);
    list.show(next);
  };
  const chosenDef = useSymbolDef(chosen?.name, symbolOf, PREVIEW_SETTLE_MS);
  const place = () => {
    if (chosen) close(chosen.name);
    else if (partHits.length) placePart(partHits[0]);
  };
  const fmt = new Intl.NumberFormat();
  const manyRoots = roots.length > 1;
  const rootLabel = (root: string) => roots[Number(root)]?.label ?? "";
  const pinText = (def: SymbolDef | null | undefined, e: IndexEntry) => {
    if (!def) return String(e.pins ?? "?");
    return def.pins.length ? def.pins.map((p) => p.name || "?").join(", ") : "none";
  };
  const showExamples = (name: string) => {
    setExamples({ name, paths: null });
    void (options.examples ?? examplesUsing)(name, dir || null).then((paths) => setExamples((x) => (x && x.name === name ? { name, paths } : x)));
  };
  const current = filterKey(filter);
  return (
    <Dialog title="Place component" width={1000} className="pb-dialog" onClose={() => close(null)} onSubmit={place}
      footer={<>
        <span className="parts-hint pb-keys">
          <Keys>↑</Keys> <Keys>↓</Keys> select · <Keys>Enter</Keys> or click to place · <Keys>Alt</Keys>+<Keys>↑↓</Keys> folder · <Keys>Esc</Keys> close
        </span>
        <span style={{ flex: 1 }} />
        <button type="button" className="vm-btn" title="Re-scan the library folders" onClick={() => {
          clearIndexCache();
          clearPartCaches();
          askedParts.current = false;
          setCandidates(null);
          void engineApi.refreshLibrary().catch(() => undefined).finally(() => {
            setGen((g) => g + 1);
            // The sheets' model checks read the databases again too.
            diagnosticRulesChanged.emit();
          });
        }}>Rescan</button>
        <button type="button" className="vm-btn primary" disabled={!chosen} onClick={place}>Place</button>
      </>}>
      <div className="pb-search">
        <input ref={searchRef} className="vm-input" autoFocus spellCheck={false} placeholder="Search symbols: name, folder\name, or words from the description" aria-label="Search symbols"
          value={query} onKeyDown={onKey} onChange={(e) => {
            setQuery(e.target.value);
            toTop();
          }} />
        <span className="pb-count">{fmt.format(rows.length)} of {fmt.format(entries?.length ?? 0)}</span>
      </div>
      <div className="pb-cols">
        <div className="pb-folders" role="tree" aria-label="Folders">
          <div role="treeitem" aria-selected={current === filterKey({})} className={"pb-folder" + (current === filterKey({}) ? " selected" : "")} onClick={() => chooseFilter({})}>
            All symbols <span className="pb-n">{fmt.format(entries?.length ?? 0)}</span>
          </div>
          {tree.map((r) => {
            if (r.depth === 1 && collapsed.has(r.root)) return null;
            const f: Filter = r.depth === 0 ? { root: r.root } : { root: r.root, folder: r.folder };
            const on = filterKey(f) === current;
            const hasFolders = r.depth === 0 && tree.some((x) => x.depth === 1 && x.root === r.root);
            const shut = collapsed.has(r.root);
            return (
              <div key={r.root + "\n" + (r.folder ?? "\u0000")} role="treeitem" aria-level={r.depth + 1} aria-selected={on} title={r.depth === 0 ? r.path : undefined}
                className={"pb-folder" + (on ? " selected" : "") + (r.depth ? " sub" : "")} onClick={() => chooseFilter(f)}>
                {hasFolders && (
                  <button type="button" className="pb-twisty" aria-label={shut ? "Expand" : "Collapse"} title={shut ? "Expand" : "Collapse"} onClick={(ev) => {
                    ev.stopPropagation();
                    setCollapsed((c) => {
                      const n = new Set(c);
                      if (!n.delete(r.root)) n.add(r.root);
                      return n;
                    });
                  }}>{shut ? "▸" : "▾"}</button>
                )}
                <span className="pb-folder-label">{r.label}</span> <span className="pb-n">{fmt.format(r.count)}</span>
              </div>
            );
          })}
        </div>
        <div className="pb-main">
          {wantsParts && (
            <div className="pb-parts" role="group" aria-label="Parts">
              <div className="pb-parts-head">Parts</div>
              {!candidates ? <div className="parts-hint"><Loader2 size={12} className="run-spin" /> Looking up part numbers…</div>
                : partHits.length ? (
                  <div className="pb-part-list">
                    {partHits.map((h) => (
                      <button key={h.part.name + "\n" + h.part.source + "\n" + h.symbol} type="button" className="vm-btn small pb-part"
                        title={`Place ${h.part.name} as ${h.symbol}${h.attrs.some(([k, v]) => k === "Prefix" && v === "X") ? " (Prefix X)" : ""}`}
                        onClick={() => placePart(h)}>
                        <b>{h.part.name}</b> <span className="parts-hint">{h.part.source}</span>
                      </button>
                    ))}
                  </div>
                ) : <div className="parts-hint">No part numbers match.</div>}
            </div>
          )}
          <div className="pb-list" ref={list.ref} role="listbox" aria-label="Symbols" onScroll={list.onScroll}>
            {error && <div className="parts-warning">Couldn't read the library: {error}</div>}
            {!entries && !error && <div className="parts-hint"><Loader2 size={12} className="run-spin" /> Indexing the symbol library…</div>}
            <div style={{ height: rows.length * ROW_HEIGHT, position: "relative" }}>
              {rows.slice(first, last).map((r, k) => {
                const i = first + k;
                const e = r.record.entry as IndexEntry;
                return (
                  <div key={e.root + e.name} role="option" aria-selected={i === sel} className={"pb-row" + (i === sel ? " selected" : "")}
                    style={{ position: "absolute", top: i * ROW_HEIGHT, height: ROW_HEIGHT, left: 0, right: 0 }}
                    onMouseMove={(ev) => (ev.movementX || ev.movementY) && setSel(i)} onClick={() => close(e.name)}>
                    <div className="pb-row-top">
                      {r.recent && <span className="pb-recent" role="img" aria-label="recently placed" title="recently placed">●</span>}
                      <b><Marked text={r.record.bare} positions={r.positions} /></b>
                      {e.folder && <span className="parts-hint">{e.folder}</span>}
                      {manyRoots && <span className="parts-hint pb-root">{rootLabel(e.root)}</span>}
                      <span style={{ flex: 1 }} />
                      {e.prefix && <span className="pb-prefix">{e.prefix}</span>}
                    </div>
                    <div className="parts-hint pb-desc">
                      {e.description ? <Marked text={e.description} positions={descriptionMarks(e.description, deferred)} /> : e.kind === "BLOCK" ? "Hierarchical block" : "No description"}
                    </div>
                  </div>
                );
              })}
            </div>
          </div>
        </div>
        <div className="pb-detail">
          {chosen ? (
            <>
              {symbolOf && (chosenDef === undefined ? <div className="pb-preview-note parts-hint"><Loader2 size={14} className="run-spin" /></div>
                : chosenDef === null ? <div className="pb-preview-note parts-hint">Can't read this symbol</div>
                : <SymbolPreview def={chosenDef} name={chosen.name} attrs={[["InstName", (chosen.prefix || "X") + "1"]]} width="100%" height={150} />)}
              <b>{bareName(chosen.name)}</b>
              <div className="parts-hint">{[manyRoots || roots.length ? rootLabel(chosen.root) : "", chosen.folder].filter(Boolean).join(" › ")}</div>
              {chosen.description && <div>{chosen.description}</div>}
              <dl className="pb-props">
                {chosen.prefix && <><dt>Prefix</dt><dd>{chosen.prefix}</dd></>}
                {chosen.value && <><dt>Value</dt><dd>{chosen.value}</dd></>}
                {chosen.spiceModel && <><dt>Model</dt><dd>{chosen.spiceModel}</dd></>}
                <dt>Pins</dt><dd>{pinText(chosenDef, chosen)}</dd>
                <dt>Type</dt><dd>{chosen.kind === "BLOCK" ? "Hierarchical block" : "Cell"}</dd>
              </dl>
              {chosen.path && <div className="parts-hint pb-path">{chosen.path}</div>}
              <div className="pb-buttons">
                <button type="button" className="vm-btn small" title="Schematics in the examples folder that use this symbol" onClick={() => showExamples(chosen.name)}>Examples</button>
                <button type="button" className="vm-btn small" title="Search the web for a datasheet"
                  onClick={() => void openUrl(datasheetUrl(chosen.name)).catch(() => undefined)}>Datasheet</button>
              </div>
              {examples && examples.name === chosen.name && (
                <div className="pb-examples">
                  {examples.paths === null ? <Loader2 size={12} className="run-spin" />
                    : examples.paths.length === 0 ? <div className="parts-hint">No examples found.</div>
                    : examples.paths.map((p) => (
                      <button key={p} type="button" className="pb-example" title={p} onClick={() => {
                        close(null);
                        (options.openPath ?? documentHooks.openPath)(p);
                      }}>{p.split(/[\\/]/).pop()}</button>
                    ))}
                </div>
              )}
            </>
          ) : <div className="parts-hint">Nothing selected</div>}
        </div>
      </div>
    </Dialog>
  );
}
