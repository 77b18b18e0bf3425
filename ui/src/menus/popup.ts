// The menu tables shown as in-page popup menus.
import { isChecked } from "../commands/registry";
import { showPopupMenu, type MenuEntry as PopupEntry } from "../dialogs/popup";
import { openPath } from "../documents/files";
import { clearRecent, currentRecent, recentDisplayNames } from "./recent";
import { contextMenu, pruneMenu, type ContextMenuKind, type MenuEntry } from "./tables";

const NATIVE_COMMANDS: Record<string, [string, string]> = { cut: ["cut", "Cut"], copy: ["copy", "Copy"], paste: ["paste", "Paste"], selectAll: ["selectAll", "Select All"] };

function recentSubmenu(): PopupEntry {
  const { paths, pinned } = currentRecent();
  const names = recentDisplayNames(paths);
  const items: PopupEntry[] = paths.map((p, i) => ({ id: `recent:${p}`, label: (pinned.has(p) ? "• " : "") + names[i], run: () => openPath(p) }));
  if (paths.length) items.push({ separator: true });
  items.push({ id: "recent:clear", label: "Clear Recent", enabled: paths.length > 0, run: clearRecent });
  return { label: "Open Recent", submenu: items, enabled: true };
}

export function toPopupEntries(entries: MenuEntry[]): PopupEntry[] {
  return pruneMenu(entries).flatMap((x): PopupEntry[] => {
    if ("separator" in x) return [{ separator: true }];
    if ("command" in x) return [{ command: x.command, label: x.label, checked: isChecked(x.command) }];
    if ("submenu" in x) return [{ label: x.submenu, submenu: toPopupEntries(x.items) }];
    if ("recent" in x) return [recentSubmenu()];
    if ("native" in x) {
      const [verb, label] = NATIVE_COMMANDS[x.native];
      return [{ label, run: () => document.execCommand(verb) }];
    }
    return [];
  });
}

export function showContextMenu(x: number, y: number, kind: ContextMenuKind): void {
  const labels: Record<ContextMenuKind, string> = { workspace: "Workspace", tab: "Tab", recent: "Recent file" };
  showPopupMenu(x, y, toPopupEntries(contextMenu(kind)), { label: labels[kind] });
}
