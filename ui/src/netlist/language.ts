// The `spice` colouring: a line-by-line tokenizer whose state carries from
// line to line (open braces, the .digital block, the pins of a digital
// primitive continued on + lines).
import { StateField, type EditorState, type Text, type Transaction } from "@codemirror/state";
import { Decoration, EditorView } from "@codemirror/view";
import { visibleLineDecorations } from "./decorate";
import { findLogicPrimitive } from "./reference";

export type TokenCategory =
  | "comment"
  | "keyword"
  | "strong"
  | "definition"
  | "number"
  | "propertyName"
  | "function"
  | "special"
  | "string"
  | "atom"
  | "typeName"
  | "labelName"
  | "variableName"
  | "operator"
  | "bracket";

export interface Token {
  from: number;
  to: number;
  cat: TokenCategory;
}

/** What carries from one line to the next. */
export interface LineState {
  braces: number;
  digital: boolean;
  analogPin: number;
  pins: number;
}

export const START_STATE: LineState = { braces: 0, digital: false, analogPin: -1, pins: 0 };

/** Lines longer than this are not coloured (and change no state): a 10 MB line stays cheap. */
export const MAX_COLOURED_LINE = 20000;

const STRONG = new Set([".end", ".ends", ".subckt", ".digital", ".enddigital"]);
const NUMBER = /^[+-]?(?:\d+\.?\d*|\.\d+)(?:e[+-]?\d+)?(?:meg|mil|[tgkmunpfaµ])?[a-zΩ°]*/i;
const FUNCTION = /^(?:pulse|sine|sin|exp|sffm|pwl|ac|dc|am|fm|table|tbl|value|poly|laplace|freq)(?![A-Za-z0-9_])/i;
const PROPERTY = /^[A-Za-z_][A-Za-z0-9_.]*(?=[ \t]*=)/;
const DOT_WORD = /^\.[A-Za-z0-9_.]*/;

function runUntil(line: string, at: number, stops: string): number {
  let end = at;
  while (end < line.length && !stops.includes(line[end]) && line[end] !== " " && line[end] !== "\t") end++;
  return end === at ? at + 1 : end;
}

export function sameState(a: LineState, b: LineState): boolean {
  return a.braces === b.braces && a.digital === b.digital && a.analogPin === b.analogPin && a.pins === b.pins;
}

/** Tokens of one line (offsets within the line) and the state after it. */
export function tokenizeLine(line: string, carried: LineState): { tokens: Token[]; state: LineState } {
  const tokens: Token[] = [];
  const cont = line[0] === "+";
  let { braces, digital } = carried;
  let analogPin = cont ? carried.analogPin : -1;
  let pins = cont ? carried.pins : 0;
  if (line.length > MAX_COLOURED_LINE) return { tokens, state: carried };
  let index = 0;
  let dot = false;
  let value = false;
  let pos = 0;
  const push = (to: number, cat: TokenCategory) => {
    tokens.push({ from: pos, to, cat });
    pos = to;
  };
  if (line[0] === "*") {
    push(line.length, "comment");
    return { tokens, state: { braces, digital, analogPin, pins } };
  }
  if (cont) {
    push(1, "operator");
    index = digital ? 2 : 1;
  }
  while (pos < line.length) {
    const ch = line[pos];
    if (ch === " " || ch === "\t") {
      pos++;
      continue;
    }
    if (ch === ";" || (ch === "$" && braces === 0)) {
      push(line.length, "comment");
      break;
    }
    if (braces > 0 || ch === "{") {
      if (ch === "{") {
        if (braces === 0) index++;
        braces++;
      } else if (ch === "}") braces = Math.max(0, braces - 1);
      push(pos + 1, "special");
      continue;
    }
    if (ch === '"') {
      const close = line.indexOf('"', pos + 1);
      push(close < 0 ? line.length : close + 1, "string");
      index++;
      continue;
    }
    const rest = line.slice(pos, pos + 512);
    index++;
    if (index === 1) {
      if (ch === ".") {
        const word = DOT_WORD.exec(rest)![0];
        const lower = word.toLowerCase();
        if (lower === ".digital") digital = true;
        else if (lower === ".enddigital") digital = false;
        dot = true;
        push(pos + word.length, STRONG.has(lower) ? "strong" : "keyword");
      } else {
        push(runUntil(line, pos, "=(),"), "definition");
      }
      continue;
    }
    const logic = digital && !dot;
    if (logic && index === 2) {
      const end = runUntil(line, pos, "=(),{};[");
      const prim = findLogicPrimitive(line.slice(pos, end));
      analogPin = prim?.analogPin ?? -1;
      push(end, prim ? "typeName" : "variableName");
      continue;
    }
    const prop = PROPERTY.exec(rest);
    if (prop) {
      push(pos + prop[0].length, "propertyName");
      continue;
    }
    if (ch === "=") {
      if (logic) value = true;
      push(pos + 1, "operator");
      continue;
    }
    if (logic && ch === "[") {
      let end = pos + 1;
      while (end < line.length && line[end] !== "]" && line[end] !== " " && line[end] !== "\t") end++;
      push(line[end] === "]" ? end + 1 : end, "number");
      continue;
    }
    if (logic && value) {
      value = false;
      const end = runUntil(line, pos, "=(),{};[");
      const n = NUMBER.exec(rest);
      push(end, n && n[0].length === end - pos ? "number" : "atom");
      continue;
    }
    if (ch === "(" || ch === ")" || ch === ",") {
      push(pos + 1, "bracket");
      continue;
    }
    if (logic) {
      push(runUntil(line, pos, "=(),{};["), pins === analogPin ? "labelName" : "variableName");
      pins++;
      continue;
    }
    const num = NUMBER.exec(rest);
    if (num) {
      push(pos + num[0].length, "number");
      continue;
    }
    const f = FUNCTION.exec(rest);
    if (f) {
      push(pos + f[0].length, "function");
      continue;
    }
    push(runUntil(line, pos, "=(),{};"), dot ? "atom" : "variableName");
  }
  return { tokens, state: { braces, digital, analogPin, pins } };
}

