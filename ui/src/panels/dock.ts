// Dock layout (kept in the settings' ext map) and the registry of dock panels.
import type { ComponentType, ReactNode } from "react";
import { ValueStore } from "../settings/observable";
import { syncedNamespaceStore } from "../settings/settings";
import { clampedNumber, isRecord as isPlainObject, likeDefault } from "../settings/records";
import { bottomDock, onPanelRequest } from "../commands/panelRequests";

export type DockSide = "left" | "right" | "bottom";
export interface DockLayout {
  left: { open: boolean; size: number };
  right: { open: boolean; size: number };
  bottom: { open: boolean; size: number; tab: string };
  leftSplit: number;
}

const BOUNDS = { left: [180, 560], right: [220, 620], bottom: [90, 640] } as const;

export function defaultDockLayout(): DockLayout {
  return { left: { open: true, size: 260 }, right: { open: true, size: 300 }, bottom: { open: true, size: 190, tab: "problems" }, leftSplit: 0.62 };
}

const clamp = (x: number, lo: number, hi: number) => Math.min(hi, Math.max(lo, x));

/** Reads a stored layout (object or JSON text) field by field, clamped to its bounds. */
export function normalizeDockLayout(value: unknown): DockLayout {
  let v = value;
  if (typeof v === "string") {
    try {
      v = JSON.parse(v);
    } catch {
      v = null;
    }
  }
  const d = defaultDockLayout();
  if (!isPlainObject(v)) return d;
  const side = (name: DockSide) => {
    const s = isPlainObject(v[name]) ? (v[name] as Record<string, unknown>) : {};
    const size = clampedNumber(s.size, BOUNDS[name][0], BOUNDS[name][1], d[name].size);
    return { open: likeDefault(s.open, d[name].open), size: Math.round(size) };
  };
  const b = isPlainObject(v.bottom) ? v.bottom : {};
  const tab = typeof b.tab === "string" && /^[\w.-]{1,40}$/.test(b.tab) && b.tab !== "compare" ? b.tab : "problems";
  const split = clampedNumber(v.leftSplit, 0.15, 0.9, d.leftSplit);
  return { left: side("left"), right: side("right"), bottom: { ...side("bottom"), tab }, leftSplit: split };
}

export const dockLayout = syncedNamespaceStore<DockLayout>("layout", normalizeDockLayout);
/** The panel just asked for; cleared first so asking twice signals twice. */
export const reveal = new ValueStore<string | null>(null);

function fireReveal(id: string): void {
  reveal.set(null);
  reveal.set(id);
}

export function setDock(side: DockSide, changes: { open?: boolean; size?: number }): void {
  dockLayout.set((cur) => normalizeDockLayout({ ...cur, [side]: { ...cur[side], ...changes } }));
}

export function toggleDock(side: DockSide, open: boolean = !dockLayout.get()[side].open): void {
  setDock(side, { open });
  if (open) fireReveal(side === "left" ? "components" : side === "right" ? "properties" : dockLayout.get().bottom.tab);
}

export function showBottomTab(id: string, toggle = false): void {
  const b = dockLayout.get().bottom;
  if (toggle && b.open && b.tab === id) {
    setDock("bottom", { open: false });
    return;
  }
  dockLayout.set((cur) => normalizeDockLayout({ ...cur, bottom: { ...cur.bottom, open: true, tab: id } }));
  fireReveal(id);
}

export function setLeftSplit(fraction: number): void {
  dockLayout.set((cur) => ({ ...cur, leftSplit: clamp(fraction, 0.15, 0.9) }));
}

export function resetLayout(): void {
  dockLayout.set(defaultDockLayout());
}

export interface DockPanel {
  id: string;
  dock: DockSide;
  order?: number;
  title: string;
  icon?: ComponentType<{ size?: number }>;
  render: () => ReactNode;
  badge?: () => ReactNode;
  idle?: () => boolean;
}

export const panels = new ValueStore<DockPanel[]>([]);

export function registerPanel(panel: DockPanel): () => void {
  panels.set((list) => [...list.filter((p) => p.id !== panel.id), panel]);
  return () => panels.set((list) => (list.includes(panel) ? list.filter((p) => p !== panel) : list));
}

export function listPanels(dock: DockSide): DockPanel[] {
  return panels
    .get()
    .filter((p) => p.dock === dock)
    .sort((a, b) => (a.order ?? 0) - (b.order ?? 0));
}

export function panelById(id: string): DockPanel | undefined {
  return panels.get().find((p) => p.id === id);
}

// Features ask for panels through requests; the dock answers and tells them what it shows.
onPanelRequest((r) => (r.kind === "show" ? showBottomTab(r.id, r.toggle) : setDock("bottom", { open: false })));
const publishBottom = () => {
  const b = dockLayout.get().bottom;
  if (b.open !== bottomDock.get().open || b.tab !== bottomDock.get().tab) bottomDock.set({ open: b.open, tab: b.tab });
};
dockLayout.subscribe(publishBottom);
publishBottom();
