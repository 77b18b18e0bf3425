// The left dock's Project panel: the breadcrumb of the active document and
// the tree of open designs with their blocks and outlines.
import { memo, useCallback, useEffect, useState } from "react";
import { ArrowUp, Boxes, ChevronDown, ChevronRight, CircuitBoard, FileCode2, FileText, SquareFunction, Library, LineChart, Link2, Package, Play, Shapes, SlidersHorizontal } from "lucide-react";
import type { EditorDocument } from "../documents/document";
import { NetlistDocument } from "../netlist/document";
import { SchematicDocument } from "../schematic/document";
import { type Workspace, workspace } from "../documents/workspace";
import { fileExists } from "../host/host";
import { blockSheetPath } from "../schematic/flows";
import { openSheetView } from "../symbol/hierarchyCommands";
import { getAttr } from "../schematic/records";
import { useVersion } from "../settings/useStore";
import { openIncludedFile } from "../netlist/actions";
import { blocksChanged, blocksOf } from "./blocks";
import { type Row, type TreeDoc, breadcrumb, buildRows } from "./tree";
import "./project.css";

const DOC_ICONS = { symbol: Shapes, schematic: CircuitBoard, waveform: LineChart, text: FileText, library: Library, netlist: FileCode2 } as const;
const OUTLINE_ICONS: Record<string, typeof Boxes> = { subckt: Package, model: SquareFunction, include: Link2, analysis: Play };

function RowIcon({ row }: { row: Row }) {
  const Icon = row.kind === "doc" ? DOC_ICONS[row.icon ?? "netlist"] : row.kind === "block" ? Boxes : row.kind === "outline" ? (OUTLINE_ICONS[row.outlineKind ?? ""] ?? SlidersHorizontal) : null;
  return Icon ? <span className="vm-tree-icon" aria-hidden="true"><Icon size={14} /></span> : null;
}

/** The tree's view of an open document. */
export function treeDoc(d: EditorDocument): TreeDoc {
  const out: TreeDoc = { id: d.id, kind: d.kind, title: d.title, path: d.path, dirty: d.isDirty, readOnly: d.readOnly, designId: d.designId };
  if (d instanceof SchematicDocument) out.block = d.block;
  if (d instanceof NetlistDocument) {
    out.outline = () => d.shownOutline();
    out.library = d.isLibrary;
  }
  return out;
}

/** Walks down an instance chain from a design, opening or activating each block's view. */
export async function openChain(designId: string, chain: string[], ws: Workspace = workspace): Promise<void> {
  let current = ws.allDocs().find((d) => d.id === designId);
  for (const name of chain) {
    if (!(current instanceof SchematicDocument)) return;
    const parent: SchematicDocument = current;
    const inst = parent.session.schematic().symbols.find((s) => (getAttr(s.attrs, "InstName") ?? "").toLowerCase() === name.toLowerCase());
    if (!inst) return;
    const open = ws.allDocs().find((d) => d instanceof SchematicDocument && d.block?.parentId === parent.id && d.block.instId === inst.id);
    if (open) ws.activate(open.id);
    else {
      const sheet = await blockSheetPath(parent.session, inst.id, fileExists);
      if (!sheet) return;
      const own = (getAttr(inst.attrs, "InstName") ?? "X1").toLowerCase();
      await openSheetView(sheet, { parent: parent.session, prefix: parent.block ? `${parent.block.prefix}:${own}` : own, instId: inst.id }, ws);
    }
    const now = ws.activeDoc();
    if (!(now instanceof SchematicDocument) || now.block?.instId !== inst.id) return;
    current = now;
  }
}

// Rows are rebuilt on every change; one whose fields are unchanged keeps its
// rendering, so opening the 200th file does not redraw the other 199.
function sameRow(a: { row: Row; toggle: unknown }, b: { row: Row; toggle: unknown }): boolean {
  if (a.toggle !== b.toggle) return false;
  const ka = Object.keys(a.row) as (keyof Row)[];
  if (ka.length !== Object.keys(b.row).length) return false;
  return ka.every((k) => {
    const x = a.row[k];
    const y = b.row[k];
    return x === y || (Array.isArray(x) && Array.isArray(y) && x.join("\u0000") === y.join("\u0000"));
  });
}

