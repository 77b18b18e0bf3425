// What to offer while typing SPICE text, and what to explain on hover: all
// read from the netlist reference.
import type { Text } from "@codemirror/state";
import {
  DIGITAL_BLOCK,
  DOT_COMMANDS,
  ELEMENT_MODEL_POSITION,
  END_DIGITAL_BLOCK,
  enumWords,
  findElementKind,
  findFunction,
  findLogicParam,
  findLogicPrimitive,
  findModelParam,
  findModelType,
  findOption,
  FUNCTIONS,
  keywordHelp,
  LOGIC_PARAMS,
  LOGIC_PRIMITIVES,
  modelCardTypes,
  modelFlags,
  modelParams,
  OPTIONS,
  resolveDotCommand,
  WAVEFORM_HELP,
  type DotCommand,
} from "./reference";

export interface DocRecord {
  title?: string;
  syntax?: string[];
  text?: string;
}

export type OptionType = "keyword" | "property" | "function" | "variable" | "class" | "type" | "enum";

export interface CompletionOption {
  label: string;
  type: OptionType;
  detail?: string;
  info?: DocRecord;
  apply?: string;
  boost?: number;
}

export interface CompletionResult {
  from: number;
  options: CompletionOption[];
}

/** Names known outside the text (a dialog's schematic); the netlist editor passes none. */
export interface Providers {
  params?: () => string[];
  nets?: () => string[];
  models?: () => string[];
}

export interface StatementSplit {
  tokens: string[];
  braces: number;
  inComment: boolean;
  inString: boolean;
}

/** While the typed word still matches this, the list is filtered without asking again. */
export const VALID_WORD = /^\.?[A-Za-z0-9_:]*$/;

// ---- statements ----

/** The statement up to a position (continuation lines joined in front) and the rest of the line. */
export function statementHead(doc: Text, pos: number): { head: string; tail: string } {
  const line = doc.lineAt(pos);
  let head = line.text.slice(0, pos - line.from);
  const tail = line.text.slice(pos - line.from);
  let n = line.number;
  let current = line.text;
  // Never more than this many lines are joined.
  for (let guard = 0; guard < 2000 && n > 1 && /^\s*\+/.test(current); guard++) {
    n--;
    const prev = doc.line(n).text;
    head = prev + " " + head.replace(/^\s*\+/, "");
    current = prev;
  }
  return { head, tail };
}

export function splitStatement(text: string): StatementSplit {
  if (/^\s*\*/.test(text)) return { tokens: [], braces: 0, inComment: true, inString: false };
  const tokens: string[] = [];
  let cur = "";
  let braces = 0;
  let parens = 0;
  let inString = false;
  for (const ch of text) {
    if (inString) {
      cur += ch;
      if (ch === '"') inString = false;
      continue;
    }
    if (ch === '"') {
      inString = true;
      cur += ch;
      continue;
    }
    if (ch === ";" && braces === 0) return { tokens, braces, inComment: true, inString: false };
    if (ch === "{") braces++;
    else if (ch === "}") braces = Math.max(0, braces - 1);
    else if (ch === "(") parens++;
    else if (ch === ")") parens = Math.max(0, parens - 1);
    if ((ch === " " || ch === "\t") && braces === 0 && parens === 0) {
      if (cur) tokens.push(cur);
      cur = "";
      continue;
    }
    cur += ch;
  }
  if (cur) tokens.push(cur);
  return { tokens, braces, inComment: false, inString };
}

const namesCache = { text: null as string | null, value: { params: [] as string[], funcs: [] as string[] } };

