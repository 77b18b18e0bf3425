// The netlist document: SPICE text in a code editor that keeps the file's
// encoding and line ends, checked live by the engine.
import { Compartment, EditorState, Text, type Extension, type StateEffect, type Transaction, type TransactionSpec } from "@codemirror/state";
import {
  crosshairCursor,
  drawSelection,
  EditorView,
  highlightActiveLine,
  highlightActiveLineGutter,
  highlightSpecialChars,
  keymap,
  lineNumbers,
  rectangularSelection,
} from "@codemirror/view";
import { choose } from "../dialogs/modal";
import { notify } from "../dialogs/toasts";
import { NEW_NETLIST } from "../documents/demo";
import { EditorDocument } from "../documents/document";
import { registerDocumentKind } from "../documents/kinds";
import { engineApi, type FileFilter, readFile, writeFile } from "../host/host";
import { extName } from "../host/paths";
import { IdleTask } from "../settings/idle";
import { ChangeEmitter, ValueStore } from "../settings/observable";
import { libraryConfig, settings, type Settings } from "../settings/settings";
import { editingKeys } from "./editing";
import { completionAndHover, hoverOnly } from "./completionUi";
import { cutLongLines, MAX_SHOWN_LINE } from "./longLines";
import { decodeText, encodeText, toLineFeeds, type Encoding } from "../host/encoding";
import { historyField, redo, undo } from "./history";
import { spiceLanguage } from "./language";
import { lintExtension, setDiagnostics, type CheckDiagnostic } from "./lint";
import { innermostSubckt, logicalStatements, netlistOutline, subcktRanges, type OutlineItem, type SubcktRange } from "./navigation";
import { findNext, openSearch, searchExtension, searchKeys } from "./search";
import { sectionSignDecorations } from "./sections";

const LIBRARY_EXT = new Set([".lib", ".sub", ".mod", ".inc"]);
export const CHECK_DELAY_MS = 350;
/** How long typing pauses before the panels that follow the document draw again. */
export const SETTLE_DELAY_MS = 200;

let untitledCount = 0;

/** The netlist text-size offset: one value for every netlist editor, not stored. */
export const netlistZoom = new ValueStore(0);

export interface NetlistOptions {
  readOnly?: boolean;
  library?: boolean;
  name?: string;
  encoding?: Encoding;
  eol?: "\n" | "\r\n";
  /** A UTF-16LE file that began with a byte-order mark. */
  bom?: boolean;
  /** Decoding needed replacement characters: the first save asks first. */
  replaced?: boolean;
}

/** Editor extensions the document adds (completion, links, menus), set by their modules. */
const extraExtensions: ((doc: NetlistDocument) => Extension)[] = [];
export function addNetlistExtension(make: (doc: NetlistDocument) => Extension): void {
  extraExtensions.push(make);
}

/** Engine wrappers for netlists. */
export const netlistEngine = {
  check: (path: string | null, text: string, library: boolean): Promise<CheckDiagnostic[]> =>
    engineApi.netlistCheck(path, text, library, libraryConfig()),
  subckts: (a: { path: string | null; text: string | null }) => engineApi.netlistSubckts(a.path, a.text),
  resolve: (path: string | null, file: string, lib: boolean) =>
    engineApi.netlistResolve(path, file, lib, libraryConfig()),
};

export type { SubcktInfo } from "../host/engineContract";

function preferences(s: Settings, zoom: number): Extension {
  const size = Math.min(48, Math.max(6, (s.netlistFontSize || 13) + zoom));
  return [
    EditorState.tabSize.of(s.netlistTabWidth || 8),
    s.netlistWrap ? EditorView.lineWrapping : [],
    EditorView.theme({ "&": { fontSize: `${size}px` } }),
  ];
}

