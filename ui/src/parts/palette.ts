// The part palette's grouping of the symbol index: a category per symbol
// (its first sub-folder, or a fixed table for the top-level symbols), the
// categories' order, the order inside each, and the tiles' names.
import { bareName, type SymbolEntry } from "../schematic/symbols";

const FOLDER_CATEGORIES: Record<string, string> = {
  opamps: "Op amps", comparators: "Comparators", switches: "Switches", digital: "Digital", logic: "Logic",
  specialfunctions: "Special functions", misc: "Misc", optos: "Optos", references: "References", adc: "Data converters", dac: "Data converters",
};

const TOP: [string, string[]][] = [
  ["Passives", ["res", "res2", "cap", "polcap", "ind", "ind2", "ferritebead", "ferritebead2", "xtal"]],
  ["Sources", ["voltage", "current", "bv", "bi", "bi2", "e", "e2", "g", "g2", "f", "h", "load", "load2", "battery"]],
  ["Semiconductors", ["diode", "schottky", "zener", "led", "varactor", "tvsdiode", "npn", "pnp", "nmos", "pmos", "njf", "pjf", "nmos4", "pmos4", "npn2", "pnp2", "npn3", "npn4", "pnp4", "lpnp", "mesfet"]],
  ["Switches", ["sw", "csw"]],
  ["Lines", ["tline", "ltline"]],
  ["Logic", ["clock", "tie0", "tie1", "and2", "nand2", "or2", "nor2", "xor2", "not", "buffer", "tristate", "mux2", "dff", "dffr", "tff", "counter4", "d2a", "a2d", "dac4", "adc4"]],
];
const TOP_CATEGORY = new Map<string, [string, number]>(TOP.flatMap(([c, names]) => names.map((n, i) => [n, [c, i]] as [string, [string, number]])));

const DISPLAY: Record<string, string> = {
  res: "Resistor", res2: "Resistor (alt)", cap: "Capacitor", polcap: "Polarized cap", ind: "Inductor", ind2: "Inductor (dot)",
  ferritebead: "Ferrite bead", ferritebead2: "Bead (alt)", xtal: "Crystal", voltage: "Voltage", current: "Current", bv: "B voltage",
  bi: "B current", bi2: "B current 2", e: "VCVS (E)", e2: "VCVS (E) alt", g: "VCCS (G)", g2: "VCCS (G) alt", f: "CCCS (F)", h: "CCVS (H)",
  load: "Load (sink)", load2: "Load (source)", battery: "Battery", diode: "Diode", schottky: "Schottky", zener: "Zener", led: "LED",
  varactor: "Varactor", tvsdiode: "TVS diode", npn: "NPN", pnp: "PNP", npn2: "NPN (alt)", pnp2: "PNP (alt)", npn3: "NPN 3",
  npn4: "NPN 4-pin", pnp4: "PNP 4-pin", lpnp: "Lateral PNP", nmos: "NMOS", pmos: "PMOS", nmos4: "NMOS 4-pin", pmos4: "PMOS 4-pin",
  njf: "N-JFET", pjf: "P-JFET", mesfet: "MESFET", sw: "V switch", csw: "I switch", tline: "T-line", ltline: "Lossy line",
  opamp: "Op amp", opamp2: "Op amp (5-pin)", universalopamp2: "Universal op amp", clock: "Clock", tie0: "Logic 0", tie1: "Logic 1",
  and2: "AND", nand2: "NAND", or2: "OR", nor2: "NOR", xor2: "XOR", not: "NOT", buffer: "Buffer", tristate: "Tri-state buffer",
  mux2: "Mux 2:1", dff: "D flop", dffr: "D flop, reset", tff: "T flop", counter4: "Counter 4-bit", d2a: "Logic to analog",
  a2d: "Analog to logic", dac4: "DAC 4-bit", adc4: "ADC 4-bit",
};

export const CATEGORY_ORDER = [
  "Passives", "Sources", "Semiconductors", "Op amps", "Comparators", "Switches", "Lines", "Logic", "Digital", "Special functions",
  "Data converters", "References", "Optos", "Misc",
];
export const TILE_LIMIT = 48;

export function displayName(name: string): string {
  const bare = bareName(name);
  return DISPLAY[bare.toLowerCase()] ?? bare;
}

export function categoryOf(entry: SymbolEntry): string {
  const first = entry.folder.split(/[\\/]/).find(Boolean);
  if (first) return FOLDER_CATEGORIES[first.toLowerCase()] ?? first;
  return TOP_CATEGORY.get(bareName(entry.name).toLowerCase())?.[0] ?? "Misc";
}

const natural = new Intl.Collator(undefined, { numeric: true, sensitivity: "base" });

export interface PaletteCategory {
  name: string;
  entries: SymbolEntry[];
}

/** The index grouped into ordered categories. */
export function groupPalette(entries: readonly SymbolEntry[]): PaletteCategory[] {
  const groups = new Map<string, SymbolEntry[]>();
  for (const e of entries) {
    const c = categoryOf(e);
    (groups.get(c) ?? groups.set(c, []).get(c)!).push(e);
  }
  const rank = (e: SymbolEntry) => {
    const top = e.folder ? undefined : TOP_CATEGORY.get(bareName(e.name).toLowerCase());
    return top ? top[1] : Infinity;
  };
  const cats = [...groups.keys()].sort((a, b) => {
    const ia = CATEGORY_ORDER.indexOf(a), ib = CATEGORY_ORDER.indexOf(b);
    if (ia >= 0 || ib >= 0) return (ia < 0 ? Infinity : ia) - (ib < 0 ? Infinity : ib);
    return natural.compare(a, b);
  });
  return cats.map((name) => ({
    name,
    entries: groups.get(name)!.slice().sort((a, b) => {
      const ra = rank(a), rb = rank(b);
      if (ra !== rb) return ra === Infinity ? 1 : rb === Infinity ? -1 : ra - rb;
      return natural.compare(bareName(a.name), bareName(b.name));
    }),
  }));
}

/** The tooltip of a symbol tile. */
export function tileTitle(entry: SymbolEntry): string {
  const bare = bareName(entry.name);
  const shown = displayName(entry.name);
  return shown + (shown !== bare ? ` (${bare})` : "") + (entry.description ? ` — ${entry.description}` : "") + "\nClick to place, or drag onto the schematic";
}

