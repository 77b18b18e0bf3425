// Files that change behind the window: each open document holds the stamp of
// every file it was read from (documents/current.ts); when the window regains
// focus, after a run (which writes netlists and logs beside its design), and
// before a save, the files are looked at again. A file touched but not
// changed is no change; a changed file reloads a document without unsaved
// changes and asks for one with them. Every kind of document with a file is
// watched the same way: netlists, schematics and their block views, symbols,
// results and the plot settings beside them.
import { choose } from "../dialogs/modal";
import { notify } from "../dialogs/toasts";
import * as host from "../host/host";
import { sameStamp, type FileStamp } from "../host/fileStamp";

import { fileName } from "../host/paths";
import { type SchematicRecord, schematicFromDoc, symbolRecordFromDoc } from "../schematic/records";
import { diagnosticRulesChanged } from "../schematic/diagnostics";
import { dropStaleDatabaseParts } from "../schematic/parts";
import type { EditorDocument } from "../documents/document";
import { type Currentness, currentness, heldStamp, holdStamp, noteStamps } from "../documents/current";
import { NetlistDocument, readNetlistFile, type NetlistFile } from "../netlist/document";
import { SchematicDocument } from "../schematic/document";
import { SymbolDocument, dropSchematicSymbolCaches } from "../symbol/document";
import { WaveformDocument } from "../wave/document";
import { pltIo, viewedModelOf } from "../wave/commands";
import { applyPlotFile } from "../wave/plt";
import { workspace, type Workspace } from "../documents/workspace";

/** One file of a document, and how the document takes it again. */
export interface WatchedFile {
  path: string;
  /** The document holds work of the user's that taking the file again would replace. */
  dirty(): boolean;
  readOnly: boolean;
  /** What the file now holds, read as opening it reads it. */
  read(): Promise<unknown>;
  /** The file holds what the document holds: only its stamp changed. */
  same(disk: unknown): Promise<boolean>;
  /** The document shows what was read, as a change of its own that counts as saved. */
  take(disk: unknown): Promise<void>;
}

/** A schematic's or a symbol's file: read, compared and taken through the engine's form of the drawing. */
function drawingFile(
  doc: SchematicDocument | SymbolDocument,
  path: string,
  io: { read(path: string): Promise<host.EngineDoc>; text(d: host.EngineDoc): Promise<string>; record(d: host.EngineDoc): SchematicRecord },
  taken = () => {},
): WatchedFile {
  return {
    path, dirty: () => doc.isDirty, readOnly: false,
    read: () => io.read(path),
    same: async (d) => {
      const [theirs, ours] = await Promise.all([io.text(d as host.EngineDoc), io.text(doc.doc)]);
      return theirs === ours;
    },
    take: async (d) => {
      doc.session.commit(io.record(d as host.EngineDoc), "Reload from disk");
      doc.session.saved();
      taken();
    },
  };
}

/** The files of a document, by its kind; none for one without a file. */
export function watchedFiles(doc: EditorDocument): WatchedFile[] {
  const path = doc.path;
  if (doc instanceof NetlistDocument && path)
    return [{
      path, dirty: () => doc.isDirty, readOnly: doc.readOnly,
      read: () => readNetlistFile(path),
      // A read-only text holds its long lines cut; an editable one holds them whole.
      same: async (f) => (doc.readOnly ? (f as NetlistFile).text : (f as NetlistFile).whole) === doc.text,
      take: async (f) => doc.reload(f as NetlistFile),
    }];
  // A block view is its sheet's file as much as the sheet's own tab is.
  if (doc instanceof SchematicDocument && path)
    return [drawingFile(doc, path, { read: host.engineApi.openSchematic, text: host.engineApi.schematicText, record: schematicFromDoc })];
  // Schematics placing the symbol draw it anew once its tab took the file.
  if (doc instanceof SymbolDocument && path)
    return [drawingFile(doc, path, { read: host.engineApi.readSymbolDoc, text: host.engineApi.symbolDocText, record: symbolRecordFromDoc }, () => dropSchematicSymbolCaches())];
  // A live view follows its run, and a stale one keeps an earlier run's results on purpose.
  if (doc instanceof WaveformDocument && path && !doc.data.live && !doc.stale) {
    const out: WatchedFile[] = [{
      // The view is the user's; the data are the file's, and are never edited here.
      path, dirty: () => false, readOnly: true,
      read: () => host.openWaveform(path),
      same: async () => false,
      take: async (ds) => {
        doc.data = ds as WaveformDocument["data"];
        viewedModelOf(doc)?.setDataset(doc.data);
        doc.changed.emit();
      },
    }];
    const m = viewedModelOf(doc);
    const plt = m?.pltPath;
    if (m && plt)
      out.push({
        path: plt, dirty: () => m.viewChanged, readOnly: false,
        read: () => pltIo.open(plt),
        same: async () => false,
        take: async () => {
          if (await applyPlotFile(m, plt, pltIo, true)) m.markOpened();
        },
      });
    return out;
  }
  return [];
}

/** Keeps the stamps of a document's files as they are now: after it was opened, reloaded or saved. */
export async function noteDiskState(doc: EditorDocument): Promise<void> {
  const paths = watchedFiles(doc).map((w) => w.path);
  try {
    await noteStamps(doc, paths);
  } catch {
    // Unknown: the next look takes the files as they then are.
  }
}

/** Told the user already, per document and file: not asked again until the file changes once more. */
const told = new WeakMap<EditorDocument, Map<string, FileStamp | "deleted">>();
const toldOf = (doc: EditorDocument) => {
  let m = told.get(doc);
  if (!m) told.set(doc, (m = new Map()));
  return m;
};

