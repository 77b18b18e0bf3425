// Painting of a schematic scene through the painter interface, in a fixed
// order. Items outside the visible area are skipped.
import { type Box, grow, meets } from "../canvas/geometry";
import { mix, type Palette } from "../canvas/colors";
import { type Painter, drawShape, drawText } from "../canvas/painter";
import { gridStep } from "../canvas/view";
import type { Hit } from "./hit";
import { bareName } from "./symbols";
import type { PlacedFlag, PlacedSymbol, PlacedText, Scene } from "./scene";

export interface Overlay {
  ghost?: Set<string>;
  hover?: Hit | null;
  rubber?: Box | null;
  wirePreview?: [number, number, number, number][];
  drawPreview?: { type: string; width: string; pts: number[] } | null;
  cursor?: { x: number; y: number } | null;
  target?: { x: number; y: number } | null;
  probeNet?: Set<string>;
  probeHover?: Set<string>;
  traceNet?: Map<string, string>;
  probePart?: string | null;
  probeLine?: [number, number, number, number] | null;
  /** The current a wire probe would plot: from one end of the hovered segment to the other. */
  probeArrow?: { from: { x: number; y: number }; to: { x: number; y: number } } | null;
  selected?: ReadonlySet<string>;
  /** Selected ids not drawn as selected because they are being carried. */
  carried?: Set<string>;
  showCursor?: boolean;
  /** The cross spans the whole view, in every mode ("Full cross-hair"). */
  fullCursor?: boolean;
}

export interface PaintOptions {
  grid: boolean;
  unconnPins: boolean;
  anchors: boolean;
  sheet?: Box | null;
  pageView?: boolean;
  palette: Palette;
  pen: number;
  symbolDoc?: boolean;
}

export interface ViewLike {
  scale: number;
  ox: number;
  oy: number;
  /** The view's size in CSS pixels, when known: selection marks outside it are not drawn. */
  w?: number;
  h?: number;
}

/** Pen width in pixels: the pen factor times the scale, kept within 1 .. 3.5. */
export function penWidth(factor: number, scale: number): number {
  const f = Number.isFinite(factor) ? Math.max(1, Math.min(10, Math.round(factor))) : 1;
  return f * Math.max(1, Math.min(3.5, scale * 1.15));
}

interface Ctx {
  p: Painter;
  s: number;
  o: PaintOptions;
  ov: Overlay;
  pen: number;
  vis: Box;
  col: (slot: string) => string;
}

function itemColor(c: Ctx, id: string, base: string, hovered = false): string {
  if (c.ov.ghost?.has(id)) return c.col("sch-ghost");
  if (c.ov.selected?.has(id) || c.ov.probePart === id || c.ov.probeHover?.has(id)) return c.col("sch-select");
  if (hovered) return mix(base, c.col("sch-select"), 0.55);
  const tr = c.ov.traceNet?.get(id);
  if (tr) return tr;
  if (c.ov.probeNet?.has(id)) return c.col("sch-probe");
  return base;
}

