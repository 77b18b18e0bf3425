// The binary waveform message ("OSWV", version 1, a JSON header, zero bytes
// to a multiple of 8, then little-endian doubles) read into the viewer's data
// set. Full-form samples are views into the received buffer, never copies.
// A lazily opened file's columns come as bare values: singles for those its
// header lists in "singles" (the file stores them so), doubles otherwise.
// A header read from a file carries the file's stamp as it was read; column
// requests send it back and the shell refuses a column of another version.
import { parseStamp, type FileStamp } from "./fileStamp";

/** A logic trace: change times (the first is the initial value) and two bit planes per value. */
export interface DigitalTrace {
  name: string;
  width: number;
  bits: unknown[];
  t: Float64Array;
  a: BigUint64Array;
  b: BigUint64Array;
}

export interface WaveVariable {
  name: string;
  kind: string;
  /**
   * The unit of its kind, as the engine names it (a temperature's °C), "" where it has none; absent only on
   * a variable the page makes, whose unit the page works out from its name.
   */
  unit?: string;
}

/** A column's samples: doubles, or singles where the file stores singles. */
export type Column = Float64Array | Float32Array;

export interface WaveRun {
  params: [string, number][];
  points: number;
  re: Column[];
  im?: Column[];
  digital?: DigitalTrace[];
}

/** Columns of a lazily opened file: which are present, and how to get more. */
export interface LazyColumns {
  loaded: Set<number>;
  /** Columns the file stores, and so sends, as singles. */
  singles?: Set<number>;
  load(indices: number[]): Promise<void>;
  /** Column requests sent so far, the axis aside: they are what traces cost. */
  requests?: number;
  /** Counts the times the file was read anew because it changed while open. */
  generation?: number;
  /** Why a column's load failed, by column: traces needing it say so instead of loading forever. */
  failed?: Map<number, string>;
}

export interface WaveDataset {
  title: string;
  analysis: string;
  complex: boolean;
  logX: boolean;
  variables: WaveVariable[];
  runs: WaveRun[];
  meta: Record<string, string>;
  path: string;
  xSpan?: { min: number; max: number };
  /** Data of a running simulation, growing until its results file is read. */
  live?: boolean;
  lazy?: LazyColumns;
  /** What the file's reader noticed (a file cut short, a header that does not match its data). */
  warnings?: string[];
  /** The stamp the file had when its header was read (absent for data not read from a file). */
  stamp?: FileStamp;
}

interface Header {
  title: string;
  analysis: string;
  complex: boolean;
  variables: WaveVariable[];
  runs: { params: [string, number][]; points: number; start: number }[];
  meta: [string, string][];
  lazy: boolean;
  warnings: string[];
  /** Live messages of a watch: the columns the samples hold (all when absent). */
  columns: number[] | null;
  /** A lazy header without the axis, which then comes as column 0. */
  noAxis: boolean;
  /** A live fill: columns a watcher lacks, without the axis, from the first point. */
  fill: boolean;
  singles: Set<number>;
  stamp: FileStamp | null;
}

const MAX_RUN_POINTS = 2 ** 32;
// A hostile header could carry any number of warnings of any length.
const MAX_WARNINGS = 50;
const MAX_WARNING_TEXT = 500;

function parseWarnings(v: unknown): string[] {
  if (!Array.isArray(v)) return [];
  return v.slice(0, MAX_WARNINGS).map((w) => {
    const t = String(w);
    return t.length > MAX_WARNING_TEXT ? t.slice(0, MAX_WARNING_TEXT) + "…" : t;
  });
}

function parseParams(v: unknown): [string, number][] {
  if (!Array.isArray(v)) return [];
  const out: [string, number][] = [];
  for (const p of v) if (Array.isArray(p) && p.length >= 2) out.push([String(p[0]), Number(p[1])]);
  return out;
}

