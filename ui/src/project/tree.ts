// The project tree's rows and the breadcrumb of the active document, built
// from the open documents and a lookup of each sheet's blocks.

/** Deepest block level the tree follows. */
export const MAX_DEPTH = 12;

export interface BlockEntry {
  instName: string;
  symbolName: string;
  sheet: string | null;
  pending: boolean;
}
export interface OutlineEntry {
  kind: string;
  name: string;
  line: number;
  detail?: string;
  children?: OutlineEntry[];
}
/** What the tree needs of a document. */
export interface TreeDoc {
  id: string;
  kind: "schematic" | "symbol" | "netlist" | "waveform";
  title: string;
  path: string | null;
  dirty: boolean;
  readOnly?: boolean;
  /** A model library (not simulated by itself). */
  library?: boolean;
  block?: { parentId: string; prefix: string; instId: string } | null;
  /** The design a generated document (results view, log, listing) was made from, when known. */
  designId?: string | null;
  outline?: () => OutlineEntry[];
}
export interface Row {
  key: string;
  kind: "doc" | "block" | "outline" | "loop" | "none";
  depth: number;
  label: string;
  detail?: string;
  tooltip: string;
  hasChildren: boolean;
  expanded: boolean;
  dirty?: boolean;
  active?: boolean;
  open?: boolean;
  missing?: boolean;
  docId?: string;
  chain?: string[];
  sheet?: string | null;
  line?: number;
  outlineKind?: string;
  /** Includes: "lib" for a .lib line. */
  includeKind?: string;
  /** Document rows: what the document is, for its icon. */
  icon?: "symbol" | "schematic" | "waveform" | "text" | "library" | "netlist";
}
export interface TreeInput {
  docs: TreeDoc[];
  activeId: string | null;
  blocksOf: (sheetPath: string) => BlockEntry[];
  expanded: Map<string, boolean>;
}

const fileOf = (p: string) => p.replace(/^.*[\\/]/, "");
export const bare = (name: string) => fileOf(name).replace(/\.asy$/i, "");
const same = (a: string, b: string) => a.toLowerCase() === b.toLowerCase();

/** The root document of a block view (the design it belongs to). */
export function rootOf(doc: TreeDoc, docs: TreeDoc[]): TreeDoc {
  let d = doc;
  for (let i = 0; d.block && i <= MAX_DEPTH; i++) {
    const parentId = d.block.parentId;
    const p = docs.find((x) => x.id === parentId);
    if (!p) break;
    d = p;
  }
  return d;
}

/** The open view of one instance chain of a design, if any. */
export function viewOf(design: TreeDoc, chain: string[], docs: TreeDoc[]): TreeDoc | null {
  const prefix = chain.join(":").toLowerCase();
  return docs.find((d) => d.kind === "schematic" && d.block && d.block.prefix.toLowerCase() === prefix && rootOf(d, docs).id === design.id) ?? null;
}

/** The document whose text is simulated for this one: a block view's root, a netlist itself, a generated document its source. */
export function designOf(doc: TreeDoc, docs: TreeDoc[]): TreeDoc | null {
  if (doc.kind === "symbol") return null;
  if (doc.kind === "schematic") return rootOf(doc, docs);
  if (doc.kind === "netlist" && !doc.readOnly && !doc.library) return doc;
  return docs.find((d) => d.id === doc.designId) ?? null;
}

const iconOf = (d: TreeDoc): Row["icon"] =>
  d.kind === "netlist" ? (d.readOnly ? "text" : d.library ? "library" : "netlist") : d.kind;

