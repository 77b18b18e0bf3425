// The host bridge: every request of the page to the program goes through here.
import { invoke, invokeBytes, writeBytes } from "./shell";
import { attachLoader, readWaveMessage, type ColumnFetch, type DigitalTrace, type WaveDataset } from "./waveMessage";
import { cleanVariableName } from "./wave";
import { parseStamp, type FileStamp } from "./fileStamp";
import type { EngineArgs, EngineCommand, EngineDoc, EngineReply, LibraryOptions } from "./engineContract";

export type { EngineDoc, LibraryOptions } from "./engineContract";

export interface FileFilter {
  name: string;
  extensions: string[];
}
export interface DialogOptions {
  title?: string;
  filters?: FileFilter[];
  defaultPath?: string;
  multiple?: boolean;
  directory?: boolean;
}
export interface DefaultPaths {
  home: string | null;
  libRoots: string[];
  platform: string;
}

function libArgs(lib: LibraryOptions): LibraryOptions {
  const out: LibraryOptions = { searchPaths: lib.searchPaths, libRoot: lib.libRoot };
  if (lib.libPaths && lib.libPaths.length) out.libPaths = lib.libPaths;
  return out;
}

export async function readFile(path: string): Promise<Uint8Array> {
  return invokeBytes("read_file", { path });
}
export async function writeFile(path: string, bytes: Uint8Array): Promise<void> {
  await writeBytes(path, bytes);
}
export async function fileExists(path: string): Promise<boolean> {
  return !!(await invoke<boolean>("file_exists", { path }));
}
export async function makeDir(path: string): Promise<void> {
  await invoke("make_dir", { path });
}
export async function deleteSimOutputs(path: string): Promise<string[]> {
  return (await invoke<string[]>("delete_sim_outputs", { path })) ?? [];
}
export async function defaultPaths(): Promise<DefaultPaths> {
  return invoke<DefaultPaths>("default_paths");
}
export async function openDialog(options: DialogOptions): Promise<string[] | null> {
  const reply = await invoke<string | string[] | null>("plugin:dialog|open", {
    options: {
      title: options.title,
      filters: options.filters,
      defaultPath: options.defaultPath,
      multiple: options.multiple ?? false,
      directory: options.directory ?? false,
    },
  });
  if (reply === null || reply === undefined) return null;
  return Array.isArray(reply) ? reply : [reply];
}
export async function saveDialog(options: DialogOptions): Promise<string | null> {
  const reply = await invoke<string | null>("plugin:dialog|save", {
    options: { title: options.title, filters: options.filters, defaultPath: options.defaultPath },
  });
  return reply ?? null;
}
/** One engine command, its arguments and reply as engineContract.ts declares them. */
export async function engine<C extends EngineCommand>(cmd: C, args: EngineArgs<C>): Promise<EngineReply<C>> {
  return invoke<EngineReply<C>>("engine", { cmd, args });
}

function isTransientRaw(path: string): boolean {
  const p = path.toLowerCase();
  return p.endsWith(".raw") && !p.endsWith(".op.raw");
}

async function attachDigital(data: WaveDataset, path: string): Promise<WaveDataset> {
  if (data.analysis !== "tran" || !isTransientRaw(path)) return data;
  try {
    const reply = await engine("wave_digital", { path });
    (reply?.runs ?? []).forEach((run, i) => {
      const target = data.runs[i];
      if (!target || !run?.traces || !run.traces.length) return;
      target.digital = run.traces.map((t): DigitalTrace => {
        const arr = (v: unknown): unknown[] => (Array.isArray(v) ? v : []);
        const t64 = Float64Array.from(arr(t.t), (x) => (typeof x === "number" ? x : NaN));
        const u64 = (v: unknown) => BigUint64Array.from(arr(v), (x) => (typeof x === "number" && x >= 0 ? BigInt(Math.trunc(x)) : 0n));
        return { name: String(t.name ?? ""), width: Number(t.width) || 0, bits: arr(t.bits), t: t64, a: u64(t.a), b: u64(t.b) };
      });
    });
  } catch {
    // Digital traces are extras: without them the analog data still show.
  }
  return data;
}

async function readWaveform(path: string): Promise<WaveDataset> {
  // A large file's axis comes as a column, in pieces, like the others.
  const data = readWaveMessage(await invokeBytes("wave_open_lazy", { path, axis: false }), path);
  data.variables = data.variables.map((v) => ({ ...v, name: cleanVariableName(v.name) }));
  if (data.lazy) attachLoader(data, fetchColumn, readWaveform);
  if (data.lazy && !data.lazy.loaded.has(0)) await data.lazy.load([0]);
  return data;
}