/** Looks at the files of every open document and says what changed behind the window. */
export async function checkDiskChanges(ws: Workspace = workspace): Promise<void> {
  const items = ws.allDocs().flatMap((doc) => watchedFiles(doc).map((w) => ({ doc, w })));
  if (!items.length) return;
  let answers: Currentness[];
  try {
    answers = await currentness(items.map((i) => ({ doc: i.doc, path: i.w.path })));
  } catch {
    return;
  }
  for (let i = 0; i < items.length; i++) {
    const { doc, w } = items[i];
    const { current, held: was, now } = answers[i];
    // A file never stamped (a document opened some other way) is taken as it is now.
    if (was === undefined) {
      holdStamp(doc, w.path, now);
      continue;
    }
    if (current) continue;
    const name = fileName(w.path);
    const toldHere = toldOf(doc);
    if (!now) {
      if (was === null || toldHere.get(w.path) === "deleted") continue;
      toldHere.set(w.path, "deleted");
      // A read-only tab cannot be saved to create it again.
      notify(w.readOnly ? `${name} was deleted on disk.` : `${name} was deleted on disk; saving creates it again.`, { kind: "warn", duration: 8000 });
      continue;
    }
    const before = toldHere.get(w.path);
    if (before && before !== "deleted" && sameStamp(before, now)) continue;
    const failed = (e: unknown) => notify(`Couldn't reload ${name}: ${e instanceof Error ? e.message : String(e)}`, { kind: "error" });
    let disk: unknown;
    let error: Error | null = null;
    try {
      disk = await w.read();
      if (await w.same(disk)) {
        holdStamp(doc, w.path, now);
        continue;
      }
    } catch (e) {
      error = e instanceof Error ? e : new Error(String(e));
    }
    toldHere.set(w.path, now);
    if (!w.dirty()) {
      // Nothing of the user's to lose: the tab shows the file as it now is.
      if (error) failed(error);
      else if (ws.docs.has(doc.id)) await take(doc, w, disk, now).catch(failed);
      continue;
    }
    const answer = await choose(
      "Changed on disk",
      `${name} changed on disk: reload it or keep yours?`,
      [
        { key: "keep", label: "Keep mine" },
        { key: "reload", label: "Reload", primary: true },
      ],
      "keep",
    );
    if (answer !== "reload" || !ws.docs.has(doc.id)) continue;
    // Read again: the file may have changed while the question was open.
    try {
      const [fresh] = await host.fileStamps([w.path]);
      await take(doc, w, await w.read(), fresh);
    } catch (e) {
      failed(e);
    }
  }
}

/** The document takes what was read of its file, whose stamp it then holds. */
async function take(doc: EditorDocument, w: WatchedFile, disk: unknown, stamp: FileStamp | null): Promise<void> {
  await w.take(disk);
  holdStamp(doc, w.path, stamp);
  toldOf(doc).delete(w.path);
}

/**
 * Asks before a save would replace a file of another version than the one
 * the document was read from or last wrote, or create again a file that was
 * deleted; true to go on.
 */
export async function confirmOverwrite(doc: EditorDocument, path: string): Promise<boolean> {
  let answer: Currentness;
  try {
    [answer] = await currentness([{ doc, path }]);
  } catch {
    return true;
  }
  if (answer.current) return true;
  const now = answer.now;
  const name = fileName(path);
  if (!now) {
    const again = await choose("Deleted on disk", `${name} was deleted on disk. Save it again?`, [
      { key: "cancel", label: "Cancel" },
      { key: "save", label: "Save", primary: true },
    ], "cancel");
    return again === "save";
  }
  const replace = await choose(
    "Changed on disk",
    `${name} changed on disk since it was read. Replace it with yours?`,
    [
      { key: "cancel", label: "Cancel" },
      { key: "save", label: "Replace", primary: true },
    ],
    "cancel",
  );
  return replace === "save";
}

let checking: Promise<void> | null = null;
let again = false;

/** One look at the files at a time; asked for meanwhile, one more after it. */
export function checkDiskSoon(ws: Workspace = workspace): Promise<void> {
  if (checking) {
    again = true;
    return checking;
  }
  const run = async () => {
    do {
      again = false;
      await checkDiskChanges(ws).catch(() => undefined);
      // Answers of the engine built from files (the component databases) follow their files too.
      if (await dropStaleDatabaseParts().catch(() => false)) diagnosticRulesChanged.emit();
    } while (again);
  };
  checking = run().finally(() => (checking = null));
  return checking;
}

/** The file each document's stamps were taken for: asked once per document and path, not at every edit. */
const noted = new WeakMap<EditorDocument, string | null>();

/**
 * Takes the stamps of files of documents that hold none yet (opened by an
 * agent, a run, a recovery or a block), as soon as they are open. A look
 * that fails is not asked again: the next look at the disk takes the files
 * as they then are.
 */
function noteUnstamped(ws: Workspace): void {
  for (const doc of ws.allDocs()) {
    if (noted.get(doc) === doc.path) continue;
    noted.set(doc, doc.path);
    const paths = watchedFiles(doc).map((w) => w.path).filter((p) => heldStamp(doc, p) === undefined);
    if (paths.length) void noteStamps(doc, paths).catch(() => undefined);
  }
}

/** Checks the open documents' files whenever the window regains focus; returns the remover. */
export function watchDiskOnFocus(ws: Workspace = workspace): () => void {
  const onFocus = () => void checkDiskSoon(ws);
  window.addEventListener("focus", onFocus);
  const off = ws.changed.subscribe(() => noteUnstamped(ws));
  return () => {
    window.removeEventListener("focus", onFocus);
    off();
  };
}
