// Document flows of a schematic: editing parts, texts and labels through
// dialogs, and placing labels, texts, parts and attribute windows.
import { choose } from "../dialogs/modal";
import { notify } from "../dialogs/toasts";
import { type NetKind, openAttributeWindowDialog, openNetNameDialog, openTextDialog } from "./dialogs";
import { type NetMap, type SchematicRecord, type SymbolDef, type TextItem, getAttr } from "./records";
import { fileExists } from "../host/host";
import type { SchematicSession, SessionHooks } from "./session";
import { bareName } from "./symbols";

const ANALYSIS = /^\s*\.(tran|ac|dc|op|noise|tf)\b/i;

const SINGLE_ANALYSIS = /^\s*\.(tran|ac|dc|op|noise|tf)\b/i;

/** A directive that is one analysis line: edited in the analysis dialog rather than as text. */
export const isSingleAnalysis = (t: TextItem) => t.kind === "directive" && !t.text.includes("\n") && SINGLE_ANALYSIS.test(t.text);

const STEP = /^\s*\.step\b/i;

/** A directive that is one .step line: edited in the sweep dialog rather than as text. */
export const isSingleStep = (t: TextItem) => t.kind === "directive" && !t.text.includes("\n") && STEP.test(t.text);

/** The first .step line of a directive text, if it has one. */
export const firstStepLine = (t: TextItem | undefined) => t?.text.split("\n").find((l) => STEP.test(l)) ?? null;

/** The names a directive field of this sheet completes. */
const sheetAssist = (session: SchematicSession) => textAssist(session.schematic(), (n) => session.symbolDef(n), session.netMap);

export async function editText(session: SchematicSession, id: string): Promise<void> {
  const t = session.schematic().texts.find((x) => x.id === id);
  if (!t) return;
  if (isSingleAnalysis(t)) return sheetHooks.configureAnalysis(session, t);
  if (isSingleStep(t)) return sheetHooks.editStep(session, t.id);
  const r = await openTextDialog("Edit text", { text: t.text, kind: t.kind, size: t.size, just: t.just }, true, sheetAssist(session));
  session.focusCanvas?.();
  const now = session.schematic();
  if (!r || !now.texts.some((x) => x.id === id)) return;
  if (!r.text.trim()) {
    session.commit({ ...now, texts: now.texts.filter((x) => x.id !== id) }, "Delete text");
    return;
  }
  const next = { ...t, text: r.text, kind: r.kind, size: r.size ?? t.size, just: r.just ?? t.just };
  if (r.kind !== t.kind) delete next.plain;
  if (next.text === t.text && next.kind === t.kind && next.size === t.size && next.just === t.just) return;
  session.commit({ ...now, texts: now.texts.map((x) => (x.id === id ? next : x)) }, "Edit text");
}
export const isAnalysisLine = (t: string) => ANALYSIS.test(t);

export async function editFlag(session: SchematicSession, id: string): Promise<void> {
  const f = session.schematic().flags.find((x) => x.id === id);
  if (!f) return;
  const kind: NetKind = f.name === "0" ? "ground" : f.name.toLowerCase() === "com" && f.iopin === undefined ? "com" : ((f.iopin as NetKind | undefined) ?? "label");
  const r = await openNetNameDialog({ name: kind === "ground" || kind === "com" ? "" : f.name, kind });
  session.focusCanvas?.();
  const now = session.schematic();
  if (!r || !now.flags.some((x) => x.id === id)) return;
  const next = { ...f, name: r.name };
  if (r.kind === "In" || r.kind === "Out" || r.kind === "BiDir") next.iopin = r.kind;
  else delete next.iopin;
  if (next.name === f.name && next.iopin === f.iopin) return;
  session.commit({ ...now, flags: now.flags.map((x) => (x.id === id ? next : x)) }, "Edit label");
}

/** The net name dialog, then a flag follows the pointer. */
export async function placeNetLabel(session: SchematicSession, name = ""): Promise<void> {
  const r = await openNetNameDialog({ name, kind: "label" });
  session.focusCanvas?.();
  if (!r) return;
  const io = r.kind === "In" || r.kind === "Out" || r.kind === "BiDir" ? r.kind : undefined;
  session.editor.startPlaceFlag(r.name, io);
  bringToPointer(session);
}
export function labelNetOf(session: SchematicSession, itemId: string): Promise<void> {
  const net = session.traceNetOf(itemId);
  const existing = session.schematic().flags.find((f) => net.flags.has(f.id) && f.name !== "0");
  return placeNetLabel(session, existing?.name ?? "");
}

