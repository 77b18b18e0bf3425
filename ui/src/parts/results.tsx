// The "Simulation results" card of the component dialogs: what the last
// operating point says about the part being edited.
import { useEffect, useState } from "react";
import type { NetMap } from "../schematic/records";
import { partCurrent } from "../run/probe";
import { formatEngineering } from "../units/engineering";

export interface ResultRow { label: string; value: string }
export interface PartResults { kind: "operating point" | "transient"; rows: ResultRow[] }

/** Operating-point values of each sheet, by lower-case name; the run service keeps them current. */
/** A dialog context that can ask for the part's results. */
export interface ResultsSource { results?: () => Promise<PartResults | null> }

export const sheetOpValues = new WeakMap<object, Map<string, number>>();

const fmt = (v: number, unit: string) => formatEngineering(Math.abs(v) < 1e-15 ? 0 : v, unit, 4);

/** Current at the first pin, voltage across the first two pin nets (ground as 0) and their product. */
export function operatingPointRows(element: string, pinNames: string[], pinNets: string[], values: Map<string, number>): ResultRow[] {
  const rows: ResultRow[] = [];
  const cur = partCurrent(element, null, pinNames, 0);
  const i = cur ? values.get(cur.toLowerCase()) : undefined;
  if (i !== undefined) rows.push({ label: "Current", value: fmt(i, "A") });
  let v: number | undefined;
  if (pinNets.length === 2) {
    const at = (n: string) => (n === "0" ? 0 : values.get(`v(${n.toLowerCase()})`));
    const a = at(pinNets[0]);
    const b = at(pinNets[1]);
    if (a !== undefined && b !== undefined) {
      v = a - b;
      rows.push({ label: "Voltage across", value: fmt(v, "V") });
    }
  }
  if (i !== undefined && v !== undefined) rows.push({ label: "Power", value: fmt(i * v, "W") });
  return rows;
}

/** The card's content for one part of a sheet, or null when there is nothing to show. */
export function partResults(values: Map<string, number> | undefined, map: NetMap | null, id: string): PartResults | null {
  if (!values || !map) return null;
  const element = map.elements.get(id);
  if (!element) return null;
  const rows = operatingPointRows(element, map.pinNames.get(id) ?? [], map.pinNets.get(id) ?? [], values);
  return rows.length ? { kind: "operating point", rows } : null;
}

export function ResultsCard({ load }: { load?: () => Promise<PartResults | null> }) {
  const [res, setRes] = useState<PartResults | null>(null);
  useEffect(() => {
    let live = true;
    load?.().then((r) => live && setRes(r), () => undefined);
    return () => void (live = false);
  }, [load]);
  if (!res) return null;
  return (
    <section className="parts-results" aria-label="Simulation results">
      <div className="parts-results-head"><b>Simulation results</b> <span className="parts-sub">{res.kind}</span></div>
      <table><tbody>
        {res.rows.map((r) => <tr key={r.label}><td>{r.label}</td><td className="mono">{r.value}</td></tr>)}
      </tbody></table>
    </section>
  );
}