const editorTheme = EditorView.theme({
  "&": { backgroundColor: "var(--sch-bg)", color: "var(--fg-0)", height: "100%" },
  ".cm-scroller": { fontFamily: "var(--font-mono)", lineHeight: "1.6" },
  ".cm-content": { padding: "8px 0", caretColor: "var(--accent)" },
  ".cm-cursor, .cm-dropCursor": { borderLeft: "2px solid var(--accent)" },
  ".cm-gutters": { backgroundColor: "var(--bg-1)", color: "var(--fg-2)", borderRight: "1px solid var(--border)" },
  ".cm-activeLine": { backgroundColor: "color-mix(in srgb, var(--accent) 6%, transparent)" },
  ".cm-activeLineGutter": { backgroundColor: "color-mix(in srgb, var(--accent) 10%, transparent)" },
  "&.cm-focused .cm-selectionBackground, .cm-selectionBackground, ::selection": {
    backgroundColor: "color-mix(in srgb, var(--accent) 28%, transparent) !important",
  },
  ".cm-panels": { backgroundColor: "var(--bg-1)", color: "var(--fg-0)", borderBottom: "1px solid var(--border)" },
  ".cm-panels input, .cm-panels button": {
    background: "var(--bg-2)",
    color: "var(--fg-0)",
    border: "1px solid var(--border)",
    borderRadius: "4px",
  },
  ".cm-tooltip": { backgroundColor: "var(--bg-1)", color: "var(--fg-0)", border: "1px solid var(--border)", borderRadius: "4px" },
});

/** A netlist file read as a tab shows it. */
export interface NetlistFile {
  /** Line feeds only, long lines cut. */
  text: string;
  /** The whole text, line feeds only: `text` itself unless a line was cut. */
  whole: string;
  /** How many lines were cut. */
  cut: number;
  encoding: Encoding;
  eol: "\n" | "\r\n";
  bom: boolean;
  replaced: boolean;
}

/** Reads a netlist file the way opening it does: decoded, long lines cut. */
export async function readNetlistFile(path: string): Promise<NetlistFile> {
  const d = decodeText(await readFile(path));
  const shown = cutLongLines(d.text);
  const text = toLineFeeds(shown.text);
  return { text, whole: shown.cut ? toLineFeeds(d.text) : text, cut: shown.cut, encoding: d.encoding, eol: d.eol, bom: d.bom, replaced: d.replaced };
}

/** Tells what a read of the file shows differently from its bytes. */
function tellShown(title: string, cut: number, replaced: boolean, how: "opens" | "reloads"): void {
  if (cut) {
    notify(`${title} has ${cut === 1 ? "a line" : `${cut} lines`} of more than ${MAX_SHOWN_LINE.toLocaleString("en")} characters, shown cut: the file ${how} read-only.`, { kind: "warn", duration: 8000 });
  }
  if (replaced) {
    notify(`${title} has bytes that fit no text encoding; they show as �. Saving would replace them, so Save asks first.`, {
      kind: "warn",
      duration: 8000,
    });
  }
}

const readOnlyFlags = (editable: boolean): Extension => [EditorState.readOnly.of(!editable), EditorView.editable.of(true)];

/** What the panels show of a text beyond the text itself, worked out once per text. */
interface Analysis {
  doc: Text;
  outline: OutlineItem[];
  subckts: SubcktRange[];
  // Compared to tell whether a new text changed what the panels show.
  key: string;
}

export class NetlistDocument extends EditorDocument {
  readonly kind = "netlist" as const;
  readonly isLibrary: boolean;
  // How the file is written; a reload takes them from the file again.
  private fileEncoding: Encoding;
  private fileEol: "\n" | "\r\n";
  private fileBom: boolean;
  private replaced: boolean;
  private readonlyDoc: boolean;
  private name: string | null;
  private state: EditorState;
  private editor: EditorView | null = null;
  private savedDoc: Text;
  private dirtyFor: { doc: Text; dirty: boolean } | null = null;
  private textCache: string | null = null;
  // Typing tells the panels once it pauses; the outline and the subcircuit
  // ranges are worked out then, in an idle moment, never per key.
  private settle = new IdleTask(() => {
    this.analyse();
    this.changed.emit();
  }, SETTLE_DELAY_MS);
  private reanalyse = new IdleTask(() => {
    if (this.analyse()) this.changed.emit();
  }, SETTLE_DELAY_MS);
  private analysis: Analysis | null = null;
  private checkTask = new IdleTask(() => void this.relint(), CHECK_DELAY_MS);
  private checkSeq = 0;
  private unsubscribe: (() => void)[] = [];
  private prefs = new Compartment();
  // What differs between an editable text and a read-only one.
  private completion = new Compartment();
  private sections = new Compartment();
  private readOnlyFlag = new Compartment();
  lint: CheckDiagnostic[] = [];
  readonly lintChanged = new ChangeEmitter();
  /**
   * Told on every keystroke and cursor move (the status bar's line and
   * column). `changed` is told at once only when what the panels show
   * changes (edited or not, line count, an edit other than typing); for
   * plain typing it is told once the typing pauses, so a long file costs
   * the panels nothing per key.
   */
  readonly edited = new ChangeEmitter();
  cursor = { line: 1, col: 1 };

