// The "Simulation results" card of the component dialogs: what the last
// operating point says about the part being edited.
import { useEffect, useState } from "react";
import type { NetMap } from "../schematic/records";
import type { WaveDataset } from "../host/waveMessage";
import { opHoverText, partCurrent, partPower, voltageExpr } from "../schematic/probe";
import type { Hit } from "../schematic/hit";
import type { Scene } from "../schematic/scene";
import { formatEngineering } from "../units/engineering";

export interface ResultRow { label: string; value: string; /** The trace the figure is taken from, for a transient. */ expr?: string }
export interface PartResults {
  kind: "operating point" | "transient";
  rows: ResultRow[];
  /** Each run's step text, when the result has several runs; the rows are of run `step`. */
  steps?: string[];
  step?: number;
  /** Adds a row's trace to the results view and shows it. */
  plot?: (expr: string) => void;
}

/** Operating-point values of each sheet, by lower-case name; the run service keeps them current. */
/** A dialog context that can ask for the part's results. */
export interface ResultsSource { results?: (run?: number) => Promise<PartResults | null> }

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

/** The results view of each sheet: its open waveform document's data, while that is open; plot adds a trace there and shows it. */
export const sheetResultsData: { of: (session: object) => WaveDataset | null; plot: (session: object, expr: string) => void } = { of: () => null, plot: () => {} };

/** What a sheet's hover needs to tell operating-point values. */
interface HoverSheet {
  editor: { hoverHit(): Hit | null };
  netMap: NetMap | null;
  scene(): Scene;
}

/** After an operating-point run: the values of what the pointer is over on a sheet, or "". */
export function sheetOpHover(session: HoverSheet): string {
  const values = sheetOpValues.get(session);
  const hit = session.editor.hoverHit();
  const text = values && hit && session.netMap ? opHoverText(hit, values, session.netMap, session.scene()) : "";
  // Beside a transient or sweep these are the values before it started, not the present ones.
  const shown = sheetResultsData.of(session)?.analysis;
  return text && shown && shown !== "op" && shown !== "tf" ? `Operating point: ${text}` : text;
}

type Col = ArrayLike<number>;

/** ∫ a·b dt with both factors linear between points, by `sub` sub-steps per interval. */
function productIntegral(t: Col, a: Col, b: Col, sub: number): number {
  let sum = 0;
  for (let k = 1; k < t.length; k++) {
    const h = (t[k] - t[k - 1]) / sub;
    for (let j = 0; j < sub; j++) {
      const f0 = j / sub;
      const f1 = (j + 1) / sub;
      const p = (f: number) => (a[k - 1] + (a[k] - a[k - 1]) * f) * (b[k - 1] + (b[k] - b[k - 1]) * f);
      sum += ((p(f0) + p(f1)) / 2) * h;
    }
  }
  return sum;
}

/**
 * Transient figures: RMS and peak of the current, peak |V| across, and average
 * power as the time average of Σ v·i (each pair a voltage and a current column).
 */
export function transientRows(t: Col, current: Col | null, across: Col | null, power: [Col, Col][]): ResultRow[] {
  const n = t.length;
  if (!n) return [];
  const span = t[n - 1] - t[0];
  const sub = n >= 1000 ? 10 : 100;
  const rows: ResultRow[] = [];
  if (current) {
    let peak = 0;
    for (let k = 0; k < n; k++) peak = Math.max(peak, Math.abs(current[k]));
    const rms = span > 0 ? Math.sqrt(productIntegral(t, current, current, 1) / span) : Math.abs(current[0]);
    rows.push({ label: "RMS current", value: fmt(rms, "A") }, { label: "Peak current", value: fmt(peak, "A") });
  }
  if (across) {
    let peak = 0;
    for (let k = 0; k < n; k++) peak = Math.max(peak, Math.abs(across[k]));
    rows.push({ label: "Peak |V| across", value: fmt(peak, "V") });
  }
  if (power.length) {
    const avg = power.reduce((acc, [v, i]) => acc + (span > 0 ? productIntegral(t, v, i, sub) / span : v[0] * i[0]), 0);
    rows.push({ label: "Average power", value: fmt(avg, "W") });
  }
  return rows;
}

