// Hierarchy commands and upkeep: block views of sheets, going up to the
// parent, block symbols generated from and kept in step with their sheets,
// sheets made for symbols, subcircuit export and the hierarchy checks.
import { registerCommands, type Command } from "../commands/registry";
import { choose } from "../dialogs/modal";
import { notify } from "../dialogs/toasts";
import * as files from "../documents/files";
import { SchematicDocument, openSchematicFile } from "../schematic/document";
import { type Workspace, workspace } from "../documents/workspace";
import { engineApi, fileExists, saveDialog, writeFile } from "../host/host";
import { fileName, replaceExt } from "../host/paths";
import { openStamped } from "../documents/current";
import { type Problem, registerDiagnosticRule, diagnosticRulesChanged } from "../schematic/diagnostics";
import { documentHooks } from "../schematic/flows";
import { type SchematicRecord, getAttr, isSheetBlock, schematicToDoc, symbolRecordToDoc } from "../schematic/records";
import type { SchematicSession } from "../schematic/session";
import { libraryConfig } from "../settings/settings";
import { hierarchyCommands } from "./commands";
import { SymbolDocument } from "./document";
import { blankBlockSymbol, blockProblems, generateBlockSymbol, sheetForSymbol, sheetInfo, sheetPorts, sheetProblems, stem, syncSymbolPins } from "./hierarchy";
import { symbolChecks } from "./model";
import { blockSheet, clearHierarchyCaches, openSymbolDoc, readSheet, readSymbol, sheetCandidates, symbolPinCache } from "./sheets";

const message = (e: unknown) => (e instanceof Error ? e.message : String(e));

/** The schematic document holding a session. */
function docOfSession(session: SchematicSession, ws: Workspace): SchematicDocument | null {
  return (ws.allDocs().find((d) => d instanceof SchematicDocument && d.session === session) as SchematicDocument | undefined) ?? null;
}

/** Opens a sheet as a view of one block instance, or activates the view already open. */
const opening = new Map<string, Promise<SchematicDocument | null>>();

/** Opens a sheet as a view of one block instance, or activates the view already open; a second ask while it opens (a double click) gets the same view. */
export async function openSheetView(path: string, o: { parent: SchematicSession; prefix: string; instId: string }, ws: Workspace = workspace): Promise<SchematicDocument | null> {
  const parent = docOfSession(o.parent, ws);
  if (!parent) return null;
  const open = ws.allDocs().find((d) => d instanceof SchematicDocument && d.block?.parentId === parent.id && d.block.instId === o.instId) as SchematicDocument | undefined;
  if (open) {
    ws.activate(open.id);
    return open;
  }
  const key = `${parent.id}\n${o.instId}`;
  const pending = opening.get(key);
  if (pending) return pending;
  const job = (async () => {
    try {
      // A block view is a document of the sheet's file: its stamp is taken as it is read.
      const { doc } = await openStamped(path, openSchematicFile);
      doc.block = { parentId: parent.id, prefix: o.prefix, instId: o.instId };
      ws.open(doc);
      return doc;
    } catch (e) {
      notify(`Couldn't open ${path}: ${message(e)}`, { kind: "error" });
      return null;
    } finally {
      opening.delete(key);
    }
  })();
  opening.set(key, job);
  return job;
}

/** The active schematic (not a symbol) that commands act on. */
function targetSchematic(): SchematicDocument | null {
  const d = workspace.targetDoc("schematic");
  return d instanceof SchematicDocument ? d : null;
}
function targetSymbol(): SymbolDocument | null {
  const d = workspace.activeDoc();
  return d instanceof SymbolDocument ? d : null;
}

export function upToParent(ws: Workspace = workspace): void {
  const d = ws.activeDoc();
  if (!(d instanceof SchematicDocument) || !d.block) return;
  if (ws.allDocs().some((x) => x.id === d.block!.parentId)) ws.activate(d.block.parentId);
}

