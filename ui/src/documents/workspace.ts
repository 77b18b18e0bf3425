// The open documents and their tab groups.
import { ChangeEmitter, ValueStore } from "../settings/observable";
import type { DocKind, EditorDocument } from "./document";

export interface TabGroup {
  id: string;
  tabs: string[];
  active: string | null;
  weight: number;
}
export interface Layout {
  orientation: "row" | "column";
  groups: TabGroup[];
  activeGroup: string;
}

export class Workspace {
  docs = new Map<string, EditorDocument>();
  mru: string[] = [];
  readonly hovered = new ValueStore<string | null>(null);
  readonly changed = new ChangeEmitter();
  private nextGroup = 0;
  private subs = new Map<string, () => void>();
  layout: Layout;

  constructor() {
    const g = this.newGroup([]);
    this.layout = { orientation: "row", groups: [g], activeGroup: g.id };
  }

  private newGroup(tabs: string[], active: string | null = tabs[0] ?? null): TabGroup {
    return { id: `g${++this.nextGroup}`, tabs, active, weight: 1 };
  }

  private get activeGroupObj(): TabGroup {
    return this.layout.groups.find((g) => g.id === this.layout.activeGroup) ?? this.layout.groups[0];
  }

  activeDoc(): EditorDocument | null {
    const id = this.activeGroupObj?.active;
    return id ? (this.docs.get(id) ?? null) : null;
  }
  visibleDocs(): EditorDocument[] {
    return this.layout.groups.map((g) => (g.active ? this.docs.get(g.active) : undefined)).filter((d): d is EditorDocument => !!d);
  }
  visibleContexts(): DocKind[] {
    return [...new Set(this.visibleDocs().map((d) => d.context))];
  }
  targetDoc(context: string): EditorDocument | null {
    const active = this.activeDoc();
    if (context === "global" || active?.context === context) return active;
    const visible = this.visibleDocs().filter((d) => d.context === context);
    if (!visible.length) return null;
    const rank = (d: EditorDocument) => {
      const i = this.mru.indexOf(d.id);
      return i < 0 ? Infinity : i;
    };
    return visible.reduce((best, d) => (rank(d) < rank(best) ? d : best));
  }
  hoveredDoc(): EditorDocument | null {
    const id = this.hovered.get();
    return id && this.visibleDocs().some((d) => d.id === id) ? (this.docs.get(id) ?? null) : null;
  }
  setHovered(id: string | null): void {
    this.hovered.set(id);
  }
  allDocs(): EditorDocument[] {
    const order = this.layout.groups.flatMap((g) => g.tabs);
    return order.map((id) => this.docs.get(id)).filter((d): d is EditorDocument => !!d);
  }
  /** Paths compare as the file system does: case matters. */
  findByPath(path: string): EditorDocument | null {
    return this.allDocs().find((d) => d.path === path && !(d as { block?: unknown }).block) ?? null;
  }
  groupOf(id: string): TabGroup | undefined {
    return this.layout.groups.find((g) => g.tabs.includes(id));
  }
  othersInGroup(id: string): string[] {
    return (this.groupOf(id)?.tabs ?? []).filter((t) => t !== id);
  }
  tabsRightOf(id: string): string[] {
    const tabs = this.groupOf(id)?.tabs ?? [];
    return tabs.slice(tabs.indexOf(id) + 1);
  }

  private commit(layout: Layout): void {
    const before = this.activeDoc();
    this.layout = layout;
    const after = this.activeDoc();
    if (after) this.mru = [after.id, ...this.mru.filter((i) => i !== after.id)];
    if (before && before !== after && this.docs.has(before.id)) before.endMode();
    this.changed.emit();
  }

  private track(doc: EditorDocument): void {
    this.docs.set(doc.id, doc);
    this.subs.set(doc.id, doc.changed.subscribe(() => this.changed.emit()));
  }

  /**
   * Where a document opens unless told: the active group, but a sheet (any
   * document but a plot) shown from a group of plots goes to the nearest
   * group holding sheets, below the plots first: plots stay where results
   * go, above their designs.
   */
  private homeFor(doc: EditorDocument): TabGroup {
    const active = this.activeGroupObj;
    const plotsOnly = (g: TabGroup) => g.tabs.length > 0 && g.tabs.every((id) => this.docs.get(id)?.kind === "waveform");
    if (doc.kind === "waveform" || !active || !plotsOnly(active)) return active;
    const groups = this.layout.groups;
    const at = groups.indexOf(active);
    for (let d = 1; d < groups.length; d++)
      for (const g of [groups[at + d], groups[at - d]]) if (g && g.tabs.length && !plotsOnly(g)) return g;
    return active;
  }

  open(doc: EditorDocument, options: { groupId?: string; background?: boolean } = {}): void {
    const target = this.layout.groups.find((g) => g.id === options.groupId) ?? this.homeFor(doc);
    this.track(doc);
    const groups = this.layout.groups.map((g) => {
      if (g.id !== target.id) return g;
      const showNew = !options.background || !g.active;
      return { ...g, tabs: [...g.tabs, doc.id], active: showNew ? doc.id : g.active };
    });
    this.commit({ ...this.layout, groups, activeGroup: options.background ? this.layout.activeGroup : target.id });
  }

  openSplit(doc: EditorDocument, nearId?: string, orientation: "row" | "column" = "row", before = false): void {
    this.track(doc);
    const near = (nearId && this.groupOf(nearId)) || this.activeGroupObj;
    const idx = this.layout.groups.indexOf(near);
    const at = before ? idx - 1 : idx + 1;
    const g = this.newGroup([doc.id]);
    const groups = [...this.layout.groups];
    if (groups[at] && groups[at].tabs.length === 0) groups[at] = g;
    else groups.splice(before ? idx : idx + 1, 0, g);
    this.commit({ orientation, groups, activeGroup: g.id });
  }

