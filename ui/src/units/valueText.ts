// SPICE value text (M is milli here, Meg is mega), waveform value text, SI
// input, axis scales and ticks.
import { engineeringParts, niceTicks, plainPrecision, PREFIXES, round12, siPrefixFor } from "./engineering";

export interface ValueReading {
  value: number;
  len: number;
  numberLen: number;
  embedded: boolean;
  multiplier: string;
}

const MINUS = "\u2212";
const SUFFIXES: [string, number, boolean][] = [
  ["meg", 6, false],
  ["mil", 25.4e-6, true],
  ["t", 12, false],
  ["g", 9, false],
  ["k", 3, false],
  ["m", -3, false],
  ["u", -6, false],
  ["µ", -6, false],
  ["μ", -6, false],
  ["n", -9, false],
  ["p", -12, false],
  ["f", -15, false],
];

const isDigit = (c: string | undefined) => c !== undefined && c >= "0" && c <= "9";
/** Letters, digits, "_" and any non-blank character above U+007F but the minus sign. */
function isNameChar(c: string | undefined): boolean {
  if (c === undefined) return false;
  if (/[A-Za-z0-9_]/.test(c)) return true;
  return c.charCodeAt(0) > 0x7f && c !== MINUS && !/\s/.test(c);
}

/** Multiplies by a power of ten exactly, by moving the decimal exponent of the shortest text. */
export function shiftDecimal(x: number, power: number): number {
  if (x === 0 || !Number.isFinite(x)) return x * Math.pow(10, power);
  const [m, e] = x.toExponential().split("e");
  return Number(`${m}e${Number(e) + power}`);
}

export function readSpiceValue(text: string, allowSign = true): ValueReading | "error" | null {
  let i = 0;
  let neg = false;
  if (allowSign) {
    if (text[0] === "-" || text[0] === MINUS) {
      neg = true;
      i = 1;
    } else if (text[0] === "+") i = 1;
  }
  const startDigits = i;
  while (isDigit(text[i])) i++;
  const intDigits = text.slice(startDigits, i);
  let frac = "";
  if (text[i] === "." && (intDigits.length > 0 || isDigit(text[i + 1]))) {
    i++;
    const f0 = i;
    while (isDigit(text[i])) i++;
    frac = text.slice(f0, i);
  }
  if (!intDigits && !frac) return null;
  let exp = "";
  if (text[i] === "e" || text[i] === "E") {
    let j = i + 1;
    if (text[j] === "+" || text[j] === "-") j++;
    if (isDigit(text[j])) {
      while (isDigit(text[j])) j++;
      exp = text.slice(i + 1, j);
      i = j;
    }
  }
  const mantissaText = `${intDigits || "0"}.${frac || "0"}`;
  let value = Number(mantissaText + (exp ? `e${exp}` : ""));
  if (!Number.isFinite(value)) return null;
  let multiplier = "";
  let embedded = false;
  const lower = text.slice(i).toLowerCase();
  const suffix = SUFFIXES.find(([s]) => lower.startsWith(s));
  if (suffix) {
    multiplier = text.slice(i, i + suffix[0].length);
    i += suffix[0].length;
    const d0 = i;
    while (isDigit(text[i])) i++;
    if (i > d0) {
      embedded = true;
      value += Number(`0.${text.slice(d0, i)}`) * (exp ? Math.pow(10, Number(exp)) : 1);
      if (!frac && !exp) value = Number(`${intDigits}.${text.slice(d0, i)}`);
    }
    value = suffix[2] ? value * suffix[1] : shiftDecimal(value, suffix[1]);
  }
  const numberLen = i;
  if (embedded) {
    const c = text[i];
    if (isNameChar(c) || c === ".") return "error";
  } else {
    while (isNameChar(text[i])) i++;
  }
  if (!Number.isFinite(value)) return null;
  return { value: neg ? -value : value, len: i, numberLen, embedded, multiplier };
}

/** The whole trimmed text as one SPICE number, or null. */
export function spiceValue(text: string): number | null {
  const t = text.trim();
  const r = readSpiceValue(t);
  if (r === null || r === "error" || r.len !== t.length) return null;
  return r.value;
}

// The hint stops at femto.
const HINT_PREFIXES = PREFIXES.filter(([scale]) => scale >= 1e-15);

