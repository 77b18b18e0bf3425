// Structure of SPICE text: logical statements, the outline, include lines,
// roles of words on element lines, definitions, and the symbol made for a
// subcircuit. All of it is local and synchronous.

export interface Statement {
  line: number;
  endLine: number;
  text: string;
}

export type OutlineKind = "subckt" | "model" | "param" | "func" | "include" | "lib-section" | "analysis";

export interface OutlineItem {
  kind: OutlineKind;
  name: string;
  line: number;
  detail?: string;
  children?: OutlineItem[];
}

export interface IncludeRef {
  kind: "include" | "lib";
  file: string;
  section?: string;
}

export interface IncludeLink extends IncludeRef {
  from: number;
  to: number;
}

export interface SubcktHeader {
  name: string;
  ports: string[];
  params: { name: string; default: string }[];
}

/** The line up to the first ";" outside quotes and braces. */
export function stripComment(line: string): string {
  let quote = "";
  let braces = 0;
  for (let i = 0; i < line.length; i++) {
    const c = line[i];
    if (quote) {
      if (c === quote) quote = "";
    } else if (c === '"' || c === "'") quote = c;
    else if (c === "{") braces++;
    else if (c === "}") braces = Math.max(0, braces - 1);
    else if (c === ";" && braces === 0) return line.slice(0, i);
  }
  return line;
}

/**
 * The statements of a text, continuation lines joined and comments removed.
 * With `dotsOnly` only the dot statements come back, and element lines are
 * not scanned for comments: the outline, redone as the user types, needs no
 * more, and most lines of a large netlist are elements.
 */
export function logicalStatements(text: string, hasTitle: boolean, dotsOnly = false): Statement[] {
  const lines = text.split(/\r?\n/);
  const out: Statement[] = [];
  let skipping = false;
  for (let i = hasTitle ? 1 : 0; i < lines.length; i++) {
    const raw = lines[i];
    if (dotsOnly) {
      const c = raw.charCodeAt(0);
      const lead = c === 32 || c === 9 ? raw.trimStart().charAt(0) : raw.charAt(0);
      if (lead !== "." && lead !== "+") {
        if (lead && lead !== "*") skipping = true;
        continue;
      }
      if (lead === "+" && skipping) continue;
      if (lead === ".") skipping = false;
    }
    const t = raw.trim();
    if (!t || t.startsWith("*")) continue;
    if (t.startsWith("+")) {
      const last = out[out.length - 1];
      if (last) {
        const more = stripComment(t.slice(1)).trim();
        if (more) last.text += " " + more;
        last.endLine = i + 1;
      }
      continue;
    }
    out.push({ line: i + 1, endLine: i + 1, text: stripComment(t).trim() });
  }
  return out;
}

const INCLUDE = /^\s*\.(inc|include|lib)\s+(?:"([^"]*)"|'([^']*)'|(\S+))(?:\s+(\S+))?/i;

export function includeOf(statement: string): IncludeRef | null {
  const m = INCLUDE.exec(statement);
  if (!m) return null;
  const kind = m[1].toLowerCase() === "lib" ? "lib" : "include";
  const file = m[2] ?? m[3] ?? m[4];
  const quoted = m[2] !== undefined || m[3] !== undefined;
  const section = m[5];
  if (kind === "lib" && !section && !quoted && !/[./\\]/.test(file)) return null;
  const ref: IncludeRef = { kind, file };
  if (section) ref.section = section;
  return ref;
}

/** The span of the file name on an include or library line. */
export function includeLink(line: string): IncludeLink | null {
  const ref = includeOf(stripComment(line));
  if (!ref) return null;
  const m = INCLUDE.exec(line)!;
  const start = m.index + m[0].indexOf(m[2] ?? m[3] ?? m[4], m[0].indexOf(m[1]) + m[1].length);
  return { ...ref, from: start, to: start + ref.file.length };
}

export interface SectionSigns {
  inst?: { at: number; element: string; inst: string; elide: boolean };
  anno?: { from: number; to: number; kind: string; items: string[] };
}

