// The recent files as the home page and the File view list them.
import { extName, fileName } from "../host/paths";
import { normalPath, recentDisplayNames, recentList } from "../menus/recent";

export interface RecentRow {
  path: string;
  name: string;
  display: string;
  pinned: boolean;
}

/** Unsaved designs live in the scratch folder and are no recent files of the user's. */
export function isScratchFile(path: string): boolean {
  return /(^|\/)Velmora\/untitled-[^/]*\//.test(normalPath(path));
}

/** The home page's two tables: pinned, then the rest, 16 in all. */
export function homeTables(recent: string[], pinned: string[]): { pinned: RecentRow[]; recent: RecentRow[] } {
  const list = recentList(recent, pinned).filter((p) => !isScratchFile(p)).slice(0, 16);
  const names = recentDisplayNames(list);
  const pinnedNorm = new Set(pinned.map(normalPath));
  const rows = list.map((p, i) => ({ path: p, name: fileName(p), display: names[i], pinned: pinned.includes(p) }));
  return {
    pinned: rows.filter((r) => r.pinned),
    recent: rows.filter((r) => !r.pinned && !pinnedNorm.has(normalPath(r.path))),
  };
}

/** The File view's list: pinned first, display names telling equal names apart. */
export function fileViewRows(recent: string[], pinned: string[]): RecentRow[] {
  const list = recentList(recent, pinned);
  const names = recentDisplayNames(list);
  return list.map((p, i) => ({ path: p, name: fileName(p), display: names[i], pinned: pinned.includes(p) }));
}

/** Which icon a recent file shows: schematic, symbol, waveform or text. */
export function recentKind(path: string): "schematic" | "symbol" | "waveform" | "log" | "text" {
  const ext = extName(path);
  if (ext === ".asc") return "schematic";
  if (ext === ".asy") return "symbol";
  if (ext === ".raw" || ext === ".plt") return "waveform";
  if (ext === ".log") return "log";
  return "text";
}
