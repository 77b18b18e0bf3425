// The desktop program's menu bar: built from the menu tables for the active
// document, rebuilt only when what it shows changed, and every native
// resource of a replaced bar released.
import { isMac, menuShortcut } from "../commands/bindings";
import { runCommand } from "../commands/dispatch";
import { labelWithKey } from "../commands/keys";
import { getCommand, isChecked, isEnabled } from "../commands/registry";
import { anyModalOpen } from "../dialogs/modal";
import { openPath } from "../documents/files";
import { workspace } from "../documents/workspace";
import { listen, menuShell, type MenuShell } from "../host/calls";
import { isTextField } from "../commands/fields";
import { IdleTask } from "../settings/idle";
import { settings } from "../settings/settings";
import { clearRecent, currentRecent, recentDisplayNames } from "./recent";
import { commandIds, menuBar, pruneMenuBar, type MenuContext, type MenuEntry } from "./tables";

/** What one native item is made of, before the shell makes it. */
export interface NativeNode {
  kind: "Submenu" | "MenuItem" | "Check" | "Predefined";
  id?: string;
  text?: string;
  accelerator?: string;
  enabled?: boolean;
  checked?: boolean;
  item?: string;
  items?: NativeNode[];
}

type Action = () => void;

const CLIPBOARD_ACCELERATORS = new Set(["CmdOrCtrl+C", "CmdOrCtrl+X", "CmdOrCtrl+V"]);
const FIELD_KEYS: Record<string, string> = { "Ctrl+Z": "undo", "Ctrl+Shift+Z": "redo", "Ctrl+Y": "redo", "Ctrl+A": "selectAll" };
const PREDEFINED: Record<string, string> = { cut: "Cut", copy: "Copy", paste: "Paste", selectAll: "SelectAll" };

function menuContext(): MenuContext | null {
  return (workspace.activeDoc()?.context as MenuContext | undefined) ?? null;
}

// The tables are fixed per context; only their states change.
const tableCache = new Map<string, { ids: string[] }>();
function tableIds(ctx: MenuContext | null): string[] {
  const k = ctx ?? "global";
  let hit = tableCache.get(k);
  if (!hit) tableCache.set(k, (hit = { ids: menuBar(ctx).flatMap((m) => commandIds(m.items)) }));
  return hit.ids;
}

/** Everything the native bar shows, as one text: equal texts, equal bars. */
export function menuSignature(): string {
  const ctx = menuContext();
  const docs = workspace
    .allDocs()
    .map((d) => `${d.id}:${d.title}:${d.isDirty ? 1 : 0}`)
    .join(",");
  let states = "";
  for (const id of tableIds(ctx)) {
    if (!getCommand(id)) states += "x";
    else states += (isEnabled(id) ? "1" : "0") + (isChecked(id) ? "1" : "0");
  }
  return [ctx ?? "global", settings.version, docs, workspace.activeDoc()?.id ?? "", states].join("|");
}

/** Runs a chosen command item as the menu promises. */
function commandAction(id: string, key: string | null, refresh: () => void): Action {
  return () => {
    const verb = key ? FIELD_KEYS[key] : undefined;
    if (verb && isTextField(document.activeElement)) {
      document.execCommand(verb);
      return;
    }
    if (anyModalOpen() && id !== "app.settings") return;
    runCommand(id);
    refresh();
  };
}