/** Background, grid and every item of the scene: the part that panning does not change. */
export function paintScene(p: Painter, view: ViewLike, w: number, h: number, scene: Scene, ov: Overlay, o: PaintOptions): void {
  const s = view.scale;
  const col = o.palette;
  const vis: Box = [-view.ox / s, -view.oy / s, (w - view.ox) / s, (h - view.oy) / s];
  const c: Ctx = { p, s, o, ov, pen: penWidth(o.pen, s) / s, vis, col };
  // 1. Background.
  p.save();
  const page = o.pageView && o.sheet ? o.sheet : null;
  if (page) {
    p.fillStyle = col("sch-desk");
    p.fillRect(0, 0, w, h);
    const x = Math.round(page[0] * s + view.ox);
    const y = Math.round(page[1] * s + view.oy);
    const pw = Math.round((page[2] - page[0]) * s);
    const ph = Math.round((page[3] - page[1]) * s);
    p.save();
    p.shadowColor = col("sch-sheet-shadow");
    p.shadowBlur = 10;
    p.shadowOffsetY = 2;
    p.fillStyle = col("sch-bg");
    p.fillRect(x, y, pw, ph);
    p.restore();
    p.strokeStyle = col("sch-sheet-border");
    p.lineWidth = 1;
    p.strokeRect(x + 0.5, y + 0.5, pw, ph);
  } else {
    p.fillStyle = col("sch-bg");
    p.fillRect(0, 0, w, h);
  }
  // 2. Sheet coordinates.
  p.translate(view.ox, view.oy);
  p.scale(s, s);
  p.lineCap = "round";
  p.lineJoin = "round";
  // 3. Grid.
  if (o.grid) {
    const step = gridStep(s);
    const area = page ? [Math.max(vis[0], page[0]), Math.max(vis[1], page[1]), Math.min(vis[2], page[2]), Math.min(vis[3], page[3])] : vis;
    const dot = Math.max(1, Math.min(2, s * 0.12)) / s;
    p.fillStyle = col("sch-grid");
    const x0 = Math.ceil(area[0] / step) * step;
    const y0 = Math.ceil(area[1] / step) * step;
    const nx = Math.floor((area[2] - x0) / step) + 1;
    const ny = Math.floor((area[3] - y0) / step) + 1;
    if (nx > 0 && ny > 0 && nx * ny <= 200000) {
      for (let y = y0; y <= area[3]; y += step) for (let x = x0; x <= area[2]; x += step) p.fillRect(x - dot / 2, y - dot / 2, dot, dot);
    }
  }
  // 4. Origin mark of a symbol document.
  if (o.symbolDoc) {
    p.save();
    p.strokeStyle = col("sch-pin");
    p.lineWidth = 1 / s;
    p.setLineDash([3 / s, 3 / s]);
    p.beginPath();
    p.moveTo(-12, 0); p.lineTo(12, 0); p.moveTo(0, -12); p.lineTo(0, 12);
    p.stroke();
    p.setLineDash([]);
    p.beginPath();
    p.arc(0, 0, 4, 0, Math.PI * 2);
    p.stroke();
    p.restore();
  }
  const cull = grow(vis, 200);
  // 5. Drawn shapes.
  for (const g of scene.sch.shapes) {
    const b: Box = [Math.min(g.pts[0], g.pts[2]), Math.min(g.pts[1], g.pts[3]), Math.max(g.pts[0], g.pts[2]), Math.max(g.pts[1], g.pts[3])];
    if (!meets(b, cull)) continue;
    drawShape(p, g, c.pen, itemColor(c, g.id, col(o.symbolDoc ? "sch-symbol" : "sch-shape")));
  }
  // 6. Wires, 7. bus taps.
  for (const wire of scene.sch.wires) {
    if (!meets([Math.min(wire.x1, wire.x2), Math.min(wire.y1, wire.y2), Math.max(wire.x1, wire.x2), Math.max(wire.y1, wire.y2)], cull)) continue;
    const probed = ov.probeNet?.has(wire.id) || ov.probeHover?.has(wire.id);
    const factor = probed ? 2.4 : ov.traceNet?.has(wire.id) ? 1.9 : 1.15;
    p.strokeStyle = itemColor(c, wire.id, col("sch-wire"));
    p.lineWidth = c.pen * factor;
    p.beginPath();
    p.moveTo(wire.x1, wire.y1);
    p.lineTo(wire.x2, wire.y2);
    p.stroke();
  }
  for (const b of scene.sch.bustaps) {
    p.strokeStyle = itemColor(c, b.id, col("sch-wire"));
    p.lineWidth = c.pen * 1.15;
    p.beginPath();
    p.moveTo(b.x1, b.y1);
    p.lineTo(b.x2, b.y2);
    p.stroke();
  }
  // 8. Symbols near the view: fills first, then outlines and texts.
  const near = scene.symbols.filter((sym) => meets(sym.texts.length ? grow(sym.body, 300) : sym.body, cull));
  for (const sym of near) {
    if (!sym.def || ov.ghost?.has(sym.inst.id)) continue;
    p.save();
    p.transform(sym.mat[0], sym.mat[2], sym.mat[1], sym.mat[3], sym.inst.x, sym.inst.y);
    p.fillStyle = col("sch-fill");
    for (const g of sym.def.shapes) {
      if (g.type !== "RECTANGLE") continue;
      const [x1, y1, x2, y2] = g.pts;
      p.fillRect(Math.min(x1, x2), Math.min(y1, y2), Math.abs(x2 - x1), Math.abs(y2 - y1));
    }
    p.restore();
  }
  for (const sym of near) paintSymbol(c, sym);
  // 9. Flags.
  for (const f of scene.flags) if (meets(f.box, cull)) paintFlag(c, f);
  // 10. Data labels.
  for (const d of scene.dataflags) {
    if (!meets(d.box, cull)) continue;
    const color = itemColor(c, d.flag.id, col("sch-attr"));
    p.fillStyle = color;
    p.beginPath();
    p.moveTo(d.flag.x, d.flag.y - 4); p.lineTo(d.flag.x + 4, d.flag.y); p.lineTo(d.flag.x, d.flag.y + 4); p.lineTo(d.flag.x - 4, d.flag.y);
    p.closePath();
    p.fill();
    drawText(p, d.text, s, color);
  }
  // 11. Comments and directives.
  for (const t of scene.texts) {
    if (!meets(t.placed.box, cull) || t.placed.place.hidden) continue;
    let slot = t.item.kind === "directive" ? "sch-directive" : "sch-comment";
    if (o.symbolDoc) slot = t.item.window !== undefined ? roleSlot(t.placed) : "sch-symbol";
    drawText(p, t.placed, s, itemColor(c, t.item.id, col(slot)));
  }
  // 12. Junctions.
  p.fillStyle = col("sch-junction");
  for (const j of scene.conn.junctions) if (j.x >= cull[0] && j.x <= cull[2] && j.y >= cull[1] && j.y <= cull[3]) p.fillRect(j.x - 4, j.y - 4, 8, 8);
  // 13. Unconnected pins.
  if (o.unconnPins) {
    p.strokeStyle = col("sch-flag");
    p.lineWidth = 1 / s;
    for (const q of scene.conn.unconnectedPins) p.strokeRect(q.x - 4, q.y - 4, 8, 8);
  }
  // 14. Anchors.
  if (o.anchors) {
    p.strokeStyle = col("sch-anchor");
    p.lineWidth = 1.2 / s;
    const r = Math.max(2, 2.5 / s);
    const ring = (x: number, y: number) => { p.beginPath(); p.arc(x, y, r, 0, Math.PI * 2); p.stroke(); };
    for (const sym of near) {
      ring(sym.inst.x, sym.inst.y);
      for (const t of sym.texts) if (t.role !== "pinname") ring(t.place.x, t.place.y);
    }
    for (const t of scene.texts) ring(t.item.x, t.item.y);
  }
  p.restore();
}

