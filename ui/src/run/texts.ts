// The words a run is shown with: elapsed times, progress, where it stopped,
// measurement values and the short summary after a run.
import { formatEngineering } from "../units/engineering";

export type RunKind = "tran" | "ac" | "dc" | "op" | "noise" | "tf";

export function axisOf(kind: string | null): { name: string; unit: string } {
  if (kind === "tran") return { name: "t", unit: "s" };
  if (kind === "ac" || kind === "noise") return { name: "f", unit: "Hz" };
  return { name: "x", unit: "" };
}

const si = (v: number, unit: string, digits: number) => formatEngineering(v, unit, digits).replace(/ $/, "");

export function elapsedText(ms: number | null | undefined): string {
  if (typeof ms !== "number" || !Number.isFinite(ms) || ms < 0) return "—";
  if (ms < 1) return "under 1 ms";
  if (Math.round(ms) < 1000) return `${Math.round(ms)} ms`;
  return `${(ms / 1000).toFixed(2)} s`;
}

export interface ProgressFields {
  kind: string | null;
  x: number | null;
  xEnd: number | null;
  progress: number | null;
  step: number | null;
  steps: number | null;
  elapsedMs: number | null;
}

export function progressDetail(r: ProgressFields): string {
  const parts: string[] = [];
  const axis = axisOf(r.kind);
  if (r.kind !== "op" && r.kind !== "tf" && typeof r.x === "number" && Number.isFinite(r.x)) {
    let t = `${axis.name} = ${si(r.x, axis.unit, 3)}`;
    if (typeof r.xEnd === "number" && Number.isFinite(r.xEnd)) t += ` / ${si(r.xEnd, axis.unit, 3)}`;
    parts.push(t);
  } else if (typeof r.progress === "number") parts.push(`${Math.round(r.progress * 100)}%`);
  if (r.steps && r.steps > 1) parts.push(`step ${Math.max(1, r.step ?? 1)}/${r.steps}`);
  if (typeof r.elapsedMs === "number" && Number.isFinite(r.elapsedMs)) parts.push(`${(r.elapsedMs / 1000).toFixed(1)} s`);
  return parts.join(" · ");
}

export function stoppedText(kind: string | null, at: number | null): string {
  if (typeof at !== "number" || !Number.isFinite(at)) return "Stopped";
  const axis = axisOf(kind);
  return `Stopped at ${axis.name} = ${si(at, axis.unit, 4)}`;
}

import type { Measurement } from "../host/engineContract";
export type { Measurement };

export function measValueText(m: Measurement): string {
  if (m.ok === false) return "FAILED";
  if (m.text) return m.text;
  if (typeof m.value === "number" && Number.isFinite(m.value)) return si(m.value, "", 4);
  if (typeof m.mag_db === "number" && typeof m.phase_deg === "number") return `${m.mag_db.toFixed(2)} dB, ${m.phase_deg.toFixed(1)}°`;
  return "?";
}

export function measSummary(list: Measurement[]): string | null {
  if (!list.length) return null;
  const names: string[] = [];
  for (const m of list) if (!names.includes(m.name)) names.push(m.name);
  const stepped = list.some((m) => (m.step ?? 0) > 0);
  const shown = names.slice(0, 2).map((n) => {
    const entries = list.filter((m) => m.name === n);
    return stepped && entries.length > 1 ? `${n}: ${entries.length} steps` : `${n}=${measValueText(entries[0])}`;
  });
  return shown.join(", ") + (names.length > 2 ? ` (+${names.length - 2} more)` : "");
}

export const numeric = (m: Measurement): number | null => {
  const v = typeof m.value === "number" ? m.value : typeof m.mag_db === "number" ? m.mag_db : typeof m.re === "number" ? m.re : null;
  return v !== null && Number.isFinite(v) ? v : null;
};

/** Names of usable measurements that occur more than once, first seen first. */
export function repeatedNames(list: Measurement[]): string[] {
  const count = new Map<string, number>();
  for (const m of list) if (m.ok !== false && numeric(m) !== null) count.set(m.name, (count.get(m.name) ?? 0) + 1);
  return [...count].filter(([, n]) => n > 1).map(([name]) => name);
}

/** Consecutive repeats of the ".OP point found by inspection." line shown once. */
export function collapseRepeatedOpLines(log: string): string {
  const out: string[] = [];
  for (const l of log.split("\n")) {
    if (l.trim() === ".OP point found by inspection." && out.length && out[out.length - 1].trim() === l.trim()) continue;
    out.push(l);
  }
  return out.join("\n");
}