const RowView = memo(function RowView({ row, toggle }: { row: Row; toggle: (key: string, open: boolean) => void }) {
  const click = () => {
    if (row.kind === "doc" && row.docId) workspace.activate(row.docId);
    else if (row.kind === "block" && row.sheet && row.docId && row.chain) void openChain(row.docId, row.chain);
    else if (row.kind === "outline" && row.docId) {
      workspace.activate(row.docId);
      const d = workspace.allDocs().find((x) => x.id === row.docId);
      if (d instanceof NetlistDocument && row.line) d.gotoLine(row.line);
    }
  };
  const dbl = () => {
    if (row.kind !== "outline" || row.outlineKind !== "include" || !row.docId) return;
    const d = workspace.allDocs().find((x) => x.id === row.docId);
    if (d instanceof NetlistDocument) void openIncludedFile(d, { kind: row.includeKind === "lib" ? "lib" : "include", file: row.label });
  };
  const cls = ["vm-tree-row", row.kind, row.active ? "active" : "", row.open ? "open" : "", row.missing ? "missing" : ""].filter(Boolean).join(" ");
  return (
    <div role="treeitem" aria-expanded={row.hasChildren ? row.expanded : undefined} aria-level={row.depth + 1} className={cls} title={row.tooltip} style={{ paddingLeft: 4 + 14 * row.depth }} onClick={click} onDoubleClick={dbl}>
      {row.hasChildren ? (
        <button type="button" className="vm-twisty" aria-label={row.expanded ? "Collapse" : "Expand"} onClick={(e) => { e.stopPropagation(); toggle(row.key, !row.expanded); }}>
          {row.expanded ? <ChevronDown size={14} /> : <ChevronRight size={14} />}
        </button>
      ) : <span className="vm-twisty" />}
      <RowIcon row={row} />
      <span className="vm-tree-label">{row.label}</span>
      {row.detail ? <small className="vm-tree-detail"> {row.detail}</small> : null}
      {row.dirty ? <span className="vm-dirty-dot" title="Unsaved changes">●</span> : null}
    </div>
  );
}, sameRow);

export function ProjectPanel() {
  useVersion(workspace.changed);
  useVersion(blocksChanged);
  const [expanded, setExpanded] = useState(() => new Map<string, boolean>());
  const [, setTick] = useState(0);
  useEffect(() => {
    const offs = workspace.allDocs().map((d) => d.changed.subscribe(() => setTick((t) => t + 1)));
    return () => offs.forEach((f) => f());
  });
  const docs = workspace.allDocs().map(treeDoc);
  const active = workspace.activeDoc();
  const rows = buildRows({ docs, activeId: active?.id ?? null, blocksOf, expanded });
  const crumb = breadcrumb(active ? treeDoc(active) : null, docs);
  const toggle = useCallback((key: string, open: boolean) => setExpanded((m) => new Map(m).set(key, open)), []);
  return (
    <div className="vm-project">
      {crumb ? (
        <nav aria-label="Hierarchy path" className="vm-breadcrumb">
          <button type="button" className="vm-icon-btn vm-crumb-up" title={crumb.up.tooltip} aria-label={crumb.up.tooltip} disabled={!crumb.up.targetId} onClick={() => crumb.up.targetId && workspace.activate(crumb.up.targetId)}><ArrowUp size={14} /></button>
          {crumb.crumbs.map((c, i) => (
            <span key={c.docId} style={{ display: "contents" }}>
              {i ? <span className="vm-crumb-sep">›</span> : null}
              <button type="button" className="vm-crumb" title={c.tooltip} onClick={() => workspace.activate(c.docId)}>
                {c.label}
                {c.detail ? <small> {c.detail}</small> : null}
              </button>
            </span>
          ))}
          {crumb.tail ? (
            <>
              {crumb.crumbs.length ? <span className="vm-crumb-sep">›</span> : null}
              <span className="vm-crumb-tail">{crumb.tail}</span>
            </>
          ) : null}
        </nav>
      ) : null}
      <div role="tree" aria-label="Project">
        {rows.map((r) => <RowView key={r.key} row={r} toggle={toggle} />)}
      </div>
    </div>
  );
}
