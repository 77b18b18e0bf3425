// Schematic commands that report on the sheet or change how it is drawn:
// the bill of materials, the .op data labels, the probe reference and the
// line style of drawn shapes.
import { registerCommands, type Command } from "../commands/registry";
import { snap } from "../canvas/geometry";
import { copyText } from "../dialogs/clipboard";
import { notify } from "../dialogs/toasts";
import { workspace } from "../documents/workspace";
import { saveDialog, writeFile } from "../host/host";
import { fileName, replaceExt } from "../host/paths";
import { padsNetlist } from "./pcbNetlist";
import { sheetHooks } from "./flows";
import { schematicRender } from "./options";
import { type SchematicRecord, type TextItem, getAttr, newId } from "./records";
import type { SchematicSession } from "./session";

function target(): SchematicSession | null {
  const d = workspace.targetDoc("schematic") as { session?: SchematicSession } | null;
  return d?.session ?? null;
}

/** Orders R2 before R10. */
const natural = (a: string, b: string) => a.localeCompare(b, undefined, { numeric: true, sensitivity: "base" });

/**
 * The parts of a sheet grouped by symbol and value, one line per group with
 * its count, value, symbol and references; null when the sheet holds no parts.
 */
export function billOfMaterials(sch: SchematicRecord): string | null {
  const groups = new Map<string, { symbol: string; value: string; refs: string[] }>();
  for (const s of sch.symbols) {
    const ref = getAttr(s.attrs, "InstName") ?? "";
    const value = getAttr(s.attrs, "Value") ?? "";
    const key = `${s.name.toLowerCase()}\u0000${value}`;
    const g = groups.get(key) ?? { symbol: s.name, value, refs: [] };
    g.refs.push(ref || "?");
    groups.set(key, g);
  }
  if (!groups.size) return null;
  const rows = [...groups.values()].map((g) => ({ ...g, refs: g.refs.sort(natural) })).sort((a, b) => natural(a.refs[0], b.refs[0]));
  // Sheet texts are proportional, so each line stands on its own rather than in columns.
  return ["Bill of Materials", ...rows.map((g) => `${g.refs.length} × ${g.value || "(no value)"} ${g.symbol}: ${g.refs.join(", ")}`)].join("\n");
}

/** A comment placed below the drawing at its left edge, as one undoable step. */
export function addSheetNote(session: SchematicSession, text: string, label: string): void {
  const s = session.schematic();
  const b = session.scene().bounds;
  const at = b[2] >= b[0] ? { x: snap(b[0]), y: snap(b[3]) + 32 } : { x: 0, y: 0 };
  const t: TextItem = { id: newId("t"), x: at.x, y: at.y, just: "Left", size: 2, kind: "comment", text };
  session.commit({ ...s, texts: [...s.texts, t] }, label);
}

/** The net of the selected wire or net label; null when the selection is no single net. */
function selectedNet(s: SchematicSession): string | null {
  const sel = s.editor.selection();
  if (sel.length !== 1 || (sel[0].kind !== "wire" && sel[0].kind !== "flag")) return null;
  return s.netMap?.itemNet.get(sel[0].id) || null;
}

async function chooseSheetLineStyle(s: SchematicSession): Promise<void> {
  const ids = s.editor.selectedSet();
  const rec = s.schematic();
  const shape = rec.shapes.find((g) => ids.has(g.id));
  const initial = shape ? { style: shape.style ?? 0, width: shape.width === "Wide" ? ("Wide" as const) : ("Normal" as const) } : s.editor.lineStyle;
  const r = await sheetHooks.lineStyleDialog(initial);
  s.focusCanvas?.();
  if (!r) return;
  s.editor.lineStyle = r;
  if (shape) s.commit({ ...rec, shapes: rec.shapes.map((g) => (ids.has(g.id) ? { ...g, style: r.style || null, width: r.width } : g)) }, "Line style");
}

async function exportPcbNetlist(s: SchematicSession): Promise<void> {
  const map = s.netMap ?? (await s.fetchNetMap());
  if (!map) {
    notify("Couldn't find the sheet's nets for the PCB netlist", { kind: "error" });
    return;
  }
  const text = padsNetlist(s.schematic(), map);
  const from = s.filePath();
  const target = await saveDialog({ title: "Export Netlist for PCB", defaultPath: from ? replaceExt(from, ".net") : "netlist.net", filters: [{ name: "PADS-PCB netlist", extensions: ["net", "asc"] }] });
  if (!target) return;
  try {
    await writeFile(target, new TextEncoder().encode(text));
  } catch (e) {
    notify(`Couldn't write ${fileName(target)}: ${e instanceof Error ? e.message : String(e)}`, { kind: "error" });
    return;
  }
  notify(`Exported the PCB netlist as ${fileName(target)}`, { kind: "success" });
}

function cmd(id: string, title: string, category: string, run: (s: SchematicSession) => unknown, extra: Partial<Command> & { when?: (s: SchematicSession) => boolean } = {}): Command {
  const { when, ...rest } = extra;
  const ok = () => {
    const s = target();
    return !!s && (!when || when(s));
  };
  return { id, title, category, context: "schematic", enabled: ok, run: () => (ok() ? run(target()!) : undefined), ...rest };
}

export function sheetCommands(): Command[] {
  const hasParts = (s: SchematicSession) => s.schematic().symbols.length > 0;
  return [
    cmd("sch.bomShow", "Show Bill of Materials on Schematic", "View", (s) => addSheetNote(s, billOfMaterials(s.schematic())!, "Add bill of materials"), { when: hasParts, keywords: "bom parts list" }),
    cmd("sch.bomCopy", "Copy Bill of Materials", "View", (s) => copyText(billOfMaterials(s.schematic())!), { when: hasParts, keywords: "bom parts list clipboard" }),
    cmd("sch.showOpFlags", "Show .op Data Labels", "View", () => schematicRender.set({ opData: schematicRender.get().opData === false }), {
      checked: () => schematicRender.get().opData !== false,
      keywords: "operating point values data labels",
    }),
    cmd("sch.probeReference", "Set Probe Reference", "Simulate", (s) => {
      const net = selectedNet(s);
      if (net && net !== s.editor.probeReference()) {
        s.editor.setProbeReference(net);
        notify(`Voltage probes now measure against ${net}`, { kind: "info", duration: 2000 });
      } else {
        s.editor.setProbeReference(null);
        notify("Voltage probes measure against ground again", { kind: "info", duration: 2000 });
      }
    }, {
      when: (s) => selectedNet(s) !== null || s.editor.probeReference() !== null,
      checked: () => target()?.editor.probeReference() != null,
      keywords: "differential voltage probe ground reference net",
    }),
    cmd("sch.exportPcbNetlist", "Export Netlist for PCB…", "File", (s) => exportPcbNetlist(s), { when: hasParts, keywords: "pcb board layout pads netlist export" }),
    cmd("sch.lineStyle", "Line Style…", "Draw", (s) => chooseSheetLineStyle(s), { keywords: "dash dot solid width line style" }),
  ];
}

export function registerSheetCommands(): () => void {
  return registerCommands(sheetCommands());
}