/** The § marks of a line written by a schematic netlister. */
export function sectionSigns(line: string): SectionSigns {
  const out: SectionSigns = {};
  const m = /^(\s*)([A-Za-z@&])§(\S+)/.exec(line);
  if (m) {
    const inst = m[3];
    out.inst = { at: m[1].length + 1, element: `${m[2]}§${inst}`, inst, elide: inst[0]?.toLowerCase() === m[2].toLowerCase() };
  }
  const a = /;§([A-Za-z]+)(.*)$/.exec(line);
  if (a) {
    const items = a[2]
      .replace(/^\s*\(?/, "")
      .split(")")
      .map((s) => s.replace(/^\s*\(?/, "").trim())
      .filter((s) => s);
    out.anno = { from: a.index, to: line.length, kind: a[1].toLowerCase(), items };
  }
  return out;
}

/** Words of a statement, keeping braced groups whole. */
function words(text: string): string[] {
  const out: string[] = [];
  let cur = "";
  let braces = 0;
  for (const c of text) {
    if (c === "{") braces++;
    if (c === "}") braces = Math.max(0, braces - 1);
    if (/\s/.test(c) && braces === 0) {
      if (cur) out.push(cur);
      cur = "";
    } else cur += c;
  }
  if (cur) out.push(cur);
  return out;
}

export function subcktHeader(statement: string): SubcktHeader | null {
  const m = /^\s*\.subckt\s+(\S+)\s*(.*)$/i.exec(statement);
  if (!m) return null;
  const rest = m[2].replace(/\s*=\s*/g, "=");
  const ports: string[] = [];
  const params: { name: string; default: string }[] = [];
  let inParams = false;
  for (const w of words(rest)) {
    if (w.toLowerCase() === "params:") {
      inParams = true;
      continue;
    }
    const eq = w.indexOf("=");
    if (eq > 0 && !w.startsWith("{")) {
      inParams = true;
      params.push({ name: w.slice(0, eq), default: w.slice(eq + 1) });
    } else if (!inParams) ports.push(w);
  }
  return { name: m[1], ports, params };
}

const ANALYSES = new Set(["tran", "ac", "dc", "op", "noise", "tf", "four", "fra", "net"]);

/** The outline; `dots` (the dot statements of the text) when the caller has them already. */
export function netlistOutline(text: string, hasTitle: boolean, dots = logicalStatements(text, hasTitle, true)): OutlineItem[] {
  const top: OutlineItem[] = [];
  const stack: OutlineItem[] = [];
  const add = (item: OutlineItem) => {
    const parent = stack[stack.length - 1];
    if (parent) (parent.children ??= []).push(item);
    else top.push(item);
  };
  for (const st of dots) {
    if (!st.text.startsWith(".")) continue;
    const ws = st.text.split(/\s+/);
    const cmd = ws[0].slice(1).toLowerCase();
    switch (cmd) {
      case "subckt": {
        const h = subcktHeader(st.text);
        if (!h) break;
        const item: OutlineItem = { kind: "subckt", name: h.name, line: st.line, detail: h.ports.join(" ") };
        add(item);
        stack.push(item);
        break;
      }
      case "ends":
        stack.pop();
        break;
      case "model":
        if (ws[1]) add({ kind: "model", name: ws[1], line: st.line, detail: (ws[2] ?? "").split("(")[0] });
        break;
      case "param":
      case "params": {
        const body = st.text.slice(ws[0].length);
        for (const m of body.matchAll(/([A-Za-z_][A-Za-z0-9_.]*)\s*=/g)) add({ kind: "param", name: m[1], line: st.line });
        break;
      }
      case "func":
        if (ws[1]) add({ kind: "func", name: ws[1].split("(")[0], line: st.line });
        break;
      case "inc":
      case "include":
      case "lib": {
        const ref = includeOf(st.text);
        if (ref) add({ kind: "include", name: ref.file, line: st.line, detail: ref.kind === "lib" ? ".lib" : ".include" });
        else if (cmd === "lib" && ws[1]) add({ kind: "lib-section", name: ws[1], line: st.line });
        break;
      }
      default:
        if (ANALYSES.has(cmd) && stack.length === 0) {
          const name = st.text.length > 48 ? st.text.slice(0, 47) + "…" : st.text;
          add({ kind: "analysis", name, line: st.line });
        }
    }
  }
  return top;
}

export function flattenOutline(items: OutlineItem[]): OutlineItem[] {
  return items.flatMap((i) => [i, ...flattenOutline(i.children ?? [])]);
}

export function statementAt(text: string, line: number, hasTitle: boolean): Statement | null {
  return logicalStatements(text, hasTitle).find((s) => s.line <= line && line <= s.endLine) ?? null;
}

export interface SubcktRange {
  name: string;
  start: number;
  end: number;
}

export function subcktRanges(text: string, hasTitle: boolean, dots = logicalStatements(text, hasTitle, true)): SubcktRange[] {
  const out: SubcktRange[] = [];
  const open: SubcktRange[] = [];
  // Only .subckt and .ends matter: element lines are not scanned.
  for (const st of dots) {
    const head = st.text.split(/\s+/);
    const cmd = head[0].toLowerCase();
    if (cmd === ".subckt") {
      const r = { name: head[1] ?? "", start: st.line, end: -1 };
      out.push(r);
      open.push(r);
    } else if (cmd === ".ends") {
      const r = open.pop();
      if (r) r.end = st.endLine;
    }
  }
  if (open.length) {
    let last = 1;
    for (let i = text.indexOf("\n"); i >= 0; i = text.indexOf("\n", i + 1)) last++;
    for (const r of open) r.end = last;
  }
  return out;
}

export function subcktAt(text: string, line: number, hasTitle: boolean): SubcktRange | null {
  return innermostSubckt(subcktRanges(text, hasTitle), line);
}

/** The innermost of some subcircuit ranges that holds a line. */
export function innermostSubckt(ranges: readonly SubcktRange[], line: number): SubcktRange | null {
  let best: SubcktRange | null = null;
  for (const r of ranges) if (r.start <= line && line <= r.end && (!best || r.start > best.start)) best = r;
  return best;
}

const WORD_CHAR = /[A-Za-z0-9_.$#§:\-[\]<>@!]/;

/** The word at a column (0-based) of a line. */
export function netlistWordAt(line: string, col: number): { from: number; to: number; word: string } | null {
  let at = col;
  if (!WORD_CHAR.test(line[at] ?? "")) {
    if (at > 0 && WORD_CHAR.test(line[at - 1] ?? "")) at--;
    else return null;
  }
  let a = at;
  let b = at + 1;
  while (a > 0 && WORD_CHAR.test(line[a - 1])) a--;
  while (b < line.length && WORD_CHAR.test(line[b])) b++;
  return { from: a, to: b, word: line.slice(a, b) };
}

const NODES: Record<string, number> = { R: 2, C: 2, L: 2, V: 2, I: 2, D: 2, F: 2, H: 2, B: 2, W: 2, E: 4, G: 4, S: 4, T: 4, O: 4, U: 3, Z: 3, J: 3, Q: 3, M: 4, K: 0, A: 8 };

export type WordRole = "element" | "node" | "model";

export function wordRole(statement: string, word: string): WordRole | null {
  const t = statement.trim();
  if (!t || t.startsWith(".") || t.startsWith("*")) return null;
  const tokens = t.split(/\s+/);
  const pos = tokens.indexOf(word);
  if (pos < 0) return null;
  if (pos === 0) return "element";
  const letter = tokens[0][0].toUpperCase();
  if (letter === "X") {
    let model = tokens.findIndex((tk, i) => i > 0 && (tk.includes("=") || tk.toLowerCase() === "params:")) - 1;
    if (model < 0) {
      model = tokens.length - 1;
      while (model > 1 && (tokens[model].includes("=") || tokens[model].toLowerCase() === "params:")) model--;
    }
    if (pos === model) return "model";
    return pos < model ? "node" : null;
  }
  const n = NODES[letter];
  if (n === undefined) return null;
  if (letter === "Q" && pos === 4 && /^\[.*\]$/.test(word)) return "node";
  if (pos <= n) return "node";
  const modelPos = letter === "Q" && /^\[.*\]$/.test(tokens[4] ?? "") ? n + 2 : n + 1;
  if (pos === modelPos && /^[A-Za-z_][A-Za-z0-9_.-]*$/.test(word)) return "model";
  return null;
}

/**
 * The trace a click on a netlist word plots: V(node) for a node (none for
 * ground), I(element) for an element other than a subcircuit call, with an
 * instance's letter-and-§ marker taken off; nothing inside a subcircuit.
 */
export function plotExpressionAt(text: string, line: number, col: number, hasTitle: boolean): string | null {
  const lines = text.split("\n");
  const w = netlistWordAt(lines[line - 1] ?? "", col);
  const st = statementAt(text, line, hasTitle);
  if (!w || !st || subcktAt(text, line, hasTitle)) return null;
  const role = wordRole(st.text, w.word);
  if (role === "node") return w.word === "0" ? null : `V(${w.word})`;
  if (role === "element" && !/^x/i.test(w.word)) return `I(${w.word.replace(/^[A-Za-z]§/, "")})`;
  return null;
}

export function definitionLine(text: string, name: string, hasTitle = true): number | null {
  const n = name.toLowerCase();
  const hit = flattenOutline(netlistOutline(text, hasTitle)).find(
    (i) => (i.kind === "subckt" || i.kind === "model" || i.kind === "param" || i.kind === "func") && i.name.toLowerCase() === n,
  );
  return hit ? hit.line : null;
}

export interface NetlistContext {
  sources: string[];
  nets: string[];
  params: string[];
}

export function netlistContext(text: string, hasTitle = true): NetlistContext {
  const sources: string[] = [];
  const nets = new Set<string>();
  const params: string[] = [];
  let depth = 0;
  for (const st of logicalStatements(text, hasTitle)) {
    const head = st.text.split(/\s+/)[0].toLowerCase();
    if (head === ".subckt") depth++;
    else if (head === ".ends") depth = Math.max(0, depth - 1);
    if (depth > 0 || head === ".ends") continue;
    if (head === ".param" || head === ".params") {
      for (const m of st.text.slice(head.length).matchAll(/([A-Za-z_][A-Za-z0-9_.]*)\s*=/g)) if (!params.includes(m[1])) params.push(m[1]);
      continue;
    }
    if (head.startsWith(".")) continue;
    const tokens = st.text.split(/\s+/);
    if (/^[vi]/i.test(tokens[0]) && !sources.includes(tokens[0])) sources.push(tokens[0]);
    for (const tk of tokens.slice(1)) if (tk !== "0" && wordRole(st.text, tk) === "node") nets.add(tk);
  }
  return { sources, nets: [...nets].sort(), params };
}

export function symbolFileName(name: string): string {
  return name.replace(/[<>:"/\\|?*\s]+/g, "_") + ".asy";
}

const PITCH = 32;

/** The .asy text of a symbol for a subcircuit: a box with the ports as pins. */
export function subcktSymbolText(header: SubcktHeader & { description?: string }, netlistFile: string): { text: string; pins: number } {
  const n = header.ports.length;
  const leftCount = Math.ceil(n / 2);
  const left = header.ports.slice(0, leftCount);
  const right = header.ports.slice(leftCount);
  const rows = Math.max(left.length, right.length, 1);
  const labelWidth = (side: string[]) => Math.max(0, ...side.map((p) => p.length)) * 0.62 * 16.5 * 0.8;
  const nameWidth = header.name.length * 0.62 * 16.5;
  const width = Math.max(96, Math.ceil(Math.max(labelWidth(left) + labelWidth(right) + 64, nameWidth + 32) / PITCH) * PITCH);
  const height = (rows + 1) * PITCH;
  const lines = ["Version 4", "SymbolType CELL", `RECTANGLE Normal 0 0 ${width} ${height}`];
  lines.push(`WINDOW 0 ${width / 2} -8 Bottom 2`, `WINDOW 3 ${width / 2} ${height + 8} Top 2`);
  lines.push("SYMATTR Prefix X", `SYMATTR Value ${header.name}`);
  if (header.params.length) lines.push(`SYMATTR SpiceLine ${header.params.map((p) => `${p.name}=${p.default}`).join(" ")}`);
  lines.push(`SYMATTR ModelFile ${netlistFile}`);
  let description = header.description?.trim() || `Subcircuit ${header.name} from ${netlistFile}`;
  if (description.length > 120) description = description.slice(0, 117) + "…";
  lines.push(`SYMATTR Description ${description}`);
  let order = 0;
  const pin = (x: number, row: number, just: "LEFT" | "RIGHT", name: string) => {
    lines.push(`PIN ${x} ${row * PITCH} ${just} 8`, `PINATTR PinName ${name}`, `PINATTR SpiceOrder ${++order}`);
  };
  left.forEach((p, i) => pin(0, i + 1, "LEFT", p));
  right.forEach((p, i) => pin(width, i + 1, "RIGHT", p));
  return { text: lines.join("\n") + "\n", pins: n };
}
