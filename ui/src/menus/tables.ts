// The menu tables: every menu of the program as a list of command ids, with
// labels, states and keys taken from the command registry when shown.
import { getCommand } from "../commands/registry";

export type MenuEntry =
  | { command: string; label?: string }
  | { separator: true }
  | { submenu: string; items: MenuEntry[] }
  | { native: "cut" | "copy" | "paste" | "selectAll" }
  | { recent: true }
  | { windowList: true };

export interface Menu {
  label: string;
  items: MenuEntry[];
}

export type MenuContext = "schematic" | "symbol" | "waveform" | "netlist";

const SEP: MenuEntry = { separator: true };
const RECENT: MenuEntry = { recent: true };

/** Entries written compactly: an id, "id=Label", "|" for a separator. */
function e(...specs: (string | MenuEntry)[]): MenuEntry[] {
  return specs.map((s) => {
    if (typeof s !== "string") return s;
    if (s === "|") return SEP;
    const eq = s.indexOf("=");
    return eq < 0 ? { command: s } : { command: s.slice(0, eq), label: s.slice(eq + 1) };
  });
}
const sub = (label: string, ...items: (string | MenuEntry)[]): MenuEntry => ({ submenu: label, items: e(...items) });
const NATIVE_EDIT: MenuEntry[] = [{ native: "cut" }, { native: "copy" }, { native: "paste" }, { native: "selectAll" }];

const PRINT_ITEMS = e("file.print=Print…", "file.printPreview=Print Preview…", "file.exportPdf=Export PDF…", "file.printMonochrome=Print Monochrome");

function fileMenu(ctx: MenuContext | null): Menu {
  const wave = ctx === "waveform";
  return {
    label: "File",
    items: [
      ...e("file.new", "file.newSymbol", "file.newNetlist", "file.open", "file.openExamples", RECENT, "|"),
      ...e(wave ? "file.save=Save Plot Settings" : "file.save", wave ? "file.saveAs=Save Plot Settings As…" : "file.saveAs", "file.close", "|"),
      ...PRINT_ITEMS,
      ...(wave ? e("|", "wave.exportCsv=Export Data as Text…", "sim.runMeasFile=Execute .meas Script…", "wave.convertFastAccess=Convert to Fast Access") : []),
      ...(ctx === "schematic" ? e("|", "sch.exportPng=Export as PNG…", "sch.exportSvg=Export as SVG…") : []),
      ...e("|", "file.exit"),
    ],
  };
}

function commonView(): MenuEntry[] {
  return e("view.toolbar", "view.statusbar", "view.windowTabs", sub("Panels", "view.componentsPanel", "view.propertiesPanel", "view.bottomPanel", "|", "view.resetLayout"), "view.toggleTheme", "app.commandPalette");
}

function simulateMenu(label: string, extra: MenuEntry[]): Menu {
  return { label, items: [...e("sim.run=Run/Pause", "sim.stop=Stop"), ...extra, ...e("|", "sim.settings")] };
}

function toolsMenu(ctx: MenuContext | null): Menu {
  const image =
    ctx === "schematic"
      ? e("sch.copyImage=Copy Image to Clipboard", "sch.exportPng=Export Image (PNG)…", "sch.exportSvg=Export Image (SVG)…")
      : ctx === "waveform"
        ? e("wave.copyImage=Copy Plot Image to Clipboard", "wave.exportPng=Export Plot Image (PNG)…", "wave.exportSvg=Export Plot Image (SVG)…")
        : ctx === "symbol"
          ? e("sym.copyImage=Copy Image to Clipboard")
          : [];
  return {
    label: "Tools",
    items: [
      ...image,
      ...(image.length ? [SEP] : []),
      ...e("app.settings", "app.colorPreferences"),
      ...(ctx === "schematic" ? e("sch.draftingOptions=Drafting Options…") : []),
      ...e("app.keymap", ...(ctx === "schematic" ? ["sch.exportPcbNetlist=Export Netlist for PCB…"] : []), "|", "app.connectAi", "view.toggleTheme=Toggle Color Theme"),
    ],
  };
}

