// Trace expressions: our own lexer, parser, binder (names and units) and
// evaluator over the columns of a run. Nothing here evaluates script text, so
// no signal or trace name can run code.
import { unitOfTrace } from "../units/engineering";
import { findByName } from "../host/wave";
import type { Column } from "../host/waveMessage";
import { upperBound } from "../units/sorted";

export class ExprError extends Error {
  constructor(
    message: string,
    readonly pos?: number,
  ) {
    super(message);
  }
}

// ---- lexer ----

export type Token =
  | { kind: "num"; value: number; pos: number; unit?: string }
  | { kind: "ref"; text: string; pos: number }
  | { kind: "id"; text: string; pos: number }
  | { kind: "op"; text: string; pos: number }
  | { kind: "end"; pos: number };

function syntax(pos: number, detail: string): ExprError {
  return new ExprError(`Syntax error at position ${pos + 1}: ${detail}`, pos);
}

const TWO: Record<string, string> = { "**": "**", ">=": ">=", "<=": "<=", "==": "==", "!=": "!=", "<>": "!=", "&&": "&", "||": "|" };
const ONE: Record<string, string> = {
  "+": "+", "-": "-", "*": "*", "/": "/", "^": "^", "(": "(", ")": ")", ",": ",", "<": "<", ">": ">", "&": "&", "|": "|",
  "!": "!", "~": "!", "@": "@", "?": "?", ":": ":", "≥": ">=", "≤": "<=", "≠": "!=",
};

function scaleOf(suffix: string): number {
  const s = suffix.toLowerCase();
  if (!s) return 1;
  if (s.startsWith("meg")) return 1e6;
  if (s.startsWith("mil")) return 2.54e-5;
  const table: Record<string, number> = { f: 1e-15, p: 1e-12, n: 1e-9, u: 1e-6, "µ": 1e-6, "μ": 1e-6, m: 1e-3, k: 1e3, g: 1e9, t: 1e12 };
  return table[s[0]] ?? 1;
}

// What a number's suffix names after its scale: 1V is a voltage, 10kohm a resistance.
const SUFFIX_UNITS: Record<string, string> = { v: "V", a: "A", w: "W", s: "s", hz: "Hz", ohm: "Ω", ohms: "Ω" };
function unitOfSuffix(suffix: string): string | undefined {
  const s = suffix.toLowerCase();
  const rest = s.startsWith("meg") || s.startsWith("mil") ? s.slice(3) : scaleOf(s[0] ?? "") !== 1 ? s.slice(1) : s;
  return SUFFIX_UNITS[rest];
}

const isDigit = (c: string) => c >= "0" && c <= "9";
const isLetter = (c: string) => (c >= "a" && c <= "z") || (c >= "A" && c <= "Z");
const isIdStart = (c: string) => isLetter(c) || c === "_" || c === "$" || c === "π";
const isIdPart = (c: string) => isIdStart(c) || isDigit(c) || c === "." || c === ":" || c === "#";

export function lex(text: string, isFunction: (name: string) => boolean): Token[] {
  const out: Token[] = [];
  let i = 0;
  const n = text.length;
  while (i < n) {
    const c = text[i];
    if (/\s/.test(c) || c === "{" || c === "}") {
      i++;
      continue;
    }
    if (isDigit(c) || (c === "." && isDigit(text[i + 1] ?? ""))) {
      const m = /^(\d+\.?\d*|\.\d+)([eE][+-]?\d+)?/.exec(text.slice(i, i + 400))!;
      const pos = i;
      i += m[0].length;
      let j = i;
      while (j < n && (isLetter(text[j]) || text[j] === "µ" || text[j] === "μ")) j++;
      const suffix = text.slice(i, j);
      const unit = unitOfSuffix(suffix);
      out.push({ kind: "num", value: Number(m[0]) * scaleOf(suffix), pos, ...(unit ? { unit } : {}) });
      i = j;
      continue;
    }
    if (isIdStart(c)) {
      const pos = i;
      while (i < n && isIdPart(text[i])) i++;
      const id = text.slice(pos, i);
      let j = i;
      while (j < n && /\s/.test(text[j])) j++;
      if (text[j] === "(" && !isFunction(id.toLowerCase())) {
        let depth = 0;
        let k = j;
        for (; k < n; k++) {
          if (text[k] === "(") depth++;
          else if (text[k] === ")" && --depth === 0) break;
        }
        if (k >= n) throw syntax(j, "missing ')'");
        out.push({ kind: "ref", text: id + text.slice(j, k + 1).replace(/\s+/g, ""), pos });
        i = k + 1;
      } else out.push({ kind: "id", text: id, pos });
      continue;
    }
    const two = TWO[text.slice(i, i + 2)];
    if (two) {
      out.push({ kind: "op", text: two, pos: i });
      i += 2;
      continue;
    }
    const one = ONE[c];
    if (one) {
      out.push({ kind: "op", text: one, pos: i });
      i++;
      continue;
    }
    throw syntax(i, `unexpected '${c}'`);
  }
  out.push({ kind: "end", pos: n });
  return out;
}