/** The .param, .subckt params: and .func names of a text, cached by text. */
export function documentNames(text: string): { params: string[]; funcs: string[] } {
  if (namesCache.text === text) return namesCache.value;
  const params: string[] = [];
  const funcs: string[] = [];
  const add = (list: string[], n: string) => {
    if (!list.includes(n)) list.push(n);
  };
  const joined = text.replace(/\r?\n[ \t]*\+/g, " ");
  for (const raw of joined.split(/\r?\n/)) {
    const line = raw.split(";")[0];
    const m = /^\s*(\.params?|\.subckt|\.func)\b(.*)$/i.exec(line);
    if (!m) continue;
    const kind = m[1].toLowerCase();
    let body = m[2];
    if (kind === ".func") {
      const f = /^\s*([A-Za-z_][A-Za-z0-9_]*)\s*\(/.exec(body);
      if (f) add(funcs, f[1]);
      continue;
    }
    if (kind === ".subckt") {
      const at = body.toLowerCase().indexOf("params:");
      if (at < 0) continue;
      body = body.slice(at + 7);
    }
    let flat = "";
    let depth = 0;
    for (const ch of body) {
      if (ch === "{" || ch === "(") depth++;
      else if (ch === "}" || ch === ")") depth = Math.max(0, depth - 1);
      else if (depth === 0) flat += ch;
    }
    for (const p of flat.matchAll(/([A-Za-z_][A-Za-z0-9_.]*)\s*=/g)) add(params, p[1]);
  }
  namesCache.text = text;
  namesCache.value = { params, funcs };
  return namesCache.value;
}

/** Whether a position lies inside .digital … .enddigital (at most 2000 lines are read upwards). */
export function inLogicBlock(doc: Text, pos: number): boolean {
  const start = doc.lineAt(pos).number;
  for (let n = start - 1, read = 0; n >= 1 && read < 2000; n--, read++) {
    const t = doc.line(n).text.trim().toLowerCase();
    if (t.startsWith(".enddigital")) return false;
    if (/^\.digital(?![A-Za-z0-9_])/.test(t)) return true;
  }
  return false;
}

// ---- option lists ----

function commandDoc(c: DotCommand): DocRecord {
  return { syntax: c.syntax, text: c.description };
}

function dotCommandOptions(): CompletionOption[] {
  const out: CompletionOption[] = [];
  for (const c of DOT_COMMANDS) {
    for (const [i, label] of [c.name, ...c.aliases].entries()) {
      out.push({ label, type: "keyword", detail: c.syntax[0], info: commandDoc(c), apply: label + " ", boost: i === 0 ? 1 : 0 });
    }
  }
  out.push({ label: ".digital", type: "keyword", detail: "Velmora logic block", info: { syntax: DIGITAL_BLOCK.syntax, text: DIGITAL_BLOCK.text }, apply: ".digital\n" });
  return out;
}

function keywordOptions(c: DotCommand): CompletionOption[] {
  return c.keywords.map((k) => {
    const o: CompletionOption = { label: k.name, type: "keyword", apply: k.value === "required" ? k.name + "=" : k.name };
    if (k.value === "required") o.detail = k.name + "=…";
    else if (k.value === "optional") o.detail = k.name + "[=…]";
    const help = keywordHelp(c.name, k.name);
    if (help) o.info = { text: help };
    return o;
  });
}

function optionOptions(skip: Set<string>): CompletionOption[] {
  return OPTIONS.filter((o) => !skip.has(o.name)).map((o) => {
    const type = o.type === "flag" ? "flag" : o.type;
    const detail = o.default !== undefined ? `${type}, ${defaultDetail(o.default, o.unit)}` : type;
    return { label: o.name, type: "property", detail, info: { text: o.description }, apply: o.type === "flag" ? o.name : o.name + "=" };
  });
}

const WAVEFORM_ONLY = new Set(["waveform", "waveform_complex", "meas"]);

function unique(list: string[]): string[] {
  return [...new Set(list.filter((x) => x))];
}

function paramsAndFunctions(text: () => string, providers: Providers): CompletionOption[] {
  const names = documentNames(text());
  const out: CompletionOption[] = unique([...names.params, ...(providers.params?.() ?? [])]).map((p) => ({
    label: p,
    type: "variable",
    detail: "param",
    boost: 2,
  }));
  for (const f of FUNCTIONS) {
    if (f.contexts.every((c) => WAVEFORM_ONLY.has(c))) continue;
    out.push({ label: f.name, type: "function", detail: f.signatures[0], info: { text: f.description }, apply: f.name + "(" });
  }
  for (const f of names.funcs) out.push({ label: f, type: "function", detail: ".func", apply: f + "(" });
  return out;
}

const nets = (p: Providers): CompletionOption[] => unique(p.nets?.() ?? []).map((n) => ({ label: n, type: "variable", detail: "net" }));
const models = (p: Providers): CompletionOption[] => unique(p.models?.() ?? []).map((n) => ({ label: n, type: "class", detail: "model" }));

function modelTypeOptions(): CompletionOption[] {
  return modelCardTypes.map((t) => ({ label: t, type: "type", detail: "model type" }));
}

/** "default 1e-12 A", "default 0", "V" or nothing: what completion shows beside a value's name. */
function defaultDetail(dflt: string | undefined, unit: string | undefined): string {
  return [dflt !== undefined ? `default ${dflt}` : "", unit ?? ""].filter((x) => x).join(" ");
}

/** The type and level of a `.model` statement from its tokens after the name (`NPN(Is=1e-15 level=4`). */
function modelCardOf(rest: string[]): { type: string; level: number | undefined } {
  const type = (rest[0] ?? "").split("(")[0];
  const m = /(?:^|[\s(,])level\s*=\s*([-+]?[0-9.]+(?:e[-+]?[0-9]+)?)/i.exec(rest.join(" "));
  return { type, level: m ? Number(m[1]) : undefined };
}

function modelParamOptions(rest: string[]): CompletionOption[] {
  const { type, level } = modelCardOf(rest);
  const given = new Set([...rest.join(" ").matchAll(/([A-Za-z_][A-Za-z0-9_]*)\s*=/g)].map((m) => m[1].toLowerCase()));
  const out: CompletionOption[] = [];
  for (const p of modelParams(type, level)) {
    if (given.has(p.name) || p.synonyms?.some((n) => given.has(n))) continue;
    const o: CompletionOption = { label: p.name, type: "property", info: { text: paramText(p) }, apply: p.name + "=" };
    const detail = defaultDetail(p.default, p.unit);
    if (detail) o.detail = detail;
    out.push(o);
  }
  for (const f of modelFlags(type, level)) if (!given.has(f)) out.push({ label: f, type: "keyword", detail: "flag" });
  const levels = findModelType(type)?.levels ?? [];
  if (levels.length && !given.has("level")) out.push({ label: "level", type: "property", detail: "levels " + levels.join(", "), apply: "level=" });
  return out;
}

function paramText(p: { description: string; synonyms?: string[] }): string {
  return p.synonyms?.length ? `${p.description} (also ${p.synonyms.join(", ")})` : p.description;
}

// ---- completion ----

export interface CompletionContext {
  doc: Text;
  pos: number;
  explicit: boolean;
}

function logicRules(head: string, word: string, explicit: boolean): CompletionOption[] | null {
  const before = head.slice(0, head.length - word.length);
  const split = splitStatement(head);
  if (split.inComment || split.inString || split.braces > 0) return null;
  const tokens = splitStatement(before).tokens;
  if (tokens.length === 0) {
    if (word.startsWith(".") || (explicit && !word)) {
      return [
        { label: ".model", type: "keyword", detail: ".model <name> logic [<param>=<value> ...]", apply: ".model " },
        { label: ".enddigital", type: "keyword", detail: "ends the block" },
      ];
    }
    return null;
  }
  if ((!word && !explicit) || /=\s*$/.test(before)) return null;
  const params = () =>
    LOGIC_PARAMS.map((p): CompletionOption => ({ label: p.name, type: "property", info: { text: p.text }, apply: p.name + "=" }));
  if (tokens[0].toLowerCase() === ".model") {
    if (tokens.length === 2) return [{ label: "logic", type: "keyword", apply: "logic " }];
    if (tokens.length >= 3) return params();
    return null;
  }
  if (tokens.length === 1) {
    return LOGIC_PRIMITIVES.flatMap((p) =>
      [p.name, ...p.aliases].map((label): CompletionOption => ({ label, type: "class", detail: `${label} ${p.pins}`, info: { text: p.text }, apply: label + " " })),
    );
  }
  return params();
}

function netlistRules(text: () => string, head: string, word: string, explicit: boolean, providers: Providers): CompletionOption[] | null {
  const before = head.slice(0, head.length - word.length);
  const split = splitStatement(head);
  if (split.inComment || split.inString) return null;
  const pre = splitStatement(before);
  const tokens = pre.tokens;
  if (/(?:^|[^A-Za-z0-9_.])[VvIi]\(\s*(?:[^,()\s]*\s*,\s*)?$/.test(before)) return nets(providers);
  if (tokens.length === 0 && pre.braces === 0) {
    return word.startsWith(".") || (explicit && !word) ? dotCommandOptions() : null;
  }
  const afterEq = /=\s*$/.test(before);
  if (word.startsWith(".")) return null;
  if (!word && !explicit && !(afterEq && /^\s*\.opt/i.test(head))) return null;
  if (pre.braces > 0) return paramsAndFunctions(text, providers);
  const first = tokens[0];
  const command = first.startsWith(".") ? resolveDotCommand(first) : undefined;
  if (command?.name === ".options") {
    if (afterEq) {
      const name = /([A-Za-z_][A-Za-z0-9_.]*)\s*=\s*$/.exec(before)?.[1]?.toLowerCase();
      const option = name ? findOption(name) : undefined;
      const words = option ? enumWords(option.type) : null;
      if (words) return words.map((w) => ({ label: w, type: "enum", detail: option!.name }));
      return word || explicit ? paramsAndFunctions(text, providers) : null;
    }
    const named = new Set(tokens.slice(1).map((t) => t.split("=")[0].toLowerCase()));
    return optionOptions(named);
  }
  if (afterEq) return paramsAndFunctions(text, providers);
  if (!first.startsWith(".")) {
    const letter = first[0].toUpperCase();
    const out: CompletionOption[] = [];
    const position = ELEMENT_MODEL_POSITION[letter];
    if (position !== undefined && tokens.length >= position && !tokens.some((t) => t.includes("="))) out.push(...models(providers));
    const kind = findElementKind(letter);
    if (kind && tokens.length >= 3) {
      for (const p of kind.params) {
        if (!p.named) continue;
        const detail = [p.default !== undefined ? `default ${p.default}` : "", p.unit ?? ""].filter((x) => x).join(" ");
        const o: CompletionOption = { label: p.name, type: "property", apply: p.name + "=" };
        if (detail) o.detail = detail;
        out.push(o);
      }
    }
    return out;
  }
  if (!command) return null;
  const last = tokens[tokens.length - 1]?.toLowerCase();
  switch (command.name) {
    case ".param":
    case ".func":
    case ".subckt":
    case ".include":
    case ".lib":
    case ".end":
    case ".ends":
    case ".text":
    case ".backanno":
    case ".op":
      return null;
    case ".global":
    case ".keepnode":
      return nets(providers);
    case ".model":
      if (last === "ako:") return models(providers);
      if (tokens.length === 2) return [...modelTypeOptions(), ...keywordOptions(command)];
      if (tokens.length >= 3 && tokens[1].toLowerCase() !== "ako:") return modelParamOptions(tokens.slice(2));
      return null;
    case ".step": {
      if (last === "param") {
        return unique([...documentNames(text()).params, ...(providers.params?.() ?? [])]).map((p) => ({ label: p, type: "variable", detail: "param", boost: 2 }));
      }
      if (last && tokens.length > 1 && findModelType(last)) return models(providers);
      const out = keywordOptions(command);
      if (tokens.length <= 2) out.push(...modelTypeOptions());
      return out;
    }
    default:
      return keywordOptions(command);
  }
}

/** Lines longer than this get no completion and no hover: a 10 MB line stays cheap to type in. */
export const MAX_LINE = 20000;

const texts = new WeakMap<Text, string>();
function textOf(doc: Text): string {
  let t = texts.get(doc);
  if (t === undefined) texts.set(doc, (t = doc.toString()));
  return t;
}

/** The word before the cursor and the options for it, or null for no list. */
export function complete(ctx: CompletionContext, providers: Providers = {}): CompletionResult | null {
  if (ctx.doc.lineAt(ctx.pos).length > MAX_LINE) return null;
  const { head } = statementHead(ctx.doc, ctx.pos);
  const logic = inLogicBlock(ctx.doc, ctx.pos);
  const word = (logic ? /[A-Za-z0-9_.]*$/ : /[A-Za-z0-9_.:]*$/).exec(head)![0];
  let options = logic ? logicRules(head, word, ctx.explicit) : netlistRules(() => textOf(ctx.doc), head, word, ctx.explicit, providers);
  if (!options) return null;
  if (/^[0-9]/.test(word)) options = options.filter((o) => o.type === "class");
  if (!options.length) return null;
  return { from: ctx.pos - word.length, options };
}

/** Options that match the typed word, best first (prefix before fuzzy, then boost), at most 100. */
export function filterOptions(options: CompletionOption[], typed: string): CompletionOption[] {
  const t = typed.toLowerCase();
  const scored: { o: CompletionOption; score: number }[] = [];
  for (const o of options) {
    const label = o.label.toLowerCase();
    let score: number;
    if (!t) score = 0;
    else if (label.startsWith(t)) score = 100 - Math.min(50, label.length - t.length);
    else {
      let at = 0;
      for (const ch of t) {
        at = label.indexOf(ch, at);
        if (at < 0) break;
        at++;
      }
      if (at < 0) continue;
      score = 10;
    }
    scored.push({ o, score: score + (o.boost ?? 0) * 10 });
  }
  scored.sort((a, b) => b.score - a.score);
  return scored.slice(0, 100).map((s) => s.o);
}

// ---- hover ----

export interface HoverResult {
  from: number;
  to: number;
  doc: DocRecord;
}

function primitiveSyntax(p: (typeof LOGIC_PRIMITIVES)[number]): string {
  return `<name> ${p.name} ${p.pins} [tpd=..] [tplh=..] [tphl=..]` + p.params.map((x) => ` [${x}=..]`).join("");
}

export function hoverAt(doc: Text, pos: number): HoverResult | null {
  const line = doc.lineAt(pos);
  if (line.length > MAX_LINE) return null;
  const text = line.text;
  const isWord = (c: string | undefined) => !!c && /[A-Za-z0-9_.:§]/.test(c);
  let a = pos - line.from;
  let b = a;
  while (a > 0 && isWord(text[a - 1])) a--;
  while (b < text.length && isWord(text[b])) b++;
  let word = text.slice(a, b);
  if (word.endsWith(".")) word = word.slice(0, -1);
  if (!word) return null;
  const from = line.from + a;
  const to = from + word.length;
  const { head } = statementHead(doc, from);
  const split = splitStatement(head);
  if (split.inComment) return null;
  const tokens = split.tokens;
  const lower = word.toLowerCase();
  const result = (d: DocRecord): HoverResult => ({ from, to, doc: d });
  const isFirst = tokens.length === 0;
  if (isFirst && (lower === ".digital" || lower === ".enddigital")) {
    const entry = lower === ".digital" ? DIGITAL_BLOCK : END_DIGITAL_BLOCK;
    return result({ title: lower, syntax: entry.syntax, text: entry.text });
  }
  if (inLogicBlock(doc, from)) {
    if (isFirst) return null;
    if (tokens.length === 1) {
      const p = findLogicPrimitive(word);
      if (p) return result({ title: `${p.name} (logic primitive)`, syntax: [primitiveSyntax(p)], text: p.text });
    }
    const param = findLogicParam(word);
    return param ? result({ title: `${param.name} (logic parameter)`, text: param.text }) : null;
  }
  if (isFirst) {
    const sect = /^([A-Za-z@&])§(.+)$/.exec(word);
    if (sect) {
      const letter = sect[1].toUpperCase();
      const name = sect[2];
      if (letter === "X") {
        return result({
          title: word,
          text: `Subcircuit instance ${name}. LTspice writes every subcircuit instance as X§<name>, so the results call it ${name} (V(${name.toLowerCase()}:node), Ix(${name.toLowerCase()}:pin)). The § is part of LTspice's netlist format, not a typo.`,
        });
      }
      return result({ title: word, text: `${name}, a ${letter} element whose name doesn't start with ${letter}. LTspice joins the letter with §, and the results drop it: I(${name}).` });
    }
    if (word.startsWith(".")) {
      const c = resolveDotCommand(word);
      if (c) return result({ title: [c.name, ...c.aliases].join(" / "), syntax: c.syntax, text: c.description });
    }
    return null;
  }
  const first = tokens[0];
  const command = first.startsWith(".") ? resolveDotCommand(first) : undefined;
  if (command?.name === ".options") {
    const o = findOption(lower);
    if (o) {
      let syntax = ".options " + o.name;
      if (o.type !== "flag") syntax += "=<" + (enumWords(o.type)?.join("|") ?? o.type) + ">";
      if (o.default !== undefined) syntax += `   default ${o.default}${o.unit ? " " + o.unit : ""}`;
      return result({ title: `${o.name} (option)`, syntax: [syntax], text: o.description });
    }
  }
  const letter = first[0]?.toUpperCase();
  if ((letter === "V" || letter === "I") && !first.startsWith(".") && split.braces === 0) {
    const wf = findElementKind(letter)?.waveforms?.find((w) => w.name.toLowerCase() === (lower === "sin" ? "sine" : lower));
    if (wf) return result({ title: wf.name, syntax: [wf.syntax], text: WAVEFORM_HELP[wf.name.toUpperCase()] });
  }
  const fnInfo = findFunction(lower);
  if (fnInfo && (text[b] === "(" || split.braces > 0)) {
    return result({ title: fnInfo.name + "()", syntax: fnInfo.signatures, text: fnInfo.description });
  }
  if (command) {
    const k = command.keywords.find((kw) => kw.name === lower || kw.name === lower + ":");
    if (k) return result({ title: `${command.name} ${k.name}`, syntax: command.syntax, text: keywordHelp(command.name, k.name) ?? "" });
  }
  if (command?.name === ".model" && tokens.length >= 3) {
    const line = statementHead(doc, doc.lineAt(pos).to).head;
    const { type, level } = modelCardOf(splitStatement(line).tokens.slice(2));
    const p = findModelParam(type, level, lower);
    if (p) {
      const dflt = defaultDetail(p.default, p.unit);
      return result({ title: `${p.name} (model parameter)`, syntax: [`${p.name}=<value>${dflt ? "   " + dflt : ""}`], text: paramText(p) });
    }
  }
  if (command?.name === ".model" || (command?.name === ".step" && tokens.length <= 2)) {
    const m = findModelType(word);
    if (m) {
      const syntax = ["devices: " + m.letters.join(", ")];
      if (m.levels.length) syntax.push("levels: " + m.levels.join(", "));
      return result({ title: [m.type, ...m.aliases].join(" / ") + " (model type)", syntax, text: m.description });
    }
  }
  return null;
}
