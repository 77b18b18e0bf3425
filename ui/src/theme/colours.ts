// Colour slots as the Colors page edits them: colour text, the override
// store per palette and theme, and the colours file.
import { SCHEMATIC_SLOTS } from "../canvas/colors";

export interface SlotEntry {
  slot: string;
  label: string;
  group: "schematic" | "waveform";
}

export const WAVE_SLOTS: SlotEntry[] = [
  { slot: "wave-bg", label: "Plot background", group: "waveform" },
  { slot: "wave-grid", label: "Grid", group: "waveform" },
  { slot: "wave-axis", label: "Axes", group: "waveform" },
  { slot: "wave-text", label: "Axis text", group: "waveform" },
  { slot: "wave-cursor-1", label: "Cursor 1", group: "waveform" },
  { slot: "wave-cursor-2", label: "Cursor 2", group: "waveform" },
  ...Array.from({ length: 10 }, (_, i) => ({ slot: `trace-${i}`, label: `Trace ${i + 1}`, group: "waveform" as const })),
];
export const SLOTS: SlotEntry[] = [...SCHEMATIC_SLOTS.map((s) => ({ slot: s.slot, label: s.label, group: "schematic" as const })), ...WAVE_SLOTS];
const KNOWN = new Set(SLOTS.map((s) => s.slot));

export type Rgba = [number, number, number, number];

/** Reads #rgb, #rgba, #rrggbb, #rrggbbaa, rgb(...) and rgba(...); anything else is no colour. */
export function readColour(text: string): Rgba | null {
  const t = text.trim();
  const hex = /^#([0-9a-f]{3}|[0-9a-f]{4}|[0-9a-f]{6}|[0-9a-f]{8})$/i.exec(t);
  if (hex) {
    let h = hex[1];
    if (h.length <= 4) h = [...h].map((c) => c + c).join("");
    const v = [0, 2, 4, 6].map((i) => parseInt(h.slice(i, i + 2) || "ff", 16));
    return [v[0], v[1], v[2], h.length === 8 ? v[3] / 255 : 1];
  }
  const fn = /^rgba?\(\s*([^)]*)\)$/i.exec(t);
  if (!fn) return null;
  const parts = fn[1].split(/\s*[,/\s]\s*/).filter((p) => p !== "");
  if (parts.length !== 3 && parts.length !== 4) return null;
  const nums = parts.map((p) => (/^[+-]?(\d+\.?\d*|\.\d+)(e[+-]?\d+)?%?$/i.test(p) ? (p.endsWith("%") ? Number(p.slice(0, -1)) / 100 : Number(p)) : NaN));
  if (nums.some((n) => !Number.isFinite(n))) return null;
  const clamp = (n: number, hi: number) => Math.min(hi, Math.max(0, n));
  return [clamp(Math.round(nums[0]), 255), clamp(Math.round(nums[1]), 255), clamp(Math.round(nums[2]), 255), nums.length === 4 ? clamp(nums[3], 1) : 1];
}

const hex2 = (n: number) => n.toString(16).padStart(2, "0");
export const hexOf = (c: Rgba) => `#${hex2(c[0])}${hex2(c[1])}${hex2(c[2])}`;

/** The colour as the page shows it: six-digit hex, or rgba() when it is see-through. */
export function colourText(text: string): string {
  const c = readColour(text);
  if (!c) return "#000000";
  return c[3] < 1 ? `rgba(${c[0]}, ${c[1]}, ${c[2]}, ${c[3]})` : hexOf(c);
}

/** The colour to store for a picked one: an opaque pick keeps the slot's see-through alpha. */
export function keepAlpha(current: string, picked: string): string {
  const cur = readColour(current);
  const next = readColour(picked);
  if (!cur || !next || cur[3] >= 1 || next[3] < 1) return picked;
  return `rgba(${next[0]}, ${next[1]}, ${next[2]}, ${Math.round(cur[3] * 1000) / 1000})`;
}

export function overrideKey(palette: "modern" | "classic", theme: "light" | "dark"): string {
  return palette === "classic" ? "classic" : `modern-${theme}`;
}

export type Overrides = Record<string, Record<string, string>>;

export function withOverride(all: Overrides, key: string, slot: string, colour: string | null): Overrides {
  const section = { ...(all[key] ?? {}) };
  if (colour === null) delete section[slot];
  else section[slot] = colour;
  return { ...all, [key]: section };
}

export interface ColoursFile {
  kind: "velmora-colors";
  version: 1;
  palette: "modern" | "classic";
  colors: Record<string, string>;
}

export const COLOURS_KIND = "velmora-colors";

export function readColoursFile(text: string): ColoursFile {
  let value: unknown;
  try {
    value = JSON.parse(text);
  } catch {
    throw new Error("not a Velmora colors file");
  }
  const v = value as Record<string, unknown> | null;
  if (!v || typeof v !== "object" || Array.isArray(v) || v.kind !== COLOURS_KIND || (v.version !== undefined && v.version !== 1) || !v.colors || typeof v.colors !== "object" || Array.isArray(v.colors)) {
    throw new Error("not a Velmora colors file");
  }
  const colors: Record<string, string> = {};
  for (const [slot, c] of Object.entries(v.colors as Record<string, unknown>)) {
    if (KNOWN.has(slot) && typeof c === "string" && readColour(c)) colors[slot] = c;
  }
  return { kind: COLOURS_KIND, version: 1, palette: v.palette === "classic" ? "classic" : "modern", colors };
}

export function coloursFileText(palette: "modern" | "classic", colors: Record<string, string>): string {
  return JSON.stringify({ kind: COLOURS_KIND, version: 1, palette, colors }, null, 2);
}
