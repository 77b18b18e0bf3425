// Plot themes: the style record, the colour set and the colours of stepped runs.
import { schematicRender } from "../schematic/options";
import { colourText, overrideKey } from "../theme/colours";
import { effectiveTheme } from "../theme/theme";
import type { PlotThemeId, WaveSettings } from "./settings";

export interface PlotStyle {
  id: PlotThemeId;
  font: string;
  tickSize: number;
  tickWeight: number;
  titleSize: number | null;
  legendSize: number;
  legendWeight: number;
  legend: "spread" | "boxed";
  gridDash: number[];
  minorGrid: "log" | "all" | "none";
  minorDash: number[];
  minorAlpha: number;
  tickDir: "out" | "in";
  mirrorTicks: boolean;
  tickLen: number;
  traceWidth: number | null;
  classicTicks: boolean;
  cursorDash: number[];
  cursorTags: boolean;
  cursorMarker: "tag" | "number" | "box";
  cursorHorizontal: boolean;
  traceDashes: number[][] | null;
  unitInTitle: boolean;
  stepKey: boolean;
  stepLabels: "neutral" | "trace";
  labelGap: number;
  xLabelGap: number;
  fitMargins: boolean;
  legendBand: number | null;
}

const STYLES: Record<PlotThemeId, PlotStyle> = {
  app: {
    id: "app", font: "ui-sans-serif, system-ui, -apple-system, 'Segoe UI', sans-serif", tickSize: 12, tickWeight: 600, titleSize: null,
    legendSize: 12.5, legendWeight: 600, legend: "spread", gridDash: [1, 2], minorGrid: "log", minorDash: [1, 3], minorAlpha: 0.7,
    tickDir: "out", mirrorTicks: false, tickLen: 4, traceWidth: null, classicTicks: true, cursorDash: [4, 3], traceDashes: null,
    cursorTags: false, cursorMarker: "tag", cursorHorizontal: true,
    unitInTitle: false, stepKey: true, stepLabels: "neutral", labelGap: 7, xLabelGap: 7, fitMargins: false, legendBand: null,
  },
  classic: {
    id: "classic", font: "Arial, 'Helvetica Neue', Helvetica, sans-serif", tickSize: 14, tickWeight: 700, titleSize: null,
    legendSize: 14, legendWeight: 700, legend: "spread", gridDash: [1.5, 1.5], minorGrid: "log", minorDash: [1.5, 1.5], minorAlpha: 1,
    tickDir: "out", mirrorTicks: false, tickLen: 8, traceWidth: null, classicTicks: true, cursorDash: [3, 3], traceDashes: null,
    cursorTags: false, cursorMarker: "number", cursorHorizontal: true,
    unitInTitle: false, stepKey: false, stepLabels: "trace", labelGap: 8, xLabelGap: 9.5, fitMargins: true, legendBand: 17.5,
  },
  publication: {
    id: "publication", font: "'Helvetica Neue', Helvetica, Arial, sans-serif", tickSize: 11, tickWeight: 400, titleSize: 12,
    legendSize: 11, legendWeight: 400, legend: "boxed", gridDash: [], minorGrid: "none", minorDash: [], minorAlpha: 0,
    tickDir: "in", mirrorTicks: true, tickLen: 4, traceWidth: 1.5, classicTicks: false, cursorDash: [4, 3],
    cursorTags: false, cursorMarker: "box", cursorHorizontal: true,
    traceDashes: [[], [7, 3], [1.5, 2.5], [8, 3, 1.5, 3], [14, 4], [3, 3], [8, 3, 1.5, 3, 1.5, 3]],
    unitInTitle: true, stepKey: true, stepLabels: "neutral", labelGap: 4, xLabelGap: 4, fitMargins: false, legendBand: null,
  },
};

export const PLOT_THEMES: [PlotThemeId, string][] = [
  ["app", "Velmora"],
  ["classic", "Classic"],
  ["publication", "Publication"],
];

