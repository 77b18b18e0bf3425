// What the netlist editor does beyond typing: its commands, following
// includes and definitions, the expanded listing, symbols for subcircuits,
// the composers, include links, Ctrl+click and the context menu.
import { Decoration, EditorView } from "@codemirror/view";
import { isMac } from "../commands/bindings";
import { registerCommands, type Command } from "../commands/registry";
import { choose, prompt } from "../dialogs/modal";
import { showPopupMenu, type MenuEntry } from "../dialogs/popup";
import { notify } from "../dialogs/toasts";
import { openPath, saveNoted } from "../documents/files";
import { WaveformDocument } from "../wave/document";
import { workspace } from "../documents/workspace";
import { engineApi, fileExists, readFile } from "../host/host";
import { dirName, fileName } from "../host/paths";
import { settings, updateSettings } from "../settings/settings";
import { waveModelOf } from "../wave/commands";
import { commandKeyText } from "../wave/keyHints";
import { measRoundTrips, parseStatement, statementKind, type StatementKind } from "./composers";
import { openIncludeComposer, openMeasComposer, openStatementComposer } from "./ComposerDialogs";
import { addNetlistExtension, NetlistDocument, netlistEngine, netlistZoom } from "./document";
import { visibleLineDecorations } from "./decorate";
import { decodeText } from "../host/encoding";
import { redo, undo } from "./history";
import {
  definitionLine,
  flattenOutline,
  includeLink,
  includeOf,
  netlistOutline,
  netlistWordAt,
  plotExpressionAt,
  statementAt,
  subcktAt,
  netlistContext,
  subcktSymbolText,
  symbolFileName,
  type IncludeRef,
  type Statement,
} from "./navigation";
import { openSearch } from "./search";

/** Nesting of includes followed; deeper include lines stay as they are. */
const MAX_INCLUDE_DEPTH = 8;

const message = (e: unknown) => (e instanceof Error ? e.message : String(e));
const active = (): NetlistDocument | null => {
  const d = workspace.activeDoc();
  return d instanceof NetlistDocument ? d : null;
};

// ---- includes and definitions ----

export async function openIncludedFile(doc: NetlistDocument, ref: IncludeRef): Promise<void> {
  let found: string | null = null;
  try {
    found = await netlistEngine.resolve(doc.path, ref.file, ref.kind === "lib");
  } catch {
    found = null;
  }
  if (!found) {
    notify(`Couldn't find ${ref.file} next to ${doc.path ? fileName(doc.path) : "this netlist"} or on the library search paths.`, { kind: "warn", duration: 5000 });
    return;
  }
  await openPath(found);
}

/** Opens the include on the cursor's line, else the first one of the text. */
export async function openIncludeFile(doc: NetlistDocument): Promise<void> {
  const lines = doc.text.split("\n");
  const here = includeOf(lines[doc.cursorLine() - 1] ?? "");
  const ref = here ?? lines.map((l) => includeOf(l)).find((r) => r) ?? null;
  if (!ref) {
    notify("This netlist has no .include or .lib lines.");
    return;
  }
  await openIncludedFile(doc, ref);
}

async function readText(path: string): Promise<string> {
  return decodeText(await readFile(path)).text.replace(/\r\n?/g, "\n");
}

/** Follows the includes of a text depth first, each file once; answers the first file that defines the name. */
async function searchIncludes(
  path: string | null,
  text: string,
  hasTitle: boolean,
  name: string,
  seen: Set<string>,
  depth: number,
  loops: string[],
): Promise<{ path: string; line: number } | null> {
  if (depth >= MAX_INCLUDE_DEPTH) return null;
  for (const item of flattenOutline(netlistOutline(text, hasTitle))) {
    if (item.kind !== "include") continue;
    let resolved: string | null = null;
    try {
      resolved = await netlistEngine.resolve(path, item.name, item.detail === ".lib");
    } catch {
      continue;
    }
    if (!resolved) continue;
    const key = resolved.toLowerCase();
    if (seen.has(key)) {
      loops.push(fileName(resolved));
      continue;
    }
    seen.add(key);
    let body: string;
    try {
      body = await readText(resolved);
    } catch {
      continue;
    }
    const line = definitionLine(body, name, false);
    if (line !== null) return { path: resolved, line };
    const deeper = await searchIncludes(resolved, body, false, name, seen, depth + 1, loops);
    if (deeper) return deeper;
  }
  return null;
}

