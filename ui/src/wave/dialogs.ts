// What the waveform dialogs read from their fields. Every number goes through
// parseSiInput and is refused with a message when it does not read, so no
// NaN or infinity ever reaches the view state.
import { parseSiInput, type Range } from "../units/valueText";
import type { WaveVariable } from "../host/waveMessage";
import type { EyeSettings } from "./viewState";

export type Read<T> = { ok: T } | { error: string };

// ---- add traces ----

const JOINERS = "+-*/^&|<>=!@,?:";

/** Expressions split at blanks outside parentheses, except next to an operator (so "V(a) / V(b)" stays one). */
export function splitExpressions(text: string): string[] {
  const out: string[] = [];
  let cur = "";
  let depth = 0;
  for (let i = 0; i < text.length; i++) {
    const ch = text[i];
    if (ch === "(") depth++;
    else if (ch === ")") depth = Math.max(0, depth - 1);
    if (/\s/.test(ch) && depth === 0) {
      const before = cur.trimEnd();
      let j = i;
      while (j < text.length && /\s/.test(text[j])) j++;
      const after = text[j] ?? "";
      if (before && after && !JOINERS.includes(before[before.length - 1]) && !JOINERS.includes(after)) {
        out.push(before.trim());
        cur = "";
        i = j - 1;
        continue;
      }
    }
    cur += ch;
  }
  if (cur.trim()) out.push(cur.trim());
  return out;
}

function globToRegExp(word: string): RegExp {
  const body = word.replace(/[.+^${}()|[\]\\]/g, "\\$&").replace(/\*/g, ".*").replace(/\?/g, ".");
  return new RegExp(`^${body}$`, "i");
}

/** Every blank-separated word matches: as a substring, or with * and ? as a whole-name pattern (also against the inside of X(…)). */
export function traceFilter(filter: string): (name: string) => boolean {
  const words = filter.trim().split(/\s+/).filter(Boolean);
  const tests = words.map((w) => {
    if (!/[*?]/.test(w)) {
      const lw = w.toLowerCase();
      return (name: string) => name.toLowerCase().includes(lw);
    }
    const re = globToRegExp(w);
    return (name: string) => {
      if (re.test(name)) return true;
      const m = /^[a-z]+\((.*)\)$/i.exec(name);
      return !!m && re.test(m[1]);
    };
  });
  return (name) => tests.every((t) => t(name));
}

export type TraceGroup = "Voltages" | "Currents" | "Other";
export function traceGroup(v: WaveVariable): TraceGroup {
  if (v.kind === "voltage" || /^v\(/i.test(v.name)) return "Voltages";
  if (v.kind === "current" || v.kind === "device_current" || /^ix?\(/i.test(v.name)) return "Currents";
  return "Other";
}
export function kindTag(kind: string): string {
  return ({ time: "time", frequency: "freq", voltage: "V", current: "I", device_current: "I" } as Record<string, string>)[kind] ?? "—";
}

// ---- axis limits ----

export const LIMITS_HINT = "SI prefixes allowed (1.5m, 10k, 2Meg). Blank tick = automatic.";

/** Limits and tick spacing of an axis dialog. */
export function readLimits(lo: string, hi: string, tick: string, log: boolean): Read<{ range: Range; tick: number | null }> {
  const a = parseSiInput(lo);
  const b = parseSiInput(hi);
  if (a === null || b === null) return { error: "Enter numbers for both limits (SI prefixes allowed: 1.5m, 10k)" };
  if (!(b > a)) return { error: "The upper limit must be greater than the lower one" };
  if (log && !(a > 0)) return { error: "A logarithmic axis needs positive limits" };
  let t: number | null = null;
  if (!log && tick.trim()) {
    t = parseSiInput(tick);
    if (t === null || !(t > 0)) return { error: "The tick spacing must be a positive number (or blank for automatic)" };
    if ((b - a) / t > 200) return { error: "That tick spacing gives too many ticks" };
  }
  // "-0" reads as a plain zero.
  return { ok: { range: { min: a === 0 ? 0 : a, max: b === 0 ? 0 : b }, tick: t } };
}

/** The rows of the axis-limits dialog; rows not shown are null. */
export function readLimitRows(rows: { label: string; from: string; to: string; log?: boolean; horizontal?: boolean }[]): Read<(Range | null)[]> {
  const out: (Range | null)[] = [];
  for (const r of rows) {
    const a = parseSiInput(r.from);
    const b = parseSiInput(r.to);
    if (a === null || b === null || !(a < b)) return { error: `${r.label}: enter two numbers with bottom < top` };
    if (r.horizontal && r.log && !(a > 0)) return { error: "Horizontal: a log axis needs positive limits" };
    out.push({ min: a === 0 ? 0 : a, max: b === 0 ? 0 : b });
  }
  return { ok: out };
}

// ---- eye diagram ----

export function readEye(f: { period: string; baud: string; delay: string; periods: string; start: string }): Read<EyeSettings> {
  let period: number | null;
  if (f.baud.trim()) {
    const baud = parseSiInput(f.baud);
    if (baud === null || !(baud > 0)) return { error: "Baud rate must be a positive number" };
    period = 1 / baud;
  } else period = parseSiInput(f.period);
  if (period === null || !(period > 0) || !Number.isFinite(period)) return { error: "The unit interval must be a positive time" };
  const delay = parseSiInput(f.delay);
  const start = parseSiInput(f.start);
  const n = parseSiInput(f.periods);
  const periods = n === null ? NaN : Math.round(n);
  if (delay === null || start === null || !(periods >= 1 && periods <= 8)) return { error: "Check the delay, start time and periods (1–8)" };
  return { ok: { period, delay, periods, start } };
}

// ---- annotations ----

/** A text size outside 6 … 48 (or not a number) is 12. */
export function readTextSize(text: string): number {
  const v = parseSiInput(text);
  return v !== null && v >= 6 && v <= 48 ? v : 12;
}

// ---- step selection ----

export function stepSelectionFooter(shown: number, total: number): string {
  return `${shown} of ${total} shown`;
}
export function invertSteps(selected: number[], total: number): number[] {
  const on = new Set(selected);
  return Array.from({ length: total }, (_, i) => i).filter((i) => !on.has(i));
}
