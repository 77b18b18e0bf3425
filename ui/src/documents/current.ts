// Whether what a document holds of its files is still what the files hold:
// every document keeps, per file it was read from or written to, the stamp
// the file had then, and asks here before trusting what it holds (the disk
// watcher, the overwrite check before a save, the recovery of unsaved work,
// the results loader). One answer for every kind of document.
import { sameStamp, type FileStamp } from "../host/fileStamp";
import { fileStamps } from "../host/host";
import type { EditorDocument } from "./document";

const held = new WeakMap<EditorDocument, Map<string, FileStamp | null>>();

/** Keeps the stamp a document's file had when it was read or written (null: there was no file). */
export function holdStamp(doc: EditorDocument, path: string, stamp: FileStamp | null): void {
  let m = held.get(doc);
  if (!m) held.set(doc, (m = new Map()));
  m.set(path, stamp);
}

/**
 * The stamp held for a file of a document: the one its data carry (results
 * read with their stamp) or the one kept when it was read or written;
 * undefined when none was ever taken.
 */
export function heldStamp(doc: EditorDocument, path: string | null = doc.path): FileStamp | null | undefined {
  if (!path) return undefined;
  if (path === doc.path && doc.dataStamp !== undefined) return doc.dataStamp;
  return held.get(doc)?.get(path);
}

/** Takes and keeps the stamps of a document's files as they are now (after it was opened, reloaded or saved). */
export async function noteStamps(doc: EditorDocument, paths: string[]): Promise<void> {
  const now = await fileStamps(paths);
  paths.forEach((p, i) => holdStamp(doc, p, now[i]));
}

/**
 * Whether the document's file (or another of its files) is still the
 * version it was read with; a file whose stamp was never taken counts as
 * current, as nothing read from it can be told apart.
 */
export async function isCurrent(doc: EditorDocument, path: string | null = doc.path): Promise<boolean> {
  const was = heldStamp(doc, path);
  if (!path || was === undefined) return true;
  const [now] = await fileStamps([path]);
  return sameStamp(was, now);
}

/** The same for many documents' files at once: one question to the engine. */
export async function currentness(files: { doc: EditorDocument; path: string }[]): Promise<{ current: boolean; now: FileStamp | null }[]> {
  const now = await fileStamps(files.map((f) => f.path));
  return files.map((f, i) => {
    const was = heldStamp(f.doc, f.path);
    return { current: was === undefined || sameStamp(was, now[i]), now: now[i] };
  });
}