/** Asks what to do with a text still waiting to be placed; false stops the caller. */
export async function settlePendingText(session: SchematicSession, beforeRun = false): Promise<boolean> {
  const t = session.editor.pendingText();
  if (!t) return true;
  let first = t.text.split("\n")[0];
  if (first.length > 60) first = first.slice(0, 57) + "…";
  const what = t.kind === "directive" ? "SPICE directive" : "comment";
  const msg = `“${first}” is still waiting to be placed. ` + (beforeRun ? "Place it where it is now and then run the simulation?" : "Place it where it is now before starting a new one?");
  const answer = await choose(`Unplaced ${what}`, msg, [
    { key: "keep", label: beforeRun ? "Keep placing it (don't run)" : "Keep placing it" },
    { key: "discard", label: beforeRun ? "Discard it and run" : "Discard it", danger: true },
    { key: "place", label: beforeRun ? "Place it and run" : "Place it here", primary: true },
  ], "keep");
  if (answer === "keep") return false;
  if (answer === "place") session.editor.placePendingText();
  else session.editor.escape();
  return true;
}

export async function placeText(session: SchematicSession, kind: "comment" | "directive"): Promise<void> {
  if (!(await settlePendingText(session))) return;
  const r = await openTextDialog(kind === "directive" ? "SPICE directive" : "Comment", { text: "", kind, size: 2, just: "Left" }, true, sheetAssist(session));
  session.focusCanvas?.();
  if (!r || !r.text.trim()) return;
  session.editor.startPlaceText(r.text, r.kind, r.size, r.just);
  bringToPointer(session);
}

export async function placeSymbol(session: SchematicSession, name: string, attrs?: [string, string][]): Promise<void> {
  const found = await session.editor.startPlaceSymbol(name, attrs);
  if (!found) notify(`Symbol "${name}" was not found; placing a placeholder.`, { kind: "warn" });
  bringToPointer(session);
}

export async function placeAttributeWindow(session: SchematicSession): Promise<void> {
  const sel = session.editor.selection().filter((e) => e.kind === "symbol").pop();
  const inst = sel && session.schematic().symbols.find((s) => s.id === sel.id);
  if (!inst) {
    notify("Select a component first, then choose Attribute Window…", { duration: 2000 });
    return;
  }
  const id = await openAttributeWindowDialog(inst, await session.symbols.load(inst.name));
  session.focusCanvas?.();
  if (id === null) return;
  session.editor.startMoveWindow(inst.id, id, true);
}

/** New floats go to the last pointer position over the canvas, else the view's centre. */
export function bringToPointer(session: SchematicSession): void {
  const c = session.editor.cursorPoint();
  const v = session.view;
  session.editor.floatTo(c ?? v.toWorld(v.w / 2, v.h / 2));
}

export const symbolFile = bareName;

/**
 * What a sheet asks of the part dialogs, the part browser and the analysis
 * dialogs, which sit above the editor; the shell joins them (app/sheetFlows.ts).
 * Until then they do nothing.
 */
export const sheetHooks: {
  editSymbol: (session: SchematicSession, id: string, all: boolean, winId?: number) => Promise<void>;
  browseParts: (session: SchematicSession) => Promise<void>;
  configureAnalysis: (session: SchematicSession, t: TextItem) => Promise<void>;
  editStep: (session: SchematicSession, textId: string | null) => Promise<void>;
  lineStyleDialog: (initial: { style: number; width: "Normal" | "Wide" }) => Promise<{ style: number; width: "Normal" | "Wide" } | null>;
} = { editSymbol: async () => {}, browseParts: async () => {}, configureAnalysis: async () => {}, editStep: async () => {}, lineStyleDialog: async () => null };

/** Hooks the documents register: open any file, open a block's sheet as a child. Until then they do nothing. */
export const documentHooks: {
  openPath: (path: string) => void;
  openSheet: (path: string, o: { parent: SchematicSession; prefix: string; instId: string }) => void;
} = { openPath: () => {}, openSheet: () => {} };

/** The dialogs a sheet's document gives its session to edit parts, texts and labels. */
export function sheetFlows(session: () => SchematicSession): Pick<SessionHooks, "editSymbol" | "editText" | "editFlag"> {
  return {
    editSymbol: (id, alt, winId) => void sheetHooks.editSymbol(session(), id, alt, winId),
    editText: (id) => void editText(session(), id),
    editFlag: (id) => void editFlag(session(), id),
  };
}
/** Tells a session the flows its context menu offers: label a net, open a block's sheet or a symbol file. */
export function tellContextFlows(session: SchematicSession): void {
  session.hooksLabelNet = (id) => void labelNetOf(session, id);
  session.hooksOpenBlock = (id) => void openBlock(session, id, fileExists);
  session.hooksOpenSymbolFile = (path) => documentHooks.openPath(path);
}

