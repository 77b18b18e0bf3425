// Files that change behind the window: each open document remembers when
// its file was last read or written; when the window regains focus, after a
// run (which writes netlists and logs beside its design), and before a save,
// the file is looked at again. A file touched but not changed is no change;
// a changed file reloads a document without unsaved changes and asks for
// one with them.
import { choose } from "../dialogs/modal";
import { notify } from "../dialogs/toasts";
import * as host from "../host/host";
import { fileName } from "../host/paths";
import { schematicFromDoc } from "../schematic/records";
import type { EditorDocument } from "../documents/document";
import { NetlistDocument, readNetlistFile, type NetlistFile } from "../netlist/document";
import { SchematicDocument } from "../schematic/document";
import { workspace, type Workspace } from "../documents/workspace";

interface Stat {
  exists: boolean;
  modified: number | null;
}
interface Known {
  path: string;
  modified: number | null;
  /** Told the user already: not asked again until the file changes once more. */
  told: number | null | "deleted";
}

const known = new WeakMap<EditorDocument, Known>();

async function statOf(paths: string[]): Promise<Stat[]> {
  const answer = await host.engineApi.filesStat(paths);
  if (!Array.isArray(answer) || answer.length !== paths.length) throw new Error("files_stat answered no list");
  return answer.map((a) => ({ exists: !!a?.exists, modified: typeof a?.modified === "number" ? a.modified : null }));
}

function watched(d: EditorDocument): d is NetlistDocument | SchematicDocument {
  return !!d.path && (d instanceof NetlistDocument || (d instanceof SchematicDocument && !d.block));
}

/** Remembers the file of a document as it is now: after it was opened, reloaded or saved. */
export async function noteDiskState(doc: EditorDocument): Promise<void> {
  if (!watched(doc)) return;
  const path = doc.path!;
  try {
    const [st] = await statOf([path]);
    known.set(doc, { path, modified: st.exists ? st.modified : null, told: null });
  } catch {
    // Unknown: the next check takes the file as it then is.
  }
}

type OnDisk = { netlist: NetlistFile } | { schematic: Record<string, unknown> };

/** What a document's file now holds, read as opening it reads it. */
async function readOnDisk(doc: NetlistDocument | SchematicDocument): Promise<OnDisk> {
  const path = doc.path!;
  if (doc instanceof SchematicDocument) return { schematic: await host.engineApi.openSchematic(path) };
  return { netlist: await readNetlistFile(path) };
}

/** The file holds what the document holds: only its time changed. */
async function holdsSame(doc: NetlistDocument | SchematicDocument, disk: OnDisk): Promise<boolean> {
  // A read-only text holds its long lines cut; an editable one holds them whole.
  if ("netlist" in disk) return doc instanceof NetlistDocument && (doc.readOnly ? disk.netlist.text : disk.netlist.whole) === doc.text;
  if (!(doc instanceof SchematicDocument)) return false;
  const [theirs, ours] = await Promise.all([host.engineApi.schematicText(disk.schematic), host.engineApi.schematicText(doc.doc)]);
  return theirs === ours;
}

async function replaceWith(doc: NetlistDocument | SchematicDocument, disk: OnDisk): Promise<void> {
  if (doc instanceof NetlistDocument && "netlist" in disk) doc.reload(disk.netlist);
  else if (doc instanceof SchematicDocument && "schematic" in disk) {
    doc.session.commit(schematicFromDoc(disk.schematic), "Reload from disk");
    doc.session.saved();
  }
  await noteDiskState(doc);
}

/** Reads a document's file again, replacing what the window holds. */
export async function reloadFromDisk(doc: NetlistDocument | SchematicDocument): Promise<void> {
  await replaceWith(doc, await readOnDisk(doc));
}

/** Looks at the file of every open document and says what changed behind the window. */
export async function checkDiskChanges(ws: Workspace = workspace): Promise<void> {
  const docs = ws.allDocs().filter(watched);
  if (!docs.length) return;
  let stats: Stat[];
  try {
    stats = await statOf(docs.map((d) => d.path!));
  } catch {
    return;
  }
  for (let i = 0; i < docs.length; i++) {
    const doc = docs[i];
    const st = stats[i];
    const k = known.get(doc);
    if (!k || k.path !== doc.path) {
      known.set(doc, { path: doc.path!, modified: st.exists ? st.modified : null, told: null });
      continue;
    }
    const name = fileName(doc.path!);
    if (!st.exists) {
      if (k.told === "deleted") continue;
      k.told = "deleted";
      // A read-only tab cannot be saved to create it again.
      notify(doc.readOnly ? `${name} was deleted on disk.` : `${name} was deleted on disk; saving creates it again.`, { kind: "warn", duration: 8000 });
      continue;
    }
    if (st.modified === k.modified || st.modified === k.told) continue;
    const failed = (e: unknown) => notify(`Couldn't reload ${name}: ${e instanceof Error ? e.message : String(e)}`, { kind: "error" });
    let disk: OnDisk | Error;
    try {
      disk = await readOnDisk(doc);
      if (await holdsSame(doc, disk)) {
        k.modified = st.modified;
        continue;
      }
    } catch (e) {
      disk = e instanceof Error ? e : new Error(String(e));
    }
    k.told = st.modified;
    if (!doc.isDirty) {
      // Nothing of the user's to lose: the tab shows the file as it now is.
      if (disk instanceof Error) failed(disk);
      else if (ws.docs.has(doc.id)) await replaceWith(doc, disk).catch(failed);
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
    await reloadFromDisk(doc).catch(failed);
  }
}

/**
 * Asks before a save would replace a file newer than the one the document
 * was read from, or create again a file that was deleted; true to go on.
 */
export async function confirmOverwrite(doc: EditorDocument, path: string): Promise<boolean> {
  const k = known.get(doc);
  if (!watched(doc) || !k || k.path !== path) return true;
  let st: Stat;
  try {
    [st] = await statOf([path]);
  } catch {
    return true;
  }
  const name = fileName(path);
  if (!st.exists) {
    if (k.modified === null) return true;
    const answer = await choose("Deleted on disk", `${name} was deleted on disk. Save it again?`, [
      { key: "cancel", label: "Cancel" },
      { key: "save", label: "Save", primary: true },
    ], "cancel");
    return answer === "save";
  }
  if (st.modified === k.modified) return true;
  const answer = await choose(
    "Changed on disk",
    `${name} changed on disk since it was read. Replace it with yours?`,
    [
      { key: "cancel", label: "Cancel" },
      { key: "save", label: "Replace", primary: true },
    ],
    "cancel",
  );
  return answer === "save";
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
    } while (again);
  };
  checking = run().finally(() => (checking = null));
  return checking;
}

/** Checks the open documents' files whenever the window regains focus; returns the remover. */
export function watchDiskOnFocus(ws: Workspace = workspace): () => void {
  const onFocus = () => void checkDiskSoon(ws);
  window.addEventListener("focus", onFocus);
  return () => window.removeEventListener("focus", onFocus);
}