/** Goes to the definition of the word at a position; true when a word stood there. */
export async function findDefinition(doc: NetlistDocument, pos: number): Promise<boolean> {
  const state = doc.editorState;
  const line = state.doc.lineAt(pos);
  const w = netlistWordAt(line.text, pos - line.from);
  if (!w) return false;
  const name = w.word.replace(/^\{+|\}+$/g, "");
  if (!name) return false;
  const local = definitionLine(doc.text, name, doc.hasTitle());
  if (local !== null && local !== line.number) {
    doc.gotoLine(local);
    return true;
  }
  const seen = new Set<string>(doc.path ? [doc.path.toLowerCase()] : []);
  const loops: string[] = [];
  const hit = await searchIncludes(doc.path, doc.text, doc.hasTitle(), name, seen, 0, loops);
  if (hit) {
    const opened = await openPath(hit.path);
    if (opened instanceof NetlistDocument) opened.gotoLine(hit.line);
    return true;
  }
  if (local === null) {
    const loop = loops.length ? ` ${loops[0]} is included again from within its includes; it was read once.` : "";
    notify(`No definition of ${name} found in this file or its includes.${loop}`, { duration: 2500 });
  }
  return true;
}

export async function gotoDefinition(doc: NetlistDocument): Promise<void> {
  await findDefinition(doc, doc.editorState.selection.main.head);
}

/** The trace a click at a text position plots, or null. */
export function plotTargetAt(doc: NetlistDocument, pos: number): string | null {
  const line = doc.editorState.doc.lineAt(pos);
  return plotExpressionAt(doc.text, line.number, pos - line.from, doc.hasTitle());
}

/** The open waveform document of this netlist's results: its path with the extension .raw. */
export function resultsDocumentOf(doc: NetlistDocument): WaveformDocument | null {
  if (!doc.path) return null;
  const raw = doc.path.replace(/\.[^./\\]*$/, "") + ".raw";
  const hit = workspace.allDocs().find((d) => d instanceof WaveformDocument && d.path?.toLowerCase() === raw.toLowerCase());
  return (hit as WaveformDocument | undefined) ?? null;
}

/** Alt+click: plots the node or element under the pointer in the netlist's results; false when there is nothing to plot. */
export function altClickPlot(doc: NetlistDocument, pos: number): boolean {
  const expr = plotTargetAt(doc, pos);
  if (!expr) return false;
  const results = resultsDocumentOf(doc);
  if (!results) {
    notify(`Run the simulation first (${commandKeyText("sim.run", "netlist")}), then Alt+click to plot ${expr}.`, { kind: "info", duration: 3500 });
    return true;
  }
  for (const err of waveModelOf(results).addTraces([expr])) notify(err, { kind: "warn" });
  return true;
}

/** Ctrl+click: an include link opens its file, any other word goes to its definition. */
export async function openOrDefineAt(doc: NetlistDocument, pos: number): Promise<boolean> {
  const line = doc.editorState.doc.lineAt(pos);
  const link = includeLink(line.text);
  if (link) {
    await openIncludedFile(doc, link);
    return true;
  }
  if (!netlistWordAt(line.text, pos - line.from)) return false;
  await findDefinition(doc, pos);
  return true;
}

// ---- expanded listing ----

export interface ListingIO {
  resolve(base: string | null, file: string, lib: boolean): Promise<string | null>;
  read(path: string): Promise<string>;
}

const hostIO: ListingIO = {
  resolve: (base, file, lib) => netlistEngine.resolve(base, file, lib).catch(() => null),
  read: readText,
};

/** The text with every include line replaced by the file it names, each file listed once. */
export async function inlineIncludes(path: string | null, text: string, io: ListingIO = hostIO): Promise<string> {
  const listed = new Set<string>(path ? [path.toLowerCase()] : []);
  const expand = async (base: string | null, body: string, depth: number): Promise<string[]> => {
    const out: string[] = [];
    for (const line of body.split(/\r?\n/)) {
      const link = depth < MAX_INCLUDE_DEPTH ? includeLink(line) : null;
      if (!link) {
        out.push(line);
        continue;
      }
      const resolved = await io.resolve(base, link.file, link.kind === "lib");
      if (!resolved) {
        out.push(`* ${line.trim()}   <- not found`);
        continue;
      }
      if (listed.has(resolved.toLowerCase())) {
        out.push(`* ${line}   <- already listed above`);
        continue;
      }
      listed.add(resolved.toLowerCase());
      let inner: string;
      try {
        inner = await io.read(resolved);
      } catch {
        out.push(`* ${line}   <- unreadable`);
        continue;
      }
      out.push(`* ---- begin ${line} (${resolved})`, ...(await expand(resolved, inner, depth + 1)), `* ---- end ${fileName(resolved)}`);
    }
    return out;
  };
  return (await expand(path, text, 0)).join("\n");
}