const fetchColumn: ColumnFetch = (path, index, from, count, stamp) =>
  invokeBytes("wave_column", { path, var: index, ...(from === undefined ? {} : { from, count }), ...(stamp ? { stamp } : {}) });

/** Small files arrive whole; the shell sends large ones lazily, the axis first (see wave/message). */
export async function openWaveform(path: string): Promise<WaveDataset> {
  const data = await readWaveform(path);
  return attachDigital(data, path);
}

// Engine wrappers. Schematic and symbol documents travel in the engine's own
// form here; the editors convert them when they come.

const componentCache = new Map<string, Promise<unknown>>();
let shippedDir: string | null = null;

export function setShippedDir(dir: string | null): void {
  shippedDir = dir;
}
export function getShippedDir(): string | null {
  return shippedDir;
}

function normDir(p: string): string {
  return p.replace(/\\/g, "/").replace(/\/+$/, "").toLowerCase();
}
export function iecSibling(dir: string): string {
  return dir.replace(/[\\/]+$/, "").replace(/sym$/i, "sym-iec");
}
/** The path lies in the shipped library folder or its IEC sibling. */
export function isInShippedLibrary(path: string, dir: string | null): boolean {
  if (!path || !dir) return false;
  const p = normDir(path);
  const d = normDir(dir);
  const iec = normDir(iecSibling(dir));
  return !!d && (p.startsWith(d + "/") || p.startsWith(iec + "/"));
}

type RunArgs = EngineArgs<"sim_run">;
/** The run options of the simulation settings, as sim_run takes them. */
export type RunOptionArgs = Pick<RunArgs, "defaultLines" | "saveDefaults" | "ascii" | "outDir">;
/** What a run names beside its design: the analysis, the overlays, the sheet itself. */
export type RunExtraArgs = Pick<RunArgs, "analysis" | "overlays" | "schematic">;

const symbolListeners = new Set<() => void>();
/** Told after the page wrote a symbol or had the library read again: symbol indexes read before are out of date. */
export function onSymbolFilesChanged(fn: () => void): () => void {
  symbolListeners.add(fn);
  return () => symbolListeners.delete(fn);
}
function symbolFilesChanged(): void {
  for (const fn of [...symbolListeners]) fn();
}

