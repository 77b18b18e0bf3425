// The ribbon's tabs, groups and buttons for the active document and the
// documents visible beside it; the narrow layout's tools sheet shows the same.
import type { Mode } from "../schematic/editor";
import { ValueStore } from "../settings/observable";

export type RibbonContext = "schematic" | "symbol" | "waveform" | "netlist";

export interface RibbonItem {
  command: string;
  label: string;
  size: "large" | "small";
}
export interface RibbonGroup {
  id: string;
  label: string;
  items: RibbonItem[];
  companion?: RibbonContext;
}
export interface RibbonTab {
  id: string;
  label: string;
  groups: RibbonGroup[];
  contextual?: RibbonContext;
}

/** "cmd=Label" small, "cmd=Label!" large. */
function items(...specs: string[]): RibbonItem[] {
  return specs.map((s) => {
    const large = s.endsWith("!");
    const t = large ? s.slice(0, -1) : s;
    const eq = t.indexOf("=");
    return { command: t.slice(0, eq), label: t.slice(eq + 1), size: large ? "large" : "small" };
  });
}
const group = (id: string, label: string, ...specs: string[]): RibbonGroup => ({ id, label, items: items(...specs) });

const prefixOf = (ctx: RibbonContext | null) => (ctx === "waveform" ? "wave" : ctx === "symbol" ? "sym" : "sch");
const undoPrefix = (ctx: RibbonContext) => ({ schematic: "sch", symbol: "sym", waveform: "wave", netlist: "net" })[ctx];

const COMPANIONS: Partial<Record<RibbonContext, RibbonGroup>> = {
  schematic: { ...group("schQuick", "Schematic", "sch.wire=Wire!", "sch.component=Component!", "sch.ground=Ground", "sch.netname=Net Label", "sch.zoomFit=Fit Sheet"), companion: "schematic" },
  waveform: { ...group("plotQuick", "Plot", "wave.addTrace=Add Trace!", "wave.zoomFit=Fit Plot", "wave.placeCursor=Cursor", "wave.deleteMode=Delete Traces"), companion: "waveform" },
};