/** Every open schematic re-reads its symbols (after a symbol file changed on disk). */
function reresolve(ws: Workspace = workspace): void {
  clearHierarchyCaches();
  for (const d of ws.allDocs()) if (d instanceof SchematicDocument) d.session.symbols.invalidate();
  diagnosticRulesChanged.emit();
}

async function writeSymbol(path: string, rec: SchematicRecord): Promise<void> {
  await engineApi.saveSymbolDoc(path, symbolRecordToDoc(rec));
}

/** Updates a symbol's pins from its sheet: in its open document as one change, else on disk. */
export async function syncSymbol(symbolPath: string, sheetPath: string, ws: Workspace = workspace): Promise<void> {
  try {
    const sheet = await readSheet(sheetPath);
    const open = openSymbolDoc(symbolPath);
    const rec = open ? open.record : await readSymbol(symbolPath);
    const next = syncSymbolPins(rec, sheet);
    if (!next) {
      notify(`${fileName(symbolPath)} already matches the sheet's ports.`, { kind: "info" });
      return;
    }
    if (open) {
      open.session.commit(next, "Update pins from sheet");
      ws.activate(open.id);
      notify(`Updated the pins of ${fileName(symbolPath)}; save it to apply.`, { kind: "success" });
      return;
    }
    await writeSymbol(symbolPath, next);
    reresolve(ws);
    notify(`Updated the pins of ${fileName(symbolPath)} to match ${fileName(sheetPath)}.`, { kind: "success" });
  } catch (e) {
    notify(`Couldn't update ${fileName(symbolPath)}: ${message(e)}`, { kind: "error" });
  }
}

async function generateAndOpen(doc: SchematicDocument, asy: string): Promise<boolean> {
  const name = stem(doc.path!);
  try {
    await writeSymbol(asy, generateBlockSymbol(doc.session.schematic(), name));
  } catch (e) {
    notify(`Couldn't write ${name}.asy: ${message(e)}`, { kind: "error" });
    return false;
  }
  reresolve();
  await files.openPath(asy);
  return true;
}

export async function syncBlockSymbol(doc: SchematicDocument): Promise<void> {
  if (!doc.path) return;
  const asy = replaceExt(doc.path, ".asy");
  if (await fileExists(asy)) return syncSymbol(asy, doc.path);
  const name = stem(doc.path);
  const r = await choose("Update symbol", `There is no ${name}.asy yet. Generate one from the sheet's ports?`, [{ key: "cancel", label: "Cancel" }, { key: "gen", label: "Generate symbol", primary: true }], "cancel");
  if (r === "gen") await generateAndOpen(doc, asy);
}

export async function newBlankSymbol(doc: SchematicDocument | null): Promise<void> {
  if (!doc?.path) {
    files.newSymbol();
    return;
  }
  const asy = replaceExt(doc.path, ".asy");
  const name = stem(doc.path);
  if (await fileExists(asy)) {
    await files.openPath(asy);
    notify(`${name}.asy already exists; opened it.`, { kind: "info" });
    return;
  }
  try {
    await writeSymbol(asy, blankBlockSymbol());
  } catch (e) {
    notify(`Couldn't write ${name}.asy: ${message(e)}`, { kind: "error" });
    return;
  }
  reresolve();
  await files.openPath(asy);
  notify(`Created ${name}.asy for this sheet. Add pins named like the sheet's ports.`, { kind: "success" });
}

