// The small schematic of the Colors page: a sheet drawn with the current
// colours, and the colour slot of what lies under a click.
import { hitAt } from "../schematic/hit";
import { emptySchematic, newId, type SchematicRecord, type SymbolDef } from "../schematic/records";
import type { Scene } from "../schematic/scene";

export const SAMPLE_BLOCK: SymbolDef = {
  name: "sample-block",
  type: "BLOCK",
  source: "sample",
  shapes: [{ type: "RECTANGLE", width: "Normal", pts: [0, 0, 96, 96] }],
  texts: [],
  windows: [
    { id: 0, x: 48, y: -4, just: "Bottom", size: 2 },
    { id: 3, x: 48, y: 100, just: "Top", size: 2 },
  ],
  attrs: [
    ["Value", "REG"],
    ["Prefix", "X"],
  ],
  pins: [
    { x: 0, y: 32, just: "LEFT", offset: 8, name: "IN", order: 1 },
    { x: 0, y: 64, just: "LEFT", offset: 8, name: "_EN", order: 2 },
    { x: 96, y: 48, just: "RIGHT", offset: 8, name: "OUT", order: 3 },
  ],
};

export function sampleSheet(): SchematicRecord {
  const r = emptySchematic();
  const sym = (name: string, inst: string, value: string, x: number, y: number) => ({ id: newId("s"), name, x, y, orient: "R0", windows: [], attrs: [["InstName", inst], ["Value", value]] as [string, string][] });
  r.symbols.push(sym("voltage", "V1", "5", 64, 32), sym("res", "R1", "1k", 160, 32), sym("sample-block", "U1", "REG", 288, -16));
  const wire = (x1: number, y1: number, x2: number, y2: number) => ({ id: newId("w"), x1, y1, x2, y2 });
  r.wires.push(wire(64, 48, 64, 16), wire(64, 16, 176, 16), wire(176, 16, 176, 48), wire(176, 16, 288, 16), wire(384, 32, 448, 32));
  r.flags.push({ id: newId("f"), x: 64, y: 128, name: "0" }, { id: newId("f"), x: 176, y: 128, name: "0" }, { id: newId("f"), x: 448, y: 32, name: "out" });
  r.texts.push(
    { id: newId("t"), x: 16, y: 184, just: "Left", size: 2, kind: "directive", text: ".tran 1m" },
    { id: newId("t"), x: 16, y: -48, just: "Left", size: 2, kind: "comment", text: "Comment text" },
  );
  return r;
}

export interface SampleView {
  scale: number;
  ox: number;
  oy: number;
}

export function fitSample(bounds: [number, number, number, number], w: number, h: number): SampleView {
  const [x0, y0, x1, y1] = bounds;
  const bw = Math.max(1, x1 - x0);
  const bh = Math.max(1, y1 - y0);
  const scale = Math.min(2, (0.9 * w) / bw, (0.9 * h) / bh);
  return { scale, ox: (w - bw * scale) / 2 - x0 * scale, oy: (h - bh * scale) / 2 - y0 * scale };
}

/** The slot drawn at a sheet point; tol is the pick tolerance in sheet units. */
export function schematicSlotAt(scene: Scene, x: number, y: number, tol: number): string {
  const near = (pts: { x: number; y: number }[]) => pts.some((p) => Math.hypot(p.x - x, p.y - y) <= 6);
  if (near(scene.conn.junctions)) return "sch-junction";
  if (near(scene.conn.unconnectedPins)) return "sch-flag";
  const hit = hitAt(scene, x, y, tol);
  if (!hit) return "sch-bg";
  if (hit.kind === "wire" || hit.kind === "bustap") return "sch-wire";
  if (hit.kind === "flag") {
    const name = scene.flags.find((f) => f.flag.id === hit.id)?.flag.name ?? "";
    return name === "0" || name.toUpperCase() === "COM" ? "sch-ground" : "sch-label";
  }
  if (hit.kind === "text") return scene.sch.texts.find((t) => t.id === hit.id)?.kind === "directive" ? "sch-directive" : "sch-comment";
  if (hit.kind === "symbol") {
    if (hit.part === "attr") return hit.attrId === 0 ? "sch-inst" : hit.attrId === 3 ? "sch-value" : "sch-attr";
    const ps = scene.symbolById.get(hit.id);
    if (ps?.def?.type === "BLOCK") {
      const [bx0, by0, bx1, by1] = ps.body;
      const inside = x > bx0 + tol && x < bx1 - tol && y > by0 + tol && y < by1 - tol;
      if (inside) return "sch-fill";
    }
    return "sch-symbol";
  }
  return "sch-shape";
}
