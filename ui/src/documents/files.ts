// Creating, opening, saving and closing documents.
import { extOf, track } from "../analytics/analytics";
import { choose } from "../dialogs/modal";
import { notify } from "../dialogs/toasts";
import * as host from "../host/host";
import { dirName, extName, fileName, replaceExt } from "../host/paths";
import { expandPath, pushRecentFile, removeRecentFile, settings, updateSettings, userSymbolDir } from "../settings/settings";
import { openStamped } from "./current";
import { DEMO_RC } from "./demo";
import type { EditorDocument } from "./document";
import { createDocument, createDocumentNow, kindForPath, type DocumentTypes } from "./kinds";
import { workspace, type Workspace } from "./workspace";

export const OPEN_FILTERS: host.FileFilter[] = [
  { name: "All supported", extensions: ["asc", "asy", "raw", "plt", "cir", "net", "sp", "spi", "spice", "txt", "lib", "sub", "inc", "mod", "log"] },
  { name: "Schematics (*.asc)", extensions: ["asc"] },
  { name: "Symbols (*.asy)", extensions: ["asy"] },
  { name: "Waveforms (*.raw)", extensions: ["raw"] },
  { name: "Plot settings (*.plt)", extensions: ["plt"] },
  { name: "Netlists (*.cir, *.net, *.sp)", extensions: ["cir", "net", "sp", "spi", "spice", "txt"] },
  { name: "Model libraries (*.lib, *.sub, *.inc)", extensions: ["lib", "sub", "inc", "mod"] },
  { name: "Logs (*.log)", extensions: ["log"] },
  { name: "All files", extensions: ["*"] },
];

function message(e: unknown): string {
  return e instanceof Error ? e.message : String(e);
}

/** How the shell watches files behind open documents (app/diskState.ts); until it does, saves ask nothing. */
export const diskHooks: {
  noteDiskState: (doc: EditorDocument) => Promise<void>;
  confirmOverwrite: (doc: EditorDocument, path: string) => Promise<boolean>;
  /** Looks for files changed behind the open documents (after a run wrote some). */
  checkChanges: () => Promise<void>;
} = { noteDiskState: async () => {}, confirmOverwrite: async () => true, checkChanges: async () => {} };

/** Writes a document to its file without asking, noting the file as written, so it reads as no change behind the window. */
export async function saveNoted(doc: EditorDocument, path: string): Promise<void> {
  await doc.save(path);
  await diskHooks.noteDiskState(doc);
}

/** Builds (without showing) the document for a file by its extension. */
export function createController(path: string): Promise<EditorDocument> {
  return kindForPath(path).open(path);
}

/** Opens a file as a document, or shows it when it is already open. */
export async function openPath(path: string, ws: Workspace = workspace): Promise<EditorDocument | null> {
  const key = extName(path) === ".plt" ? replaceExt(path, ".raw") : path;
  const open = ws.findByPath(key);
  if (open) {
    ws.activate(open.id);
    return open;
  }
  try {
    const { doc, held } = await openStamped(path, createController);
    // Another request may have opened the same file meanwhile.
    const again = ws.findByPath(doc.path ?? key);
    if (again) {
      doc.dispose();
      ws.activate(again.id);
      return again;
    }
    ws.open(doc);
    if (!held) void diskHooks.noteDiskState(doc);
    pushRecentFile(path);
    track("file_opened", { ext: extOf(path) });
    if (await doc.isShippedLibraryFile) {
      notify(`${doc.title} is a bundled symbol: Save offers to save a copy to your symbols.`, { duration: 5000 });
    }
    return doc;
  } catch (e) {
    track("file_open_failed", { ext: extOf(path) });
    notify(`Couldn't open ${fileName(path)}: ${message(e)}`, { kind: "error" });
    let exists = true;
    try {
      exists = await host.fileExists(path);
    } catch {
      exists = true;
    }
    if (!exists) removeRecentFile(path);
    return null;
  }
}

export async function openWithDialog(ws: Workspace = workspace): Promise<void> {
  const paths = await host.openDialog({ title: "Open", filters: OPEN_FILTERS, multiple: true });
  for (const p of paths ?? []) await openPath(p, ws);
}

export async function newSchematic(ws: Workspace = workspace): Promise<DocumentTypes["schematic"]> {
  const doc = await createDocument("schematic");
  ws.open(doc);
  // An empty sheet is ready to draw on.
  doc.session.editor.startWire();
  track("document_created", { kind: "schematic" });
  return doc;
}

export function newSymbol(ws: Workspace = workspace): DocumentTypes["symbol"] {
  const doc = createDocumentNow("symbol");
  ws.open(doc);
  return doc;
}

export function newNetlist(ws: Workspace = workspace): DocumentTypes["netlist"] {
  const doc = createDocumentNow("netlist");
  ws.open(doc);
  track("document_created", { kind: "netlist" });
  return doc;
}

