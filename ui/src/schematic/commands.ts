// The schematic editor's commands (context "schematic") and the tool hint
// of the status bar.
import { commandKeyText } from "../commands/keyHints";
import { runCommand } from "../commands/dispatch";
import { isEnabled, registerCommands, type Command } from "../commands/registry";
import { problemsPanelOpen } from "./diagnostics";
import { workspace } from "../documents/workspace";
import { applyPalette } from "../canvas/palette";
import { settings, updateSettings } from "../settings/settings";
import { effectiveTheme } from "../theme/theme";
import { schematicClipboard } from "./clipboard";
import * as flows from "./flows";
import { schematicRender, schematicView } from "./options";
import type { SchematicSession } from "./session";
import { registerSheetCommands } from "./sheetCommands";

/** The session of the schematic a command acts on. */
function target(): SchematicSession | null {
  const d = workspace.targetDoc("schematic") as { session?: SchematicSession } | null;
  return d?.session ?? null;
}

type Extra = Partial<Command> & { when?: (s: SchematicSession) => boolean };
function cmd(id: string, title: string, category: string, run: (s: SchematicSession) => unknown, extra: Extra = {}): Command {
  const { when, ...rest } = extra;
  return {
    id, title, category, context: "schematic",
    enabled: () => {
      const s = target();
      return !!s && (!when || when(s));
    },
    run: () => {
      const s = target();
      if (s && (!when || when(s))) return run(s);
    },
    ...rest,
  };
}
const renderToggle = (id: string, title: string, field: "showHiddenText" | "pageView" | "infoBadges" | "danglingWires" | "declutter", keywords: string): Command =>
  cmd(id, title, "View", () => schematicRender.set({ [field]: !schematicRender.get()[field] }), { keywords, checked: () => !!schematicRender.get()[field] });
const viewToggle = (id: string, title: string, field: "unconnPins" | "anchors"): Command =>
  cmd(id, title, "View", () => schematicView.set({ [field]: !schematicView.get()[field] }), { checked: () => !!schematicView.get()[field] });

const PLACE: [string, string, string][] = [
  ["sch.resistor", "Place Resistor", "res"], ["sch.capacitor", "Place Capacitor", "cap"], ["sch.inductor", "Place Inductor", "ind"],
  ["sch.diode", "Place Diode", "diode"], ["sch.voltage", "Place Voltage Source", "voltage"], ["sch.current", "Place Current Source", "current"],
];

