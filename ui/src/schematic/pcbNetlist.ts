// The sheet's connections for a board layout program, in the PADS-PCB ASCII
// netlist form most layout tools import: each part with its footprint, then
// each net with its pins as reference.pad. Pads are numbered in pin order.
import type { NetMap, SchematicRecord } from "./records";
import { getAttr } from "./records";

/** Layout tools take names without blanks. */
const word = (s: string) => s.trim().replace(/\s+/g, "_");

export function padsNetlist(sch: SchematicRecord, map: NetMap): string {
  const parts: string[] = [];
  const nets = new Map<string, string[]>();
  for (const s of sch.symbols) {
    const pins = map.pinNets.get(s.id);
    const ref = getAttr(s.attrs, "InstName");
    if (!pins?.length || !ref) continue;
    parts.push(`${word(ref)} ${word(getAttr(s.attrs, "Footprint") || s.name.split(/[\\/]/).pop()!)}`);
    pins.forEach((net, i) => {
      if (!net) return;
      const list = nets.get(net) ?? [];
      list.push(`${word(ref)}.${i + 1}`);
      nets.set(net, list);
    });
  }
  const out = ["*PADS-PCB*", "*PART*", ...parts, "", "*NET*"];
  for (const [net, pins] of nets) out.push(`*SIGNAL* ${word(net)}`, pins.join(" "));
  out.push("", "*END*", "");
  return out.join("\r\n");
}