export async function showExpandedListing(doc: NetlistDocument): Promise<void> {
  const text = await inlineIncludes(doc.path, doc.text);
  const name = `${doc.title} (expanded)`;
  const open = workspace.allDocs().find((d) => d instanceof NetlistDocument && d.readOnly && d.title === name) as NetlistDocument | undefined;
  if (open) {
    open.setText(text, true);
    workspace.activate(open.id);
    return;
  }
  const listing = new NetlistDocument(text, null, { readOnly: true, name });
  listing.designId = doc.id;
  workspace.open(listing);
}

// ---- symbols for subcircuits ----

function normFolder(p: string): string {
  return p.replace(/\\/g, "/").replace(/\/+$/, "").toLowerCase();
}

export async function createSubcktSymbol(doc: NetlistDocument, line = doc.cursorLine()): Promise<string | null> {
  if (!doc.path) {
    notify("Save this file first: the symbol is written next to it and refers to it by name.", { duration: 5000 });
    return null;
  }
  const range = subcktAt(doc.text, line, doc.hasTitle());
  let list;
  try {
    list = await netlistEngine.subckts({ path: doc.path, text: doc.text });
  } catch (e) {
    notify(`Couldn't read the subcircuits: ${message(e)}`, { kind: "error" });
    return null;
  }
  const info = range ? (list ?? []).find((s) => s.line === range.start) : undefined;
  if (!info) {
    notify("Put the cursor on a .subckt line (or inside a subcircuit) to create its symbol.", { duration: 5000 });
    return null;
  }
  if (!info.ports.length) {
    notify(`.subckt ${info.name} has no ports, so it can't be placed as a part.`, { kind: "warn" });
    return null;
  }
  if (doc.isDirty) {
    const answer = await choose(
      "Create Symbol",
      `${doc.title} has unsaved changes. The symbol refers to the file on disk, so save it first?`,
      [
        { key: "cancel", label: "Cancel" },
        { key: "nosave", label: "Don't save" },
        { key: "save", label: "Save", primary: true },
      ],
      "cancel",
    );
    if (answer === "cancel") return null;
    if (answer === "save") await saveNoted(doc, doc.path);
  }
  const folder = dirName(doc.path);
  const file = symbolFileName(info.name);
  const target = `${folder}/${file}`;
  if (await fileExists(target).catch(() => false)) {
    const answer = await choose(
      "Create Symbol",
      `${file} already exists. Replace it with a new symbol for ${info.name}?`,
      [
        { key: "open", label: "Open existing" },
        { key: "cancel", label: "Cancel" },
        { key: "replace", label: "Replace", danger: true },
      ],
      "cancel",
    );
    if (answer === "cancel") return null;
    if (answer === "open") {
      await openPath(target);
      return target;
    }
    const open = workspace.findByPath(target);
    if (open) workspace.close(open.id);
  }
  const { text, pins } = subcktSymbolText(info, fileName(doc.path));
  try {
    await engineApi.saveSymbolDoc(target, await engineApi.parseSymbolDoc(text));
  } catch (e) {
    notify(`Couldn't write ${file}: ${message(e)}`, { kind: "error" });
    return null;
  }
  const paths = settings.get().symbolPaths;
  const added = !paths.some((p) => normFolder(p) === normFolder(folder));
  if (added) updateSettings({ symbolPaths: [...paths, folder] });
  await engineApi.refreshLibrary().catch(() => undefined);
  await openPath(target);
  notify(`Created ${file} (${pins} ${pins === 1 ? "pin" : "pins"})${added ? `; ${fileName(folder)} was added to the symbol search paths` : ""}.`, {
    kind: "success",
    duration: 4000,
  });
  return target;
}

