// Model parts of a schematic: its included libraries, the component
// database and the user's own list, each looked up once and cached.
import { engineApi, fileStamps } from "../host/host";
import { parseStamp, sameStamp, type FileStamp } from "../host/fileStamp";
import { isPlainObject, libraryConfig, settings, updateSettings } from "../settings/settings";
import type { SchematicRecord } from "./records";
import type { ModelPart } from "./symbols";

type Kind = ModelPart["kind"];
const DB_KINDS = ["dio", "bjt", "mos", "jft"] as const;

/** A database answer, held with the stamps of the files the engine read it from. */
interface DbEntry {
  parts: Promise<ModelPart[]>;
  files: Promise<{ path: string; stamp: FileStamp | null }[]>;
}
const dbCache = new Map<string, DbEntry>();
const scanCache = new Map<string, Promise<{ file: string; error: string | null; parts: ModelPart[] }>>();

export function clearPartCaches(): void {
  dbCache.clear();
  scanCache.clear();
}

/** Library files named by .lib, .inc or .include lines, each once, in order. */
export function includedLibraries(sch: SchematicRecord): string[] {
  const out: string[] = [];
  for (const t of sch.texts) {
    if (t.kind !== "directive") continue;
    for (const line of t.text.split("\n")) {
      const m = /^\s*\.(?:lib|inc|include)\s+(?:"([^"]+)"|'([^']+)'|(\S+))/i.exec(line);
      const name = m && (m[1] ?? m[2] ?? m[3]);
      if (name && !out.some((x) => x.toLowerCase() === name.toLowerCase())) out.push(name);
    }
  }
  return out;
}

function kindOfModel(type: string): Kind | null {
  const t = type.toUpperCase();
  if (t === "D") return "dio";
  if (t === "NPN" || t === "PNP") return "bjt";
  if (t === "VDMOS" || t === "NMOS" || t === "PMOS") return "mos";
  if (t === "NJF" || t === "PJF") return "jft";
  return null;
}

/** Parts of one scanned library answer. */
export function partsOfScan(answer: Record<string, unknown>, source: string): ModelPart[] {
  const out: ModelPart[] = [];
  for (const m of Array.isArray(answer.models) ? (answer.models as Record<string, unknown>[]) : []) {
    const kind = kindOfModel(String(m.modelType ?? ""));
    if (kind) out.push({ name: String(m.name ?? ""), kind, modelType: String(m.modelType ?? ""), polarity: String(m.polarity ?? ""), source });
  }
  for (const s of Array.isArray(answer.subckts) ? (answer.subckts as Record<string, unknown>[]) : []) {
    const pinNames = Array.isArray(s.pins) ? s.pins.map(String) : [];
    out.push({ name: String(s.name ?? ""), kind: "subckt", pins: pinNames.length, pinNames, source });
  }
  return out;
}

function scan(file: string, dir: string | null) {
  const lib = libraryConfig();
  const key = JSON.stringify([file, dir, lib]);
  const held = scanCache.get(key);
  if (held) return held;
  const p = engineApi.libraryScan<Record<string, unknown>[]>([file], dir, lib)
    .then((r) => {
      const a = (Array.isArray(r) ? r[0] : null) ?? {};
      const error = typeof a.error === "string" ? a.error : null;
      if (error) scanCache.delete(key);
      return { file, error, parts: partsOfScan(a, file.split(/[\\/]/).pop() ?? file) };
    })
    .catch((e: unknown) => {
      scanCache.delete(key);
      return { file, error: e instanceof Error ? e.message : String(e), parts: [] };
    });
  scanCache.set(key, p);
  return p;
}

/** The component database's parts of a kind for the LTspice library root (failures are not cached). */
export function databaseParts(kind: (typeof DB_KINDS)[number]): Promise<ModelPart[]> {
  const root = settings.get().ltspiceLib.trim() || null;
  const key = `${root}\n${kind}`;
  const held = dbCache.get(key);
  if (held) return held.parts;
  const answer = engineApi.componentParts<Record<string, unknown>>(root, kind);
  const p = answer.then((r) => {
    const source = r.source === "ltspice" ? "LTspice" : "starter";
    const parts = Array.isArray(r.parts) ? (r.parts as Record<string, unknown>[]) : [];
    return parts.map((x) => ({ ...(x as object), name: String(x.name ?? ""), kind, source }) as ModelPart);
  });
  const files = answer.then(
    (r) => (Array.isArray(r.files) ? (r.files as Record<string, unknown>[]) : []).map((f) => ({ path: String(f?.path ?? ""), stamp: parseStamp(f?.stamp) })).filter((f) => f.path),
    () => [],
  );
  const entry = { parts: p, files };
  dbCache.set(key, entry);
  p.catch(() => {
    if (dbCache.get(key) === entry) dbCache.delete(key);
  });
  return p;
}

/**
 * Drops the database answers whose files changed since they were read (a
 * model added to the user's database), so the next ask reads them again;
 * true when any was dropped.
 */
export async function dropStaleDatabaseParts(): Promise<boolean> {
  const entries = [...dbCache.entries()];
  const held = await Promise.all(entries.map(([, e]) => e.files));
  const paths = held.flat().map((f) => f.path);
  if (!paths.length) return false;
  const now = await fileStamps(paths);
  let at = 0;
  let dropped = false;
  entries.forEach(([key, e], i) => {
    const stale = held[i].some((f) => !sameStamp(f.stamp, now[at++]));
    if (stale && dbCache.get(key) === e) {
      dbCache.delete(key);
      dropped = true;
    }
  });
  return dropped;
}

export function userParts(kind: Kind): ModelPart[] {
  const mine = settings.get().ext.myParts;
  const list = isPlainObject(mine) && Array.isArray(mine[kind]) ? (mine[kind] as ModelPart[]) : [];
  return list.map((p) => ({ ...p, kind, source: "My parts", user: true }));
}

/** Adds a part to the user's list, replacing one of the same name and maker. */
export function addUserPart(kind: Kind, part: ModelPart): void {
  const ext = settings.get().ext;
  const mine = isPlainObject(ext.myParts) ? ext.myParts : {};
  const list = Array.isArray(mine[kind]) ? (mine[kind] as ModelPart[]) : [];
  const kept = list.filter((p) => !(p.name.toLowerCase() === part.name.toLowerCase() && (p.mfg ?? "") === (part.mfg ?? "")));
  updateSettings({ ext: { ...ext, myParts: { ...mine, [kind]: [...kept, { ...part, user: true }] } } });
}

/** The models and subcircuits of the libraries a schematic includes; a failing file contributes nothing. */
export async function includedLibraryParts(sch: SchematicRecord, dir: string | null): Promise<ModelPart[]> {
  const scans = [];
  for (const f of includedLibraries(sch)) scans.push(await scan(f, dir));
  return scans.flatMap((s) => s.parts);
}

/** Every model part a schematic can use: its libraries first, then the database and the user's parts by kind. */
export async function allSchematicParts(sch: SchematicRecord, dir: string | null): Promise<ModelPart[]> {
  const out: ModelPart[] = await includedLibraryParts(sch, dir);
  for (const kind of DB_KINDS) {
    try {
      out.push(...(await databaseParts(kind)));
    } catch {
      // A failing kind contributes nothing.
    }
    out.push(...userParts(kind));
  }
  return out;
}
