// The four kinds of document. Their editors come later; until then each
// holds what it read and draws a stand-in view.
import { engineApi, type EngineDoc, type FileFilter, openWaveform, readFile } from "../host/host";
import { fileName } from "../host/paths";
import type { WaveDataset } from "../host/wave";
import { getAttr, type SchematicRecord } from "../schematic/records";
import { SchematicSession } from "../schematic/session";
import { detectEncoding } from "../netlist/encoding";
import { EditorDocument } from "./document";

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
abstract class DrawingDocument extends EditorDocument {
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
    this.session = SchematicSession.fromEngine(doc, { path: () => this.path, changed: () => this.changed.emit() });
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
    return this.session.statusText();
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
    const chosen = new Set(this.session.editor.selectedIds());
    return {
      ...super.summary(),
      symbols: s.symbols.length,
      wires: s.wires.length,
      labels: s.flags.map((f) => f.name),
      dataLabels: this.session.scene().dataflags.map((d) => d.text.text),
      // Where things are, what they show and how the view shows them, so a check can point at them.
      view: this.session.view.state(),
      paintMs: this.session.paintTimes.slice(),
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

export { SymbolDocument } from "../symbol/document";
import { SymbolDocument } from "../symbol/document";

/** Refuses bytes that are no text: empty files and files with NUL characters. */
export function checkText(bytes: Uint8Array): void {
  if (bytes.length === 0) throw new Error("the file is empty");
  const probe = bytes.subarray(0, 65536);
  // LTspice writes UTF-16LE sheets: there every other byte is zero, and a NUL is a zero code unit.
  if (detectEncoding(probe) === "utf-16le") {
    for (let i = probe[0] === 0xff && probe[1] === 0xfe ? 2 : 0; i + 1 < probe.length; i += 2) {
      if (probe[i] === 0 && probe[i + 1] === 0) throw new Error("it is not a text file");
    }
  } else if (probe.includes(0)) throw new Error("it is not a text file");
}

// Netlists and other SPICE text are edited by the netlist editor.
export { NetlistDocument } from "../netlist/document";

export class WaveformDocument extends EditorDocument {
  readonly kind = "waveform" as const;
  plotSettings: unknown = null;
  plotSettingsPath: string | null = null;
  constructor(
    public data: WaveDataset,
    path: string | null,
  ) {
    super();
    this.path = path;
  }
  get title(): string {
    return this.path ? fileName(this.path) : this.data.title || "Waveform";
  }
  /** Filled in by the waveform viewer. */
  static viewerSummary: ((doc: WaveformDocument) => Record<string, unknown>) | null = null;
  summary() {
    const base = { title: this.data.title, analysis: this.data.analysis, variables: this.data.variables.length, runs: this.data.runs.length, warnings: this.data.warnings ?? [] };
    return { ...base, ...(WaveformDocument.viewerSummary?.(this) ?? {}) };
  }
  static async open(path: string): Promise<WaveformDocument> {
    return new WaveformDocument(await openWaveform(path), path);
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

export async function openSymbolFile(path: string): Promise<SymbolDocument> {
  checkText(await readFile(path));
  return new SymbolDocument(await engineApi.readSymbolDoc(path), path);
}
