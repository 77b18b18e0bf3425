// The engine commands the page sends, each with the arguments the engine
// reads and the reply it writes, key for key. `engine()` in host.ts takes
// its types from here, and engineContract.test.ts holds these declarations
// against the engine's own command list and replies, so a key renamed on
// either side fails there.

/** A schematic, symbol or plot settings document in the engine's own form; the editors convert it. */
export type EngineDoc = Record<string, unknown>;

/** The library fields many commands read at the top level of their arguments. */
export interface LibraryOptions {
  searchPaths: string[];
  libRoot: string | null;
  /** Model library folders: the agent side reads them; the engine's commands pass over them. */
  libPaths?: string[];
}
type Lib = Partial<LibraryOptions>;

// ---- replies ----

export interface RunDiag {
  severity: string;
  code: string;
  message: string;
  file?: string;
  line?: number;
  col?: number;
  end_line?: number;
  end_col?: number;
  source?: string;
  source_col?: number;
  notes?: string[];
  element?: string;
}

export interface Measurement {
  name: string;
  step?: number;
  params?: Record<string, number>;
  ok?: boolean;
  text?: string | null;
  value?: number | null;
  mag_db?: number | null;
  phase_deg?: number | null;
  re?: number | null;
  at?: number | null;
  from?: number | null;
  to?: number | null;
}

/** The answer of sim_run. The page also builds its own for runs that never started, hence the optional keys. */
export interface RunResult {
  /** The engine's id of this run, which its kept summary is found by (the agent bridge names it). */
  runId?: number;
  ok: boolean;
  status: string;
  error?: string | null;
  analysis?: string | null;
  rawPath?: string | null;
  opRawPath?: string | null;
  logPath?: string | null;
  log?: string;
  diagnostics?: RunDiag[];
  elapsedMs?: number;
  steps?: number;
  points?: number;
  analyses?: string[];
  selectedAnalysis?: string | null;
  stoppedAt?: number | null;
  measurements?: Measurement[];
  netlistPath?: string | null;
}

/** A run's progress, as sim_progress answers and as the shell's "sim-progress" event tells it. */
export interface ProgressInfo {
  running: boolean;
  path: string | null;
  fraction: number | null;
  x: number | null;
  xEnd: number | null;
  step: number;
  steps: number;
  paused: boolean;
  elapsedMs: number | null;
  jobs: number;
  /** Only in the shell's event: the run it belongs to. */
  runId?: number;
}

export interface LibraryInfo {
  roots: { label: string; path: string }[];
  bundled: string | null;
}

export interface FileStat {
  exists: boolean;
  /** Milliseconds since the epoch, for showing. */
  modified: number | null;
  /** Device, inode, size and time as decimal text (see fileStamp.ts); null for a missing file. */
  stamp?: { dev: string; ino: string; size: string; mtime_ns: string } | null;
}

/** A netlist with what went wrong writing it: schematic_netlist, schematic_subckt. */
export interface NetlistReply {
  text: string;
  diagnostics: RunDiag[];
}

export interface ListingReply {
  text: string;
  diagnostics: RunDiag[];
}

export interface MeasReply {
  log: string;
  measurements: Measurement[];
  /** Present when the results were cut short. */
  partial?: boolean;
  partial_note?: string;
  warnings?: string[];
}

/** How the data set at a results file ended, as the run record beside it says (results_state). */
export interface ResultsState {
  end: "complete" | "stopped" | "failed" | "being written" | "unknown";
  /** The x a partial set reaches, when known. */
  stoppedAt: number | null;
  /** How a later run that left no data set ended ("failed", "stopped"), or null. */
  lastRun: string | null;
  /** A run holds the design's lock now. */
  writing: boolean;
  /** How long the run of the data set in place took, or null when no record says. */
  elapsedMs: number | null;
}

/** A subcircuit a netlist or library defines (netlist_subckts). */
export interface SubcktInfo {
  name: string;
  ports: string[];
  params: { name: string; default: string }[];
  line: number;
  section?: string;
  description?: string;
}

export interface FftWindow {
  id: string;
  param: number | null;
}

export interface FftAnswer {
  freq: (number | null)[];
  re: (number | null)[];
  im: (number | null)[];
}

export interface DigitalReply {
  runs?: { traces?: Record<string, unknown>[] }[];
}

