// The program's updater and its restart.
import { invoke, listen } from "./shell";

export interface AvailableUpdate {
  version: string;
  notes: string;
}

/** The update the build's address offers, or null when this is the newest version. */
export async function checkForUpdate(): Promise<AvailableUpdate | null> {
  const u = await invoke<{ version?: unknown; body?: unknown } | null>("plugin:updater|check");
  if (!u || typeof u.version !== "string") return null;
  return { version: u.version, notes: typeof u.body === "string" ? u.body : "" };
}

export type DownloadEvent =
  | { event: "Started"; data: { contentLength: number } }
  | { event: "Progress"; data: { chunkLength: number } }
  | { event: "Finished" };

/** Downloads, verifies and installs the update the last check found. */
export async function downloadAndInstall(onEvent: (e: DownloadEvent) => void): Promise<void> {
  const off = listen("updater-progress", (p) => onEvent(p as DownloadEvent));
  try {
    await invoke("plugin:updater|download_and_install");
  } finally {
    off();
  }
}

/** Starts the program again from its file (the new one after an update). */
export function relaunch(): Promise<void> {
  return invoke("plugin:process|restart").then(() => undefined);
}
