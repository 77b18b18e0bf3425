// Documents in windows of their own: a floating window loads the same page
// with the document's path in its address; docking back hands the path to
// the main window. Documents travel only as saved files.
import type { EditorDocument } from "../documents/document";
import { workspace } from "../documents/workspace";
import { fileName } from "../host/paths";
import { closeWindow, createWebviewWindow, emitTo, listen } from "../host/calls";

/** The floated document's path when this page is a floating window (the address does not change). */
export const floatPath = (): string | null => (typeof location === "undefined" ? null : new URLSearchParams(location.search).get("float"));
export const isFloating = (): boolean => floatPath() !== null;

let counter = 0;

/** A window label no other float of this window has, even within one millisecond. */
export function floatLabel(now: number = Date.now()): string {
  return `float-${Math.floor(now)}-${++counter}`;
}

export function floatOptions(path: string, label: string = floatLabel()) {
  return { label, url: "index.html?float=" + encodeURIComponent(path), title: `${fileName(path)} - Velmora`, width: 1100, height: 760 };
}

export type SaveFlow = (doc: EditorDocument) => Promise<boolean>;

/** Saves when needed, closes the document here and opens its window. */
export async function floatDocument(doc: EditorDocument, save: SaveFlow): Promise<boolean> {
  if ((!doc.path || doc.isDirty) && !(await save(doc))) return false;
  const path = doc.path;
  if (!path) return false;
  workspace.close(doc.id);
  try {
    await createWebviewWindow(floatOptions(path));
  } catch (e) {
    console.warn("floating window failed", e);
  }
  return true;
}

/** Hands the path back to the main window and closes this one. */
export async function dockBack(path: string): Promise<void> {
  await emitTo("main", "ostrel:dock", path);
  await closeWindow();
}

/** The floating window's document, saved first when it has changes; false when that was cancelled. */
export async function dockActive(save: SaveFlow): Promise<boolean> {
  const doc = workspace.activeDoc();
  if (doc?.isDirty && !(await save(doc))) return false;
  const path = doc?.path ?? floatPath();
  if (!path) return false;
  await dockBack(path);
  return true;
}

/** The main window opens every document docked back to it. */
export function listenForDocking(open: (path: string) => unknown): () => void {
  return listen("ostrel:dock", (payload) => {
    if (typeof payload === "string" && payload) void open(payload);
  });
}