export function plotStyleOf(theme: PlotThemeId): PlotStyle {
  return STYLES[theme] ?? STYLES.classic;
}

export interface PlotColours {
  bg: string;
  grid: string;
  axis: string;
  text: string;
  fg: string;
  cursor: [string, string];
  accent: string;
  dark: boolean;
  trace(index: number, custom?: string): string;
  step(run: number): string;
  style: PlotStyle;
}

const CLASSIC = ["#00ff00", "#5078ff", "#ff0000", "#00b4b4", "#ff00ff", "#909090", "#c8c800", "#008c00", "#8080ff", "#c85000"];
const PUBLICATION = ["#0072b2", "#d55e00", "#009e73", "#cc79a7", "#e69f00", "#56b4e9", "#000000", "#7a5195", "#999999", "#117733"];
const APP_PALETTES = {
  theme: {
    light: ["#1565c0", "#d32f2f", "#2e7d32", "#e65100", "#7b1fa2", "#00838f", "#c2185b", "#6d4c41", "#455a64", "#9e9d24"],
    dark: ["#4fc3f7", "#ff6b6b", "#7ee07e", "#ffb74d", "#ce93d8", "#4dd0e1", "#f48fb1", "#bcaaa4", "#b0bec5", "#e6ee9c"],
  },
  classic: {
    dark: ["#00ff00", "#4d7cff", "#ff3b3b", "#00e5ff", "#ff40ff", "#ffff00", "#ff9a00", "#b0b0b0", "#7fff7f", "#ff7fbf"],
    light: ["#008a00", "#1f4fe0", "#d00000", "#008b9a", "#b000b0", "#9a8a00", "#d06a00", "#555555", "#2e7d32", "#c2185b"],
  },
  colorblind: {
    dark: ["#56b4e9", "#e69f00", "#009e73", "#f0e442", "#cc79a7", "#d55e00", "#0072b2", "#ffffff", "#999999", "#88ccee"],
    light: ["#0072b2", "#e69f00", "#009e73", "#b8a600", "#cc79a7", "#d55e00", "#56b4e9", "#000000", "#777777", "#117733"],
  },
};