// ---- composers ----

export function statementKindAt(doc: NetlistDocument, line = doc.cursorLine()): StatementKind | null {
  const st = statementAt(doc.text, line, doc.hasTitle());
  return st ? statementKind(st.text) : null;
}

/** Opens the composer of a kind for the statement under the cursor; its answer replaces that statement or goes below it. */
export async function composeStatement(doc: NetlistDocument, kind: StatementKind): Promise<void> {
  const line = doc.cursorLine();
  const st: Statement | null = statementAt(doc.text, line, doc.hasTitle());
  let replace = st && statementKind(st.text) === kind ? st : null;
  if (replace && ((kind === "meas" && !measRoundTrips(replace.text)) || (kind === "statement" && !parseStatement(replace.text)))) {
    notify("The composer can't show every option of this statement, so it is kept and the new one is added below it.", { duration: 4500 });
    replace = null;
  }
  const given = replace?.text ?? null;
  const answer = await openComposer(doc, kind, given);
  doc.focus();
  if (!answer?.trim()) return;
  if (replace) doc.replaceLines(replace.line, replace.endLine, answer);
  else doc.insertLineAfter(st ? st.endLine : line, answer);
}

type ComposerContext = ReturnType<typeof netlistContext>;

/** The analysis and sweep dialogs belong to the run feature; the shell joins them (app/sheetFlows.ts). */
export const composerDialogs: {
  analysis: (given: string, ctx: Pick<ComposerContext, "sources" | "nets">) => Promise<string | null>;
  step: (given: string | null, ctx: Pick<ComposerContext, "sources" | "params">) => Promise<string | null>;
} = { analysis: async () => null, step: async () => null };

function openComposer(doc: NetlistDocument, kind: StatementKind, given: string | null): Promise<string | null> {
  switch (kind) {
    case "analysis":
    case "step": {
      const { sources, nets, params } = netlistContext(doc.text, doc.hasTitle());
      return kind === "analysis" ? composerDialogs.analysis(given ?? ".tran 1m", { sources, nets }) : composerDialogs.step(given, { sources, params });
    }
    case "meas":
      return openMeasComposer(given);
    case "include":
      return openIncludeComposer(given, doc.path);
    case "statement":
      return openStatementComposer(given);
  }
}

// ---- clipboard ----

async function clipboard(doc: NetlistDocument, action: "cut" | "copy" | "paste"): Promise<void> {
  const view = doc.view;
  if (action === "paste") {
    let text = "";
    try {
      text = await navigator.clipboard.readText();
    } catch {
      text = "";
    }
    if (text) view.dispatch(view.state.replaceSelection(text.replace(/\r\n?/g, "\n")), { userEvent: "input.paste", scrollIntoView: true });
  } else {
    const sel = view.state.selection.main;
    if (!sel.empty) {
      try {
        await navigator.clipboard.writeText(view.state.sliceDoc(sel.from, sel.to));
      } catch {
        // The selection stays; nothing else to do.
      }
      if (action === "cut" && !doc.readOnly) view.dispatch({ changes: { from: sel.from, to: sel.to }, userEvent: "delete.cut" });
    }
  }
  view.focus();
}

// ---- commands ----

const HELP_ITEMS: [string, string, StatementKind][] = [
  ["net.helpAnalysis", "Analysis Command…", "analysis"],
  ["net.helpInclude", ".inc/.lib Statement…", "include"],
  ["net.helpStep", ".step Command…", "step"],
  ["net.helpMeas", ".meas Statement…", "meas"],
  ["net.helpStatement", ".ic/.param/etc. Statement…", "statement"],
];

function helpMenuEntries(doc: NetlistDocument): MenuEntry[] {
  const kind = statementKindAt(doc);
  return HELP_ITEMS.map(([command, label, k]) => ({ command, label, bold: kind === k }));
}

/** Asks for one of the editor's whole-number text settings; other input leaves it as it was. */
export async function askTextSetting(title: string, label: string, key: "netlistFontSize" | "netlistTabWidth", min: number, max: number): Promise<void> {
  const answer = await prompt(title, `${label} (${min}–${max})`, String(settings.get()[key]));
  if (answer === null) return;
  const t = answer.trim();
  const n = /^\d+$/.test(t) ? Number(t) : NaN;
  if (!(n >= min && n <= max)) {
    notify(`${title} stays ${settings.get()[key]}: enter a whole number from ${min} to ${max}`, { kind: "warn" });
    return;
  }
  updateSettings({ [key]: n });
}

