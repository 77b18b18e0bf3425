// The blocks a sheet file places, found on disk and cached for a few
// seconds; the panel redraws when an answer changes.
import { engineApi, fileExists } from "../host/host";
import { dirName } from "../host/paths";
import { getAttr, isSheetBlock, symbolDefFromReply } from "../schematic/records";
import { ChangeEmitter } from "../settings/observable";
import { libraryConfig } from "../settings/settings";
import { readSheet, sheetCandidates, LookupCache } from "../symbol/sheets";
import type { BlockEntry } from "./tree";

export const blocksChanged = new ChangeEmitter();

/** Every instance of a sheet whose symbol is a sheet block, with its sheet when one exists. */
export async function findBlocks(sheetPath: string, exists: (p: string) => Promise<boolean> = fileExists): Promise<BlockEntry[]> {
  const sch = await readSheet(sheetPath);
  const folder = dirName(sheetPath);
  const names = [...new Set(sch.symbols.map((s) => s.name))];
  if (!names.length) return [];
  const reply = await engineApi.loadSymbols(names, folder, libraryConfig());
  const answers = Array.isArray(reply) ? (reply as Record<string, unknown>[]) : [];
  const defs = new Map(names.map((n, i) => [n, symbolDefFromReply(answers[i], n)] as const));
  const out: BlockEntry[] = [];
  for (const s of sch.symbols) {
    const def = defs.get(s.name);
    if (!isSheetBlock(def)) continue;
    let sheet: string | null = def!.sheet ?? null;
    if (def!.sheet === undefined) for (const p of sheetCandidates(s.name, def!.source || null, folder)) {
      if (await exists(p)) {
        sheet = p;
        break;
      }
    }
    out.push({ instName: getAttr(s.attrs, "InstName") ?? "X?", symbolName: s.name, sheet, pending: false });
  }
  return out;
}

const cache = new LookupCache<BlockEntry[]>((p) => findBlocks(p), [], () => blocksChanged.emit(), 4000);
const keyed = new Map<string, string>();

/** The cached blocks of a sheet (an empty list while the first lookup runs or after a failure). */
export function blocksOf(sheetPath: string): BlockEntry[] {
  const k = sheetPath.toLowerCase();
  if (!keyed.has(k)) keyed.set(k, sheetPath);
  return cache.get(keyed.get(k)!);
}
export function clearBlockCache(): void {
  cache.clear();
}
