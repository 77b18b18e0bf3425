// How a feature asks for a dock panel without knowing the dock: it sends a
// request, and the shell's dock (panels/dock.ts) answers it and publishes
// what the bottom dock shows.
import { ValueStore } from "../settings/observable";

export interface BottomDock {
  open: boolean;
  tab: string;
}

export type PanelRequest = { kind: "show"; id: string; toggle: boolean } | { kind: "closeBottom" };

/** What the bottom dock shows, as the dock last published it. */
export const bottomDock = new ValueStore<BottomDock>({ open: false, tab: "problems" });

const listeners = new Set<(r: PanelRequest) => void>();

export function onPanelRequest(fn: (r: PanelRequest) => void): () => void {
  listeners.add(fn);
  return () => listeners.delete(fn);
}

function send(r: PanelRequest): void {
  for (const fn of [...listeners]) fn(r);
}

/** Shows a bottom panel; with `toggle`, closes the dock when that panel is already shown. */
export function requestPanel(id: string, toggle = false): void {
  send({ kind: "show", id, toggle });
}

export function requestCloseBottom(): void {
  send({ kind: "closeBottom" });
}

export const bottomShows = (id: string): boolean => bottomDock.get().open && bottomDock.get().tab === id;
