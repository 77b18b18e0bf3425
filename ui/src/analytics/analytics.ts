// Usage counters kept in local storage on this machine only: no analytics
// client is bundled and nothing is sent anywhere. The "Share anonymous usage
// data" switch turns the counting off.
import { namespaceStore } from "../settings/settings";

export const analyticsSettings = namespaceStore<{ enabled: boolean }>("analytics", { enabled: true });
export const STATS_KEY = "ostrel.analytics.stats.v1";

export type Counters = Record<string, number | string>;

export function defaultCounters(now = new Date()): Counters {
  return {
    first_seen: now.toISOString(),
    sessions: 0,
    simulations: 0,
    simulations_ok: 0,
    simulations_failed: 0,
    agent_simulations: 0,
    files_opened: 0,
    files_saved: 0,
    documents_created: 0,
    examples_opened: 0,
  };
}

function storage(): Storage | null {
  try {
    return typeof localStorage === "undefined" ? null : localStorage;
  } catch {
    return null;
  }
}

export function readCounters(): Counters {
  const base = defaultCounters();
  try {
    const v = JSON.parse(storage()?.getItem(STATS_KEY) ?? "null");
    if (v && typeof v === "object" && !Array.isArray(v)) {
      for (const [k, x] of Object.entries(v)) if (typeof x === "number" || typeof x === "string") base[k] = x;
    }
  } catch {
    // Unreadable counters count as absent.
  }
  return base;
}

function writeCounters(c: Counters): void {
  try {
    storage()?.setItem(STATS_KEY, JSON.stringify(c));
  } catch {
    // Full or forbidden storage: the counters are lost, nothing else.
  }
}

/** The extension of a path for events: one to eight letters or digits, lower-cased. */
export function extOf(path: string): string {
  const m = /\.([A-Za-z0-9]{1,8})$/.exec(path);
  return m ? m[1].toLowerCase() : "";
}

// Automation drives the window in tests; its runs are not usage.
const possible = () => !(typeof navigator !== "undefined" && (navigator as Navigator & { webdriver?: boolean }).webdriver);
const enabled = () => possible() && analyticsSettings.get().enabled;

/** Counts one usage event; returns the counters it changed. */
export function track(event: string, props: Record<string, unknown> = {}): Counters {
  if (!enabled()) return {};
  const c = readCounters();
  const changed: Counters = {};
  const add = (k: string) => {
    c[k] = (typeof c[k] === "number" ? (c[k] as number) : 0) + 1;
    changed[k] = c[k];
  };
  if (event === "simulation_run") {
    add("simulations");
    if (props.ok === true) add("simulations_ok");
    else if (props.ok === false) add("simulations_failed");
    if (props.agent) add("agent_simulations");
    if (typeof props.analysis === "string" && /^\w{1,16}$/.test(props.analysis)) add(`simulations_${props.analysis}`);
    changed.last_simulation_at = c.last_simulation_at = new Date().toISOString();
  } else if (event === "file_opened") add("files_opened");
  else if (event === "file_saved") add("files_saved");
  else if (event === "document_created") add("documents_created");
  else if (event === "example_opened") add("examples_opened");
  if (Object.keys(changed).length) writeCounters(c);
  return changed;
}

let lastCommand: { id: string; at: number } | null = null;

/** Counts nothing but keeps repeated runs of one command within 2 s as one. */
export function trackCommand(id: string, now = Date.now()): boolean {
  if (lastCommand && lastCommand.id === id && now - lastCommand.at < 2000) {
    lastCommand.at = now;
    return false;
  }
  lastCommand = { id, at: now };
  track("command_executed", { command: id });
  return true;
}

let started = false;
/** Counts this session once (true the first time); the shell feeds commands to `trackCommand`. */
export function startAnalytics(): boolean {
  if (started) return false;
  started = true;
  if (enabled()) {
    const c = readCounters();
    c.sessions = (typeof c.sessions === "number" ? c.sessions : 0) + 1;
    writeCounters(c);
  }
  return true;
}