export function formatHintValue(value: number, unit = "", digits = 4): string {
  if (!Number.isFinite(value)) return String(value);
  if (value === 0) return unit ? `0 ${unit}` : "0";
  const found = HINT_PREFIXES.find(([s]) => s * 0.99999999 <= Math.abs(value)) ?? [1e-15, "f"];
  return `${plainPrecision(value / found[0], digits)} ${found[1]}${unit}`.trim();
}

export interface ValueHint {
  text?: string;
  warning?: string;
  fix?: string;
}

export function valueHint(text: string, unit = "", kind: "res" | "ind" | "cap" | "other" = "other"): ValueHint {
  const t = text.trim();
  if (!t) return {};
  const value = spiceValue(t);
  if (value === null) return {};
  const hint: ValueHint = { text: "= " + formatHintValue(value, unit) };
  const r = readSpiceValue(t);
  // A capacitor written below 1M (0.5M) is plainly meant as millifarads.
  if (r && r !== "error" && r.multiplier === "M" && (kind === "res" || kind === "ind" || (kind === "cap" && Math.abs(value) >= 1e-3 * (1 - 1e-9)))) {
    hint.warning = `M means milli (${formatHintValue(value, unit)}). For mega, write Meg.`;
    const fixed = t.replace("M", "Meg");
    if (spiceValue(fixed) !== null) hint.fix = fixed;
  }
  return hint;
}

export type ValueClass = "empty" | "number" | "param" | "behavioural" | "text";

