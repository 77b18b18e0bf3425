// Engineering numbers for display: SI prefixes (M is mega, µ is micro),
// nice linear ticks and the unit of a trace.

export interface EngParts {
  mantissa: string;
  prefix: string;
  scale: number;
}
export interface TickSet {
  ticks: number[];
  step: number;
}

export const PREFIXES: [number, string][] = [
  [1e12, "T"],
  [1e9, "G"],
  [1e6, "M"],
  [1e3, "k"],
  [1, ""],
  [1e-3, "m"],
  [1e-6, "µ"],
  [1e-9, "n"],
  [1e-12, "p"],
  [1e-15, "f"],
  [1e-18, "a"],
];

export function siPrefixFor(magnitude: number): { scale: number; prefix: string } {
  if (magnitude === 0 || !Number.isFinite(magnitude)) return { scale: 1, prefix: "" };
  for (const [scale, prefix] of PREFIXES) {
    if (scale * 0.9999999 <= magnitude) return { scale, prefix };
  }
  return { scale: 1e-18, prefix: "a" };
}

/**
 * x rounded to n significant digits, halves away from zero, on its shortest
 * decimal text: 0.0012345 is read as written, so it rounds up to 0.001235.
 */
export function roundDecimal(x: number, n: number): number {
  if (x === 0 || !Number.isFinite(x)) return x;
  const [m, e] = x.toExponential().split("e");
  const neg = m.startsWith("-");
  const digits = m.replace("-", "").replace(".", "");
  if (digits.length <= n) return x;
  let kept = digits.slice(0, n).split("").map(Number);
  if (Number(digits[n]) >= 5) {
    let i = n - 1;
    while (i >= 0 && kept[i] === 9) kept[i--] = 0;
    if (i < 0) kept = [1, ...kept];
    else kept[i]++;
  }
  const exp = Number(e) + (kept.length > n ? 1 : 0);
  const text = `${kept[0]}.${kept.slice(1, n).join("") || "0"}e${exp}`;
  return neg ? -Number(text) : Number(text);
}

/** Plain text of a number written to n significant digits, without exponent form or trailing zeros. */
export function plainPrecision(x: number, n: number): string {
  let text = roundDecimal(x, n).toPrecision(n);
  if (/e/i.test(text)) text = plainText(Number(text));
  if (text.includes(".")) text = text.replace(/0+$/, "").replace(/\.$/, "");
  return text === "-0" ? "0" : text;
}

/** The shortest plain (non-exponential) text of a number. */
export function plainText(x: number): string {
  const s = String(x);
  if (!/e/i.test(s)) return s;
  const [m, e] = s.split(/e/i);
  const exp = Number(e);
  const neg = m.startsWith("-");
  const digits = m.replace("-", "").replace(".", "");
  const point = m.replace("-", "").indexOf(".");
  const intLen = (point < 0 ? m.replace("-", "").length : point) + exp;
  let out: string;
  if (intLen <= 0) out = "0." + "0".repeat(-intLen) + digits;
  else if (intLen >= digits.length) out = digits + "0".repeat(intLen - digits.length);
  else out = digits.slice(0, intLen) + "." + digits.slice(intLen);
  return (neg ? "-" : "") + out;
}

export function engineeringParts(value: number, digits: number): EngParts {
  const n = Math.min(15, Math.max(1, Math.round(digits)));
  const r = roundDecimal(value, n);
  const { scale, prefix } = siPrefixFor(Math.abs(r));
  return { mantissa: plainPrecision(r / scale, n), prefix, scale };
}

export function formatEngineering(value: number, unit = "", digits = 4): string {
  if (!Number.isFinite(value)) return String(value) + unit;
  if (value === 0) return "0 " + unit;
  const p = engineeringParts(value, digits);
  return p.mantissa + p.prefix + unit;
}

/** Rounds to 12 significant digits, which hides binary noise in tick values. */
export function round12(x: number): number {
  return Number(x.toPrecision(12));
}

export function niceTicks(min: number, max: number, count: number): TickSet {
  if (!(max > min)) return { ticks: [min], step: 1 };
  const raw = (max - min) / Math.max(1, count);
  const magnitude = Math.pow(10, Math.floor(Math.log10(raw)));
  const f = raw / magnitude;
  const step = magnitude * (f < 1.5 ? 1 : f < 3 ? 2 : f < 7 ? 5 : 10);
  const first = Math.ceil(min / step - 1e-9);
  const last = Math.floor(max / step + 1e-9);
  const ticks: number[] = [];
  for (let k = first; k <= last && ticks.length < 1000; k++) ticks.push(k === 0 ? 0 : round12(k * step));
  return { ticks, step };
}

/**
 * A variable's unit: the one the engine sent with it, else (a variable the
 * page made, or from an older message) from its kind or its name.
 */
export function unitOfTrace({ name, kind, unit }: { name: string; kind: string; unit?: string }): string {
  if (unit !== undefined) return unit;
  if (kind === "time") return "s";
  if (kind === "frequency") return "Hz";
  if (kind === "voltage" || /^v\(/i.test(name)) return "V";
  if (kind.includes("current") || /^i([a-z])?\(/i.test(name)) return "A";
  return "";
}
