// Reader of the binary waveform message: "OSWV", version 1, a JSON header,
// padding to 8 bytes, then little-endian doubles.

export interface WaveVariable {
  name: string;
  kind: string;
}
export interface DigitalTrace {
  name: string;
  width: number;
  bits: unknown[];
  t: Float64Array;
  a: BigUint64Array;
  b: BigUint64Array;
}
export interface WaveRun {
  params: unknown;
  points: number;
  start?: number;
  /** Per variable: real values, and imaginary values for complex data. */
  columns: Float64Array[];
  imag: (Float64Array | null)[];
  digital?: DigitalTrace[];
}
export interface WaveDataset {
  path: string | null;
  title: string;
  analysis: string;
  complex: boolean;
  variables: WaveVariable[];
  runs: WaveRun[];
  meta: [string, string][];
  lazy: boolean;
  live: boolean;
}

// A header beyond this is not a message we wrote.
const MAX_HEADER = 64 * 1024 * 1024;

export function readWaveMessage(bytes: Uint8Array, path: string | null = null): WaveDataset {
  if (bytes.length < 12) throw new Error("waveform message is truncated");
  const view = new DataView(bytes.buffer, bytes.byteOffset, bytes.byteLength);
  const magic = String.fromCharCode(bytes[0], bytes[1], bytes[2], bytes[3]);
  if (magic !== "OSWV") throw new Error("not a waveform message");
  const version = view.getUint32(4, true);
  if (version !== 1) throw new Error(`waveform message version ${version} is not supported`);
  const h = view.getUint32(8, true);
  if (h > MAX_HEADER || 12 + h > bytes.length) throw new Error("waveform message is truncated");
  const header = JSON.parse(new TextDecoder().decode(bytes.subarray(12, 12 + h)));
  let off = (12 + h + 7) & ~7;
  const variables: WaveVariable[] = Array.isArray(header.variables) ? header.variables : [];
  const complex = !!header.complex;
  const lazy = !!header.lazy;
  const runs: WaveRun[] = [];
  const take = (n: number): Float64Array => {
    if (off + n * 8 > bytes.length) throw new Error("waveform message is truncated");
    const out = new Float64Array(n);
    for (let i = 0; i < n; i++) out[i] = view.getFloat64(off + i * 8, true);
    off += n * 8;
    return out;
  };
  for (const r of Array.isArray(header.runs) ? header.runs : []) {
    const points = Number(r.points) || 0;
    const columns: Float64Array[] = [];
    const imag: (Float64Array | null)[] = [];
    const count = lazy ? Math.min(1, variables.length) : variables.length;
    for (let v = 0; v < count && points > 0; v++) {
      columns.push(take(points));
      imag.push(complex ? take(points) : null);
    }
    runs.push({ params: r.params ?? null, points, start: r.start, columns, imag });
  }
  return {
    path,
    title: String(header.title ?? ""),
    analysis: String(header.analysis ?? ""),
    complex,
    variables,
    runs,
    meta: Array.isArray(header.meta) ? header.meta : [],
    lazy,
    live: !!header.live,
  };
}

const MARKER = /(^|[(:,\s])[A-Za-z]§/g;

/** V(x§out) reads V(out): the section-sign markers the engine puts in names go. */
export function cleanVariableName(name: string): string {
  if (!name.includes("§")) return name;
  return name.replace(MARKER, "$1");
}

/** Strips only a marker at the very start of a text. */
export function stripLeadingMarker(text: string): string {
  return /^[A-Za-z]§/.test(text) ? text.slice(2) : text;
}