function roleSlot(t: PlacedText): string {
  return t.role === "inst" ? "sch-inst" : t.role === "value" ? "sch-value" : t.role === "attr" ? "sch-attr" : "sch-symbol";
}

function paintSymbol(c: Ctx, sym: PlacedSymbol): void {
  const { p, s, ov } = c;
  const id = sym.inst.id;
  const bodyHover = ov.hover?.id === id && ov.hover.part !== "attr";
  p.save();
  p.transform(sym.mat[0], sym.mat[2], sym.mat[1], sym.mat[3], sym.inst.x, sym.inst.y);
  if (sym.def) {
    const color = itemColor(c, id, c.col("sch-symbol"), bodyHover);
    for (const g of sym.def.shapes) drawShape(p, g, c.pen, color);
  } else {
    p.strokeStyle = itemColor(c, id, c.col("sch-pin"), bodyHover);
    p.lineWidth = c.pen;
    p.setLineDash([6, 4]);
    p.strokeRect(0, 0, 64, 64);
    p.setLineDash([]);
  }
  p.restore();
  if (!sym.def) {
    const label = sym.def === undefined ? "…" : bareName(sym.inst.name) + "?";
    drawText(p, { text: label, em: 11, place: { x: sym.inst.x + 32, y: sym.inst.y + 32, vertical: false, h: "center", v: "middle" } }, s, itemColor(c, id, c.col("sch-pin")));
  }
  for (const t of sym.texts) {
    const hovered = bodyHover || (ov.hover?.id === id && ov.hover.part === "attr" && ov.hover.attrId === t.attrId);
    drawText(p, t, s, itemColor(c, id, c.col(roleSlot(t)), hovered));
  }
}