function homeGroups(ctx: RibbonContext | null): RibbonGroup[] {
  switch (ctx) {
    case "schematic":
      return [
        group("clipboard", "Clipboard", "sch.paste=Paste!", "sch.duplicate=Duplicate", "sch.delete=Delete"),
        group("edit", "Edit", "sch.move=Move", "sch.drag=Drag", "sch.rotate=Rotate", "sch.mirror=Mirror", "edit.find=Find"),
        group("draw", "Draw", "sch.wire=Wire!", "sch.component=Component!", "sch.ground=Ground", "sch.netname=Net Label", "sch.directive=Directive"),
        group("run", "Simulate", "sim.run=Run!", "sim.pause=Pause", "sim.stop=Stop", "sch.configureAnalysis=Analysis"),
        group("zoom", "Zoom", "sch.zoomFit=Fit!", "sch.zoomArea=Zoom Area", "sch.zoomBack=Zoom Back"),
      ];
    case "symbol":
      return [
        group("clipboard", "Clipboard", "sym.duplicate=Duplicate!", "sym.delete=Delete"),
        group("edit", "Edit", "sym.move=Move", "sym.drag=Stretch", "sym.rotate=Rotate", "sym.mirror=Mirror"),
        group("symbol", "Symbol", "sym.addPin=Add Pin!", "sym.attributes=Attributes!", "sym.pinTable=Pin Order"),
        group("hierarchy", "Hierarchy", "sym.openSheet=Open Schematic", "sym.createSheet=Create Schematic"),
        group("zoom", "Zoom", "sym.zoomFit=Fit!", "sym.zoomArea=Zoom Area", "sym.zoomBack=Zoom Back"),
      ];
    case "waveform":
      return [
        group("traces", "Traces", "wave.addTrace=Add Trace!", "wave.deleteMode=Delete Traces", "wave.selectSteps=Select Steps"),
        group("zoom", "Zoom", "wave.zoomFit=Fit!", "wave.zoomArea=Zoom Area", "wave.zoomBack=Zoom Back"),
        group("cursors", "Cursors", "wave.placeCursor=Cursor!", "wave.minMaxCursors=Min/Max", "wave.clearCursors=Clear Cursors", "wave.labelCursor=Label Cursor"),
        group("run", "Simulate", "sim.run=Run!", "sim.stop=Stop", "view.log=Log"),
      ];
    case "netlist":
      return [
        group("find", "Find", "net.find=Find!", "net.gotoLine=Go to Line", "net.gotoDefinition=Go to Definition"),
        group("models", "Models", "net.createSymbol=Create Symbol!", "net.openInclude=Open Include", "net.expandedListing=Expanded Listing"),
        group("helpme", "Help me Edit", "net.helpAnalysis=Analysis", "net.helpStep=.step", "net.helpMeas=.meas", "net.helpInclude=.inc/.lib", "net.helpStatement=.param/.ic"),
        group("run", "Simulate", "sim.run=Run!", "sim.stop=Stop", "view.log=Log"),
        group("generated", "Netlist", "net.editAsNetlist=Edit as Netlist!", "sim.expandedListing=Expanded Listing", "net.refreshGenerated=Refresh", "sim.nextProblem=Next Problem"),
        group("text", "Text", "net.zoomIn=Larger", "net.zoomOut=Smaller", "net.wrap=Wrap Lines"),
      ];
    default:
      return [
        group("new", "New", "file.new=Schematic!", "file.newNetlist=Netlist", "file.newSymbol=Symbol"),
        group("open", "Open", "file.open=Open!", "file.openExamples=Examples!"),
        group("help", "Help", "help.contents=Help!", "help.cheatSheet=Cheat Sheet", "app.connectAi=AI Assistant"),
      ];
  }
}

function homeTab(ctx: RibbonContext | null, visible: RibbonContext[]): RibbonTab {
  const groups = ctx ? [group("undo", "Undo", `${undoPrefix(ctx)}.undo=Undo!`, `${undoPrefix(ctx)}.redo=Redo`)] : [];
  groups.push(...homeGroups(ctx));
  for (const v of visible) {
    const c = COMPANIONS[v];
    if (v !== ctx && c) groups.push(c);
  }
  return { id: "home", label: "Home", groups };
}

function insertTab(ctx: RibbonContext | null): RibbonTab {
  const groups =
    ctx === "symbol"
      ? [
          group("pins", "Pins", "sym.addPin=Pin / Port!"),
          group("shapes", "Shapes", "sym.drawLine=Line", "sym.drawRect=Rectangle", "sym.drawCircle=Ellipse", "sym.drawArc=Arc", "sym.lineStyle=Line Style"),
          group("text", "Text", "sym.text=Text!", "sym.attrWindow=Attribute Window"),
        ]
      : [
          group("component", "Library", "sch.component=Component…!"),
          group("parts", "Basic Parts", "sch.resistor=Resistor", "sch.capacitor=Capacitor", "sch.inductor=Inductor", "sch.diode=Diode", "sch.voltage=Voltage Source", "sch.current=Current Source"),
          group("wiring", "Wiring", "sch.wire=Wire!", "sch.ground=Ground", "sch.netname=Net Label", "sch.com=COM"),
          group("text", "Text", "sch.directive=SPICE Directive!", "sch.comment=Comment", "sch.opLabel=.op Label"),
          group("shapes", "Annotation", "sch.drawLine=Line", "sch.drawRect=Rectangle", "sch.drawCircle=Circle", "sch.drawArc=Arc"),
        ];
  return { id: "insert", label: "Insert", groups };
}