// ---- parser ----

export type Node =
  | { k: "num"; v: number; unit?: string }
  | { k: "name"; name: string; pos: number }
  | { k: "ref"; text: string; pos: number }
  | { k: "call"; fn: string; args: Node[]; pos: number }
  | { k: "bin"; op: string; a: Node; b: Node }
  | { k: "neg"; a: Node }
  | { k: "not"; a: Node }
  | { k: "cond"; c: Node; a: Node; b: Node }
  | { k: "at"; a: Node; run: Node; pos: number };

export interface Definitions {
  funcs: Map<string, { params: string[]; body: Node }>;
  params: Map<string, Node>;
}

export function emptyDefinitions(): Definitions {
  return { funcs: new Map(), params: new Map() };
}

// Deeper nesting than this is no trace anybody writes; it must not exhaust the stack.
const MAX_NESTING = 500;

const LEVEL1 = new Set(["&", "|", "^"]);
const COMPARE = new Set([">", "<", ">=", "<=", "==", "!="]);

class Parser {
  private i = 0;
  private depth = 0;
  constructor(
    private toks: Token[],
    private text: string,
  ) {}
  private peek(): Token {
    return this.toks[this.i];
  }
  private isOp(t: Token, ...ops: string[]): boolean {
    return t.kind === "op" && ops.includes(t.text);
  }
  private enter(pos: number): void {
    if (++this.depth > MAX_NESTING) throw syntax(pos, "expression nests too deeply");
  }
  top(): Node {
    const node = this.cond();
    const t = this.peek();
    if (t.kind !== "end") {
      const what = t.kind === "op" ? t.text : (/^\S+/.exec(this.text.slice(t.pos)) ?? [""])[0];
      throw syntax(t.pos, `unexpected '${what}'`);
    }
    return node;
  }
  private cond(): Node {
    const t0 = this.peek();
    this.enter(t0.pos);
    const c = this.logic();
    let out = c;
    if (this.isOp(this.peek(), "?")) {
      this.i++;
      const a = this.cond();
      const t = this.peek();
      if (!this.isOp(t, ":")) throw syntax(t.pos, "expected ':'");
      this.i++;
      out = { k: "cond", c, a, b: this.cond() };
    }
    this.depth--;
    return out;
  }
  // Each link of a chain deepens the tree the binder and evaluator walk.
  private binary(ops: Set<string>, next: () => Node): Node {
    const base = this.depth;
    let a = next();
    for (let t = this.peek(); t.kind === "op" && ops.has(t.text); t = this.peek()) {
      this.i++;
      this.enter(t.pos);
      a = { k: "bin", op: t.text, a, b: next() };
    }
    this.depth = base;
    return a;
  }
  private logic = (): Node => this.binary(LEVEL1, this.compare);
  private compare = (): Node => this.binary(COMPARE, this.sum);
  private sum = (): Node => this.binary(new Set(["+", "-"]), this.product);
  private product = (): Node => this.binary(new Set(["*", "/"]), this.power);
  private power = (): Node => {
    const a = this.prefix();
    if (this.isOp(this.peek(), "**")) {
      this.i++;
      const t = this.peek();
      this.enter(t.pos);
      const b = this.power();
      this.depth--;
      return { k: "bin", op: "**", a, b };
    }
    return a;
  };
  private prefix = (): Node => {
    const t = this.peek();
    if (t.kind === "op" && (t.text === "-" || t.text === "+" || t.text === "!")) {
      this.i++;
      this.enter(t.pos);
      const a = this.prefix();
      this.depth--;
      return t.text === "-" ? { k: "neg", a } : t.text === "!" ? { k: "not", a } : a;
    }
    return this.postfix();
  };
  private postfix(): Node {
    let a = this.primary();
    for (let t = this.peek(); this.isOp(t, "@"); t = this.peek()) {
      this.i++;
      a = { k: "at", a, run: this.primary(), pos: t.pos };
    }
    return a;
  }
  private primary(): Node {
    const t = this.peek();
    switch (t.kind) {
      case "num":
        this.i++;
        return t.unit ? { k: "num", v: t.value, unit: t.unit } : { k: "num", v: t.value };
      case "ref":
        this.i++;
        return { k: "ref", text: t.text, pos: t.pos };
      case "id": {
        this.i++;
        if (!this.isOp(this.peek(), "(")) return { k: "name", name: t.text, pos: t.pos };
        this.i++;
        const args: Node[] = [];
        if (!this.isOp(this.peek(), ")")) {
          for (;;) {
            args.push(this.cond());
            if (!this.isOp(this.peek(), ",")) break;
            this.i++;
          }
        }
        const close = this.peek();
        if (!this.isOp(close, ")")) throw syntax(close.pos, "expected ')'");
        this.i++;
        return { k: "call", fn: t.text.toLowerCase(), args, pos: t.pos };
      }
      case "op": {
        if (t.text !== "(") throw syntax(t.pos, `unexpected '${t.text}'`);
        this.i++;
        const a = this.cond();
        const close = this.peek();
        if (!this.isOp(close, ")")) throw syntax(close.pos, "expected ')'");
        this.i++;
        return a;
      }
      default:
        throw syntax(t.pos, "unexpected end of expression");
    }
  }
}