export function classifyValue(text: string): ValueClass {
  const t = text.trim();
  if (!t) return "empty";
  if (/^(r|q|flux|c|l|i|v)\s*=/i.test(t)) return "behavioural";
  if (spiceValue(t) !== null) return "number";
  if (/^\{[^{}]*\}$/.test(t)) return "param";
  if (/[{}()]/.test(t) || /\b[vi]\s*\(/i.test(t)) return "behavioural";
  return "text";
}

const UNITLESS = new Set(["dB", "°", "deg", ""]);
const clamp = (x: number, lo: number, hi: number) => Math.min(hi, Math.max(lo, x));
const trueMinus = (s: string) => s.replace(/^-/, MINUS);

function fixedTrim(x: number, decimals: number): string {
  let s = x.toFixed(decimals);
  if (s.includes(".")) s = s.replace(/0+$/, "").replace(/\.$/, "");
  return s === "-0" ? "0" : s;
}

export function formatWaveValue(value: number, unit = "", digits = 3): string {
  if (UNITLESS.has(unit)) {
    if (!Number.isFinite(value)) return String(value) + unit;
    if (Math.abs(value) >= 1e6) return trueMinus(value.toExponential(2)) + unit;
    return trueMinus(fixedTrim(value, clamp(digits - 1, 0, 3))) + unit;
  }
  if (!Number.isFinite(value)) return String(value) + unit;
  if (value === 0) return "0" + unit;
  const p = engineeringParts(value, digits);
  return trueMinus(p.mantissa) + p.prefix + unit;
}

const SI_INPUT: Record<string, number> = { T: 1e12, G: 1e9, M: 1e6, k: 1e3, K: 1e3, m: 1e-3, u: 1e-6, "µ": 1e-6, n: 1e-9, p: 1e-12, f: 1e-15, a: 1e-18 };

export function parseSiInput(text: string): number | null {
  const t = text.replace(/\u2212/g, "-").trim();
  const m = /^([+-]?(?:\d+\.?\d*|\.\d+)(?:e[+-]?\d+)?)\s*(meg|[a-zµ])?\s*([a-z°]*)$/i.exec(t);
  if (!m) return null;
  let v = Number(m[1]);
  const p = m[2];
  // A letter of the prefix set typed in the other case, or a unit letter, scales by 1.
  if (p) v *= p.toLowerCase() === "meg" ? 1e6 : (SI_INPUT[p] ?? 1);
  return Number.isFinite(v) ? v : null;
}

// Axis arithmetic.
export interface Range {
  min: number;
  max: number;
}
export interface Ticks {
  major: number[];
  minor: number[];
  step: number;
}

export class PlotScale {
  readonly t0: number;
  readonly t1: number;
  constructor(
    readonly min: number,
    readonly max: number,
    readonly log: boolean,
    readonly p0: number,
    readonly p1: number,
  ) {
    this.t0 = this.fwd(min);
    this.t1 = this.fwd(max);
  }
  fwd(v: number): number {
    return this.log ? Math.log10(v) : v;
  }
  inv(t: number): number {
    return this.log ? Math.pow(10, t) : t;
  }
  toPx(v: number): number {
    return this.p0 + ((this.fwd(v) - this.t0) / (this.t1 - this.t0)) * (this.p1 - this.p0);
  }
  fromPx(px: number): number {
    return this.inv(this.t0 + ((px - this.p0) / (this.p1 - this.p0)) * (this.t1 - this.t0));
  }
}

export function zoomRange(r: Range, factor: number, centre: number, log: boolean): Range {
  const fwd = (v: number) => (log ? Math.log10(v) : v);
  const inv = (t: number) => (log ? Math.pow(10, t) : t);
  const c = fwd(centre);
  return { min: inv(c + (fwd(r.min) - c) * factor), max: inv(c + (fwd(r.max) - c) * factor) };
}

export function panRange(r: Range, delta: number, log: boolean): Range {
  if (log) return { min: r.min * Math.pow(10, delta), max: r.max * Math.pow(10, delta) };
  return { min: r.min + delta, max: r.max + delta };
}

export function niceLinearRange(min: number, max: number, target = 6): Range {
  if (!Number.isFinite(min) || !Number.isFinite(max)) return { min: -1, max: 1 };
  if (min > max) [min, max] = [max, min];
  if (min === max) {
    const w = min === 0 ? 1 : Math.abs(min) * 0.1;
    min -= w;
    max += w;
  }
  const step = niceTicks(min, max, target).step;
  let lo = Math.floor(min / step + 1e-9);
  let hi = Math.ceil(max / step - 1e-9);
  const span = max - min;
  if (min - lo * step < 0.01 * span) lo -= 1;
  if (hi * step - max < 0.01 * span) hi += 1;
  return { min: round12(lo * step), max: round12(hi * step) };
}

export function niceLogRange(min: number, max: number): Range {
  if (!(min > 0) || !(max > 0)) return { min: 1, max: 10 };
  const lo = Math.pow(10, Math.floor(Math.log10(min) + 1e-9));
  const hi = Math.pow(10, Math.ceil(Math.log10(max) - 1e-9));
  return hi > lo ? { min: lo, max: hi } : { min: lo, max: 10 * lo };
}

export function minorTicks(min: number, max: number, step: number): number[] {
  if (!(step > 0) || !(max > min)) return [];
  const lead = Math.round(step / Math.pow(10, Math.floor(Math.log10(step) + 1e-9)));
  const sub = step / (lead === 2 ? 4 : 5);
  const first = Math.ceil(min / sub - 1e-9);
  const last = Math.floor(max / sub + 1e-9);
  if (last - first + 1 > 2000) return [];
  const out: number[] = [];
  const per = lead === 2 ? 4 : 5;
  for (let k = first; k <= last; k++) if (k % per !== 0) out.push(round12(k * sub));
  return out;
}

export function linearTicks(min: number, max: number, n: number): Ticks {
  const t = niceTicks(min, max, n);
  return { major: t.ticks, minor: minorTicks(min, max, t.step), step: t.step };
}

export function logTicks(min: number, max: number, n: number): Ticks {
  if (!(min > 0 && min < max)) return { major: [], minor: [], step: 0 };
  const d0 = Math.floor(Math.log10(min) + 1e-12);
  const d1 = Math.ceil(Math.log10(max) - 1e-12);
  const inRange = (v: number) => v >= min * (1 - 1e-9) && v <= max * (1 + 1e-9);
  const decades = Math.log10(max / min);
  const major: number[] = [];
  const minor: number[] = [];
  if (decades < 1.2) {
    const all = decades < 0.5;
    for (let d = d0; d <= d1; d++) {
      for (let m = 1; m <= 9; m++) {
        const v = round12(m * Math.pow(10, d));
        if (!inRange(v)) continue;
        (all || m === 1 || m === 2 || m === 5 ? major : minor).push(v);
      }
    }
    if (major.length < 2) return { major: niceTicks(min, max, Math.max(2, n)).ticks, minor: [], step: 0 };
    return { major, minor, step: 0 };
  }
  const stride = Math.max(1, Math.ceil((d1 - d0) / Math.max(1, n)));
  for (let d = d0; d <= d1; d++) {
    const v = round12(Math.pow(10, d));
    if (inRange(v)) (d % stride === 0 ? major : minor).push(v);
    if (stride === 1) {
      for (let m = 2; m <= 9; m++) {
        const w = round12(m * Math.pow(10, d));
        if (inRange(w)) minor.push(w);
      }
    }
  }
  return { major, minor, step: stride };
}

export function spacedTicks(min: number, max: number, step: number): Ticks {
  if (!(step > 0) || (max - min) / step > 200) return linearTicks(min, max, 6);
  const major: number[] = [];
  for (let k = Math.ceil(min / step - 1e-9); k * step <= max + step * 1e-9; k++) major.push(k === 0 ? 0 : round12(k * step));
  return { major, minor: minorTicks(min, max, step), step };
}

export function xAxisTicks(min: number, max: number, log: boolean, width: number, spacing?: number): Ticks {
  if (log) return logTicks(min, max, Math.max(2, Math.floor(width / 64)));
  if (spacing) return spacedTicks(min, max, spacing);
  return linearTicks(min, max, Math.max(2, Math.floor(width / 96)));
}

export function yAxisTicks(min: number, max: number, log: boolean, height: number, spacing?: number): Ticks {
  const n = clamp(Math.floor(height / 38), 2, 10);
  if (log) return logTicks(min, max, n);
  if (spacing) return spacedTicks(min, max, spacing);
  return linearTicks(min, max, n);
}

export interface TickStyle {
  unitInTitle?: boolean;
  classicTicks?: boolean;
}

export function tickPrefix(ticks: Ticks, unit: string, log: boolean): { scale: number; prefix: string } {
  if (log || UNITLESS.has(unit)) return { scale: 1, prefix: "" };
  const big = Math.max(0, ...ticks.major.map(Math.abs));
  return siPrefixFor(Math.max(big, ticks.step));
}

export function tickLabels(ticks: Ticks, unit: string, log: boolean, style: TickStyle = {}): string[] {
  const unitless = UNITLESS.has(unit);
  if (style.unitInTitle) {
    if (log || ticks.step === 0) {
      return ticks.major.map((v) => {
        if (unitless) return formatWaveValue(v, "", 3);
        const p = engineeringParts(v, 3);
        return trueMinus(p.mantissa) + p.prefix;
      });
    }
    const { scale } = tickPrefix(ticks, unit, log);
    const dec = clamp(-Math.floor(Math.log10(ticks.step / scale) + 1e-9), 0, 9);
    return ticks.major.map((v) => (Math.abs(v) < ticks.step * 1e-6 ? (0).toFixed(dec) : trueMinus((v / scale).toFixed(dec))));
  }
  if (log || ticks.step === 0) {
    return ticks.major.map((v) => {
      const s = formatWaveValue(v, unit, 3);
      return style.classicTicks ? s.replace(MINUS, "-") : s;
    });
  }
  const finish = (s: string) => (style.classicTicks ? s : trueMinus(s.includes(".") ? s.replace(/0+$/, "").replace(/\.$/, "") : s));
  if (unitless) {
    const dec = clamp(-Math.floor(Math.log10(ticks.step) + 1e-9), 0, 6);
    return ticks.major.map((v) => finish((Math.abs(v) < ticks.step * 1e-6 ? 0 : v).toFixed(dec)) + unit);
  }
  const { scale, prefix } = tickPrefix(ticks, unit, log);
  const dec = clamp(-Math.floor(Math.log10(ticks.step / scale) + 1e-9), 0, 9);
  return ticks.major.map((v) => {
    if (Math.abs(v) < ticks.step * 1e-6) return style.classicTicks ? (0).toFixed(dec) + prefix + unit : "0" + unit;
    return finish((v / scale).toFixed(dec)) + prefix + unit;
  });
}

export function axisTitle(label: string, unit: string, prefix = ""): string {
  const u = prefix + unit;
  if (!unit) return label;
  if (!label) return u;
  if (label.includes(`(${unit})`)) return label;
  return `${label} (${u})`;
}
