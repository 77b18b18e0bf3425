// Coloured document-style icons for commands, keyed by the part of the id after its first dot.
import type { ReactNode } from "react";

export const C = {
  paper: "#ffffff", paperEdge: "#7a8594", blue: "#2b7cd3", blueDark: "#1a5aa6", blueLight: "#cfe3fa",
  green: "#2e9e3e", greenDark: "#1b7a2a", greenLight: "#c9efcf", red: "#d9363e", redDark: "#a4262c",
  orange: "#e8833a", gold: "#f2c14e", goldDark: "#b88a16", purple: "#8a63c8", purpleDark: "#5f3f9c",
  gray: "#6b7685", grayLight: "#d9dee5", teal: "#11a3a8", brown: "#8a5a2b", ink: "#26313d", pink: "#b4009e",
};

// Shared pieces.
const page = (
  <>
    <path d="M5 2.5h9.5l4.5 4.5v14.5H5z" fill={C.paper} stroke={C.paperEdge} strokeWidth={1.2} />
    <path d="M14.5 2.5V7H19" fill={C.blueLight} stroke={C.blue} strokeWidth={1.2} />
  </>
);
const magnifier = (
  <>
    <circle cx={10} cy={10} r={5.5} fill={C.blueLight} stroke={C.blueDark} strokeWidth={1.4} />
    <path d="M14 14l6 6" stroke={C.ink} strokeWidth={2.4} />
  </>
);
const windowFrame = (
  <>
    <rect x={2.5} y={4} width={19} height={16} rx={1.5} fill={C.paper} stroke={C.paperEdge} strokeWidth={1.2} />
    <rect x={2.5} y={4} width={19} height={4} rx={1.5} fill={C.blue} />
  </>
);
const plotFrame = (
  <>
    <rect x={2.5} y={3.5} width={19} height={17} rx={1.5} fill={C.paper} stroke={C.paperEdge} strokeWidth={1.2} />
    <path d="M4.5 15c3-8 5-8 7.5-3s4.5 4 7.5-5" stroke={C.blue} strokeWidth={1.6} />
  </>
);
const glyph = (text: string, color: string = C.ink, size = 7, y = 17) => (
  <text x={12} y={y} textAnchor="middle" fontSize={size} fontWeight={700} fontFamily="ui-monospace, monospace" fill={color} stroke="none">
    {text}
  </text>
);
const badge = (color: string, inner: ReactNode) => (
  <>
    <circle cx={17.5} cy={17.5} r={5} fill={color} stroke="#0003" strokeWidth={1} />
    {inner}
  </>
);
const plus = badge(C.green, <path d="M17.5 15v5M15 17.5h5" stroke="#fff" strokeWidth={1.6} />);
const cross = badge(C.red, <path d="M15.8 15.8l3.4 3.4M19.2 15.8l-3.4 3.4" stroke="#fff" strokeWidth={1.6} />);
const disk = (color: string, dark: string) => (
  <>
    <path d="M3.5 3.5h14l3 3v14h-17z" fill={color} stroke={dark} strokeWidth={1.2} />
    <rect x={7} y={3.5} width={9} height={6} fill={C.paper} stroke={dark} strokeWidth={1} />
    <rect x={6.5} y={13} width={11} height={7.5} fill={C.paper} stroke={dark} strokeWidth={1} />
  </>
);
const folder = (
  <path d="M2.5 6.5h7l2 2h10v12h-19z" fill={C.gold} stroke={C.goldDark} strokeWidth={1.2} />
);
const arrow = (d: string, color: string = C.blueDark) => <path d={d} stroke={color} strokeWidth={2} fill="none" />;
const dockRect = (x: number, y: number, w: number, h: number) => <rect x={x} y={y} width={w} height={h} fill={C.blue} opacity={0.85} />;