  constructor(text: string, path: string | null, options: NetlistOptions = {}) {
    super();
    this.path = path;
    this.readonlyDoc = !!options.readOnly;
    this.name = options.name ?? null;
    if (!path && !options.name) this.untitled = `Untitled${++untitledCount}.cir`;
    this.isLibrary = this.readonlyDoc ? false : (options.library ?? (!!path && LIBRARY_EXT.has(extName(path))));
    this.fileEncoding = options.encoding ?? "windows-1252";
    this.fileEol = options.eol ?? "\n";
    this.fileBom = !!options.bom;
    this.replaced = !!options.replaced;
    const clean = toLineFeeds(text);
    // A netlist made from nothing was never loaded: its text is unsaved.
    this.state = EditorState.create({ doc: clean, extensions: this.extensions() });
    this.savedDoc = path || options.name ? this.state.doc : Text.empty;
  }

  static async open(path: string, options: NetlistOptions = {}): Promise<NetlistDocument> {
    const f = await readNetlistFile(path);
    const doc = new NetlistDocument(f.text, path, { ...options, readOnly: options.readOnly || f.cut > 0, encoding: f.encoding, eol: f.eol, bom: f.bom, replaced: f.replaced });
    tellShown(doc.title, f.cut, f.replaced, "opens");
    // Checked once as it opens, so the problems of a file show before any
    // edit; after the check delay, as an edit is, so a large text is drawn
    // before it is flattened and sent.
    doc.checkSoon();
    return doc;
  }

  // ---- text and state ----

  get encoding(): Encoding {
    return this.fileEncoding;
  }
  get eol(): "\n" | "\r\n" {
    return this.fileEol;
  }
  get bom(): boolean {
    return this.fileBom;
  }

  get editorState(): EditorState {
    return this.editor?.state ?? this.state;
  }
  get text(): string {
    if (this.textCache === null) this.textCache = this.editorState.doc.toString();
    return this.textCache;
  }
  get title(): string {
    return this.name ?? super.title;
  }
  get readOnly(): boolean {
    return this.readonlyDoc;
  }
  get isDirty(): boolean {
    if (this.readonlyDoc) return false;
    // Compared without flattening the text: a keystroke changes the length,
    // and equal lengths compare chunk by chunk once per text.
    const doc = this.editorState.doc;
    if (this.dirtyFor?.doc !== doc) {
      const saved = this.savedDoc;
      this.dirtyFor = { doc, dirty: doc !== saved && (doc.length !== saved.length || !doc.eq(saved)) };
    }
    return this.dirtyFor.dirty;
  }
  hasTitle(): boolean {
    return !this.isLibrary;
  }
  get isLog(): boolean {
    return !!this.path && extName(this.path) === ".log";
  }
  get saveFilters(): FileFilter[] | undefined {
    if (this.readonlyDoc) return undefined;
    if (this.isLibrary) return [{ name: "Model library", extensions: ["lib", "sub", "mod", "inc"] }];
    return [{ name: "SPICE netlist", extensions: ["cir", "net", "sp", "spice", "txt"] }];
  }

  /** Applies a transaction to the view, or to the held state while there is none. */
  dispatch(...specs: TransactionSpec[]): void {
    if (this.editor) this.editor.dispatch(...specs);
    else {
      const tr = this.state.update(...specs);
      this.afterUpdate(tr.state, this.state, [tr]);
    }
  }