/** The native tree of the active document's menu bar, and what each item id does. */
export function nativeTree(refresh: () => void = () => {}): { nodes: NativeNode[]; actions: Map<string, Action> } {
  const ctx = menuContext();
  const keyCtx = ctx ?? "global";
  const actions = new Map<string, Action>();
  let serial = 0;
  const convert = (entries: MenuEntry[]): NativeNode[] =>
    entries.flatMap((x): NativeNode[] => {
      if ("separator" in x) return [{ kind: "Predefined", item: "Separator" }];
      if ("native" in x) return [{ kind: "Predefined", item: PREDEFINED[x.native] }];
      if ("submenu" in x) return [{ kind: "Submenu", text: x.submenu, items: convert(x.items) }];
      if ("recent" in x) return [recentNode(actions, refresh)];
      if ("windowList" in x) return windowItems(actions);
      const c = getCommand(x.command)!;
      const { key, accelerator } = menuShortcut(x.command, keyCtx);
      const id = `c${++serial}:${x.command}`;
      actions.set(id, commandAction(x.command, key, refresh));
      const checked = isChecked(x.command);
      const node: NativeNode = {
        kind: checked === undefined ? "MenuItem" : "Check",
        id,
        text: labelWithKey(x.label ?? c.title, key, isMac),
        enabled: isEnabled(x.command),
      };
      if (accelerator && !CLIPBOARD_ACCELERATORS.has(accelerator)) node.accelerator = accelerator;
      if (checked !== undefined) node.checked = checked;
      return [node];
    });
  const nodes = pruneMenuBar(menuBar(ctx)).map((m): NativeNode => ({ kind: "Submenu", text: m.label, items: convert(m.items) }));
  return { nodes, actions };
}

function recentNode(actions: Map<string, Action>, refresh: () => void): NativeNode {
  const { paths, pinned } = currentRecent();
  const names = recentDisplayNames(paths);
  const items: NativeNode[] = paths.map((p, i) => {
    const id = `recent:${i}`;
    actions.set(id, () => void openPath(p));
    return { kind: "MenuItem", id, text: names[i] + (pinned.has(p) ? "  (pinned)" : "") };
  });
  if (paths.length) items.push({ kind: "Predefined", item: "Separator" });
  actions.set("recent:clear", () => {
    clearRecent();
    refresh();
  });
  items.push({ kind: "MenuItem", id: "recent:clear", text: "Clear Recent", enabled: paths.length > 0 });
  return { kind: "Submenu", text: "Open Recent", items };
}

function windowItems(actions: Map<string, Action>): NativeNode[] {
  const active = workspace.activeDoc()?.id;
  return workspace.allDocs().map((d, i) => {
    const id = `window:${d.id}`;
    actions.set(id, () => workspace.activate(d.id));
    return { kind: "Check", id, text: `${i + 1} ${d.title}${d.isDirty ? " •" : ""}`, checked: d.id === active };
  });
}

export type { MenuShell };

type Ref = [number, string];

/** The options of a node with its items inline, as one menu|new takes them. */
function inline(node: NativeNode): Record<string, unknown> {
  const { items, ...options } = node;
  return items ? { ...options, items: items.map(inline) } : options;
}

/**
 * Makes a top-level submenu in one call, then learns the ids of the items
 * made inside it by listing each submenu; every rid goes into made, parents
 * before their items.
 */
async function make(shell: MenuShell, node: NativeNode, made: number[]): Promise<Ref> {
  const { kind, ...rest } = inline(node) as { kind: string };
  const [rid] = await shell.invoke<[number, string]>("plugin:menu|new", { kind, options: rest });
  made.push(rid);
  const walk = async (r: number): Promise<void> => {
    const refs = await shell.invoke<Ref[]>("plugin:menu|items", { rid: r });
    made.push(...refs.map((x) => x[0]));
    await Promise.all(refs.filter((x) => x[1] === "Submenu").map((x) => walk(x[0])));
  };
  if (node.items?.length) await walk(rid);
  return [rid, kind];
}

/**
 * Installs menu bars in the shell. Keeps the resource ids of what it
 * installed, and releases all of them, parents first, once replaced.
 */
export class NativeMenuInstaller {
  private owned: number[] = [];
  constructor(private shell: MenuShell) {}

  async install(nodes: NativeNode[]): Promise<void> {
    const made: number[] = [];
    let bar: number | null = null;
    try {
      const refs = await Promise.all(nodes.map((n) => make(this.shell, n, made)));
      [bar] = await this.shell.invoke<[number, string]>("plugin:menu|new", { kind: "Menu", options: { items: refs } });
      const replaced = await this.shell.invoke<Ref | null>("plugin:menu|set_as_app_menu", { rid: bar });
      const old = this.owned;
      if (replaced && !old.includes(replaced[0])) old.unshift(replaced[0]);
      this.owned = [bar, ...made];
      await this.release(old);
    } catch (e) {
      await this.release([...(bar ? [bar] : []), ...made]);
      throw e;
    }
  }