export async function openExample(ws: Workspace = workspace): Promise<DocumentTypes["schematic"]> {
  const doc = await createDocument("schematic", DEMO_RC);
  const active = ws.activeDoc();
  if (active?.kind === "schematic" && !active.path && !active.isDirty && active.isBlank) ws.close(active.id);
  doc.suggestedName = "demo_rc.asc";
  ws.open(doc);
  return doc;
}

function normFolder(p: string): string {
  return expandPath(p).replace(/\\/g, "/").replace(/\/+$/, "").toLowerCase();
}

export async function saveDoc(doc: EditorDocument, saveAs = false): Promise<boolean> {
  const filters = doc.saveFilters;
  if (!filters) {
    notify(`${doc.title} can't be saved`, { kind: "warn" });
    return false;
  }
  const shipped = !!doc.path && (await doc.isShippedLibraryFile);
  if (shipped && !saveAs) {
    const answer = await choose(
      "Bundled symbol",
      `${doc.title} is part of Velmora's bundled library, which isn't changed in place. Save a copy to your symbols? The copy is used instead of the bundled symbol.`,
      [
        { key: "cancel", label: "Cancel" },
        { key: "copy", label: "Save a copy to my symbols", primary: true },
      ],
      "cancel",
    );
    if (answer !== "copy") return false;
  }
  let path = doc.path;
  if (!path || saveAs || shipped) {
    const title = shipped ? "Save a copy to my symbols" : saveAs ? "Save As" : "Save";
    const defaultPath = shipped ? `${userSymbolDir()}/${doc.title}` : (doc.path ?? doc.suggestedName ?? doc.title);
    const chosen = await host.saveDialog({ title, filters, defaultPath });
    if (!chosen) return false;
    path = chosen;
    if (!extName(path) && filters[0]?.extensions[0] && filters[0].extensions[0] !== "*") path += "." + filters[0].extensions[0];
    if (await host.engineApi.isShippedLibrary(path)) {
      notify("That folder is Velmora's bundled library; choose a folder of your own.", { kind: "warn" });
      return false;
    }
  }
  // Another program's change to the file is never replaced without asking.
  if (!(await diskHooks.confirmOverwrite(doc, path))) return false;
  try {
    await saveNoted(doc, path);
  } catch (e) {
    notify(`Save failed: ${message(e)}`, { kind: "error" });
    return false;
  }
  pushRecentFile(path);
  track("file_saved", { ext: extOf(path), save_as: saveAs, library_copy: shipped });
  if (shipped) {
    const folder = dirName(path);
    const paths = settings.get().symbolPaths;
    if (!paths.some((p) => normFolder(p) === normFolder(folder))) updateSettings({ symbolPaths: [...paths, folder] });
    notify(`Saved a copy: ${path}`, { kind: "success", duration: 4000 });
  } else {
    notify(`Saved ${fileName(path)}`, { kind: "success", duration: 1800 });
  }
  return true;
}

export async function deleteResultsOf(doc: EditorDocument, ws: Workspace = workspace): Promise<string[]> {
  if ((doc.kind !== "schematic" && doc.kind !== "netlist") || !doc.path) return [];
  const raw = replaceExt(doc.path, ".raw").toLowerCase();
  const opRaw = replaceExt(doc.path, ".op.raw").toLowerCase();
  const busy = ws.allDocs().some(
    (d) => d !== doc && (d.path === doc.path || (d.kind === "waveform" && !!d.path && [raw, opRaw].includes(d.path.toLowerCase()))),
  );
  if (busy) return [];
  try {
    return await host.deleteSimOutputs(doc.path);
  } catch {
    return [];
  }
}

/** The unsaved-changes question for a document: false when the user cancels or the save fails. */
export async function settleUnsaved(doc: EditorDocument): Promise<boolean> {
  if (!doc.isDirty) return true;
  const answer = await choose(
    "Unsaved changes",
    `Save changes to ${doc.title} before closing?`,
    [
      { key: "discard", label: "Don't save", danger: true },
      { key: "cancel", label: "Cancel" },
      { key: "save", label: "Save", primary: true },
    ],
    "cancel",
  );
  if (answer === "cancel") return false;
  return answer !== "save" || (await saveDoc(doc));
}

export async function closeDoc(doc: EditorDocument, ws: Workspace = workspace): Promise<boolean> {
  if (!(await settleUnsaved(doc))) return false;
  ws.close(doc.id);
  if (settings.get().deleteRawOnClose) void deleteResultsOf(doc, ws);
  return true;
}

export async function closeAll(ws: Workspace = workspace): Promise<boolean> {
  for (const doc of ws.allDocs()) {
    if (!(await closeDoc(doc, ws))) return false;
  }
  return true;
}

