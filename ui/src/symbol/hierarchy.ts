// Sheets and their block symbols kept consistent: a sheet's ports, a block
// symbol generated from them, a symbol's pins updated from them, a sheet made
// for a symbol, and the checks that compare the two.
import { type Flag, type SchematicRecord, type Shape, type TextItem, emptySchematic, emptySymbol, newId } from "../schematic/records";

export type Side = "left" | "right";
export interface Port {
  name: string;
  side: Side;
}

const PITCH = 32;
const GRID = 16;
const CHAR_W = 0.62;

const isPortFlag = (f: Flag) => !!f.iopin && f.name !== "0";
const byYX = (a: Flag, b: Flag) => a.y - b.y || a.x - b.x;

/** The sheet's ports in order: left side (inputs, then others to balance), then the right side. */
export function sheetPorts(sheet: SchematicRecord): Port[] {
  const seen = new Set<string>();
  const ports = sheet.flags.filter(isPortFlag).sort(byYX).filter((f) => {
    const k = f.name.toLowerCase();
    if (seen.has(k)) return false;
    seen.add(k);
    return true;
  });
  const left: Flag[] = [];
  const right: Flag[] = [];
  for (const f of ports) if (f.iopin === "In") left.push(f);
  for (const f of ports) if (f.iopin === "Out") right.push(f);
  for (const f of ports) if (f.iopin !== "In" && f.iopin !== "Out") (right.length < left.length ? right : left).push(f);
  left.sort(byYX);
  right.sort(byYX);
  return [...left.map((f) => ({ name: f.name, side: "left" as const })), ...right.map((f) => ({ name: f.name, side: "right" as const }))];
}

export interface SheetInfo {
  nets: Set<string>;
  ports: string[];
  path: string;
}
export function sheetInfo(sheet: SchematicRecord, path: string): SheetInfo {
  const seen = new Set<string>();
  const ports: string[] = [];
  for (const f of sheet.flags) {
    if (!isPortFlag(f) || seen.has(f.name.toLowerCase())) continue;
    seen.add(f.name.toLowerCase());
    ports.push(f.name);
  }
  return { nets: new Set(sheet.flags.map((f) => f.name.toLowerCase())), ports, path };
}

const textW = (s: string, h: number) => s.length * CHAR_W * h;
const pinFlag = (name: string, x: number, y: number, just: string, order: number): Flag => ({ id: newId("p"), x, y, name, pin: { just, offset: 8, order, attrs: [] } });
const windowText = (window: number, x: number, y: number, just: string): TextItem => ({ id: newId("t"), x, y, just, size: 2, kind: "comment", text: "", window, plain: true });

/** A block symbol for a sheet named `name`, pins from its ports. */
export function generateBlockSymbol(sheet: SchematicRecord, name: string): SchematicRecord {
  const ports = sheetPorts(sheet);
  const L = ports.filter((p) => p.side === "left");
  const R = ports.filter((p) => p.side === "right");
  const longest = (list: Port[]) => list.reduce((m, p) => Math.max(m, textW(p.name, 13.2)), 0);
  const rows = Math.max(L.length, R.length, 1);
  const width = Math.max(64, Math.ceil((longest(L) + longest(R) + textW(name, 16.5) + 96) / PITCH) * PITCH);
  const height = (rows + 1) * PITCH;
  const rec = emptySymbol("BLOCK");
  rec.shapes = [{ id: newId("g"), type: "RECTANGLE", width: "Normal", pts: [0, 0, width, height] }];
  rec.texts = [
    { id: newId("t"), x: width / 2, y: height / 2, just: "Center", size: 2, kind: "comment", text: name, plain: true },
    windowText(0, width / 2, -8, "Bottom"),
    windowText(3, width / 2, height + 8, "Top"),
  ];
  let order = 0;
  rec.flags = [
    ...L.map((p, k) => pinFlag(p.name, 0, (k + 1) * PITCH, "LEFT", ++order)),
    ...R.map((p, k) => pinFlag(p.name, width, (k + 1) * PITCH, "RIGHT", ++order)),
  ];
  return rec;
}

/** A blank block symbol: only the instance name's window. */
export function blankBlockSymbol(): SchematicRecord {
  const rec = emptySymbol("BLOCK");
  rec.texts = [windowText(0, 0, -8, "Left")];
  return rec;
}

