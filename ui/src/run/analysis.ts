// One SPICE analysis line read into a record and written back as the user
// wrote it. A line that is not read completely is never rewritten: the
// parsers give null and callers keep the text.

import { round12 } from "../units/engineering";
import { spiceValue } from "../units/valueText";

export type AnalysisKind = "tran" | "ac" | "dc" | "noise" | "tf" | "op" | "fra";
export const ANALYSIS_KINDS: AnalysisKind[] = ["tran", "ac", "dc", "noise", "tf", "op", "fra"];
export const TRAN_FLAGS = ["startup", "steady", "nodiscard", "step", "uic", "convreport"] as const;
export type TranFlag = (typeof TRAN_FLAGS)[number];
export type SweepType = "lin" | "oct" | "dec" | "list";

interface Common {
  spell?: Record<string, string>;
  comment?: string;
}
export interface FreqSweep {
  sweep: SweepType;
  points: string;
  fstart: string;
  fstop: string;
  list?: string[];
}
export interface DcSweep {
  source: string;
  sweep: SweepType;
  start: string;
  stop: string;
  incr: string;
  list?: string[];
  explicitType?: boolean;
}
export type AnalysisSpec = Common &
  (
    | { kind: "tran"; stop: string; tstep?: string; start?: string; maxStep?: string; flags: Record<TranFlag, boolean>; extra: string[]; order?: string[] }
    | ({ kind: "ac" } & FreqSweep)
    | { kind: "dc"; sweeps: DcSweep[] }
    | ({ kind: "noise"; output: string; input: string } & FreqSweep)
    | { kind: "tf"; output: string; source: string }
    | { kind: "op" }
    | { kind: "fra"; tokens: string[] }
  );

/** Tokens at blank separators outside quotes and brackets, and a trailing ; comment. */
export function splitDirective(line: string): { tokens: string[]; comment: string | null } {
  const text = line.trim();
  const tokens: string[] = [];
  let cur = "";
  let quoted = false;
  let depth = 0;
  let comment: string | null = null;
  for (let i = 0; i < text.length; i++) {
    const c = text[i];
    if (c === "'") quoted = !quoted;
    else if (!quoted && (c === "(" || c === "{")) depth++;
    else if (!quoted && (c === ")" || c === "}")) depth = Math.max(0, depth - 1);
    if (!quoted && depth === 0 && c === ";") {
      let from = i;
      while (from > 0 && /\s/.test(text[from - 1])) from--;
      comment = text.slice(from).replace(/\s+$/, "") || null;
      break;
    }
    if (!quoted && depth === 0 && /\s/.test(c)) {
      if (cur) tokens.push(cur);
      cur = "";
    } else cur += c;
  }
  if (cur) tokens.push(cur);
  return { tokens, comment };
}

export function analysisKindOf(line: string): AnalysisKind | null {
  const first = line.trim().split(/\s+/)[0]?.toLowerCase() ?? "";
  const k = first.startsWith(".") ? (first.slice(1) as AnalysisKind) : null;
  return k && ANALYSIS_KINDS.includes(k) ? k : null;
}