export function schematicCommands(): Command[] {
  const selected = (s: SchematicSession) => s.editor.modeKind() === "none" && s.editor.hasSelection();
  const symbolSelected = (s: SchematicSession) => s.editor.selection().pop()?.kind === "symbol";
  return [
    cmd("sch.component", "Place Component…", "Place", (s) => flows.sheetHooks.browseParts(s), { description: "Choose a symbol from the whole library and place it." }),
    cmd("sch.opLabel", "Place .op Data Label", "Place", (s) => { s.editor.startPlaceDataFlag(""); flows.bringToPointer(s); }),
    cmd("sch.zoomArea", "Zoom to Rectangle", "View", (s) => s.editor.startZoomArea()),
    cmd("sch.zoomBack", "Zoom Back", "View", (s) => s.view.zoomBack(), { when: (s) => s.view.canZoomBack() }),
    cmd("sch.zoomFit", "Zoom to Fit", "View", (s) => s.view.userZoomFit()),
    cmd("sch.zoomIn", "Zoom In", "View", (s) => s.view.zoomBy(1.25)),
    cmd("sch.zoomOut", "Zoom Out", "View", (s) => s.view.zoomBy(1 / 1.25)),
    cmd("sch.zoomSelection", "Zoom to Selection", "View", (s) => s.zoomToSelection(), { when: selected }),
    cmd("sch.recenter", "Recenter", "View", (s) => s.recenter(), { description: "Put the cursor position (or the drawing) in the middle of the view." }),
    cmd("sch.grid", "Show Grid", "View", () => updateSettings({ showGrid: !settings.get().showGrid }), { checked: () => settings.get().showGrid }),
    viewToggle("sch.unconnPins", "Mark Unconnected Pins", "unconnPins"),
    viewToggle("sch.anchors", "Mark Text Anchors", "anchors"),
    renderToggle("sch.showHiddenText", "Show Hidden Attribute Text", "showHiddenText", "invisible attributes windows reveal"),
    renderToggle("sch.pageView", "Page View", "pageView", "sheet paper page border"),
    renderToggle("sch.infoBadges", "Show Info Badges", "infoBadges", "diagnostics hints markers"),
    renderToggle("sch.danglingWires", "Flag Dangling Wires", "danglingWires", "diagnostics warnings wire end unconnected open stub"),
    renderToggle("sch.declutter", "Tidy Attribute Labels", "declutter", "label overlap crowding collision text placement nudge"),
    cmd("sch.wire", "Draw Wire", "Draw", (s) => s.editor.startWire()),
    cmd("sch.ground", "Place Ground", "Place", (s) => { s.editor.startPlaceFlag("0"); flows.bringToPointer(s); }),
    cmd("sch.com", "Place COM", "Place", (s) => { s.editor.startPlaceFlag("COM"); flows.bringToPointer(s); }),
    cmd("sch.netname", "Label Net…", "Place", (s) => flows.placeNetLabel(s)),
    ...PLACE.map(([id, title, sym]) => cmd(id, title, "Place", (s) => flows.placeSymbol(s, sym))),
    cmd("sch.comment", "Place Comment…", "Place", (s) => flows.placeText(s, "comment")),
    cmd("sch.directive", "Place SPICE Directive…", "Place", (s) => flows.placeText(s, "directive")),
    cmd("sch.busTap", "Place Bus Tap", "Place", (s) => { s.editor.startPlaceBusTap(); flows.bringToPointer(s); }, { description: "Place a bus tap: a short angled stub from a bus to a wire." }),
    cmd("sch.drawLine", "Draw Line", "Draw", (s) => s.editor.startDraw("LINE")),
    cmd("sch.drawRect", "Draw Rectangle", "Draw", (s) => s.editor.startDraw("RECTANGLE")),
    cmd("sch.drawCircle", "Draw Circle", "Draw", (s) => s.editor.startDraw("CIRCLE")),
    cmd("sch.drawArc", "Draw Arc", "Draw", (s) => s.editor.startDraw("ARC")),
    cmd("sch.move", "Move", "Edit", (s) => s.editor.floatSelection("move"), { description: "Move the selection, or pick items to move. Wires don't follow." }),
    cmd("sch.drag", "Drag (Stretch)", "Edit", (s) => s.editor.floatSelection("drag"), { description: "Stretch: move items and keep their wires attached." }),
    cmd("sch.duplicate", "Duplicate", "Edit", (s) => s.duplicate(), { description: "Duplicate the selection (or pick items to duplicate) and place the copy." }),
    cmd("sch.delete", "Delete", "Edit", (s) => (s.editor.modeKind() === "none" && s.editor.hasSelection() ? s.editor.deleteSelection() : s.editor.startDelete()), { description: "Delete the selection, or pick items to delete." }),
    cmd("sch.rotate", "Rotate", "Edit", (s) => s.editor.rotate(), { when: (s) => s.editor.canTransform(), description: "Rotate the selection or what you're placing by 90°." }),
    cmd("sch.mirror", "Mirror", "Edit", (s) => s.editor.mirror(), { when: (s) => s.editor.canTransform(), description: "Mirror the selection or what you're placing left to right." }),
    cmd("sch.cut", "Cut", "Edit", (s) => s.cut(), { when: selected, description: "Copy the selection to the clipboard, then delete it." }),
    cmd("sch.copy", "Copy", "Edit", (s) => s.copy(), { when: selected, description: "Copy the selection to the clipboard (as .asc text too)." }),
    cmd("sch.paste", "Paste", "Edit", (s) => s.paste(), { when: () => !!schematicClipboard.get(), description: "Paste what was last copied or duplicated in any schematic; click to drop it." }),
    cmd("sch.selectAll", "Select All", "Edit", (s) => s.editor.selectAll(), { description: "Select everything on the sheet." }),
    cmd("sch.editSelection", "Edit Properties…", "Edit", (s) => s.editor.editSelection(), { when: (s) => s.editor.hasSelection(), description: "Edit the selected item's properties (also Enter, F2 or a double-click)." }),
    cmd("sch.editAllAttributes", "All Attributes…", "Edit", (s) => { const e = s.editor.selection().pop(); if (e) s.editSymbol(e.id, true); }, { when: symbolSelected, description: "Edit every attribute of the selected component in a table." }),
    cmd("sch.attrWindow", "Attribute Window…", "Edit", (s) => flows.placeAttributeWindow(s), { when: symbolSelected, description: "Show one of the selected component's attributes on the sheet and place its text." }),
    cmd("sch.undo", "Undo", "Edit", (s) => s.undo(), { when: (s) => s.history.canUndo() }),
    cmd("sch.redo", "Redo", "Edit", (s) => s.redo(), { when: (s) => s.history.canRedo() }),
    cmd("sch.escape", "Leave Mode", "Edit", (s) => s.editor.escape(), { hidden: true }),
    cmd("sch.resetT0", "Reset T=0", "Simulate", () => runCommand("sim.clearWaveforms"), { when: () => isEnabled("sim.clearWaveforms") }),
    cmd("sch.problems", "Show Problems", "View", () => problemsPanelOpen.set(!problemsPanelOpen.get()), { checked: () => problemsPanelOpen.get() }),
  ];
}

