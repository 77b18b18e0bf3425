// What attached agents ask of the window: they act on the open documents as
// the user would (open, edit as undoable steps, save, undo, run, plot) and
// get errors back as text instead of notifications.
import type { EditorDocument } from "../documents/document";
import { closeDoc, createController, saveNoted } from "../documents/files";
import { NetlistDocument } from "../netlist/document";
import { SchematicDocument } from "../schematic/document";
import { WaveformDocument } from "../wave/document";
import { workspace } from "../documents/workspace";
import { engineApi } from "../host/host";
import { extName, replaceExt } from "../host/paths";
import { schematicFromDoc, type SchematicRecord } from "../schematic/records";
import { libraryConfig, pushRecentFile } from "../settings/settings";
import { waveModelOf } from "../wave/commands";
import { designOf, resultsViewOf, runDesign } from "../run/service";
import { historyDepth } from "../netlist/history";
import { offerKnown, offeredDocs, refuseIfOffered, writeCopiesNow } from "../documents/keptCopies";

const undoDepth = (s: Parameters<typeof historyDepth>[0]) => historyDepth(s).undo;
const redoDepth = (s: Parameters<typeof historyDepth>[0]) => historyDepth(s).redo;

/** Bounds on one apply request: steps and the text of one step. */
export const MAX_STEPS = 1000;
export const MAX_STEP_TEXT = 16 * 1024 * 1024;

type Params = Record<string, unknown>;

function kindName(doc: EditorDocument): string {
  if (doc instanceof SchematicDocument) return "schematic";
  if (doc instanceof NetlistDocument) return doc.readOnly ? "other" : "netlist";
  if (doc instanceof WaveformDocument) return "results";
  return "other";
}

/** Symbols and the sheets of one block instance are not shown to agents. */
function visible(doc: EditorDocument): boolean {
  if (doc instanceof SchematicDocument) return !doc.block;
  return doc instanceof NetlistDocument || doc instanceof WaveformDocument;
}

function docFor(params: Params): EditorDocument {
  const key = params.key;
  const doc = typeof key === "string" ? workspace.docs.get(key) : undefined;
  if (!doc) throw new Error("that document is no longer open in the app");
  // A document the restore offer names is the user's to answer for first.
  refuseIfOffered(doc.path);
  return doc;
}

function history(doc: EditorDocument): { canUndo: boolean; canRedo: boolean } {
  if (doc instanceof SchematicDocument) return { canUndo: doc.session.history.canUndo(), canRedo: doc.session.history.canRedo() };
  if (doc instanceof NetlistDocument) return { canUndo: undoDepth(doc.editorState) > 0, canRedo: redoDepth(doc.editorState) > 0 };
  return { canUndo: false, canRedo: false };
}

// Each value a schematic takes is one revision: values are never changed in
// place, so a value seen again (after an undo) is the revision it was.
const revisions = new WeakMap<SchematicRecord, number>();
let lastRevision = 0;
function revisionOf(value: SchematicRecord): number {
  let r = revisions.get(value);
  if (r === undefined) revisions.set(value, (r = ++lastRevision));
  return r;
}

// Keys and revisions are this page's own: they start again when the page is
// loaded again (after its process died), while the agent side lives on. It
// tells the two apart by this id, taken once per load of the page.
const PAGE = Array.from(crypto.getRandomValues(new Uint8Array(8)), (b) => b.toString(16).padStart(2, "0")).join("");

/**
 * The open documents. A schematic goes as the engine's document, and only when
 * its revision is not the one the agent side says it holds (`held`, by key)
 * for this very page.
 */
function snapshot(params: Params) {
  const ours = params.page === PAGE && params.held && typeof params.held === "object";
  const held = ours ? (params.held as Record<string, unknown>) : {};
  const docs = [];
  for (const d of workspace.allDocs().filter(visible)) {
    const entry: Record<string, unknown> = { key: d.id, path: d.path, kind: kindName(d), dirty: d.isDirty, ...history(d), readOnly: d instanceof NetlistDocument && d.readOnly };
    if (d instanceof NetlistDocument) entry.text = d.text;
    else if (d instanceof SchematicDocument && !d.session.isSymbol) {
      const revision = revisionOf(d.session.schematic());
      entry.revision = revision;
      if (held[d.id] !== revision) entry.schematic = d.doc;
    }
    docs.push(entry);
  }
  const active = workspace.activeDoc();
  const design = designOf(active);
  const key = design && visible(design) ? design.id : active && visible(active) ? active.id : null;
  // What the restore offer names, so that the agent side keeps off it too (reads included).
  const offer = offeredDocs();
  return { page: PAGE, active: key, lib: libraryConfig(), docs, ...(offer.length ? { offer } : {}) };
}

