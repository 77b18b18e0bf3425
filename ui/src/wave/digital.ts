// Logic traces: change times with two bit planes per value, (a, b) = (0, 0)
// is 0, (1, 0) is 1, (0, 1) is Z and (1, 1) is X.
import type { DigitalTrace, WaveDataset } from "../host/waveMessage";
import { upperBound } from "../units/sorted";

export type Radix = "hex" | "dec" | "sdec" | "bin";
export const RADIXES: [Radix, string][] = [
  ["hex", "Hexadecimal"],
  ["dec", "Unsigned decimal"],
  ["sdec", "Signed decimal"],
  ["bin", "Binary"],
];

export type DigitalState = "0" | "1" | "X" | "Z";
export type DigitalClass = bigint | DigitalState;
export interface DigitalValue {
  a: bigint;
  b: bigint;
}

const squash = (s: string) => s.replace(/\s+/g, "").toLowerCase();

export function isDigitalName(name: string): boolean {
  return squash(name).startsWith("d(");
}

export function findDigitalTrace(ds: WaveDataset, run: number, name: string): DigitalTrace | null {
  const key = squash(name);
  if (!key.startsWith("d(")) return null;
  return ds.runs[run]?.digital?.find((t) => squash(t.name) === key) ?? null;
}

export function hasDigitalTrace(ds: WaveDataset, name: string): boolean {
  return ds.runs.some((_, i) => findDigitalTrace(ds, i, name) !== null);
}

export function digitalIndexAt(trace: DigitalTrace, t: number): number {
  return upperBound(trace.t, t) - 1;
}

export function digitalValueAt(trace: DigitalTrace, t: number): DigitalValue | null {
  if (trace.t.length === 0) return null;
  const i = Math.max(0, digitalIndexAt(trace, t));
  return { a: trace.a[i] ?? 0n, b: trace.b[i] ?? 0n };
}

function mask(width: number): bigint {
  return width >= 64 ? (1n << 64n) - 1n : (1n << BigInt(Math.max(1, width))) - 1n;
}

function bitState(a: bigint, b: bigint, bit: number): DigitalState {
  const x = (a >> BigInt(bit)) & 1n;
  const y = (b >> BigInt(bit)) & 1n;
  return y ? (x ? "X" : "Z") : x ? "1" : "0";
}

export function classifyDigital(trace: DigitalTrace, v: DigitalValue): DigitalClass {
  if (trace.width <= 1) return bitState(v.a, v.b, 0);
  const m = mask(trace.width);
  const a = v.a & m;
  const b = v.b & m;
  if (b === 0n) return a;
  if (b === m && a === 0n) return "Z";
  return "X";
}

export function formatDigital(trace: DigitalTrace, v: DigitalValue, radix: Radix = "hex", suffix = false): string {
  const c = classifyDigital(trace, v);
  const width = Math.max(1, Math.min(64, trace.width));
  if (typeof c !== "bigint") {
    if (trace.width > 1 && radix === "bin") {
      let s = "";
      for (let bit = width - 1; bit >= 0; bit--) s += bitState(v.a, v.b, bit);
      return s + (suffix ? "b" : "");
    }
    return c;
  }
  if (trace.width <= 1) return c.toString();
  switch (radix) {
    case "dec":
      return c.toString();
    case "sdec": {
      const top = 1n << BigInt(width - 1);
      return (c >= top ? c - (1n << BigInt(width)) : c).toString().replace("-", "−");
    }
    case "bin":
      return c.toString(2).padStart(width, "0") + (suffix ? "b" : "");
    default:
      return c.toString(16).toUpperCase().padStart(Math.max(1, Math.ceil(width / 4)), "0") + (suffix ? "h" : "");
  }
}

export function digitalLevel(trace: DigitalTrace, v: DigitalValue): number {
  const c = classifyDigital(trace, v);
  if (trace.width <= 1) return c === "0" ? 0 : c === "1" ? 1 : 0.5;
  return typeof c === "bigint" ? Number(c) : NaN;
}

export function nextEdge(trace: DigitalTrace, t: number, direction: 1 | -1): number | null {
  const n = trace.t.length;
  if (direction > 0) {
    for (let i = Math.max(1, digitalIndexAt(trace, t) + 1); i < n; i++) if (trace.t[i] > t) return trace.t[i];
    return null;
  }
  for (let i = Math.min(n - 1, digitalIndexAt(trace, t)); i >= 1; i--) if (trace.t[i] < t) return trace.t[i];
  return null;
}

export function nearestEdge(trace: DigitalTrace, t: number, tolerance: number): number | null {
  const i = digitalIndexAt(trace, t);
  let best: number | null = null;
  for (const k of [i, i + 1]) {
    if (k < 1 || k >= trace.t.length) continue;
    const d = Math.abs(trace.t[k] - t);
    if (d <= tolerance && (best === null || d < Math.abs(best - t))) best = trace.t[k];
  }
  return best;
}

export function sliceDigital(trace: DigitalTrace, t: number): DigitalTrace {
  const i = Math.max(0, digitalIndexAt(trace, t));
  const times = trace.t.slice(i);
  if (times.length && times[0] < t) times[0] = t;
  return { ...trace, t: times, a: trace.a.slice(i), b: trace.b.slice(i) };
}

const PLAIN_V = /^\s*[vV]\s*\(\s*([^,()\s]+)\s*\)\s*$/;

export function preferDigital(ds: WaveDataset, expression: string): string {
  const m = PLAIN_V.exec(expression);
  if (!m) return expression;
  const name = m[1];
  const mixed = (ds.meta.MixedNets ?? "").split(/\s+/).filter(Boolean).map((s) => s.toLowerCase());
  if (mixed.includes(name.toLowerCase())) return expression;
  return hasDigitalTrace(ds, `D(${name})`) ? `D(${name})` : expression;
}
