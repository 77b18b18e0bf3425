// A symbol file open for editing: a schematic session over the symbol record,
// with the symbol editor's commit rules and its own clipboard.
import { EditorDocument } from "../documents/document";
import { registerDocumentKind } from "../documents/kinds";
import { type Workspace, workspace } from "../documents/workspace";
import { checkText } from "../host/encoding";
import { type EngineDoc, type FileFilter, engineApi, readFile } from "../host/host";
import { dirName, fileName, replaceExt } from "../host/paths";
import { type SchematicRecord, emptySymbol, symbolRecordFromDoc } from "../schematic/records";
import { sheetStatusText } from "../schematic/diagnostics";
import { tellContextFlows } from "../schematic/flows";
import { SchematicSession } from "../schematic/session";
import { type SymbolEditState, initialEditState, nextDraftName, normalizeCommit } from "./model";

/** Hooks the symbol editor's dialogs install (kept out of this module so it stays testable). */
export const symbolDialogs: {
  editPin?(doc: SymbolDocument, id: string): void;
  editText?(doc: SymbolDocument, id: string): void;
} = {};

/** After a symbol is written every open schematic (not symbol) drops its cached bodies and redraws. */
export function dropSchematicSymbolCaches(ws: Workspace = workspace): void {
  for (const d of ws.allDocs()) {
    const s = (d as { session?: SchematicSession }).session;
    if (d.kind === "schematic" && s) s.symbols.invalidate();
  }
}

export class SymbolDocument extends EditorDocument {
  readonly kind = "symbol" as const;
  readonly session: SchematicSession;
  readonly edit: SymbolEditState = initialEditState();

  constructor(doc: EngineDoc | null, path: string | null) {
    super();
    this.path = path;
    if (!path) this.untitled = nextDraftName();
    const rec: SchematicRecord = doc && Array.isArray(doc.items) ? symbolRecordFromDoc(doc) : emptySymbol();
    for (const d of rec.file?.diagnostics ?? []) console.warn(`${this.title}: ${d}`);
    this.session = new SchematicSession(rec, {
      path: () => this.path,
      changed: () => this.changed.emit(),
      normalize: (prev, next) => normalizeCommit(prev, next, this.edit, this.session?.editor.modeKind() === "draw"),
      editFlag: (id) => symbolDialogs.editPin?.(this, id),
      editText: (id) => symbolDialogs.editText?.(this, id),
      editSymbol: () => {},
    });
    tellContextFlows(this.session);
    // Pins are flags and attribute windows texts to the editor; the status names them as what they are here.
    this.session.editor.modeLabelHook = (m) => {
      if (m.kind !== "place") return null;
      if (m.spec.kind === "flag") return `Place pin ${m.spec.name}`.trim();
      return m.spec.kind === "text" && this.edit.pendingWindow ? "Place attribute window" : null;
    };
  }
  get doc(): EngineDoc {
    return this.session.engineDoc();
  }
  get record(): SchematicRecord {
    return this.session.schematic();
  }
  /** The file name without `.asy`: the name a placed instance uses. */
  get symbolName(): string {
    return this.title.replace(/\.asy$/i, "");
  }
  /** The sheet of the same name beside the symbol. */
  get sheetPath(): string | null {
    return this.path ? replaceExt(this.path, ".asc") : null;
  }
  get folder(): string | null {
    return this.path ? dirName(this.path) : null;
  }
  get saveFilters(): FileFilter[] {
    return [{ name: "LTspice symbol", extensions: ["asy"] }];
  }
  get isShippedLibraryFile(): Promise<boolean> {
    return this.path ? engineApi.isShippedLibrary(this.path) : Promise.resolve(false);
  }
  get isDirty(): boolean {
    return this.session.isDirty;
  }
  get statusText(): string {
    return sheetStatusText(this.session);
  }
  async save(path: string): Promise<void> {
    await engineApi.saveSymbolDoc(path, this.doc);
    this.path = path;
    this.session.saved();
    dropSchematicSymbolCaches();
    this.changed.emit();
  }
  summary() {
    const r = this.record;
    const selected = this.session.editor.selectedSet();
    return {
      items: r.flags.length + r.texts.length + r.shapes.length, pins: r.flags.map((f) => f.name), type: r.symbol?.type ?? "", file: this.path ? fileName(this.path) : this.title,
      // Where pins sit on the sheet and how the view maps the sheet onto the canvas, so a check can point at them.
      pinsAt: r.flags.map((f) => ({ name: f.name, x: f.x, y: f.y, order: f.pin?.order ?? 0, selected: selected.has(f.id) })),
      view: this.session.view.state(),
      mode: this.session.editor.modeKind(),
    };
  }
  endMode(): void {
    this.session.editor.cancelPress();
  }
  focus(): void {
    this.session.focusCanvas?.();
  }
  dispose(): void {
    this.session.dispose();
  }
}

export async function openSymbolFile(path: string): Promise<SymbolDocument> {
  checkText(await readFile(path));
  return new SymbolDocument(await engineApi.readSymbolDoc(path), path);
}

registerDocumentKind({ kind: "symbol", extensions: [".asy"], open: openSymbolFile, create: () => new SymbolDocument(null, null) });

declare module "../documents/kinds" {
  interface DocumentTypes {
    symbol: SymbolDocument;
  }
}