function count(v: unknown, what: string): number {
  const n = v === undefined ? 0 : Number(v);
  if (!Number.isInteger(n) || n < 0 || n > MAX_RUN_POINTS) throw new Error(`waveform header has a bad ${what}: ${String(v)}`);
  return n;
}

function parseHeader(bytes: Uint8Array, h: number): Header {
  const raw: unknown = JSON.parse(new TextDecoder().decode(bytes.subarray(12, 12 + h)));
  if (!raw || typeof raw !== "object" || Array.isArray(raw)) throw new Error("waveform header is not a JSON object");
  const o = raw as Record<string, unknown>;
  const variables = (Array.isArray(o.variables) ? o.variables : []).map((v): WaveVariable => {
    const r = (v && typeof v === "object" ? v : {}) as Record<string, unknown>;
    return { name: String(r.name ?? ""), kind: String(r.kind ?? "other"), ...(typeof r.unit === "string" ? { unit: r.unit } : {}) };
  });
  const runs = (Array.isArray(o.runs) ? o.runs : []).map((r) => {
    const x = (r && typeof r === "object" ? r : {}) as Record<string, unknown>;
    return { params: parseParams(x.params), points: count(x.points, "point count"), start: count(x.start, "start") };
  });
  const meta: [string, string][] = [];
  if (Array.isArray(o.meta)) for (const m of o.meta) if (Array.isArray(m) && m.length >= 2) meta.push([String(m[0]), String(m[1])]);
  return {
    title: String(o.title ?? ""),
    analysis: String(o.analysis ?? ""),
    complex: o.complex === true,
    variables,
    runs,
    meta,
    lazy: o.lazy === true,
    warnings: parseWarnings(o.warnings),
    columns: parseColumns(o.columns, variables.length, o.fill === true),
    noAxis: o.axis === false,
    fill: o.fill === true,
    singles: parseSingles(o.singles, variables.length),
    stamp: parseStamp(o.stamp),
  };
}

/** Columns sent as singles: variables past the axis. */
function parseSingles(v: unknown, nvars: number): Set<number> {
  const out = new Set<number>();
  if (v === undefined) return out;
  if (!Array.isArray(v)) throw new Error("waveform header has bad singles");
  for (const c of v) {
    if (!Number.isInteger(c) || c < 1 || c >= nvars) throw new Error(`waveform header has a bad single column: ${String(c)}`);
    out.add(c);
  }
  return out;
}

/** Distinct variable indices in order, the axis first (a fill has none); an index that names no variable is a broken message. */
function parseColumns(v: unknown, nvars: number, fill: boolean): number[] | null {
  if (v === undefined) return null;
  if (!Array.isArray(v) || (nvars > 0 && !fill && v[0] !== 0)) throw new Error("waveform header has bad columns");
  let last = -1;
  for (const c of v) {
    if (!Number.isInteger(c) || c <= last || c >= nvars) throw new Error(`waveform header has a bad column: ${String(c)}`);
    last = c;
  }
  return v as number[];
}

/** The header and where the samples start; checks magic and version unless told not to. */
function frame(bytes: Uint8Array, checkMagic: boolean): { header: Header; start: number } {
  if (bytes.length < 12) throw new Error(checkMagic && !startsWithMagic(bytes) ? "not a OSWV buffer" : "waveform message is truncated: no header");
  const view = new DataView(bytes.buffer, bytes.byteOffset, bytes.byteLength);
  if (checkMagic) {
    if (!startsWithMagic(bytes)) throw new Error("not a OSWV buffer");
    const version = view.getUint32(4, true);
    if (version !== 1) throw new Error(`unsupported OSWV version ${version}`);
  }
  const h = view.getUint32(8, true);
  if (h > bytes.length - 12) throw new Error(`waveform message is truncated: a header of ${h} bytes in ${bytes.length} bytes`);
  return { header: parseHeader(bytes, h), start: (12 + h + 7) & ~7 };
}

