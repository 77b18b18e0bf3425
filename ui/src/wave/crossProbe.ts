// A plot and the schematic that produced it: a trace shown in the schematic
// (the plot asks, the schematics answer; with none open it says so), and what
// an empty plot tells the user to do.
import { notify } from "../dialogs/toasts";
import type { WaveModel } from "./model";

/** A schematic's answer: true when it showed the trace's net or part. */
export type CrossProbeHandler = (traceName: string) => boolean;

const handlers = new WeakMap<WaveModel, Set<CrossProbeHandler>>();

export function onCrossProbe(m: WaveModel, h: CrossProbeHandler): () => void {
  let set = handlers.get(m);
  if (!set) handlers.set(m, (set = new Set()));
  set.add(h);
  return () => set!.delete(h);
}

/** Highlights a trace's net or part in its schematic, or says what to open. */
export function requestCrossProbe(m: WaveModel, traceName: string): void {
  const shown = [...(handlers.get(m) ?? [])].some((h) => h(traceName));
  if (!shown) notify(`Open the schematic that produced this plot to highlight ${traceName}`, { kind: "info" });
}

/** What a trace name points at in a schematic: nets of a voltage, the element of a current. */
export function crossProbeTargets(name: string): { nets: string[]; element: string | null } {
  const v = /^\s*[VD]\s*\(\s*([^,()]+?)\s*(?:,\s*([^,()]+?)\s*)?\)\s*$/i.exec(name);
  if (v) return { nets: [v[1], v[2]].filter((n): n is string => !!n && n !== "0"), element: null };
  const ix = /^\s*Ix\s*\(\s*([^()]+):[^:()]+\)\s*$/i.exec(name);
  if (ix) return { nets: [], element: ix[1] };
  const i = /^\s*I[a-z]?\s*\(\s*([^,()]+?)\s*\)\s*$/i.exec(name);
  if (i) return { nets: [], element: i[1] };
  return { nets: [], element: null };
}

/** What an empty pane says: a plot of a schematic's run is filled from the schematic, any other from Add traces. */
export function emptyPlotText(onlyPane: boolean, ofSchematic: boolean, touch: boolean): string {
  if (!onlyPane) return "No traces in this pane";
  return ofSchematic ? `${touch ? "Tap" : "Click"} a wire or part in the schematic to plot it` : "No traces yet: add some to plot them";
}