function simulateTab(ctx: RibbonContext | null): RibbonTab {
  const p = ctx === "waveform" ? "wave" : "sch";
  return {
    id: "simulate",
    label: "Simulate",
    groups: [
      group("run", "Run", "sim.run=Run!", "sim.pause=Pause!", "sim.stop=Stop!", "sim.clearWaveforms=Clear Waveforms"),
      group("setup", "Setup", `${p}.configureAnalysis=Configure Analysis!`, `${p}.step=.step Sweep`, "sim.makeActive=Make Active", `${p}.directive=Directive`),
      group("output", "Output", "view.netlist=Netlist!", "sim.expandedListing=Expanded Listing", "view.log=SPICE Log", "view.panelMeas=Measurements", "view.panelOp=Operating Point", "sim.plotMeas=Plot .meas"),
      group("engine", "Engine", "sim.settings=Simulator Settings!"),
    ],
  };
}

function viewTab(ctx: RibbonContext | null): RibbonTab {
  const p = prefixOf(ctx);
  const zoom = [`${p}.zoomFit=Zoom to Fit!`];
  if (p !== "wave") zoom.push(`${p}.zoomIn=Zoom In`, `${p}.zoomOut=Zoom Out`);
  if (p === "sch") zoom.push("sch.zoomSelection=Selection");
  zoom.push(`${p}.zoomArea=Zoom Area`, `${p}.zoomBack=Zoom Back`);
  const show =
    p === "wave"
      ? ["wave.grid=Grid", "wave.markPoints=Data Points"]
      : p === "sym"
        ? ["sym.grid=Grid", "sym.anchors=Anchors"]
        : ["sch.grid=Grid", "sch.unconnPins=Unconnected Pins", "sch.anchors=Text Anchors", "sch.showHiddenText=Hidden Text", "sch.pageView=Page View", "sch.infoBadges=Info Badges", "sch.danglingWires=Dangling Wires", "sch.declutter=Tidy Labels"];
  const groups = [group("zoom", "Zoom", ...zoom), group("show", "Show", ...show)];
  if (ctx === "schematic") groups.push(group("image", "Image", "sch.copyImage=Copy Image!", "sch.exportPng=Export PNG", "sch.exportSvg=Export SVG"));
  groups.push(
    group("panels", "Panels", "view.componentsPanel=Components", "view.propertiesPanel=Properties", "view.bottomPanel=Output", "sch.problems=Problems", "view.resetLayout=Reset Layout"),
    group("window", "Window", "window.tileH=Tile Horizontally", "window.tileV=Tile Vertically", "window.cascade=Merge Tabs", "window.float=Float Window", "view.windowTabs=Document Tabs", "view.statusbar=Status Bar"),
    group("theme", "Appearance", "view.toggleTheme=Dark / Light!", "view.ribbon=Collapse Ribbon"),
  );
  return { id: "view", label: "View", groups };
}

const WAVEFORM_TAB: RibbonTab = {
  id: "waveform",
  label: "Waveform",
  contextual: "waveform",
  groups: [
    group("traces", "Traces", "wave.addTrace=Add Trace!", "wave.deleteMode=Delete Traces", "wave.selectSteps=Select Steps"),
    group("panes", "Panes", "wave.addPaneAbove=Add Above", "wave.addPaneBelow=Add Below", "wave.deletePane=Delete Pane", "wave.syncX=Sync X Axes"),
    group("axes", "Axes", "wave.autorangeY=Autoscale Y!", "wave.manualLimits=Manual Limits", "wave.logAxes=Log Axes", "wave.grid=Grid"),
    group("cursors", "Cursors", "wave.placeCursor=Place Cursor!", "wave.minMaxCursors=Min/Max", "wave.clearCursors=Clear", "wave.labelCursor=Label"),
    group("analysis", "Analysis", "wave.fft=FFT!"),
    group("plotStyle", "Plot Style", "wave.plotTheme.app=Velmora", "wave.plotTheme.classic=Classic", "wave.plotTheme.publication=Publication"),
    group("export", "Export", "wave.exportImage=Export Image!", "wave.exportCsv=Export Data!", "wave.copyImage=Copy Image"),
    group("plotSettings", "Plot Settings", "wave.savePlt=Save .plt", "wave.openPlt=Open .plt"),
  ],
};