function startsWithMagic(bytes: Uint8Array): boolean {
  return bytes.length >= 4 && bytes[0] === 0x4f && bytes[1] === 0x53 && bytes[2] === 0x57 && bytes[3] === 0x56;
}

/** Walks the sample block; refuses before reading anything past the end. */
class Samples {
  constructor(
    private bytes: Uint8Array,
    private off: number,
  ) {}
  /** Bytes after the samples mean the header's counts disagree with what arrived. */
  done(): void {
    const rest = this.bytes.length - this.off;
    if (rest !== 0) throw new Error(`waveform message has ${rest} bytes beyond the samples its header describes`);
  }
  need(values: number): void {
    const have = Math.max(0, this.bytes.length - this.off);
    if (values * 8 > have) throw new Error(`waveform message is truncated: ${values} samples need ${values * 8} bytes, ${have} arrived`);
  }
  take(n: number): Float64Array {
    return this.values(n, Float64Array);
  }
  /** n values of a column: singles when `single`, else doubles. */
  column(n: number, single: boolean): Column {
    return single ? this.values(n, Float32Array) : this.take(n);
  }
  /** n values viewed in place when aligned for their size, else copied out. */
  private values<T extends Column>(n: number, Type: { new (buffer: ArrayBufferLike, at: number, n: number): T; new (n: number): T; BYTES_PER_ELEMENT: number }): T {
    const size = Type.BYTES_PER_ELEMENT;
    const from = this.off;
    this.off += n * size;
    const at = this.bytes.byteOffset + from;
    if (at % size === 0) return new Type(this.bytes.buffer, at, n);
    const out = new Type(n);
    new Uint8Array(out.buffer).set(this.bytes.subarray(from, from + n * size));
    return out;
  }
}

function metaMap(list: [string, string][]): Record<string, string> {
  const out: Record<string, string> = Object.create(null);
  for (const [k, v] of list) out[k] = v;
  return out;
}

function hasLogFlag(meta: Record<string, string>): boolean {
  return (meta.Flags ?? "").split(/\s+/).includes("log");
}

const NONE = new Float64Array(0);

/** Per run and variable the samples; a variable the message does not carry gets none. */
function readColumns(s: Samples, header: Header, nvars: number): { re: Float64Array[]; im?: Float64Array[] }[] {
  const carried = header.columns ? new Set(header.columns) : null;
  const width = carried ? carried.size : nvars;
  let total = 0;
  for (const r of header.runs) total += r.points * width * (header.complex ? 2 : 1);
  s.need(total);
  const out = header.runs.map((r) => {
    const re: Float64Array[] = [];
    const im: Float64Array[] = [];
    for (let v = 0; v < nvars; v++) {
      const here = !carried || carried.has(v);
      re.push(here ? s.take(r.points) : NONE);
      if (header.complex) im.push(here ? s.take(r.points) : NONE);
    }
    return header.complex ? { re, im } : { re };
  });
  s.done();
  return out;
}

/** The full form: a data set whose columns view the buffer in place. */
export function readWaveMessage(bytes: Uint8Array, path: string): WaveDataset {
  const { header, start } = frame(bytes, true);
  if (header.lazy) return readLazy(bytes, header, start, path);
  const cols = readColumns(new Samples(bytes, start), header, header.variables.length);
  return datasetOf(header, header.runs.map((r, i) => ({ params: r.params, points: r.points, ...cols[i] })), path);
}

function datasetOf(header: Header, runs: WaveRun[], path: string): WaveDataset {
  const meta = metaMap(header.meta);
  return {
    title: header.title,
    analysis: header.analysis,
    complex: header.complex,
    logX: hasLogFlag(meta),
    variables: header.variables,
    runs,
    meta,
    path,
    ...(header.warnings.length ? { warnings: header.warnings } : {}),
    ...(header.stamp ? { stamp: header.stamp } : {}),
  };
}