const WINDOW_MENU: Menu = {
  label: "Window",
  items: [
    ...e("window.tileH", "window.tileV", "window.cascade", "|", "window.splitRight", "window.splitDown", "window.float", "window.dock", "|"),
    ...e("window.nextTab", "window.prevTab", "window.closeOthers", "window.closeAll", "|", { windowList: true }),
  ],
};

const HELP_MENU: Menu = {
  label: "Help",
  items: e("help.contents", "help.cheatSheet", "file.openExamples=Open Examples…", "|", "app.keymap=Keyboard Shortcuts…", "help.website", "|", "help.downloadApp", "help.checkUpdates", "help.about"),
};

const MARCHING = sub("Marching Waveforms", "sim.marchStart=(Re-)Start", "sim.marchPause=Pause");

function schematicMenus(): Menu[] {
  return [
    {
      label: "Edit",
      items: e(
        "sch.undo=Undo", "sch.redo=Redo", "|", "sch.comment=Text", "sch.directive=SPICE Directive", "sch.configureAnalysis=Configure Analysis…",
        "sch.step=Parameter Sweep (.step)…", "sch.opLabel=Place .op Data Label", "|", "sch.resistor=Resistor", "sch.capacitor=Capacitor",
        "sch.inductor=Inductor", "sch.diode=Diode", "sch.voltage=Voltage Source", "sch.current=Current Source", "sch.component=Component…", "|",
        "sch.rotate=Rotate", "sch.mirror=Mirror", "sch.wire=Draw Wire", "sch.netname=Label Net", "sch.ground=Place GND", "sch.com=Place COM",
        "sch.busTap=Place Bus Tap", "|", "sch.delete=Delete", "sch.duplicate=Duplicate", "sch.move=Move", "sch.drag=Stretch", "|", "sch.cut=Cut",
        "sch.copy=Copy", "sch.paste=Paste", "sch.selectAll=Select All", "sch.editSelection=Edit Selected…", "sch.attrWindow=Attribute Window…",
        "edit.find=Find…", "edit.findNext=Find Next", "edit.findPrevious=Find Previous",
        sub("Draw", "sch.drawLine=Line", "sch.drawRect=Rectangle", "sch.drawCircle=Ellipse", "sch.drawArc=Arc", "sch.lineStyle=Line Style…"),
      ),
    },
    {
      label: "Hierarchy",
      items: e(
        "sch.openSheetSymbol=Open or Generate This Sheet's Symbol", "sch.newBlankSymbol=Create a New Blank Symbol", "file.new=Create a New Blank Sheet", "|",
        "sch.upToParent=Up to Parent Sheet", "sch.syncBlockSymbol=Update Symbol from Sheet Ports", "sch.exportSubckt=Export as Subcircuit…",
      ),
    },
    {
      label: "View",
      items: [
        ...e(
          "sch.zoomIn=Zoom In", "sch.zoomOut=Zoom Out", "sch.zoomArea=Zoom Area", "sch.zoomSelection=Zoom to Selection", "sch.zoomBack=Zoom Back",
          "sch.zoomFit=Zoom to Fit", "sch.recenter=Recenter", "|", "sch.grid=Show Grid", "sch.unconnPins=Mark Unconnected Pins",
          "sch.anchors=Mark Text Anchors", "sch.showHiddenText=Show Hidden Attribute Text", "sch.pageView=Page View", "sch.infoBadges=Show Info Badges",
          "sch.danglingWires=Flag Dangling Wires", "sch.declutter=Tidy Attribute Labels", "sch.showOpFlags=Show .op Data Labels", "sch.problems=Show Problems", "|",
          sub("Bill of Materials", "sch.bomShow=Show on Schematic", "sch.bomCopy=Copy to Clipboard"),
          sub("Efficiency Report", "sch.effReportShow=Show on Schematic", "sch.effReportCopy=Copy to Clipboard"),
          "view.netlist=Update and View SPICE Netlist", "view.log", "|", "sch.visibleTraces=Visible Traces…", "sch.autorangeY=Autorange Y-axis", MARCHING,
          "sch.probeReference=Set Probe Reference", "|",
        ),
        ...commonView(),
      ],
    },
    simulateMenu("Simulate", e("sch.resetT0=Clear Waveforms", sub("Efficiency Calculation", "sch.effMarkStart=Mark Start", "sch.effMarkEnd=Mark End"), "|", "sch.configureAnalysis=Configure Analysis…")),
  ];
}