const TOOLS_TAB: RibbonTab = {
  id: "tools",
  label: "Tools",
  groups: [
    group("settings", "Options", "app.settings=Settings!", "app.keymap=Keyboard Shortcuts!", "app.colorPreferences=Colors"),
    group("print", "Print", "file.print=Print!", "file.printPreview=Print Preview", "file.exportPdf=Export PDF", "file.printMonochrome=Black & White"),
    group("help", "Help", "help.contents=Help!", "help.cheatSheet=Cheat Sheet", "file.openExamples=Examples", "app.connectAi=AI Assistant!"),
    group("symbol", "Symbols", "file.newSymbol=Symbol Editor!", "sch.openSheetSymbol=This Sheet's Symbol"),
    group("hierarchy", "Hierarchy", "sch.upToParent=Up to Parent", "sch.syncBlockSymbol=Update Symbol", "sch.exportSubckt=Export Subcircuit"),
    group("commands", "Commands", "app.commandPalette=All Commands!", "view.classicToolbar=Classic Toolbar"),
  ],
};

/** The tabs for the active document's context and the contexts visible beside it. */
export function ribbonTabs(ctx: RibbonContext | null, visible: RibbonContext[]): RibbonTab[] {
  const tabs = [homeTab(ctx, visible), insertTab(ctx), simulateTab(ctx), viewTab(ctx)];
  if (ctx === "waveform" || visible.includes("waveform")) tabs.push(WAVEFORM_TAB);
  tabs.push(TOOLS_TAB);
  return tabs;
}

export function quickAccessItems(ctx: RibbonContext | null): RibbonItem[] {
  const u = ctx ? undoPrefix(ctx) : "sch";
  return items("file.save=Save", `${u}.undo=Undo`, `${u}.redo=Redo`, "sim.run=Run");
}

/** Ask the ribbon to show a tab. */
export const ribbonTabRequest = new ValueStore<{ tab: string } | null>(null);
export function requestRibbonTab(tab: string): void {
  ribbonTabRequest.set({ tab });
}

/** The tab to show: the wanted one when offered, else Home. */
export function pickTab(tabs: RibbonTab[], wanted: string | null): string {
  return tabs.some((t) => t.id === wanted) ? wanted! : tabs[0].id;
}

/** Items in columns: a large item alone, up to three small ones together. */
export function packColumns(list: RibbonItem[]): RibbonItem[][] {
  const cols: RibbonItem[][] = [];
  for (const it of list) {
    const last = cols[cols.length - 1];
    if (it.size === "small" && last && last[0].size === "small" && last.length < 3) last.push(it);
    else cols.push([it]);
  }
  return cols;
}

/** How many groups, from the end, fold so that the rest fits. */
export function foldCount(widths: number[], available: number, folded: number): number {
  const n = widths.length;
  for (let r = 0; r <= n; r++) {
    const used = widths.slice(0, n - r).reduce((a, b) => a + b, 0) + r * folded;
    if (used <= available) return r;
  }
  return n;
}

const COLOURS: Record<string, [string, string]> = {
  blue: ["#2b7cd3", "#f2c14e"], navy: ["#1f4e99", "#7fb2ea"], green: ["#107c10", "#9be29f"], red: ["#d13438", "#ffb38a"],
  orange: ["#ca5010", "#f8d77e"], tan: ["#a0703c", "#f2c14e"], purple: ["#8764b8", "#f2c14e"], teal: ["#038387", "#bfe9a0"],
  gold: ["#b58900", "#7fb2ea"], pink: ["#b4009e", "#f8d77e"], gray: ["#5f6b7a", "#7fb2ea"],
};

