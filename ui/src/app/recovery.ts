// Recovery copies: every document with unsaved changes is kept in one file
// of the program's data folder, written as the user types and rewritten at
// once when a document is saved or closed. A page whose process died (or a
// program that ended without asking) offers them back when it loads again.
// The file also names the clean documents open with a file, a plot's view
// (traces, panes, cursors, annotations) and how the tabs were grouped, so
// that a page loaded again after its process died, or a program that was
// killed, reopens them as they were. An ordinary end marks the file so.
import { choose } from "../dialogs/modal";
import { notify } from "../dialogs/toasts";
import * as host from "../host/host";
import type { EngineDoc } from "../host/host";
import { fileName } from "../host/paths";
import { dataFilePath } from "../host/calls";
import { schematicFromDoc, symbolRecordFromDoc } from "../schematic/records";
import { NetlistDocument } from "../netlist/document";
import { openSchematicFile, SchematicDocument } from "../schematic/document";
import { openSymbolFile, SymbolDocument } from "../symbol/document";
import { workspace, type Workspace } from "../documents/workspace";
import type { EditorDocument } from "../documents/document";
import { openPath } from "../documents/files";
import { WaveformDocument } from "../wave/document";
import { plotViewsChanged, viewedModelOf, waveModelOf } from "../wave/commands";
import { viewStateFrom, type ViewState } from "../wave/viewState";
import { linkResults } from "../run/outcome";
import { openSheetView } from "../symbol/hierarchyCommands";
import { getAttr } from "../schematic/records";
import { keepCopiesWith, readingOffer, setOffered } from "../documents/keptCopies";
import { topSheetOf } from "../schematic/document";

export const RECOVERY_FORMAT = "velmora-recovery";
const WRITE_DELAY_MS = 600;
// What a recovery file may hold: a document the editor could not hold is
// not copied, and a file larger than this is not ours.
const MAX_TEXT = 32 * 1024 * 1024;
const MAX_DOCS = 200;

/** Where an entry stood among the tabs. */
interface Placement {
  /** The document that was active. */
  active?: true;
  /** The tab group it was in, counted from 0 (omitted for the first). */
  group?: number;
  /** The tab its group showed, when that was not the active document. */
  shown?: true;
}

/** A block view: the path of the sheet it belongs to, and its instance path there ("x1", "x1:x2"). */
export interface KeptBlock {
  parent: string;
  prefix: string;
}

interface Entry extends Placement {
  title: string;
  block?: KeptBlock;
}

/** A document as the recovery file holds it; its kind says what else it holds. */
export type RecoveredDoc =
  /** A clean document, reopened from its file. */
  | (Entry & { kind: "tab"; path: string })
  | (Entry & { kind: "netlist"; path: string | null; text: string })
  | (Entry & { kind: "schematic" | "symbol"; path: string | null; doc: EngineDoc })
  /** A results file with the view it had, and the design whose results it shows (by its path). */
  | (Placement & { kind: "plot"; path: string; title: string; plot: ViewState; design?: string; block?: never });

/** How the tab groups stood: side by side or one above the other, with their shares. */
export interface KeptSplit {
  orientation: "row" | "column";
  weights: number[];
}

export interface Recovered {
  docs: RecoveredDoc[];
  split: KeptSplit | null;
  /** The program ended in the ordinary way after writing it. */
  ended: boolean;
}