// ---- the commands ----

export interface EngineCommands {
  schematic_open: { args: { path: string }; reply: { schematic: EngineDoc } };
  schematic_parse: { args: { text: string }; reply: EngineDoc };
  schematic_save: { args: { path: string; schematic: EngineDoc }; reply: null };
  schematic_text: { args: { schematic: EngineDoc }; reply: string };
  schematic_netlist: { args: { path?: string | null; schematic: EngineDoc } & Lib; reply: NetlistReply };
  schematic_nets: { args: { schematic: EngineDoc; schematicDir?: string | null } & Lib; reply: unknown };
  schematic_subckt: { args: { path?: string | null; schematic: EngineDoc; name?: string | null } & Lib; reply: NetlistReply };
  symbols_load: { args: { names: string[]; schematicDir?: string | null } & Lib; reply: unknown };
  symbol_search: { args: { query: string; limit?: number | null } & Lib; reply: unknown };
  symbol_index: { args: { schematicDir?: string | null } & Lib; reply: unknown };
  symbol_read: { args: { path: string }; reply: EngineDoc };
  symbol_save: { args: { path: string; symbol: EngineDoc }; reply: null };
  symbol_text: { args: { symbol: EngineDoc }; reply: string };
  symbol_parse: { args: { text: string }; reply: EngineDoc };
  library_refresh: { args: Record<string, never>; reply: null };
  library_info: { args: Lib; reply: LibraryInfo };
  library_scan: { args: { files: string[]; schematicDir?: string | null; bundled?: boolean } & Lib; reply: unknown };
  library_is_shipped: { args: { path: string }; reply: boolean };
  component_db: { args: { libRoot: string; kind: string }; reply: unknown };
  component_parts: { args: { libRoot?: string | null; kind: string }; reply: unknown };
  examples_using: { args: { roots: string[]; symbol: string; value?: string | null; limit?: number | null }; reply: string[] };
  files_stat: { args: { paths: string[] }; reply: FileStat[] };
  sim_listing: { args: { path: string; text?: string | null } & Lib; reply: ListingReply };
  sim_run: {
    args: {
      path: string;
      text?: string | null;
      /** The sheet as the page holds it: sent once, netlisted as it is. */
      schematic?: EngineDoc | null;
      overlays?: Record<string, string>;
      analysis?: string | null;
      defaultLines?: string[];
      saveDefaults?: { device_currents?: boolean; subckt_voltages?: boolean; subckt_currents?: boolean } | null;
      ascii?: boolean;
      outDir?: string | null;
    } & Lib;
    reply: RunResult;
  };
  sim_progress: { args: { path?: string | null }; reply: ProgressInfo };
  sim_jobs: { args: Record<string, never>; reply: ProgressInfo[] };
  sim_stop: { args: { path?: string | null }; reply: boolean };
  sim_pause: { args: { path?: string | null; paused: boolean }; reply: boolean };
  scratch_dir: { args: { key: string }; reply: string };
  meas_run: { args: { raw: string; script: string }; reply: MeasReply };
  results_state: { args: { path: string }; reply: ResultsState };
  plt_open: { args: { path: string }; reply: EngineDoc | null };
  plt_save: { args: { path: string; plt: unknown }; reply: null };
  netlist_check: { args: { path?: string | null; text: string; library?: boolean } & Lib; reply: RunDiag[] };
  netlist_subckts: { args: { path?: string | null; text?: string | null }; reply: SubcktInfo[] };
  netlist_resolve: { args: { path?: string | null; file: string; lib?: boolean } & Lib; reply: string | null };
  wave_digital: { args: { path: string }; reply: DigitalReply };
  wave_windows: { args: Record<string, never>; reply: FftWindow[] };
  wave_window: { args: { window?: string | null; param?: number | null; n?: number }; reply: (number | null)[] };
  wave_fft: {
    args: { x: (number | null)[]; y: (number | null)[]; t0: number; t1: number; n: number; window?: string | null; param?: number | null; smooth?: number; removeDc?: boolean };
    reply: FftAnswer;
  };
}

export type EngineCommand = keyof EngineCommands;
export type EngineArgs<C extends EngineCommand> = EngineCommands[C]["args"];
export type EngineReply<C extends EngineCommand> = EngineCommands[C]["reply"];