const DRAWINGS: Record<string, ReactNode> = {
  new: <>{page}{plus}</>,
  open: <>{folder}<path d="M5 11h16l-3 9.5H2.5z" fill="#f7d57a" stroke={C.goldDark} strokeWidth={1.2} /></>,
  save: disk(C.blue, C.blueDark),
  saveAs: <>{disk(C.blue, C.blueDark)}<path d="M13 21l1-3 6-6 2 2-6 6z" fill={C.gold} stroke={C.goldDark} strokeWidth={1} /></>,
  print: <><rect x={6} y={3} width={12} height={6} fill={C.paper} stroke={C.paperEdge} /><rect x={3} y={9} width={18} height={8} rx={1.5} fill={C.gray} stroke={C.ink} /><rect x={6.5} y={14} width={11} height={7} fill={C.paper} stroke={C.paperEdge} /></>,
  printPreview: <>{page}<circle cx={11} cy={13} r={3.5} fill={C.blueLight} stroke={C.blueDark} strokeWidth={1.3} /><path d="M13.5 15.5l3.5 3.5" stroke={C.ink} strokeWidth={2} /></>,
  autoPlotLabelled: <>{plotFrame}{glyph("A", C.purple, 7, 10)}</>,
  exportImage: <><rect x={2.5} y={4} width={19} height={16} rx={1.5} fill={C.blueLight} stroke={C.blueDark} /><path d="M3 18l6-7 4 5 3-3 5 5" fill={C.green} stroke={C.greenDark} /><circle cx={16} cy={8.5} r={2} fill={C.gold} /></>,
  exportPdf: <>{page}{glyph("PDF", C.red, 6.5)}</>,
  exportPng: <>{page}{glyph("PNG", C.teal, 6.5)}</>,
  exportSvg: <>{page}{glyph("SVG", C.orange, 6.5)}</>,
  run: <><path d="M6 3.5l14 8.5-14 8.5z" fill={C.green} stroke={C.greenDark} strokeWidth={1.3} /><path d="M8 7l7 4.5" stroke={C.greenLight} strokeWidth={1.4} /></>,
  stop: <rect x={4.5} y={4.5} width={15} height={15} rx={3} fill={C.red} stroke={C.redDark} strokeWidth={1.3} />,
  undo: arrow("M9 6L4 11l5 5M4 11h10a6 6 0 010 12"),
  redo: arrow("M15 6l5 5-5 5M20 11H10a6 6 0 000 12"),
  zoomFit: <>{magnifier}<path d="M7.5 8.5h5M7.5 11.5h5" stroke={C.blueDark} strokeWidth={1.2} /></>,
  zoomArea: <><rect x={2.5} y={2.5} width={12} height={12} fill="none" stroke={C.gray} strokeDasharray="2 1.5" />{magnifier}</>,
  zoomIn: <>{magnifier}<path d="M10 7.5v5M7.5 10h5" stroke={C.blueDark} strokeWidth={1.5} /></>,
  zoomBack: <>{magnifier}<path d="M7.5 10h5" stroke={C.blueDark} strokeWidth={1.5} /></>,
  zoomSelection: <>{magnifier}<rect x={8} y={8} width={4} height={4} fill={C.orange} /></>,
  find: magnifier,
  wire: <><path d="M3 18h7V6h11" stroke={C.blueDark} strokeWidth={2} fill="none" /><circle cx={3} cy={18} r={1.8} fill={C.red} /><circle cx={21} cy={6} r={1.8} fill={C.red} /><circle cx={10} cy={12} r={1.6} fill={C.blueDark} /></>,
  component: <><path d="M2 8h4M2 12h4M2 16h4M18 8h4M18 12h4M18 16h4" stroke={C.gray} strokeWidth={1.6} /><rect x={6} y={4} width={12} height={16} rx={1.5} fill={C.ink} stroke="#000" /><circle cx={8.5} cy={6.5} r={1} fill={C.gold} /><path d="M9 16h6" stroke={C.purple} strokeWidth={1.4} /></>,
  netname: <><path d="M3 7h12l5 5-5 5H3z" fill={C.gold} stroke={C.goldDark} strokeWidth={1.2} /><circle cx={15} cy={12} r={1.5} fill={C.paper} /></>,
  directive: <>{page}{glyph(".op", C.blueDark)}</>,
  comment: <>{page}{glyph("Aa", C.gray)}</>,
  move: arrow("M12 3v18M3 12h18M9 6l3-3 3 3M9 18l3 3 3-3M6 9l-3 3 3 3M18 9l3 3-3 3", C.ink),
  drag: <>{arrow("M4 12h16M16 8l4 4-4 4", C.ink)}<circle cx={5} cy={12} r={2} fill={C.red} /></>,
  rotate: <>{arrow("M18 8a7 7 0 10 1 6", C.blueDark)}<path d="M18 3v5h-5" stroke={C.blueDark} strokeWidth={2} fill="none" /></>,
  mirror: <><path d="M12 3v18" stroke={C.gray} strokeDasharray="2 1.5" /><path d="M10 6L4 18h6z" fill={C.blue} stroke={C.blueDark} /><path d="M14 6l6 12h-6z" fill={C.blueLight} stroke={C.blueDark} /></>,
  delete: <><path d="M6 7h12l-1 14H7z" fill={C.grayLight} stroke={C.gray} strokeWidth={1.2} /><path d="M4 7h16M9 4h6" stroke={C.red} strokeWidth={1.8} /></>,
  duplicate: <><rect x={3} y={3} width={12} height={12} rx={1.5} fill={C.paper} stroke={C.paperEdge} /><rect x={9} y={9} width={12} height={12} rx={1.5} fill={C.blueLight} stroke={C.blueDark} /></>,
  settings: <><circle cx={12} cy={12} r={7} fill={C.grayLight} stroke={C.gray} strokeWidth={3} strokeDasharray="3 2.5" /><circle cx={12} cy={12} r={3} fill={C.paper} stroke={C.gray} strokeWidth={1.3} /></>,
  keymap: <><rect x={2} y={6} width={20} height={12} rx={2} fill={C.grayLight} stroke={C.gray} /><path d="M5 9.5h2M9 9.5h2M13 9.5h2M17 9.5h2M5 13h2M17 13h2M8 15.5h8" stroke={C.ink} strokeWidth={1.4} /></>,
  configureAnalysis: <>{plotFrame}{badge(C.gray, <circle cx={17.5} cy={17.5} r={2} fill={C.paper} />)}</>,
  step: <>{plotFrame}<path d="M4.5 17c3-6 5-6 7.5-2s4.5 3 7.5-4" stroke={C.orange} strokeWidth={1.4} /></>,
  grid: <><rect x={3} y={3} width={18} height={18} fill={C.paper} stroke={C.paperEdge} /><path d="M9 3v18M15 3v18M3 9h18M3 15h18" stroke={C.blueLight} strokeWidth={1.2} /></>,
  addTrace: <>{plotFrame}{plus}</>,
  placeCursor: <>{plotFrame}<path d="M12 3.5v17" stroke={C.red} strokeWidth={1.5} /></>,
  minMaxCursors: <>{plotFrame}<path d="M8 3.5v17M16 3.5v17" stroke={C.red} strokeWidth={1.4} /></>,
  fft: <><path d="M3 20.5h18" stroke={C.ink} strokeWidth={1.4} /><rect x={4} y={8} width={3} height={12} fill={C.blue} /><rect x={8.5} y={12} width={3} height={8} fill={C.green} /><rect x={13} y={5} width={3} height={15} fill={C.orange} /><rect x={17.5} y={14} width={3} height={6} fill={C.purple} /></>,
  help: <><circle cx={12} cy={12} r={9} fill={C.blue} stroke={C.blueDark} />{glyph("?", C.paper, 12, 16.5)}</>,
  cheatSheet: <>{page}<path d="M8 10h3M13 10h3M8 13.5h3M13 13.5h3M8 17h8" stroke={C.ink} strokeWidth={1.4} /></>,
  openExamples: <>{folder}<path d="M6 14h4l2-3 2 6 2-3h3" stroke={C.blue} strokeWidth={1.4} /></>,
  close: <><rect x={3} y={3} width={18} height={18} rx={3} fill={C.grayLight} stroke={C.gray} /><path d="M8 8l8 8M16 8l-8 8" stroke={C.red} strokeWidth={2} /></>,
  newNetlist: <>{page}<path d="M8 10h8M8 13h6M8 16h8" stroke={C.gray} strokeWidth={1.3} />{plus}</>,
  newSymbol: <>{page}<path d="M8 9l6 4-6 4z" fill={C.blueLight} stroke={C.blueDark} />{plus}</>,
  log: <>{page}<path d="M8 10h8M8 13h8M8 16h5" stroke={C.green} strokeWidth={1.3} /></>,
  netlist: <>{page}<path d="M8 10h8M8 13h6M8 16h8" stroke={C.blueDark} strokeWidth={1.3} /></>,
  toggleTheme: <><circle cx={12} cy={12} r={8} fill={C.gold} stroke={C.goldDark} /><path d="M12 4a8 8 0 010 16z" fill={C.ink} /></>,
  connectAi: <><rect x={4} y={6} width={16} height={12} rx={4} fill={C.purple} stroke={C.purpleDark} /><circle cx={9} cy={12} r={1.6} fill={C.paper} /><circle cx={15} cy={12} r={1.6} fill={C.paper} /><path d="M12 3v3" stroke={C.purpleDark} strokeWidth={1.5} /></>,
  float: <>{windowFrame}<path d="M10 17l7-7M12 10h5v5" stroke={C.blueDark} strokeWidth={1.6} fill="none" /></>,
  about: <><circle cx={12} cy={12} r={9} fill={C.blue} stroke={C.blueDark} />{glyph("i", C.paper, 12, 16.5)}</>,
  drawLine: <path d="M4 20L20 4" stroke={C.ink} strokeWidth={2} />,
  drawRect: <rect x={4} y={6} width={16} height={12} fill="none" stroke={C.ink} strokeWidth={1.8} />,
  drawCircle: <circle cx={12} cy={12} r={8} fill="none" stroke={C.ink} strokeWidth={1.8} />,
  drawArc: <path d="M4 18a9 9 0 0116 0" fill="none" stroke={C.ink} strokeWidth={1.8} />,
  text: <>{glyph("T", C.ink, 16, 19)}</>,
  anchors: <><rect x={4} y={4} width={16} height={16} fill="none" stroke={C.gray} strokeDasharray="2 2" /><circle cx={4} cy={4} r={2} fill={C.red} /><circle cx={20} cy={20} r={2} fill={C.red} /></>,
  unconnPins: <><path d="M3 12h9" stroke={C.ink} strokeWidth={1.8} /><rect x={12} y={9} width={6} height={6} fill="none" stroke={C.red} strokeWidth={1.6} /></>,
  problems: <><path d="M12 3l10 18H2z" fill={C.gold} stroke={C.goldDark} strokeWidth={1.2} />{glyph("!", C.ink, 11, 19)}</>,
  paste: <><rect x={5} y={4} width={14} height={17} rx={1.5} fill={C.brown} stroke="#5c3b1b" /><rect x={8} y={2.5} width={8} height={4} rx={1} fill={C.grayLight} stroke={C.gray} /><rect x={8} y={9} width={10} height={11} fill={C.paper} stroke={C.paperEdge} /></>,
  openSheet: <><rect x={3} y={7} width={12} height={12} fill={C.blueLight} stroke={C.blueDark} />{arrow("M12 12l8-8M15 4h5v5")}</>,
  gotoLine: <>{page}<path d="M7 13h6M11 10l3 3-3 3" stroke={C.blueDark} strokeWidth={1.6} fill="none" /></>,
  addPin: <><path d="M3 12h10" stroke={C.ink} strokeWidth={1.8} /><rect x={13} y={9} width={6} height={6} fill={C.blue} />{plus}</>,
  pinTable: <><rect x={3} y={4} width={18} height={16} fill={C.paper} stroke={C.paperEdge} /><path d="M3 9h18M3 14h18M10 4v16" stroke={C.blue} /></>,
  attributes: <><rect x={3} y={4} width={18} height={16} rx={2} fill={C.paper} stroke={C.paperEdge} /><path d="M6 9h4M12 9h6M6 14h4M12 14h6" stroke={C.purple} strokeWidth={1.4} /></>,
  attrWindow: <>{windowFrame}<path d="M6 12h5M13 12h6M6 16h5" stroke={C.purple} strokeWidth={1.4} /></>,
  componentsPanel: <>{windowFrame}{dockRect(3, 8, 5, 12)}</>,
  propertiesPanel: <>{windowFrame}{dockRect(16, 8, 5, 12)}</>,
  bottomPanel: <>{windowFrame}{dockRect(3, 15, 18, 5)}</>,
  panelMeas: <>{windowFrame}{dockRect(3, 15, 18, 5)}{glyph("Δ", C.paper, 5, 19.5)}</>,
  panelOp: <>{windowFrame}{dockRect(3, 15, 18, 5)}{glyph("op", C.paper, 5, 19.5)}</>,
  resetLayout: <>{windowFrame}{arrow("M8 16a4 4 0 107-3M15 10v3h-3")}</>,
  ribbon: <>{windowFrame}<rect x={3} y={8} width={18} height={4} fill={C.blueLight} /></>,
  classicToolbar: <>{windowFrame}<path d="M5 10.5h2M9 10.5h2M13 10.5h2M17 10.5h2" stroke={C.ink} strokeWidth={1.6} /></>,
  statusbar: <>{windowFrame}<rect x={3} y={17} width={18} height={3} fill={C.gray} /></>,
  windowTabs: <>{windowFrame}<path d="M4 9h5v3H4zM10 9h5v3h-5z" fill={C.blueLight} /></>,
  tileH: <>{windowFrame}<path d="M3 14h18" stroke={C.blueDark} strokeWidth={1.4} /></>,
  tileV: <>{windowFrame}<path d="M12 8v12" stroke={C.blueDark} strokeWidth={1.4} /></>,
  cascade: <><rect x={2.5} y={3} width={13} height={10} fill={C.blueLight} stroke={C.blueDark} /><rect x={8.5} y={10} width={13} height={10} fill={C.paper} stroke={C.blueDark} /></>,
  addPaneAbove: <>{plotFrame}<path d="M2.5 9h19" stroke={C.green} strokeWidth={1.6} /></>,
  addPaneBelow: <>{plotFrame}<path d="M2.5 16h19" stroke={C.green} strokeWidth={1.6} /></>,
  deletePane: <>{plotFrame}{cross}</>,
  autorangeY: <>{plotFrame}<path d="M20 5v14M18 7l2-2 2 2M18 17l2 2 2-2" stroke={C.orange} strokeWidth={1.3} /></>,
  manualLimits: <>{plotFrame}<path d="M4 6h16M4 18h16" stroke={C.red} strokeDasharray="2 1.5" /></>,
  logAxes: <>{plotFrame}{glyph("log", C.purple, 6, 10)}</>,
  markPoints: <>{plotFrame}<circle cx={8} cy={10} r={1.5} fill={C.red} /><circle cx={12} cy={12} r={1.5} fill={C.red} /><circle cx={17} cy={9} r={1.5} fill={C.red} /></>,
  clearCursors: <>{plotFrame}<path d="M12 3.5v17" stroke={C.red} strokeWidth={1.4} />{cross}</>,
  selectSteps: <>{plotFrame}<path d="M4.5 18c3-6 5-6 7.5-2s4.5 3 7.5-4" stroke={C.green} strokeWidth={1.4} /></>,
  syncX: <>{plotFrame}{arrow("M5 20h14M16 18l3 2-3 2M8 18l-3 2 3 2", C.teal)}</>,
  exportCsv: <>{page}{glyph("CSV", C.green, 6.5)}</>,
  openPlt: <>{folder}<path d="M5 15c2-4 4-4 6 0s4 4 6 0" stroke={C.blue} strokeWidth={1.6} fill="none" /></>,
  savePlt: <>{disk(C.purple, C.purpleDark)}<path d="M7.5 17c1.5-2.5 3-2.5 4.5 0s3 2.5 4.5 0" stroke={C.blue} strokeWidth={1.4} fill="none" /></>,
};