export function parseTraceExpression(text: string, defs?: Definitions): Node {
  const isFn = (name: string) => BUILTINS.has(name) || !!defs?.funcs.has(name);
  return new Parser(lex(text, isFn), text).top();
}

// ---- plot definitions ----

export function parsePlotDefinitions(text: string): { defs: Definitions; errors: string[] } {
  const defs = emptyDefinitions();
  const errors: string[] = [];
  text.split("\n").forEach((rawLine, idx) => {
    const n = idx + 1;
    const line = rawLine.replace(/\r$/, "").replace(/;.*$/, "").trim();
    if (!line || line.startsWith("*")) return;
    const func = /^\.func\s+([A-Za-z_]\w*)\s*\(([^)]*)\)\s*=?\s*(.*)$/i.exec(line);
    if (func) {
      const name = func[1].toLowerCase();
      const params = func[2].split(",").map((p) => p.trim().toLowerCase()).filter(Boolean);
      try {
        defs.funcs.set(name, { params, body: parseTraceExpression(func[3], defs) });
      } catch (e) {
        defs.funcs.delete(name);
        errors.push(`line ${n}: ${(e as Error).message}`);
      }
      return;
    }
    const param = /^\.param\s+(.*)$/i.exec(line);
    if (param) {
      const pair = /([A-Za-z_]\w*)\s*=\s*([^\s=]+(?:\s*[-+*/]\s*[^\s=]+)*)/g;
      for (let m = pair.exec(param[1]); m; m = pair.exec(param[1])) {
        try {
          defs.params.set(m[1].toLowerCase(), parseTraceExpression(m[2], defs));
        } catch (e) {
          errors.push(`line ${n}: ${(e as Error).message}`);
        }
      }
      return;
    }
    errors.push(`line ${n}: expected .func or .param`);
  });
  return { defs, errors };
}

// ---- built-in functions ----

type C = [number, number];
type UnitRule = "arg" | "merge" | "dB" | "°" | "none";
interface Builtin {
  arity: number;
  real: (...x: number[]) => number;
  /** Complex form; a real-result form returns [value, 0] with realResult set. */
  cplx?: (z: C) => C;
  realResult?: boolean;
  unit: UnitRule;
  angleIn?: boolean;
  angleOut?: boolean;
}

const cmul = (a: C, b: C): C => [a[0] * b[0] - a[1] * b[1], a[0] * b[1] + a[1] * b[0]];
const cdiv = (a: C, b: C): C => {
  const d = b[0] * b[0] + b[1] * b[1];
  return [(a[0] * b[0] + a[1] * b[1]) / d, (a[1] * b[0] - a[0] * b[1]) / d];
};
const cexp = (z: C): C => [Math.exp(z[0]) * Math.cos(z[1]), Math.exp(z[0]) * Math.sin(z[1])];
const clog = (z: C): C => [Math.log(Math.hypot(z[0], z[1])), Math.atan2(z[1], z[0])];
const csin = (z: C): C => [Math.sin(z[0]) * Math.cosh(z[1]), Math.cos(z[0]) * Math.sinh(z[1])];
const ccos = (z: C): C => [Math.cos(z[0]) * Math.cosh(z[1]), -Math.sin(z[0]) * Math.sinh(z[1])];
const csinh = (z: C): C => [Math.sinh(z[0]) * Math.cos(z[1]), Math.cosh(z[0]) * Math.sin(z[1])];
const ccosh = (z: C): C => [Math.cosh(z[0]) * Math.cos(z[1]), Math.sinh(z[0]) * Math.sin(z[1])];
const csqrt = (z: C): C => {
  const r = Math.hypot(z[0], z[1]);
  const re = Math.sqrt((r + z[0]) / 2);
  const im = Math.sqrt(Math.max(0, (r - z[0]) / 2));
  return [re, z[1] < 0 ? -im : im];
};

/** x^y, except that a result that is not a number from two numbers is 0 ((−8)^(1/3) is 0). */
export function power(x: number, y: number): number {
  const r = Math.pow(x, y);
  return Number.isNaN(r) && !Number.isNaN(x) && !Number.isNaN(y) ? 0 : r;
}

function cpow(a: C, b: C): C {
  if (a[0] === 0 && a[1] === 0) return b[0] === 0 && b[1] === 0 ? [1, 0] : [0, 0];
  if (a[1] === 0 && b[1] === 0 && (a[0] > 0 || Number.isInteger(b[0]))) return [Math.pow(a[0], b[0]), 0];
  return cexp(cmul(b, clog(a)));
}