function rgbOf(colour: string): [number, number, number] | null {
  const hex = /^#([0-9a-f]{6})$/i.exec(colour.trim());
  if (hex) {
    const v = parseInt(hex[1], 16);
    return [(v >> 16) & 255, (v >> 8) & 255, v & 255];
  }
  const rgb = /^rgba?\(\s*([\d.]+)[\s,]+([\d.]+)[\s,]+([\d.]+)/i.exec(colour.trim());
  return rgb ? [Number(rgb[1]), Number(rgb[2]), Number(rgb[3])] : null;
}

export function luminance(colour: string): number {
  const c = rgbOf(colour);
  return c ? (0.2126 * c[0] + 0.7152 * c[1] + 0.0722 * c[2]) / 255 : 0.5;
}

const hex2 = (v: number) => Math.round(Math.max(0, Math.min(255, v))).toString(16).padStart(2, "0");

export function mix(a: string, b: string, t: number): string {
  const x = rgbOf(a);
  const y = rgbOf(b);
  if (!x || !y) return a;
  return "#" + [0, 1, 2].map((i) => hex2(x[i] + (y[i] - x[i]) * t)).join("");
}

/** An OKLCh colour in sRGB, its chroma lowered until it fits the gamut. */
export function oklch(l: number, c: number, h: number): string {
  const hr = (h * Math.PI) / 180;
  for (let chroma = c; ; chroma -= 0.005) {
    const ch = Math.max(0, chroma);
    const a = ch * Math.cos(hr);
    const b = ch * Math.sin(hr);
    const l_ = (l + 0.3963377774 * a + 0.2158037573 * b) ** 3;
    const m_ = (l - 0.1055613458 * a - 0.0638541728 * b) ** 3;
    const s_ = (l - 0.0894841775 * a - 1.291485548 * b) ** 3;
    const lin = [
      4.0767416621 * l_ - 3.3077115913 * m_ + 0.2309699292 * s_,
      -1.2684380046 * l_ + 2.6097574011 * m_ - 0.3413193965 * s_,
      -0.0041960863 * l_ - 0.7034186147 * m_ + 1.707614701 * s_,
    ];
    if (ch === 0 || lin.every((v) => v >= -0.0001 && v <= 1.0001)) {
      const enc = (v: number) => {
        const x = Math.max(0, Math.min(1, v));
        return 255 * (x <= 0.0031308 ? 12.92 * x : 1.055 * Math.pow(x, 1 / 2.4) - 0.055);
      };
      return "#" + lin.map((v) => hex2(enc(v))).join("");
    }
  }
}

const HUES = [255, 30, 145, 75, 310, 200, 0, 110, 280, 50, 175, 335];
const PATTERN = [1, 0, 0, 0, 1, 0, 1, 1, 0, 1, 1, 0];

export function generatedStepColour(n: number, dark: boolean): string {
  const levels = dark ? [0.63, 0.81, 0.72] : [0.47, 0.63, 0.55];
  if (n < 36) {
    const g = Math.floor(n / 12);
    const k = n % 12;
    if (g === 2) return oklch(levels[2], 0.11, HUES[k] + 15);
    const level = (PATTERN[k] === 1) === (g === 1) ? levels[0] : levels[1];
    return oklch(level, 0.16, HUES[k]);
  }
  const level = [levels[0], levels[2], levels[1]][n % 3];
  return oklch(level, 0.14, (n * 137.508) % 360);
}

function cssVar(name: string, fallback: string): string {
  if (typeof document === "undefined") return fallback;
  const v = getComputedStyle(document.documentElement).getPropertyValue(name).trim();
  return v || fallback;
}

export function appThemeIsDark(): boolean {
  return typeof document !== "undefined" && document.documentElement.dataset.theme === "dark";
}

/** The waveform colours the user set on the Colors page for the drawing palette and theme in use. */
export function waveOverrides(): Record<string, string> {
  const r = schematicRender.get();
  const all = r.overrides && typeof r.overrides === "object" ? r.overrides : {};
  const section = all[overrideKey(r.palette === "classic" ? "classic" : "modern", effectiveTheme())] ?? {};
  const out: Record<string, string> = {};
  for (const [slot, colour] of Object.entries(section)) if (/^(wave-|trace-)/.test(slot) && typeof colour === "string") out[slot] = colourText(colour);
  return out;
}

/** A colour set with the user's slot colours over it; a palette trace takes its slot's colour, a custom one stays. */
export function withWaveOverrides(c: PlotColours, o: Record<string, string>): PlotColours {
  if (!Object.keys(o).length) return c;
  const bg = o["wave-bg"] ?? c.bg;
  const base = c.trace;
  return {
    ...c,
    bg,
    dark: bg === c.bg ? c.dark : luminance(bg) < 0.5,
    grid: o["wave-grid"] ?? c.grid,
    axis: o["wave-axis"] ?? c.axis,
    text: o["wave-text"] ?? c.text,
    cursor: [o["wave-cursor-1"] ?? c.cursor[0], o["wave-cursor-2"] ?? c.cursor[1]],
    trace: (i, custom) => custom ?? o[`trace-${((i % 10) + 10) % 10}`] ?? base(i),
  };
}

/**
 * The colour set of a plot theme, or with no theme named the one the screen
 * draws: the plotTheme setting's, with the user's slot colours over it (in the
 * app theme only while it follows the application theme, as its cursors do).
 */
export function plotColours(theme: PlotThemeId | "dark" | "white" | undefined, s: WaveSettings): PlotColours {
  const c = themeColours(theme, s);
  if (theme !== undefined || (c.style.id === "app" && !appFollowsTheme(c, s))) return c;
  return withWaveOverrides(c, waveOverrides());
}

function appFollowsTheme(c: PlotColours, s: WaveSettings): boolean {
  return s.background === "theme" || c.dark === appThemeIsDark();
}

function themeColours(theme: PlotThemeId | "dark" | "white" | undefined, s: WaveSettings): PlotColours {
  let id: PlotThemeId = theme === "dark" || theme === "white" ? "app" : (theme ?? s.plotTheme);
  if (!STYLES[id]) id = "classic";
  const style = plotStyleOf(id);
  if (id === "classic") {
    return {
      bg: "#000000", grid: "#646464", axis: "#afafaf", text: "#afafaf", fg: "#ffffff", cursor: ["#ffffff", "#ffffff"], accent: "#ffffff", dark: true,
      trace: (i, custom) => custom ?? CLASSIC[((i % 10) + 10) % 10],
      step: (run) => (run < 10 ? CLASSIC[run] : generatedStepColour(run, true)),
      style,
    };
  }
  if (id === "publication") {
    return {
      bg: "#ffffff", grid: "#e3e3e3", axis: "#000000", text: "#000000", fg: "#000000", cursor: ["#4d4d4d", "#4d4d4d"], accent: "#0072b2", dark: false,
      trace: (i, custom) => custom ?? PUBLICATION[((i % 10) + 10) % 10],
      step: (run) => generatedStepColour(run, false),
      style,
    };
  }
  const background = theme === "dark" || theme === "white" ? theme : s.background;
  const bg = background === "dark" ? "#0b0e14" : background === "white" ? "#ffffff" : cssVar("--wave-bg", "#ffffff");
  const dark = luminance(bg) < 0.5;
  const grid = mix(bg, dark ? "#ffffff" : "#000000", 0.12 + 0.4 * Math.max(0, Math.min(1, s.gridContrast)));
  const themed = background === "theme" || dark === appThemeIsDark();
  const cursor: [string, string] = themed
    ? [cssVar("--wave-cursor-1", dark ? "#fbbf24" : "#b45309"), cssVar("--wave-cursor-2", dark ? "#f472b6" : "#be185d")]
    : dark
      ? ["#fbbf24", "#f472b6"]
      : ["#b45309", "#be185d"];
  const palette = APP_PALETTES[s.palette] ?? APP_PALETTES.theme;
  const list = dark ? palette.dark : palette.light;
  return {
    bg, grid, axis: dark ? "#6b7586" : "#8a94a3", text: dark ? "#cfd6e0" : "#1f2733", fg: dark ? "#e6e9ef" : "#111827", cursor,
    accent: cssVar("--accent", dark ? "#4fc3f7" : "#1565c0"), dark,
    trace: (i, custom) => custom ?? list[((i % 10) + 10) % 10],
    step: (run) => generatedStepColour(run, dark),
    style,
  };
}

/** The colour of one run of a line. */
export function stepColour(c: PlotColours, trace: { color: number; rgb?: string }, run: number, runs: number): string {
  if (runs <= 1) return c.trace(trace.color, trace.rgb);
  if (trace.rgb) return mix(trace.rgb, c.fg, (run / (runs - 1)) * 0.45);
  return c.step(run);
}

export function legendColour(c: PlotColours, trace: { color: number; rgb?: string }, stepped: boolean): string {
  if (stepped && c.style.stepLabels === "neutral" && !trace.rgb) return c.fg;
  return c.trace(trace.color, trace.rgb);
}

const STEP_MAG = [[], [10, 4], [10, 3, 2, 3], [18, 4], [10, 3, 2, 3, 2, 3]];
const STEP_PHASE = [[1, 3], [1, 3, 6, 3], [1, 3, 1, 3, 6, 3], [1, 3, 12, 3], [1, 2]];

export function traceDash(index: number, phase: boolean, steppedMany: boolean, style: PlotStyle): number[] {
  if (steppedMany) return (phase ? STEP_PHASE : STEP_MAG)[index % 5];
  if (style.traceDashes) return phase ? STEP_PHASE[index % 5] : style.traceDashes[index % style.traceDashes.length];
  if (phase) return style.id === "classic" || style.id === "app" ? [2, 2] : [6, 4];
  return [];
}