/** The open documents of a workspace, in its order, as the recovery file holds them. */
export function recoveryEntries(ws: Workspace): RecoveredDoc[] {
  const out: RecoveredDoc[] = [];
  const active = ws.activeDoc();
  ws.layout.groups.forEach((g, group) => {
    for (const id of g.tabs) {
      const d = ws.docs.get(id);
      if (!d || out.length >= MAX_DOCS) continue;
      const placement: Placement = d === active ? { active: true } : g.active === id ? { shown: true } : {};
      if (group > 0) placement.group = group;
      const model = d instanceof WaveformDocument && d.path ? viewedModelOf(d) : null;
      if (model?.viewChanged && d.path) {
        const design = d.designId ? ws.docs.get(d.designId)?.path : null;
        out.push({ kind: "plot", path: d.path, title: d.title, plot: model.state, ...(design ? { design } : {}), ...placement });
        continue;
      }
      let block: KeptBlock | undefined;
      if (d instanceof SchematicDocument && d.block) {
        const top = topSheetOf(d, ws.docs);
        // A view whose sheet has no file cannot be opened under it again.
        if (!top.path) continue;
        block = { parent: top.path, prefix: d.block.prefix };
      }
      const entry: Entry = { title: d.title, ...(block ? { block } : {}), ...placement };
      if (!d.isDirty) {
        if (d.path) out.push({ kind: "tab", path: d.path, ...entry });
      } else if (d instanceof NetlistDocument && !d.readOnly) {
        if (d.text.length <= MAX_TEXT) out.push({ kind: "netlist", path: d.path, text: d.text, ...entry });
      } else if (d instanceof SchematicDocument) {
        out.push({ kind: "schematic", path: d.path, doc: d.doc, ...entry });
      } else if (d instanceof SymbolDocument) {
        out.push({ kind: "symbol", path: d.path, doc: d.doc, ...entry });
      }
    }
  });
  return out;
}

/** The split of the workspace's tab groups, when it has more than one. */
export function keptSplit(ws: Workspace): KeptSplit | null {
  const { groups, orientation } = ws.layout;
  return groups.length > 1 ? { orientation, weights: groups.map((g) => g.weight) } : null;
}

/** The entries that hold unsaved changes (a plot: its view). */
export const unsavedEntries = (entries: RecoveredDoc[]) => entries.filter((e) => e.kind !== "tab");

/** An entry reopened from its file, without its kept changes; none for one that has no file. */
function asTab(e: RecoveredDoc): RecoveredDoc[] {
  if (!e.path) return [];
  const { title, block, active, group, shown } = e;
  return [{ kind: "tab", path: e.path, title, ...(block ? { block } : {}), ...(active ? { active } : {}), ...(group ? { group } : {}), ...(shown ? { shown } : {}) }];
}

/** How the offer names an entry. */
const offerName = (e: RecoveredDoc) => (e.kind === "plot" ? `${e.title} (plot)` : e.title);

export function recoveryText(entries: RecoveredDoc[], split: KeptSplit | null = null, ended = false): string {
  return JSON.stringify({ format: RECOVERY_FORMAT, version: 1, docs: entries, ...(split ? { split } : {}), ...(ended ? { ended } : {}) });
}

const MAX_GROUPS = 64;
function splitFrom(value: unknown): KeptSplit | null {
  const o = value as { orientation?: unknown; weights?: unknown } | null;
  if (!o || typeof o !== "object" || (o.orientation !== "row" && o.orientation !== "column") || !Array.isArray(o.weights)) return null;
  const weights = o.weights.slice(0, MAX_GROUPS).map((w) => (typeof w === "number" && Number.isFinite(w) && w > 0 ? w : 1));
  return weights.length > 1 ? { orientation: o.orientation, weights } : null;
}

/** What a recovery file holds; anything not of that form holds nothing. */
export function parseRecovery(text: string): Recovered {
  const none: Recovered = { docs: [], split: null, ended: false };
  let value: unknown;
  try {
    value = JSON.parse(text);
  } catch {
    return none;
  }
  const o = value as { format?: unknown; version?: unknown; docs?: unknown; split?: unknown; ended?: unknown };
  if (!o || o.format !== RECOVERY_FORMAT || o.version !== 1 || !Array.isArray(o.docs)) return none;
  const out: RecoveredDoc[] = [];
  for (const e of o.docs.slice(0, MAX_DOCS) as Record<string, unknown>[]) {
    if (!e || typeof e !== "object") continue;
    const path = typeof e.path === "string" && e.path ? e.path : null;
    const title = typeof e.title === "string" ? e.title : path ? fileName(path) : "Untitled";
    const placement: Placement = {};
    if (e.active === true) placement.active = true;
    else if (e.shown === true) placement.shown = true;
    if (typeof e.group === "number" && Number.isInteger(e.group) && e.group > 0 && e.group < MAX_GROUPS) placement.group = e.group;
    const b = e.block as { parent?: unknown; prefix?: unknown } | undefined;
    const block = b && typeof b === "object" && typeof b.parent === "string" && b.parent && typeof b.prefix === "string" && /^[^:\s]+(:[^:\s]+){0,63}$/.test(b.prefix) ? { block: { parent: b.parent, prefix: b.prefix } } : {};
    const entry: Entry = { title, ...block, ...placement };
    const plot = e.kind === "plot" && path ? viewStateFrom(e.plot) : null;
    if (e.kind === "netlist" && typeof e.text === "string") out.push({ kind: "netlist", path, text: e.text, ...entry });
    else if ((e.kind === "schematic" || e.kind === "symbol") && e.doc && typeof e.doc === "object" && Array.isArray((e.doc as EngineDoc).items))
      out.push({ kind: e.kind, path, doc: e.doc as EngineDoc, ...entry });
    else if (plot && path) out.push({ kind: "plot", path, title, plot, ...(typeof e.design === "string" && e.design ? { design: e.design } : {}), ...placement });
    else if ((e.kind === "tab" || e.kind === "plot") && path) out.push({ kind: "tab", path, ...entry });
  }
  return { docs: out, split: splitFrom(o.split), ended: o.ended === true };
}

