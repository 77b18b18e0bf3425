// Live diagnostics of a schematic: built-in rules plus registered ones, merged
// with the last run's messages, drawn as markers over the canvas.
import { notify } from "../dialogs/toasts";
import { type Box, grow, key, meets, emptyBox, union, addPt } from "../canvas/geometry";
import { databaseParts } from "./parts";
import type { ModelPart } from "./symbols";
import { ChangeEmitter, ValueStore } from "../settings/observable";
import { libraryConfig, settings } from "../settings/settings";
import { loadIndex } from "./symbolIndex";
import type { Painter } from "../canvas/painter";
import { cssSlot } from "../canvas/colors";
import { uiFontList } from "../canvas/text";
import { renderOptions, viewOptions } from "./options";
import { type NetMap, type SchematicRecord, getAttr, instNameProblem } from "./records";
import type { Scene } from "./scene";
import type { SchematicSession } from "./session";
import { fileName, replaceExt, samePath } from "../host/paths";

export type Severity = "error" | "warning" | "info";
export interface Problem {
  key: string;
  kind: string;
  severity: Severity;
  message: string;
  ids: string[];
  at: { x: number; y: number } | null;
  /** A run's message code. */
  code?: string;
  /** A run's message about another file (a block's sheet, a library): that file. */
  file?: string;
  /** A repair the problems list offers beside the problem. */
  fix?: { label: string; run: () => unknown };
}

/** Runs a problem's fix; a failure is shown, never thrown. */
export async function runProblemFix(p: Problem): Promise<void> {
  if (!p.fix) return;
  try {
    await p.fix.run();
  } catch (e) {
    notify(`${p.fix.label} failed: ${e instanceof Error ? e.message : String(e)}`, { kind: "error" });
  }
}

const ORDER: Record<Severity, number> = { error: 0, warning: 1, info: 2 };
export function sortProblems(list: Problem[]): Problem[] {
  return list.map((p, i) => [p, i] as const).sort((a, b) => ORDER[a[0].severity] - ORDER[b[0].severity] || a[1] - b[1]).map(([p]) => p);
}
export function problemCounts(list: Problem[]) {
  const c = { error: 0, warning: 0, info: 0 };
  for (const p of list) c[p.severity]++;
  return c;
}
export function problemCategory(kind: string): string {
  if (kind === "missing-symbol" || kind === "symbol-check") return "Symbols";
  if (kind === "hierarchy") return "Hierarchy";
  if (kind === "missing-model") return "Models";
  if (["unknown-command", "unknown-option", "no-analysis", "multiple-analyses"].includes(kind)) return "Directives";
  if (kind === "simulation") return "Simulation";
  if (kind === "duplicate-name" || kind === "bad-name") return "Names";
  return "Connectivity";
}

// Reference data of the netlist language, supplied by the netlist editor's
// data set. Without it the directive and option rules stay off.
export interface DiagnosticReference {
  resolveDotCommand(word: string): boolean;
  dotCommandNames: string[];
  optionNames: string[];
  modelTypes: string[];
}
let reference: DiagnosticReference | null = null;
export const diagnosticRulesChanged = new ChangeEmitter();
export function setDiagnosticReference(r: DiagnosticReference | null): void {
  reference = r;
  diagnosticRulesChanged.emit();
}

export interface RuleInput {
  doc: unknown;
  sch: SchematicRecord;
  scene: Scene;
  nets: NetMap | null;
}
export type Rule = (input: RuleInput) => Problem[];
const rules: { rule: Rule; symbolDocs: boolean }[] = [];
export function registerDiagnosticRule(rule: Rule, o: { symbolDocs: boolean }): () => void {
  const entry = { rule, symbolDocs: o.symbolDocs };
  rules.push(entry);
  diagnosticRulesChanged.emit();
  return () => {
    const i = rules.indexOf(entry);
    if (i >= 0) rules.splice(i, 1);
    diagnosticRulesChanged.emit();
  };
}

// Built-in rules.
const ANALYSES = new Set([".tran", ".ac", ".dc", ".op", ".noise", ".tf"]);
const ACCEPTED = new Set([".endl", ".ferret", ".endmachine", ".state", ".rule", ".output", ".opt", ".hdl"]);

interface Statement {
  word: string;
  rest: string;
  textId: string;
  box: Box;
}
function statements(scene: Scene): Statement[] {
  const out: Statement[] = [];
  for (const t of scene.texts) {
    if (t.item.kind !== "directive") continue;
    const joined: string[] = [];
    for (const raw of t.item.text.split("\n")) {
      const l = raw.trim();
      if (!l || l.startsWith("*") || l.startsWith(";")) continue;
      if (l.startsWith("+") && joined.length) joined[joined.length - 1] += " " + l.slice(1).trim();
      else joined.push(l);
    }
    for (const s of joined) {
      const m = /^(\.[A-Za-z_]\w*)(.*)$/.exec(s);
      if (m) out.push({ word: m[1], rest: m[2], textId: t.item.id, box: t.placed.box });
    }
  }
  return out;
}

/** Restricted edit distance (with swaps of neighbours, unless `swaps` is off). */
export function editDistance(a: string, b: string, swaps = true): number {
  const d: number[][] = Array.from({ length: a.length + 1 }, (_, i) => [i, ...Array(b.length).fill(0)]);
  for (let j = 0; j <= b.length; j++) d[0][j] = j;
  for (let i = 1; i <= a.length; i++) for (let j = 1; j <= b.length; j++) {
    const c = a[i - 1] === b[j - 1] ? 0 : 1;
    d[i][j] = Math.min(d[i - 1][j] + 1, d[i][j - 1] + 1, d[i - 1][j - 1] + c);
    if (swaps && i > 1 && j > 1 && a[i - 1] === b[j - 2] && a[i - 2] === b[j - 1]) d[i][j] = Math.min(d[i][j], d[i - 2][j - 2] + 1);
  }
  return d[a.length][b.length];
}

