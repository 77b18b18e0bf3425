// Anonymous usage reports, off until the user switches them on, and only in
// a build that names a collector. Usage counters live in local storage; the
// named events below, their counters and the profile of settings go to the
// program in batches, which posts them to the collector (docs/usage-reports.md).
// What an event may carry is fixed here: names, numbers and flags, never a
// document's text, a path or a file name. Clicks, page views, exceptions and
// session recordings are not captured at all.
import { inDesktop, usageReport } from "../host/calls";
import { APP_VERSION, buildSettings, type BuildSettings } from "../host/build";
import { namespaceStore, settings } from "../settings/settings";

export const analyticsSettings = namespaceStore<{ enabled: boolean }>("analytics", { enabled: false });
export const STATS_KEY = "ostrel.analytics.stats.v1";
const CLIENT_KEY = "ostrel.analytics.client.v1";
const PLATFORM = "desktop";
const MAX_QUEUED = 100;

export type Counters = Record<string, number | string>;
type Value = string | number | boolean | null;
type Props = Record<string, Value>;
export interface UsageEvent {
  event: string;
  time: string;
  properties: Props;
  set?: Props;
  set_once?: Props;
}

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

// The properties each event may carry; anything else is left out.
const EVENT_PROPS: Record<string, readonly string[]> = {
  simulation_run: ["status", "ok", "analysis", "source", "agent", "elapsed_ms", "errors", "warnings", "error_code"],
  file_opened: ["ext"],
  file_open_failed: ["ext"],
  file_saved: ["ext", "save_as", "library_copy"],
  document_created: ["kind"],
  example_opened: ["example"],
  command_executed: ["command"],
};
// A name, code, version or time: never a path, a sentence or a file name with blanks.
const TOKEN = /^[A-Za-z0-9_.:-]{0,64}$/;
// Our own examples may be named; any other file name stays on the machine.
const shippedExamples = new Set<string>(["demo_rc"]);
export function allowExampleNames(names: Iterable<string>): void {
  for (const n of names) shippedExamples.add(n);
}

/** The event's allowed properties, each a flag, a finite number or a name. */
export function cleanProps(event: string, props: Record<string, unknown>): Props {
  const out: Props = {};
  for (const key of EVENT_PROPS[event] ?? []) {
    const v = props[key];
    if (v === null || typeof v === "boolean") out[key] = v;
    else if (typeof v === "number" && Number.isFinite(v)) out[key] = v;
    else if (typeof v === "string" && TOKEN.test(v) && (key !== "example" || shippedExamples.has(v))) out[key] = v;
  }
  return out;
}

/** The profile: settings that say how the program is used, as counts and names. */
export function profileProperties(): Props {
  const s = settings.get();
  const lang = typeof navigator !== "undefined" ? navigator.language : "";
  return {
    platform: PLATFORM,
    app_version: APP_VERSION,
    locale: TOKEN.test(lang) ? lang : "",
    theme: s.theme,
    keymap_profile: s.keymapPreset,
    custom_keys: s.keyOverrides.length,
    ui_mode: s.uiMode,
    symbol_style: s.symbolStyle,
    icon_size: s.iconSize,
    live_diagnostics: s.liveDiagnostics,
    uses_ltspice_library: !!s.ltspiceLib,
    symbol_folders: s.symbolPaths.length,
    library_folders: s.libraryPaths.length,
    recent_files: s.recentFiles.length,
  };
}

let build: BuildSettings | null = null;
let running = false;
let capturing = false;
let queued: UsageEvent[] = [];
let outbox: UsageEvent[] = [];
let flushTimer: ReturnType<typeof setTimeout> | null = null;

// Automation drives the window in tests; its runs are not usage, unless a
// testing build was pointed at a test's collector.
const automated = () => typeof navigator !== "undefined" && !!(navigator as Navigator & { webdriver?: boolean }).webdriver;
const possible = () => !automated() || !!build?.analyticsUnderTest;
const enabled = () => possible() && analyticsSettings.get().enabled;

function clientId(): string {
  const s = storage();
  let id = s?.getItem(CLIENT_KEY) ?? "";
  if (!/^[0-9a-f-]{36}$/.test(id)) {
    id = crypto.randomUUID();
    try {
      s?.setItem(CLIENT_KEY, id);
    } catch {
      // A new anonymous id next time.
    }
  }
  return id;
}