/** Undo and Redo describe themselves with the history's label. */
export function undoDescription(id: "sch.undo" | "sch.redo"): string | null {
  const s = target();
  const label = s ? (id === "sch.undo" ? s.history.undoLabel() : s.history.redoLabel()) : "";
  return label ? `${id === "sch.undo" ? "Undo" : "Redo"} ${label}.` : null;
}

/** Keeps the page's drawing palette in step with the theme and the schematic drawing settings. */
function installPalette(): () => void {
  let last = "";
  const apply = () => {
    const r = schematicRender.get();
    const theme = effectiveTheme();
    const palette = r.palette === "classic" ? "classic" : "modern";
    const overrides = r.overrides && typeof r.overrides === "object" ? r.overrides : {};
    const k = JSON.stringify([palette, theme, overrides]);
    if (k === last) return;
    last = k;
    applyPalette(document.documentElement, palette, theme, overrides);
  };
  apply();
  return settings.subscribe(apply);
}

export function registerSchematicCommands(): () => void {
  const offPalette = installPalette();
  const list = schematicCommands();
  for (const c of list) {
    if (c.id !== "sch.undo" && c.id !== "sch.redo") continue;
    const id = c.id;
    const fixed = c.description;
    Object.defineProperty(c, "description", { get: () => undoDescription(id) ?? fixed, enumerable: true });
  }
  const off = registerCommands(list);
  const offSheet = registerSheetCommands();
  return () => {
    off();
    offSheet();
    offPalette();
  };
}

/** The symbol editor's own hints, installed by it. */
export const symbolHints: { hint?: (session: SchematicSession) => string | null } = {};

/** The status bar's hint for the active tool (empty in plain Select mode). */
export function toolHint(session: SchematicSession): string {
  const own = session.isSymbol ? symbolHints.hint?.(session) : null;
  return own ?? schematicToolHint(session);
}

/** The schematic editor's hint for the active tool. */
export function schematicToolHint(session: SchematicSession): string {
  const ed = session.editor;
  const key = (id: string) => commandKeyText(id, "schematic");
  const repeat = session.repeatTools();
  const rot = key("sch.rotate") ? `${key("sch.rotate")} rotate` : "";
  const rep = repeat ? "" : "Shift+click repeats";
  const join = (...parts: string[]) => parts.filter(Boolean).join(" · ");
  const m = ed.mode;
  switch (m.kind) {
    case "none":
      if (ed.hasFloat()) return join("Click to drop", "Esc to cancel");
      return session.probing() ? "Click a wire or part · Esc to exit" : "Click: select · Drag: move · Right-click: menu";
    case "wire":
      if (repeat) return m.start ? "Click to add a corner · Esc to finish" : "Click to start · Esc to exit";
      return m.start ? "Click: corner · Double-click: finish · Esc" : "Click to start · Esc to exit";
    case "place":
      if (m.spec.kind === "text") return m.spec.then ? join("Click to place it and " + m.spec.then, "Esc to cancel") : join("Click to place", rot, "Esc to cancel");
      return join("Click to place", rep, rot, repeat ? "Esc to stop" : "Esc to cancel");
    case "move":
    case "drag":
    case "duplicate":
      return m.float ? join("Click to drop", rep, rot, "Esc to cancel") : "Click or box items · Esc to exit";
    case "delete":
      return join("Click or box items", rep, "Esc to exit");
    case "zoomArea":
      return "Drag a rectangle · Esc to cancel";
    case "draw":
      if (m.pts.length) return "Click the next point · Esc to cancel";
      return m.shape === "ARC" ? "Click four points · Esc to exit" : "Click two points · Esc to exit";
  }
}
