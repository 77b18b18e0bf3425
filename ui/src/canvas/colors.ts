// Colour slots of the drawings, read from the theme's CSS properties and
// cached until the theme or palette changes.

export interface SlotInfo {
  slot: string;
  label: string;
  classic: string;
  dark: string;
  light: string;
  print: string;
}

const T: [string, string, string, string, string, string][] = [
  ["sch-bg", "Background", "#c4c4c4", "#1e1f22", "#fff", "#ffffff"],
  ["sch-grid", "Grid dots", "#3c3c3c", "#5a606b", "#a9b1bd", "#b0b0b0"],
  ["sch-wire", "Wires", "#0000f0", "#5eead4", "#0f766e", "#0000c8"],
  ["sch-junction", "Junctions", "#0000f0", "#5eead4", "#0f766e", "#0000c8"],
  ["sch-symbol", "Component body", "#000086", "#cbd5e1", "#1e293b", "#000070"],
  ["sch-fill", "Component fill", "#ffffcc", "#2a2f3a", "#fdf9e3", "#ffffd8"],
  ["sch-pin", "Placeholder outline", "#4a4a8a", "#64748b", "#94a3b8", "#606060"],
  ["sch-inst", "Instance name", "#000000", "#f1f5f9", "#111", "#000000"],
  ["sch-value", "Value", "#000000", "#e2e8f0", "#1f2937", "#000000"],
  ["sch-attr", "Other attributes", "#000000", "#94a3b8", "#475569", "#000000"],
  ["sch-directive", "SPICE directives", "#000000", "#f5f5f5", "#111", "#000000"],
  ["sch-comment", "Comments", "#0000f0", "#93c5fd", "#1d4ed8", "#0000c8"],
  ["sch-label", "Net label text", "#000000", "#e5e7eb", "#111", "#000000"],
  ["sch-flag", "Unconnected marks", "#000086", "#fca5a5", "#b91c1c", "#000070"],
  ["sch-ground", "Ground and COM", "#000086", "#cbd5e1", "#1e293b", "#000070"],
  ["sch-anchor", "Anchor marks", "#000000", "#e5e7eb", "#000", "#000000"],
  ["sch-shape", "Drawn lines and shapes", "#000086", "#94a3b8", "#64748b", "#000070"],
  ["sch-select", "Selection", "#e00000", "#38bdf8", "#0284c7", "#d00000"],
  ["sch-ghost", "Item being placed", "#7a3fb0", "#fbbf24", "#d97706", "#808080"],
  ["sch-probe", "Probed net", "#d40000", "#f87171", "#dc2626", "#d00000"],
  ["sch-rubber", "Selection rectangle fill", "rgba(224, 0, 0, 0.1)", "#38bdf826", "#0284c71f", "rgba(0,0,0,0)"],
  ["sch-desk", "Desk (page view)", "#8e8e8e", "#141414", "#d4d7dc", "#ffffff"],
  ["sch-sheet-border", "Page border (page view)", "#7a7a7a", "#3a3a3a", "#b9bec6", "#000000"],
  ["sch-sheet-shadow", "Page shadow (page view)", "rgba(0, 0, 0, 0.3)", "#0009", "#00000038", "rgba(0,0,0,0)"],
];
export const SCHEMATIC_SLOTS: SlotInfo[] = T.map(([slot, label, classic, dark, light, print]) => ({ slot, label, classic, dark, light, print }));
export const PRINT_PALETTE: Record<string, string> = Object.fromEntries(SCHEMATIC_SLOTS.map((s) => [s.slot, s.print]));
export const CLASSIC_PALETTE: Record<string, string> = Object.fromEntries(SCHEMATIC_SLOTS.map((s) => [s.slot, s.classic]));

export type Palette = (slot: string) => string;

const cache = new Map<string, string>();
export function clearColorCache(): void {
  cache.clear();
  mixCache.clear();
}

/** A slot's colour from the page's CSS properties ("#888" when unset). */
export function cssSlot(slot: string): string {
  const held = cache.get(slot);
  if (held) return held;
  let v = "";
  try {
    v = getComputedStyle(document.documentElement).getPropertyValue("--" + slot).trim();
  } catch {
    v = "";
  }
  if (!v) v = "#888";
  cache.set(slot, v);
  return v;
}
export function paletteOf(map?: Record<string, string>): Palette {
  return map ? (s) => map[s] ?? "#888" : cssSlot;
}

/** Reads #rgb, #rgba, #rrggbb, #rrggbbaa, rgb() or rgba(). */
export function parseColor(c: string): [number, number, number, number] | null {
  const t = c.trim();
  let m = /^#([0-9a-f]{3,8})$/i.exec(t);
  if (m) {
    const h = m[1];
    if (h.length === 3 || h.length === 4) {
      const v = h.split("").map((x) => parseInt(x + x, 16));
      return [v[0], v[1], v[2], h.length === 4 ? v[3] / 255 : 1];
    }
    if (h.length === 6 || h.length === 8) {
      const v = [0, 2, 4, 6].map((i) => parseInt(h.slice(i, i + 2) || "ff", 16));
      return [v[0], v[1], v[2], h.length === 8 ? v[3] / 255 : 1];
    }
    return null;
  }
  m = /^rgba?\(\s*([\d.]+)\s*,\s*([\d.]+)\s*,\s*([\d.]+)\s*(?:,\s*([\d.]+)\s*)?\)$/i.exec(t);
  if (m) return [Number(m[1]), Number(m[2]), Number(m[3]), m[4] === undefined ? 1 : Number(m[4])];
  return null;
}

const mixCache = new Map<string, string>();
/** A colour moved a fraction of the way towards another, per channel. */
export function mix(a: string, b: string, t: number): string {
  const k = `${a}|${b}|${t}`;
  const held = mixCache.get(k);
  if (held) return held;
  const ca = parseColor(a);
  const cb = parseColor(b);
  let out = b;
  if (ca && cb) {
    const ch = (i: number) => Math.round(ca[i] + (cb[i] - ca[i]) * t);
    out = `rgba(${ch(0)}, ${ch(1)}, ${ch(2)}, ${ca[3] + (cb[3] - ca[3]) * t})`;
  }
  mixCache.set(k, out);
  return out;
}