function flush(): void {
  flushTimer = null;
  const batch = outbox.splice(0, MAX_QUEUED);
  if (!batch.length || !inDesktop()) return;
  // A report that fails is dropped: usage is not worth a retry loop.
  usageReport(clientId(), batch).catch(() => {});
  if (outbox.length) flushTimer = setTimeout(flush, 0);
}

function send(ev: UsageEvent): void {
  if (!running) {
    if (queued.length < MAX_QUEUED) queued.push(ev);
    return;
  }
  if (!capturing) return;
  outbox.push(ev);
  flushTimer ??= setTimeout(flush, 1000);
}

const withCommon = (p: Props): Props => ({ ...p, platform: PLATFORM, app_version: APP_VERSION });

/** Counts one usage event and reports it; returns the counters it changed. */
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
  if (event in EVENT_PROPS) {
    const ev: UsageEvent = { event, time: new Date().toISOString(), properties: withCommon(cleanProps(event, props)) };
    if (Object.keys(changed).length) ev.set = { ...changed };
    send(ev);
  }
  return changed;
}

let lastCommand: { id: string; at: number } | null = null;

/** Records a command run, keeping repeated runs of one command within 2 s as one. */
export function trackCommand(id: string, now = Date.now()): boolean {
  if (lastCommand && lastCommand.id === id && now - lastCommand.at < 2000) {
    lastCommand.at = now;
    return false;
  }
  lastCommand = { id, at: now };
  track("command_executed", { command: id });
  return true;
}

function startClient(): void {
  running = true;
  capturing = analyticsSettings.get().enabled;
  const c = readCounters();
  c.sessions = (typeof c.sessions === "number" ? c.sessions : 0) + 1;
  writeCounters(c);
  lastProfile = JSON.stringify(profileProperties());
  const counters: Props = {};
  for (const [k, v] of Object.entries(c)) counters[k] = v;
  send({
    event: "session_started",
    time: new Date().toISOString(),
    properties: withCommon({}),
    set: { ...profileProperties(), ...counters },
    set_once: { first_seen: String(c.first_seen), first_platform: PLATFORM, first_app_version: APP_VERSION },
  });
  const waiting = queued;
  queued = [];
  for (const ev of waiting) send(ev);
}

let lastProfile = "";
let started = false;
let starting = false;

/** Called once by the application root, which hands in how to hear of each command run. */
export function startAnalytics(onCommand: (fn: (id: string) => void) => () => void): () => void {
  if (started) return () => {};
  started = true;
  const stops: (() => void)[] = [];
  const follow = () => {
    if (!build?.analytics || !possible()) return;
    const on = analyticsSettings.get().enabled;
    if (running) capturing = on;
    else if (on && !starting) {
      starting = true;
      const w = globalThis as { requestIdleCallback?: (fn: () => void, o: { timeout: number }) => number };
      if (w.requestIdleCallback) w.requestIdleCallback(startClient, { timeout: 3000 });
      else setTimeout(startClient, 1000);
    }
  };
  let profileTimer: ReturnType<typeof setTimeout> | null = null;
  stops.push(
    settings.subscribe(() => {
      follow();
      if (profileTimer) clearTimeout(profileTimer);
      profileTimer = setTimeout(() => {
        if (!running || !capturing) return;
        const p = profileProperties();
        const text = JSON.stringify(p);
        if (text === lastProfile) return;
        lastProfile = text;
        send({ event: "profile_updated", time: new Date().toISOString(), properties: withCommon({}), set: p });
      }, 2000);
    }),
  );
  void buildSettings().then((b) => {
    build = b;
    follow();
  });
  stops.push(onCommand((id) => void trackCommand(id)));
  return () => stops.forEach((s) => s());
}

/** Forgets the client's state; tests only. */
export function resetAnalyticsForTests(): void {
  build = null;
  running = capturing = started = starting = false;
  queued = [];
  outbox = [];
  if (flushTimer) clearTimeout(flushTimer);
  flushTimer = null;
  lastCommand = null;
}
