// Ties a schematic to the results view of its run, so that probes on the
// sheet plot there; a sheet opened as a view of a block probes through the
// sheet it was opened from, with its nets named as the run names them.
import { notify } from "../dialogs/toasts";
import { SchematicDocument, topSheetOf } from "../schematic/document";
import { type WaveformDocument } from "../wave/document";
import type { Workspace } from "../documents/workspace";
import type { Hit } from "../schematic/hit";
import { blockNetMap, itemsByNet, probeSender, tracedNets } from "../schematic/probing";
import type { NetMap } from "../schematic/records";
import type { ProbeSink, SchematicSession } from "../schematic/session";
import { legendColour, plotColours } from "../wave/colours";
import { waveModelOf } from "../wave/commands";
import { crossProbeTargets, onCrossProbe } from "../wave/crossProbe";
import { waveSettings } from "../wave/settings";
import { probeExpression, stripMarker } from "../schematic/probe";

/** The net map of a session's present value: the cached one when it is current, else null after asking for it once. */
function currentNets(session: SchematicSession, asked: { of: unknown }): NetMap | null {
  const value = session.schematic();
  if (session.netMap && asked.of === value) return session.netMap;
  if (asked.of !== value) {
    asked.of = value;
    void session.fetchNetMap().then(() => session.repaint());
  }
  return null;
}

/** A click on the sheet: plotted at once when the net names are known, else once they arrive. */
function clickWith(session: SchematicSession, nets: () => NetMap | null, later: () => Promise<NetMap | null>, plot: (expr: string) => void) {
  const go = (map: NetMap, hit: Hit, alt: boolean) => {
    // A wire's body hit has no point of its own: the pointer tells which piece was clicked.
    const at = hit.point ?? session.editor.cursorPoint() ?? undefined;
    const expr = probeExpression({ ...hit, point: at }, alt, map, session.scene(), session.editor.probeReference());
    if (expr) plot(expr);
  };
  return (hit: Hit, alt: boolean): boolean => {
    if (!["wire", "flag", "symbol"].includes(hit.kind)) return false;
    const map = nets();
    if (map) go(map, hit, alt);
    else void later().then((m) => m && go(m, hit, alt));
    return true;
  };
}

/** Clicks on the schematic plot into its results view while that view is its design's. */
export function linkProbe(design: SchematicDocument, view: WaveformDocument, o: { ws: Workspace; isResults: () => boolean; unsaved: (expr: string, err: string) => boolean }): void {
  const session = design.session;
  // The same probe as the last shows only it in the active pane.
  const probes = probeSender((expr, replace) =>
    waveModelOf(view)
      .plotTraces([expr], undefined, replace)
      .then((errors) => {
        for (const err of errors) if (!o.unsaved(expr, err)) notify(`Can't plot ${err}`, { kind: "warn" });
        return !errors.length;
      }),
  );
  const asked = { of: null as unknown };
  const nets = () => currentNets(session, asked);
  let colours: { state: unknown; map: Map<string, string> } | null = null;
  const sink: ProbeSink = {
    active: () => o.isResults() && !waveModelOf(view).isOp,
    click: clickWith(session, nets, () => session.fetchNetMap(), (expr) => probes.send(expr, true)),
    plot: (expr, press) => probes.send(expr, !!press),
    doubled: probes.doubled,
    nets,
    traced: () => {
      const st = waveModelOf(view).state;
      if (colours?.state !== st) {
        const c = plotColours(undefined, waveSettings());
        colours = { state: st, map: tracedNets(st.panes.flatMap((p) => p.traces.map((t) => ({ name: t.name, color: legendColour(c, t, false) })))) };
      }
      return colours.map;
    },
  };
  session.probe = sink;
  nets();
  view.changed.subscribe(() => session.repaint());
  onCrossProbe(waveModelOf(view), (name) => o.isResults() && o.ws.docs.has(design.id) && showInSchematic(design, name, o.ws));
}