/**
 * Fetches one column of a lazily opened file: every run's reals, then every
 * run's imaginary parts; with from and count only those points (runs one
 * after another), reals then imaginary parts. With the stamp of the header
 * the data set was read with, a file of another version is refused with
 * CHANGED_SINCE_HEADER in its message.
 */
export type ColumnFetch = (path: string, index: number, from?: number, count?: number, stamp?: FileStamp) => Promise<Uint8Array>;

/** What the shell says of a column asked for with the stamp of a version the file no longer is. */
export const CHANGED_SINCE_HEADER = "the file changed since its header was read";
const refusedAsChanged = (e: unknown) => e instanceof Error && e.message.includes(CHANGED_SINCE_HEADER);

/**
 * Points of a column asked for at once. A larger column crosses in pieces:
 * taking one whole column of a large file held the page for over a second,
 * a piece takes a few milliseconds and the page answers between them.
 */
export const COLUMN_PIECE = 1 << 18;

function readLazy(bytes: Uint8Array, header: Header, start: number, path: string): WaveDataset {
  const s = new Samples(bytes, start);
  const total = header.runs.reduce((a, r) => a + r.points, 0);
  const size = header.noAxis ? 0 : total;
  s.need(size);
  const axis = size ? s.take(size) : new Float64Array(0);
  s.done();
  const nvars = header.variables.length;
  let at = 0;
  const runs: WaveRun[] = header.runs.map((r) => {
    const re = [size ? axis.subarray(at, at + r.points) : new Float64Array(0)];
    at += r.points;
    for (let v = 1; v < nvars; v++) re.push(new Float64Array(0));
    const run: WaveRun = { params: r.params, points: r.points, re };
    if (header.complex) {
      run.im = [new Float64Array(r.points)];
      for (let v = 1; v < nvars; v++) run.im.push(new Float64Array(0));
    }
    return run;
  });
  const lazy: LazyColumns = { loaded: new Set(size || !total ? [0] : []), load: () => Promise.resolve() };
  if (header.singles.size) lazy.singles = header.singles;
  return { ...datasetOf(header, runs, path), lazy };
}

/** Whether a column has imaginary parts: the axis never has. */
const hasImaginary = (ds: WaveDataset, index: number) => ds.complex && index > 0;
const isSingle = (ds: WaveDataset, index: number) => !!ds.lazy?.singles?.has(index);
/** Bytes a point of a column takes in a reply. */
const pointBytes = (ds: WaveDataset, index: number) => (hasImaginary(ds, index) ? 16 : isSingle(ds, index) ? 4 : 8);

/** Puts a column reply into every run of a lazy data set. */
export function placeColumn(ds: WaveDataset, index: number, bytes: Uint8Array): void {
  const total = ds.runs.reduce((a, r) => a + r.points, 0);
  if (bytes.length !== total * pointBytes(ds, index)) {
    throw new Error(`column ${index} has ${bytes.length} bytes, expected ${total * pointBytes(ds, index)}`);
  }
  const s = new Samples(bytes, 0);
  const re = s.column(total, isSingle(ds, index));
  const im = hasImaginary(ds, index) ? s.take(total) : null;
  spread(ds, index, re, im);
}

/** A whole column's values into every run, each its stretch. */
function spread(ds: WaveDataset, index: number, re: Column, im: Column | null): void {
  let at = 0;
  for (const run of ds.runs) {
    run.re[index] = re.subarray(at, at + run.points);
    if (run.im) run.im[index] = im ? im.subarray(at, at + run.points) : index === 0 ? new Float64Array(run.points) : run.im[index];
    at += run.points;
  }
}