  activate(id: string): void {
    const g = this.groupOf(id);
    if (!g) return;
    const groups = this.layout.groups.map((x) => (x === g ? { ...x, active: id } : x));
    this.commit({ ...this.layout, groups, activeGroup: g.id });
    setTimeout(() => this.docs.get(id)?.focus(), 0);
  }

  focusGroup(groupId: string): void {
    if (groupId !== this.layout.activeGroup && this.layout.groups.some((g) => g.id === groupId)) {
      this.commit({ ...this.layout, activeGroup: groupId });
    }
  }

  close(id: string): void {
    const doc = this.docs.get(id);
    if (!doc) return;
    doc.dispose();
    this.subs.get(id)?.();
    this.subs.delete(id);
    this.docs.delete(id);
    this.mru = this.mru.filter((x) => x !== id);
    if (this.hovered.get() === id) this.hovered.set(null);
    let groups = this.layout.groups.map((g) => {
      const i = g.tabs.indexOf(id);
      if (i < 0) return g;
      const tabs = g.tabs.filter((t) => t !== id);
      const active = g.active === id ? (tabs[Math.min(i, tabs.length - 1)] ?? null) : g.active;
      return { ...g, tabs, active };
    });
    if (groups.length > 1) groups = groups.filter((g) => g.tabs.length > 0);
    if (!groups.length) groups = [this.newGroup([])];
    const activeGroup = groups.some((g) => g.id === this.layout.activeGroup) ? this.layout.activeGroup : groups[0].id;
    this.commit({ ...this.layout, groups, activeGroup });
  }

  splitActive(orientation: "row" | "column"): void {
    const g = this.activeGroupObj;
    if (!g.active || g.tabs.length < 2) {
      this.commit({ ...this.layout, orientation });
      return;
    }
    const moved = g.active;
    const rest = g.tabs.filter((t) => t !== moved);
    const fresh = this.newGroup([moved]);
    const groups = this.layout.groups.flatMap((x) => (x === g ? [{ ...x, tabs: rest, active: rest[rest.length - 1] }, fresh] : [x]));
    this.commit({ orientation, groups, activeGroup: fresh.id });
  }

  tile(orientation: "row" | "column"): void {
    const active = this.activeDoc()?.id;
    const tabs = this.layout.groups.flatMap((g) => g.tabs);
    if (!tabs.length) return this.commit({ ...this.layout, orientation });
    const groups = tabs.map((t) => this.newGroup([t]));
    const ag = groups.find((g) => g.tabs[0] === active) ?? groups[0];
    this.commit({ orientation, groups, activeGroup: ag.id });
  }

  mergeAll(): void {
    const tabs = this.layout.groups.flatMap((g) => g.tabs);
    const g = this.newGroup(tabs, this.activeDoc()?.id ?? tabs[0] ?? null);
    this.commit({ ...this.layout, groups: [g], activeGroup: g.id });
  }

  moveTab(id: string, groupId: string, index?: number): void {
    if (!this.groupOf(id) || !this.layout.groups.some((g) => g.id === groupId)) return;
    let groups = this.layout.groups.map((g) => {
      if (!g.tabs.includes(id)) return g;
      const tabs = g.tabs.filter((t) => t !== id);
      return { ...g, tabs, active: g.active === id ? (tabs[0] ?? null) : g.active };
    });
    groups = groups.map((g) => {
      if (g.id !== groupId) return g;
      const tabs = [...g.tabs];
      const at = index === undefined ? tabs.length : Math.max(0, Math.min(index, tabs.length));
      tabs.splice(at, 0, id);
      return { ...g, tabs, active: id };
    });
    if (groups.length > 1) groups = groups.filter((g) => g.tabs.length > 0 || g.id === groupId);
    this.commit({ ...this.layout, groups, activeGroup: groupId });
  }

  /**
   * Lays the open documents out in the given tab groups, side by side (a
   * layout kept from before); a document no group names stays in the first.
   */
  arrange(groups: { tabs: string[]; active: string | null; weight: number }[], orientation: "row" | "column"): void {
    const known = groups.map((g) => ({ ...g, tabs: g.tabs.filter((id) => this.docs.has(id)) })).filter((g) => g.tabs.length);
    if (!known.length) return;
    const placed = new Set(known.flatMap((g) => g.tabs));
    known[0].tabs.push(...this.allDocs().map((d) => d.id).filter((id) => !placed.has(id)));
    const out = known.map((g) => ({ ...this.newGroup(g.tabs, g.active && g.tabs.includes(g.active) ? g.active : g.tabs[0]), weight: g.weight > 0 && Number.isFinite(g.weight) ? g.weight : 1 }));
    const active = this.activeDoc()?.id;
    this.commit({ orientation, groups: out, activeGroup: (out.find((g) => g.active === active) ?? out[0]).id });
  }

  setWeights(weights: number[]): void {
    const groups = this.layout.groups.map((g, i) => (weights[i] !== undefined ? { ...g, weight: weights[i] } : g));
    this.commit({ ...this.layout, groups });
  }

  private step(delta: number): void {
    const all = this.layout.groups.flatMap((g) => g.tabs);
    if (all.length < 2) return;
    const cur = this.activeDoc()?.id;
    const i = cur ? all.indexOf(cur) : -1;
    this.activate(all[(i + delta + all.length) % all.length]);
  }
  nextTab(): void {
    this.step(1);
  }
  prevTab(): void {
    this.step(-1);
  }
}

export const workspace = new Workspace();