// Id part after the first dot: colour, and whether the icon is filled.
const ICON_TABLE: Record<string, [string, boolean]> = {};
function table(colour: string, filled: boolean, names: string): void {
  for (const n of names.split(" ")) ICON_TABLE[n] = [colour, filled];
}
table("green", true, "run addTrace exportCsv exportPng exportImage plotTheme.classic exportSubckt");
table("green", false, "makeActive");
table("red", true, "stop delete deleteMode deletePane clearCursors addPin exportPdf");
table("red", false, "clearWaveforms cut");
table("orange", true, "pause runMeasFile panelMeas unconnPins selectSteps placeCursor minMaxCursors markPoints exportSvg helpMeas");
table("orange", false, "plotMeas step danglingWires helpStep");
table("blue", true, "editAsNetlist new newNetlist duplicate zoomArea zoomBack addPaneAbove addPaneBelow componentsPanel propertiesPanel bottomPanel tileH tileV cascade infoBadges plotTheme.app zoomIn zoomOut copy createSheet");
table("blue", false, "undo redo zoomFit autorangeY");
table("navy", true, "netlist panelNetlist commandPalette pinTable openSheet find plotTheme.publication gotoDefinition");
table("navy", false, "expandedListing move drag stretch wire gotoLine upToParent");
table("teal", true, "example opLabel configureAnalysis panelOp copyImage helpAnalysis");
table("teal", false, "refreshGenerated rotate mirror syncX logAxes declutter");
table("gold", true, "openInclude nextProblem prevProblem open netname labelCursor problems openPlt attributes attrWindow pageView autoPlotLabelled helpInclude paste");
table("purple", true, "save saveAs newSymbol component toggleTheme savePlt openSheetSymbol createSymbol syncBlockSymbol newBlankSymbol");
table("purple", false, "fft showHiddenText helpStatement");
table("gray", true, "logDocument log panelLog grid ribbon classicToolbar settings keymap manualLimits resetLayout drawRect drawCircle");
table("gray", false, "comment text anchors drawLine drawArc wrap lineStyle");

/** Stroke colour, fill (or null) and stroke width of a command's outline icon. */
export function iconTint(id: string, size: number, override?: string): { stroke: string; fill: string | null; width: number } {
  const part = id.slice(id.indexOf(".") + 1);
  const [name, filled] = ICON_TABLE[part] ?? ["navy", true];
  const [colour, accent] = COLOURS[name];
  return { stroke: override ?? colour, fill: filled ? accent : null, width: size >= 28 ? 1.5 : 1.9 };
}

/** The command a schematic or symbol editor's mode shows as pressed. */
export function activeToolCommand(prefix: "sch" | "sym", mode: Mode | null): string | null {
  if (!mode) return null;
  switch (mode.kind) {
    case "none":
      return null;
    case "wire":
      return "sch.wire";
    case "move":
    case "drag":
    case "duplicate":
    case "delete":
    case "zoomArea":
      return `${prefix}.${mode.kind}`;
    case "draw":
      return `${prefix}.${DRAW_COMMANDS[mode.shape]}`;
    case "place": {
      const spec = mode.spec;
      if (spec.kind === "flag") return spec.name === "0" ? "sch.ground" : spec.name === "COM" ? "sch.com" : "sch.netname";
      if (spec.kind === "dataflag") return "sch.opLabel";
      if (spec.kind === "text") return spec.textKind === "directive" ? "sch.directive" : "sch.comment";
      if (spec.kind === "symbol") return PART_COMMANDS[spec.name.split(/[\\/]/).pop()!.toLowerCase()] ?? "sch.component";
      return null;
    }
  }
}
const DRAW_COMMANDS = { LINE: "drawLine", RECTANGLE: "drawRect", CIRCLE: "drawCircle", ARC: "drawArc" } as const;
const PART_COMMANDS: Record<string, string> = { res: "sch.resistor", cap: "sch.capacitor", ind: "sch.inductor", diode: "sch.diode", voltage: "sch.voltage", current: "sch.current" };