/** The sheet of a hierarchical block: next to its symbol file, else next to this sheet. */
export async function blockSheetPath(session: SchematicSession, symId: string, exists: (p: string) => Promise<boolean>): Promise<string | null> {
  const inst = session.schematic().symbols.find((s) => s.id === symId);
  if (!inst) return null;
  const base = bareName(inst.name);
  const def = await session.symbols.load(inst.name);
  // The engine found the sheet the netlister runs, whatever its letter case.
  if (def?.sheet) return def.sheet;
  const folders: string[] = [];
  if (def?.source && !def.source.startsWith("builtin:")) folders.push(def.source.replace(/[\\/][^\\/]*$/, ""));
  const here = session.sheetFolder();
  if (here) folders.push(here);
  for (const f of folders) {
    const p = `${f}/${base}.asc`;
    if (await exists(p)) return p;
  }
  return null;
}

export async function openBlock(session: SchematicSession, symId: string, exists: (p: string) => Promise<boolean>, ownPrefix: string | null = null): Promise<void> {
  const inst = session.schematic().symbols.find((s) => s.id === symId);
  if (!inst) return;
  const path = await blockSheetPath(session, symId, exists);
  if (!path) {
    notify(`No schematic found for block "${inst.name}" (expected ${bareName(inst.name)}.asc next to the symbol or this sheet).`, { kind: "warn" });
    return;
  }
  const name = (getAttr(inst.attrs, "InstName") ?? "X1").toLowerCase();
  documentHooks.openSheet(path, { parent: session, prefix: ownPrefix ? `${ownPrefix}:${name}` : name, instId: symId });
}

const ANALYSIS_LINE = /^\s*\.(tran|ac|dc|op|noise|tf|four|fra|net)\b/i;

/** The first directive text holding an analysis line. */
export function analysisText(sch: SchematicRecord): TextItem | null {
  return sch.texts.find((t) => t.kind === "directive" && t.text.split("\n").some((l) => ANALYSIS_LINE.test(l))) ?? null;
}

const sortedUnique = (list: string[]) => [...new Set(list)].sort();

/** Sources, nets and parameters the analysis dialogs offer. */
export function dialogContext(sch: SchematicRecord, defOf: (name: string) => SymbolDef | null | undefined, nets: NetMap | null) {
  const sources = sch.symbols
    .filter((s) => {
      const def = defOf(s.name);
      const prefix = (def ? getAttr(def.attrs, "Prefix") : undefined) || (getAttr(s.attrs, "InstName") ?? "").charAt(0);
      return /^[vi]/i.test(prefix);
    })
    .map((s) => getAttr(s.attrs, "InstName") ?? "")
    .filter(Boolean);
  const netNames = [...sch.flags.map((f) => f.name), ...(nets ? [...nets.netItems.keys()] : [])];
  const params: string[] = [];
  for (const t of sch.texts) {
    if (t.kind !== "directive") continue;
    for (const line of t.text.split("\n")) {
      if (!/^\s*\.param\b/i.test(line)) continue;
      for (const m of line.matchAll(/([A-Za-z_][\w.]*)\s*=/g)) params.push(m[1]);
    }
  }
  return { sources: sortedUnique(sources), nets: sortedUnique(netNames), params: sortedUnique(params) };
}

/** Completions for SPICE text fields: parameters, nets with instance names, and models. */
export function textAssist(sch: SchematicRecord, defOf: (name: string) => SymbolDef | null | undefined, nets: NetMap | null) {
  const ctx = dialogContext(sch, defOf, nets);
  const models: string[] = [];
  for (const t of sch.texts) for (const m of t.text.matchAll(/\.(?:model|subckt)\s+(\S+)/gi)) models.push(m[1]);
  for (const s of sch.symbols) {
    const v = getAttr(s.attrs, "Value");
    if (v && /^[A-Za-z_][\w.-]*$/.test(v)) models.push(v);
  }
  const names = sch.symbols.map((s) => getAttr(s.attrs, "InstName") ?? "").filter(Boolean);
  return { params: ctx.params, nets: sortedUnique([...ctx.nets, ...names]), models: sortedUnique(models) };
}

/** Replaces the first line equal to `oldLine` in a text, or places the new line as a new directive. */
export function replaceDirectiveLine(session: SchematicSession, textId: string | null, oldLine: string | null, newLine: string): void {
  const sch = session.schematic();
  const t = textId ? sch.texts.find((x) => x.id === textId) : undefined;
  if (t && oldLine !== null) {
    const lines = t.text.split("\n");
    const i = lines.indexOf(oldLine);
    if (i >= 0) {
      lines[i] = newLine.trim();
      session.commit({ ...sch, texts: sch.texts.map((x) => (x.id === t.id ? { ...x, text: lines.join("\n") } : x)) }, "Edit directive");
      return;
    }
  }
  session.editor.startPlaceText(newLine.trim(), "directive", 2, "Left");
  bringToPointer(session);
}
