// The symbol editor's commands (context "symbol") and its menu over empty space.
import { registerCommands, type Command } from "../commands/registry";
import type { MenuEntry, MenuItem } from "../dialogs/popup";
import { workspace } from "../documents/workspace";
import { symbolClipboard } from "../schematic/clipboard";
import { symbolMenu } from "../schematic/contextMenu";
import { schematicView } from "../schematic/options";
import { schematicToolHint, symbolHints } from "../schematic/commands";
import type { SchematicSession } from "../schematic/session";
import { commandKeyText } from "../commands/keyHints";
import { settings, updateSettings } from "../settings/settings";
import { SymbolDocument } from "./document";
import * as ed from "./editing";

/** The symbol document a command acts on. */
export function targetSymbol(): SymbolDocument | null {
  const d = workspace.targetDoc("symbol");
  return d instanceof SymbolDocument ? d : null;
}

type When = (d: SymbolDocument) => boolean;
function cmd(id: string, title: string, category: string, run: (d: SymbolDocument) => unknown, extra: Partial<Command> & { when?: When } = {}): Command {
  const { when, ...rest } = extra;
  return {
    id, title, category, context: "symbol",
    enabled: () => {
      const d = targetSymbol();
      return !!d && (!when || when(d));
    },
    run: () => {
      const d = targetSymbol();
      if (d && (!when || when(d))) return run(d);
    },
    ...rest,
  };
}

/** Extra commands the hierarchy adds (create and open the symbol's sheet). */
export const hierarchyCommands: Command[] = [];

export function symbolCommands(): Command[] {
  const floating = (d: SymbolDocument) => d.session.editor.canTransform();
  const selected = (d: SymbolDocument) => d.session.editor.modeKind() === "none" && d.session.editor.hasSelection();
  return [
    cmd("sym.undo", "Undo", "Edit", (d) => d.session.undo(), { when: (d) => d.session.history.canUndo() }),
    cmd("sym.redo", "Redo", "Edit", (d) => d.session.redo(), { when: (d) => d.session.history.canRedo() }),
    cmd("sym.attributes", "Edit Symbol Attributes…", "Edit", ed.editAttributes, { keywords: "prefix value spicemodel symbol type block cell" }),
    cmd("sym.attrWindow", "Show Attribute (Attribute Window)…", "Edit", ed.addAttributeWindow, { keywords: "window visible attribute instname value" }),
    cmd("sym.addPin", "Add Pin/Port…", "Edit", ed.addPin, { keywords: "pin port terminal" }),
    cmd("sym.move", "Move", "Edit", (d) => d.session.editor.floatSelection("move")),
    cmd("sym.drag", "Stretch", "Edit", (d) => d.session.editor.floatSelection("drag"), { keywords: "drag" }),
    cmd("sym.rotate", "Rotate", "Edit", (d) => d.session.editor.rotate(), { when: floating }),
    cmd("sym.mirror", "Mirror", "Edit", (d) => d.session.editor.mirror(), { when: floating }),
    cmd("sym.delete", "Delete", "Edit", (d) => (selected(d) ? d.session.editor.deleteSelection() : d.session.editor.startDelete()), { keywords: "remove cut" }),
    cmd("sym.duplicate", "Duplicate", "Edit", (d) => d.session.duplicate(), { keywords: "copy" }),
    cmd("sym.cut", "Cut", "Edit", (d) => d.session.cut(), { when: selected }),
    cmd("sym.copy", "Copy", "Edit", (d) => d.session.copy(), { when: selected }),
    cmd("sym.paste", "Paste", "Edit", (d) => d.session.paste(), { when: () => !!symbolClipboard.get() }),
    cmd("sym.selectAll", "Select All", "Edit", (d) => d.session.editor.selectAll()),
    cmd("sym.escape", "Leave Mode", "Edit", (d) => d.session.editor.escape(), { hidden: true }),
    cmd("sym.drawLine", "Draw Line", "Draw", (d) => d.session.editor.startDraw("LINE")),
    cmd("sym.drawRect", "Draw Rectangle", "Draw", (d) => d.session.editor.startDraw("RECTANGLE"), { keywords: "box" }),
    cmd("sym.drawCircle", "Draw Ellipse", "Draw", (d) => d.session.editor.startDraw("CIRCLE"), { keywords: "circle" }),
    cmd("sym.drawArc", "Draw Arc", "Draw", (d) => d.session.editor.startDraw("ARC")),
    cmd("sym.text", "Draw Text…", "Draw", ed.addText, { keywords: "label comment" }),
    cmd("sym.lineStyle", "Line Style…", "Draw", ed.chooseLineStyle, { keywords: "dash dot solid width line style" }),
    cmd("sym.zoomArea", "Zoom to Rectangle", "View", (d) => d.session.editor.startZoomArea()),
    cmd("sym.zoomBack", "Zoom Back", "View", (d) => d.session.view.zoomBack(), { when: (d) => d.session.view.canZoomBack() }),
    cmd("sym.zoomFit", "Zoom to Fit", "View", (d) => d.session.view.userZoomFit()),
    cmd("sym.zoomIn", "Zoom In", "View", (d) => d.session.view.zoomBy(1.25), { keywords: "magnify larger" }),
    cmd("sym.zoomOut", "Zoom Out", "View", (d) => d.session.view.zoomBy(1 / 1.25), { keywords: "smaller" }),
    cmd("sym.anchors", "Mark Object Anchors", "View", () => schematicView.set({ anchors: !schematicView.get().anchors }), { checked: () => !!schematicView.get().anchors }),
    cmd("sym.grid", "Show Grid", "View", () => updateSettings({ showGrid: !settings.get().showGrid }), { checked: () => settings.get().showGrid }),
    cmd("sym.pinTable", "Pin Order…", "View", ed.editPinOrder, { keywords: "pin table netlist order spiceorder" }),
    ...hierarchyCommands,
  ];
}