/** The rand hash of an integer, in [0, 1). */
export function randHash(n: number): number {
  let t = Math.imul((n | 0) ^ 0x9e3779b9, 0x85ebca6b);
  t ^= t >>> 13;
  t = Math.imul(t, 0xc2b2ae35);
  t ^= t >>> 16;
  return (t >>> 0) / 4294967296;
}

function smoothRandom(x: number): number {
  const i = Math.floor(x);
  const f = x - i;
  const r = (1 - Math.cos(Math.PI * f)) / 2;
  return randHash(i) * (1 - r) + randHash(i + 1) * r;
}

const sgn = (x: number) => (x > 0 ? 1 : x < 0 ? -1 : 0);
const DEG = 180 / Math.PI;

const BUILTIN_LIST: [string[], Builtin][] = [
  [["abs", "mag", "magnitude"], { arity: 1, real: Math.abs, cplx: (z) => [Math.hypot(z[0], z[1]), 0], realResult: true, unit: "arg" }],
  [["sqrt"], { arity: 1, real: (x) => (x < 0 ? 0 : Math.sqrt(x)), cplx: csqrt, unit: "none" }],
  [["exp"], { arity: 1, real: Math.exp, cplx: cexp, unit: "none" }],
  [["ln", "log"], { arity: 1, real: Math.log, cplx: clog, unit: "none" }],
  [["log10"], { arity: 1, real: Math.log10, cplx: (z) => { const l = clog(z); return [l[0] / Math.LN10, l[1] / Math.LN10]; }, unit: "none" }],
  [["sin"], { arity: 1, real: Math.sin, cplx: csin, unit: "none", angleIn: true }],
  [["cos"], { arity: 1, real: Math.cos, cplx: ccos, unit: "none", angleIn: true }],
  [["tan"], { arity: 1, real: Math.tan, cplx: (z) => cdiv(csin(z), ccos(z)), unit: "none", angleIn: true }],
  [["asin", "arcsin"], { arity: 1, real: Math.asin, unit: "none", angleOut: true }],
  [["acos", "arccos"], { arity: 1, real: Math.acos, unit: "none", angleOut: true }],
  [["atan", "arctan"], { arity: 1, real: Math.atan, cplx: (z) => cmul([0, 0.5], clog(cdiv([z[0], 1 + z[1]], [-z[0], 1 - z[1]]))), unit: "none", angleOut: true }],
  [["atan2"], { arity: 2, real: Math.atan2, unit: "none", angleOut: true }],
  [["sinh"], { arity: 1, real: Math.sinh, cplx: csinh, unit: "none" }],
  [["cosh"], { arity: 1, real: Math.cosh, cplx: ccosh, unit: "none" }],
  [["tanh"], { arity: 1, real: Math.tanh, cplx: (z) => cdiv(csinh(z), ccosh(z)), unit: "none" }],
  [["asinh"], { arity: 1, real: Math.asinh, unit: "none" }],
  [["acosh"], { arity: 1, real: Math.acosh, unit: "none" }],
  [["atanh"], { arity: 1, real: Math.atanh, unit: "none" }],
  [["db"], { arity: 1, real: (x) => 20 * Math.log10(Math.abs(x)), cplx: (z) => [20 * Math.log10(Math.hypot(z[0], z[1])), 0], realResult: true, unit: "dB" }],
  [["ph", "phase", "arg"], { arity: 1, real: (x) => (x < 0 ? 180 : 0), cplx: (z) => [Math.atan2(z[1], z[0]) * DEG, 0], realResult: true, unit: "°" }],
  [["re", "real"], { arity: 1, real: (x) => x, cplx: (z) => [z[0], 0], realResult: true, unit: "arg" }],
  [["im", "imag"], { arity: 1, real: () => 0, cplx: (z) => [z[1], 0], realResult: true, unit: "arg" }],
  [["conj"], { arity: 1, real: (x) => x, cplx: (z) => [z[0], -z[1]], unit: "arg" }],
  [["sgn"], { arity: 1, real: sgn, unit: "none" }],
  [["u"], { arity: 1, real: (x) => (x > 0 ? 1 : 0), unit: "none" }],
  [["uramp"], { arity: 1, real: (x) => (x > 0 ? x : 0), unit: "arg" }],
  [["buf"], { arity: 1, real: (x) => (x > 0.5 ? 1 : 0), unit: "none" }],
  [["inv"], { arity: 1, real: (x) => (x > 0.5 ? 0 : 1), unit: "none" }],
  [["floor"], { arity: 1, real: Math.floor, unit: "arg" }],
  [["ceil"], { arity: 1, real: Math.ceil, unit: "arg" }],
  [["round"], { arity: 1, real: (x) => sgn(x) * Math.round(Math.abs(x)), unit: "arg" }],
  [["int"], { arity: 1, real: Math.trunc, unit: "arg" }],
  [["min"], { arity: 2, real: Math.min, unit: "merge" }],
  [["max"], { arity: 2, real: Math.max, unit: "merge" }],
  [["pow"], { arity: 2, real: power, unit: "none" }],
  [["pwr"], { arity: 2, real: (x, y) => power(Math.abs(x), y), unit: "none" }],
  [["pwrs"], { arity: 2, real: (x, y) => sgn(x) * power(Math.abs(x), y), unit: "none" }],
  [["hypot"], { arity: 2, real: Math.hypot, unit: "merge" }],
  [["limit"], { arity: 3, real: (x, a, b) => Math.min(Math.max(x, Math.min(a, b)), Math.max(a, b)), unit: "arg" }],
  [["if"], { arity: 3, real: (x, a, b) => (x > 0.5 ? a : b), unit: "merge" }],
  [["rand"], { arity: 1, real: (x) => randHash(Math.trunc(x)), unit: "none" }],
  [["random"], { arity: 1, real: smoothRandom, unit: "none" }],
  [["white"], { arity: 1, real: (x) => smoothRandom(1.7 * x + 0.31) - 0.5, unit: "none" }],
  [["square", "sqr"], { arity: 1, real: (x) => x * x, unit: "none" }],
  [["table"], { arity: -1, real: () => NaN, unit: "none" }],
  [["d"], { arity: 1, real: () => NaN, unit: "none" }],
];