/** Tokens of every line of a text, for tests and small texts. */
export function tokenizeText(text: string): Token[][] {
  let state = START_STATE;
  return text.split("\n").map((line) => {
    const r = tokenizeLine(line, state);
    state = r.state;
    return r.tokens;
  });
}

// The state at the start of each line (index 0 is line 1), worked out only
// as far as a line asks for it: opening a large file tokenizes no more than
// its first screen. An edit keeps the states above it, recomputes from its
// first line until they meet the old ones again, and keeps the rest.
class LineStates {
  constructor(
    private readonly states: LineState[],
    // The states known; further ones are added when asked for.
    private known: number,
  ) {}

  static empty(): LineStates {
    return new LineStates([START_STATE], 1);
  }

  /** The state at the start of a line (from 1), tokenizing down to it. */
  at(doc: Text, line: number): LineState {
    const want = Math.min(line, doc.lines);
    // Lazily extended: the prefix is a pure function of the text, so filling it in changes no answer.
    for (let n = this.known; n < want; n++) this.states[n] = tokenizeLine(doc.line(n).text, this.states[n - 1]).state;
    if (want > this.known) this.known = want;
    return this.states[Math.max(0, want - 1)];
  }

  update(tr: Transaction): LineStates {
    if (!tr.docChanged) return this;
    const doc = tr.state.doc;
    let first = doc.lines;
    let last = 1;
    tr.changes.iterChangedRanges((_fa, _ta, fromB, toB) => {
      first = Math.min(first, doc.lineAt(fromB).number);
      last = Math.max(last, doc.lineAt(toB).number);
    });
    const shift = doc.lines - tr.startState.doc.lines;
    // states[i] depends on lines 1..i only: those before the first changed line stay.
    const keep = Math.min(this.known, first);
    const states = this.states.slice(0, keep);
    if (keep < first) return new LineStates(states, keep);
    let state = states[first - 1];
    let n = first;
    for (; n < doc.lines && n - shift < this.known; n++) {
      state = tokenizeLine(doc.line(n).text, state).state;
      const before = this.states[n - shift];
      if (n >= last && before && sameState(state, before)) break;
      states.push(state);
    }
    if (n >= doc.lines || n - shift >= this.known) return new LineStates(states, states.length);
    // Met again: the rest is the old states, moved by the change of line count.
    for (let k = n; k - shift < this.known && k < doc.lines; k++) states.push(this.states[k - shift]);
    return new LineStates(states, states.length);
  }
}

export const spiceStates = StateField.define<LineStates>({
  create: () => LineStates.empty(),
  update: (old, tr) => old.update(tr),
});

export function stateAtLine(state: EditorState, line: number): LineState {
  return state.field(spiceStates, false)?.at(state.doc, line) ?? START_STATE;
}

/** The state at the start of every line, for tests. */
export function allLineStates(state: EditorState): LineState[] {
  return Array.from({ length: state.doc.lines }, (_, i) => stateAtLine(state, i + 1));
}

const MARKS: Partial<Record<TokenCategory, Decoration>> = {};
for (const cat of [
  "comment", "keyword", "strong", "definition", "number", "propertyName", "function", "special", "string", "atom",
  "typeName", "labelName", "operator", "bracket",
] as TokenCategory[]) {
  MARKS[cat] = Decoration.mark({ class: `cm-sp-${cat}` });
}

const highlighter = visibleLineDecorations((line, add, view) => {
  const { tokens } = tokenizeLine(line.text, stateAtLine(view.state, line.number));
  for (const t of tokens) {
    const mark = MARKS[t.cat];
    if (mark && t.to > t.from) add(line.from + t.from, line.from + t.to, mark);
  }
});

const colours = EditorView.baseTheme({
  ".cm-sp-comment": { color: "var(--sch-comment)", fontStyle: "italic" },
  ".cm-sp-keyword": { color: "var(--accent-2)", fontWeight: "600" },
  ".cm-sp-strong": { color: "var(--accent-2)", fontWeight: "700" },
  ".cm-sp-definition": { color: "var(--sch-inst)" },
  ".cm-sp-number": { color: "var(--sch-value)" },
  ".cm-sp-propertyName": { color: "var(--accent)" },
  ".cm-sp-function": { color: "var(--trace-2)" },
  ".cm-sp-special": { color: "var(--trace-3)" },
  ".cm-sp-string": { color: "var(--trace-6)" },
  ".cm-sp-atom": { color: "var(--fg-1)" },
  ".cm-sp-typeName": { color: "var(--trace-4)", fontWeight: "600" },
  ".cm-sp-labelName": { color: "var(--sch-value)", textDecoration: "underline dotted" },
  ".cm-sp-operator, .cm-sp-bracket": { color: "var(--fg-2)" },
});

/** The `spice` mode: line states, colouring and its styles. */
export function spiceLanguage() {
  return [spiceStates, highlighter, colours];
}