export async function openSheetSymbol(doc: SchematicDocument): Promise<void> {
  if (!doc.path) {
    notify("Save the schematic first: a sheet's symbol is stored next to it, with the same name.", { kind: "info" });
    return;
  }
  const asy = replaceExt(doc.path, ".asy");
  if (await fileExists(asy)) {
    await files.openPath(asy);
    return;
  }
  const name = stem(doc.path);
  const n = sheetPorts(doc.session.schematic()).length;
  const tail = n
    ? ` (${n} ${n === 1 ? "pin" : "pins"})?`
    : "? The sheet has no ports yet (net labels marked as input, output or bidirectional), so the symbol will have no pins.";
  const r = await choose("Create sheet symbol", `There is no ${name}.asy next to this schematic. Create a block symbol for it from the sheet's ports${tail}`, [
    { key: "cancel", label: "Cancel" }, { key: "blank", label: "Blank symbol" }, { key: "create", label: "Create symbol", primary: true },
  ], "cancel");
  if (r === "blank") return newBlankSymbol(doc);
  if (r !== "create") return;
  if (/\s/.test(name)) notify("Sheet names used as blocks can't contain spaces; rename the schematic before using the symbol.", { kind: "warn", duration: 6000 });
  await generateAndOpen(doc, asy);
}

export async function createSheet(doc: SymbolDocument): Promise<void> {
  const sheet = doc.sheetPath;
  if (!sheet) {
    notify("Save the symbol first; its schematic is the .asc with the same name next to it.", { kind: "info" });
    return;
  }
  if (await fileExists(sheet)) {
    await files.openPath(sheet);
    return;
  }
  if ((doc.record.symbol?.type ?? "").toUpperCase() !== "BLOCK") {
    const r = await choose("Create schematic", "This is not a block symbol (SymbolType BLOCK), so parts using it are netlisted as a primitive or library subcircuit, not from a sheet. Create the sheet anyway?", [
      { key: "cancel", label: "Cancel" }, { key: "create", label: "Create sheet", primary: true },
    ], "cancel");
    if (r !== "create") return;
  }
  try {
    await engineApi.saveSchematic(sheet, schematicToDoc(sheetForSymbol(doc.record)).doc);
  } catch (e) {
    notify(`Couldn't write ${fileName(sheet)}: ${message(e)}`, { kind: "error" });
    return;
  }
  clearHierarchyCaches();
  await files.openPath(sheet);
  notify(`Created ${fileName(sheet)} with a port for each pin.`, { kind: "success" });
}

export async function openSheet(doc: SymbolDocument): Promise<void> {
  const sheet = doc.sheetPath;
  if (!sheet) {
    notify("Save the symbol first; its schematic is the .asc with the same name in the same folder.", { kind: "info" });
    return;
  }
  if (!(await fileExists(sheet))) {
    notify(`No schematic ${fileName(sheet)} next to this symbol.`, { kind: "warn" });
    return;
  }
  await files.openPath(sheet);
}

export async function exportSubckt(doc: SchematicDocument, ws: Workspace = workspace): Promise<void> {
  if (!doc.path) {
    notify("Save the schematic first: the subcircuit takes its name from the file.", { kind: "info" });
    return;
  }
  const name = stem(doc.path);
  let reply: { text?: string; diagnostics?: { message?: string }[] };
  try {
    reply = await engineApi.schematicSubckt(doc.path, doc.doc, name, libraryConfig());
  } catch (e) {
    notify(`Couldn't export ${name}: ${message(e)}`, { kind: "error" });
    return;
  }
  const target = await saveDialog({ title: "Export as Subcircuit", defaultPath: replaceExt(doc.path, ".sub"), filters: [{ name: "Subcircuit", extensions: ["sub", "lib", "inc"] }] });
  if (!target) return;
  const open = ws.findByPath(target);
  if (open?.isDirty) {
    const r = await choose("Export as Subcircuit", `${fileName(target)} is open with unsaved changes. Replace them with the exported subcircuit?`, [
      { key: "cancel", label: "Cancel" }, { key: "replace", label: "Replace", danger: true },
    ], "cancel");
    if (r !== "replace") return;
  }
  const text = reply.text ?? "";
  try {
    await writeFile(target, new TextEncoder().encode(text));
  } catch (e) {
    notify(`Couldn't write ${fileName(target)}: ${message(e)}`, { kind: "error" });
    return;
  }
  for (const d of reply.diagnostics ?? []) notify(String(d?.message ?? d), { kind: "warn", duration: 5000 });
  const asText = open as { setText?: (t: string) => void; markSaved?: () => void } | null;
  asText?.setText?.(text);
  asText?.markSaved?.();
  await files.openPath(target, ws);
  notify(`Exported ${name} as ${fileName(target)}`, { kind: "success" });
}