export function netlistCommands(): Command[] {
  const c = (id: string, title: string, category: string, run: (d: NetlistDocument) => unknown, extra: Partial<Command> = {}): Command => ({
    id,
    title,
    category,
    context: "netlist",
    enabled: () => !!active(),
    run: () => {
      const d = active();
      return d ? run(d) : undefined;
    },
    ...extra,
  });
  const editable = { enabled: () => !!active() && !active()!.readOnly };
  return [
    c("net.gotoLine", "Go to Line…", "Edit", async (d) => {
      const answer = await prompt("Go to line", `Line number (1–${d.lineCount()})`);
      const n = answer === null ? NaN : Number(answer.trim());
      if (Number.isInteger(n)) d.gotoLine(n);
    }),
    c("net.undo", "Undo", "Edit", (d) => undo(d.view)),
    c("net.redo", "Redo", "Edit", (d) => redo(d.view)),
    c("net.find", "Find…", "Edit", (d) => openSearch(d.view)),
    c("net.cut", "Cut", "Edit", (d) => clipboard(d, "cut"), editable),
    c("net.copy", "Copy", "Edit", (d) => clipboard(d, "copy")),
    c("net.paste", "Paste", "Edit", (d) => clipboard(d, "paste"), editable),
    c("net.createSymbol", "Create Symbol for Subcircuit", "Edit", (d) => createSubcktSymbol(d), {
      keywords: "subckt symbol asy third party model vendor generate",
      enabled: () => {
        const d = active();
        return !!d && !d.readOnly && !!d.shownSubcktAtCursor();
      },
    }),
    c("net.gotoDefinition", "Go to Definition", "Edit", (d) => gotoDefinition(d), { keywords: "subckt model param definition jump f12" }),
    c("net.openInclude", "Open Include File", "File", (d) => openIncludeFile(d), { keywords: ".include .lib" }),
    c("net.helpAnalysis", "Analysis Command…", "Help me Edit", (d) => composeStatement(d, "analysis"), {
      ...editable,
      keywords: "tran ac dc op noise tf help me edit",
    }),
    c("net.helpInclude", ".inc/.lib Statement…", "Help me Edit", (d) => composeStatement(d, "include"), {
      ...editable,
      keywords: "include library help me edit browse",
    }),
    c("net.helpStep", ".step Command…", "Help me Edit", (d) => composeStatement(d, "step"), { ...editable, keywords: "sweep step help me edit" }),
    c("net.helpMeas", ".meas Statement…", "Help me Edit", (d) => composeStatement(d, "meas"), { ...editable, keywords: "measure meas help me edit" }),
    c("net.helpStatement", ".ic/.param/etc. Statement…", "Help me Edit", (d) => composeStatement(d, "statement"), {
      ...editable,
      keywords: "param ic nodeset options temp help me edit",
    }),
    c(
      "net.helpMenu",
      "Help me Edit",
      "Help me Edit",
      (d) => {
        const view = d.view;
        const at = view.coordsAtPos(view.state.selection.main.head);
        showPopupMenu(at ? at.left : 200, at ? at.bottom : 200, helpMenuEntries(d), { label: "Help me Edit" });
      },
      { ...editable, hidden: true },
    ),
    c("net.expandedListing", "Generate Expanded Listing", "View", (d) => showExpandedListing(d), { keywords: "expand include listing" }),
    c("net.zoomIn", "Larger Text", "View", () => netlistZoom.set((z) => z + 1), { keywords: "zoom font size" }),
    c("net.zoomOut", "Smaller Text", "View", () => netlistZoom.set((z) => z - 1), { keywords: "zoom font size" }),
    c("net.zoomReset", "Reset Text Size", "View", () => netlistZoom.set(0), { keywords: "zoom font size" }),
    c("net.wrap", "Wrap Long Lines", "View", () => updateSettings({ netlistWrap: !settings.get().netlistWrap }), {
      checked: () => settings.get().netlistWrap,
    }),
    c("net.setFont", "Set Font…", "View", () => askTextSetting("Netlist font", "Font size in pixels", "netlistFontSize", 8, 32), { keywords: "font size text" }),
    c("net.tabWidth", "Tab Width…", "View", () => askTextSetting("Tab width", "Columns per tab", "netlistTabWidth", 1, 16), { keywords: "tab indent width columns" }),
  ];
}

