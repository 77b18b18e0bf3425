// Reading sheets and symbols for the hierarchy: from their open documents
// first, else from disk through the engine, behind short-lived caches whose
// changes re-run the problem checks.
import { SchematicDocument } from "../schematic/document";
import { workspace } from "../documents/workspace";
import { engineApi, fileExists } from "../host/host";
import { dirName } from "../host/paths";
import { diagnosticRulesChanged } from "../schematic/diagnostics";
import { type SchematicRecord, schematicFromDoc, symbolRecordFromDoc } from "../schematic/records";
import { SymbolDocument } from "./document";
import { type SheetInfo, sheetInfo, stem } from "./hierarchy";

const FRESH_MS = 2500;

/** A value per key, looked up at most every `freshMs`; older entries answer with their last value while a new lookup runs. */
export class LookupCache<T> {
  private entries = new Map<string, { value: T; time: number; loading: boolean }>();
  constructor(
    private lookup: (key: string) => Promise<T>,
    private initial: T,
    private onChange: () => void,
    private freshMs = FRESH_MS,
    private now: () => number = () => Date.now(),
  ) {}
  get(key: string): T {
    const e = this.entries.get(key);
    if (e && (e.loading || this.now() - e.time < this.freshMs)) return e.value;
    const entry = e ?? { value: this.initial, time: 0, loading: true };
    entry.loading = true;
    this.entries.set(key, entry);
    void this.lookup(key)
      .catch(() => this.initial)
      .then((value) => {
        const changed = JSON.stringify(value, setReplacer) !== JSON.stringify(entry.value, setReplacer);
        entry.value = value;
        entry.time = this.now();
        entry.loading = false;
        if (changed) this.onChange();
      });
    return entry.value;
  }
  clear(): void {
    this.entries.clear();
  }
}
const setReplacer = (_k: string, v: unknown) => (v instanceof Set ? [...v].sort() : v);

const pathKey = (p: string) => p.toLowerCase();

/** The open schematic document of a path (not a block view). */
export function openSheetDoc(path: string): SchematicDocument | null {
  for (const d of workspace.allDocs()) if (d instanceof SchematicDocument && d.path && pathKey(d.path) === pathKey(path) && !d.block) return d;
  return null;
}
export function openSymbolDoc(path: string): SymbolDocument | null {
  for (const d of workspace.allDocs()) if (d instanceof SymbolDocument && d.path && pathKey(d.path) === pathKey(path)) return d;
  return null;
}

/** A sheet's record: its open document's, else read from disk. */
export async function readSheet(path: string): Promise<SchematicRecord> {
  const open = openSheetDoc(path);
  return open ? open.session.schematic() : schematicFromDoc(await engineApi.openSchematic(path));
}
export async function readSymbol(path: string): Promise<SchematicRecord> {
  const open = openSymbolDoc(path);
  return open ? open.record : symbolRecordFromDoc(await engineApi.readSymbolDoc(path));
}

type Found = SheetInfo | null;
/** Sheet lookups by candidate paths: the first that exists, as sheet info. */
export const sheetCache = new LookupCache<Found | "pending">(
  async (key) => {
    for (const p of key.split("|")) {
      if (!(await fileExists(p))) continue;
      // A sheet that can't be read counts as missing, so the block reports it instead of waiting forever.
      return readSheet(p).then((s) => sheetInfo(s, p), () => null);
    }
    return null;
  },
  "pending",
  () => diagnosticRulesChanged.emit(),
);
/** A symbol's pins in order, by its path; null when unreadable. */
export const symbolPinCache = new LookupCache<{ type: string; prefix: string; pins: string[] } | null>(
  async (p) => {
    if (!(await fileExists(p))) return null;
    const rec = await readSymbol(p);
    const prefix = rec.symbol?.attrs.filter((a) => a.key.toLowerCase() === "prefix").pop()?.value.trim() ?? "";
    const pins = rec.flags.slice().sort((a, b) => (a.pin?.order ?? 0) - (b.pin?.order ?? 0)).map((f) => f.name);
    return { type: (rec.symbol?.type ?? "").toUpperCase(), prefix, pins };
  },
  null,
  () => diagnosticRulesChanged.emit(),
);
export function clearHierarchyCaches(): void {
  sheetCache.clear();
  symbolPinCache.clear();
}

/** The candidate sheet files of a block: beside its symbol file (unless built in), then beside the schematic. */
export function sheetCandidates(symbolName: string, symbolSource: string | null, schematicFolder: string | null): string[] {
  const base = stem(symbolName) + ".asc";
  const out: string[] = [];
  if (symbolSource && !symbolSource.startsWith("builtin:")) out.push(dirName(symbolSource) + "/" + base);
  if (schematicFolder) out.push(schematicFolder + "/" + base);
  return out;
}

/** Sheet info of a block: an open document of a candidate first, else the cached lookup. */
export function blockSheet(candidates: string[]): Found | "pending" {
  for (const p of candidates) {
    const open = openSheetDoc(p);
    if (open) return sheetInfo(open.session.schematic(), p);
  }
  if (!candidates.length) return null;
  return sheetCache.get(candidates.join("|"));
}
