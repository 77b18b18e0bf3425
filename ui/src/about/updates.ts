// Checking for and installing updates through the program's updater, and
// the state the About page shows. A build without an update address has no
// update support: checking says so and nothing is scheduled.
import { notify, dismiss } from "../dialogs/toasts";
import { workspace } from "../documents/workspace";
import { settleUnsaved } from "../documents/files";
import { APP_VERSION, buildSettings } from "../host/build";
import { checkForUpdate, downloadAndInstall, relaunch, type AvailableUpdate } from "../host/updater";
import { ValueStore } from "../settings/observable";
import { namespaceStore } from "../settings/settings";

export const updatePrefs = namespaceStore<{ autoCheck: boolean }>("updates", { autoCheck: true });

export type UpdateState =
  | { kind: "idle" }
  | { kind: "checking" }
  | { kind: "current" }
  | { kind: "available"; version: string; notes: string }
  | { kind: "installing"; percent: number | null }
  | { kind: "error"; message: string };

export const updateState = new ValueStore<UpdateState>({ kind: "idle" });
let pendingUpdate: AvailableUpdate | null = null;
// The notification that offers the pending update: withdrawn once it is taken or replaced.
let offerToast: number | null = null;
function withdrawOffer(): void {
  if (offerToast !== null) dismiss(offerToast);
  offerToast = null;
}

const message = (e: unknown) => (e instanceof Error ? e.message : String(e));

export function statusText(s: UpdateState, supported: boolean): string {
  switch (s.kind) {
    case "idle":
      return supported ? "" : "Development builds don't update.";
    case "checking":
      return "Checking…";
    case "current":
      return "Velmora is up to date.";
    case "available":
      return `Velmora ${s.version} is available.`;
    case "installing":
      return s.percent === null ? "Downloading…" : `Downloading… ${s.percent}%`;
    case "error":
      return `Couldn't check: ${s.message}`;
  }
}

export async function checkForUpdates({ quiet = false }: { quiet?: boolean } = {}): Promise<void> {
  if (!(await buildSettings()).updates) {
    if (!quiet) notify("Updates come with the desktop app's release builds");
    return;
  }
  const kind = updateState.get().kind;
  if (kind === "checking" || kind === "installing") return;
  updateState.set({ kind: "checking" });
  withdrawOffer();
  let found: AvailableUpdate | null;
  try {
    found = await checkForUpdate();
  } catch (e) {
    updateState.set({ kind: "error", message: message(e) });
    if (!quiet) notify(`Couldn't check for updates: ${message(e)}`, { kind: "error" });
    return;
  }
  pendingUpdate = found;
  if (!found) {
    updateState.set({ kind: "current" });
    if (!quiet) notify(`Velmora ${APP_VERSION} is the latest version`, { kind: "success" });
    return;
  }
  updateState.set({ kind: "available", version: found.version, notes: found.notes });
  offerToast = notify(`Velmora ${found.version} is available`, { duration: 30_000, actions: [{ label: "Install and Restart", action: () => void installUpdate() }] });
}

export async function installUpdate(): Promise<void> {
  const update = pendingUpdate;
  if (!update || updateState.get().kind === "installing") return;
  for (const doc of workspace.allDocs()) if (!(await settleUnsaved(doc))) return;
  withdrawOffer();
  updateState.set({ kind: "installing", percent: null });
  const toast = notify(`Downloading Velmora ${update.version}…`, { duration: 600_000 });
  let total = 0;
  let downloaded = 0;
  try {
    await downloadAndInstall((e) => {
      if (e.event === "Started") total = e.data.contentLength || 0;
      else if (e.event === "Progress") {
        downloaded += e.data.chunkLength;
        updateState.set({ kind: "installing", percent: total ? Math.min(100, Math.round((100 * downloaded) / total)) : null });
      }
    });
    await relaunch();
  } catch (e) {
    dismiss(toast);
    updateState.set({ kind: "error", message: message(e) });
    notify(`Couldn't install the update: ${message(e)}`, { kind: "error" });
  }
}

/** A quiet check 5 s after the main window starts, when the user wants one. */
export function scheduleUpdateCheck(): () => void {
  let timer: ReturnType<typeof setTimeout> | undefined;
  let live = true;
  void buildSettings().then((s) => {
    if (!live || !s.updates) return;
    timer = setTimeout(() => {
      if (updatePrefs.get().autoCheck) void checkForUpdates({ quiet: true });
    }, 5000);
  });
  return () => {
    live = false;
    if (timer) clearTimeout(timer);
  };
}