export function buildRows(input: TreeInput): Row[] {
  const { docs, activeId, blocksOf, expanded } = input;
  const rows: Row[] = [];
  const isOpen = (key: string, dflt: boolean) => expanded.get(key) ?? dflt;
  // Each document's design once: the tree is rebuilt on every document change,
  // and with hundreds of open files a per-row search grows with the cube.
  const designIdOf = new Map<string, string | undefined>(docs.map((d) => [d.id, designOf(d, docs)?.id]));
  const ownOf = new Map<string, TreeDoc[]>();
  for (const x of docs) {
    const to = designIdOf.get(x.id);
    if (x.block || !to || to === x.id) continue;
    const list = ownOf.get(to);
    if (list) list.push(x);
    else ownOf.set(to, [x]);
  }
  const tops = docs.filter((d) => {
    const to = designIdOf.get(d.id);
    return !d.block && (!to || to === d.id);
  });
  if (!tops.length) return [{ key: "none", kind: "none", depth: 0, label: "None", tooltip: "", hasChildren: false, expanded: false }];

  const addBlocks = (design: TreeDoc, sheet: string, chain: string[], above: string[], depth: number) => {
    for (const b of blocksOf(sheet)) {
      const c = [...chain, b.instName];
      const key = `${design.id}:${c.join("/")}`;
      const loop = !!b.sheet && above.some((p) => same(p, b.sheet!));
      const kids = b.sheet && !loop && depth < MAX_DEPTH ? blocksOf(b.sheet) : [];
      const view = viewOf(design, c, docs);
      const exp = isOpen(key, depth < 3);
      const tooltip = b.sheet ? `Open ${fileOf(b.sheet)} as ${c.join(":")}` : b.pending ? "Looking for the sheet…" : `No schematic found for ${bare(b.symbolName)}`;
      rows.push({
        key, kind: "block", depth, label: b.instName, detail: bare(b.symbolName), tooltip, hasChildren: kids.length > 0 || loop, expanded: exp,
        dirty: view?.dirty, open: !!view, active: !!view && view.id === activeId, missing: !b.sheet && !b.pending, docId: design.id, chain: c, sheet: b.sheet,
      });
      if (!exp) continue;
      if (loop) {
        rows.push({ key: key + ":loop", kind: "loop", depth: depth + 1, label: `${fileOf(b.sheet!)} places itself; the hierarchy isn't followed further.`, tooltip: "", hasChildren: false, expanded: false });
      } else if (kids.length && b.sheet) addBlocks(design, b.sheet, c, [...above, b.sheet], depth + 1);
    }
  };
  const addOutline = (doc: TreeDoc, items: OutlineEntry[], depth: number) => {
    for (const it of items) {
      const key = [doc.id, it.kind, it.line, it.name].join(":");
      const has = !!it.children?.length;
      const exp = isOpen(key, false);
      const tooltip = it.kind === "include" ? `Line ${it.line} · double-click to open ${it.name}` : `Line ${it.line}${it.detail ? " · " + it.detail : ""}`;
      rows.push({ key, kind: "outline", depth, label: it.name, ...(it.kind !== "include" && it.detail ? { detail: it.detail } : {}), tooltip, hasChildren: has, expanded: exp, docId: doc.id, line: it.line, outlineKind: it.kind, ...(it.kind === "include" ? { includeKind: /^\.?lib$/i.test(it.detail ?? "") ? "lib" : "include" } : {}) });
      if (has && exp) addOutline(doc, it.children!, depth + 1);
    }
  };
  const addDoc = (d: TreeDoc, depth: number) => {
    const key = "doc:" + d.id;
    const blocks = d.kind === "schematic" && d.path ? blocksOf(d.path) : [];
    const outline = d.kind === "netlist" && !d.readOnly && d.outline ? d.outline() : [];
    const own = depth ? [] : ownOf.get(d.id) ?? [];
    const exp = isOpen(key, true);
    rows.push({ key, kind: "doc", depth, label: d.title, tooltip: d.path ?? d.title, hasChildren: blocks.length + outline.length + own.length > 0, expanded: exp, dirty: d.dirty, active: d.id === activeId, docId: d.id, icon: iconOf(d) });
    if (!exp) return;
    if (blocks.length && d.path) addBlocks(d, d.path, [], [d.path], depth + 1);
    if (outline.length) addOutline(d, outline, depth + 1);
    for (const x of own) addDoc(x, depth + 1);
  };
  for (const d of tops) addDoc(d, 0);
  return rows;
}

export interface Crumb {
  docId: string;
  label: string;
  detail?: string;
  tooltip: string;
}
export interface Breadcrumb {
  crumbs: Crumb[];
  up: { targetId: string | null; tooltip: string };
  tail?: string;
}

const stemOf = (d: TreeDoc) => (d.path ? fileOf(d.path) : d.title).replace(/\.(asc|cir|net|sp)$/i, "");

/** Where the active document sits in its design. */
export function breadcrumb(active: TreeDoc | null, docs: TreeDoc[]): Breadcrumb | null {
  if (!active) return null;
  if (active.kind === "schematic") {
    const chain: TreeDoc[] = [active];
    for (let d = active; d.block && chain.length <= MAX_DEPTH; ) {
      const parentId = d.block.parentId;
      const p = docs.find((x) => x.id === parentId);
      if (!p) break;
      chain.unshift(p);
      d = p;
    }
    const crumbs = chain.map((d): Crumb => {
      if (!d.block) return { docId: d.id, label: stemOf(d), tooltip: d.path ?? d.title };
      const last = d.block.prefix.split(":").pop() ?? d.block.prefix;
      return { docId: d.id, label: last.toUpperCase(), detail: stemOf(d), tooltip: `${d.title} (instance ${d.block.prefix})` };
    });
    const parent = chain.length > 1 ? chain[chain.length - 2].id : null;
    return { crumbs, up: { targetId: parent, tooltip: "Up to the parent sheet" } };
  }
  const design = designOf(active, docs);
  if (!design || design.id === active.id) return { crumbs: [], up: { targetId: null, tooltip: "Not part of an open design" }, tail: active.title };
  const file = design.path ? fileOf(design.path) : design.title;
  return { crumbs: [{ docId: design.id, label: stemOf(design), tooltip: design.path ?? design.title }], up: { targetId: design.id, tooltip: `Up to ${file}` }, tail: active.title };
}