function paintFlag(c: Ctx, f: PlacedFlag): void {
  const { p, s } = c;
  const { x, y } = f.flag;
  const d = f.dir;
  const id = f.flag.id;
  const hovered = c.ov.hover?.id === id;
  if (f.style === "pin") {
    p.strokeStyle = itemColor(c, id, c.col("sch-flag"), hovered);
    p.lineWidth = c.pen;
    p.strokeRect(x - 4, y - 4, 8, 8);
    if (f.text) drawText(p, f.text, s, itemColor(c, id, c.col("sch-symbol"), hovered));
    return;
  }
  if (f.style === "ground" || f.style === "com") {
    const color = itemColor(c, id, c.col("sch-ground"), hovered);
    const nx = -d.y;
    const ny = d.x;
    p.strokeStyle = color;
    p.lineWidth = c.pen;
    p.beginPath();
    if (f.style === "ground") {
      p.moveTo(x + nx * 16, y + ny * 16);
      p.lineTo(x - nx * 16, y - ny * 16);
      p.lineTo(x + d.x * 16, y + d.y * 16);
      p.closePath();
    } else {
      const tx = x + d.x * 22;
      const ty = y + d.y * 22;
      p.moveTo(x, y);
      p.lineTo(tx, ty);
      p.moveTo(tx - d.x * 9 + nx * 9, ty - d.y * 9 + ny * 9);
      p.lineTo(tx, ty);
      p.lineTo(tx - d.x * 9 - nx * 9, ty - d.y * 9 - ny * 9);
    }
    p.stroke();
    return;
  }
  const label = itemColor(c, id, c.col("sch-label"), hovered);
  if (f.style === "label") {
    if (!f.connected) {
      p.fillStyle = c.col("sch-flag");
      p.fillRect(x - 3, y - 3, 6, 6);
    }
    if (f.text && f.flag.name.startsWith("$G_")) {
      const b = f.text.box;
      p.strokeStyle = label;
      p.lineWidth = c.pen;
      p.strokeRect(b[0] - 3, b[1] - 3, b[2] - b[0] + 6, b[3] - b[1] + 6);
    }
  } else if (f.text) {
    // Port outline along its direction.
    const b = f.text.box;
    const vertical = d.x === 0;
    const far = vertical ? (d.y > 0 ? b[3] - y : y - b[1]) : d.x > 0 ? b[2] - x : x - b[0];
    const l = vertical ? (b[2] - b[0]) / 2 + 5 : (b[3] - b[1]) / 2 + 3;
    const io = (f.flag.iopin ?? "").toLowerCase();
    const inward = io === "in" || io === "bidir";
    const outward = io === "out" || io === "bidir";
    const at = (u: number, v: number) => ({ x: x + d.x * u - d.y * v, y: y + d.y * u + d.x * v });
    const pts = [at(3, 0), inward ? at(13, -l) : at(3, -l)];
    if (outward) pts.push(at(far + 4, -l), at(far + 14, 0), at(far + 4, l));
    else pts.push(at(far + 4, -l), at(far + 4, l));
    pts.push(inward ? at(13, l) : at(3, l));
    p.strokeStyle = itemColor(c, id, c.col("sch-wire"), hovered);
    p.lineWidth = c.pen;
    p.beginPath();
    p.moveTo(pts[0].x, pts[0].y);
    for (const q of pts.slice(1)) p.lineTo(q.x, q.y);
    p.closePath();
    p.moveTo(x, y);
    p.lineTo(x + d.x * 3, y + d.y * 3);
    p.stroke();
  }
  if (f.text) drawText(p, f.text, s, label);
}