export const engineApi = {
  async openSchematic(path: string): Promise<EngineDoc> {
    const reply = await engine("schematic_open", { path });
    return reply.schematic;
  },
  parseSchematic: (text: string) => engine("schematic_parse", { text }),
  async saveSchematic(path: string, schematic: EngineDoc): Promise<void> {
    await engine("schematic_save", { path, schematic });
  },
  schematicText: (schematic: EngineDoc) => engine("schematic_text", { schematic }),
  netlistSchematic: (path: string, schematic: EngineDoc, lib: LibraryOptions) =>
    engine("schematic_netlist", { path, schematic, ...libArgs(lib) }),
  schematicNets: (schematic: EngineDoc, schematicDir: string, lib: LibraryOptions) =>
    engine("schematic_nets", { schematic, schematicDir, ...libArgs(lib) }),
  loadSymbols: (names: string[], schematicDir: string, lib: LibraryOptions) =>
    engine("symbols_load", { names, schematicDir, ...libArgs(lib) }),
  searchSymbols: (query: string, lib: LibraryOptions, limit = 200) =>
    engine("symbol_search", { query, ...libArgs(lib), limit }),
  symbolIndex: (schematicDir: string, lib: LibraryOptions) => engine("symbol_index", { schematicDir, ...libArgs(lib) }),
  readSymbolDoc: (path: string) => engine("symbol_read", { path }),
  async saveSymbolDoc(path: string, symbol: EngineDoc): Promise<void> {
    await engine("symbol_save", { path, symbol });
    symbolFilesChanged();
  },
  symbolDocText: (symbol: EngineDoc) => engine("symbol_text", { symbol }),
  parseSymbolDoc: (text: string) => engine("symbol_parse", { text }),
  async refreshLibrary(): Promise<void> {
    await engine("library_refresh", {});
    symbolFilesChanged();
  },
  // The database of one LTspice library folder; without a folder the
  // starter lists come through `component_parts`.
  componentDb(libRoot: string, kind: string): Promise<unknown> {
    const key = `${libRoot}\n${kind}`;
    const held = componentCache.get(key);
    if (held) return held;
    const p = engine("component_db", { libRoot, kind });
    componentCache.set(key, p);
    p.catch(() => {
      if (componentCache.get(key) === p) componentCache.delete(key);
    });
    return p;
  },
  async isShippedLibrary(path: string): Promise<boolean> {
    if (!path) return false;
    if (isInShippedLibrary(path, shippedDir)) return true;
    try {
      return !!(await engine("library_is_shipped", { path }));
    } catch {
      return false;
    }
  },
  expandedListing: (path: string, text: string, lib: LibraryOptions) => engine("sim_listing", { path, text, ...libArgs(lib) }),
  sessionRun: (path: string, text: string | null, options: LibraryOptions & RunOptionArgs, extra: RunExtraArgs = {}) =>
    engine("sim_run", { path, text, ...options, ...extra }),
  sessionProgress: (path?: string) => engine("sim_progress", path ? { path } : {}),
  sessionJobs: () => engine("sim_jobs", {}),
  sessionStop: (path?: string) => engine("sim_stop", path ? { path } : {}),
  sessionPause: (path: string | undefined, paused: boolean) => engine("sim_pause", path ? { path, paused } : { paused }),
  openPlotSettings: <T = unknown>(path: string) => engine("plt_open", { path }) as Promise<T>,
  async savePlotSettings(path: string, plt: unknown): Promise<void> {
    await engine("plt_save", { path, plt });
  },
  // Netlists: the live check, the subcircuits a text defines, where an .include or .lib file is.
  netlistCheck: (path: string | null, text: string, library: boolean, lib: LibraryOptions) =>
    engine("netlist_check", { path, text, library, ...libArgs(lib) }),
  netlistSubckts: (path: string | null, text: string | null) => engine("netlist_subckts", { path, text }),
  netlistResolve: (path: string | null, file: string, libFile: boolean, lib: LibraryOptions) =>
    engine("netlist_resolve", { path, file, lib: libFile, ...libArgs(lib) }),
  schematicSubckt: (path: string, schematic: EngineDoc, name: string, lib: LibraryOptions) =>
    engine("schematic_subckt", { path, schematic, name, ...libArgs(lib) }),
  libraryInfo: () => engine("library_info", { searchPaths: [], libRoot: null }),
  componentParts: <T = unknown>(libRoot: string | null, kind: string) => engine("component_parts", { libRoot, kind }) as Promise<T>,
  libraryScan: <T = unknown>(files: string[], schematicDir: string | null, lib: LibraryOptions) =>
    engine("library_scan", { files, schematicDir, ...libArgs(lib) }) as Promise<T>,
  examplesUsing: (roots: string[], symbol: string, limit: number) => engine("examples_using", { roots, symbol, limit }),
  filesStat: (paths: string[]) => engine("files_stat", { paths }),
  scratchDir: (key: string) => engine("scratch_dir", { key }),
  measRun: (raw: string, script: string) => engine("meas_run", { raw, script }),
  resultsState: (path: string) => engine("results_state", { path }),
  // The FFT view's computations.
  fftWindows: () => engine("wave_windows", {}),
  fftWindowShape: (window: string, param: number | null, n: number) => engine("wave_window", { window, param, n }),
  fft: (args: EngineArgs<"wave_fft">) => engine("wave_fft", args),
};

/** Every engine sub-command the page sends: the agreement test asks the engine for each. */
export const ENGINE_COMMANDS = [
  "schematic_open", "schematic_parse", "schematic_save", "schematic_text", "schematic_netlist", "schematic_nets", "schematic_subckt",
  "symbols_load", "symbol_search", "symbol_index", "symbol_read", "symbol_save", "symbol_text", "symbol_parse",
  "library_refresh", "library_info", "library_scan", "library_is_shipped", "component_db", "component_parts", "examples_using", "files_stat",
  "sim_listing", "sim_run", "sim_progress", "sim_jobs", "sim_stop", "sim_pause", "scratch_dir", "meas_run", "results_state",
  "plt_open", "plt_save", "netlist_check", "netlist_subckts", "netlist_resolve", "wave_digital", "wave_windows", "wave_window", "wave_fft",
] as const satisfies readonly EngineCommand[];
// The list and the declared commands are the same set.
const everyCommandListed: [Exclude<EngineCommand, (typeof ENGINE_COMMANDS)[number]>] extends [never] ? true : never = true;
void everyCommandListed;

/** Forgets cached component databases (tests start clean). */
export function clearHostCaches(): void {
  componentCache.clear();
}

/** The stamps of files now, in order; null for one that is not there. */
export async function fileStamps(paths: string[]): Promise<(FileStamp | null)[]> {
  if (!paths.length) return [];
  const answer = await engineApi.filesStat(paths);
  if (!Array.isArray(answer) || answer.length !== paths.length) throw new Error("files_stat answered no list");
  return answer.map((a) => (a?.exists ? parseStamp(a.stamp) : null));
}