/** The views of blocks opened, at any depth, from a design's sheet; the deepest first. */
function blockViewsOf(design: SchematicDocument, ws: Workspace): SchematicDocument[] {
  return ws.allDocs()
    .filter((d): d is SchematicDocument => d instanceof SchematicDocument && !!d.block && topSheetOf(d, ws.docs) === design)
    .sort((a, b) => b.block!.prefix.length - a.block!.prefix.length);
}

/** Highlights a trace's nets, or selects its part, in the sheet of the design that holds them; false when none does. */
export function showInSchematic(design: SchematicDocument, traceName: string, ws: Workspace): boolean {
  const { nets, element } = crossProbeTargets(traceName);
  if (!nets.length && !element) return false;
  const reveal = (d: SchematicDocument) => {
    if (!ws.visibleDocs().includes(d)) ws.activate(d.id);
    d.session.repaint();
    return true;
  };
  // The sheet whose instance path the name carries first ("x1:n001" lives in X1's sheet), then the top.
  const named = nets[0] ?? element!;
  const path = named.includes(":") ? named.slice(0, named.lastIndexOf(":")).toLowerCase() : "";
  const views = blockViewsOf(design, ws);
  const sheets = [...views.filter((d) => d.block!.prefix.toLowerCase() === path), design, ...views];
  const elementIn = (map: NetMap, name: string) => [...map.elements].find(([, e]) => stripMarker(e).toLowerCase() === name.toLowerCase())?.[0];
  for (const d of sheets) {
    const map = d.session.probeNets() ?? (d === design ? d.session.netMap : null);
    if (!map) continue;
    if (nets.length) {
      const byNet = itemsByNet(map);
      const ids = nets.flatMap((n) => byNet.get(n.toLowerCase()) ?? []);
      if (ids.length) {
        d.session.editor.highlightNet(ids);
        return reveal(d);
      }
    }
    const id = element ? elementIn(map, element) : undefined;
    if (id) {
      d.session.editor.selectIds([id]);
      return reveal(d);
    }
  }
  // Something inside a block whose sheet is not open: the block that holds it.
  const inner = element ?? nets.find((n) => n.includes(":"));
  const map = design.session.netMap;
  if (inner && map) {
    const parts = inner.split(":");
    for (let k = parts.length - 1; k >= 1; k--) {
      const id = elementIn(map, parts.slice(0, k).join(":"));
      if (id) {
        design.session.editor.selectIds([id]);
        return reveal(design);
      }
    }
  }
  return false;
}

/** The sink of a block view: what the sheet above it probes, with the block's own net names. */
function blockSink(doc: SchematicDocument, ws: Workspace): ProbeSink {
  const session = doc.session;
  const parent = () => {
    const p = doc.block ? ws.docs.get(doc.block.parentId) : undefined;
    return p instanceof SchematicDocument ? p.session : null;
  };
  const asked = { of: null as unknown };
  let cache: { own: NetMap; above: NetMap; map: NetMap } | null = null;
  const nets = (): NetMap | null => {
    const above = parent()?.probeNets() ?? null;
    const own = currentNets(session, asked);
    if (!above || !own || !doc.block) return null;
    if (cache?.own !== own || cache.above !== above) cache = { own, above, map: blockNetMap(own, session.schematic().flags, above, doc.block.instId, doc.block.prefix) };
    return cache.map;
  };
  return {
    active: () => !!parent()?.probing(),
    click: clickWith(session, nets, async () => (await session.fetchNetMap(), nets()), (expr) => parent()?.pressProbe(expr)),
    plot: (expr) => parent()?.plotProbe(expr),
    doubled: () => parent()?.probeDoubled(),
    nets,
    traced: () => parent()?.tracedNets() ?? new Map(),
  };
}

/** Every block view probes through the sheet it was opened from, however it was opened. */
export function watchBlockProbes(ws: Workspace): () => void {
  const linked = new WeakSet<SchematicSession>();
  const upkeep = () => {
    for (const d of ws.allDocs()) {
      if (!(d instanceof SchematicDocument) || !d.block || linked.has(d.session)) continue;
      linked.add(d.session);
      d.session.probe = blockSink(d, ws);
    }
  };
  upkeep();
  return ws.changed.subscribe(upkeep);
}