/** The open block view of an instance, by the path of the sheet it belongs to and its instance path there. */
function openBlockView(ws: Workspace, block: KeptBlock): SchematicDocument | null {
  const views = ws.allDocs().filter((d): d is SchematicDocument => d instanceof SchematicDocument && d.block?.prefix === block.prefix);
  return views.find((d) => topSheetOf(d, ws.docs).path === block.parent) ?? null;
}

/** Opens a block view again under the sheet (or view) it was opened from, when that is open and still has the instance. */
async function reopenBlockView(path: string | null, { parent, prefix }: KeptBlock, ws: Workspace): Promise<SchematicDocument | null> {
  const cut = prefix.lastIndexOf(":");
  const up = cut < 0 ? ws.findByPath(parent) : openBlockView(ws, { parent, prefix: prefix.slice(0, cut) });
  if (!(up instanceof SchematicDocument) || !path) return null;
  const name = prefix.slice(cut + 1);
  const inst = up.session.schematic().symbols.find((s) => (getAttr(s.attrs, "InstName") ?? "").toLowerCase() === name);
  return inst ? openSheetView(path, { parent: up.session, prefix, instId: inst.id }, ws) : null;
}

const depth = (e: RecoveredDoc) => (e.block ? e.block.prefix.split(":").length : 0);

/**
 * Opens each entry with unsaved changes as such a document: its file as it
 * is on disk, then the kept changes over it (a plot: its view over the
 * results), and the clean ones from their files, in the order the entries
 * have, in the tab groups they were in. A document
 * already open (opened behind the offer) gets the kept changes over it as
 * one undoable step, and the user is told. Block views come back under the
 * sheets they were opened from. Answers how many documents got their
 * unsaved changes back.
 */
