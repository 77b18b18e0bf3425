// The secondary click on the canvas: edit the item at once, or open a menu
// whose entries depend on what was hit.
import { getCommand } from "../commands/registry";
import { commandIcon } from "../icons/commandIcons";
import { type MenuEntry, type MenuItem, showPopupMenu } from "../dialogs/popup";
import { probeExpression } from "./probe";
import type { PointerEv } from "./editor";
import { type Hit, hitAt, pickTolerance } from "./hit";
import { viewOptions } from "./options";
import { getAttr, isSheetBlock, newId } from "./records";
import type { SchematicSession } from "./session";

const SEP: MenuEntry = { separator: true };
const c = (command: string, label?: string, extra: Partial<MenuItem> = {}): MenuItem => ({ command, ...(label ? { label } : {}), ...extra });

function transformEntries(): MenuEntry[] {
  return [c("sch.rotate"), c("sch.mirror"), SEP, c("sch.move"), c("sch.drag", "Stretch"), c("sch.duplicate"), SEP, c("sch.cut"), c("sch.copy"), c("sch.delete")];
}

/** The entry list for what was hit (null: the empty sheet). */
export function menuEntries(session: SchematicSession, hit: Hit | null, at: { x: number; y: number }): MenuEntry[] {
  const ed = session.editor;
  const sch = session.schematic();
  if (hit && ed.selectedCount() > 1 && ed.selectedSet().has(hit.id)) {
    return [{ label: `${ed.selectedCount()} items selected`, enabled: false }, SEP, ...transformEntries()];
  }
  if (!hit) {
    const pasteHere: MenuEntry[] = session.clipboard.get() ? [c("sch.paste", "Paste Here", { run: () => session.paste(at) }), SEP] : [];
    return [
      c("sch.configureAnalysis", "Configure Analysis…"), c("sim.run", "Run"), c("sim.stop", "Stop"), SEP,
      ...pasteHere,
      { label: "Place", icon: commandIcon("sch.component") ?? undefined, submenu: [
        c("sch.wire", "Wire"), c("sch.component", "Component…"), c("sch.resistor", "Resistor"), c("sch.capacitor", "Capacitor"), c("sch.inductor", "Inductor"), c("sch.diode", "Diode"), SEP,
        c("sch.ground", "Ground"), c("sch.netname", "Net Label…"), c("sch.busTap", "Bus Tap"), SEP,
        c("sch.directive", "SPICE Directive…"), c("sch.comment", "Comment Text…"), c("sch.opLabel", ".op Data Label"),
      ] },
      { label: "Edit", icon: commandIcon("sch.move") ?? undefined, submenu: [
        c("sch.move", "Move"), c("sch.drag", "Stretch"), c("sch.delete", "Delete"), c("sch.duplicate", "Duplicate"), c("sch.paste", "Paste"), SEP,
        c("sch.selectAll", "Select All"), SEP, c("sch.undo", "Undo"), c("sch.redo", "Redo"),
      ] },
      { label: "Draw", icon: commandIcon("sch.drawRect") ?? undefined, submenu: [c("sch.drawLine", "Line"), c("sch.drawRect", "Rectangle"), c("sch.drawCircle", "Ellipse"), c("sch.drawArc", "Arc")] },
      { label: "View", icon: commandIcon("sch.zoomFit") ?? undefined, submenu: [
        c("sch.zoomFit", "Zoom to Fit"), { label: "Recenter Here", run: () => session.view.recenterAt(at) }, c("sch.zoomBack", "Zoom Back"), SEP,
        c("sch.grid", "Show Grid"), c("sch.unconnPins", "Mark Unconnected Pins"), c("sch.anchors", "Mark Text Anchors"), c("sch.showHiddenText"), c("sch.showOpFlags"), SEP,
        c("view.netlist", "View SPICE Netlist"), c("view.log", "View SPICE Log"),
      ] },
      { label: "Hierarchy", icon: commandIcon("sch.openSheetSymbol") ?? undefined, submenu: [c("sch.openSheetSymbol", "Open This Sheet's Symbol")] },
      SEP, c("edit.find", "Find…"), c("sch.draftingOptions", "Drafting Options…"),
    ];
  }
  switch (hit.kind) {
    case "wire": {
      const net = session.netMap?.itemNet.get(hit.id) || null;
      const reference: MenuItem =
        net !== null && net === ed.probeReference()
          ? { label: "Clear Probe Reference", run: () => ed.setProbeReference(null) }
          : { label: "Set as Probe Reference", enabled: net !== null, description: "Voltage probes plot against this net instead of ground", run: () => ed.setProbeReference(net) };
      const plot: MenuEntry[] = net !== null && session.probing() ? [{ label: `Plot V(${net})`, run: () => session.plotProbe(`V(${net})`) }] : [];
      return [
        { label: "Highlight Net", bold: true, run: () => ed.highlightNet([hit.id]) },
        { label: "Label Net…", run: () => session.hooksLabelNet?.(hit.id) },
        reference,
        { label: "Place .op Data Label", run: () => placeDataLabelOnWire(session, hit.id, at) },
        ...plot,
        SEP, c("sch.drag", "Stretch"),
        { label: "Delete Wire", run: () => session.commit({ ...sch, wires: sch.wires.filter((w) => w.id !== hit.id) }, "Delete wire") },
        { label: "Delete Net", description: "Remove every wire and label of this net", run: () => ed.deleteNet(hit.id) },
      ];
    }
    case "symbol": {
      const ps = session.scene().symbolById.get(hit.id);
      const name = ps ? getAttr(ps.inst.attrs, "InstName") : undefined;
      const attrHit = hit.part === "attr" && hit.attrId !== undefined;
      const head: MenuEntry[] = attrHit
        ? [
            { label: "Edit This Text…", run: () => session.editSymbol(hit.id, false, hit.attrId) },
            { label: "Edit In Place", run: () => session.inlineEditAttr(hit.id, hit.attrId!) },
            { label: "Move Text", run: () => ed.startMoveWindow(hit.id, hit.attrId!, true) },
            SEP,
          ]
        : [];
      const fromFile = ps?.def && !ps.def.source.startsWith("builtin:");
      return [
        ...head,
        c("sch.editSelection", "Edit Properties…", { bold: !attrHit }),
        c("sch.editAllAttributes", "All Attributes…"),
        c("sch.attrWindow", "Show Attribute…"),
        ...(isSheetBlock(ps?.def) ? [{ label: "Open Sheet", run: () => session.hooksOpenBlock?.(hit.id) } as MenuItem] : []),
        ...(fromFile ? [{ label: "Open Symbol", run: () => session.hooksOpenSymbolFile?.(ps!.def!.source) } as MenuItem] : []),
        SEP, ...transformEntries(), ...partPlots(session, hit.id), SEP,
        name
          ? { label: `Copy Name (${name})`, run: () => void navigator.clipboard?.writeText(name).catch(() => {}) }
          : { label: "Copy Name", enabled: false },
      ];
    }
    case "text": {
      const t = sch.texts.find((x) => x.id === hit.id);
      const dir = t?.kind === "directive";
      return [
        c("sch.editSelection", dir ? "Edit Directive…" : "Edit Text…", { bold: true }),
        { label: dir ? "Convert to Comment" : "Convert to SPICE Directive", run: () => session.toggleTextKind(hit.id) },
        SEP, ...transformEntries(),
      ];
    }
    case "flag": {
      const f = sch.flags.find((x) => x.id === hit.id);
      return [
        c("sch.editSelection", f?.name === "0" ? "Change to Label…" : "Edit Label…", { bold: true }),
        { label: "Highlight Net", run: () => ed.highlightNet([hit.id]) },
        { label: "Delete Net", run: () => ed.deleteNet(hit.id) },
        SEP, ...transformEntries(),
      ];
    }
    default:
      return transformEntries();
  }
}