  setText(text: string, asSaved = this.readonlyDoc): void {
    const clean = toLineFeeds(text);
    if (clean !== this.text) {
      const s = this.editorState;
      this.dispatch({ changes: { from: 0, to: s.doc.length, insert: clean }, selection: { anchor: Math.min(s.selection.main.head, clean.length) } });
    }
    if (asSaved) {
      this.markSaved();
      this.changed.emit();
    }
  }

  /**
   * Takes the file again as it now reads (it changed on disk), as opening it
   * would show it: its encoding and line ends, and read-only once a line of
   * it is cut, so a save never writes the cut text over the whole one.
   */
  reload(f: NetlistFile): void {
    const cutNow = f.cut > 0 && !this.readonlyDoc;
    const replacedNow = f.replaced && !this.replaced;
    this.fileEncoding = f.encoding;
    this.fileEol = f.eol;
    this.fileBom = f.bom;
    this.replaced = f.replaced;
    if (cutNow) this.makeReadOnly();
    this.setText(f.text, true);
    tellShown(this.title, cutNow ? f.cut : 0, replacedNow, "reloads");
  }

  private makeReadOnly(): void {
    this.readonlyDoc = true;
    // A read-only text is not checked: a check on its way is dropped.
    this.checkTask.cancel();
    this.checkSeq++;
    this.dispatch({
      effects: [this.completion.reconfigure(hoverOnly()), this.sections.reconfigure(sectionSignDecorations(true)), this.readOnlyFlag.reconfigure(readOnlyFlags(false))],
    });
    this.setLint([]);
  }

  private markSaved(): void {
    this.savedDoc = this.editorState.doc;
    this.dirtyFor = null;
  }

  private afterUpdate(next: EditorState, prev: EditorState, trs: readonly Transaction[]): void {
    this.state = next;
    const docChanged = next.doc !== prev.doc;
    if (docChanged) this.textCache = null;
    if (docChanged || !next.selection.eq(prev.selection)) {
      const head = next.selection.main.head;
      const line = next.doc.lineAt(head);
      this.cursor = { line: line.number, col: head - line.from + 1 };
      this.edited.emit();
      const wasDirty = this.dirtyFor?.doc === prev.doc ? this.dirtyFor.dirty : null;
      const typing = trs.every((tr) => !tr.docChanged || tr.isUserEvent("input") || tr.isUserEvent("delete"));
      const dirty = this.isDirty;
      if (typing && wasDirty === dirty && next.doc.lines === prev.doc.lines) this.settleSoon();
      else this.changedNow();
    }
    if (docChanged) this.checkSoon();
  }

  private settleSoon(): void {
    this.reanalyse.cancel();
    this.settle.schedule();
  }
  private changedNow(): void {
    this.settle.cancel();
    this.changed.emit();
    // The panels drew the last outline; the one of this text follows when idle.
    if (this.analysis && this.analysis.doc !== this.editorState.doc) this.reanalyse.schedule();
  }

  private extensions(): Extension[] {
    const editable = !this.readonlyDoc;
    return [
      lineNumbers(),
      highlightActiveLineGutter(),
      highlightSpecialChars(),
      historyField,
      drawSelection(),
      EditorState.allowMultipleSelections.of(true),
      rectangularSelection(),
      crosshairCursor(),
      highlightActiveLine(),
      searchExtension(),
      keymap.of([...searchKeys, ...editingKeys]),
      spiceLanguage(),
      this.completion.of(editable ? completionAndHover() : hoverOnly()),
      lintExtension(),
      this.sections.of(sectionSignDecorations(!editable)),
      editorTheme,
      this.prefs.of(preferences(settings.get(), netlistZoom.get())),
      this.readOnlyFlag.of(readOnlyFlags(editable)),
      ...extraExtensions.map((make) => make(this)),
    ];
  }

  // ---- the view ----

