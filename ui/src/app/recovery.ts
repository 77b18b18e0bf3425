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

export const RECOVERY_FORMAT = "velmora-recovery";
const WRITE_DELAY_MS = 600;
// What a recovery file may hold: a document the editor could not hold is
// not copied, and a file larger than this is not ours.
const MAX_TEXT = 32 * 1024 * 1024;
const MAX_DOCS = 200;

export interface RecoveredDoc {
  /** "tab": a clean document, reopened from its file; "plot": a results file with the view it had. */
  kind: "netlist" | "schematic" | "symbol" | "plot" | "tab";
  path: string | null;
  title: string;
  text?: string;
  doc?: EngineDoc;
  plot?: ViewState;
  /** The design whose results a plot shows, by its path. */
  design?: string;
  /** The document that was active. */
  active?: true;
  /** The tab group it was in, counted from 0 (omitted for the first). */
  group?: number;
  /** The tab its group showed, when that was not the active document. */
  shown?: true;
}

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
      const n = out.length;
      if (d instanceof SchematicDocument && d.block) continue;
      const model = d instanceof WaveformDocument && d.path ? viewedModelOf(d) : null;
      if (model?.viewChanged) {
        const design = d.designId ? ws.docs.get(d.designId)?.path : null;
        out.push({ kind: "plot", path: d.path, title: d.title, plot: model.state, ...(design ? { design } : {}) });
      } else if (!d.isDirty) {
        if (d.path) out.push({ kind: "tab", path: d.path, title: d.title });
      } else if (d instanceof NetlistDocument && !d.readOnly) {
        if (d.text.length <= MAX_TEXT) out.push({ kind: "netlist", path: d.path, title: d.title, text: d.text });
      } else if (d instanceof SchematicDocument) {
        out.push({ kind: "schematic", path: d.path, title: d.title, doc: d.doc });
      } else if (d instanceof SymbolDocument) {
        out.push({ kind: "symbol", path: d.path, title: d.title, doc: d.doc });
      }
      if (out.length === n) continue;
      if (d === active) out[n].active = true;
      else if (g.active === id) out[n].shown = true;
      if (group > 0) out[n].group = group;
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
    const n = out.length;
    const plot = e.kind === "plot" && path ? viewStateFrom(e.plot) : null;
    if (e.kind === "netlist" && typeof e.text === "string") out.push({ kind: "netlist", path, title, text: e.text });
    else if ((e.kind === "schematic" || e.kind === "symbol") && e.doc && typeof e.doc === "object" && Array.isArray((e.doc as EngineDoc).items))
      out.push({ kind: e.kind, path, title, doc: e.doc as EngineDoc });
    else if (plot) out.push({ kind: "plot", path, title, plot, ...(typeof e.design === "string" && e.design ? { design: e.design } : {}) });
    else if ((e.kind === "tab" || e.kind === "plot") && path) out.push({ kind: "tab", path, title });
    if (out.length === n) continue;
    if (e.active === true) out[n].active = true;
    else if (e.shown === true) out[n].shown = true;
    if (typeof e.group === "number" && Number.isInteger(e.group) && e.group > 0 && e.group < MAX_GROUPS) out[n].group = e.group;
  }
  return { docs: out, split: splitFrom(o.split), ended: o.ended === true };
}

/**
 * Opens each entry with unsaved changes as such a document: its file as it
 * is on disk, then the kept changes over it (a plot: its view over the
 * results); with `tabs`, reopens the clean ones from their files too, in the
 * order the entries have, in the tab groups they were in. Answers how many
 * documents got their unsaved changes back.
 */
export async function restoreEntries(entries: RecoveredDoc[], ws: Workspace = workspace, tabs = false, split: KeptSplit | null = null): Promise<number> {
  let restored = 0;
  let active: string | null = null;
  const placed: { e: RecoveredDoc; id: string }[] = [];
  const opened = (e: RecoveredDoc, doc: EditorDocument | null) => {
    if (!doc) return;
    placed.push({ e, id: doc.id });
    if (e.active) active = doc.id;
  };
  const plots: { e: RecoveredDoc; doc: WaveformDocument }[] = [];
  for (const e of entries) {
    try {
      const there = ws.findByPath(e.path ?? "");
      if (there) {
        opened(e, there);
        continue;
      }
      if (e.kind === "tab") {
        if (tabs) opened(e, await openPath(e.path!, ws));
        continue;
      }
      if (e.kind === "plot") {
        const doc = await openPath(e.path!, ws);
        if (!(doc instanceof WaveformDocument)) continue;
        const m = waveModelOf(doc);
        // Its plot settings file, applied at opening, comes first; the kept view goes over it, undoably.
        await m.opening;
        m.commit(e.plot!);
        plots.push({ e, doc });
        opened(e, doc);
      } else if (e.kind === "netlist") {
        const fromDisk = e.path ? await NetlistDocument.open(e.path).catch(() => null) : null;
        const doc = fromDisk ?? new NetlistDocument(e.text!, null);
        if (fromDisk) fromDisk.setText(e.text!, false);
        else if (e.path) doc.suggestedName = fileName(e.path);
        ws.open(doc);
        opened(e, doc);
      } else {
        const symbol = e.kind === "symbol";
        const fromDisk = e.path ? await (symbol ? openSymbolFile : openSchematicFile)(e.path).catch(() => null) : null;
        const doc = fromDisk ?? (symbol ? new SymbolDocument(null, null) : new SchematicDocument(null, null));
        if (!fromDisk && e.path) doc.suggestedName = fileName(e.path);
        doc.session.commit((symbol ? symbolRecordFromDoc : schematicFromDoc)(e.doc!), "Restore unsaved changes");
        ws.open(doc);
        opened(e, doc);
      }
      restored++;
    } catch (err) {
      notify(`Couldn't restore ${e.title}: ${err instanceof Error ? err.message : String(err)}`, { kind: "error" });
    }
  }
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
  for (const { e, doc } of plots) {
    const design = e.design ? ws.findByPath(e.design) : null;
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
  const stop = () => {
    if (timer) clearTimeout(timer);
    offs.forEach((off) => off());
    watched.forEach((off) => off());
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
  const tabs = entries.length > 0;
  if (reason) {
    const why = reason === "memory" ? "ran out of memory" : "stopped unexpectedly";
    if (!unsaved.length) notify(`The window ${why} and was loaded again. No unsaved changes were lost.`, { kind: "warn", duration: 8000 });
  }
  if (!unsaved.length) {
    if (tabs) await restoreEntries(entries, ws, true, kept.split);
  } else {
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
    // Discarded, a plot reopens as its file gives it; the other changes go.
    const chosen = answer === "restore" ? entries : entries.flatMap((e): RecoveredDoc[] => (e.kind === "tab" ? [e] : e.kind === "plot" ? [{ ...e, kind: "tab", plot: undefined }] : []));
    const n = await restoreEntries(chosen, ws, tabs, kept.split);
    if (n) notify(`Restored unsaved changes of ${n === 1 ? "one document" : `${n} documents`}.`, { kind: "success", duration: 4000 });
  }
  return keepRecovery(path, ws);
}
