// A file's identity as the engine reads it (device, inode, size, modification
// time in nanoseconds, each as decimal text: 64-bit numbers do not fit a
// script number). What the page keeps of a file is kept with the stamp the
// file had when it was read; a rewrite in place, a replacement by rename and
// a copy that keeps the time (`cp -p`, `rsync -t`) all give another stamp.
// host.ts asks the engine for them (fileStamps).
export interface FileStamp {
  dev: string;
  ino: string;
  size: string;
  mtime_ns: string;
}

const FIELDS = ["dev", "ino", "size", "mtime_ns"] as const;

/** A stamp from an engine answer; none for a missing file or what is no stamp. */
export function parseStamp(v: unknown): FileStamp | null {
  if (!v || typeof v !== "object") return null;
  const o = v as Record<string, unknown>;
  if (!FIELDS.every((k) => typeof o[k] === "string" && /^-?\d+$/.test(o[k] as string))) return null;
  return { dev: o.dev as string, ino: o.ino as string, size: o.size as string, mtime_ns: o.mtime_ns as string };
}

/**
 * Whether what was read with stamp `held` is still the file's version `now`
 * (null: no file). A file that is gone is never current; one that was missing
 * when read is current only while it is still missing.
 */
export function sameStamp(held: FileStamp | null, now: FileStamp | null): boolean {
  if (!now) return !held;
  return !!held && FIELDS.every((k) => held[k] === now[k]);
}
