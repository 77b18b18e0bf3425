// Recovery copies: every document with unsaved changes is kept in one file
// of the program's data folder, written as the user types and rewritten at
// once when a document is saved or closed. A page whose process died (or a
// program that ended without asking) offers them back when it loads again.
// The file also names the clean documents open with a file, so that a page
// loaded again after its process died reopens them as they were.
import { choose } from "../dialogs/modal";
import { notify } from "../dialogs/toasts";
import * as host from "../host/host";
import type { EngineDoc } from "../host/host";
import { fileName } from "../host/paths";
import { dataFilePath } from "../host/calls";
import { schematicFromDoc, symbolRecordFromDoc } from "../schematic/records";
import { NetlistDocument } from "../netlist/document";
import { openSchematicFile, SchematicDocument } from "../schematic/document";
import { openSymbolFile, SymbolDocument } from "../symbol/document";
import { workspace, type Workspace } from "../documents/workspace";
import type { EditorDocument } from "../documents/document";
import { openPath } from "../documents/files";

export const RECOVERY_FORMAT = "velmora-recovery";
const WRITE_DELAY_MS = 600;
// What a recovery file may hold: a document the editor could not hold is
// not copied, and a file larger than this is not ours.
const MAX_TEXT = 32 * 1024 * 1024;
const MAX_DOCS = 200;

export interface RecoveredDoc {
  /** "tab": a clean document, reopened from its file. */
  kind: "netlist" | "schematic" | "symbol" | "tab";
  path: string | null;
  title: string;
  text?: string;
  doc?: EngineDoc;
  /** The document that was active. */
  active?: true;
}

/** The open documents of a workspace, in its order, as the recovery file holds them. */
export function recoveryEntries(ws: Workspace): RecoveredDoc[] {
  const out: RecoveredDoc[] = [];
  const active = ws.activeDoc();
  for (const d of ws.allDocs()) {
    if (out.length >= MAX_DOCS) break;
    const n = out.length;
    if (d instanceof SchematicDocument && d.block) continue;
    if (!d.isDirty) {
      if (d.path) out.push({ kind: "tab", path: d.path, title: d.title });
    } else if (d instanceof NetlistDocument && !d.readOnly) {
      if (d.text.length <= MAX_TEXT) out.push({ kind: "netlist", path: d.path, title: d.title, text: d.text });
    } else if (d instanceof SchematicDocument) {
      out.push({ kind: "schematic", path: d.path, title: d.title, doc: d.doc });
    } else if (d instanceof SymbolDocument) {
      out.push({ kind: "symbol", path: d.path, title: d.title, doc: d.doc });
    }
    if (d === active && out.length > n) out[n].active = true;
  }
  return out;
}

/** The entries that hold unsaved changes. */
export const unsavedEntries = (entries: RecoveredDoc[]) => entries.filter((e) => e.kind !== "tab");

export function recoveryText(entries: RecoveredDoc[]): string {
  return JSON.stringify({ format: RECOVERY_FORMAT, version: 1, docs: entries });
}

/** The entries of a recovery file; anything not of that form holds none. */
export function parseRecovery(text: string): RecoveredDoc[] {
  let value: unknown;
  try {
    value = JSON.parse(text);
  } catch {
    return [];
  }
  const o = value as { format?: unknown; version?: unknown; docs?: unknown };
  if (!o || o.format !== RECOVERY_FORMAT || o.version !== 1 || !Array.isArray(o.docs)) return [];
  const out: RecoveredDoc[] = [];
  for (const e of o.docs.slice(0, MAX_DOCS) as Record<string, unknown>[]) {
    if (!e || typeof e !== "object") continue;
    const path = typeof e.path === "string" && e.path ? e.path : null;
    const title = typeof e.title === "string" ? e.title : path ? fileName(path) : "Untitled";
    const n = out.length;
    if (e.kind === "netlist" && typeof e.text === "string") out.push({ kind: "netlist", path, title, text: e.text });
    else if ((e.kind === "schematic" || e.kind === "symbol") && e.doc && typeof e.doc === "object" && Array.isArray((e.doc as EngineDoc).items))
      out.push({ kind: e.kind, path, title, doc: e.doc as EngineDoc });
    else if (e.kind === "tab" && path) out.push({ kind: "tab", path, title });
    if (e.active === true && out.length > n) out[n].active = true;
  }
  return out;
}

/**
 * Opens each entry with unsaved changes as such a document: its file as it
 * is on disk, then the kept changes over it; with `tabs`, reopens the clean
 * ones from their files too, in the order the entries have. Answers how many
 * documents got their unsaved changes back.
 */
export async function restoreEntries(entries: RecoveredDoc[], ws: Workspace = workspace, tabs = false): Promise<number> {
  let restored = 0;
  let active: string | null = null;
  const opened = (e: RecoveredDoc, doc: EditorDocument | null) => {
    if (doc && e.active) active = doc.id;
  };
  for (const e of entries) {
    try {
      if (ws.findByPath(e.path ?? "")) continue;
      if (e.kind === "tab") {
        if (tabs) opened(e, await openPath(e.path!, ws));
        continue;
      }
      if (e.kind === "netlist") {
        const fromDisk = e.path ? await NetlistDocument.open(e.path).catch(() => null) : null;
        const doc = fromDisk ?? new NetlistDocument(e.text!, null);
        if (fromDisk) fromDisk.setText(e.text!, false);
        else if (e.path) doc.suggestedName = fileName(e.path);
        ws.open(doc);
        opened(e, doc);
      } else {
        const symbol = e.kind === "symbol";
        const fromDisk = e.path ? await (symbol ? openSymbolFile : openSchematicFile)(e.path).catch(() => null) : null;
        const doc = fromDisk ?? (symbol ? new SymbolDocument(null, null) : new SchematicDocument(null, null));
        if (!fromDisk && e.path) doc.suggestedName = fileName(e.path);
        doc.session.commit((symbol ? symbolRecordFromDoc : schematicFromDoc)(e.doc!), "Restore unsaved changes");
        ws.open(doc);
        opened(e, doc);
      }
      restored++;
    } catch (err) {
      notify(`Couldn't restore ${e.title}: ${err instanceof Error ? err.message : String(err)}`, { kind: "error" });
    }
  }
  if (active) ws.activate(active);
  return restored;
}