const BUILTINS = new Map<string, Builtin>();
for (const [names, b] of BUILTIN_LIST) for (const n of names) BUILTINS.set(n, b);

export function traceFunctionNames(): string[] {
  return BUILTIN_LIST.flatMap(([names]) => names);
}
export const CONSTANT_CHIPS = ["E", "pi", "K", "Q"];

// ---- binding ----

export type Resolved =
  | { k: "num"; v: number }
  | { k: "var"; i: number }
  | { k: "omega" }
  | { k: "neg"; a: Resolved }
  | { k: "not"; a: Resolved }
  | { k: "cond"; c: Resolved; a: Resolved; b: Resolved }
  | { k: "bin"; op: string; a: Resolved; b: Resolved }
  | { k: "at"; a: Resolved; run: number }
  | { k: "table"; x: Resolved; pts: [number, number][] }
  | { k: "d"; a: Resolved }
  | { k: "fn"; name: string; f: Builtin; args: Resolved[] };

export interface BoundExpression {
  src: string;
  bound: Resolved;
  unit: string;
  kind: "voltage" | "current" | "other";
  single?: number;
  complex: boolean;
  radians: boolean;
  uses: number[];
}

export interface BindOptions {
  complex?: boolean;
  radians?: boolean;
  defs?: Definitions;
}

/** null is dimensionless; "" is unknown or mixed. */
type Unit = string | null;

const mergeSame = (a: Unit, b: Unit): Unit => (a === null ? b : b === null ? a : a === b ? a : "");
function product(a: Unit, b: Unit): Unit {
  if (a === null) return b;
  if (b === null) return a;
  return (a === "V" && b === "A") || (a === "A" && b === "V") ? "W" : "";
}
function quotient(a: Unit, b: Unit): Unit {
  if (b === null) return a;
  if (a === "V" && b === "A") return "Ω";
  if (a === "W" && b === "V") return "A";
  if (a === "W" && b === "A") return "V";
  if (a !== null && a !== "" && a === b) return null;
  return "";
}

const CONSTANTS: Record<string, number> = { pi: Math.PI, "π": Math.PI, e: Math.E, k: 1.3806503e-23, q: 1.602176462e-19 };

function fold(n: Resolved): number | null {
  switch (n.k) {
    case "num":
      return n.v;
    case "neg": {
      const a = fold(n.a);
      return a === null ? null : -a;
    }
    case "bin": {
      const a = fold(n.a);
      const b = fold(n.b);
      if (a === null || b === null) return null;
      const one = evalRealBinary(n.op, a, b, false);
      return one;
    }
    default:
      return null;
  }
}

export function evalRealBinary(op: string, x: number, y: number, complexData: boolean): number {
  switch (op) {
    case "+": return x + y;
    case "-": return x - y;
    case "*": return x * y;
    case "/": return x / y;
    case "**": return power(x, y);
    case "^": return complexData ? power(x, y) : (x > 0.5) !== (y > 0.5) ? 1 : 0;
    case "&": return x > 0.5 && y > 0.5 ? 1 : 0;
    case "|": return x > 0.5 || y > 0.5 ? 1 : 0;
    case ">": return x > y ? 1 : 0;
    case "<": return x < y ? 1 : 0;
    case ">=": return x >= y ? 1 : 0;
    case "<=": return x <= y ? 1 : 0;
    case "==": return x === y ? 1 : 0;
    case "!=": return x !== y ? 1 : 0;
  }
  return NaN;
}

const MAX_BIND_DEPTH = 64;