/** What changes while the pointer moves: selection, previews, target, rubber band, cursor. */
/** A filled triangle at the middle of a wire segment, pointing the way the probed current flows. */
function paintCurrentArrow(p: Painter, s: number, a: { from: { x: number; y: number }; to: { x: number; y: number } }, colour: string): void {
  const dx = a.to.x - a.from.x;
  const dy = a.to.y - a.from.y;
  const len = Math.hypot(dx, dy);
  if (!len) return;
  const [ux, uy] = [dx / len, dy / len];
  const size = 9 / s + 3;
  const mx = (a.from.x + a.to.x) / 2;
  const my = (a.from.y + a.to.y) / 2;
  p.fillStyle = colour;
  p.beginPath();
  p.moveTo(mx + ux * size * 0.6, my + uy * size * 0.6);
  p.lineTo(mx - ux * size * 0.4 - uy * size * 0.5, my - uy * size * 0.4 + ux * size * 0.5);
  p.lineTo(mx - ux * size * 0.4 + uy * size * 0.5, my - uy * size * 0.4 - ux * size * 0.5);
  p.closePath();
  p.fill();
}

export function paintOverlay(p: Painter, view: ViewLike, scene: Scene, ov: Overlay, o: PaintOptions, boxOfId: (id: string) => Box | null): void {
  const s = view.scale;
  const col = o.palette;
  const pen = penWidth(o.pen, s) / s;
  p.save();
  p.translate(view.ox, view.oy);
  p.scale(s, s);
  p.lineCap = "round";
  p.lineJoin = "round";
  // Hover highlight of the item under the pointer.
  if (ov.hover && !ov.ghost?.size) paintHover(p, s, scene, ov.hover, col("sch-select"), boxOfId);
  // 15. Selection boxes.
  if (ov.selected?.size) {
    p.strokeStyle = col("sch-select");
    p.lineWidth = 1 / s;
    p.setLineDash([4 / s, 3 / s]);
    const g = 4 / s + 2;
    // A select-all of a big sheet marks every item: only those in view are drawn.
    const vis: Box | null = view.w && view.h ? grow([-view.ox / s, -view.oy / s, (view.w - view.ox) / s, (view.h - view.oy) / s], g) : null;
    for (const id of ov.selected) {
      if (ov.carried?.has(id)) continue;
      const b = boxOfId(id);
      if (!b || (vis && !meets(b, vis))) continue;
      p.strokeRect(b[0] - g, b[1] - g, b[2] - b[0] + 2 * g, b[3] - b[1] + 2 * g);
    }
    p.setLineDash([]);
  }
  // 16. Previews.
  if (ov.wirePreview?.length) {
    p.strokeStyle = col("sch-ghost");
    p.lineWidth = pen * 1.15;
    p.beginPath();
    for (const [x1, y1, x2, y2] of ov.wirePreview) { p.moveTo(x1, y1); p.lineTo(x2, y2); }
    p.stroke();
  }
  if (ov.drawPreview) drawShape(p, ov.drawPreview, pen, col("sch-ghost"));
  // 17. Target ring.
  if (ov.target) {
    p.strokeStyle = col("sch-select");
    p.lineWidth = 1.5 / s;
    p.beginPath();
    p.arc(ov.target.x, ov.target.y, 7 / s + 3, 0, Math.PI * 2);
    p.stroke();
  }
  // 18. Probe line.
  if (ov.probeLine) {
    p.strokeStyle = col("sch-probe");
    p.lineWidth = 1.5 / s;
    p.setLineDash([6 / s, 4 / s]);
    p.beginPath();
    p.moveTo(ov.probeLine[0], ov.probeLine[1]);
    p.lineTo(ov.probeLine[2], ov.probeLine[3]);
    p.stroke();
    p.setLineDash([]);
  }
  if (ov.probeArrow) paintCurrentArrow(p, s, ov.probeArrow, col("sch-probe") || "#d13438");
  // 19. Selection rectangle.
  if (ov.rubber) {
    const r = ov.rubber;
    p.fillStyle = col("sch-rubber");
    p.fillRect(r[0], r[1], r[2] - r[0], r[3] - r[1]);
    p.strokeStyle = col("sch-select");
    p.lineWidth = 1 / s;
    p.setLineDash([4 / s, 3 / s]);
    p.strokeRect(r[0], r[1], r[2] - r[0], r[3] - r[1]);
    p.setLineDash([]);
  }
  // 20. Cursor cross.
  if (ov.cursor && (ov.showCursor || ov.fullCursor)) {
    p.strokeStyle = col("sch-select");
    p.lineWidth = 1 / s;
    // Wider than any screen: the full cross-hair reaches every edge of the view.
    const k = (ov.fullCursor ? 20000 : 7) / s;
    p.beginPath();
    p.moveTo(ov.cursor.x - k, ov.cursor.y); p.lineTo(ov.cursor.x + k, ov.cursor.y);
    p.moveTo(ov.cursor.x, ov.cursor.y - k); p.lineTo(ov.cursor.x, ov.cursor.y + k);
    p.stroke();
  }
  void scene;
  p.restore();
}