const looksNumber = (t: string) => /^[+-]?(\d|\.\d)/.test(t) || /^[{'(]/.test(t);
const isVout = (t: string) => /^v\(.+\)$/i.test(t);
const isIout = (t: string) => /^i\(.+\)$/i.test(t);
const FRA_KEYS = ["tstart", "dtmax", "tstep", "tstop", "loadstate", "savestate", "savestatetime"];
const FRA_FLAGS = ["uic", "startup", "convreport", "loadstate", "savestate"];

class Speller {
  spell: Record<string, string> = {};
  /** The token in lower case, remembering how it was written. */
  word(t: string): string {
    const low = t.toLowerCase();
    if (t !== low) this.spell[low] = t;
    return low;
  }
  finish<T extends Common>(rec: T, comment: string | null): T {
    if (Object.keys(this.spell).length) rec.spell = this.spell;
    if (comment) rec.comment = comment;
    return rec;
  }
}

function readFreq(rest: string[], sp: Speller): FreqSweep | null {
  if (!rest.length) return null;
  const type = rest[0].toLowerCase();
  if (type === "list") {
    if (rest.length < 2) return null;
    sp.word(rest[0]);
    return { sweep: "list", points: "", fstart: "", fstop: "", list: rest.slice(1) };
  }
  if (type !== "lin" && type !== "oct" && type !== "dec") return null;
  if (rest.length !== 4) return null;
  sp.word(rest[0]);
  return { sweep: type, points: rest[1], fstart: rest[2], fstop: rest[3] };
}

function readDc(rest: string[], sp: Speller): DcSweep[] | null {
  const sweeps: DcSweep[] = [];
  let i = 0;
  while (i < rest.length) {
    if (sweeps.length === 3) return null;
    let type: SweepType = "lin";
    let explicit = false;
    const w = rest[i].toLowerCase();
    if (w === "lin" || w === "oct" || w === "dec") {
      sp.word(rest[i]);
      type = w;
      explicit = true;
      i++;
    }
    const source = rest[i];
    if (source === undefined || looksNumber(source) || source.includes("=")) return null;
    i++;
    if (rest[i]?.toLowerCase() === "list") {
      if (explicit) return null;
      sp.word(rest[i]);
      i++;
      const list: string[] = [];
      while (i < rest.length && looksNumber(rest[i])) list.push(rest[i++]);
      if (!list.length) return null;
      sweeps.push({ source, sweep: "list", start: "", stop: "", incr: "", list });
      continue;
    }
    if (i + 3 > rest.length) return null;
    const sw: DcSweep = { source, sweep: type, start: rest[i], stop: rest[i + 1], incr: rest[i + 2] };
    if (explicit && type === "lin") sw.explicitType = true;
    sweeps.push(sw);
    i += 3;
  }
  return sweeps.length ? sweeps : null;
}

function readTran(rest: string[]): AnalysisSpec | null {
  const flags = Object.fromEntries(TRAN_FLAGS.map((f) => [f, false])) as Record<TranFlag, boolean>;
  const positional: string[] = [];
  const order: string[] = [];
  const extra: string[] = [];
  let positionalDone = false;
  for (const t of rest) {
    const low = t.toLowerCase();
    const isFlag = (TRAN_FLAGS as readonly string[]).includes(low);
    if (!positionalDone && !isFlag && !t.includes("=") && !low.startsWith("loadstate") && !low.startsWith("savestate") && positional.length < 4) {
      positional.push(t);
      continue;
    }
    positionalDone = true;
    order.push(t);
    if (isFlag) flags[low as TranFlag] = true;
    else extra.push(t);
  }
  if (!positional.length) return null;
  const rec: AnalysisSpec = { kind: "tran", stop: positional.length === 1 ? positional[0] : positional[1], flags, extra };
  if (positional.length >= 2) rec.tstep = positional[0];
  if (positional.length >= 3) rec.start = positional[2];
  if (positional.length >= 4) rec.maxStep = positional[3];
  if (order.length) rec.order = order;
  return rec;
}

export function parseAnalysis(line: string): AnalysisSpec | null {
  const { tokens, comment } = splitDirective(line);
  if (!tokens.length) return null;
  const sp = new Speller();
  const head = tokens[0].toLowerCase();
  const rest = tokens.slice(1);
  let rec: AnalysisSpec | null = null;
  switch (head) {
    case ".tran":
      rec = readTran(rest);
      break;
    case ".ac": {
      const f = readFreq(rest, sp);
      rec = f && { kind: "ac", ...f };
      break;
    }
    case ".dc": {
      const sweeps = readDc(rest, sp);
      rec = sweeps && { kind: "dc", sweeps };
      break;
    }
    case ".noise": {
      if (rest.length < 3 || !isVout(rest[0]) || looksNumber(rest[1])) return null;
      const f = readFreq(rest.slice(2), sp);
      rec = f && { kind: "noise", output: rest[0], input: rest[1], ...f };
      break;
    }
    case ".tf":
      if (rest.length !== 2 || !(isVout(rest[0]) || isIout(rest[0]))) return null;
      rec = { kind: "tf", output: rest[0], source: rest[1] };
      break;
    case ".op":
      rec = rest.length ? null : { kind: "op" };
      break;
    case ".fra": {
      const ok = rest.every((t) => {
        const eq = t.indexOf("=");
        if (eq < 0) return FRA_FLAGS.includes(t.toLowerCase());
        return eq > 0 && eq < t.length - 1 && FRA_KEYS.includes(t.slice(0, eq).toLowerCase());
      });
      rec = ok ? { kind: "fra", tokens: rest } : null;
      break;
    }
    default:
      return null;
  }
  if (!rec) return null;
  sp.word(tokens[0]);
  return sp.finish(rec, comment);
}

function spelt(rec: Common, word: string): string {
  return rec.spell?.[word] ?? word;
}

function freqArgs(rec: Common & FreqSweep): string[] {
  if (rec.sweep === "list") return [spelt(rec, "list"), ...(rec.list ?? [])];
  return [spelt(rec, rec.sweep), rec.points, rec.fstart, rec.fstop];
}

export function formatAnalysis(rec: AnalysisSpec): string {
  let args: string[] = [];
  switch (rec.kind) {
    case "tran": {
      const empty = (s?: string) => !s || !s.trim();
      if (empty(rec.tstep) && empty(rec.start) && empty(rec.maxStep)) args = [rec.stop];
      else {
        args = [empty(rec.tstep) ? "0" : rec.tstep!, rec.stop];
        if (!empty(rec.start) || !empty(rec.maxStep)) args.push(empty(rec.start) ? "0" : rec.start!);
        if (!empty(rec.maxStep)) args.push(rec.maxStep!);
      }
      const written = new Set<string>();
      const extra = [...rec.extra];
      for (const t of rec.order ?? []) {
        const low = t.toLowerCase() as TranFlag;
        if ((TRAN_FLAGS as readonly string[]).includes(low)) {
          if (rec.flags[low] && !written.has(low)) {
            args.push(t);
            written.add(low);
          }
        } else {
          const at = extra.indexOf(t);
          if (at >= 0) {
            args.push(t);
            extra.splice(at, 1);
          }
        }
      }
      for (const f of TRAN_FLAGS) if (rec.flags[f] && !written.has(f)) args.push(f);
      args.push(...extra.filter((t) => t.trim()));
      break;
    }
    case "ac":
      args = freqArgs(rec);
      break;
    case "dc":
      for (const s of rec.sweeps) {
        if (s.sweep === "list") args.push(s.source, spelt(rec, "list"), ...(s.list ?? []));
        else {
          if (s.sweep !== "lin" || s.explicitType) args.push(spelt(rec, s.sweep));
          args.push(s.source, s.start, s.stop, s.incr);
        }
      }
      break;
    case "noise":
      args = [rec.output, rec.input, ...freqArgs(rec)];
      break;
    case "tf":
      args = [rec.output, rec.source];
      break;
    case "op":
      break;
    case "fra":
      args = rec.tokens.filter((t) => t.trim());
      break;
  }
  const head = spelt(rec, "." + rec.kind);
  return [head, ...args.map((a) => a.trim())].join(" ") + (rec.comment ?? "");
}

export interface AnalysisContext {
  sources?: string[];
  nets?: string[];
  params?: string[];
}

export function defaultAnalysis(kind: AnalysisKind, ctx: AnalysisContext = {}): AnalysisSpec {
  const source = ctx.sources?.[0] ?? "V1";
  const net = ctx.nets?.find((n) => n !== "0") ?? "out";
  switch (kind) {
    case "tran":
      return { kind, stop: "1m", flags: Object.fromEntries(TRAN_FLAGS.map((f) => [f, false])) as Record<TranFlag, boolean>, extra: [] };
    case "ac":
      return { kind, sweep: "dec", points: "10000", fstart: "1", fstop: "1meg" };
    case "dc":
      return { kind, sweeps: [{ source, sweep: "lin", start: "0", stop: "5", incr: "0.001" }] };
    case "noise":
      return { kind, output: `V(${net})`, input: source, sweep: "dec", points: "10000", fstart: "1", fstop: "1meg" };
    case "tf":
      return { kind, output: `V(${net})`, source };
    case "op":
      return { kind };
    case "fra":
      return { kind, tokens: [] };
  }
}

// ---- analysis lines in designs ----

const ACTIVE = /^\s*\.(tran|ac|dc|op|noise|tf|fra)(?![\w])/i;
const COMMENTED = /^\s*[;*]+\s*(\.(tran|ac|dc|op|noise|tf|fra)(?![\w]).*)$/i;

export const isAnalysisLine = (line: string) => ACTIVE.test(line);

export interface DirectiveText {
  id: string;
  kind: string;
  text: string;
}
export interface AnalysisLine {
  id: string;
  line: number;
  text: string;
}

export function analysisLines(texts: DirectiveText[]): AnalysisLine[] {
  const out: AnalysisLine[] = [];
  for (const t of texts) {
    if (t.kind !== "directive") continue;
    t.text.split("\n").forEach((l, i) => {
      if (ACTIVE.test(l)) out.push({ id: t.id, line: i, text: l.trim() });
    });
  }
  return out;
}

export function commentedAnalyses(text: string): string[] {
  const out: string[] = [];
  for (const l of text.split("\n")) {
    const m = COMMENTED.exec(l);
    if (m) out.push(m[1].trim());
  }
  return out;
}

export function netlistAnalysisLines(text: string): { line: number; text: string }[] {
  const lines = text.split("\n");
  const out: { line: number; text: string }[] = [];
  let depth = 0;
  for (let i = 1; i < lines.length; i++) {
    const word = lines[i].trim().split(/\s+/)[0]?.toLowerCase() ?? "";
    if (word === ".subckt" || word === ".macro") depth++;
    else if (word === ".ends" || word === ".eom") depth = Math.max(0, depth - 1);
    else if (word === ".end" && depth === 0) break;
    else if (depth === 0 && ACTIVE.test(lines[i])) out.push({ line: i, text: lines[i].trim() });
  }
  return out;
}

export function commentOutLine(text: string, index: number): string {
  const lines = text.split("\n");
  if (index < 0 || index >= lines.length || /^\s*;/.test(lines[index])) return text;
  lines[index] = ";" + lines[index];
  return lines.join("\n");
}

/** Every active analysis line but the chosen one commented out; the changed texts by id. */
export function onlyActiveTexts(texts: DirectiveText[], keep: { id: string; line: number }): Map<string, string> {
  const out = new Map<string, string>();
  for (const a of analysisLines(texts)) {
    if (a.id === keep.id && a.line === keep.line) continue;
    const cur = out.get(a.id) ?? texts.find((t) => t.id === a.id)!.text;
    out.set(a.id, commentOutLine(cur, a.line));
  }
  return out;
}

export function onlyActiveNetlist(text: string, keepLine: number): string {
  let out = text;
  for (const a of netlistAnalysisLines(text)) if (a.line !== keepLine) out = commentOutLine(out, a.line);
  return out;
}

export function replaceAnalysisLine(text: string, oldLine: string, newLine: string): string {
  const lines = text.split("\n");
  const at = lines.findIndex((l) => l.trim() === oldLine.trim());
  const fresh = newLine.trim();
  if (at < 0) return [...lines, fresh].join("\n");
  const oldKind = analysisKindOf(oldLine);
  const newKind = analysisKindOf(fresh);
  if (!oldKind || !newKind || oldKind === newKind) {
    lines[at] = fresh;
    return lines.join("\n");
  }
  const out: string[] = [];
  lines.forEach((l, i) => {
    if (i === at) return void out.push(fresh, ";" + oldLine.trim());
    const m = COMMENTED.exec(l);
    if (!(m && analysisKindOf(m[1]) === newKind)) out.push(l);
  });
  return out.join("\n");
}

export function insertBeforeEnd(text: string, line: string): string {
  const lines = text.split("\n");
  for (let i = lines.length - 1; i >= 0; i--) {
    if (/^\s*\.end\s*$/i.test(lines[i])) {
      lines.splice(i, 0, line);
      return lines.join("\n");
    }
  }
  if (text.endsWith("\n")) {
    lines.splice(lines.length - 1, 0, line);
    return lines.join("\n");
  }
  return text ? text + "\n" + line : line;
}

export const KIND_NAMES: Record<AnalysisKind, string> = {
  tran: "Transient",
  ac: "AC sweep",
  dc: "DC sweep",
  noise: "Noise",
  tf: "DC transfer function",
  op: "DC operating point",
  fra: "Frequency response analysis",
};

// ---- point previews ----

export interface PointPreview {
  count: number;
  first: number[];
  last?: number;
  error?: string;
  note?: string;
}

const MAX_POINTS = 10_000_000;
const num = (t: string | undefined) => (t === undefined ? null : spiceValue(t));

function points(count: number, at: (k: number) => number): PointPreview {
  if (count > MAX_POINTS) return { count, first: [], error: "That is a very large number of points." };
  const first = Array.from({ length: Math.min(count, 6) }, (_, k) => round12(at(k)));
  return count > 6 ? { count, first, last: round12(at(count - 1)) } : { count, first };
}

const fail = (error: string): PointPreview => ({ count: 0, first: [], error });

/** The points a sweep gives: start, stop and increment (points per octave or decade for log sweeps), or a list. */
export function sweepPreview(sweep: SweepType, start: string, stop: string, incr: string, list: string[] = []): PointPreview {
  if (sweep === "list") {
    if (!list.length) return fail("The list is empty.");
    const vals: number[] = [];
    for (const t of list) {
      const v = num(t);
      if (v === null) return fail(`"${t}" is not a number.`);
      vals.push(v);
    }
    return vals.length > 6 ? { count: vals.length, first: vals.slice(0, 6), last: vals[vals.length - 1] } : { count: vals.length, first: vals };
  }
  const a = num(start);
  const b = num(stop);
  const d = num(incr);
  if (a === null || b === null || d === null) return fail("Enter numbers to see the points.");
  if (sweep === "lin") {
    if (d === 0) return fail("The increment can't be zero.");
    const ratio = (b - a) / d;
    if (ratio < -1e-9) return fail("The increment points away from the stop value.");
    return points(Math.floor(ratio + 1e-9) + 1, (k) => a + k * d);
  }
  if (a <= 0 || b <= 0) return fail("Log sweeps need positive start and stop values.");
  if (d <= 0) return fail("Points per octave/decade must be positive.");
  const base = sweep === "oct" ? 2 : 10;
  const n = Math.log(b / a) / Math.log(base);
  if (n < -1e-9) return fail("The stop value is below the start value.");
  return points(Math.floor(n * d + 1e-9) + 1, (k) => a * base ** (k / d));
}

/** The frequencies of an AC or noise sweep; a linear one spreads its points from start to stop. */
export function frequencyPreview(f: FreqSweep): PointPreview {
  if (f.sweep !== "lin") return sweepPreview(f.sweep, f.fstart, f.fstop, f.points, f.list);
  const a = num(f.fstart);
  const b = num(f.fstop);
  const p = num(f.points);
  if (a === null || b === null || p === null) return fail("Enter numbers to see the points.");
  const count = Math.floor(p);
  if (count < 1) return fail("Enter at least one point.");
  return points(count, (k) => (count === 1 ? a : a + ((b - a) * k) / (count - 1)));
}

/** The values a .step takes: always from the lower end up, with a note when the increment's sign was wrong. */
export function stepPreview(sweep: SweepType, start: string, stop: string, incr: string, list: string[] = []): PointPreview {
  const a = num(start);
  const b = num(stop);
  const d = num(incr);
  if (sweep !== "lin" || a === null || b === null || d === null || d === 0 || a === b) return sweepPreview(sweep, start, stop, incr, list);
  const lo = Math.min(a, b);
  const step = Math.abs(d);
  const p = points(Math.floor((Math.max(a, b) - lo) / step + 1e-9) + 1, (k) => lo + k * step);
  return Math.sign(d) !== Math.sign(b - a) ? { ...p, note: "Corrected wrong sign of increment." } : p;
}

// ---- option tokens (key=value or a bare key) ----

const keyOf = (t: string) => t.split("=")[0].toLowerCase();

/** The value of an option token, "" for a bare key, null when absent. */
export function optionValue(tokens: string[], key: string): string | null {
  const t = tokens.find((x) => keyOf(x) === key);
  return t === undefined ? null : t.includes("=") ? t.slice(t.indexOf("=") + 1) : "";
}

/** Sets an option in place (keeping the key's spelling), drops later duplicates, appends it when absent; null removes it. */
export function setOption(tokens: string[], key: string, value: string | null, spelling = key): string[] {
  const out: string[] = [];
  let seen = false;
  for (const t of tokens) {
    if (keyOf(t) !== key) out.push(t);
    else if (!seen) {
      seen = true;
      if (value !== null) out.push(value ? `${t.split("=")[0]}=${value}` : t.split("=")[0]);
    }
  }
  if (!seen && value !== null) out.push(value ? `${spelling}=${value}` : spelling);
  return out;
}

/** Continuation lines (starting with +) joined to the line before them. */
export function joinContinuations(text: string): string {
  return text.replace(/[ \t]*\r?\n[ \t]*\+[ \t]*/g, " ");
}

// ---- .step lines ----

export type StepTarget = "param" | "temp" | "source" | "model";
export type StepSpec = Common &
  Omit<DcSweep, "source"> & {
    target: StepTarget;
    /** Parameter, source or model name. */
    name: string;
    modelType?: string;
    modelParam?: string;
  };

export function parseStep(line: string): StepSpec | null {
  const { tokens, comment } = splitDirective(line);
  if (tokens.length < 2 || tokens[0].toLowerCase() !== ".step") return null;
  const sp = new Speller();
  sp.word(tokens[0]);
  let i = 1;
  let sweep: SweepType = "lin";
  let explicit = false;
  const w = tokens[i]?.toLowerCase();
  if (w === "lin" || w === "oct" || w === "dec") {
    sp.word(tokens[i++]);
    sweep = w;
    explicit = true;
  }
  const t = tokens[i];
  if (t === undefined) return null;
  let rec: StepSpec;
  const base = { sweep, start: "", stop: "", incr: "" };
  const model = /^([^\s()]+)\(([^\s()]+)\)$/.exec(tokens[i + 1] ?? "");
  if (t.toLowerCase() === "param") {
    sp.word(t);
    const name = tokens[i + 1];
    if (!name) return null;
    rec = { ...base, target: "param", name };
    i += 2;
  } else if (t.toLowerCase() === "temp") {
    sp.word(t);
    rec = { ...base, target: "temp", name: "" };
    i += 1;
  } else if (model) {
    rec = { ...base, target: "model", modelType: t, name: model[1], modelParam: model[2] };
    i += 2;
  } else {
    if (looksNumber(t) || t.includes("=")) return null;
    rec = { ...base, target: "source", name: t };
    i += 1;
  }
  const rest = tokens.slice(i);
  if (rest[0]?.toLowerCase() === "list") {
    if (explicit || rest.length < 2) return null;
    sp.word(rest[0]);
    rec = { ...rec, sweep: "list", list: rest.slice(1) };
  } else {
    if (rest.length !== 3) return null;
    rec = { ...rec, start: rest[0], stop: rest[1], incr: rest[2] };
    if (explicit && sweep === "lin") rec.explicitType = true;
  }
  return sp.finish(rec, comment);
}

function stepTarget(rec: StepSpec): string[] {
  switch (rec.target) {
    case "param":
      return [spelt(rec, "param"), rec.name];
    case "temp":
      return [spelt(rec, "temp")];
    case "source":
      return [rec.name];
    case "model":
      return [rec.modelType ?? "", `${rec.name}(${rec.modelParam ?? ""})`];
  }
}

export function formatStep(rec: StepSpec): string {
  const args =
    rec.sweep === "list"
      ? [...stepTarget(rec), spelt(rec, "list"), ...(rec.list ?? [])]
      : [...(rec.sweep !== "lin" || rec.explicitType ? [spelt(rec, rec.sweep)] : []), ...stepTarget(rec), rec.start, rec.stop, rec.incr];
  return [spelt(rec, ".step"), ...args.map((a) => a.trim())].join(" ") + (rec.comment ?? "");
}

export function defaultStep(ctx: AnalysisContext = {}): StepSpec {
  return { target: "param", name: ctx.params?.[0] ?? "R", sweep: "lin", start: "1k", stop: "10k", incr: "1k" };
}
