// Parameter values of a schematic worked out before any simulation: the
// .param definitions and .step names of its directives, and the value of a
// braced expression such as {Rval*2} from them. The expression is read by
// the trace-expression parser and evaluated here; nothing runs script text.
import { splitParamTokens } from "./attributes";
import { evalRealBinary, ExprError, parseTraceExpression, type Definitions, type Node } from "../wave/expr";
import { spiceValue } from "../units/valueText";

export interface ParameterContext {
  /** Lower-case parameter name → its value text. */
  defs: Map<string, string>;
  /** Lower-case names swept by `.step param`. */
  stepped: Set<string>;
}

export interface ParameterEvaluation {
  value?: number;
  stepped: boolean;
  error?: string;
}

function stripValue(v: string): string {
  let t = v.trim();
  if (t.startsWith("{") && t.endsWith("}")) t = t.slice(1, -1).trim();
  if (t.length >= 2 && t.startsWith("'") && t.endsWith("'")) t = t.slice(1, -1).trim();
  return t;
}

const PARAM_LINE = /^\s*\.params?\s+([\s\S]*)$/i;
const STEP_LINE = /^\s*\.step\s+(?:(?:oct|dec|lin)\s+)?param\s+([^\s{}()=]+)/i;

/** The parameters the directive texts (and any extra directive texts) define and step. */
export function collectParameters(texts: readonly { kind: string; text: string }[], extra: readonly string[] = []): ParameterContext {
  const ctx: ParameterContext = { defs: new Map(), stepped: new Set() };
  const all = [...texts.filter((t) => t.kind === "directive").map((t) => t.text), ...extra];
  for (const text of all) {
    for (const line of text.split(/\r?\n/)) {
      const p = PARAM_LINE.exec(line);
      if (p) {
        for (const item of splitParamTokens(p[1].replace(/;.*$/, ""))) {
          const eq = item.indexOf("=");
          if (eq < 1) continue;
          ctx.defs.set(item.slice(0, eq).trim().toLowerCase(), stripValue(item.slice(eq + 1)));
        }
        continue;
      }
      const s = STEP_LINE.exec(line);
      if (s) ctx.stepped.add(s[1].toLowerCase());
    }
  }
  return ctx;
}

class EvalError extends Error {}

const truth = (x: number) => x > 0.5;
const sgn = (x: number) => (x > 0 ? 1 : x < 0 ? -1 : 0);

type Fn = { n: number | "any"; f: (...a: number[]) => number };
const FUNCTIONS: Record<string, Fn> = {
  abs: { n: 1, f: Math.abs },
  sqrt: { n: 1, f: Math.sqrt },
  exp: { n: 1, f: Math.exp },
  ln: { n: 1, f: Math.log },
  log: { n: 1, f: Math.log },
  log10: { n: 1, f: Math.log10 },
  sin: { n: 1, f: Math.sin },
  cos: { n: 1, f: Math.cos },
  tan: { n: 1, f: Math.tan },
  atan: { n: 1, f: Math.atan },
  asin: { n: 1, f: Math.asin },
  acos: { n: 1, f: Math.acos },
  sinh: { n: 1, f: Math.sinh },
  cosh: { n: 1, f: Math.cosh },
  tanh: { n: 1, f: Math.tanh },
  floor: { n: 1, f: Math.floor },
  ceil: { n: 1, f: Math.ceil },
  round: { n: 1, f: (x) => Math.floor(x + 0.5) },
  int: { n: 1, f: Math.trunc },
  min: { n: "any", f: (...a) => Math.min(...a) },
  max: { n: "any", f: (...a) => Math.max(...a) },
  pow: { n: 2, f: Math.pow },
  pwr: { n: 2, f: (x, y) => sgn(x) * Math.pow(Math.abs(x), y) },
  sgn: { n: 1, f: sgn },
  hypot: { n: 2, f: Math.hypot },
  atan2: { n: 2, f: Math.atan2 },
  limit: { n: 3, f: (x, a, b) => Math.min(Math.max(x, Math.min(a, b)), Math.max(a, b)) },
};

// Known to the parser as functions, so that pwr(2,3) is a call rather than a signal.
const PARSE_DEFS: Definitions = {
  funcs: new Map(Object.keys(FUNCTIONS).map((n) => [n, { params: [], body: { k: "num", v: 0 } as Node }])),
  params: new Map(),
};

const CONSTANTS: Record<string, number> = { pi: Math.PI, e: Math.E, true: 1, false: 0 };

// A definition chain deeper than this is no sheet anybody draws; it must not exhaust the stack.
const MAX_DEPTH = 200;

/** The value of a parameter or value text from the sheet's parameters, before any simulation. */
export function evaluateParameterValue(text: string, ctx: ParameterContext): ParameterEvaluation {
  let stepped = false;
  const done = new Map<string, number>();
  const active = new Set<string>();

  const valueOf = (t: string): number => {
    const bare = stripValue(t).replace(/^"(.*)"$/s, "$1");
    const n = spiceValue(bare);
    if (n !== null) return n;
    return evalNode(parseTraceExpression(bare, PARSE_DEFS));
  };

  const param = (written: string): number => {
    const key = written.toLowerCase();
    if (key in CONSTANTS) return CONSTANTS[key];
    if (ctx.stepped.has(key)) stepped = true;
    const known = done.get(key);
    if (known !== undefined) return known;
    const def = ctx.defs.get(key);
    if (def === undefined) throw new EvalError(ctx.stepped.has(key) ? `${written} is only set by .step` : `unknown parameter ${written}`);
    if (active.has(key)) throw new EvalError(`${written} refers to itself`);
    if (active.size >= MAX_DEPTH) throw new EvalError("parameters refer to each other too deeply");
    active.add(key);
    const v = valueOf(def);
    active.delete(key);
    done.set(key, v);
    return v;
  };

  const evalNode = (n: Node): number => {
    switch (n.k) {
      case "num": return n.v;
      case "name": return param(n.name);
      case "ref": throw new EvalError(`${n.text} can't be evaluated before a simulation`);
      case "at": throw new EvalError("@ can't be evaluated before a simulation");
      case "neg": return -evalNode(n.a);
      case "not": return truth(evalNode(n.a)) ? 0 : 1;
      case "cond": return truth(evalNode(n.c)) ? evalNode(n.a) : evalNode(n.b);
      case "bin": return evalRealBinary(n.op, evalNode(n.a), evalNode(n.b), false);
      case "call": {
        const fn = FUNCTIONS[n.fn];
        if (!fn) throw new EvalError(`${n.fn}() isn't evaluated here`);
        if (fn.n === "any" ? n.args.length === 0 : n.args.length !== fn.n) {
          const need = fn.n === "any" ? "at least 1 argument" : `${fn.n} argument${fn.n === 1 ? "" : "s"}`;
          throw new EvalError(`${n.fn}() takes ${need}`);
        }
        return fn.f(...n.args.map(evalNode));
      }
    }
  };

  try {
    const value = valueOf(text);
    if (!Number.isFinite(value)) return { stepped, error: "not a finite number" };
    return { value, stepped };
  } catch (e) {
    if (e instanceof EvalError || e instanceof ExprError) return { stepped, error: e.message };
    throw e;
  }
}