/** This sheet's path and, for a block view, the paths of the sheets it was opened from. */
function sheetChain(session: SchematicSession, ws: Workspace = workspace): string[] {
  const out: string[] = [];
  let d: SchematicDocument | null = docOfSession(session, ws);
  const own = session.filePath();
  if (own) out.push(own);
  for (let depth = 0; d?.block && depth < 12; depth++) {
    const parentId: string = d.block.parentId;
    d = (ws.allDocs().find((x) => x.id === parentId) as SchematicDocument | undefined) ?? null;
    if (d?.path) out.push(d.path);
  }
  return out;
}

/** The fix of a block or sheet problem: the symbol's pins updated from the sheet's ports. */
const updateSymbolFix = (symbolPath: string, sheetPath: string): Problem["fix"] => ({ label: "Update symbol", run: () => syncSymbol(symbolPath, sheetPath) });

/** Block and sheet checks of a schematic session. */
export function hierarchyProblems(session: SchematicSession): Problem[] {
  const out: Problem[] = [];
  const sch = session.schematic();
  const scene = session.scene();
  const folder = session.sheetFolder();
  const within = sheetChain(session);
  for (const ps of scene.symbols) {
    const def = ps.def;
    if (!def || !isSheetBlock(def)) continue;
    const name = stem(ps.inst.name);
    const inst = getAttr(ps.inst.attrs, "InstName") ?? name;
    const fromFile = !!def.source && !def.source.startsWith("builtin:");
    // The sheet the engine found (in any letter case) is the one the run uses.
    const sheet = blockSheet(def.sheet ? [def.sheet] : sheetCandidates(ps.inst.name, fromFile ? def.source : null, folder));
    const pins = def.pins.slice().sort((a, b) => a.order - b.order).map((p) => p.name);
    const b = ps.body;
    const fix = sheet && sheet !== "pending" ? updateSymbolFix(def.source, sheet.path) : undefined;
    for (const p of blockProblems(ps.inst.id, inst, name, pins, sheet, fromFile && !!fix, within)) {
      out.push({ key: p.key, kind: "hierarchy", severity: p.severity, message: p.message, ids: [ps.inst.id], at: b ? { x: b[2], y: b[1] } : { x: ps.inst.x, y: ps.inst.y }, ...(p.fix ? { fix } : {}) });
    }
  }
  const path = session.filePath();
  if (path) {
    const asy = replaceExt(path, ".asy");
    const own = symbolPinCache.get(asy);
    if (own && own.type === "BLOCK" && !own.prefix) {
      const info = sheetInfo(sch, path);
      const fix = updateSymbolFix(asy, path);
      for (const p of sheetProblems(stem(path), own.pins, info)) {
        const flag = p.key.startsWith("hier:sheetport:") ? sch.flags.find((f) => f.name === p.key.slice("hier:sheetport:".length)) : undefined;
        out.push({ key: p.key, kind: "hierarchy", severity: p.severity, message: p.message, ids: flag ? [flag.id] : [], at: flag ? { x: flag.x, y: flag.y } : null, fix });
      }
    }
  }
  return out;
}

const sameSet = (a: ReadonlySet<string>, b: ReadonlySet<string>) => a.size === b.size && [...a].every((x) => b.has(x));

/** An active block view shows the nets probed in the sheet it was opened from. */
export function shareProbes(ws: Workspace = workspace): void {
  const d = ws.activeDoc();
  if (!(d instanceof SchematicDocument) || !d.block) return;
  const parentId = d.block.parentId;
  const parent = ws.allDocs().find((x) => x.id === parentId);
  if (!(parent instanceof SchematicDocument)) return;
  const probed = parent.session.editor.probed;
  if (!sameSet(probed, d.session.editor.probed)) d.session.editor.setProbed(probed);
}

