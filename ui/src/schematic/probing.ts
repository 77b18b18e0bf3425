// What the sheet shows while it is a probe: which net or part a pointer
// press is over, the cursor it gets, and the colours of probed, plotted and
// hovered nets. Pure: the editor hands in the net map and its own state.
import type { Hit } from "./hit";
import type { NetMap } from "./records";

export type ProbeKind = "voltage" | "current" | "power";

/** What a probe press holds: the net under it, or the part. */
export type ProbeTarget = { kind: "net"; net: string } | { kind: "part"; id: string };

/** The net or part under a hit, or null when the hit is neither (or has no net). */
export function probeTarget(hit: Hit | null, map: NetMap | null): ProbeTarget | null {
  if (!hit || !map) return null;
  if (hit.kind === "wire" || hit.kind === "flag") {
    const net = map.itemNet.get(hit.id);
    return net ? { kind: "net", net } : null;
  }
  if (hit.kind !== "symbol") return null;
  if (hit.part === "pin" && hit.pin !== undefined) {
    const net = map.pinNets.get(hit.id)?.[hit.pin];
    if (net) return { kind: "net", net };
  }
  return map.elements.has(hit.id) ? { kind: "part", id: hit.id } : null;
}

/** The kind of probe a press would make: a net's voltage, a part's current (with Alt its power), with Alt a wire's current. */
export function probeKind(hit: Hit | null, alt: boolean, map: NetMap | null): ProbeKind | null {
  const t = probeTarget(hit, map);
  if (!t) return null;
  if (t.kind === "part") return alt ? "power" : "current";
  return alt && hit!.kind === "wire" ? "current" : "voltage";
}

/** Plotted traces named V(n) or D(n): that net in lower case to the trace's colour; the first trace wins. */
export function tracedNets(traces: readonly { name: string; color: string }[]): Map<string, string> {
  const out = new Map<string, string>();
  for (const t of traces) {
    const m = /^\s*[VD]\s*\(\s*([^,()]+?)\s*\)\s*$/i.exec(t.name);
    if (!m) continue;
    const net = m[1].toLowerCase();
    if (!out.has(net)) out.set(net, t.color);
  }
  return out;
}

export interface ProbeState {
  /** Net names marked probed, lower case. */
  probed: ReadonlySet<string>;
  /** Net names to trace colour, lower case. */
  traced: ReadonlyMap<string, string>;
  /** The press's own target and the net under the pointer while it drags. */
  press: ProbeTarget | null;
  pressEnd: string | null;
  /** Under the pointer when no press is held. */
  hover: Hit | null;
  alt: boolean;
}

export interface ProbeOverlay {
  probeNet: Set<string>;
  probeHover: Set<string>;
  traceNet: Map<string, string>;
  probePart: string | null;
}

/** Item ids of every net, by the net's name in lower case. */
export function itemsByNet(map: NetMap): Map<string, string[]> {
  const out = new Map<string, string[]>();
  for (const [net, ids] of map.netItems) {
    const k = net.toLowerCase();
    out.set(k, [...(out.get(k) ?? []), ...ids]);
  }
  return out;
}

/** The colours the canvas gives nets and parts while the sheet is a probe. */
export function probeOverlay(st: ProbeState, map: NetMap, byNet: Map<string, string[]> = itemsByNet(map)): ProbeOverlay {
  const ids = (net: string | null) => (net ? (byNet.get(net.toLowerCase()) ?? []) : []);
  const traceNet = new Map<string, string>();
  for (const [net, colour] of st.traced) for (const id of ids(net)) traceNet.set(id, colour);
  const probeNet = new Set<string>();
  for (const net of st.probed) for (const id of ids(net)) probeNet.add(id);
  const probeHover = new Set<string>();
  let probePart: string | null = null;
  if (st.press) {
    if (st.press.kind === "net") for (const id of ids(st.press.net)) probeHover.add(id);
    else probePart = st.press.id;
    for (const id of ids(st.pressEnd)) probeHover.add(id);
  } else {
    const t = probeTarget(st.hover, map);
    if (t?.kind === "part") probePart = t.id;
    else if (t && st.alt && st.hover!.kind === "wire") probeHover.add(st.hover!.id);
    else if (t) for (const id of ids(t.net)) probeHover.add(id);
  }
  return { probeNet, probeHover, traceNet, probePart };
}