/** The part's columns in a transient result (loading lazy ones), then its figures for the first run. */
async function transientResults(data: WaveDataset, element: string, pinNames: string[], pinNets: string[], step: number): Promise<PartResults | null> {
  const index = new Map(data.variables.map((v, i) => [v.name.toLowerCase(), i]));
  const want = (name: string | null) => (name ? index.get(name.toLowerCase()) : undefined);
  const cur = want(partCurrent(element, null, pinNames, 0));
  const volt = (net: string) => (net === "0" ? null : want(`V(${net})`));
  const two = pinNets.length === 2;
  // Power: v·i of a two-pin part, else Σ V(pin net)·I(pin) over the pins not on ground.
  const pairs: [number | null | undefined, number | undefined][] = two
    ? [[-1, cur]]
    : pinNets.map((net, k) => [net === "0" ? undefined : volt(net), want(partCurrent(element, null, pinNames, k))]);
  const needed = [0, cur, ...(two ? pinNets.map(volt) : pairs.flat())].filter((i): i is number => typeof i === "number" && i >= 0);
  if (data.lazy) await data.lazy.load(needed.filter((i) => !data.lazy!.loaded.has(i)));
  const run = data.runs[step] ?? data.runs[0];
  if (!run) return null;
  const col = (i: number | undefined | null) => (typeof i === "number" && i >= 0 ? run.re[i] ?? null : null);
  const t = col(0);
  if (!t) return null;
  let across: Float64Array | null = null;
  if (two) {
    const [a, b] = pinNets.map((n) => (n === "0" ? "gnd" : col(volt(n))));
    if (a && b) across = Float64Array.from(t, (_, k) => (a === "gnd" ? 0 : a[k]) - (b === "gnd" ? 0 : b[k]));
  }
  const current = col(cur);
  const power: [Col, Col][] = [];
  if (two) {
    if (across && current) power.push([across, current]);
  } else {
    for (const [v, i] of pairs) {
      const vc = col(v);
      const ic = col(i);
      if (vc && ic) power.push([vc, ic]);
    }
  }
  const exprs: Record<string, string | null> = {
    "RMS current": partCurrent(element, null, pinNames, 0),
    "Peak current": partCurrent(element, null, pinNames, 0),
    "Peak |V| across": two ? voltageExpr(pinNets[0], pinNets[1]) : null,
    "Average power": partPower(element, null, pinNames, pinNets),
  };
  const rows = transientRows(t, current, across, power).map((r) => (exprs[r.label] ? { ...r, expr: exprs[r.label]! } : r));
  if (!rows.length) return null;
  return data.runs.length > 1 ? { kind: "transient", rows, steps: data.runs.map(stepText), step: data.runs.indexOf(run) } : { kind: "transient", rows };
}

const stepText = (r: { params: [string, number][] }) => r.params.map(([n, v]) => `${n}=${fmt(v, "").replace(/\s+/g, "")}`).join(" ");

/** The card's loader for a part of a sheet after a run, or none before one: figures of the last run, with Plot links into its results. */
export function sheetPartResults(session: { fetchNetMap(): Promise<NetMap | null> }, id: string): ((run?: number) => Promise<PartResults | null>) | undefined {
  const values = sheetOpValues.get(session);
  const data = sheetResultsData.of(session);
  if (!values && !data) return undefined;
  return async (run?: number) => {
    const r = await partResults(values, await session.fetchNetMap(), id, data, run);
    return r && { ...r, plot: (expr: string) => sheetResultsData.plot(session, expr) };
  };
}

/** The card's content for one part of a sheet, or null when there is nothing to show. */
export async function partResults(values: Map<string, number> | undefined, map: NetMap | null, id: string, data: WaveDataset | null = null, step = 0): Promise<PartResults | null> {
  if (!map) return null;
  const element = map.elements.get(id);
  if (!element) return null;
  const pinNames = map.pinNames.get(id) ?? [];
  const pinNets = map.pinNets.get(id) ?? [];
  if (data?.analysis === "tran") return transientResults(data, element, pinNames, pinNets, step);
  if (!values) return null;
  const rows = operatingPointRows(element, pinNames, pinNets, values);
  return rows.length ? { kind: "operating point", rows } : null;
}

export function ResultsCard({ load }: { load?: (run?: number) => Promise<PartResults | null> }) {
  const [res, setRes] = useState<PartResults | null>(null);
  const [run, setRun] = useState(0);
  useEffect(() => {
    let live = true;
    load?.(run).then((r) => live && setRes(r), () => undefined);
    return () => void (live = false);
  }, [load, run]);
  if (!res) return null;
  const plot = res.kind === "transient" ? res.plot : undefined;
  const steps = res.steps && res.steps.length > 1 ? res.steps : null;
  const at = res.step ?? 0;
  return (
    <section className="parts-results" aria-label="Simulation results">
      <div className="parts-results-head"><b>Simulation results</b> <span className="parts-sub">{res.kind}</span>
        {steps && <select className="vm-input" aria-label="Step" value={at} onChange={(e) => setRun(Number(e.target.value))}>
          {steps.map((t, i) => <option key={i} value={i}>{i === at && t ? `Step ${i + 1}: ${t}` : `Step ${i + 1}`}</option>)}
        </select>}
      </div>
      <table><tbody>
        {res.rows.map((r) => (
          <tr key={r.label}>
            <td>{r.label}</td>
            <td className="mono">{r.value}</td>
            {plot && r.expr ? <td><button type="button" className="parts-plot" title={`Plot ${r.expr}`} onClick={() => plot(r.expr!)}> Plot</button></td> : null}
          </tr>
        ))}
      </tbody></table>
      {steps && steps[at] && <div className="parts-hint">Values for {steps[at]}.</div>}
    </section>
  );
}