/** Re-runs the checks 300 ms after any open schematic's value changed, so blocks see their sheets' edits; block views share their parent's probes. */
export function watchSheetEdits(ws: Workspace = workspace): () => void {
  const seen = new Map<string, { value: unknown; off: () => void }>();
  let timer: ReturnType<typeof setTimeout> | null = null;
  const check = (d: SchematicDocument) => {
    const e = seen.get(d.id);
    const value = d.session.schematic();
    if (!e || e.value === value) return;
    e.value = value;
    if (timer) return;
    timer = setTimeout(() => {
      timer = null;
      diagnosticRulesChanged.emit();
    }, 300);
  };
  const sync = () => {
    const docs = ws.allDocs().filter((d): d is SchematicDocument => d instanceof SchematicDocument);
    for (const d of docs) if (!seen.has(d.id)) seen.set(d.id, { value: d.session.schematic(), off: d.changed.subscribe(() => check(d)) });
    for (const [id, e] of seen) if (!docs.some((d) => d.id === id)) {
      e.off();
      seen.delete(id);
    }
  };
  const upkeep = () => {
    sync();
    shareProbes(ws);
  };
  upkeep();
  const off = ws.changed.subscribe(upkeep);
  return () => {
    off();
    if (timer) clearTimeout(timer);
    for (const e of seen.values()) e.off();
  };
}

let installed = false;
/** Registers the hierarchy commands, block views and checks once. */
export function registerHierarchy(): () => void {
  const schCmd = (id: string, title: string, keywords: string, run: (d: SchematicDocument) => unknown, when: (d: SchematicDocument) => boolean = () => true): Command => ({
    id, title, category: "Hierarchy", context: "schematic", keywords,
    enabled: () => {
      const d = targetSchematic();
      return !!d && when(d);
    },
    run: () => {
      const d = targetSchematic();
      if (d && when(d)) return run(d);
    },
  });
  const symCmd = (id: string, title: string, keywords: string, run: (d: SymbolDocument) => unknown): Command => ({
    id, title, category: "Hierarchy", context: "symbol", keywords,
    enabled: () => !!targetSymbol(),
    run: () => {
      const d = targetSymbol();
      if (d) return run(d);
    },
  });
  if (!installed) {
    installed = true;
    hierarchyCommands.push(symCmd("sym.openSheet", "Open Schematic", "hierarchy sheet asc", openSheet));
  }
  const offs = [
    watchSheetEdits(),
    registerCommands([
      schCmd("sch.upToParent", "Up to Parent Sheet", "hierarchy parent back block level", () => upToParent(), (d) => !!d.block),
      schCmd("sch.syncBlockSymbol", "Update Symbol from Sheet Ports", "hierarchy block symbol pins ports sync", syncBlockSymbol, (d) => !!d.path),
      schCmd("sch.exportSubckt", "Export as Subcircuit…", "hierarchy subckt sub export model netlist", (d) => exportSubckt(d)),
      schCmd("sch.newBlankSymbol", "Create a New Blank Symbol", "hierarchy block symbol asy blank draw", newBlankSymbol),
      schCmd("sch.openSheetSymbol", "Open This Sheet's Symbol", "hierarchy block asy generate create symbol", openSheetSymbol),
      symCmd("sym.createSheet", "Create Schematic for This Symbol", "hierarchy sheet asc block create", createSheet),
    ]),
    registerDiagnosticRule((input) => hierarchyProblems(input.doc as SchematicSession), { symbolDocs: false }),
    registerDiagnosticRule((input) => symbolChecks(input.sch).map((c) => ({
      key: "sym:" + c.code, kind: "symbol-check", severity: c.severity, message: c.message, ids: c.id ? [c.id] : [], at: c.at ?? null,
    })), { symbolDocs: true }),
  ];
  documentHooks.openSheet = (path, o) => void openSheetView(path, o);
  documentHooks.openPath = (path) => void files.openPath(path);
  return () => offs.forEach((f) => f());
}

