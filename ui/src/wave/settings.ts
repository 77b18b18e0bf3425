// The waveform viewer's settings slice.
import { isPlainObject, settings, updateSettings } from "../settings/settings";

export type PlotThemeId = "app" | "classic" | "publication";

export interface WaveSettings {
  traceWidth: number;
  cursorWidth: number;
  gridContrast: number;
  background: "theme" | "dark" | "white";
  palette: "theme" | "classic" | "colorblind";
  radians: boolean;
  plotDefs: string;
  readoutDock: "right" | "float";
  marching: boolean;
  plotTheme: PlotThemeId;
  autoPlot: "none" | "labelled";
  readoutGroupDelay: boolean;
  readoutPos: { right: number; top: number } | null;
  integratePos: { right: number; top: number } | null;
  readoutWidth: number;
  readoutCollapsed: boolean;
}

export const WAVE_DEFAULTS: WaveSettings = {
  traceWidth: 1.25,
  cursorWidth: 1,
  gridContrast: 0.55,
  background: "theme",
  palette: "theme",
  radians: true,
  plotDefs: "",
  readoutDock: "right",
  marching: true,
  plotTheme: "classic",
  autoPlot: "none",
  readoutGroupDelay: false,
  readoutPos: null,
  integratePos: null,
  readoutWidth: 256,
  readoutCollapsed: false,
};

/** Reads a stored slice: "ltspice" is the classic theme; an old slice without a theme loses its dock. */
export function normalizeWaveSettings(section: unknown): WaveSettings {
  if (!isPlainObject(section)) return WAVE_DEFAULTS;
  const s: Record<string, unknown> = { ...section };
  if (s.plotTheme === "ltspice") s.plotTheme = "classic";
  if (!("plotTheme" in s)) delete s.readoutDock;
  const out = { ...WAVE_DEFAULTS };
  for (const k of Object.keys(WAVE_DEFAULTS) as (keyof WaveSettings)[]) {
    if (s[k] !== undefined && (typeof s[k] === typeof WAVE_DEFAULTS[k] || WAVE_DEFAULTS[k] === null)) (out as Record<string, unknown>)[k] = s[k];
  }
  if (!["app", "classic", "publication"].includes(out.plotTheme)) out.plotTheme = "classic";
  return out;
}

let seen: unknown = Symbol("none");
let cached = WAVE_DEFAULTS;

export function waveSettings(): WaveSettings {
  const section = settings.get().ext.waveform;
  if (section !== seen) {
    seen = section;
    cached = normalizeWaveSettings(section);
  }
  return cached;
}

export function updateWaveSettings(patch: Partial<WaveSettings>): void {
  const cur = settings.get().ext.waveform;
  updateSettings({ ext: { ...settings.get().ext, waveform: { ...(isPlainObject(cur) ? cur : {}), ...patch } } });
}