/** The symbol with pins matching the sheet's ports; null when they already match. */
export function syncSymbolPins(symbol: SchematicRecord, sheet: SchematicRecord): SchematicRecord | null {
  const ports = sheetPorts(sheet);
  const portNames = new Set(ports.map((p) => p.name.toLowerCase()));
  const kept = symbol.flags.filter((f) => portNames.has(f.name.toLowerCase()));
  const removed = symbol.flags.length - kept.length;
  const keptNames = new Set(kept.map((f) => f.name.toLowerCase()));
  const fresh = ports.filter((p) => !keptNames.has(p.name.toLowerCase()));
  if (!fresh.length && !removed) return null;
  const rect = symbol.shapes.find((g) => g.type === "RECTANGLE");
  const xs = [...symbol.flags.map((f) => f.x), ...(rect ? [rect.pts[0], rect.pts[2]] : [])];
  const ys = [...symbol.flags.map((f) => f.y), ...(rect ? [rect.pts[1], rect.pts[3]] : [])];
  const x0 = xs.length ? Math.min(...xs) : 0;
  const x1 = xs.length ? Math.max(...xs) : 64;
  const top = ys.length ? Math.min(...ys) : 0;
  const mid = (x0 + x1) / 2;
  const sideOf = (f: Flag): Side => {
    const j = (f.pin?.just ?? "").toUpperCase();
    if (j === "LEFT") return "left";
    return j !== "RIGHT" && f.x <= mid ? "left" : "right";
  };
  const lowest: Record<Side, number> = { left: top, right: top };
  for (const f of kept) lowest[sideOf(f)] = Math.max(lowest[sideOf(f)], f.y);
  let order = kept.reduce((m, f) => Math.max(m, f.pin?.order ?? 0), 0);
  const added: Flag[] = fresh.map((p) => {
    const y = Math.ceil((lowest[p.side] + PITCH) / GRID) * GRID;
    lowest[p.side] = y;
    return pinFlag(p.name, p.side === "left" ? x0 : x1, y, p.side === "left" ? "LEFT" : "RIGHT", ++order);
  });
  const all = [...kept, ...added].sort((a, b) => (a.pin?.order ?? 0) - (b.pin?.order ?? 0));
  const renumbered = new Map(all.map((f, i) => [f.id, i + 1] as const));
  const flags = [...kept, ...added].map((f) => ({ ...f, pin: { attrs: [], just: "LEFT", offset: 8, ...f.pin, order: renumbered.get(f.id)! } }));
  let shapes = symbol.shapes;
  if (added.length && rect) {
    const lowestPin = Math.max(...flags.map((f) => f.y));
    const bottom = Math.max(rect.pts[1], rect.pts[3]);
    if (bottom < lowestPin + PITCH) {
      const pts = rect.pts.slice();
      if (pts[3] >= pts[1]) pts[3] = lowestPin + PITCH;
      else pts[1] = lowestPin + PITCH;
      shapes = symbol.shapes.map((g): Shape => (g === rect ? { ...g, pts } : g));
    }
  }
  return { ...symbol, flags, shapes };
}

/** A new sheet with one port per pin in pin order. */
export function sheetForSymbol(symbol: SchematicRecord): SchematicRecord {
  const sheet = emptySchematic();
  const count = { left: 0, right: 0 };
  const pins = symbol.flags.slice().sort((a, b) => (a.pin?.order ?? 0) - (b.pin?.order ?? 0));
  sheet.flags = pins.map((p) => {
    const j = (p.pin?.just ?? "").toUpperCase();
    const iopin = j === "LEFT" ? "In" : j === "RIGHT" ? "Out" : "BiDir";
    const col = iopin === "Out" ? "right" : "left";
    const y = 64 + 64 * count[col]++;
    return { id: newId("f"), x: iopin === "Out" ? 480 : 64, y, name: p.name, iopin };
  });
  return sheet;
}

export interface HierProblem {
  key: string;
  severity: "error" | "warning";
  message: string;
  fix?: boolean;
}

/** Problems of one block instance against its sheet (null: missing, "pending": still looked for). */
/** `within`: this sheet and the sheets above it; a block whose sheet is one of them places itself. */
export function blockProblems(instId: string, inst: string, name: string, pins: string[], sheet: SheetInfo | null | "pending", fixable: boolean, within: string[] = []): HierProblem[] {
  const out: HierProblem[] = [];
  if (/\s/.test(name)) out.push({ key: "hier:space:" + instId, severity: "error", message: `Block ${inst}: the name "${name}" contains spaces; hierarchical sheet names can't have spaces.` });
  if (sheet === null) {
    out.push({ key: "hier:nosheet:" + instId, severity: "error", message: `Block ${inst}: there is no ${name}.asc next to its symbol or this schematic.` });
    return out;
  }
  if (sheet === "pending") return out;
  if (within.some((p) => p.toLowerCase() === sheet.path.toLowerCase())) {
    out.push({ key: "hier:loop:" + instId, severity: "error", message: `Block ${inst}: ${name}.asc places itself (directly or through another sheet), so its hierarchy isn't followed.` });
    return out;
  }
  const fix = fixable ? { fix: true } : {};
  for (const p of pins) {
    if (p && !sheet.nets.has(p.toLowerCase())) out.push({ key: `hier:pin:${instId}:${p}`, severity: "error", message: `Block ${inst}: pin ${p} has no net of that name in ${name}.asc, so it is not connected.`, ...fix });
  }
  const pinSet = new Set(pins.map((p) => p.toLowerCase()));
  for (const port of sheet.ports) {
    if (!pinSet.has(port.toLowerCase())) out.push({ key: `hier:port:${instId}:${port}`, severity: "warning", message: `Block ${inst}: port ${port} of ${name}.asc has no pin on the symbol.`, ...fix });
  }
  return out;
}

/** A sheet against its own block symbol's pins. */
export function sheetProblems(name: string, pins: string[], sheet: SheetInfo): HierProblem[] {
  const out: HierProblem[] = [];
  for (const p of pins) {
    if (p && !sheet.nets.has(p.toLowerCase())) out.push({ key: "hier:sheetpin:" + p, severity: "error", message: `${name}.asy has pin ${p}, but this sheet has no net named ${p}.`, fix: true });
  }
  const pinSet = new Set(pins.map((p) => p.toLowerCase()));
  for (const port of sheet.ports) {
    if (!pinSet.has(port.toLowerCase())) out.push({ key: "hier:sheetport:" + port, severity: "warning", message: `Port ${port} has no pin on ${name}.asy.`, fix: true });
  }
  return out;
}

/** File name stem of a path or symbol name (last component, without extension). */
export const stem = (p: string) => p.replace(/^.*[\\/]/, "").replace(/\.[^.]*$/, "");
