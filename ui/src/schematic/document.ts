// The schematic document: an engine document drawn and edited by the
// schematic editor's session.
import { engineApi, type EngineDoc, type FileFilter, readFile } from "../host/host";
import { checkText } from "../host/encoding";
import { EMPTY_SCHEMATIC } from "../documents/demo";
import { EditorDocument } from "../documents/document";
import { registerDocumentKind } from "../documents/kinds";
import { getAttr, type SchematicRecord } from "./records";
import { sheetStatusText } from "./diagnostics";
import { sheetFlows, tellContextFlows } from "./flows";
import { SchematicSession } from "./session";

const counters = { schematic: 0 };

/** Counts the items of an engine schematic or symbol document by type. */
export function itemCounts(doc: EngineDoc): Record<string, number> {
  const counts: Record<string, number> = {};
  const items = Array.isArray(doc.items) ? (doc.items as { type?: unknown }[]) : [];
  for (const item of items) {
    const t = typeof item?.type === "string" ? item.type : "unknown";
    counts[t] = (counts[t] ?? 0) + 1;
  }
  return counts;
}

/** Schematics and symbols: an engine document drawn by its editor. */
export abstract class DrawingDocument extends EditorDocument {
  constructor(
    protected opened: EngineDoc,
    path: string | null,
    untitled: string,
  ) {
    super();
    this.path = path;
    if (!path) this.untitled = untitled;
  }
  /** The document in the engine's form as it stands now. */
  get doc(): EngineDoc {
    return this.opened;
  }
  get isShippedLibraryFile(): Promise<boolean> {
    return this.path ? engineApi.isShippedLibrary(this.path) : Promise.resolve(false);
  }
  get itemCount(): number {
    return Array.isArray(this.doc.items) ? this.doc.items.length : 0;
  }
  get isBlank(): boolean {
    return this.itemCount === 0;
  }
  protected abstract write(path: string): Promise<void>;
  async save(path: string): Promise<void> {
    await this.write(path);
    this.path = path;
    this.changed.emit();
  }
  summary() {
    return { items: this.itemCount, counts: itemCounts(this.doc) };
  }
}

export class SchematicDocument extends DrawingDocument {
  readonly kind = "schematic" as const;
  /** The editor's state: value, history, symbols, view and tools. */
  readonly session: SchematicSession;
  /** A sheet opened as a view of one block instance: the document it was opened from and the instance. */
  block: { parentId: string; prefix: string; instId: string } | null = null;
  constructor(doc: EngineDoc | null, path: string | null) {
    super(doc ?? {}, path, path ? "" : `Draft${++counters.schematic}.asc`);
    this.session = SchematicSession.fromEngine(doc, { path: () => this.path, changed: () => this.changed.emit(), subSheet: () => !!this.block, ...sheetFlows(() => this.session) });
    tellContextFlows(this.session);
  }
  get doc(): EngineDoc {
    return this.session.engineDoc();
  }
  get title(): string {
    return this.block ? `${super.title} [${this.block.prefix.toUpperCase()}]` : super.title;
  }
  get saveFilters(): FileFilter[] {
    return [{ name: "LTspice schematic", extensions: ["asc"] }];
  }
  get isDirty(): boolean {
    return this.session.isDirty;
  }
  get statusText(): string {
    return sheetStatusText(this.session);
  }
  protected write(path: string): Promise<void> {
    return engineApi.saveSchematic(path, this.doc);
  }
  async save(path: string): Promise<void> {
    await super.save(path);
    this.session.saved();
  }
  summary() {
    const s = this.session.schematic();
    const inst = (sym: SchematicRecord["symbols"][number]) => getAttr(sym.attrs, "InstName") ?? "";
    const chosen = this.session.editor.selectedSet();
    return {
      ...super.summary(),
      symbols: s.symbols.length,
      wires: s.wires.length,
      labels: s.flags.map((f) => f.name),
      dataLabels: this.session.scene().dataflags.map((d) => d.text.text),
      // Where things are, what they show and how the view shows them, so a check can point at them.
      view: this.session.view.state(),
      paintMs: this.session.paintTimes.slice(),
      probed: [...this.session.editor.probed],
      // Probing with the run's net names known: a click plots at once.
      probing: !!this.session.probeNets(),
      highlighted: s.wires.filter((w) => this.session.editor.highlighted?.has(w.id)).map((w) => `wire ${w.x1},${w.y1},${w.x2},${w.y2}`),
      parts: s.symbols.map((sym) => ({ symbol: sym.name, name: sym.name, inst: getAttr(sym.attrs, "InstName") ?? null, value: getAttr(sym.attrs, "Value") ?? null, x: sym.x, y: sym.y, orient: sym.orient })),
      wireEnds: s.wires.map((w) => [w.x1, w.y1, w.x2, w.y2]),
      selected: [...s.symbols.filter((x) => chosen.has(x.id)).map(inst), ...s.wires.filter((w) => chosen.has(w.id)).map((w) => `wire ${w.x1},${w.y1},${w.x2},${w.y2}`)],
    };
  }
  endMode(): void {
    this.session.editor.cancelPress();
  }
  focus(): void {
    this.session.focusCanvas?.();
  }
  find(which: "open" | "next" | "previous"): boolean {
    if (which === "open") this.session.openFind();
    else this.session.findStep(which === "next" ? 1 : -1);
    return true;
  }
  dispose(): void {
    this.session.dispose();
  }
}

// Lets the page answer between the long steps of opening a large sheet.
const breathe = () => new Promise<void>((resolve) => setTimeout(resolve, 0));

export async function openSchematicFile(path: string): Promise<SchematicDocument> {
  checkText(await readFile(path));
  const doc = await engineApi.openSchematic(path);
  await breathe();
  const opened = new SchematicDocument(doc, path);
  await breathe();
  return opened;
}

registerDocumentKind({
  kind: "schematic",
  extensions: [".asc"],
  open: openSchematicFile,
  create: async (text = EMPTY_SCHEMATIC) => new SchematicDocument(await engineApi.parseSchematic(text), null),
});

declare module "../documents/kinds" {
  interface DocumentTypes {
    schematic: SchematicDocument;
  }
}

/** The sheet a block view belongs to: up through the views it was opened from, to the one that is no block. */
export function topSheetOf(doc: SchematicDocument, docs: ReadonlyMap<string, unknown>): SchematicDocument {
  let d = doc;
  // Bounded, so a view whose parents were ever chained in a loop cannot hang the page.
  for (let depth = 0; d.block && depth < 64; depth++) {
    const up = docs.get(d.block.parentId);
    if (!(up instanceof SchematicDocument)) break;
    d = up;
  }
  return d;
}