export function registerNetlistCommands(): () => void {
  return registerCommands(netlistCommands());
}

// ---- editor extensions: include links, Ctrl+click, context menu ----

const linkMark = Decoration.mark({
  class: "cm-inc-link",
  attributes: { title: `${isMac ? "⌘" : "Ctrl"}+click to open this file` },
});

const includeLinks = visibleLineDecorations((line, add) => {
  if (line.length >= 4096) return;
  const l = includeLink(line.text);
  if (l && l.to > l.from) add(line.from + l.from, line.from + l.to, linkMark);
});

const modHeld = (e: KeyboardEvent | MouseEvent) => (isMac ? e.metaKey : e.ctrlKey);

function contextMenu(doc: NetlistDocument, view: EditorView, e: MouseEvent): void {
  const pos = view.posAtCoords({ x: e.clientX, y: e.clientY });
  const sel = view.state.selection.main;
  if (pos !== null && (sel.empty || pos < sel.from || pos > sel.to)) view.dispatch({ selection: { anchor: pos } });
  const entries: MenuEntry[] = [];
  if (!doc.isLibrary && !doc.readOnly) entries.push({ command: "sim.run", label: "Run" }, { command: "sim.stop", label: "Stop" }, { command: "view.log", label: "View SPICE Output Log" }, { separator: true });
  entries.push(
    { command: "net.cut" },
    { command: "net.copy" },
    { command: "net.paste" },
    { command: "net.undo" },
    { command: "net.redo" },
    { command: "net.find", label: "Find…" },
    { separator: true },
    { command: "net.openInclude", bold: true },
    { command: "net.createSymbol", label: "Create Symbol" },
  );
  if (!doc.readOnly) entries.push({ label: "Help me Edit", id: "net.helpMenu", submenu: helpMenuEntries(doc) });
  entries.push({ command: "net.expandedListing" }, { separator: true });
  const head = view.state.selection.main.head;
  const line = view.state.doc.lineAt(head);
  const w = netlistWordAt(line.text, head - line.from);
  if (w && !w.word.startsWith(".")) entries.push({ command: "net.gotoDefinition", label: `Go to Definition of ${w.word}` });
  const target = doc.readOnly ? null : plotTargetAt(doc, head);
  if (target) entries.push({ id: "net.probe", label: `Plot ${target}`, shortcut: "Alt+Click", enabled: !!resultsDocumentOf(doc), run: () => void altClickPlot(doc, head) });
  entries.push({ command: "net.gotoLine", label: "Go to Line…" });
  showPopupMenu(e.clientX, e.clientY, entries, { label: "Netlist editor" });
}

addNetlistExtension((doc) => [
  includeLinks,
  EditorView.domEventHandlers({
    keydown(e, view) {
      if (modHeld(e) || e.key === "Control" || e.key === "Meta") view.dom.classList.add("cm-mod-held");
      return false;
    },
    keyup(e, view) {
      if (!modHeld(e)) view.dom.classList.remove("cm-mod-held");
      return false;
    },
    blur(_e, view) {
      view.dom.classList.remove("cm-mod-held");
      return false;
    },
    mousedown(e, view) {
      if (e.button !== 0 || (!modHeld(e) && !e.altKey)) return false;
      const pos = view.posAtCoords({ x: e.clientX, y: e.clientY });
      if (pos === null) return false;
      if (!modHeld(e)) {
        if (!altClickPlot(doc, pos)) return false;
        e.preventDefault();
        return true;
      }
      const line = view.state.doc.lineAt(pos);
      const hit = !!includeLink(line.text) || !!netlistWordAt(line.text, pos - line.from);
      if (!hit) return false;
      e.preventDefault();
      void openOrDefineAt(doc, pos);
      return true;
    },
    contextmenu(e, view) {
      e.preventDefault();
      contextMenu(doc, view, e);
      return true;
    },
  }),
  EditorView.baseTheme({
    ".cm-inc-link": { textDecoration: "underline dotted", textUnderlineOffset: "3px" },
    "&.cm-mod-held .cm-inc-link": { textDecoration: "underline solid var(--accent)", cursor: "pointer" },
  }),
]);
