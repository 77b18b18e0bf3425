// The program's updater and restart, and the build settings that say
// whether this build has updates and usage reporting at all.
import { inDesktop, invoke, listen } from "./shell";

export interface BuildSettings {
  /** The build names an update address and key. */
  updates: boolean;
  /** The build names an address that usage reports go to. */
  analytics: boolean;
  /** A testing build pointed at a test's collector: automation counts as use. */
  analyticsUnderTest: boolean;
}

const NONE: BuildSettings = { updates: false, analytics: false, analyticsUnderTest: false };
let held: Promise<BuildSettings> | null = null;

/** Asked once per page; outside the desktop program nothing is configured. */
export function buildSettings(): Promise<BuildSettings> {
  if (!inDesktop()) return Promise.resolve(NONE);
  held ??= invoke<Partial<BuildSettings>>("build_settings").then(
    (s) => ({ updates: s?.updates === true, analytics: s?.analytics === true, analyticsUnderTest: s?.analyticsUnderTest === true }),
    () => NONE,
  );
  return held;
}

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