function symbolMenus(): Menu[] {
  return [
    {
      label: "Edit",
      items: e(
        "sym.undo=Undo", "sym.redo=Redo", "|", sub("Attributes", "sym.attributes=Edit Attributes…", "sym.attrWindow=Attribute Window…"), "sym.addPin=Add Pin/Port…", "|",
        "sym.move=Move", "sym.drag=Stretch", "sym.rotate=Rotate", "sym.mirror=Mirror", "sym.delete=Delete", "sym.duplicate=Duplicate", "|",
        "sym.cut=Cut", "sym.copy=Copy", "sym.paste=Paste", "sym.selectAll=Select All",
      ),
    },
    { label: "Hierarchy", items: e("sym.openSheet=Open Schematic", "sym.createSheet=Create Schematic for This Symbol") },
    { label: "Draw", items: e("sym.drawLine=Line", "sym.drawRect=Rectangle", "sym.drawCircle=Ellipse", "sym.drawArc=Arc", "sym.lineStyle=Line Style…", "|", "sym.text=Text…") },
    {
      label: "View",
      items: [...e("sym.zoomIn=Zoom In", "sym.zoomArea=Zoom Area", "sym.zoomBack=Zoom Out", "sym.zoomFit=Zoom to Fit", "|", "sym.anchors=Anchor Points", "sym.grid=Show Grid", "|", "sym.pinTable=Pin Table…", "|"), ...commonView()],
    },
  ];
}

function waveformMenus(): Menu[] {
  return [
    {
      label: "View",
      items: [...e("wave.zoomArea=Zoom Area", "wave.zoomBack=Zoom Back", "wave.zoomFit=Zoom to Fit", "wave.recenter=Recenter", "|", "view.log", "|", "wave.fft=FFT…", "wave.logAxes=Logarithmic Axes", "|"), ...commonView()],
    },
    {
      label: "Plot Settings",
      items: e(
        "wave.visibleTraces=Visible Traces…", "wave.addTrace=Add Traces…", "wave.deleteMode=Delete Traces", "wave.selectSteps=Select Steps…",
        "wave.placeCursor=Place Cursor on Active Trace", "wave.clearCursors=Clear All Cursors", "wave.redraw=Redraw", "|", "wave.addPaneAbove=Add Pane Above",
        "wave.addPaneBelow=Add Pane Below", "wave.movePaneUp=Move Active Pane Up", "wave.movePaneDown=Move Active Pane Down", "wave.deletePane=Delete Active Pane",
        "wave.syncX=Sync Horizontal Axes", "|", "wave.grid=Grid", "wave.resetColors=Reset Colors", "wave.markPoints=Mark Data Points", "wave.eye=Eye Diagram…", "|",
        "wave.undo=Undo", "wave.redo=Redo", "|", "wave.autorangeY=Autorange Y-axis", "wave.manualLimits=Manual Limits…", "wave.autorange=Autoranging", "|",
        sub(
          "Notes & Annotations", "wave.labelCursor=Label Cursor Position", "wave.margins=Annotate Gain and Phase Margins", "wave.annotateSteps=Annotate Steps",
          "wave.placeText=Place Text", "wave.drawArrow=Draw Arrow", "wave.drawLine=Draw Line", "wave.drawBox=Draw Box", "wave.drawEllipse=Draw Ellipse",
          "wave.lineStyle=Line Style/Colour…", "wave.move=Move", "wave.stretch=Stretch", "wave.duplicate=Duplicate",
        ),
        "|", "wave.savePlt=Save Plot Settings As…", "wave.openPlt=Open Plot Settings File…", "wave.reloadPlt=Reload Plot Settings", "|", "wave.plotDefs=Edit Plot Defs File",
      ),
    },
    simulateMenu("Simulation", [MARCHING]),
  ];
}