const c = (command: string, label: string, extra: Partial<MenuItem> = {}): MenuItem => ({ command, label, ...extra });

/** The menu over empty space in a symbol. */
export function symbolMenuEntries(): MenuEntry[] {
  return [
    c("sym.move", "Move"), c("sym.drag", "Stretch"), c("sym.delete", "Delete"), c("sym.duplicate", "Duplicate"), c("sym.addPin", "Add Pin/Port…", { bold: true }),
    { id: "sym.attributesMenu", label: "Attributes", submenu: [c("sym.attributes", "Edit Attributes…"), c("sym.attrWindow", "Attribute Window…")] },
    { id: "sym.viewMenu", label: "View", submenu: [c("sym.zoomFit", "Zoom to Fit"), c("sym.pinTable", "Pin Order…"), c("sym.anchors", "Anchor Points"), c("sym.grid", "Grid")] },
    { id: "sym.drawMenu", label: "Draw", submenu: [
      c("sym.drawLine", "Line"), c("sym.drawRect", "Rectangle"), c("sym.drawCircle", "Ellipse"), c("sym.drawArc", "Arc"), c("sym.lineStyle", "Line Style…"), c("sym.text", "Text…"),
    ] },
    c("sym.undo", "Undo"), c("sym.redo", "Redo"),
    { id: "sym.hierMenu", label: "Hierarchy", submenu: [c("sym.openSheet", "Open This Symbol's Schematic"), c("sym.createSheet", "Create Schematic for This Symbol")] },
    { separator: true },
    c("file.save", "Save"),
  ];
}

/** Status hints of a symbol session; null leaves the schematic editor's hint. */
export function symbolHint(session: SchematicSession, doc: SymbolDocument | null): string | null {
  const e = session.editor;
  const m = e.mode;
  if (m.kind === "none" && !e.hasFloat()) {
    const k = commandKeyText("sym.addPin", "symbol");
    const parts = ["Click a pin, shape or text to select it", "drag to move it", "right-click a pin or text to edit it, empty space for the symbol menu"];
    if (k) parts.push(k + " add a pin");
    parts.push("pins snap to the 16-unit grid");
    return parts.join(" · ");
  }
  if (m.kind === "place" && m.spec.kind === "flag") return "Click on the grid to place the pin (repeats with the next netlist position) · Esc or right-click to stop";
  if (m.kind === "place" && m.spec.kind === "text") {
    if (doc?.edit.pendingWindow) return "Click where the attribute's value shows on placed parts · Esc to cancel";
    return "Click to place the text (drawn on every instance, never netlisted) · Esc to cancel";
  }
  if (m.kind === "draw") return schematicToolHint(session) + " · hold Ctrl for off-grid points";
  return null;
}
const hintOf = (session: SchematicSession) => symbolHint(session, (workspace.allDocs().find((d) => d instanceof SymbolDocument && d.session === session) as SymbolDocument | undefined) ?? null);

export function registerSymbolCommands(): () => void {
  ed.installSymbolDialogs();
  symbolHints.hint = hintOf;
  symbolMenu.entries = () => symbolMenuEntries();
  return registerCommands(symbolCommands());
}