// ---- identity carry-over ----

const LISTS = ["wires", "flags", "dataflags", "bustaps", "symbols", "texts", "shapes"] as const;
const DROPPED = new Set(["id", "ord", "raw", "iopinRaw"]);

function signature(list: string, item: Record<string, unknown>): string {
  if (list === "symbols") {
    const attrs = (item.attrs as [string, string][] | undefined) ?? [];
    const inst = attrs.find(([k]) => k === "InstName")?.[1];
    if (inst) return "inst:" + inst.toLowerCase();
  }
  const plain = (v: unknown): unknown => {
    if (Array.isArray(v)) return v.map(plain);
    if (!v || typeof v !== "object") return v;
    const out: Record<string, unknown> = {};
    for (const [k, x] of Object.entries(v as Record<string, unknown>)) {
      if (DROPPED.has(k)) continue;
      out[k] = k === "attrs" && Array.isArray(x) ? x.map((a) => (Array.isArray(a) ? a.slice(0, 2) : a)) : plain(x);
    }
    return out;
  };
  return "sig:" + JSON.stringify(plain(item));
}

/** New items take the ids of the current items they equal, so selection and probes survive. */
export function carryIdentities(cur: SchematicRecord, next: SchematicRecord): SchematicRecord {
  const out = { ...next } as unknown as Record<string, unknown>;
  for (const list of LISTS) {
    const queues = new Map<string, string[]>();
    for (const item of cur[list] as unknown as Record<string, unknown>[]) {
      const sig = signature(list, item);
      const q = queues.get(sig);
      if (q) q.push(item.id as string);
      else queues.set(sig, [item.id as string]);
    }
    const given = new Set<string>();
    out[list] = (next[list] as unknown as Record<string, unknown>[]).map((item) => {
      const q = queues.get(signature(list, item));
      while (q && q.length) {
        const id = q.shift()!;
        if (given.has(id)) continue;
        given.add(id);
        return { ...item, id };
      }
      return item;
    });
  }
  return out as unknown as SchematicRecord;
}

// ---- requests ----

type Step = { text: string | null; schematic: Record<string, unknown> | null; label: string };

function readSteps(params: Params): Step[] {
  const raw = params.steps ?? [];
  if (!Array.isArray(raw)) throw new Error("steps must be a list of {text or schematic, label}");
  if (raw.length > MAX_STEPS) throw new Error(`too many steps (${raw.length}; at most ${MAX_STEPS} in one request)`);
  return raw.map((s, i) => {
    const step = s as { text?: unknown; schematic?: unknown; label?: unknown };
    const label = typeof step?.label === "string" ? step.label : "Agent edit";
    if (step && step.schematic && typeof step.schematic === "object" && !Array.isArray(step.schematic)) {
      // A document without its list of items would read as an empty sheet and wipe the one open.
      if (!Array.isArray((step.schematic as { items?: unknown }).items)) throw new Error(`step ${i}'s schematic has no list of items`);
      return { text: null, schematic: step.schematic as Record<string, unknown>, label };
    }
    if (!step || typeof step.text !== "string") throw new Error(`step ${i} has no text`);
    if (step.text.length > MAX_STEP_TEXT) throw new Error(`step ${i} is larger than ${MAX_STEP_TEXT / (1024 * 1024)} MB`);
    return { text: step.text, schematic: null, label };
  });
}

function canBeSaved(doc: EditorDocument, path: string | null): string {
  const target = path || doc.path;
  if (!doc.saveFilters || (doc instanceof NetlistDocument && doc.readOnly)) throw new Error(`${doc.title} can't be saved`);
  if (!target) throw new Error(`${doc.title} has no file yet: give a path to save it`);
  return target;
}

async function saveTo(doc: EditorDocument, path: string): Promise<string> {
  await saveNoted(doc, path);
  pushRecentFile(path);
  return path;
}