  /** The editor view, made on first use. */
  get view(): EditorView {
    if (!this.editor) {
      const parent = document.createElement("div");
      parent.className = "vm-netlist-host";
      this.editor = new EditorView({
        state: this.state,
        parent,
        dispatchTransactions: (trs, view) => {
          const prev = view.state;
          view.update(trs);
          this.afterUpdate(view.state, prev, trs);
        },
      });
      const apply = () => this.editor?.dispatch({ effects: this.prefs.reconfigure(preferences(settings.get(), netlistZoom.get())) });
      let last = settings.get();
      this.unsubscribe.push(
        settings.subscribe(() => {
          const s = settings.get();
          if (s.netlistFontSize !== last.netlistFontSize || s.netlistTabWidth !== last.netlistTabWidth || s.netlistWrap !== last.netlistWrap) apply();
          last = s;
        }),
        netlistZoom.subscribe(apply),
      );
    }
    return this.editor;
  }
  get hasView(): boolean {
    return !!this.editor;
  }

  focus(): void {
    this.editor?.focus();
  }
  undo(): boolean {
    return undo(this.view);
  }
  redo(): boolean {
    return redo(this.view);
  }
  find(which: "open" | "next" | "previous" = "open"): boolean {
    if (which === "open") openSearch(this.view);
    else findNext(this.view, which === "next");
    return true;
  }
  findNext(direction: number): void {
    findNext(this.view, direction === 1);
  }
  lineCount(): number {
    return this.editorState.doc.lines;
  }
  cursorLine(): number {
    return this.editorState.doc.lineAt(this.editorState.selection.main.head).number;
  }
  gotoLine(n: number): void {
    const doc = this.editorState.doc;
    const line = doc.line(Math.min(Math.max(1, Math.trunc(n) || 1), doc.lines));
    this.dispatch({ selection: { anchor: line.from }, scrollIntoView: true });
    if (this.editor) this.editor.focus();
  }
  /** Replaces lines first..last (clamped) by text; the cursor goes after it. */
  replaceLines(first: number, last: number, text: string): void {
    const doc = this.editorState.doc;
    const a = doc.line(Math.min(Math.max(1, first), doc.lines));
    const b = doc.line(Math.min(Math.max(first, last), doc.lines));
    this.dispatch({ changes: { from: a.from, to: b.to, insert: text }, selection: { anchor: a.from + text.length }, scrollIntoView: true });
  }
  insertLineAfter(line: number, text: string): void {
    const doc = this.editorState.doc;
    const l = doc.line(Math.min(Math.max(1, line), doc.lines));
    this.dispatch({ changes: { from: l.to, insert: "\n" + text }, selection: { anchor: l.to + 1 + text.length }, scrollIntoView: true });
  }

  get statusText(): string {
    let s = `Ln ${this.cursor.line}, Col ${this.cursor.col}`;
    if (this.readonlyDoc) s += " · read-only";
    else if (this.isLibrary) s += " · model library";
    const errors = this.lint.filter((d) => d.severity === "error").length;
    const warnings = this.lint.filter((d) => d.severity === "warning").length;
    if (errors || warnings) s += ` · ${errors} ${errors === 1 ? "error" : "errors"}, ${warnings} ${warnings === 1 ? "warning" : "warnings"}`;
    return s;
  }

  // ---- live check ----

  private get checks(): boolean {
    return !this.readonlyDoc && !this.isLog;
  }

  /**
   * Runs the live check after the check delay: the text is flattened and
   * sent in an idle moment then, off the path from a key to its character.
   */
  checkSoon(): void {
    if (this.checks) this.checkTask.schedule();
  }

  /** Runs the live check now; a reply for a text that has changed since is dropped. */
  async relint(): Promise<void> {
    if (!this.checks) return;
    const seq = ++this.checkSeq;
    const doc = this.editorState.doc;
    const text = this.text;
    let result: CheckDiagnostic[];
    try {
      const reply = await netlistEngine.check(this.path, text, this.isLibrary);
      result = Array.isArray(reply) ? reply : [];
    } catch (e) {
      result = [{ severity: "note", code: "check", message: `The live check couldn't run: ${e instanceof Error ? e.message : String(e)}` }];
    }
    // Compared by document, not by flattening the new text again.
    if (seq !== this.checkSeq || doc !== this.editorState.doc) return;
    this.setLint(result);
  }

