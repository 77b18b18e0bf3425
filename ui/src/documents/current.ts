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
 * Opens a document of a file holding the stamp the file had before it was
 * read, so that a change while it is read shows at the next look. `held` is
 * false when no stamp could be taken or the document took another path.
 */
export async function openStamped<T extends EditorDocument>(path: string, open: (path: string) => Promise<T>): Promise<{ doc: T; held: boolean }> {
  const stamp = await fileStamps([path]).then(([s]) => s, () => undefined);
  const doc = await open(path);
  const held = stamp !== undefined && doc.path === path;
  if (held) holdStamp(doc, path, stamp);
  return { doc, held };
}

/** What a file of a document is now against what was read of it. */
export interface Currentness {
  /** Still the version read (true too when no stamp was ever taken: nothing read can be told apart). */
  current: boolean;
  held: FileStamp | null | undefined;
  now: FileStamp | null;
}

/** The answer for many documents' files at once: one question to the engine. */
export async function currentness(files: { doc: EditorDocument; path: string }[]): Promise<Currentness[]> {
  const now = await fileStamps(files.map((f) => f.path));
  return files.map((f, i) => {
    const held = heldStamp(f.doc, f.path);
    return { current: held === undefined || sameStamp(held, now[i]), held, now: now[i] };
  });
}

/** Whether the document's file (or another of its files) is still the version it was read with. */
export async function isCurrent(doc: EditorDocument, path: string | null = doc.path): Promise<boolean> {
  if (!path) return true;
  const [answer] = await currentness([{ doc, path }]);
  return answer.current;
}
