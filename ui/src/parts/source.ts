// An independent source's Value, Value2 and SpiceLine read into a model (DC
// value, time function, AC values, parasitics, other words), written back,
// and sampled for the preview. A model that equals what was read writes the
// texts exactly as they were, so an untouched source never changes.

import { spiceValue } from "../units/valueText";
import { partitionPoint } from "../units/sorted";

export type SourceFn = "none" | "pulse" | "sine" | "exp" | "sffm" | "pwl" | "pwlfile" | "scopedata" | "table" | "raw";

export interface PwlOpts {
  repeat: string;
  timeScale: string;
  valueScale: string;
}

export interface SourceModel {
  fn: SourceFn;
  keyword: string;
  args: string[];
  pwl: [string, string][];
  pwlFile: string;
  pwlOpts: PwlOpts;
  table: [string, string][];
  tableKeyword: string;
  tableCommas: boolean;
  raw: string;
  dc: string;
  dcKeyword: boolean;
  ac: { amp: string; phase: string } | null;
  rser: string;
  cpar: string;
  extra: string;
  load: boolean;
}

export type SourceTexts = [value: string, value2: string, spiceLine: string];

export function emptySource(): SourceModel {
  return {
    fn: "none", keyword: "", args: [], pwl: [], pwlFile: "", pwlOpts: { repeat: "", timeScale: "", valueScale: "" },
    table: [], tableKeyword: "", tableCommas: false, raw: "", dc: "", dcKeyword: false, ac: null, rser: "", cpar: "",
    extra: "", load: false,
  };
}

interface Word {
  text: string;
  attr: number;
  start: number;
  end: number;
}

const OPEN = "([{";
const CLOSE = ")]}";

/** Words at blanks outside brackets and quotes, with their place in the text. */
function rawWords(text: string, attr: number): Word[] {
  const out: Word[] = [];
  let depth = 0;
  let quoted = false;
  let start = -1;
  for (let i = 0; i <= text.length; i++) {
    const ch = text[i];
    const blank = ch === undefined || (/\s/.test(ch) && depth === 0 && !quoted);
    if (blank) {
      if (start >= 0) out.push({ text: text.slice(start, i), attr, start, end: i });
      start = -1;
      continue;
    }
    if (start < 0) start = i;
    if (ch === '"') quoted = !quoted;
    else if (!quoted && OPEN.includes(ch)) depth++;
    else if (!quoted && CLOSE.includes(ch) && depth > 0) depth--;
  }
  return out;
}

const NAME = /^[A-Za-z_]\w*$/;

function joinWords(words: Word[]): Word[] {
  const out: Word[] = [];
  for (const w of words) {
    const prev = out[out.length - 1];
    const join =
      prev && prev.attr === w.attr &&
      (w.text.startsWith("=") || prev.text.endsWith("=") || (w.text.startsWith("(") && NAME.test(prev.text) && !/^(AC|DC)$/i.test(prev.text)));
    if (join) out[out.length - 1] = { ...prev, text: prev.text + w.text, end: w.end };
    else out.push({ ...w });
  }
  return out;
}

const isNumberWord = (w: string | undefined) => w !== undefined && (spiceValue(w) !== null || /^\{[\s\S]*\}$/.test(w));

/** Items of a list at commas and blanks outside nested brackets. */
export function splitArgs(inner: string): string[] {
  const out: string[] = [];
  let depth = 0;
  let cur = "";
  for (const ch of inner) {
    if (OPEN.includes(ch)) depth++;
    else if (CLOSE.includes(ch) && depth > 0) depth--;
    if (depth === 0 && (ch === "," || /\s/.test(ch))) {
      if (cur) out.push(cur);
      cur = "";
    } else cur += ch;
  }
  if (cur) out.push(cur);
  return out;
}

const pairsOf = (items: string[]): [string, string][] => {
  const out: [string, string][] = [];
  for (let i = 0; i + 1 < items.length; i += 2) out.push([items[i], items[i + 1]]);
  return out;
};

const STOP_PWL = /^(AC|DC|LOAD)$|^(AC|RSER|CPAR|TRIGGER|TRIPDV|TRIPDT)=/;