/** A column asked for piece by piece into arrays of its whole length. */
async function fetchInPieces(ds: WaveDataset, index: number, fetch: ColumnFetch): Promise<void> {
  const total = ds.runs.reduce((a, r) => a + r.points, 0);
  const single = isSingle(ds, index);
  const re = single ? new Float32Array(total) : new Float64Array(total);
  const im = hasImaginary(ds, index) ? new Float64Array(total) : null;
  const width = pointBytes(ds, index);
  for (let from = 0; from < total; from += COLUMN_PIECE) {
    const count = Math.min(COLUMN_PIECE, total - from);
    const bytes = await fetch(ds.path, index, from, count, ds.stamp);
    if (bytes.length !== count * width) throw new Error(`column ${index} has ${bytes.length} bytes at point ${from}, expected ${count * width}`);
    const s = new Samples(bytes, 0);
    re.set(s.column(count, single), from);
    if (im) im.set(s.take(count), from);
  }
  spread(ds, index, re, im);
}

/** Reads a lazily opened file again (after it was rewritten) into a fresh data set. */
export type Reopen = (path: string) => Promise<WaveDataset>;

function columnBytes(ds: WaveDataset, index: number): number {
  return ds.runs.reduce((a, r) => a + r.points, 0) * pointBytes(ds, index);
}

/**
 * Gives a lazy data set its loader: one request per column, shared by every
 * caller while it runs; a failed request stays, so later loads report it too.
 * A column refused as of another version of the file (or whose size no
 * longer fits) means the file was rewritten: with `reopen`, the file is read
 * anew in place (its generation counts up) and the columns held before are
 * fetched again, so one plot never shows columns of two runs.
 */
export function attachLoader(ds: WaveDataset, fetch: ColumnFetch, reopen?: Reopen): void {
  if (!ds.lazy) return;
  const state = ds.lazy;
  let pending = new Map<number, Promise<void>>();
  let reopening: Promise<number[]> | null = null;

  const refresh = (): Promise<number[]> =>
    (reopening ??= reopen!(ds.path).then((fresh) => {
      const held = [...state.loaded].filter((k) => k > 0 && k < fresh.variables.length);
      const { title, analysis, complex, logX, variables, runs, meta, stamp } = fresh;
      Object.assign(ds, { title, analysis, complex, logX, variables, runs, meta, stamp });
      state.loaded = new Set(fresh.lazy ? [0] : variables.map((_, k) => k));
      state.singles = fresh.lazy?.singles;
      state.generation = (state.generation ?? 0) + 1;
      state.failed = undefined;
      pending = new Map();
      reopening = null;
      return held;
    }));

  const request = (i: number, mayReopen: boolean): Promise<void> => {
    let job = pending.get(i);
    if (job) return job;
    if (i > 0) state.requests = (state.requests ?? 0) + 1;
    const sent = ds.stamp;
    const again = async () => {
      // A request refused after the file was already read anew only asks again.
      const held = ds.stamp === sent ? await refresh() : [];
      await load([...new Set([...held, i])], false);
    };
    if (ds.runs.reduce((a, r) => a + r.points, 0) > COLUMN_PIECE) {
      // A piece that does not fit (or a point past the end) means the file was rewritten.
      job = fetchInPieces(ds, i, fetch).then(
        () => {
          state.loaded.add(i);
          pending.delete(i);
        },
        (e) => {
          if (reopen && mayReopen) return again();
          throw e;
        },
      );
    } else
      job = fetch(ds.path, i, undefined, undefined, ds.stamp).then(
        async (bytes) => {
          if (bytes.length !== columnBytes(ds, i) && reopen && mayReopen) return again();
          placeColumn(ds, i, bytes);
          state.loaded.add(i);
          pending.delete(i);
        },
        (e) => {
          if (refusedAsChanged(e) && reopen && mayReopen) return again();
          throw e;
        },
      );
    job = job.catch((e: unknown) => {
      (state.failed ??= new Map()).set(i, e instanceof Error ? e.message : String(e));
      throw e;
    });
    pending.set(i, job);
    return job;
  };

  const load = async (indices: number[], mayReopen: boolean) => {
    const wanted = indices.filter((i) => !state.loaded.has(i) && i >= 0 && i < ds.variables.length);
    await Promise.all(wanted.map((i) => request(i, mayReopen)));
  };
  state.load = (indices) => load(indices, true);
}

