// The Components panel: the symbol library as tiles in categories, searched
// by name, placed on the active schematic by click or by dragging a tile.
import { useDeferredValue, useEffect, useMemo, useState, useSyncExternalStore } from "react";
import { runCommand } from "../commands/dispatch";
import { notify } from "../dialogs/toasts";
import { workspace } from "../documents/workspace";
import { placeSymbol } from "../schematic/flows";
import type { SchematicSession } from "../schematic/session";
import { allSchematicParts } from "../schematic/parts";
import { bareName, type ModelPart, quickPartSearch, searchRecord, searchSymbols, type SymbolEntry } from "../schematic/symbols";
import { Cpu } from "lucide-react";
import { libraryConfig, pushRecentPart, settings } from "../settings/settings";
import { useStore } from "../settings/useStore";
import { useSymbolDef } from "./PartBrowser";
import { SymbolPreview } from "./SymbolPreview";
import { librarySymbols } from "../schematic/librarySymbols";
import { displayName, groupPalette, TILE_LIMIT, tileTitle } from "./palette";
import { indexEntries, loadIndex } from "../schematic/symbolIndex";

export const PART_MIME = "application/x-ostrel-part";
const SEARCH_LIMIT = 60;
const PART_LIMIT = 24;
import "./parts.css";

function activeSession(): SchematicSession | null {
  const d = workspace.activeDoc() as { kind?: string; session?: SchematicSession } | null;
  return d && d.kind === "schematic" && d.session ? d.session : null;
}

/** Places a symbol (with a part's attributes) on the active schematic, or says why it can't. */
export function placeFromPalette(name: string, attrs?: [string, string][]): boolean {
  const s = activeSession();
  if (!s) {
    notify("Open or create a schematic to place parts.", { kind: "info" });
    return false;
  }
  pushRecentPart(name);
  void placeSymbol(s, name, attrs);
  return true;
}

type PartHit = ReturnType<typeof quickPartSearch>[number];

/** The tooltip of a part-number tile. */
export function partTileTitle(h: PartHit): string {
  const prefix = h.attrs.some(([k, v]) => k === "Prefix" && v === "X") ? " (Prefix X)" : "";
  return `${h.part.name}${h.part.mfg ? " · " + h.part.mfg : ""}\nFrom ${h.part.source}; placed as ${h.symbol}${prefix}`;
}

function PartTile({ hit, entries }: { hit: PartHit; entries: SymbolEntry[] }) {
  const want = hit.symbol.toLowerCase();
  const entry = entries.find((e) => e.name.toLowerCase() === want || bareName(e.name).toLowerCase() === bareName(hit.symbol).toLowerCase());
  const def = useSymbolDef(entry?.name, symbolOfActive);
  return (
    <button type="button" className="palette-tile" title={partTileTitle(hit)} onClick={() => placeFromPalette(entry?.name ?? hit.symbol, hit.attrs)}>
      {entry ? <SymbolPreview def={def} name={entry.name} width="100%" height={34} maxScale={0.8} margin={3} /> : <Cpu size={28} aria-hidden />}
      <span className="palette-tile-name">{hit.part.name}</span>
      <span className="palette-tile-source">{hit.part.source}</span>
    </button>
  );
}

// With no sheet open the tiles still show the library's drawings.
const symbolOfActive = (name: string) => (activeSession()?.symbols ?? librarySymbols()).load(name);

function Tile({ entry }: { entry: SymbolEntry }) {
  const def = useSymbolDef(entry.name, symbolOfActive);
  return (
    <button type="button" className="palette-tile" draggable title={tileTitle(entry)}
      onClick={() => placeFromPalette(entry.name)}
      onDragStart={(e) => {
        e.dataTransfer.setData(PART_MIME, entry.name);
        e.dataTransfer.effectAllowed = "copy";
      }}>
      <SymbolPreview def={def} name={entry.name} width="100%" height={34} maxScale={0.8} margin={3} />
      <span className="palette-tile-name">{displayName(entry.name)}</span>
    </button>
  );
}

const subscribeWorkspace = (fn: () => void) => workspace.changed.subscribe(fn);
/** The active document and its sheet folder as one key: edits leave it equal, so only a switch redraws. */
const activeSheetKey = () => JSON.stringify([workspace.activeDoc()?.id ?? null, activeSession()?.sheetFolder() ?? ""]);

