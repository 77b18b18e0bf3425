// What every open document has in common.
import type { FileFilter } from "../host/host";
import type { FileStamp } from "../host/fileStamp";
import { fileName } from "../host/paths";
import { ChangeEmitter } from "../settings/observable";

export type DocKind = "schematic" | "symbol" | "netlist" | "waveform";

let nextDoc = 0;

export abstract class EditorDocument {
  readonly id = `doc${++nextDoc}`;
  abstract readonly kind: DocKind;
  readonly changed = new ChangeEmitter();
  path: string | null = null;
  suggestedName: string | null = null;
  /** The design a generated document (results view, log, listing) was made from, when known. */
  designId: string | null = null;
  /** Title of a document without a path. */
  protected untitled = "Untitled";
  /** Names a document that has no path yet (an example shows its title until saved). */
  setUntitledTitle(title: string): void {
    this.untitled = title;
    this.changed.emit();
  }

  get context(): DocKind {
    return this.kind;
  }
  get title(): string {
    return this.path ? fileName(this.path) : this.untitled;
  }
  /** Nothing drawn or written in it yet. */
  get isBlank(): boolean {
    return false;
  }
  get isDirty(): boolean {
    return false;
  }
  get saveFilters(): FileFilter[] | undefined {
    return undefined;
  }
  get readOnly(): boolean {
    return false;
  }
  /** The stamp its file had when the data it shows were read, where the data carry one (results); see current.ts. */
  get dataStamp(): FileStamp | null | undefined {
    return undefined;
  }
  get isShippedLibraryFile(): Promise<boolean> {
    return Promise.resolve(false);
  }
  async save(_path: string): Promise<void> {
    throw new Error("This document can't be saved");
  }
  get statusText(): string {
    return "";
  }
  /** Per-kind figures for inspection (item or trace counts). */
  summary(): Record<string, unknown> {
    return {};
  }
  focus(): void {}
  /** Opens the document's find bar or steps through its matches; false when it has none. */
  find(_which: "open" | "next" | "previous"): boolean {
    return false;
  }
  endMode(): void {}
  dispose(): void {}
}