export async function restoreEntries(entries: RecoveredDoc[], ws: Workspace = workspace, split: KeptSplit | null = null): Promise<number> {
  let restored = 0;
  let active: string | null = null;
  const placed: { e: RecoveredDoc; id: string; at: number }[] = [];
  const opened = (e: RecoveredDoc, at: number, doc: EditorDocument | null) => {
    if (!doc) return;
    placed.push({ e, id: doc.id, at });
    if (e.active) active = doc.id;
  };
  const over = (doc: EditorDocument) => notify(`Restored the unsaved changes of ${doc.title} over its open tab; Undo takes them back.`, { duration: 8000 });
  const plots: { design: string | undefined; doc: WaveformDocument }[] = [];
  const restoreOne = async (e: RecoveredDoc, at: number): Promise<boolean> => {
    const there = e.block ? openBlockView(ws, e.block) : ws.findByPath(e.path ?? "");
    if (e.kind === "tab") {
      opened(e, at, there ?? (e.block ? await reopenBlockView(e.path, e.block, ws) : await openPath(e.path, ws)));
      return false;
    }
    if (e.kind === "plot") {
      const doc = there ?? (await openPath(e.path, ws));
      if (!(doc instanceof WaveformDocument)) return false;
      const m = waveModelOf(doc);
      // Its plot settings file, applied at opening, comes first; the kept view goes over it, undoably.
      await m.opening;
      m.commit(e.plot);
      plots.push({ design: e.design, doc });
      opened(e, at, doc);
      if (there) over(doc);
      return true;
    }
    if (e.kind === "netlist") {
      if (there) {
        if (!(there instanceof NetlistDocument) || there.readOnly) throw new Error(`${there.title} is open as another kind of document`);
        there.setText(e.text, false);
        opened(e, at, there);
        over(there);
        return true;
      }
      const fromDisk = e.path ? await NetlistDocument.open(e.path).catch(() => null) : null;
      const doc = fromDisk ?? new NetlistDocument(e.text, null);
      if (fromDisk) fromDisk.setText(e.text, false);
      else if (e.path) doc.suggestedName = fileName(e.path);
      ws.open(doc);
      opened(e, at, doc);
      return true;
    }
    const symbol = e.kind === "symbol";
    if (there && !(symbol ? there instanceof SymbolDocument : there instanceof SchematicDocument)) throw new Error(`${there.title} is open as another kind of document`);
    let doc = there as SchematicDocument | SymbolDocument | null;
    if (!doc && e.block) doc = await reopenBlockView(e.path, e.block, ws);
    // A view whose sheet is gone comes back as a sheet of its own.
    if (!doc && e.block) return restoreOne({ ...e, block: undefined }, at);
    const fresh = !doc;
    if (!doc) {
      const fromDisk = e.path ? await (symbol ? openSymbolFile : openSchematicFile)(e.path).catch(() => null) : null;
      doc = fromDisk ?? (symbol ? new SymbolDocument(null, null) : new SchematicDocument(null, null));
      if (!fromDisk && e.path) doc.suggestedName = fileName(e.path);
    }
    doc.session.commit((symbol ? symbolRecordFromDoc : schematicFromDoc)(e.doc), "Restore unsaved changes");
    if (fresh) ws.open(doc);
    else if (there) over(doc);
    opened(e, at, doc);
    return true;
  };
  // Views come after the sheets they were opened from.
  const order = entries.map((e, at) => ({ e, at })).sort((a, b) => depth(a.e) - depth(b.e));
  for (const { e, at } of order) {
    try {
      if (await restoreOne(e, at)) restored++;
    } catch (err) {
      notify(`Couldn't restore ${e.title}: ${err instanceof Error ? err.message : String(err)}`, { kind: "error" });
    }
  }
  placed.sort((a, b) => a.at - b.at);
  if (split) {
    const groups = split.weights.map((weight) => ({ tabs: [] as string[], active: null as string | null, weight }));
    for (const { e, id } of placed) {
      const g = groups[Math.min(e.group ?? 0, groups.length - 1)];
      g.tabs.push(id);
      if (e.active || e.shown) g.active = id;
    }
    ws.arrange(groups, split.orientation);
  }
  // A plot shows its design's results again: probing the sheet plots there.
  for (const { design: path, doc } of plots) {
    const design = path ? ws.findByPath(path) : null;
    if (design) linkResults(design, doc);
  }
  if (active) ws.activate(active);
  return restored;
}

export function recoveryFilePath(label = "main"): Promise<string> {
  return dataFilePath(`recovery/${label}.json`);
}

export interface Recovery {
  /** Writes the copies as they stand now (before the window goes). */
  flush(): Promise<void>;
  /** Writes them as the program's ordinary end, and writes no more. */
  end(): Promise<void>;
  stop(): void;
}