async function apply(params: Params): Promise<{ saved: string | null }> {
  const doc = docFor(params);
  const steps = readSteps(params);
  const save = params.save === true;
  // A document that can't be saved fails before any step lands.
  const target = save ? canBeSaved(doc, null) : null;
  if (doc instanceof SchematicDocument) {
    const session = doc.session;
    if (session.editor.hasFloat() || session.editor.modeKind() === "place") session.editor.reset();
    // Every step is read first, so a step that can't be read changes nothing.
    // A step comes as the engine's document; text is read by the engine.
    const records: SchematicRecord[] = [];
    for (const step of steps) records.push(schematicFromDoc(step.schematic ?? (await engineApi.parseSchematic(step.text ?? ""))));
    if (!workspace.docs.has(doc.id)) throw new Error("that document is no longer open in the app");
    steps.forEach((step, i) => {
      const cur = session.schematic();
      const next = carryIdentities(cur, records[i]);
      session.commit({ ...next, file: next.file ?? cur.file }, step.label);
    });
  } else if (doc instanceof NetlistDocument && !doc.readOnly) {
    if (steps.some((step) => step.text === null)) throw new Error(`${doc.title} is a netlist: its steps are text`);
    for (const step of steps) {
      if (step.text === doc.text) continue;
      doc.dispatch({ changes: { from: 0, to: doc.editorState.doc.length, insert: step.text! }, userEvent: "input.agent" });
    }
  } else throw new Error(`${doc.title} can't be edited`);
  if (target) return { saved: await saveTo(doc, target) };
  // Answered once a page that dies now gives the edit back.
  await writeCopiesNow();
  return { saved: null };
}

async function stepHistory(params: Params, redo: boolean): Promise<{ label: string | null; saved: string | null }> {
  const doc = docFor(params);
  let label: string | null = null;
  if (doc instanceof SchematicDocument) {
    const h = doc.session.history;
    if (!(redo ? h.canRedo() : h.canUndo())) return { label: null, saved: null };
    label = (redo ? h.redoLabel() : h.undoLabel()) || "edit";
    if (redo) doc.session.redo();
    else doc.session.undo();
  } else if (doc instanceof NetlistDocument && !doc.readOnly) {
    if (!(redo ? redoDepth(doc.editorState) : undoDepth(doc.editorState))) return { label: null, saved: null };
    label = "edit";
    if (redo) doc.redo();
    else doc.undo();
  } else return { label: null, saved: null };
  const saved = params.save === true && doc.path ? await saveTo(doc, doc.path) : null;
  if (!saved) await writeCopiesNow();
  return { label, saved };
}

async function plot(params: Params): Promise<{ errors: string[] }> {
  const doc = docFor(params);
  const design = designOf(doc);
  const view = doc instanceof WaveformDocument ? doc : design ? resultsViewOf(design) : null;
  if (!view) return { errors: [] };
  const m = waveModelOf(view);
  if (m.isOp) return { errors: [] };
  const raw = params.signals;
  const list = (Array.isArray(raw) ? raw : [raw]).filter((x): x is string => typeof x === "string").map((x) => x.trim()).filter(Boolean);
  const have = new Set(m.state.panes.flatMap((p) => p.traces.map((t) => t.name.trim().toLowerCase())));
  const fresh = list.filter((n, i) => !have.has(n.toLowerCase()) && list.findIndex((x) => x.toLowerCase() === n.toLowerCase()) === i);
  // Awaited so that traces whose columns were still coming answer their own faults.
  return { errors: fresh.length ? await m.plotTraces(fresh) : [] };
}

export async function answerAgent(method: string, params: Params): Promise<unknown> {
  // Until the page has read its recovery copies, it can't tell which documents the offer will name.
  await offerKnown();
  switch (method) {
    case "snapshot":
      return snapshot(params);
    case "open": {
      const path = typeof params.path === "string" ? params.path : "";
      const key = extName(path) === ".plt" ? replaceExt(path, ".raw") : path;
      refuseIfOffered(key);
      let doc = workspace.findByPath(key);
      if (doc) workspace.activate(doc.id);
      else {
        doc = await createController(path);
        workspace.open(doc);
      }
      pushRecentFile(path);
      return { key: doc.id };
    }
    case "close": {
      const doc = docFor(params);
      // Unsaved changes are the user's: the user is asked, as for their own close.
      if (!(await closeDoc(doc))) throw new Error(`${doc.title} was not closed: the user kept it open`);
      return {};
    }
    case "save": {
      const doc = docFor(params);
      const path = typeof params.path === "string" && params.path ? params.path : null;
      refuseIfOffered(path);
      return { path: await saveTo(doc, canBeSaved(doc, path)) };
    }
    case "apply":
      return apply(params);
    case "undo":
      return stepHistory(params, false);
    case "redo":
      return stepHistory(params, true);
    case "run":
      return runDesign(docFor(params));
    case "plot":
      return plot(params);
    default:
      throw new Error(`unknown request ${method}`);
  }
}