  setLint(list: CheckDiagnostic[]): void {
    const old = this.lint;
    this.lint = list;
    this.dispatch({ effects: setDiagnostics.of(list) as StateEffect<unknown> });
    const differs = old.length !== list.length || old.some((d, i) => d.message !== list[i].message || d.line !== list[i].line);
    if (differs) {
      this.lintChanged.emit();
      this.changed.emit();
    }
  }
  problems(): CheckDiagnostic[] {
    return this.lint;
  }

  /** Works out the outline and subcircuit ranges of the current text; true when they differ from the last. */
  private analyse(): boolean {
    const doc = this.editorState.doc;
    const last = this.analysis;
    if (last?.doc === doc) return false;
    const text = this.text;
    const dots = logicalStatements(text, this.hasTitle(), true);
    const outline = netlistOutline(text, this.hasTitle(), dots);
    const subckts = subcktRanges(text, this.hasTitle(), dots);
    const key = JSON.stringify([outline, subckts]);
    const same = last?.key === key;
    // An unchanged outline keeps its identity, so the panels keep their rows.
    this.analysis = { doc, outline: same ? last.outline : outline, subckts: same ? last.subckts : subckts, key };
    return !same;
  }

  /** The last analysis, the current one brought in once idle when the text has changed since. */
  private shownAnalysis(): Analysis {
    if (!this.analysis) this.analyse();
    const a = this.analysis!;
    if (a.doc !== this.editorState.doc && !this.settle.pending && !this.reanalyse.pending) this.reanalyse.schedule();
    return a;
  }

  /** The outline of the current text, reused while the text is unchanged. */
  outline(): OutlineItem[] {
    this.analyse();
    return this.analysis!.outline;
  }

  /**
   * The outline the panels show: worked out once the typing pauses, so
   * between a key and that moment it is the one of the text before.
   */
  shownOutline(): OutlineItem[] {
    return this.shownAnalysis().outline;
  }

  /** The subcircuit the cursor is in, for the menus; its ranges follow the text as the outline does. */
  shownSubcktAtCursor(): SubcktRange | null {
    return innermostSubckt(this.shownAnalysis().subckts, this.cursorLine());
  }

  // ---- saving ----

  async save(path: string): Promise<void> {
    if (this.readonlyDoc) throw new Error("This document can't be saved");
    if (this.replaced) {
      const answer = await choose(
        "Save",
        `${this.title} had bytes that fit no text encoding. Saving writes them as the replacement character � and the original bytes are lost. Save anyway?`,
        [
          { key: "cancel", label: "Cancel" },
          { key: "save", label: "Save", primary: true, danger: true },
        ],
        "cancel",
      );
      if (answer !== "save") throw new Error("not saved: the file keeps its original bytes");
    }
    const text = this.text;
    const body = this.fileEol === "\r\n" ? text.replace(/\n/g, "\r\n") : text;
    await writeFile(path, encodeText(body, this.encoding, this.encoding === "utf-16le" && this.bom));
    this.replaced = false;
    this.path = path;
    this.name = null;
    if (this.text === text) this.markSaved();
    else this.savedDoc = Text.of(text.split("\n"));
    this.dirtyFor = null;
    this.changed.emit();
  }

  summary() {
    return { lines: this.lineCount(), readOnly: this.readonlyDoc, encoding: this.encoding, eol: this.eol === "\r\n" ? "crlf" : "lf", problems: this.lint.length, cursorLine: this.cursorLine() };
  }

  dispose(): void {
    this.checkTask.cancel();
    this.settle.cancel();
    this.reanalyse.cancel();
    this.checkSeq++;
    for (const u of this.unsubscribe) u();
    this.unsubscribe = [];
    this.editor?.destroy();
    this.editor = null;
  }
}

registerDocumentKind({ kind: "netlist", extensions: ["*"], open: (path) => NetlistDocument.open(path), create: (text = NEW_NETLIST) => new NetlistDocument(text, null) });
// Logs open as read-only text.
registerDocumentKind({ kind: "netlist", extensions: [".log"], open: (path) => NetlistDocument.open(path, { readOnly: true }) });

declare module "../documents/kinds" {
  interface DocumentTypes {
    netlist: NetlistDocument;
  }
}
