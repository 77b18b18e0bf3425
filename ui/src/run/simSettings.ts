// The user's default simulator options: kept in the settings store and turned,
// for each run, into an .options line and the run options sent with sim_run.
import { findOption } from "../netlist/reference";
import { isPlainObject, syncedNamespaceStore, updateSettings } from "../settings/settings";
import { spiceValue } from "../units/valueText";

export type Method = "default" | "trap" | "modtrap" | "gear";
const TOLERANCE_FIELDS = [
  { key: "reltol", label: "Reltol", hint: "Relative error allowed per step" },
  { key: "abstol", label: "Abstol", hint: "Absolute current error (A)" },
  { key: "vntol", label: "Volttol", hint: "Absolute voltage error (V)" },
  { key: "chgtol", label: "Chgtol", hint: "Absolute charge error (C)" },
  { key: "trtol", label: "Trtol", hint: "Truncation error overestimate factor" },
  { key: "gmin", label: "Gmin", hint: "Conductance across every junction (S)" },
] as const;
export type TolKey = (typeof TOLERANCE_FIELDS)[number]["key"];
/** The tolerance fields of the page, each with the simulator's own default (its option row). */
export const TOLERANCES: readonly { key: TolKey; label: string; def: string; hint: string }[] = TOLERANCE_FIELDS.map((t) => ({
  ...t,
  def: findOption(t.key)?.default ?? "",
}));

export interface SaveDefaults {
  device_currents: boolean;
  subckt_voltages: boolean;
  subckt_currents: boolean;
}
export interface SimulationSettings {
  method: Method;
  tol: Record<TolKey, string>;
  noopiter: boolean;
  skipGmin: boolean;
  skipSource: boolean;
  threads: number;
  save: SaveDefaults;
  compress: boolean;
  ascii: boolean;
  outDir: string;
  marching: boolean;
}
export interface RunOptions {
  defaultLines: string[];
  saveDefaults: SaveDefaults | null;
  ascii: boolean;
  outDir: string | null;
}

const METHODS: Method[] = ["default", "trap", "modtrap", "gear"];
const SAVE_DEFAULTS: SaveDefaults = { device_currents: true, subckt_voltages: false, subckt_currents: false };

export function defaultSimulationSettings(): SimulationSettings {
  const tol = Object.fromEntries(TOLERANCES.map((t) => [t.key, ""])) as Record<TolKey, string>;
  return { method: "default", tol, noopiter: false, skipGmin: false, skipSource: false, threads: 0, save: { ...SAVE_DEFAULTS }, compress: true, ascii: false, outDir: "", marching: true };
}

/** A stored section merged over the defaults field by field; tol and save key by key. */
export function normalizeSimulationSettings(value: unknown): SimulationSettings {
  const d = defaultSimulationSettings();
  if (!isPlainObject(value)) return d;
  const v = value as Record<string, unknown>;
  const bool = (x: unknown, def: boolean) => (typeof x === "boolean" ? x : def);
  const tolIn = isPlainObject(v.tol) ? (v.tol as Record<string, unknown>) : {};
  const saveIn = isPlainObject(v.save) ? (v.save as Record<string, unknown>) : {};
  for (const t of TOLERANCES) if (typeof tolIn[t.key] === "string") d.tol[t.key] = tolIn[t.key] as string;
  for (const k of Object.keys(SAVE_DEFAULTS) as (keyof SaveDefaults)[]) d.save[k] = bool(saveIn[k], SAVE_DEFAULTS[k]);
  return {
    ...d,
    method: METHODS.includes(v.method as Method) ? (v.method as Method) : "default",
    noopiter: bool(v.noopiter, false),
    skipGmin: bool(v.skipGmin, false),
    skipSource: bool(v.skipSource, false),
    threads: typeof v.threads === "number" && Number.isFinite(v.threads) && v.threads > 0 ? Math.min(v.threads, 1024) : 0,
    compress: bool(v.compress, true),
    ascii: bool(v.ascii, false),
    outDir: typeof v.outDir === "string" ? v.outDir : "",
    marching: bool(v.marching, true),
  };
}

export const simulationSettings = syncedNamespaceStore<SimulationSettings>("simulation", normalizeSimulationSettings);

export function updateSimulationSettings(patch: Partial<SimulationSettings>): void {
  simulationSettings.set((cur) => normalizeSimulationSettings({ ...cur, ...patch }));
}
export function resetSimulationSettings(): void {
  simulationSettings.set(defaultSimulationSettings());
  updateSettings({ saveBeforeRun: false, deleteRawOnClose: false });
}

/** Empty or blank, or one SPICE number (with scale suffix) above zero. */
export function validTolerance(text: string): boolean {
  const t = text.trim();
  if (!t) return true;
  const v = spiceValue(t);
  return v !== null && v > 0;
}

export function optionsLines(s: SimulationSettings): string[] {
  const items: string[] = [];
  if (s.method !== "default") items.push(`method=${s.method}`);
  for (const t of TOLERANCES) {
    const text = (s.tol[t.key] ?? "").trim();
    if (text && validTolerance(text)) items.push(`${t.key}=${text}`);
  }
  if (s.noopiter) items.push("noopiter");
  if (s.skipGmin) items.push("gminsteps=0");
  if (s.skipSource) items.push("srcsteps=0");
  if (s.threads > 0) items.push(`threads=${Math.floor(s.threads)}`);
  if (!s.compress) items.push("plotwinsize=0");
  return items.length ? [".options " + items.join(" ")] : [];
}

export function runOptions(s: SimulationSettings): RunOptions {
  const changed = (Object.keys(SAVE_DEFAULTS) as (keyof SaveDefaults)[]).some((k) => s.save[k] !== SAVE_DEFAULTS[k]);
  const dir = s.outDir.trim();
  return { defaultLines: optionsLines(s), saveDefaults: changed ? { ...s.save } : null, ascii: s.ascii, outDir: dir ? dir : null };
}