/** The palette reads the index the part browser reads, so whichever asks first serves the other. */
export function PartPalette({ load = (dir: string) => loadIndex(dir) }: { load?: (dir: string) => Promise<unknown> }) {
  const s = useStore(settings);
  const [activeId, dir] = JSON.parse(useSyncExternalStore(subscribeWorkspace, activeSheetKey)) as [string | null, string];
  const [index, setIndex] = useState<{ entries: SymbolEntry[] } | { error: string } | null>(null);
  const [query, setQuery] = useState("");
  const [open, setOpen] = useState<Set<string>>(() => new Set(["Passives", "Sources", "Semiconductors"]));
  useEffect(() => {
    let live = true;
    setIndex(null);
    load(dir).then(
      (r) => live && setIndex({ entries: indexEntries(r) }),
      (e) => live && setIndex({ error: e instanceof Error ? e.message : String(e) }),
    );
    return () => void (live = false);
    // The index follows the sheet's folder and the library settings.
  }, [dir, JSON.stringify(libraryConfig())]); // eslint-disable-line react-hooks/exhaustive-deps
  const entries = index && "entries" in index ? index.entries : null;
  const records = useMemo(() => (entries ?? []).map(searchRecord), [entries]);
  const groups = useMemo(() => groupPalette(entries ?? []), [entries]);
  const q = useDeferredValue(query).trim();
  // Part numbers: asked for by a digit in the query, looked up among the
  // sheet's libraries, the component database and the user's parts.
  const wantsParts = q.length >= 2 && /\d/.test(q);
  const session = activeSession();
  const candKey = JSON.stringify([dir, s.ltspiceLib, activeId]);
  const [cands, setCands] = useState<{ key: string; parts: ModelPart[] } | null>(null);
  useEffect(() => {
    if (!wantsParts || !session || cands?.key === candKey) return;
    let live = true;
    void allSchematicParts(session.schematic(), dir || null).then((parts) => live && setCands({ key: candKey, parts }), () => live && setCands({ key: candKey, parts: [] }));
    return () => void (live = false);
  }, [wantsParts, candKey]); // eslint-disable-line react-hooks/exhaustive-deps
  const partHits = useMemo(() => (wantsParts && cands?.key === candKey ? quickPartSearch(cands.parts, q, PART_LIMIT) : null), [wantsParts, cands, candKey, q]);
  const hits = useMemo(() => (q ? searchSymbols(records, q, {}, s.recentParts).slice(0, SEARCH_LIMIT) : []), [records, q, s.recentParts]);
  const toggle = (c: string) => setOpen((o) => {
    const n = new Set(o);
    if (!n.delete(c)) n.add(c);
    return n;
  });
  return (
    <div className="palette">
      <input className="vm-input" type="search" placeholder="Search parts (e.g. opamp, 1N4148)" aria-label="Search parts" spellCheck={false}
        autoCorrect="off" autoCapitalize="off" value={query} onChange={(e) => setQuery(e.target.value)} />
      {index && "error" in index && <div className="palette-note">Library unavailable: {index.error}</div>}
      {!index && <div className="palette-note"> Loading the symbol library…</div>}
      {entries && wantsParts && (
        <section className="palette-cat">
          <div className="palette-head">Parts <span className="palette-count">{partHits ? partHits.length : "…"}</span></div>
          {partHits && (partHits.length ? (
            <div className="palette-tiles" role="group" aria-label="Part numbers">{partHits.map((h) => <PartTile key={h.part.name + h.part.source + h.symbol} hit={h} entries={entries} />)}</div>
          ) : <div className="palette-note">No part numbers match “{q}”.</div>)}
        </section>
      )}
      {entries && q && wantsParts && <div className="palette-head">Symbols <span className="palette-count">{hits.length}</span></div>}
      {entries && q && (hits.length ? (
        <div className="palette-tiles">{hits.map((h) => <Tile key={h.record.entry.root + h.record.entry.name} entry={h.record.entry} />)}</div>
      ) : <div className="palette-note">No symbols match “{q}”.</div>)}
      {entries && !q && groups.map((g) => (
        <section key={g.name} className="palette-cat">
          <button type="button" className="palette-head" aria-expanded={open.has(g.name)} onClick={() => toggle(g.name)}>
            <span>{open.has(g.name) ? "▾" : "▸"}</span> {g.name} <span className="palette-count">{g.entries.length}</span>
          </button>
          {open.has(g.name) && (
            <div className="palette-tiles">
              {g.entries.slice(0, TILE_LIMIT).map((e) => <Tile key={e.root + e.name} entry={e} />)}
              {g.entries.length > TILE_LIMIT && (
                <button type="button" className="vm-btn small" onClick={() => void runCommand("sch.component")}>
                  {g.entries.length - TILE_LIMIT} more in the part browser…
                </button>
              )}
            </div>
          )}
        </section>
      ))}
    </div>
  );
}
