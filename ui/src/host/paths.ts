// Path helpers: both "/" and "\" separate folders.

function lastSep(path: string): number {
  return Math.max(path.lastIndexOf("/"), path.lastIndexOf("\\"));
}

export function dirName(path: string): string {
  const i = lastSep(path);
  return i <= 0 ? path : path.slice(0, i);
}

export function fileName(path: string): string {
  return path.slice(lastSep(path) + 1);
}

/** Lower-case extension with its dot, or "" (a leading dot starts no extension). */
export function extName(path: string): string {
  const name = fileName(path);
  const dot = name.lastIndexOf(".");
  return dot > 0 ? name.slice(dot).toLowerCase() : "";
}

export function replaceExt(path: string, ext: string): string {
  const name = fileName(path);
  const dot = name.lastIndexOf(".");
  if (dot > 0) return path.slice(0, path.length - name.length + dot) + ext;
  return path + ext;
}

/** Paths compare as the file system does: on Linux, case matters. */
export function samePath(a: string | null | undefined, b: string | null | undefined): boolean {
  return !!a && !!b && a === b;
}
