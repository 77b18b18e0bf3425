// Every shell command the page sends besides the file and engine operations
// of host.ts, each with its arguments and reply, and the events the shell
// delivers. Nothing outside host/ reaches the transport (shell.ts) itself.
import { invoke, invokeBytes, inDesktop, installEventEntry, listen as listenRaw } from "./shell";

export { inDesktop, installEventEntry };

/** The events the shell delivers to the page. */
export type ShellEvent = "sim-progress" | "wave-live" | "open-refused" | "menu" | "agent-request" | "agent-status" | "open-files" | "drag-drop" | "close-requested" | "ostrel:dock";

export function listen(event: ShellEvent, fn: (payload: unknown) => unknown): () => void {
  return listenRaw(event, fn);
}

// ---- the desktop's own commands ----

export const agentReply = (id: number, answer: { result: unknown } | { error: string }) => invoke<void>("agent_reply", { id, ...answer });
export const agentStatus = () => invoke<number>("agent_status");
export const usageReport = (client: string, batch: unknown[]) => invoke<void>("usage_report", { client, batch });
export const takePendingOpens = () => invoke<string[]>("take_pending_opens");

export const mcpCommand = <T = unknown>() => invoke<T>("mcp_command", {});
export const mcpClientSet = (client: unknown, command: string, add: boolean) => invoke<void>("mcp_client_set", { client, command, add });
export const mcpClientStatus = <T = unknown>(command: string) => invoke<T[]>("mcp_client_status", { command });

// ---- live results ----

/** Watches a design's run for the columns given (the axis always comes); the page's id names the watch's "wave-live" events. */
export const waveWatch = (path: string, columns: number[], watch: number, held?: { holding: number[]; have: number[] }) =>
  invoke<void>("wave_watch", { path, columns, watch, ...held });
/** The page took the watch's last event: the shell may send the next. */
export const waveTaken = (path: string, watch: number) => invoke<void>("wave_taken", { path, watch });
export const waveUnwatch = (path: string, watch: number) => invoke<void>("wave_unwatch", { path, watch });

/** The live message the watch's last "wave-live" event announced, as bytes. */
export const waveLiveTake = (path: string, watch: number) => invokeBytes("wave_live_take", { path, watch });

// ---- the shell's plugins ----

export const revealInFolder = (path: string) => invoke<void>("plugin:opener|reveal_item_in_dir", { path });
export const openUrl = (url: string) => invoke<void>("plugin:opener|open_url", { url });
export const dataFilePath = (path: string) => invoke<string>("plugin:path|resolve_directory", { directory: "appData", path });
export const waveFastAccess = (path: string) => invoke<string>("wave_fastaccess", { path });
export const settingsJsonPath = () => invoke<string>("plugin:path|resolve_directory", { directory: "appConfig", path: "settings.json" });
export const setWindowTitle = (value: string) => invoke<void>("plugin:window|set_title", { value });
export const destroyWindow = (label: string) => invoke<void>("plugin:window|destroy", { label });
export const closeWindow = () => invoke<void>("plugin:window|close", {});
export const startWindowDrag = () => invoke<void>("plugin:window|start_dragging", {});
export const createWebviewWindow = (options: Record<string, unknown>) => invoke<void>("plugin:webview|create_webview_window", { options });
export const emitTo = (target: string, event: ShellEvent, payload: unknown) => invoke<void>("plugin:event|emit_to", { target, event, payload });

/** The native menu's calls; the menu bar takes them as one object so a test can stand in. */
export type MenuCommand = "plugin:menu|new" | "plugin:menu|items" | "plugin:menu|set_as_app_menu" | "plugin:resources|close";
export interface MenuShell {
  invoke<T>(cmd: MenuCommand, args: Record<string, unknown>): Promise<T>;
}
export const menuShell: MenuShell = { invoke: (cmd, args) => invoke(cmd, args) };
