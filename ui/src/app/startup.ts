// Ties the interface to the desktop shell: files handed over and dropped,
// the close request, the window title, the library and the settings file.
import { closeAll, diskHooks, openPath } from "../documents/files";
import { startRecovery, type Recovery } from "./recovery";
import { checkDiskSoon, confirmOverwrite, noteDiskState, watchDiskOnFocus } from "./diskState";
import { workspace } from "../documents/workspace";
import * as host from "../host/host";
import { destroyWindow, inDesktop, listen, setWindowTitle, takePendingOpens } from "../host/calls";
import { startSettingsFileSync } from "../settings/file";
import { pathVariables, setShippedLibraryDir, settings, updateSettings, type Settings } from "../settings/settings";
import { notify } from "../dialogs/toasts";
import { startAgentBridge } from "./agent";
import { windowClose } from "./globalCommands";

/** Opens handed-over paths one after another, so a long list keeps the window responsive. */
const queue: string[] = [];
let draining = false;
export function enqueueOpens(paths: unknown): Promise<void> {
  if (Array.isArray(paths)) for (const p of paths) if (typeof p === "string" && p) queue.push(p);
  return drain();
}
async function drain(): Promise<void> {
  if (draining) return;
  draining = true;
  try {
    while (queue.length) await openPath(queue.shift()!);
  } finally {
    draining = false;
  }
}

export function windowTitle(): string {
  const doc = workspace.activeDoc();
  if (!doc) return "Velmora";
  return `${doc.isDirty ? "● " : ""}${doc.title} - Velmora`;
}

function keepTitle(): () => void {
  let last = "";
  const update = () => {
    const title = windowTitle();
    if (title === last) return;
    last = title;
    document.title = title;
    if (inDesktop()) setWindowTitle(title).catch(() => {});
  };
  update();
  return workspace.changed.subscribe(update);
}

export function isFloatingWindow(): boolean {
  return new URLSearchParams(location.search).has("float");
}

/** Library and path start-up, once per page. */
export async function libraryStartup(): Promise<void> {
  try {
    const info = await host.engineApi.libraryInfo();
    const bundled = typeof info?.bundled === "string" ? info.bundled : null;
    setShippedLibraryDir(bundled);
    host.setShippedDir(bundled);
    if (settings.get().symbolStyle === "iec") updateSettings({ symbolPaths: [...settings.get().symbolPaths] });
  } catch (e) {
    console.warn("library_info failed", e);
  }
  try {
    const paths = await host.defaultPaths();
    if (paths?.home) pathVariables.HOME = paths.home;
    const s = settings.get();
    const patch: Partial<Settings> = {};
    let lib = s.ltspiceLib;
    if (!s.ltspiceLibDetected) {
      patch.ltspiceLibDetected = true;
      if (!lib && Array.isArray(paths?.libRoots) && paths.libRoots.length) lib = patch.ltspiceLib = paths.libRoots[0];
    }
    if (lib) {
      const sym = lib.replace(/[\\/]+$/, "") + "/sym";
      const kept = s.symbolPaths.filter((p) => p.replace(/[\\/]+$/, "") !== sym);
      if (kept.length !== s.symbolPaths.length) patch.symbolPaths = kept;
    }
    if (Object.keys(patch).length) updateSettings(patch);
  } catch {
    // Without default paths nothing changes.
  }
}

/** Text fields get no spell checking, correction, capitals or completion unless they ask for it. */
export function installInputHygiene(): () => void {
  const onFocus = (e: FocusEvent) => {
    const el = e.target;
    if (!(el instanceof HTMLElement)) return;
    const text = el instanceof HTMLTextAreaElement || el.isContentEditable || (el instanceof HTMLInputElement && !/^(checkbox|radio|button|submit|range|color|file)$/.test(el.type));
    if (!text) return;
    const set = (name: string, value: string) => {
      if (!el.hasAttribute(name)) el.setAttribute(name, value);
    };
    set("spellcheck", "false");
    set("autocorrect", "off");
    set("autocapitalize", "off");
    if (el instanceof HTMLInputElement) set("autocomplete", "off");
  };
  document.addEventListener("focusin", onFocus);
  return () => document.removeEventListener("focusin", onFocus);
}

/** The main window's ties to the shell; returns the function that removes them. */
export function startMainWindow(): () => void {
  const stops: (() => void)[] = [keepTitle(), installInputHygiene()];
  const onOpenEvent = (e: Event) => {
    const detail = (e as CustomEvent).detail;
    if (typeof detail === "string") void openPath(detail);
  };
  window.addEventListener("ostrel:open", onOpenEvent);
  stops.push(() => window.removeEventListener("ostrel:open", onOpenEvent));
  if (!inDesktop()) return () => stops.forEach((s) => s());
  stops.push(startSettingsFileSync());
  stops.push(startAgentBridge());
  diskHooks.noteDiskState = noteDiskState;
  diskHooks.confirmOverwrite = confirmOverwrite;
  diskHooks.checkChanges = () => checkDiskSoon();
  stops.push(watchDiskOnFocus());
  let recovery: Recovery | null = null;
  let ended = false;
  startRecovery().then(
    (r) => (ended ? r.stop() : (recovery = r)),
    (e) => console.warn("recovery copies unavailable", e),
  );
  stops.push(() => {
    ended = true;
    recovery?.stop();
  });
  const take = () =>
    takePendingOpens().then(
      (paths) => enqueueOpens(paths),
      () => {},
    );
  stops.push(listen("open-files", () => void take()));
  void take();
  // Files the shell could not hand over (a name that is not text).
  stops.push(
    listen("open-refused", (p) => {
      const list = (p as { messages?: unknown })?.messages;
      if (Array.isArray(list)) for (const m of list.slice(0, 20)) if (typeof m === "string") notify(m, { kind: "error", duration: 10000 });
    }),
  );
  stops.push(
    listen("drag-drop", (p) => {
      const paths = (p as { paths?: unknown })?.paths;
      void enqueueOpens(paths);
    }),
  );
  let confirmed = false;
  let asking = false;
  const destroy = (label: string) => destroyWindow(label).catch((e) => console.warn("closing the window failed", e));
  const onClose = (label: string): boolean => {
    if (confirmed) return false;
    const dirty = workspace.allDocs().some((d) => d.isDirty);
    // The main window's end is marked in the copies, so that the next start
    // tells it from a program that was killed.
    const main = label === "main" && !!recovery;
    if (!dirty && !main) return false;
    if (!asking) {
      asking = true;
      (dirty ? closeAll() : Promise.resolve(true))
        .then((ok) => {
          if (!ok) return;
          confirmed = true;
          // What the user chose to discard leaves the copies before the window goes.
          return (main ? recovery!.end() : (recovery?.flush() ?? Promise.resolve())).then(() => destroy(label));
        })
        .finally(() => (asking = false));
    }
    return true;
  };
  stops.push(
    listen("close-requested", (p) => {
      const label = (p as { label?: unknown })?.label;
      return onClose(typeof label === "string" ? label : "main");
    }),
  );
  windowClose.request = () => {
    if (!onClose("main")) void destroy("main");
  };
  return () => stops.forEach((s) => s());
}