export function bindTraceExpression(text: string, variables: { name: string; kind: string }[], options: BindOptions = {}): BoundExpression {
  const defs = options.defs ?? emptyDefinitions();
  const complex = !!options.complex;
  const radians = options.radians !== false;
  const tree = parseTraceExpression(text, defs);
  const byName = new Map<string, number>();
  variables.forEach((v, i) => {
    const key = v.name.toLowerCase();
    if (!byName.has(key)) byName.set(key, i);
  });
  const lookup = (key: string) => findByName(key, (k) => byName.get(k));
  const unitOf = (i: number) => unitOfTrace(variables[i]);
  const freqData = variables.length > 0 && (variables[0].kind === "frequency" || variables[0].name.toLowerCase() === "frequency");
  const uses = new Set<number>();
  const varNode = (i: number): [Resolved, Unit] => {
    uses.add(i);
    const u = unitOf(i);
    return [{ k: "var", i }, u || null];
  };
  type Scope = Map<string, [Resolved, Unit]>;

  const resolve = (node: Node, depth: number, scope: Scope | null): [Resolved, Unit] => {
    if (depth > MAX_BIND_DEPTH) throw new ExprError("Expression nests too deeply (recursive .func?)");
    const r = (n: Node, s: Scope | null = scope, d = depth) => resolve(n, d, s);
    switch (node.k) {
      case "num":
        return [{ k: "num", v: node.v }, node.unit ?? null];
      case "name": {
        const key = node.name.toLowerCase();
        const local = scope?.get(key);
        if (local) return local;
        const idx = lookup(key);
        if (idx !== undefined) return varNode(idx);
        const v = lookup(`v(${key})`);
        if (v !== undefined) return [varNode(v)[0], "V"];
        if (freqData && (key === "omega" || key === "w")) return [{ k: "omega" }, null];
        if (key === "time" || key === "frequency" || key === "freq") return varNode(0);
        const p = defs.params.get(key);
        if (p) return r(p, null, depth + 1);
        if (key in CONSTANTS) return [{ k: "num", v: CONSTANTS[key] }, null];
        throw new ExprError(`Unknown variable '${node.name}'`, node.pos);
      }
      case "ref": {
        const key = node.text.toLowerCase();
        const idx = lookup(key);
        if (idx !== undefined) return varNode(idx);
        const m = /^v\(([^(),]+)(?:,([^(),]+))?\)$/i.exec(node.text);
        if (m) {
          const nodeVolt = (name: string): Resolved => {
            const low = name.toLowerCase();
            if (low === "0" || low === "gnd") return { k: "num", v: 0 };
            const i = lookup(`v(${low})`);
            if (i === undefined) throw new ExprError(`Unknown variable 'V(${name})'`, node.pos);
            uses.add(i);
            return { k: "var", i };
          };
          const a = nodeVolt(m[1]);
          if (m[2] === undefined || ["0", "gnd"].includes(m[2].toLowerCase())) return [a, "V"];
          return [{ k: "bin", op: "-", a, b: nodeVolt(m[2]) }, "V"];
        }
        const prefix = node.text.slice(0, node.text.indexOf("("));
        if (/^[vi][a-z]?$/i.test(prefix)) throw new ExprError(`Unknown variable '${node.text}'`, node.pos);
        throw new ExprError(`Unknown function '${prefix}'`, node.pos);
      }
      case "neg": {
        const [a, u] = r(node.a);
        return [{ k: "neg", a }, u];
      }
      case "not":
        return [{ k: "not", a: r(node.a)[0] }, null];
      case "cond": {
        const [a, ua] = r(node.a);
        const [b, ub] = r(node.b);
        return [{ k: "cond", c: r(node.c)[0], a, b }, mergeSame(ua, ub)];
      }
      case "at": {
        const [a, u] = r(node.a);
        const run = fold(r(node.run)[0]);
        if (run === null) throw new ExprError("The run number after @ must be a constant", node.pos);
        const n = Math.round(run);
        if (n < 1) throw new ExprError(`No run ${n}`, node.pos);
        return [{ k: "at", a, run: n - 1 }, u];
      }
      case "bin": {
        const [a, ua] = r(node.a);
        const [b, ub] = r(node.b);
        let u: Unit;
        switch (node.op) {
          case "+":
          case "-":
            u = mergeSame(ua, ub);
            break;
          case "*":
            u = product(ua, ub);
            break;
          case "/":
            u = quotient(ua, ub);
            break;
          case "**":
            u = ua === null && ub === null ? null : "";
            break;
          case "^":
            u = complex ? (ua === null && ub === null ? null : "") : null;
            break;
          default:
            u = null;
        }
        return [{ k: "bin", op: node.op, a, b }, u];
      }
      case "call": {
        const b = BUILTINS.get(node.fn);
        const user = defs.funcs.get(node.fn);
        const arityError = (want: number, got: number) =>
          new ExprError(`${node.fn}() takes ${want} argument${want === 1 ? "" : "s"}, got ${got}`, node.pos);
        if (!b && user) {
          if (user.params.length !== node.args.length) throw arityError(user.params.length, node.args.length);
          const inner: Scope = new Map();
          user.params.forEach((p, i) => inner.set(p, r(node.args[i])));
          return r(user.body, inner, depth + 1);
        }
        if (!b) throw new ExprError(`Unknown function '${node.fn}'`, node.pos);
        if (node.fn === "table") {
          if (node.args.length < 3 || node.args.length % 2 === 0) throw new ExprError("table() takes x and pairs of points", node.pos);
          const [x, ux] = r(node.args[0]);
          const pts: [number, number][] = [];
          for (let i = 1; i < node.args.length; i += 2) {
            const px = fold(r(node.args[i])[0]);
            const py = fold(r(node.args[i + 1])[0]);
            if (px === null || py === null) throw new ExprError("table() points must be constants", node.pos);
            pts.push([px, py]);
          }
          pts.sort((p, q) => p[0] - q[0]);
          return [{ k: "table", x, pts }, ux === null ? null : ""];
        }
        if (node.args.length !== b.arity) throw arityError(b.arity, node.args.length);
        const args = node.args.map((a) => r(a));
        if (node.fn === "d") {
          const [a, u] = args[0];
          const w = unitOf(0);
          return [{ k: "d", a }, u === null ? null : u && w ? `${u}/${w}` : ""];
        }
        let u: Unit;
        switch (b.unit) {
          case "arg":
            u = args[0][1];
            break;
          case "merge":
            u = node.fn === "if" ? mergeSame(args[1][1], args[2][1]) : mergeSame(args[0][1], args[1][1]);
            break;
          case "dB":
          case "°":
            u = b.unit;
            break;
          default:
            u = args.every((a) => a[1] === null) ? null : "";
        }
        return [{ k: "fn", name: node.fn, f: b, args: args.map((a) => a[0]) }, u];
      }
    }
  };

  const [bound, unit] = resolve(tree, 0, null);
  const u = unit ?? "";
  return {
    src: text,
    bound,
    unit: u,
    kind: u === "V" ? "voltage" : u === "A" ? "current" : "other",
    single: bound.k === "var" ? bound.i : undefined,
    complex,
    radians,
    uses: [...uses].sort((a, b) => a - b),
  };
}