function paintHover(p: Painter, s: number, scene: Scene, h: Hit, color: string, boxOfId: (id: string) => Box | null): void {
  p.save();
  p.strokeStyle = color;
  p.fillStyle = color;
  const disc = (x: number, y: number) => {
    const r = 6 / s + 2;
    p.beginPath();
    p.arc(x, y, r, 0, Math.PI * 2);
    p.globalAlpha = 0.2;
    p.fill();
    p.globalAlpha = 1;
    p.lineWidth = 2 / s;
    p.stroke();
  };
  const outline = (b: Box, strength: number) => {
    const g = 3 / s + 1;
    p.globalAlpha = 0.12 * strength;
    p.fillRect(b[0] - g, b[1] - g, b[2] - b[0] + 2 * g, b[3] - b[1] + 2 * g);
    p.globalAlpha = strength;
    p.setLineDash([4 / s, 2.5 / s]);
    p.lineWidth = 1.25 / s;
    p.strokeRect(b[0] - g, b[1] - g, b[2] - b[0] + 2 * g, b[3] - b[1] + 2 * g);
    p.setLineDash([]);
    p.globalAlpha = 1;
  };
  if ((h.part === "pin" || h.part === "end" || h.part === "junction") && h.point) disc(h.point.x, h.point.y);
  if (h.kind === "wire") {
    const w = scene.sch.wires.find((x) => x.id === h.id);
    if (w) {
      p.globalAlpha = h.part === "body" ? 0.35 : 0.2;
      p.lineWidth = Math.max(6 / s, 3);
      p.beginPath();
      p.moveTo(w.x1, w.y1);
      p.lineTo(w.x2, w.y2);
      p.stroke();
      p.globalAlpha = 1;
    }
  } else if (h.kind === "flag" && h.part === "anchor" && h.point) {
    disc(h.point.x, h.point.y);
    const b = boxOfId(h.id);
    if (b) outline(b, 0.5);
  } else if (h.kind === "symbol" && h.part === "attr") {
    const t = scene.symbolById.get(h.id)?.texts.find((x) => x.attrId === h.attrId);
    if (t) outline(t.box, 1);
  } else if (h.kind !== "bustap" && h.kind !== "shape" && h.part !== "pin") {
    const b = h.kind === "symbol" ? scene.symbolById.get(h.id)?.body ?? null : boxOfId(h.id);
    if (b) outline(b, h.kind === "symbol" ? 0.55 : 1);
  }
  p.restore();
}