export const ICON_ALIASES: Record<string, string> = {
  example: "openExamples", zoomOut: "zoomBack", deleteMode: "delete", labelCursor: "netname", opLabel: "directive",
  configure: "configureAnalysis", panelLog: "log", panelNetlist: "netlist", findNext: "find", contents: "help",
  commandPalette: "find", printMonochrome: "print", helpAnalysis: "configureAnalysis", stretch: "drag",
  duplicateAnnotation: "duplicate", closeAll: "close", closeOthers: "close", dock: "float", colorPreferences: "toggleTheme",
  keyboard: "keymap", openSheetSymbol: "openSheet", pause: "stop", clearWaveforms: "delete", makeActive: "configureAnalysis",
  expandedListing: "netlist", plotMeas: "addTrace", showHiddenText: "anchors", pageView: "printPreview", infoBadges: "problems",
  danglingWires: "problems", declutter: "anchors", upToParent: "openSheet", syncBlockSymbol: "pinTable", exportSubckt: "saveAs",
  copyImage: "paste", createSheet: "openSheet", lineStyle: "drawLine", gotoDefinition: "gotoLine", createSymbol: "newSymbol",
  openInclude: "open", helpStep: "step", helpMeas: "panelMeas", helpInclude: "open", helpStatement: "directive",
  editAsNetlist: "newNetlist", refreshGenerated: "redo", nextProblem: "problems", wrap: "text",
};

export const ICON_KEYS = Object.keys(DRAWINGS);

export function iconKeyFor(id: string): string | null {
  const dot = id.indexOf(".");
  const name = dot < 0 ? id : id.slice(dot + 1);
  if (DRAWINGS[name]) return name;
  const alias = ICON_ALIASES[name];
  return alias && DRAWINGS[alias] ? alias : null;
}

export type IconComponent = (props: { size?: number }) => ReactNode;
const components = new Map<string, IconComponent>();

/** The coloured icon of a command, or null (callers fall back to the registry's icon). */
export function commandIcon(id: string): IconComponent | null {
  const key = iconKeyFor(id);
  if (!key) return null;
  let comp = components.get(key);
  if (!comp) {
    const drawing = DRAWINGS[key];
    comp = ({ size = 24 }) => (
      <svg width={size} height={size} viewBox="0 0 24 24" fill="none" strokeLinecap="round" strokeLinejoin="round" aria-hidden="true" data-office-icon="">
        {drawing}
      </svg>
    );
    components.set(key, comp);
  }
  return comp;
}