// ---- evaluation ----

export interface RunColumns {
  points: number;
  re: Column[];
  im?: Column[];
}
export interface Evaluated {
  re: Column;
  im?: Column;
}

function resample(xs: Column, ys: Column, at: Column): Float64Array {
  const out = new Float64Array(at.length);
  const n = xs.length;
  for (let i = 0; i < at.length; i++) {
    const x = at[i];
    if (n === 0) out[i] = NaN;
    else if (!(x > xs[0])) out[i] = ys[0];
    else if (!(x < xs[n - 1])) out[i] = ys[n - 1];
    else {
      const lo = upperBound(xs, x) - 1;
      const hi = lo + 1;
      const dx = xs[hi] - xs[lo];
      out[i] = dx === 0 ? ys[lo] : ys[lo] + ((ys[hi] - ys[lo]) * (x - xs[lo])) / dx;
    }
  }
  return out;
}

function sameArray(a: Column, b: Column): boolean {
  if (a === b) return true;
  if (a.length !== b.length) return false;
  for (let i = 0; i < a.length; i++) if (a[i] !== b[i]) return false;
  return true;
}

function derivative(x: Column, y: Column): Float64Array {
  const n = y.length;
  const out = new Float64Array(n);
  if (n < 2) return out;
  for (let r = 0; r < n; r++) {
    const i = r === 0 ? 1 : r;
    const dx = x[i] - x[i - 1];
    out[r] = dx === 0 ? 0 : (y[i] - y[i - 1]) / dx;
  }
  return out;
}

export function evaluateTraceExpression(b: BoundExpression, run: RunColumns, runs: RunColumns[] = [run]): Evaluated {
  if (b.single !== undefined) {
    const re = Float64Array.from(run.re[b.single] ?? []);
    const im = run.im?.[b.single];
    return b.complex && im ? { re, im: Float64Array.from(im) } : { re };
  }
  return evalNode(b.bound, run, runs, b);
}