// ---- live increments ----

export interface LiveRun {
  params: [string, number][];
  start: number;
  points: number;
  re: Float64Array[];
  im?: Float64Array[];
}
export interface LiveIncrement {
  analysis: string;
  complex: boolean;
  variables: WaveVariable[];
  runs: LiveRun[];
  /** The variables whose samples it carries (all when absent). */
  columns?: number[];
  /** Columns the accumulator lacks, from the first point up to what it held when it asked. */
  fill?: boolean;
}

/** The live form: only the header length of the prefix is read; samples view the bytes, which the accumulator copies. */
export function readLiveMessage(bytes: Uint8Array): LiveIncrement {
  const { header, start } = frame(bytes, false);
  const cols = readColumns(new Samples(bytes, start), header, header.variables.length);
  return {
    analysis: header.analysis,
    complex: header.complex,
    variables: header.variables,
    runs: header.runs.map((r, i) => ({ params: r.params, start: r.start, points: r.points, ...cols[i] })),
    ...(header.columns ? { columns: header.columns } : {}),
    ...(header.fill ? { fill: true } : {}),
  };
}

interface Store {
  params: [string, number][];
  length: number;
  re: Float64Array[];
  im: Float64Array[];
}

const allColumns = (n: number) => Array.from({ length: n }, (_, i) => i);

/** Grows the data of one running simulation from its live increments, holding only the columns they carry. */
export class LiveAccumulator {
  version = 0;
  private header: { analysis: string; complex: boolean; variables: WaveVariable[]; columns: number[] } | null = null;
  private stores: Store[] = [];
  private filling: { columns: number[]; done: number[] } | null = null;
  constructor(readonly path: string) {}

  get have(): number[] {
    return this.stores.map((s) => s.length);
  }
  get totalPoints(): number {
    return this.stores.reduce((a, s) => a + s.length, 0);
  }
  /** The number of variables (0 before the first increment). */
  get variableCount(): number {
    return this.header?.variables.length ?? 0;
  }
  /** The variables whose values are held (none before the first increment). */
  get columns(): number[] {
    return this.header?.columns ?? [];
  }

  /**
   * Columns asked for while the run goes: they come as fills from the first
   * point, taking turns with the new points of the columns held, which stay.
   * They count as held once their fill reached the points held.
   */
  beginFill(columns: number[]): { holding: number[]; have: number[] } | null {
    const h = this.header;
    if (!h || !this.stores.length) return null;
    const added = columns.filter((c) => c > 0 && c < h.variables.length && !h.columns.includes(c));
    this.filling = { columns: added, done: this.stores.map(() => 0) };
    for (const s of this.stores) {
      const room = s.re[h.columns[0]].length;
      for (const v of added) {
        s.re[v] = new Float64Array(room);
        if (h.complex) s.im[v] = new Float64Array(room);
      }
    }
    const held = { holding: [...h.columns], have: this.have };
    if (!added.length) this.endFill();
    return held;
  }

  private endFill(): void {
    const f = this.filling;
    this.filling = null;
    if (f && this.header) this.header.columns = [...new Set([...this.header.columns, ...f.columns])].sort((a, b) => a - b);
  }

  private addFill(inc: LiveIncrement): boolean {
    const f = this.filling;
    if (!f) return false;
    const h = this.header!;
    inc.runs.forEach((run, i) => {
      const s = this.stores[i];
      if (!s || run.start !== (f.done[i] ?? 0) || run.start + run.points > s.length) return;
      for (const v of inc.columns ?? []) {
        if (!f.columns.includes(v)) continue;
        // A run begun while filling has no room for the column yet.
        if (s.re[v] === NONE) s.re[v] = new Float64Array(s.re[h.columns[0]].length);
        if (h.complex && s.im[v] === NONE) s.im[v] = new Float64Array(s.re[h.columns[0]].length);
        s.re[v].set(run.re[v].subarray(0, run.points), run.start);
        if (inc.complex && run.im) s.im[v].set(run.im[v].subarray(0, run.points), run.start);
      }
      f.done[i] = run.start + run.points;
    });
    if (this.stores.some((s, i) => (f.done[i] ?? 0) < s.length)) return false;
    this.endFill();
    this.version++;
    return true;
  }