  /** How many resource ids the installed bar holds. */
  get held(): number {
    return this.owned.length;
  }

  private async release(rids: number[]): Promise<void> {
    await Promise.all(rids.map((rid) => this.shell.invoke("plugin:resources|close", { rid }).catch(() => {})));
  }
}

const DOC_DELAY = 250;
const SETTINGS_DELAY = 120;
const PERIOD = 1500;

/** Every command item of a bar as its menu path ("View/Panels/Reset Layout") and whether it is enabled. */
export function menuItems(nodes: NativeNode[], prefix = ""): { path: string; enabled: boolean }[] {
  return nodes.flatMap((n) => {
    const path = prefix + (n.text ?? "").split("\t")[0];
    if (n.kind === "Submenu") return menuItems(n.items ?? [], path + "/");
    return n.kind === "Predefined" || !n.id?.startsWith("c") ? [] : [{ path, enabled: n.enabled !== false }];
  });
}

/** The refresh loop: a signature check, a build only when it changed. */
export class NativeMenu {
  installed = "";
  builds = 0;
  /** The items of the installed bar, for the window's checks. */
  shown: { path: string; enabled: boolean }[] = [];
  /** Milliseconds the last refresh that found nothing changed took. */
  lastCheckMs = 0;
  /** Milliseconds the last build took, from the check to the installed bar. */
  lastBuildMs = 0;
  private building = false;
  private task = new IdleTask(() => void this.refresh(), 0);
  private actions = new Map<string, Action>();
  private installer: NativeMenuInstaller;

  constructor(shell: MenuShell) {
    this.installer = new NativeMenuInstaller(shell);
  }

  // In an idle moment: the check asks every command whether it is enabled,
  // which must not land between a key and its painted character.
  schedule(ms: number): void {
    this.task.schedule(ms);
  }

  /** True when it built and installed a new bar. */
  async refresh(): Promise<boolean> {
    if (this.building) {
      this.schedule(SETTINGS_DELAY);
      return false;
    }
    const t0 = performance.now();
    const signature = menuSignature();
    if (signature === this.installed) {
      this.lastCheckMs = performance.now() - t0;
      return false;
    }
    this.building = true;
    try {
      const { nodes, actions } = nativeTree(() => this.schedule(SETTINGS_DELAY));
      await this.installer.install(nodes);
      this.lastBuildMs = performance.now() - t0;
      this.actions = actions;
      this.installed = signature;
      this.shown = menuItems(nodes);
      this.builds++;
      return true;
    } catch (e) {
      console.warn("menu build failed", e);
      return false;
    } finally {
      this.building = false;
    }
  }

  /** A chosen item, as the shell tells it. */
  chosen(payload: unknown): void {
    const p = payload as { id?: unknown; checked?: unknown } | null;
    if (typeof p?.id !== "string") return;
    const action = this.actions.get(p.id);
    // The shell flipped a check item itself; draw it again from our state.
    if (typeof p.checked === "boolean") this.installed = "";
    action?.();
  }

  get held(): number {
    return this.installer.held;
  }

  stop(): void {
    this.task.cancel();
  }
}

/** The main window's native menu bar; answers the function that stops it. */
export function installNativeMenu(shell: MenuShell = menuShell): () => void {
  const menu = new NativeMenu(shell);
  nativeMenuForTests = menu;
  void menu.refresh();
  const stops = [
    workspace.changed.subscribe(() => menu.schedule(DOC_DELAY)),
    settings.subscribe(() => menu.schedule(SETTINGS_DELAY)),
    listen("menu", (p) => menu.chosen(p)),
  ];
  const period = setInterval(() => menu.schedule(0), PERIOD);
  return () => {
    clearInterval(period);
    menu.stop();
    stops.forEach((s) => s());
  };
}

/** The running menu, for the window checks. */
export let nativeMenuForTests: NativeMenu | null = null;