/** While probing: the part's current at its first pin and its power, where they exist. */
function partPlots(session: SchematicSession, id: string): MenuEntry[] {
  const map = session.netMap;
  if (!map || !session.probing()) return [];
  const at: Hit = { kind: "symbol", id, part: "body", pin: 0 };
  const current = probeExpression(at, false, map, session.scene());
  const power = probeExpression(at, true, map, session.scene());
  const out: MenuEntry[] = [];
  if (current) out.push({ label: `Plot ${current}`, run: () => session.plotProbe(current) });
  if (power) out.push({ label: "Plot Power", run: () => session.plotProbe(power) });
  return out.length ? [SEP, ...out] : [];
}

function placeDataLabelOnWire(session: SchematicSession, id: string, at: { x: number; y: number }): void {
  const sch = session.schematic();
  const w = sch.wires.find((x) => x.id === id);
  if (!w) return;
  const c = session.editor.cursorPoint() ?? at;
  const off = distToSeg(c, w) > 0.5;
  const p = off ? { x: w.x1, y: w.y1 } : c;
  session.commit({ ...sch, dataflags: [...sch.dataflags, { id: newId("d"), x: p.x, y: p.y, expr: "" }] }, "Place .op data label");
}
function distToSeg(p: { x: number; y: number }, w: { x1: number; y1: number; x2: number; y2: number }): number {
  const dx = w.x2 - w.x1;
  const dy = w.y2 - w.y1;
  const l = dx * dx + dy * dy;
  const t = l ? Math.max(0, Math.min(1, ((p.x - w.x1) * dx + (p.y - w.y1) * dy) / l)) : 0;
  return Math.hypot(p.x - (w.x1 + t * dx), p.y - (w.y1 + t * dy));
}