/** A PWL text (keyword onwards) into points, a file, or raw text. */
function readPwl(m: SourceModel, text: string): void {
  m.keyword = text.slice(0, 3);
  let rest = text.slice(3).trim();
  const asRaw = () => {
    m.fn = "raw";
    m.raw = text;
    m.pwlOpts = { repeat: "", timeScale: "", valueScale: "" };
  };
  for (;;) {
    const o = /^(TIME_SCALE_FACTOR|VALUE_SCALE_FACTOR)\s*=\s*(\{[^}]*\}|[^\s(]+)\s*/i.exec(rest);
    if (!o) break;
    if (o[1].toUpperCase() === "TIME_SCALE_FACTOR") m.pwlOpts.timeScale = o[2];
    else m.pwlOpts.valueScale = o[2];
    rest = rest.slice(o[0].length);
  }
  const rep = /^REPEAT\s+(FOREVER|FOR\s+([^\s(]+))\s*/i.exec(rest);
  if (rep) {
    const end = /\s*ENDREPEAT$/i.exec(rest);
    if (!end) return asRaw();
    m.pwlOpts.repeat = rep[2] ?? "forever";
    rest = rest.slice(rep[0].length, rest.length - end[0].length).trim();
  }
  if (/\b(END)?REPEAT\b/i.test(rest)) return asRaw();
  const list = /^\(([\s\S]*)\)$/.exec(rest);
  if (list) {
    const items = splitArgs(list[1]);
    if (items.length % 2 === 0 && items.every((t) => !t.includes("=") && /^[+\-\d.{]/.test(t))) {
      m.fn = "pwl";
      m.pwl = pairsOf(items);
      return;
    }
    return asRaw();
  }
  const file = /^(file|scopedata)\s*=\s*("[^"]*"|\S+)$/i.exec(rest);
  if (file) {
    m.fn = file[1].toLowerCase() === "file" ? "pwlfile" : "scopedata";
    m.pwlFile = file[2].replace(/^"([\s\S]*)"$/, "$1");
    return;
  }
  asRaw();
}

export function readSource(texts: SourceTexts): SourceModel {
  const m = emptySource();
  const words = texts.flatMap((t, i) => joinWords(rawWords(t, i)));
  const extra: string[] = [];
  for (let i = 0; i < words.length; i++) {
    const w = words[i];
    const u = w.text.toUpperCase().replace(/^([A-Z_]\w*)\s*=\s*/, "$1=");
    const next = words[i + 1];
    const sameNext = next && next.attr === w.attr ? next.text : undefined;
    if (u === "DC" && isNumberWord(sameNext)) {
      m.dc = sameNext!;
      m.dcKeyword = true;
      i++;
    } else if (u === "AC" && isNumberWord(sameNext)) {
      m.ac = { amp: sameNext!, phase: "" };
      i++;
      const after = words[i + 1];
      if (after && after.attr === w.attr && isNumberWord(after.text)) {
        m.ac.phase = after.text;
        i++;
      }
    } else if (u.startsWith("AC=")) m.ac = { amp: w.text.slice(w.text.indexOf("=") + 1).trim(), phase: "" };
    else if (u.startsWith("RSER=")) m.rser = w.text.slice(w.text.indexOf("=") + 1).trim();
    else if (u.startsWith("CPAR=")) m.cpar = w.text.slice(w.text.indexOf("=") + 1).trim();
    else if (u === "LOAD") m.load = true;
    else if (m.fn === "none" && /^(PULSE|SINE|SIN|EXP|SFFM)\s*\([\s\S]*\)$/.test(u)) {
      const open = w.text.indexOf("(");
      m.fn = u.startsWith("PULSE") ? "pulse" : u.startsWith("SIN") ? "sine" : u.startsWith("EXP") ? "exp" : "sffm";
      m.keyword = w.text.slice(0, open).trim();
      m.args = splitArgs(w.text.slice(open + 1, -1));
    } else if (m.fn === "none" && /^(TABLE|TBL)\s*=?\s*\([\s\S]*\)$/.test(u)) {
      const open = w.text.indexOf("(");
      const inner = w.text.slice(open + 1, -1);
      const items = splitArgs(inner);
      if (items.length % 2 === 0) {
        m.fn = "table";
        m.tableKeyword = w.text.slice(0, open);
        m.tableCommas = inner.includes(",");
        m.table = pairsOf(items);
      } else {
        m.fn = "raw";
        m.raw = w.text;
      }
    } else if (m.fn === "none" && /^PWL(\(|$)/.test(u)) {
      let j = i;
      while (j + 1 < words.length && words[j + 1].attr === w.attr && !STOP_PWL.test(words[j + 1].text.toUpperCase().replace(/^([A-Z_]\w*)\s*=\s*/, "$1="))) j++;
      readPwl(m, texts[w.attr].slice(w.start, words[j].end));
      i = j;
    } else if (m.fn === "none" && m.dc === "" && isNumberWord(w.text)) m.dc = w.text;
    else if (w.attr === 0 && (u === "V" || u === "I")) continue;
    else extra.push(w.text);
  }
  m.extra = extra.join(" ");
  return m;
}

const quotePath = (p: string) => (/\s/.test(p) && !p.startsWith('"') ? `"${p}"` : p);

function pwlOptsText(o: PwlOpts): string {
  const parts: string[] = [];
  if (o.timeScale.trim()) parts.push("TIME_SCALE_FACTOR=" + o.timeScale.trim());
  if (o.valueScale.trim()) parts.push("VALUE_SCALE_FACTOR=" + o.valueScale.trim());
  if (o.repeat.trim()) parts.push(o.repeat.trim().toLowerCase() === "forever" ? "REPEAT FOREVER" : "REPEAT FOR " + o.repeat.trim());
  return parts.join(" ");
}

const DEFAULT_KEYWORDS: Record<string, string> = { pulse: "PULSE", sine: "SINE", exp: "EXP", sffm: "SFFM" };

export function functionText(m: SourceModel): string {
  const repeating = !!m.pwlOpts.repeat.trim();
  const opts = pwlOptsText(m.pwlOpts);
  switch (m.fn) {
    case "none": return "";
    case "raw": return m.raw;
    case "pwlfile":
    case "scopedata": {
      const file = (m.fn === "pwlfile" ? "file=" : "SCOPEDATA=") + quotePath(m.pwlFile);
      return [m.keyword || "PWL", opts, file].filter(Boolean).join(" ") + (repeating ? " ENDREPEAT" : "");
    }
    case "pwl": {
      const pts = m.pwl.filter(([t, v]) => t.trim() || v.trim()).map(([t, v]) => `${t.trim() || "0"} ${v.trim() || "0"}`).join(" ");
      const kw = m.keyword || "PWL";
      if (!opts) return `${kw}(${pts})`;
      return `${kw} ${opts} (${pts})` + (repeating ? " ENDREPEAT" : "");
    }
    case "table": {
      const items = m.table.flatMap(([a, b]) => [a.trim() || "0", b.trim() || "0"]);
      return `${m.tableKeyword || "TABLE"}(${items.join(m.tableCommas ? "," : " ")})`;
    }
    default: {
      const args = m.args.slice();
      while (args.length && !args[args.length - 1].trim()) args.pop();
      if (m.fn === "pulse") while (args.length < 5) args.push("");
      return `${m.keyword || DEFAULT_KEYWORDS[m.fn]}(${args.map((a) => a.trim() || "0").join(" ")})`;
    }
  }
}

/**
 * The DC value after the user picks another form: a DC-only value was the
 * whole value, so a new time function starts without it (no "DC 1" before a
 * new PULSE); going back to DC only brings back what it held.
 */
export function dcAfterSwitch(from: SourceFn, to: SourceFn, dc: string, savedDc?: string): string {
  if (from === "none" && to !== "none") return "";
  if (to === "none" && savedDc !== undefined) return savedDc;
  return dc;
}

export function writeSource(m: SourceModel): SourceTexts {
  const dc = m.dc.trim() ? (m.fn !== "none" || m.dcKeyword ? "DC " + m.dc.trim() : m.dc.trim()) : "";
  const value = [dc, functionText(m), m.extra.trim(), m.load ? "load" : ""].filter(Boolean).join(" ");
  const ac = m.ac && (m.ac.amp.trim() || m.ac.phase.trim()) ? "AC " + (m.ac.amp.trim() || "0") + (m.ac.phase.trim() ? " " + m.ac.phase.trim() : "") : "";
  const spiceLine = [m.rser.trim() ? "Rser=" + m.rser.trim() : "", m.cpar.trim() ? "Cpar=" + m.cpar.trim() : ""].filter(Boolean).join(" ");
  return [value, ac, spiceLine];
}

export const sameModel = (a: SourceModel, b: SourceModel) => JSON.stringify(a) === JSON.stringify(b);

/** The texts to show and write: the ones read while the model is unchanged. */
export function sourceTexts(m: SourceModel, read: SourceModel, original: SourceTexts): SourceTexts {
  return sameModel(m, read) ? original : writeSource(m);
}

// ---- preview ----

export interface PreviewSamples {
  t: number[];
  v: number[];
  tStop: number;
  error?: string;
}

class Stop extends Error {}

/** An argument's number, undefined when empty; text that isn't a number stops the preview. */
function argValue(text: string | undefined): number | undefined {
  const t = (text ?? "").trim();
  if (!t) return undefined;
  const v = spiceValue(t);
  if (v !== null) return v;
  if (/^\{[\s\S]*\}$/.test(t)) throw new Stop("Preview can't evaluate " + t);
  throw new Stop(`"${t}" is not a number`);
}

const pos = (x: number | undefined) => (x !== undefined && x > 0 && Number.isFinite(x) ? x : undefined);
const goodStop = (x: number) => (x > 0 && Number.isFinite(x) ? x : 1);

interface Wave {
  stop: number;
  at: (t: number) => number;
  breaks: number[];
  minSamples: number;
}

function pulseWave(a: (number | undefined)[]): Wave {
  const v1 = a[0] ?? 0, v2 = a[1] ?? 0, td = Math.max(0, a[2] ?? 0), tr = Math.max(0, a[3] ?? 0), tf = Math.max(0, a[4] ?? 0);
  const ton = pos(a[5]), per = pos(a[6]), cycles = pos(a[7]);
  let stop: number;
  if (per) stop = td + per * (cycles ? Math.min(cycles, 3) + 0.5 : 2.5);
  else if (!ton) stop = td + 4 * Math.max(tr, 0.3 * td);
  else stop = (td + tr + ton + tf) * 1.3;
  stop = goodStop(stop);
  const on = ton ?? Infinity;
  const at = (t: number) => {
    if (t < td) return v1;
    let tt = t - td;
    if (per) {
      const k = Math.floor(tt / per);
      if (cycles && k >= cycles) return v1;
      tt -= k * per;
    }
    if (tt < tr) return v1 + ((v2 - v1) * tt) / tr;
    if (tt < tr + on) return v2;
    if (tt < tr + on + tf) return v2 + ((v1 - v2) * (tt - tr - on)) / tf;
    return v1;
  };
  const breaks: number[] = [];
  for (let k = 0; k < 5000; k++) {
    const s = td + k * (per ?? 0);
    if (s > stop || (cycles && k >= cycles)) break;
    breaks.push(s, s + tr, s + tr + on, s + tr + on + tf);
    if (!per) break;
  }
  return { stop, at, breaks, minSamples: 0 };
}

function sineWave(a: (number | undefined)[]): Wave {
  const off = a[0] ?? 0, amp = a[1] ?? 0, td = Math.max(0, a[3] ?? 0), theta = a[4] ?? 0, phi = ((a[5] ?? 0) * Math.PI) / 180;
  const f0 = pos(a[2]), cycles = pos(a[6]);
  const stop = goodStop(f0 ? td + (cycles ? Math.min(cycles + 1, 3) : 3) / f0 : td > 0 ? 2 * td : 1);
  const f = f0 ?? 1 / stop;
  const end = cycles ? cycles / f : Infinity;
  const at = (t: number) => {
    if (t < td) return off + amp * Math.sin(phi);
    const tt = Math.min(t - td, end);
    return off + amp * Math.exp(-theta * tt) * Math.sin(2 * Math.PI * f * tt + phi);
  };
  return { stop, at, breaks: [td, td + end], minSamples: Math.ceil(stop * f * 40) };
}

function expWave(a: (number | undefined)[]): Wave {
  const v1 = a[0] ?? 0, v2 = a[1] ?? 0, td1 = Math.max(0, a[2] ?? 0);
  const tau1 = pos(a[3]), td2g = pos(a[4]), tau2 = pos(a[5]);
  let stop: number;
  if (td2g !== undefined && tau1 === undefined && tau2 === undefined) stop = 2 * td2g;
  else stop = (td2g ?? td1 + 5 * (tau1 ?? 0)) + 5 * (tau2 ?? tau1 ?? 0);
  stop = goodStop(stop);
  const t1 = tau1 ?? stop / 50, t2 = tau2 ?? stop / 50, td2 = td2g ?? td1 + stop / 50;
  const at = (t: number) => {
    if (t < td1) return v1;
    let v = v1 + (v2 - v1) * (1 - Math.exp(-(t - td1) / t1));
    if (t >= td2) v -= (v2 - v1) * (1 - Math.exp(-(t - td2) / t2));
    return v;
  };
  return { stop, at, breaks: [td1, td2], minSamples: 0 };
}

function sffmWave(a: (number | undefined)[]): Wave {
  const off = a[0] ?? 0, amp = a[1] ?? 0, m = a[3] ?? 0;
  const fc0 = pos(a[2]), fs0 = pos(a[4]);
  const stop = goodStop(fs0 ? 2 / fs0 : fc0 ? 5 / fc0 : 1);
  const fc = fc0 ?? 1 / stop, fs = fs0 ?? 1 / stop;
  const at = (t: number) => off + amp * Math.sin(2 * Math.PI * fc * t + m * Math.sin(2 * Math.PI * fs * t));
  return { stop, at, breaks: [], minSamples: Math.ceil(stop * (fc * (1 + (Math.abs(m) * fs) / fc) + fs) * 24) };
}

function pwlWave(model: SourceModel): Wave {
  const rows = model.pwl.filter(([t, v]) => t.trim() || v.trim());
  if (!rows.length) throw new Stop("Add at least one point");
  const ts = argValue(model.pwlOpts.timeScale) ?? 1, vs = argValue(model.pwlOpts.valueScale) ?? 1;
  const base: [number, number][] = [];
  let last = 0;
  for (const [tt, vv] of rows) {
    const t = tt.trim();
    let time = t.startsWith("+") ? last + (argValue(t.slice(1)) ?? 0) : argValue(t) ?? 0;
    if (base.length && time < last) throw new Stop("PWL times must not decrease");
    last = time;
    time *= ts;
    base.push([time, (argValue(vv) ?? 0) * vs]);
  }
  const lastT = base[base.length - 1][0];
  const rep = model.pwlOpts.repeat.trim();
  const forever = rep.toLowerCase() === "forever";
  const count = rep ? (forever ? 3 : Math.min(5, Math.max(1, Math.round(argValue(rep) ?? 1)))) : 1;
  const stop = goodStop(1.1 * lastT * count);
  let copies = 1;
  if (forever) copies = lastT > 0 ? Math.floor(Math.min(10000, stop / lastT + 1)) : 1;
  else if (rep) copies = Math.max(1, Math.round(argValue(rep) ?? 1));
  const pts: [number, number][] = base.slice();
  for (let c = 1; c < copies && lastT > 0; c++) {
    for (let i = 0; i < base.length; i++) {
      if (i === 0 && base[0][0] === 0) continue;
      pts.push([base[i][0] + c * lastT, base[i][1]]);
    }
    if (pts.length > 2_000_000) break;
  }
  const at = (t: number) => {
    if (t <= pts[0][0]) return pts[0][1];
    if (t >= pts[pts.length - 1][0]) return pts[pts.length - 1][1];
    const lo = partitionPoint(0, pts.length, (i) => pts[i][0] <= t) - 1;
    const hi = lo + 1;
    const [t0, v0] = pts[lo], [t1, v1] = pts[hi];
    return t1 > t0 ? v0 + ((v1 - v0) * (t - t0)) / (t1 - t0) : v1;
  };
  // A million points are shown through the even samples alone.
  return { stop, at, breaks: pts.length <= 5000 ? pts.map((p) => p[0]) : [], minSamples: 0 };
}

export function previewSamples(m: SourceModel): PreviewSamples {
  const none = (error: string): PreviewSamples => ({ t: [], v: [], tStop: 1, error });
  let wave: Wave;
  try {
    const args = () => m.args.map((a) => argValue(a));
    switch (m.fn) {
      case "none": {
        const dc = argValue(m.dc) ?? 0;
        wave = { stop: 1, at: () => dc, breaks: [], minSamples: 0 };
        break;
      }
      case "pulse": wave = pulseWave(args()); break;
      case "sine": wave = sineWave(args()); break;
      case "exp": wave = expWave(args()); break;
      case "sffm": wave = sffmWave(args()); break;
      case "pwl": wave = pwlWave(m); break;
      case "pwlfile":
      case "scopedata": return none("The points are read from the file when the simulation runs");
      case "table": return none("A table maps the voltage across the source to its output; there is no time waveform");
      default: return none("No preview for this function");
    }
  } catch (e) {
    if (e instanceof Stop) return none(e.message);
    throw e;
  }
  const stop = wave.stop;
  const n = Math.min(20000, Math.max(2, 400, wave.minSamples));
  const times: number[] = [];
  for (let i = 0; i < n; i++) times.push((i * stop) / (n - 1));
  for (const b of wave.breaks) if (b > 0 && b < stop) times.push(b, b - 1e-9 * stop);
  times.sort((x, y) => x - y);
  const t = times.filter((x, i) => i === 0 || x !== times[i - 1]);
  return { t, v: t.map(wave.at), tStop: stop };
}
