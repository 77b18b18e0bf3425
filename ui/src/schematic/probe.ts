// After a run the schematic is a probe: a click on a net plots its voltage, a
// click on a part its current (with Alt its power); after an operating-point
// run data labels show the value at their point.
import type { Hit } from "./hit";
import type { DataFlag, NetMap, SchematicRecord } from "./records";
import type { Scene } from "./scene";
import { formatEngineering } from "../units/engineering";

/** Element names may carry a device letter and "§" in front. */
export const stripMarker = (e: string) => e.replace(/^[A-Za-z]§/, "");
/** The device letter of an element, past the instance path of a block ("x1:R2" is a resistor). */
const deviceLetter = (element: string) => {
  const marked = /^([A-Za-z])§/.exec(element);
  const e = marked ? marked[1] : element.slice(element.lastIndexOf(":") + 1);
  return (e[0] ?? "").toUpperCase();
};

export function voltageExpr(a: string, ref: string | null = null): string | null {
  if (!ref || ref === "0") return a === "0" ? null : `V(${a})`;
  if (a === ref) return null;
  if (a === "0") return `-V(${ref})`;
  return `V(${a},${ref})`;
}

const MULTI: Record<string, Record<string, string>> = {
  Q: { c: "Ic", b: "Ib", e: "Ie", s: "Is" },
  M: { d: "Id", g: "Ig", s: "Is", b: "Ib" },
  J: { d: "Id", g: "Ig", s: "Is" },
  Z: { d: "Id", g: "Ig", s: "Is" },
};

/** The current of a part at one of its pins. */
export function partCurrent(element: string, inst: string | null, pinNames: string[], pin: number): string | null {
  const e = stripMarker(element);
  const letter = deviceLetter(element);
  const name = pinNames[pin];
  // Inside a block the element carries the instance path, which names the subcircuit too.
  if (letter === "X") return name ? `Ix(${e.includes(":") ? e : (inst ?? e)}:${name})` : null;
  const table = MULTI[letter];
  if (table) {
    const f = name ? table[name.toLowerCase()] : undefined;
    return f ? `${f}(${e})` : null;
  }
  return `I(${e})`;
}

export function partPower(element: string, inst: string | null, pinNames: string[], pinNets: string[]): string | null {
  const e = stripMarker(element);
  const letter = deviceLetter(element);
  if (!MULTI[letter] && letter !== "X") {
    if (pinNets.length !== 2) return null;
    const v = voltageExpr(pinNets[0], pinNets[1]);
    if (!v) return null;
    return v.startsWith("-") ? `(${v})*I(${e})` : `${v}*I(${e})`;
  }
  const terms: string[] = [];
  pinNets.forEach((n, i) => {
    const c = partCurrent(element, inst, pinNames, i);
    if (n && n !== "0" && c) terms.push(`V(${n})*${c}`);
  });
  return terms.length ? terms.join("+") : null;
}

function nearestPin(scene: Scene, symId: string, at: { x: number; y: number } | undefined): number {
  const s = scene.symbolById.get(symId);
  if (!s || !s.pins.length || !at) return 0;
  let best = 0;
  let bestD = Infinity;
  s.pins.forEach((p, i) => {
    const d = (p.x - at.x) ** 2 + (p.y - at.y) ** 2;
    if (d < bestD) [best, bestD] = [i, d];
  });
  return best;
}

/** The expression to plot for a clicked item, or null when it has none. */
export function probeExpression(hit: Hit, alt: boolean, map: NetMap, scene: Scene, ref: string | null = null): string | null {
  if (hit.kind === "wire" && alt && hit.point) return wireCurrent(hit.id, hit.point, scene, map)?.expr ?? null;
  if (hit.kind === "wire" || hit.kind === "flag") {
    const net = map.itemNet.get(hit.id);
    return net ? voltageExpr(net, ref) : null;
  }
  if (hit.kind !== "symbol") return null;
  const nets = map.pinNets.get(hit.id) ?? [];
  if (hit.part === "pin" && hit.pin !== undefined && !alt) {
    const net = nets[hit.pin];
    return net ? voltageExpr(net, ref) : null;
  }
  const element = map.elements.get(hit.id);
  if (!element) return null;
  const sym = scene.symbolById.get(hit.id);
  const inst = sym ? (sym.inst.attrs.find(([k]) => k === "InstName")?.[1] ?? null) : null;
  const names = map.pinNames.get(hit.id) ?? [];
  if (alt) return partPower(element, inst, names, nets);
  return partCurrent(element, inst, names, hit.pin ?? nearestPin(scene, hit.id, hit.point));
}

// ---- values after an operating-point run ----

