// The per-user stores that shape schematic drawing and drafting.
import { namespaceStore, settings, toolsRepeat } from "../settings/settings";

export interface RenderOptions {
  font: { family: string; sizeScale: number; bold: boolean };
  penThickness: number;
  palette: "modern" | "classic";
  overrides: Record<string, Record<string, string>>;
  pageView: boolean;
  showHiddenText: boolean;
  infoBadges: boolean;
  danglingWires: boolean;
  declutter: boolean;
  /** Data labels show their .op value (false: only their expression). */
  opData: boolean;
}
export const RENDER_DEFAULTS: RenderOptions = {
  font: { family: "", sizeScale: 1, bold: true },
  penThickness: 1,
  palette: "modern",
  overrides: {},
  pageView: false,
  showHiddenText: false,
  infoBadges: false,
  danglingWires: false,
  declutter: true,
  opData: true,
};

export interface ViewOptions {
  unconnPins: boolean;
  anchors: boolean;
  allowPinShorts: boolean;
  autoScroll: boolean;
  orthoWires: boolean;
  orthoStretch: boolean;
  cutAngledWires: boolean;
  undoDepth: number;
  reverseWheel: boolean;
  cursorStyle: "crosshair" | "fullCrosshair" | "arrow";
  rightClickPart: "ltspice" | "menu";
  dragEmpty: "pan" | "select";
}
export const VIEW_DEFAULTS: ViewOptions = {
  unconnPins: true,
  anchors: false,
  allowPinShorts: false,
  autoScroll: true,
  orthoWires: true,
  orthoStretch: true,
  cutAngledWires: true,
  undoDepth: 500,
  reverseWheel: false,
  cursorStyle: "crosshair",
  rightClickPart: "ltspice",
  dragEmpty: "pan",
};

export const schematicRender = namespaceStore<RenderOptions>("schematicRender", RENDER_DEFAULTS);
export const schematicView = namespaceStore<ViewOptions>("schematicView", VIEW_DEFAULTS);

export function renderOptions(): RenderOptions {
  const r = schematicRender.get();
  const font = { ...RENDER_DEFAULTS.font, ...(r.font && typeof r.font === "object" ? r.font : {}) };
  return { ...r, font };
}
export function viewOptions(): ViewOptions {
  return schematicView.get();
}
export const repeatTools = () => toolsRepeat(settings.get());

/** The undo levels field: a whole number of at least 1, capped at 5000; other input is ignored. */
export function parseUndoDepth(text: string): number | null {
  const t = text.trim();
  if (!/^\d+$/.test(t)) return null;
  const n = parseInt(t, 10);
  if (n < 1) return null;
  return Math.min(5000, n);
}