/** A symbol name as the library compares it: one "/" between folders, a backslash before a blank the blank, no ".asy". */
const libraryName = (name: string) => name.replace(/\\ /g, " ").split(/[\\/]+/).filter(Boolean).join("/").replace(/\.asy$/i, "");

/** Whether one rank comes before another, compared field by field. */
const before = <T extends (number | string)[]>(a: T, b: T): boolean => {
  const i = a.findIndex((v, k) => v !== b[k]);
  return i >= 0 && a[i] < b[i];
};

/**
 * The library's symbol nearest a name it lacks, picked as the netlister
 * picks it: a name that extends or shortens it, or one at most a third of
 * its letters away; the fewest edits, then the same folder, then the
 * shorter name. Shown with backslashes, as the netlister shows it.
 */
export function closestSymbol(name: string, library: readonly string[]): string | null {
  const want = libraryName(name).toLowerCase();
  const bare = want.slice(want.lastIndexOf("/") + 1);
  const folder = want.slice(0, want.length - bare.length);
  if (!bare) return null;
  const typos = Math.max(1, Math.floor(bare.length / 3));
  let best: { rank: [number, number, number, string]; name: string } | null = null;
  for (const entry of library) {
    const shown = libraryName(entry);
    const n = shown.toLowerCase();
    const b = n.slice(n.lastIndexOf("/") + 1);
    if (n === want || !b) continue;
    const extends_ = b.startsWith(bare) || bare.startsWith(b);
    if (!extends_ && Math.abs(b.length - bare.length) > typos) continue;
    const d = editDistance(bare, b, false);
    if (!extends_ && d > typos) continue;
    const rank: [number, number, number, string] = [d, n.slice(0, n.length - b.length) !== folder ? 1 : 0, n.length, n];
    if (!best || before(rank, best.rank)) best = { rank, name: shown.replace(/\//g, "\\") };
  }
  return best?.name ?? null;
}
export function suggest(word: string, candidates: string[]): string | null {
  const w = word.toLowerCase();
  let best: string | null = null;
  let bd = Infinity;
  for (const c of candidates) {
    const dd = editDistance(w, c.toLowerCase());
    if (dd < bd) { bd = dd; best = c; }
  }
  return best !== null && bd <= Math.max(1, Math.floor(w.length / 3)) ? best : null;
}

function topRight(scene: Scene, id: string): { x: number; y: number } | null {
  const s = scene.symbolById.get(id);
  return s ? { x: s.body[2], y: s.body[1] } : null;
}
const nameOf = (s: { attrs: [string, string][] | unknown; name: string }) => getAttr(s.attrs as string[][], "InstName") ?? s.name;

export function builtinProblems(input: RuleInput, modelSets: Record<string, Set<string>> | null, closest: ((symbol: string) => string | null) | null = null): Problem[] {
  const { sch, scene, nets } = input;
  const out: Problem[] = [];
  const P = (kind: string, severity: Severity, message: string, ids: string[], suffix: string | null, at: Problem["at"]) =>
    out.push({ key: `${kind}:${ids.join(",")}${suffix !== null ? ":" + suffix : ""}`, kind, severity, message, ids, at });
  // Symbols and pins.
  for (const s of scene.symbols) {
    const name = nameOf(s.inst);
    // The record doubles each backslash of a folder; users write one.
    if (s.def === null) {
      // Named as the netlister names it when the run leaves the part out.
      const near = closest?.(s.inst.name);
      P("missing-symbol", "error", `${name}: symbol "${s.inst.name.replace(/\\\\/g, "\\")}" can't be found in the symbol folders${near ? ` (the closest we have is ${near})` : ""}`, [s.inst.id], null, topRight(scene, s.inst.id));
    }
    if (!s.def) continue;
    s.pins.forEach((p, i) => {
      if (!scene.conn.unconnectedKeys.has(key(p.x, p.y))) return;
      const pin = s.def!.pins[i];
      P("unconnected-pin", "warning", `${name}: pin ${pin?.name || i + 1} isn't connected to anything`, [s.inst.id], String(i), p);
    });
  }
  // Duplicate names.
  const groups = new Map<string, typeof sch.symbols>();
  for (const s of sch.symbols) {
    const n = getAttr(s.attrs, "InstName");
    if (!n) continue;
    // A name the netlist would not read whole (from a file or an agent): the run would fail with a stray word.
    const bad = instNameProblem(n);
    if (bad) out.push({ key: `bad-name:${s.id}`, kind: "bad-name", severity: "error", message: bad, ids: [s.id], at: topRight(scene, s.id) });
    const k = n.toLowerCase();
    if (!groups.has(k)) groups.set(k, []);
    groups.get(k)!.push(s);
  }
  for (const g of groups.values()) {
    if (g.length < 2) continue;
    const first = getAttr(g[0].attrs, "InstName")!;
    for (const s of g.slice(1)) {
      out.push({ key: `duplicate-name:${g.map((x) => x.id).join(",")}:${s.id}`, kind: "duplicate-name", severity: "error", message: `${first} is used by ${g.length} parts; instance names must be unique`, ids: g.map((x) => x.id), at: topRight(scene, s.id) });
    }
  }
  // Directives.
  const stmts = statements(scene);
  const leftMid = (b: Box) => ({ x: b[0], y: (b[1] + b[3]) / 2 });
  const models = new Set<string>();
  let includes = false;
  const analyses: Statement[] = [];
  for (const st of stmts) {
    const w = st.word.toLowerCase();
    if (ANALYSES.has(w)) analyses.push(st);
    if (w === ".model") { const m = /^\s*([^\s(]+)/.exec(st.rest); if (m) models.add(m[1].toLowerCase()); }
    if (w === ".lib" || w === ".include" || w === ".inc") includes = true;
    if (reference) {
      if (!ACCEPTED.has(w) && !reference.resolveDotCommand(w)) {
        const s = suggest(w, reference.dotCommandNames);
        P("unknown-command", "warning", `Unknown directive ${st.word}${s ? ` (did you mean ${s}?)` : ""}`, [st.textId], w, leftMid(st.box));
      } else if (w === ".options" || w === ".opt" || w === ".option") {
        for (const opt of optionNames(st.rest)) {
          if (reference.optionNames.some((o) => o.toLowerCase() === opt.toLowerCase())) continue;
          const s = suggest(opt, reference.optionNames);
          P("unknown-option", "warning", `Unknown option "${opt}" in ${st.word}${s ? ` (did you mean ${s}?)` : ""}`, [st.textId], opt.toLowerCase(), leftMid(st.box));
        }
      }
    }
  }
  if (sch.symbols.length && !analyses.length) P("no-analysis", "info", "No analysis directive yet (.tran, .ac, .dc, .op, .noise or .tf); one is needed to run", [], null, null);
  if (analyses.length > 1) {
    P("multiple-analyses", "info", `${analyses.length} analysis directives (${analyses.map((a) => a.word).join(", ")}); a run uses only one`, [...new Set(analyses.map((a) => a.textId))], null, leftMid(analyses[0].box));
  }
  // Models: checked only once the simulator's dialect says which model types
  // stand for themselves, so the sheet never keeps a list of its own.
  if (modelSets && reference) {
    const types = new Set(reference.modelTypes.map((t) => t.toLowerCase()));
    for (const s of scene.symbols) {
      const def = s.def;
      const pick = (k: string) => getAttr(s.inst.attrs, k) || (def ? getAttr(def.attrs, k) : undefined) || "";
      let letter = (pick("Prefix") || (getAttr(s.inst.attrs, "InstName") ?? "").charAt(0)).toUpperCase();
      if (/^[QMJ][NP]$/.test(letter)) letter = letter[0];
      if (!["D", "Q", "M", "J"].includes(letter)) continue;
      const set = modelSets[letter];
      if (!set) continue;
      if (getAttr(s.inst.attrs, "ModelFile") !== undefined || (def && getAttr(def.attrs, "ModelFile") !== undefined)) continue;
      const text = (pick("SpiceModel") || pick("Value")).trim();
      if (!text || /[{}]/.test(text)) continue;
      const model = text.split(/\s+/)[0];
      const lm = model.toLowerCase();
      if (types.has(lm) || models.has(lm) || set.has(lm)) continue;
      const name = nameOf(s.inst);
      if (includes) P("missing-model", "info", `${name}: model "${model}" isn't defined here; it may come from an included library`, [s.inst.id], null, topRight(scene, s.inst.id));
      else P("missing-model", "warning", `${name}: no .model "${model}" in the schematic or the component library`, [s.inst.id], null, topRight(scene, s.inst.id));
    }
  }
  // Wires and ground.
  const flagAt = new Set(sch.flags.map((f) => key(f.x, f.y)));
  for (const w of sch.wires) for (const [x, y] of [[w.x1, w.y1], [w.x2, w.y2]]) {
    if ((scene.conn.degree.get(key(x, y)) ?? 0) === 1 && !flagAt.has(key(x, y))) P("dangling-wire", "warning", "Wire end isn't connected to anything", [w.id], key(x, y), { x, y });
  }
  const isPort = (f: { iopin?: string }) => f.iopin !== undefined;
  if (sch.symbols.length && !sch.flags.some((f) => f.name === "0") && !sch.flags.some(isPort)) {
    P("no-ground", "warning", "The schematic has no ground (node 0); every circuit needs a reference node", [], null, null);
  }
  // Nets.
  if (nets) {
    const probes = probedNets(sch);
    // Counted once for the sheet, not once per net: a big sheet has
    // thousands of both.
    const flagOrder = new Map(sch.flags.map((f, i) => [f.id, i] as const));
    const pinsOn = new Map<string, number>();
    for (const s of sch.symbols) for (const n of nets.pinNets.get(s.id) ?? []) pinsOn.set(n, (pinsOn.get(n) ?? 0) + 1);
    for (const [net, items] of nets.netItems) {
      if (net === "0") continue;
      const order = [...new Set(items)].map((id) => flagOrder.get(id)).filter((i): i is number => i !== undefined);
      const flags = order.sort((x, y) => x - y).map((i) => sch.flags[i]);
      if (!flags.length) continue;
      const pins = pinsOn.get(net) ?? 0;
      const at = { x: flags[0].x, y: flags[0].y };
      if (pins === 0) P("floating-net", "warning", `Net ${net} has no component connected to it`, flags.map((f) => f.id), net, at);
      else if (pins === 1 && !flags.some(isPort) && !probes.has(net.toLowerCase())) P("single-pin-net", "info", `Net ${net} reaches only one pin`, flags.map((f) => f.id), net, at);
    }
  }
  return out;
}

function optionNames(rest: string): string[] {
  let cut = rest.length;
  let q = false;
  let brace = 0;
  for (let i = 0; i < rest.length; i++) {
    const c = rest[i];
    if (c === '"') q = !q;
    else if (c === "{") brace++;
    else if (c === "}") brace = Math.max(0, brace - 1);
    else if (c === ";" && !q && !brace) { cut = i; break; }
  }
  return rest.slice(0, cut).replace(/\s*=\s*/g, "=").split(/\s+/).filter(Boolean).map((w) => w.split("=")[0]).filter((w) => /^[A-Za-z_]\w*$/.test(w));
}
function probedNets(sch: SchematicRecord): Set<string> {
  const out = new Set<string>();
  const scan = (t: string) => { for (const m of t.matchAll(/V\(\s*([^,)\s]+)\s*(?:,[^)]*)?\)/gi)) out.add(m[1].toLowerCase()); };
  for (const s of sch.symbols) for (const a of s.attrs) scan(a[1]);
  for (const t of sch.texts) if (!t.plain) scan(t.text);
  return out;
}

// Run diagnostics.
export function cleanRunMessage(text: string): string {
  return text.replace(/^\s*(setup error|simulation error)\s*:\s*/i, "").trim();
}
export function runDiagnosticHint(code: string, message: string): string | null {
  const m = message.toLowerCase();
  if (m.includes("encrypt")) return "This model is encrypted; only LTspice can simulate it.";
  if (m.includes("singular matrix")) return "A node has no DC path to ground, or voltage sources and inductors form a loop.";
  if (/time ?step too small/.test(m)) return "Try Gear integration or a maximum timestep (Settings › Simulator), or add damping resistance.";
  if (m.includes("converge")) return "Check for floating nodes and unrealistic values; Settings › Simulator has solver options.";
  if (["unknown inductor", "unknown controlling source", "unknown source", "unknown current", "not found"].some((s) => m.includes(s))) return "The name doesn't match any element in the circuit.";
  if (code === "undefined-model" || code === "unknown-model") return "Add a .model line, or .include/.lib the file that defines it.";
  if (code === "undefined-subckt" || code === "unknown-subckt") return "Add the .subckt, or .include/.lib its file.";
  if (code === "no-analysis") return "Add one with Configure Analysis (A).";
  if (code === "meas-syntax") return "The .meas statement couldn't be read; see the SPICE log for the exact spot.";
  if (code === "meas-failed") return "The measurement found no matching point in the results.";
  if (code === "step-sign") return "The sweep runs with the increment's sign flipped.";
  if (code === "syntax") return "Check the netlist line for a typo.";
  return null;
}
export interface RunDiagnostic {
  message: string;
  code: string;
  severity: string;
  element?: string;
  source?: string;
  line?: number;
  /** The sheet, library or netlist file the line is in. */
  file?: string;
}

/** Where a run's message points, as the command line writes it: the file's name and the line. */
export function whereText(file: string, line: number | undefined): string {
  return `${fileName(file)}${line !== undefined ? `(${line})` : ""}`;
}

/**
 * The run's messages as problems of one sheet (at `path`): a message about this
 * sheet marks the part or directive it names; one about a block's sheet marks
 * the block that holds it; any other names its file and line.
 */
export function runProblems(list: RunDiagnostic[], scene: Scene, nets: NetMap | null, path: string | null = null): Problem[] {
  return list.map((d, i) => {
    const msg = cleanRunMessage(d.message);
    // The netlist written from this sheet counts as the sheet.
    const here = !d.file || !path || samePath(d.file, path) || samePath(d.file, replaceExt(path, ".net"));
    let ids: string[] = [];
    let at: Problem["at"] = null;
    const mark = (id: string, x: number, y: number) => {
      ids = [id];
      at = topRight(scene, id) ?? { x, y };
    };
    if (!here) {
      const block = scene.symbols.find((s) => !!s.def?.sheet && samePath(s.def.sheet, d.file));
      if (block) mark(block.inst.id, block.inst.x, block.inst.y);
    } else if (d.element) {
      const el = d.element.split(":")[0].toLowerCase();
      const s = scene.sch.symbols.find((x) => {
        const n = (getAttr(x.attrs, "InstName") ?? "").toLowerCase();
        return [n, "x" + n, "x§" + n].includes(el) || (nets?.elements.get(x.id) ?? "").toLowerCase() === el;
      });
      if (s) mark(s.id, s.x, s.y);
    } else if (d.source) {
      const norm = (t: string) => t.trim().replace(/\s+/g, " ").toLowerCase();
      const t = scene.texts.find((x) => x.item.text.split("\n").some((l) => norm(l) === norm(d.source!)));
      if (t) { ids = [t.item.id]; at = { x: t.placed.box[0], y: (t.placed.box[1] + t.placed.box[3]) / 2 }; }
    }
    let message = msg;
    const inSheetFile = !!d.file && !/\.(net|cir|sp)$/i.test(d.file);
    if (!here || (!ids.length && inSheetFile)) message += ` — ${whereText(d.file!, d.line)}`;
    else if (!ids.length) {
      if (d.line !== undefined) message += ` (netlist line ${d.line})`;
      if (d.source) message += " — " + d.source.trim();
    }
    const hint = d.code === "syntax" && d.file && inSheetFile ? `Check ${whereText(d.file, d.line)} for a typo.` : runDiagnosticHint(d.code, msg);
    if (hint) message += " · " + hint;
    const severity: Severity = d.severity === "error" ? "error" : d.severity === "warning" ? "warning" : "info";
    return { key: `run:${i}:${d.code}:${msg}`, kind: "simulation", code: d.code, ...(here ? {} : { file: d.file }), severity, message, ids, at };
  });
}

// A run's message code and the sheet check's kind that name one fault.
const SAME_FAULT: Record<string, string> = { "unconnected-pin": "unconnected-pin", "unknown-directive": "unknown-command" };

/**
 * The sheet's own problems and the run's, each fault once: a run's message
 * about this sheet that the check already lists (an open pin, an unknown
 * directive) goes, and the check's row takes the graver severity of the two
 * (the line the run failed on reads as an error).
 */
export function mergeProblems(live: Problem[], run: Problem[]): Problem[] {
  const out = [...live];
  // The check's rows that a run message may repeat, by kind and first id: one look-up a run message.
  const byFault = new Map<string, number[]>();
  out.forEach((l, i) => {
    if (!Object.values(SAME_FAULT).includes(l.kind)) return;
    for (const id of l.ids) {
      const key = `${l.kind}\0${id}`;
      const at = byFault.get(key);
      if (at) at.push(i);
      else byFault.set(key, [i]);
    }
  });
  const rest: Problem[] = [];
  for (const p of run) {
    const kind = p.code ? SAME_FAULT[p.code] : undefined;
    const candidates = kind && !p.file && p.ids.length ? (byFault.get(`${kind}\0${p.ids[0]}`) ?? []) : [];
    const at = candidates.find((i) => p.ids.every((id) => out[i].ids.includes(id))) ?? -1;
    if (at < 0) rest.push(p);
    else if (ORDER[p.severity] < ORDER[out[at].severity]) out[at] = { ...out[at], severity: p.severity };
  }
  return [...out, ...rest];
}

// Per-document diagnostics.
const instances = new WeakMap<SchematicSession, SchematicDiagnostics>();
export function diagnosticsOf(session: SchematicSession): SchematicDiagnostics {
  let d = instances.get(session);
  if (!d) {
    d = new SchematicDiagnostics(session);
    instances.set(session, d);
    session.whenDisposed(() => disposeDiagnostics(session));
  }
  return d;
}
/** The status words of a sheet: the problem under the pointer, else the editor's. */
export function sheetStatusText(session: SchematicSession): string {
  return diagnosticsOf(session).hoverText() || session.editor.status();
}
export function disposeDiagnostics(session: SchematicSession): void {
  instances.get(session)?.dispose();
  instances.delete(session);
}
type ModelSets = Record<string, Set<string>>;
/**
 * The model-name sets of a library folder, with the database answers they
 * were built from: those are held with their files' stamps (parts.ts), so a
 * database changed on disk gives new answers and the sets are built again.
 */
const modelSetCache = new Map<string, { from: Promise<ModelPart[]>[]; sets: Promise<ModelSets> }>();
const MODEL_KINDS = ["dio", "bjt", "mos", "jft"] as const;
const sameList = <T,>(a: readonly T[] | null, b: readonly T[]) => !!a && a.length === b.length && a.every((x, i) => x === b[i]);
const sameSets = (a: ModelSets | null, b: ModelSets) =>
  !!a && Object.keys(b).every((k) => a[k] && a[k].size === b[k].size && [...b[k]].every((n) => a[k].has(n)));
export const problemsPanelOpen = new ValueStore(false);

/** The sheet boxes of the texts a mark or its popup should leave readable. */
function labelBoxes(scene: Scene): Box[] {
  const labels: Box[] = [];
  for (const s of scene.symbols) for (const t of s.texts) if (t.attrId !== undefined) labels.push(t.box);
  for (const f of scene.flags) if (f.text) labels.push(f.text.box);
  for (const d of scene.dataflags) labels.push(d.text.box);
  for (const t of scene.texts) labels.push(t.placed.box);
  return labels;
}

/**
 * Where a popup of w × h pixels goes beside a mark at (x, y) in a view of
 * vw × vh: below right, above right, below left or above left, the first
 * that stays in the view and covers no label (given in screen pixels), else
 * the first that stays in the view.
 */
export function popupPlace(x: number, y: number, w: number, h: number, vw: number, vh: number, labels: Box[]): { x: number; y: number } {
  const spots = [[x + 12, y + 12], [x + 12, y - 12 - h], [x - 12 - w, y + 12], [x - 12 - w, y - 12 - h]].map(([px, py]) => ({ x: px, y: py }));
  const inView = (p: { x: number; y: number }) => p.x >= 4 && p.y >= 4 && p.x + w <= vw - 4 && p.y + h <= vh - 4;
  const clear = (p: { x: number; y: number }) => !labels.some((l) => meets(l, [p.x, p.y, p.x + w, p.y + h]));
  const best = spots.find((p) => inView(p) && clear(p)) ?? spots.find(inView) ?? spots[0];
  return { x: Math.max(4, Math.min(best.x, vw - 4 - w)), y: Math.max(4, Math.min(best.y, vh - 4 - h)) };
}

interface Marker {
  p: Problem;
  x: number;
  y: number;
}

export class SchematicDiagnostics {
  readonly changed = new ChangeEmitter();
  list: Problem[] = [];
  live: Problem[] = [];
  fromRun: Problem[] = [];
  hovered: Problem[] = [];
  /** Rises with every new list, so what was drawn from the last one can tell it is stale. */
  stamp = 0;
  highlight: { box: Box; until: number; start: number } | null = null;
  private last: unknown[] | null = null;
  private timer: ReturnType<typeof setTimeout> | null = null;
  private netTimer: ReturnType<typeof setTimeout> | null = null;
  private nets: { sch: SchematicRecord; map: NetMap } | null = null;
  private fetching: SchematicRecord | null = null;
  private modelSets: Record<string, Set<string>> | null = null;
  private modelLib: string | null = null;
  private modelFrom: Promise<ModelPart[]>[] | null = null;
  /** The library's symbol names for this sheet's folder, read once a symbol is missing. */
  private index: { key: string; names: string[] } | null = null;
  private indexWanted: string | null = null;
  private nearest = new Map<string, string | null>();
  private offs: (() => void)[] = [];

  constructor(private session: SchematicSession) {
    const s = () => this.schedule();
    this.offs.push(session.repaintRequested.subscribe(s), session.symbols.changed.subscribe(s), settings.subscribe(s), diagnosticRulesChanged.subscribe(() => { this.last = null; s(); }));
    this.schedule();
  }
  dispose(): void {
    for (const o of this.offs) o();
    if (this.timer) clearTimeout(this.timer);
    if (this.netTimer) clearTimeout(this.netTimer);
  }
  enabled(): boolean {
    return settings.get().liveDiagnostics;
  }
  problems(): Problem[] {
    return this.list;
  }
  private inputs(): unknown[] {
    return [this.session.schematic(), this.session.symbols.version, this.session.layingOut(), this.enabled(), this.nets?.map ?? null, this.modelSets, renderOptions().danglingWires, this.index];
  }
  schedule(): void {
    const now = this.inputs();
    if (this.last && now.every((v, i) => v === this.last![i])) return;
    if (this.timer) return;
    this.timer = setTimeout(() => { this.timer = null; this.runNow(); }, 150);
  }
  runNow(): void {
    this.last = this.inputs();
    if (!this.enabled()) return this.setLive([]);
    // A big sheet laid out in slices is checked once its layout is done.
    if (this.session.layingOut()) return;
    const scene = this.session.scene();
    if (scene.symbols.some((s) => s.def === undefined)) return;
    this.ensureModelSets();
    this.ensureNetMap();
    const input: RuleInput = { doc: this.session, sch: this.session.schematic(), scene, nets: this.nets?.map ?? null };
    const symbolDoc = this.session.isSymbol;
    if (!symbolDoc && scene.symbols.some((s) => s.def === null)) this.ensureIndex();
    let out = symbolDoc ? [] : builtinProblems(input, this.modelSets, (name) => this.closest(name));
    if (!renderOptions().danglingWires) out = out.filter((p) => p.kind !== "dangling-wire");
    // A block's sheet takes its analysis from the sheet above it.
    if (this.session.isSubSheet()) out = out.filter((p) => p.kind !== "no-analysis");
    for (const r of rules) {
      if (r.symbolDocs !== symbolDoc) continue;
      try {
        out.push(...r.rule(input));
      } catch {
        console.debug("diagnostic rule failed");
      }
    }
    this.setLive(sortProblems(out));
  }
  private ensureModelSets(): void {
    const lib = settings.get().ltspiceLib.trim() || "";
    const from = MODEL_KINDS.map((k) => databaseParts(k));
    if (this.modelSets && this.modelLib === lib && sameList(this.modelFrom, from)) return;
    let entry = modelSetCache.get(lib);
    if (!entry || !sameList(entry.from, from)) {
      const sets = Promise.all(from.map((p) => p.catch(() => [] as ModelPart[]))).then((answers) => {
        const out: ModelSets = {};
        ["D", "Q", "M", "J"].forEach((letter, i) => {
          out[letter] = new Set(answers[i].map((x) => x.name.toLowerCase()).filter(Boolean));
        });
        return out;
      });
      modelSetCache.set(lib, (entry = { from, sets }));
    }
    void entry.sets.then((sets) => {
      if ((settings.get().ltspiceLib.trim() || "") !== lib) return;
      this.modelFrom = from;
      // The same names again (a database that could not be read, asked once more) are no new input.
      if (this.modelLib === lib && sameSets(this.modelSets, sets)) return;
      this.modelSets = sets;
      this.modelLib = lib;
      this.schedule();
    });
  }
  private ensureIndex(): void {
    const folder = this.session.sheetFolder() ?? "";
    const key = JSON.stringify([folder, libraryConfig()]);
    if (this.index?.key === key || this.indexWanted === key) return;
    this.indexWanted = key;
    loadIndex(folder).then(
      (ix) => {
        if (this.indexWanted !== key) return;
        this.index = { key, names: ix.entries.map((e) => e.name) };
        this.nearest.clear();
        this.schedule();
      },
      () => console.debug("diagnostics: symbol index unavailable"),
    );
  }
  /** The nearest library symbol, remembered per name; a sheet full of missing symbols looks up a bounded number. */
  private closest(name: string): string | null {
    if (!this.index) return null;
    const known = this.nearest.get(name);
    if (known !== undefined) return known;
    if (this.nearest.size >= 200) return null;
    const near = closestSymbol(name, this.index.names);
    this.nearest.set(name, near);
    return near;
  }
  private ensureNetMap(): void {
    const cur = this.session.schematic();
    if (this.nets?.sch === cur || this.fetching === cur) return;
    if (this.netTimer) clearTimeout(this.netTimer);
    this.netTimer = setTimeout(() => {
      this.netTimer = null;
      const value = this.session.schematic();
      this.fetching = value;
      void this.session.fetchNetMap().then((map) => {
        if (this.fetching === value) this.fetching = null;
        if (!map) { console.debug("diagnostics: net map unavailable"); return; }
        if (this.session.schematic() === value) {
          this.nets = { sch: value, map };
          this.schedule();
        }
      });
    }, 400);
  }
  private merge(force = false): void {
    const next = sortProblems(mergeProblems(this.live, this.fromRun));
    const same = next.length === this.list.length && next.every((p, i) => p.key === this.list[i].key && p.message === this.list[i].message && p.severity === this.list[i].severity);
    if (same && !force) return;
    this.list = next;
    this.stamp++;
    this.hovered = this.hovered.filter((h) => next.some((p) => p.key === h.key));
    this.changed.emit();
  }
  private setLive(list: Problem[]): void {
    this.live = list;
    this.merge();
  }
  /** The run's messages for this sheet; errors among them show the problems panel unless `reveal` is off. */
  setRunDiagnostics(list: RunDiagnostic[], reveal = true): void {
    this.fromRun = runProblems(list, this.session.scene(), this.nets?.map ?? null, this.session.filePath());
    this.merge(true);
    if (reveal && this.fromRun.some((p) => p.severity === "error")) problemsPanelOpen.set(true);
  }
  runProblems(): Problem[] {
    return this.fromRun;
  }
  visible(p: Problem): boolean {
    if (!p.at) return false;
    if (p.kind === "unconnected-pin") return !viewOptions().unconnPins;
    return p.severity !== "info" || (renderOptions().infoBadges && this.session.view.scale >= 0.6);
  }
  /** Marker centres in screen pixels, worked out again only when the list, the view or the sheet changed. */
  markers(): Marker[] {
    const v = this.session.view;
    const scene = this.session.scene();
    const key = [this.list, scene, v.scale, v.ox, v.oy, viewOptions().unconnPins, renderOptions().infoBadges];
    if (this.held && this.held.key.every((k, i) => k === key[i])) return this.held.marks;
    const marks = this.placeMarkers(v, scene);
    this.held = { key, marks };
    return marks;
  }
  private held: { key: unknown[]; marks: Marker[] } | null = null;
  private placeMarkers(v: SchematicSession["view"], scene: Scene): Marker[] {
    const labels = labelBoxes(scene);
    const out: Marker[] = [];
    for (const p of this.list) {
      if (!this.visible(p)) continue;
      const at = v.toScreen(p.at!.x, p.at!.y);
      if (p.kind === "unconnected-pin") { out.push({ p, ...at }); continue; }
      const box = this.itemBoxOf(p, scene);
      const cands: { x: number; y: number }[] = [];
      if (box) {
        const a = v.toScreen(box[0], box[1]);
        const b = v.toScreen(box[2], box[3]);
        if (["unknown-command", "unknown-option", "multiple-analyses"].includes(p.kind)) cands.push({ x: a.x - 7, y: (a.y + b.y) / 2 }, { x: a.x - 7, y: a.y - 7 });
        cands.push({ x: b.x + 7, y: a.y - 7 }, { x: a.x - 7, y: a.y - 7 }, { x: b.x + 7, y: b.y + 7 }, { x: a.x - 7, y: b.y + 7 });
      } else cands.push({ x: at.x + 7, y: at.y - 7 }, { x: at.x - 7, y: at.y - 7 }, { x: at.x + 7, y: at.y + 7 }, { x: at.x - 7, y: at.y + 7 });
      const free = cands.find((c) => {
        const w0 = v.toWorld(c.x - 4, c.y - 4);
        const w1 = v.toWorld(c.x + 4, c.y + 4);
        return !labels.some((l) => meets(l, [w0.x, w0.y, w1.x, w1.y]));
      });
      out.push({ p, ...(free ?? cands[0]) });
    }
    return out;
  }
  private itemBoxOf(p: Problem, scene: Scene): Box | null {
    const sym = p.ids.map((id) => scene.symbolById.get(id)).find(Boolean);
    if (sym) return sym.body;
    const t = p.ids.map((id) => scene.texts.find((x) => x.item.id === id)).find(Boolean);
    return t ? t.placed.box : null;
  }
  markersAt(screen: { x: number; y: number }): Problem[] {
    if (!this.enabled()) return [];
    return this.markers().filter((m) => Math.abs(m.x - screen.x) <= 9 && Math.abs(m.y - screen.y) <= 9).map((m) => m.p);
  }
  hoverAt(screen: { x: number; y: number } | null): boolean {
    const next = screen ? this.markersAt(screen) : [];
    const same = next.length === this.hovered.length && next.every((p, i) => p.key === this.hovered[i].key);
    if (same) return false;
    this.hovered = next;
    this.session.statusTextChanged();
    this.session.repaint();
    return true;
  }
  hoverText(): string {
    if (!this.hovered.length) return "";
    return this.hovered[0].message + (this.hovered.length > 1 ? `  (+${this.hovered.length - 1} more)` : "");
  }
  boundsOf(p: Problem): Box | null {
    const scene = this.session.scene();
    let b = emptyBox();
    for (const id of p.ids) {
      const s = scene.symbolById.get(id);
      if (s) b = union(b, s.body);
      const w = scene.sch.wires.find((x) => x.id === id);
      if (w) b = addPt(addPt(b, w.x1, w.y1), w.x2, w.y2);
      const f = scene.flags.find((x) => x.flag.id === id);
      if (f) b = union(b, f.box);
      const t = scene.texts.find((x) => x.item.id === id);
      if (t) b = union(b, t.placed.box);
    }
    if (p.at) b = addPt(b, p.at.x, p.at.y);
    return b[2] < b[0] ? null : grow(b, 8);
  }
  reveal(p: Problem): void {
    const b = this.boundsOf(p);
    if (b) {
      const cx = (b[0] + b[2]) / 2;
      const cy = (b[1] + b[3]) / 2;
      const hw = Math.max(140, (b[2] - b[0]) / 2);
      const hh = Math.max(140, (b[3] - b[1]) / 2);
      this.session.view.zoomToRect([cx - hw, cy - hh, cx + hw, cy + hh], true, 0.1);
      const now = performance.now();
      this.highlight = { box: b, start: now, until: now + 1600 };
      const tick = () => {
        this.session.repaint();
        if (this.highlight && performance.now() < this.highlight.until) setTimeout(tick, 40);
        else this.highlight = null;
      };
      tick();
    }
  }
}

const slot = (v: string) => cssSlot(v.replace(/^--/, ""));
const severityColour = (s: Severity) => slot(s === "error" ? "danger" : s === "warning" ? "warn" : "accent");

/** What decides how the problem marks look: part of the key of the cached sheet layer they are painted into. */
export function marksKey(session: SchematicSession, idle: boolean): string {
  const d = diagnosticsOf(session);
  return [d.enabled() && idle ? d.stamp : "off", renderOptions().infoBadges].join(":");
}

/**
 * The problem marks, shifted by (dx, dy) from the view's screen pixels and
 * kept to the w × h area there: pin crosses as two strokes in all, the
 * other badges one each.
 */
export function drawMarks(p: Painter, session: SchematicSession, dx: number, dy: number, w: number, h: number): void {
  const d = diagnosticsOf(session);
  if (!d.enabled()) return;
  const inside = (m: Marker) => m.x + dx >= -8 && m.y + dy >= -8 && m.x + dx <= w + 8 && m.y + dy <= h + 8;
  const ms = d.markers().filter(inside);
  p.save();
  p.lineCap = "round";
  const pins = ms.filter((m) => m.p.kind === "unconnected-pin");
  if (pins.length) {
    for (const [lw, c] of [[3, slot("sch-bg")], [1.4, slot("danger")]] as const) {
      p.strokeStyle = c;
      p.lineWidth = lw;
      p.beginPath();
      for (const m of pins) {
        const x = m.x + dx;
        const y = m.y + dy;
        p.moveTo(x - 3, y - 3); p.lineTo(x + 3, y + 3);
        p.moveTo(x + 3, y - 3); p.lineTo(x - 3, y + 3);
      }
      p.stroke();
    }
  }
  const drawn = new Set<string>();
  for (let i = ms.length - 1; i >= 0; i--) {
    const m = ms[i];
    if (m.p.kind === "unconnected-pin") continue;
    const x = m.x + dx;
    const y = m.y + dy;
    const k = `${Math.round(x)},${Math.round(y)},${m.p.severity}`;
    if (drawn.has(k)) continue;
    drawn.add(k);
    p.fillStyle = severityColour(m.p.severity);
    p.strokeStyle = slot("sch-bg");
    p.lineWidth = 1;
    p.beginPath();
    if (m.p.severity === "warning") { p.moveTo(x, y - 4.5); p.lineTo(x + 4.5, y + 3.5); p.lineTo(x - 4.5, y + 3.5); p.closePath(); }
    else p.arc(x, y, 4, 0, Math.PI * 2);
    p.fill();
    p.stroke();
  }
  p.restore();
}

/**
 * The reveal highlight, the problem marks (unless the cached layer holds
 * them) and the hover ring and popup over the painted schematic.
 */
export function drawDiagnostics(p: Painter, session: SchematicSession, view: { scale: number; ox: number; oy: number }, w: number, h: number, idle: boolean, marksInLayer = false): void {
  const d = diagnosticsOf(session);
  const col = slot;
  p.save();
  if (d.highlight) {
    const t = (performance.now() - d.highlight.start) / 1600;
    const op = t < 0.15 ? t / 0.15 : Math.max(0, 1 - (t - 0.15) / 0.85);
    const g = 6 + 10 * (1 - op);
    const a = { x: d.highlight.box[0] * view.scale + view.ox - g, y: d.highlight.box[1] * view.scale + view.oy - g };
    const bw = (d.highlight.box[2] - d.highlight.box[0]) * view.scale + 2 * g;
    const bh = (d.highlight.box[3] - d.highlight.box[1]) * view.scale + 2 * g;
    p.globalAlpha = op;
    p.strokeStyle = col("sch-select");
    p.lineWidth = 2.5;
    p.strokeRect(a.x, a.y, bw, bh);
    p.globalAlpha = 1;
  }
  if (d.enabled() && idle) {
    const sev = severityColour;
    if (!marksInLayer) drawMarks(p, session, 0, 0, w, h);
    const ms = d.markers();
    const first = d.hovered[0];
    const at = first && ms.find((m) => m.p.key === first.key);
    if (at) {
      p.strokeStyle = sev(first.severity);
      p.lineWidth = 1.5;
      p.beginPath();
      p.arc(at.x, at.y, 8, 0, Math.PI * 2);
      p.stroke();
      const rows = d.hovered.slice(0, 4).map((x) => ({ text: x.message, color: sev(x.severity), more: false }));
      if (d.hovered.length > 4) rows.push({ text: `… and ${d.hovered.length - 4} more`, color: col("fg-2"), more: true });
      p.font = `12px ${uiFontList()}sans-serif`;
      const wide = Math.min(w - 16, Math.max(...rows.map((r) => p.measureText(r.text).width)) + 26);
      const ph = rows.length * 17 + 10;
      const near = labelBoxes(session.scene()).map((b): Box => {
        const a = session.view.toScreen(b[0], b[1]);
        const c = session.view.toScreen(b[2], b[3]);
        return [Math.min(a.x, c.x), Math.min(a.y, c.y), Math.max(a.x, c.x), Math.max(a.y, c.y)];
      }).filter((b) => b[2] >= at.x - 400 && b[0] <= at.x + 400 && b[3] >= at.y - 200 && b[1] <= at.y + 200);
      const { x, y } = popupPlace(at.x, at.y, wide, ph, w, h, near);
      p.shadowColor = "rgba(0,0,0,0.25)";
      p.shadowBlur = 8;
      p.fillStyle = col("bg-2");
      p.fillRect(x, y, wide, ph);
      p.shadowBlur = 0;
      p.shadowColor = "transparent";
      p.strokeStyle = col("border-strong");
      p.lineWidth = 1;
      p.strokeRect(x + 0.5, y + 0.5, wide, ph);
      p.textBaseline = "middle";
      p.textAlign = "left";
      rows.forEach((r, i) => {
        const ry = y + 5 + i * 17 + 8.5;
        if (!r.more) { p.fillStyle = r.color; p.beginPath(); p.arc(x + 10, ry, 3.5, 0, Math.PI * 2); p.fill(); }
        p.fillStyle = r.more ? col("fg-2") : col("fg-0");
        p.fillText(r.text, x + 19, ry, wide - 26);
      });
    }
  }
  p.restore();
}
