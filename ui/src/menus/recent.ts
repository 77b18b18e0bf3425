// The recent-files list as every menu, the File view and the home page show it.
import { removeRecentFile, settings, updateSettings } from "../settings/settings";

/** Backslashes as slashes, runs of slashes as one, no trailing slash. */
export function normalPath(path: string): string {
  return path.replace(/\\/g, "/").replace(/\/+/g, "/").replace(/(.)\/+$/, "$1");
}

/** Pinned files that are recent first (pinned order), then the rest; each file once. */
export function recentList(recent: string[], pinned: string[]): string[] {
  const seen = new Set<string>();
  const out: string[] = [];
  const add = (p: string) => {
    const n = normalPath(p);
    if (seen.has(n)) return;
    seen.add(n);
    out.push(p);
  };
  const inRecent = new Set(recent.map(normalPath));
  for (const p of pinned) if (inRecent.has(normalPath(p))) add(p);
  for (const p of recent) add(p);
  return out;
}

const parts = (p: string) => normalPath(p).split("/");

/** File names, with the fewest parent folders that tell apart files of the same name. */
export function recentDisplayNames(paths: string[]): string[] {
  const split = paths.map(parts);
  const last = split.map((s) => (s[s.length - 1] ?? "").toLowerCase());
  return split.map((s, i) => {
    const name = s[s.length - 1] ?? "";
    const others = split.filter((_, j) => j !== i && last[j] === last[i]);
    if (!others.length) return name;
    const parents = s.slice(0, -1);
    const tail = (list: string[], n: number) => list.slice(0, -1).slice(-n).join("/").toLowerCase();
    let n = 1;
    while (n < parents.length && others.some((o) => tail(o, n) === tail(s, n))) n++;
    const shown = parents.slice(-n).join("/");
    return `${name} — ${shown || "/"}`;
  });
}

/** The path with the home folder written as ~. */
export function homeRelative(path: string, home: string | null | undefined): string {
  const p = normalPath(path);
  const h = home ? normalPath(home) : "";
  if (h && h !== "/" && (p === h || p.startsWith(h + "/"))) return "~" + p.slice(h.length);
  return p || "/";
}

const MONTHS = ["Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"];

/** "Today 9:05", "Yesterday 17:40", "Mar 5" or "Mar 5, 2024". */
export function recentDate(time: Date | number, now: Date | number = Date.now()): string {
  const t = new Date(time);
  const n = new Date(now);
  const midnight = (d: Date) => new Date(d.getFullYear(), d.getMonth(), d.getDate()).getTime();
  const days = Math.round((midnight(n) - midnight(t)) / 86_400_000);
  const clock = `${t.getHours()}:${String(t.getMinutes()).padStart(2, "0")}`;
  if (days === 0) return `Today ${clock}`;
  if (days === 1) return `Yesterday ${clock}`;
  const day = `${MONTHS[t.getMonth()]} ${t.getDate()}`;
  return t.getFullYear() === n.getFullYear() ? day : `${day}, ${t.getFullYear()}`;
}

export function togglePinned(path: string): void {
  const pinned = settings.get().pinnedRecent;
  updateSettings({ pinnedRecent: pinned.includes(path) ? pinned.filter((p) => p !== path) : [...pinned, path] });
}

export function removeRecent(path: string): void {
  removeRecentFile(path);
}

export function clearRecent(): void {
  const s = settings.get();
  updateSettings({ recentFiles: s.recentFiles.filter((p) => s.pinnedRecent.includes(p)) });
}

/** The recent list as settings hold it now. */
export function currentRecent(): { paths: string[]; pinned: Set<string> } {
  const s = settings.get();
  return { paths: recentList(s.recentFiles, s.pinnedRecent), pinned: new Set(s.pinnedRecent) };
}