function netlistMenus(): Menu[] {
  return [
    {
      label: "Edit",
      items: [
        ...e("net.undo=Undo", "net.redo=Redo", "|"),
        ...NATIVE_EDIT,
        ...e(
          "|", "net.gotoDefinition=Go to Definition", "|", "net.openInclude=Open .inc/.lib File", "net.createSymbol=Create Symbol",
          sub("Help me Edit", "net.helpAnalysis=Analysis Command…", "net.helpInclude=.inc/.lib Statement…", "net.helpStep=.step Command…", "net.helpMeas=.meas Statement…", "net.helpStatement=.ic/.param/etc. Statement…"),
        ),
      ],
    },
    {
      label: "View",
      items: [
        ...e(
          "sch.visibleTraces=Visible Traces…", MARCHING, "view.log", "net.expandedListing=Generate Expanded Listing", "|", "net.find=Find…", "net.gotoLine=Go to Line…",
          "net.setFont=Set Font…", "net.tabWidth=Tab Width…", "net.zoomIn=Larger Text", "net.zoomOut=Smaller Text", "net.zoomReset=Reset Text Size", "net.wrap=Wrap Long Lines", "|",
        ),
        ...commonView(),
      ],
    },
    simulateMenu("Simulate", e("sim.clearWaveforms=Clear Waveforms")),
  ];
}

/** The menu bar of the active document's context (null: no document). */
export function menuBar(ctx: MenuContext | null): Menu[] {
  const tail = [toolsMenu(ctx), WINDOW_MENU, HELP_MENU];
  const file = fileMenu(ctx);
  switch (ctx) {
    case "schematic": {
      const [edit, hier, view, sim] = schematicMenus();
      return [file, edit, hier, view, sim, ...tail];
    }
    case "symbol":
      return [file, ...symbolMenus(), ...tail];
    case "waveform":
      return [file, ...waveformMenus(), ...tail];
    case "netlist":
      return [file, ...netlistMenus(), ...tail];
    default:
      return [file, { label: "Edit", items: [...NATIVE_EDIT] }, { label: "View", items: commonView() }, ...tail];
  }
}

export type ContextMenuKind = "workspace" | "tab" | "recent";

export function contextMenu(kind: ContextMenuKind): MenuEntry[] {
  switch (kind) {
    case "workspace":
      return [
        ...e("window.tileH=Tile Windows Horizontally", "window.tileV=Tile Windows Vertically", "window.cascade=Merge into Tabs", "window.closeAll", "|"),
        ...e("file.new", "file.open", "file.openExamples", "file.close", "|"),
        ...PRINT_ITEMS,
        ...e("|", RECENT, "|", "file.exit"),
      ];
    case "tab":
      return e(
        "tab.close=Close", "tab.closeOthers=Close Others", "tab.closeRight=Close Tabs to the Right", "window.closeAll=Close All", "|",
        "tab.copyPath=Copy Path", "tab.reveal=Show in folder", "|", "window.splitRight=Split Right", "window.splitDown=Split Down", "window.float=Float Window",
      );
    case "recent":
      return e("recent.open=Open This File", "recent.reveal=Show in folder", "recent.copyPath=Copy Path", "recent.pin=Pin to Top", "recent.remove=Remove from This List");
  }
}

const isSep = (x: MenuEntry): x is { separator: true } => "separator" in x;

/** Drops unregistered commands, empty submenus and stray separators. */
export function pruneMenu(entries: MenuEntry[], has: (id: string) => boolean = (id) => !!getCommand(id)): MenuEntry[] {
  const kept: MenuEntry[] = [];
  for (const x of entries) {
    if ("command" in x && !has(x.command)) continue;
    if ("submenu" in x) {
      const items = pruneMenu(x.items, has);
      if (!items.length) continue;
      kept.push({ ...x, items });
      continue;
    }
    if (isSep(x) && (!kept.length || isSep(kept[kept.length - 1]))) continue;
    kept.push(x);
  }
  while (kept.length && isSep(kept[kept.length - 1])) kept.pop();
  return kept;
}

export function pruneMenuBar(menus: Menu[], has?: (id: string) => boolean): Menu[] {
  return menus.map((m) => ({ ...m, items: pruneMenu(m.items, has) })).filter((m) => m.items.length > 0);
}

/** Every command id of a list of entries, in order, submenus included. */
export function commandIds(entries: MenuEntry[], out: string[] = []): string[] {
  for (const x of entries) {
    if ("command" in x) out.push(x.command);
    else if ("submenu" in x) commandIds(x.items, out);
  }
  return out;
}