export function valueText(expr: string, values: Map<string, number>): string | null {
  const key = expr.toLowerCase();
  const v = values.get(key);
  if (v === undefined) return null;
  const unit = key.startsWith("v(") ? "V" : /^i[a-z]?\(/.test(key) ? "A" : "";
  return formatEngineering(Math.abs(v) < 1e-15 ? 0 : v, unit, 4).replace(" ", "");
}

const onWire = (p: { x: number; y: number }, w: { x1: number; y1: number; x2: number; y2: number }) => {
  const cross = (w.x2 - w.x1) * (p.y - w.y1) - (w.y2 - w.y1) * (p.x - w.x1);
  if (Math.abs(cross) > 1e-9) return false;
  return p.x >= Math.min(w.x1, w.x2) && p.x <= Math.max(w.x1, w.x2) && p.y >= Math.min(w.y1, w.y2) && p.y <= Math.max(w.y1, w.y2);
};

/** The net at a sheet point: a wire through it, a flag on it, or a pin on it. */
export function netAt(p: { x: number; y: number }, sch: SchematicRecord, scene: Scene | null, map: NetMap): string | null {
  for (const w of sch.wires) if (onWire(p, w)) return map.itemNet.get(w.id) ?? null;
  for (const f of sch.flags) if (f.x === p.x && f.y === p.y) return map.itemNet.get(f.id) ?? null;
  for (const s of scene?.symbols ?? []) {
    const i = s.pins.findIndex((q) => q.x === p.x && q.y === p.y);
    if (i >= 0) return map.pinNets.get(s.inst.id)?.[i] || null;
  }
  return null;
}

export function dataLabelText(d: DataFlag, values: Map<string, number> | null, sch: SchematicRecord, scene: Scene | null, map: NetMap | null): string {
  if (!values) return d.expr || "◇";
  if (!d.expr.trim()) {
    const net = map ? netAt(d, sch, scene, map) : null;
    if (!net) return "◇";
    if (net === "0") return "0V";
    return valueText(`V(${net})`, values) ?? "?";
  }
  const v = valueText(d.expr.trim(), values);
  return v ? `${d.expr.trim()} = ${v}` : d.expr;
}

const watts = (v: number) => formatEngineering(Math.abs(v) < 1e-18 ? 0 : v, "W", 4).replace(" ", "");

/** The operating-point values under a sheet's pointer, or ""; the run service, which holds the values, gives it. */
export const sheetHoverValues: { of: (session: object) => string } = { of: () => "" };

/** What the pointer is over after an operating-point run: a net's voltage, a part's current, voltage across and power. */
export function opHoverText(hit: Hit, values: Map<string, number>, map: NetMap, scene: Scene): string {
  const voltage = (net: string) => (net === "0" ? 0 : values.get(`v(${net})`.toLowerCase()));
  if (hit.kind === "wire" || hit.kind === "flag" || (hit.kind === "symbol" && hit.part === "pin")) {
    const net = hit.kind === "symbol" ? map.pinNets.get(hit.id)?.[hit.pin ?? -1] : map.itemNet.get(hit.id);
    if (!net) return "";
    if (net === "0") return "V(0) = 0V (ground)";
    const v = valueText(`V(${net})`, values);
    return v ? `V(${net}) = ${v}` : "";
  }
  if (hit.kind !== "symbol") return "";
  const element = map.elements.get(hit.id);
  if (!element) return "";
  const sym = scene.symbolById.get(hit.id);
  const inst = sym ? (sym.inst.attrs.find(([k]) => k === "InstName")?.[1] ?? null) : null;
  const nets = map.pinNets.get(hit.id) ?? [];
  const current = partCurrent(element, inst, map.pinNames.get(hit.id) ?? [], hit.pin ?? nearestPin(scene, hit.id, hit.point));
  const parts: string[] = [];
  const i = current ? values.get(current.toLowerCase()) : undefined;
  if (current && i !== undefined) parts.push(`${current} = ${valueText(current, values)}`);
  if (nets.length === 2) {
    const a = voltage(nets[0]);
    const b = voltage(nets[1]);
    if (a !== undefined && b !== undefined) {
      const across = a - b;
      parts.push(`V = ${formatEngineering(Math.abs(across) < 1e-15 ? 0 : across, "V", 4).replace(" ", "")}`);
      if (i !== undefined) parts.push(`P = ${watts(across * i)}`);
    }
  }
  return parts.join("   ");
}

// ---- the current through a wire segment ----

type Pt = { x: number; y: number };
const keyOf = (p: Pt) => `${p.x},${p.y}`;
const TWO_TERMINAL_SIGN = [1, -1];

/**
 * The current through the clicked piece of a wire, from its left (then upper)
 * end to the other: the sum of the pin currents on the far side when that side
 * is closed (no net label continues it elsewhere), else the near side's with
 * the signs turned; none in a loop or when a pin's current is unknown.
 */
export function wireCurrent(wireId: string, at: Pt, scene: Scene, map: NetMap): { expr: string; from: Pt; to: Pt } | null {
  const sch = scene.sch;
  const nodes = new Map<string, Pt>();
  for (const w of sch.wires) for (const p of [{ x: w.x1, y: w.y1 }, { x: w.x2, y: w.y2 }]) nodes.set(keyOf(p), p);
  for (const s of scene.symbols) for (const p of s.pins) nodes.set(keyOf(p), { x: p.x, y: p.y });
  for (const f of sch.flags) nodes.set(keyOf(f), { x: f.x, y: f.y });
  const edges: { wire: string; a: Pt; b: Pt }[] = [];
  for (const w of sch.wires) {
    const a = { x: w.x1, y: w.y1 };
    const b = { x: w.x2, y: w.y2 };
    const inside = [...nodes.values()].filter((p) => onWire(p, w) && keyOf(p) !== keyOf(a) && keyOf(p) !== keyOf(b));
    inside.sort((p, q) => Math.hypot(p.x - a.x, p.y - a.y) - Math.hypot(q.x - a.x, q.y - a.y));
    const pts = [a, ...inside, b];
    for (let i = 0; i + 1 < pts.length; i++) edges.push({ wire: w.id, a: pts[i], b: pts[i + 1] });
  }
  const distance = (e: { a: Pt; b: Pt }) => {
    const dx = e.b.x - e.a.x;
    const dy = e.b.y - e.a.y;
    const t = Math.max(0, Math.min(1, ((at.x - e.a.x) * dx + (at.y - e.a.y) * dy) / (dx * dx + dy * dy || 1)));
    return Math.hypot(e.a.x + t * dx - at.x, e.a.y + t * dy - at.y);
  };
  let clicked = -1;
  edges.forEach((e, i) => {
    if (e.wire === wireId && (clicked < 0 || distance(e) < distance(edges[clicked]))) clicked = i;
  });
  if (clicked < 0) return null;
  const c = edges[clicked];
  const [from, to] = c.a.x < c.b.x || (c.a.x === c.b.x && c.a.y <= c.b.y) ? [c.a, c.b] : [c.b, c.a];
  const side = (start: Pt) => {
    const seen = new Set([keyOf(start)]);
    const todo = [keyOf(start)];
    while (todo.length) {
      const k = todo.pop()!;
      edges.forEach((e, i) => {
        if (i === clicked) return;
        const [p, q] = [keyOf(e.a), keyOf(e.b)];
        const next = p === k ? q : q === k ? p : null;
        if (next && !seen.has(next)) {
          seen.add(next);
          todo.push(next);
        }
      });
    }
    return seen;
  };
  const sideB = side(to);
  if (sideB.has(keyOf(from))) return null;
  const sideA = side(from);
  const open = (nodesOf: Set<string>) => {
    const names = new Map<string, [number, number]>();
    for (const f of sch.flags) {
      const n = names.get(f.name) ?? [0, 0];
      n[nodesOf.has(keyOf(f)) ? 0 : 1]++;
      names.set(f.name, n);
    }
    return [...names.values()].some(([inside, outside]) => inside > 0 && outside > 0);
  };
  const terms = (nodesOf: Set<string>): [number, string][] | null => {
    const out: [number, string][] = [];
    for (const s of scene.symbols) {
      const element = map.elements.get(s.inst.id);
      for (let i = 0; i < s.pins.length; i++) {
        if (!nodesOf.has(keyOf(s.pins[i]))) continue;
        if (!element) return null;
        const e = stripMarker(element);
        const letter = deviceLetter(element);
        if (letter === "X" || MULTI[letter]) {
          const inst = s.inst.attrs.find(([k]) => k === "InstName")?.[1] ?? null;
          const cur = partCurrent(element, inst, map.pinNames.get(s.inst.id) ?? [], i);
          if (!cur) return null;
          out.push([1, cur]);
        } else if (s.pins.length === 2) out.push([TWO_TERMINAL_SIGN[i], `I(${e})`]);
        else return null;
      }
    }
    return out;
  };
  const join = (list: [number, string][], flip: number) =>
    list.map(([sign, t], i) => (sign * flip < 0 ? `-${t}` : i === 0 ? t : `+${t}`)).join("");
  let expr: string | null = null;
  if (!open(sideB)) {
    const t = terms(sideB);
    if (t && t.length) expr = join(t, 1);
  } else if (!open(sideA)) {
    const t = terms(sideA);
    if (t && t.length) expr = join(t, -1);
  }
  return expr ? { expr, from, to } : null;
}