/** Drops unregistered commands, empty submenus and stray separators. */
export function cleanEntries(list: MenuEntry[]): MenuEntry[] {
  const out: MenuEntry[] = [];
  for (const e of list) {
    if (e.separator) {
      if (out.length && !out[out.length - 1].separator) out.push(e);
      continue;
    }
    if (e.command && !getCommand(e.command)) continue;
    if (e.submenu) {
      const sub = cleanEntries(e.submenu);
      if (!sub.length) continue;
      out.push({ ...e, submenu: sub });
      continue;
    }
    out.push(e);
  }
  while (out.length && out[out.length - 1].separator) out.pop();
  return out;
}

/** The symbol editor's menu over empty space, installed by the symbol editor. */
export const symbolMenu: { entries?: (session: SchematicSession, at: { x: number; y: number }) => MenuEntry[] } = {};

export function openContextMenu(session: SchematicSession, e: PointerEv, client: { x: number; y: number }, force: boolean): void {
  const ed = session.editor;
  if (ed.modeKind() !== "none") {
    ed.escape();
    return;
  }
  const hit = hitAt(session.scene(), e.world.x, e.world.y, pickTolerance(session.view.scale, e.touch));
  if (session.isSymbol && !hit && symbolMenu.entries) {
    showPopupMenu(client.x, client.y, cleanEntries(symbolMenu.entries(session, e.world)), { label: "Symbol editor" });
    return;
  }
  const entries = cleanEntries(menuEntries(session, hit, e.world));
  const editable = hit && (hit.kind === "symbol" || hit.kind === "text" || hit.kind === "flag");
  if (editable && ((viewOptions().rightClickPart === "ltspice" && !force) || !entries.length)) {
    if (hit.kind === "symbol") session.editSymbol(hit.id, e.primary, hit.part === "attr" ? hit.attrId : undefined);
    else if (hit.kind === "text") session.editText(hit.id);
    else session.editFlag(hit.id);
    return;
  }
  if (!entries.length) return;
  if (hit && !ed.selectedSet().has(hit.id)) ed.select(hit);
  showPopupMenu(client.x, client.y, entries, { label: "Schematic" });
}