/** The voltage a drag from one net to another probes: first against second; none for the same net. */
export function dragNets(a: ProbeTarget | null, b: string | null): [string, string] | null {
  if (!a || a.kind !== "net" || !b || a.net.toLowerCase() === b.toLowerCase()) return null;
  return [a.net, b];
}

/**
 * How long a probe that would replace the plot waits for a second press: past
 * the desktop's double-click time (400 ms in GTK, 500 ms elsewhere).
 */
export const REPEAT_HOLD_MS = 500;

export interface Timers {
  set(run: () => void, ms: number): unknown;
  clear(handle: unknown): void;
}
const realTimers: Timers = { set: (run, ms) => setTimeout(run, ms), clear: (h) => clearTimeout(h as ReturnType<typeof setTimeout>) };

/**
 * Sends probes, holding back one that would replace the plot until no second
 * press can come: the first press of a double-click (the edit gesture) on the
 * part or net probed last then leaves the plot as it was. The second press
 * drops what is held; any other probe sends it first, in order.
 */
export function repeatHold(wait = REPEAT_HOLD_MS, timers: Timers = realTimers) {
  let held: { handle: unknown; go: () => void } | null = null;
  const flush = () => {
    const h = held;
    held = null;
    if (h) {
      timers.clear(h.handle);
      h.go();
    }
  };
  return {
    send(go: () => void, replaces: boolean): void {
      flush();
      if (!replaces) return go();
      const h = { handle: null as unknown, go };
      h.handle = timers.set(() => {
        if (held === h) held = null;
        go();
      }, wait);
      held = h;
    },
    /** The second press of a double-click: the held probe is not sent. */
    drop(): void {
      if (held) timers.clear(held.handle);
      held = null;
    },
  };
}

/**
 * Sends probes to a plot, one the same as the last that plotted replacing it.
 * Only a press can be half of a double-click, so only a press of that kind is
 * held; a plot asked for another way (a menu, a drag) goes at once, after
 * what is held.
 */
export function probeSender(plot: (expr: string, replace: boolean) => Promise<boolean>, hold = repeatHold()) {
  let last: string | null = null;
  return {
    send(expr: string, press: boolean): void {
      const replace = expr === last;
      // One that failed or was refused is not the last one sent: trying it again adds it.
      hold.send(() => void plot(expr, replace).then((plotted) => plotted && (last = expr)), press && replace);
    },
    doubled: () => hold.drop(),
  };
}

/** Names a block's own net or element by its instance path, as the run's results name it. */
const inBlock = (prefix: string, name: string) => (!name || name === "0" || /^\$G_/i.test(name) ? name : `${prefix}:${name}`);

/**
 * The net map of a sheet opened as a view of one block instance: its own nets
 * carry the instance path ("x1:n001"), nets on the block's ports take the names
 * they have in the sheet above, and elements carry the path too.
 */
export function blockNetMap(own: NetMap, flags: readonly { id: string; name: string }[], parent: NetMap, instId: string, prefix: string): NetMap {
  const portNet = new Map<string, string>();
  const pins = parent.pinNames.get(instId) ?? [];
  const nets = parent.pinNets.get(instId) ?? [];
  pins.forEach((p, i) => nets[i] && portNet.set(p.toLowerCase(), nets[i]));
  // An own net that holds a flag named like a pin of the block is that pin's net above.
  const rename = new Map<string, string>();
  for (const f of flags) {
    const net = own.itemNet.get(f.id);
    const above = portNet.get(f.name.toLowerCase());
    if (net && above !== undefined && !rename.has(net)) rename.set(net, above);
  }
  const name = (n: string) => rename.get(n) ?? inBlock(prefix, n);
  const mapValues = <T>(m: Map<string, T>, f: (v: T) => T) => new Map([...m].map(([k, v]) => [k, f(v)] as const));
  const netItems = new Map<string, string[]>();
  for (const [n, ids] of own.netItems) netItems.set(name(n), [...(netItems.get(name(n)) ?? []), ...ids]);
  return {
    itemNet: mapValues(own.itemNet, name),
    pinNets: mapValues(own.pinNets, (l) => l.map((n) => (n ? name(n) : n))),
    pinNames: own.pinNames,
    elements: mapValues(own.elements, (e) => {
      const m = /^([A-Za-z]§)?(.*)$/.exec(e)!;
      return `${m[1] ?? ""}${prefix}:${m[2]}`;
    }),
    netItems,
  };
}