/** Keeps the recovery file of a workspace up to date from now on. */
export function keepRecovery(path: string, ws: Workspace = workspace, delayMs = WRITE_DELAY_MS): Recovery {
  let timer: ReturnType<typeof setTimeout> | null = null;
  let last = "";
  let writing: Promise<void> = Promise.resolve();
  let dirtyIds = new Set<string>();
  let ended = false;
  const write = (): Promise<void> => {
    if (timer) clearTimeout(timer);
    timer = null;
    const text = recoveryText(recoveryEntries(ws), keptSplit(ws), ended);
    if (text === last) return writing;
    last = text;
    // One write at a time, in order: the file ends as the last state.
    writing = writing
      .then(() => host.makeDir(path.replace(/\/[^/]*$/, "")))
      .then(() => host.writeFile(path, new TextEncoder().encode(text)))
      .catch((e) => console.warn("writing the recovery copies failed", e));
    return writing;
  };
  const onChange = () => {
    if (ended) return;
    const now = new Set(ws.allDocs().filter((d) => d.isDirty).map((d) => d.id));
    // A document saved or closed leaves the copies at once; typing waits for a pause.
    const gone = [...dirtyIds].some((id) => !now.has(id));
    dirtyIds = now;
    if (gone) void write();
    else if (!timer) timer = setTimeout(() => void write(), delayMs);
  };
  // A plot's view changes without changing its document.
  const offs = [ws.changed.subscribe(onChange), plotViewsChanged.subscribe(onChange)];
  // Typing in a netlist tells `changed` only when it pauses; its own
  // keystroke signal keeps the copy close behind.
  const watched = new Map<string, () => void>();
  const watchEdits = () => {
    for (const d of ws.allDocs())
      if (d instanceof NetlistDocument && !watched.has(d.id)) watched.set(d.id, d.edited.subscribe(onChange));
    for (const [id, off] of watched)
      if (!ws.docs.has(id)) {
        off();
        watched.delete(id);
      }
  };
  offs.push(ws.changed.subscribe(watchEdits));
  watchEdits();
  onChange();
  keepCopiesWith(write);
  const stop = () => {
    if (timer) clearTimeout(timer);
    offs.forEach((off) => off());
    watched.forEach((off) => off());
    keepCopiesWith(null);
  };
  return {
    flush: write,
    end() {
      stop();
      ended = true;
      return write();
    },
    stop,
  };
}

/** Why the page was loaded again, when the shell did so after its process died. */
export function restartReason(search = location.search): "crashed" | "memory" | null {
  const r = new URLSearchParams(search).get("restarted");
  return r === "crashed" || r === "memory" ? r : null;
}

/**
 * Offers back what the recovery file holds, then keeps it: the main window's
 * part at start-up. Nothing is written before the user has answered, so a
 * second failure loses nothing either.
 */
export async function startRecovery(ws: Workspace = workspace, reason = restartReason()): Promise<Recovery> {
  // Agents' requests wait until the page knows what the offer names, and
  // keep off those documents until they are back in their tabs.
  readingOffer();
  try {
    return await offerBack(ws, reason);
  } finally {
    setOffered([]);
  }
}

async function offerBack(ws: Workspace, reason: ReturnType<typeof restartReason>): Promise<Recovery> {
  const path = await recoveryFilePath();
  let kept: Recovered = { docs: [], split: null, ended: true };
  try {
    const bytes = await host.readFile(path);
    if (bytes.length <= 2 * MAX_TEXT) kept = parseRecovery(new TextDecoder().decode(bytes));
  } catch {
    // No copies kept.
  }
  // After an ordinary end the user starts afresh; after the page or the
  // program was lost, the tabs come back as they were.
  const entries = reason || !kept.ended ? kept.docs : [];
  const unsaved = unsavedEntries(entries);
  if (reason) {
    const why = reason === "memory" ? "ran out of memory" : "stopped unexpectedly";
    if (!unsaved.length) notify(`The window ${why} and was loaded again. No unsaved changes were lost.`, { kind: "warn", duration: 8000 });
  }
  if (!unsaved.length) {
    if (entries.length) await restoreEntries(entries, ws, kept.split);
  } else {
    setOffered(unsaved.flatMap((e): [string, string][] => (e.path ? [[e.path, offerName(e)]] : [])));
    const names = unsaved.map(offerName).join(", ");
    const head = reason ? `The window ${reason === "memory" ? "ran out of memory" : "stopped unexpectedly"} and was loaded again.` : "Velmora ended before these documents were saved.";
    const answer = await choose(
      "Restore unsaved changes",
      `${head} Unsaved changes were kept for ${unsaved.length === 1 ? "one document" : `${unsaved.length} documents`}: ${names}. Restore them?`,
      [
        { key: "discard", label: "Discard" },
        { key: "restore", label: "Restore", primary: true },
      ],
      "restore",
    );
    // Discarded, a document reopens as its file gives it (a plot: as its
    // results and settings file give it); the changes go.
    const chosen = answer === "restore" ? entries : entries.flatMap((e) => (e.kind === "tab" ? [e] : asTab(e)));
    const n = await restoreEntries(chosen, ws, kept.split);
    if (n) notify(`Restored unsaved changes of ${n === 1 ? "one document" : `${n} documents`}.`, { kind: "success", duration: 4000 });
  }
  return keepRecovery(path, ws);
}