export function recoveryFilePath(label = "main"): Promise<string> {
  return dataFilePath(`recovery/${label}.json`);
}

export interface Recovery {
  /** Writes the copies as they stand now (before the window goes). */
  flush(): Promise<void>;
  stop(): void;
}

/** Keeps the recovery file of a workspace up to date from now on. */
export function keepRecovery(path: string, ws: Workspace = workspace, delayMs = WRITE_DELAY_MS): Recovery {
  let timer: ReturnType<typeof setTimeout> | null = null;
  let last = "";
  let writing: Promise<void> = Promise.resolve();
  let dirtyIds = new Set<string>();
  const write = (): Promise<void> => {
    if (timer) clearTimeout(timer);
    timer = null;
    const text = recoveryText(recoveryEntries(ws));
    if (text === last) return writing;
    last = text;
    // One write at a time, in order: the file ends as the last state.
    writing = writing
      .then(() => host.makeDir(path.replace(/\/[^/]*$/, "")))
      .then(() => host.writeFile(path, new TextEncoder().encode(text)))
      .catch((e) => console.warn("writing the recovery copies failed", e));
    return writing;
  };
  const onChange = () => {
    const now = new Set(ws.allDocs().filter((d) => d.isDirty).map((d) => d.id));
    // A document saved or closed leaves the copies at once; typing waits for a pause.
    const gone = [...dirtyIds].some((id) => !now.has(id));
    dirtyIds = now;
    if (gone) void write();
    else if (!timer) timer = setTimeout(() => void write(), delayMs);
  };
  const offs = [ws.changed.subscribe(onChange)];
  // Typing in a netlist tells `changed` only when it pauses; its own
  // keystroke signal keeps the copy close behind.
  const watched = new Map<string, () => void>();
  const watchEdits = () => {
    for (const d of ws.allDocs())
      if (d instanceof NetlistDocument && !watched.has(d.id)) watched.set(d.id, d.edited.subscribe(onChange));
    for (const [id, off] of watched)
      if (!ws.docs.has(id)) {
        off();
        watched.delete(id);
      }
  };
  offs.push(ws.changed.subscribe(watchEdits));
  watchEdits();
  onChange();
  return {
    flush: write,
    stop() {
      if (timer) clearTimeout(timer);
      offs.forEach((off) => off());
      watched.forEach((off) => off());
    },
  };
}

/** Why the page was loaded again, when the shell did so after its process died. */
export function restartReason(search = location.search): "crashed" | "memory" | null {
  const r = new URLSearchParams(search).get("restarted");
  return r === "crashed" || r === "memory" ? r : null;
}

/**
 * Offers back what the recovery file holds, then keeps it: the main window's
 * part at start-up. Nothing is written before the user has answered, so a
 * second failure loses nothing either.
 */
export async function startRecovery(ws: Workspace = workspace, reason = restartReason()): Promise<Recovery> {
  const path = await recoveryFilePath();
  let entries: RecoveredDoc[] = [];
  try {
    const bytes = await host.readFile(path);
    if (bytes.length <= 2 * MAX_TEXT) entries = parseRecovery(new TextDecoder().decode(bytes));
  } catch {
    // No copies kept.
  }
  const unsaved = unsavedEntries(entries);
  // Clean documents come back only when the page itself was lost: after an
  // ordinary end the user starts afresh.
  const tabs = !!reason;
  if (reason) {
    const why = reason === "memory" ? "ran out of memory" : "stopped unexpectedly";
    if (!unsaved.length) notify(`The window ${why} and was loaded again. No unsaved changes were lost.`, { kind: "warn", duration: 8000 });
  }
  if (!unsaved.length) {
    if (tabs) await restoreEntries(entries, ws, true);
  } else {
    const names = unsaved.map((e) => e.title).join(", ");
    const head = reason ? `The window ${reason === "memory" ? "ran out of memory" : "stopped unexpectedly"} and was loaded again.` : "Velmora ended before these documents were saved.";
    const answer = await choose(
      "Restore unsaved changes",
      `${head} Unsaved changes were kept for ${unsaved.length === 1 ? "one document" : `${unsaved.length} documents`}: ${names}. Restore them?`,
      [
        { key: "discard", label: "Discard" },
        { key: "restore", label: "Restore", primary: true },
      ],
      "restore",
    );
    const n = await restoreEntries(answer === "restore" ? entries : entries.filter((e) => e.kind === "tab"), ws, tabs);
    if (n) notify(`Restored unsaved changes of ${n === 1 ? "one document" : `${n} documents`}.`, { kind: "success", duration: 4000 });
  }
  return keepRecovery(path, ws);
}