  add(inc: LiveIncrement): boolean {
    if (inc.fill) return this.addFill(inc);
    let changed = false;
    const h = this.header;
    const nvars = inc.variables.length;
    const columns = inc.columns ?? allColumns(nvars);
    if (h && (h.variables.length !== nvars || h.complex !== inc.complex || h.columns.join() !== columns.join())) {
      if (this.stores.length) changed = true;
      this.stores = [];
    }
    this.header = { analysis: inc.analysis, complex: inc.complex, variables: inc.variables, columns };
    inc.runs.forEach((run, i) => {
      let s = this.stores[i];
      if (!s) {
        const room = Math.max(1024, run.start + run.points);
        s = { params: run.params, length: 0, re: [], im: [] };
        const held = new Set(columns);
        for (let v = 0; v < nvars; v++) {
          s.re.push(held.has(v) ? new Float64Array(room) : NONE);
          if (inc.complex) s.im.push(held.has(v) ? new Float64Array(room) : NONE);
        }
        this.stores[i] = s;
        changed = true;
      }
      if (run.points === 0 || run.start !== s.length) return;
      const end = s.length + run.points;
      const room = columns.length ? s.re[columns[0]].length : 0;
      if (end > room) {
        const grown = Math.max(end, room * 2);
        const grow = (a: Float64Array) => {
          if (a === NONE) return a;
          const b = new Float64Array(grown);
          b.set(a.subarray(0, s.length));
          return b;
        };
        s.re = s.re.map(grow);
        s.im = s.im.map(grow);
      }
      for (const v of columns) {
        s.re[v].set(run.re[v].subarray(0, run.points), s.length);
        if (inc.complex && run.im) s.im[v].set(run.im[v].subarray(0, run.points), s.length);
      }
      s.length = end;
      changed = true;
    });
    if (changed) this.version++;
    return changed;
  }

  dataset(xEnd?: number | null): WaveDataset | null {
    const h = this.header;
    if (!h || this.stores.every((s) => s.length === 0)) return null;
    const runs: WaveRun[] = this.stores.map((s) => {
      const run: WaveRun = { params: s.params, points: s.length, re: s.re.map((a) => a.subarray(0, s.length)) };
      if (h.complex) run.im = s.im.map((a) => a.subarray(0, s.length));
      return run;
    });
    const first = this.stores[0];
    const min = first && first.length > 0 && first.re[0] ? first.re[0][0] : 0;
    const ds: WaveDataset = {
      title: "",
      analysis: h.analysis,
      complex: h.complex,
      logX: h.analysis === "ac" || h.analysis === "noise",
      variables: h.variables,
      runs,
      meta: {},
      path: this.path,
    };
    if (typeof xEnd === "number" && Number.isFinite(xEnd) && xEnd > min) ds.xSpan = { min, max: xEnd };
    return ds;
  }

  estimateXEnd(fraction: number, x: number): number | null {
    const first = this.stores[0];
    if (!first || first.length === 0 || !first.re[0]) return null;
    const x0 = first.re[0][0];
    if (this.stores.length > 1) return first.re[0][first.length - 1];
    if (fraction > 0.01 && fraction < 1 && Number.isFinite(x)) {
      if (this.header?.analysis === "ac" && x0 > 0 && x > x0) return x0 * Math.pow(x / x0, 1 / fraction);
      return x0 + (x - x0) / fraction;
    }
    return null;
  }
}