function evalNode(node: Resolved, run: RunColumns, runs: RunColumns[], b: BoundExpression): Evaluated {
  const xcol = run.re[0];
  const n = xcol ? xcol.length : run.points;
  const ev = (x: Resolved, r = run) => evalNode(x, r, runs, b);
  switch (node.k) {
    case "num":
      return { re: new Float64Array(n).fill(node.v) };
    case "var": {
      const re = run.re[node.i] ?? new Float64Array(n);
      const im = b.complex ? run.im?.[node.i] : undefined;
      return im ? { re, im } : { re };
    }
    case "omega":
      return { re: Float64Array.from(xcol ?? [], (x) => 2 * Math.PI * x) };
    case "neg": {
      const a = ev(node.a);
      return { re: a.re.map((v) => -v), im: a.im?.map((v) => -v) };
    }
    case "not":
      return { re: ev(node.a).re.map((v) => (v <= 0.5 ? 1 : 0)) };
    case "cond": {
      const c = ev(node.c).re;
      const a = ev(node.a);
      const e = ev(node.b);
      const re = new Float64Array(n);
      const im = a.im || e.im ? new Float64Array(n) : undefined;
      for (let i = 0; i < n; i++) {
        const pick = c[i] > 0.5 ? a : e;
        re[i] = pick.re[i];
        if (im) im[i] = pick.im ? pick.im[i] : 0;
      }
      return im ? { re, im } : { re };
    }
    case "at": {
      const other = runs[node.run];
      if (!other) throw new ExprError(`No run ${node.run + 1}`);
      const v = ev(node.a, other);
      const ox = other.re[0];
      if (!xcol || !ox || sameArray(ox, xcol)) return v;
      return { re: resample(ox, v.re, xcol), im: v.im ? resample(ox, v.im, xcol) : undefined };
    }
    case "d": {
      const a = ev(node.a);
      const x = xcol ?? new Float64Array(n);
      return { re: derivative(x, a.re), im: a.im ? derivative(x, a.im) : undefined };
    }
    case "table": {
      const x = ev(node.x).re;
      const pts = node.pts;
      return {
        re: x.map((v) => {
          if (!(v > pts[0][0])) return pts[0][1];
          const last = pts[pts.length - 1];
          if (!(v < last[0])) return last[1];
          let k = 1;
          while (pts[k][0] < v) k++;
          const [x0, y0] = pts[k - 1];
          const [x1, y1] = pts[k];
          return x1 === x0 ? y1 : y0 + ((y1 - y0) * (v - x0)) / (x1 - x0);
        }),
      };
    }
    case "bin":
      return binary(node.op, ev(node.a), ev(node.b), n, b.complex);
    case "fn":
      return call(node, node.args.map((a) => ev(a)), n, b.radians);
  }
}

const ARITH = new Set(["+", "-", "*", "/", "**"]);

function binary(op: string, a: Evaluated, e: Evaluated, n: number, complexData: boolean): Evaluated {
  const re = new Float64Array(n);
  if ((a.im || e.im) && (ARITH.has(op) || (op === "^" && complexData))) {
    const im = new Float64Array(n);
    for (let i = 0; i < n; i++) {
      const x: C = [a.re[i], a.im ? a.im[i] : 0];
      const y: C = [e.re[i], e.im ? e.im[i] : 0];
      let z: C;
      switch (op) {
        case "+": z = [x[0] + y[0], x[1] + y[1]]; break;
        case "-": z = [x[0] - y[0], x[1] - y[1]]; break;
        case "*": z = cmul(x, y); break;
        case "/": z = y[1] === 0 ? [x[0] / y[0], x[1] / y[0]] : cdiv(x, y); break;
        default: z = cpow(x, y);
      }
      re[i] = z[0];
      im[i] = z[1];
    }
    return { re, im };
  }
  for (let i = 0; i < n; i++) re[i] = evalRealBinary(op, a.re[i], e.re[i], complexData);
  return { re };
}

function call(node: { name: string; f: Builtin }, args: Evaluated[], n: number, radians: boolean): Evaluated {
  const f = node.f;
  if (node.name === "min" || node.name === "max") {
    const [a, b] = args;
    const re = new Float64Array(n);
    const im = a.im || b.im ? new Float64Array(n) : undefined;
    for (let i = 0; i < n; i++) {
      const x = a.re[i];
      const y = b.re[i];
      if (Number.isNaN(x) || Number.isNaN(y)) {
        re[i] = NaN;
        if (im) im[i] = NaN;
        continue;
      }
      const first = node.name === "min" ? x <= y : x >= y;
      const pick = first ? a : b;
      re[i] = pick.re[i];
      if (im) im[i] = pick.im ? pick.im[i] : 0;
    }
    return im ? { re, im } : { re };
  }
  const arg = args[0];
  if (f.arity === 1 && f.cplx && arg.im && (radians || !(f.angleIn || f.angleOut))) {
    const re = new Float64Array(n);
    const im = f.realResult ? undefined : new Float64Array(n);
    for (let i = 0; i < n; i++) {
      const z = f.cplx([arg.re[i], arg.im[i]]);
      re[i] = z[0];
      if (im) im[i] = z[1];
    }
    return im ? { re, im } : { re };
  }
  const re = new Float64Array(n);
  const xs = args.map((a) => a.re);
  const vals = new Array<number>(xs.length);
  const inScale = !radians && f.angleIn ? 1 / DEG : 1;
  const outScale = !radians && f.angleOut ? DEG : 1;
  for (let i = 0; i < n; i++) {
    for (let k = 0; k < xs.length; k++) vals[k] = xs[k][i];
    if (inScale !== 1) vals[0] *= inScale;
    re[i] = f.real(...vals) * outScale;
  }
  return { re };
}
