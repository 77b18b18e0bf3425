// The status bar's items for the active document: for a schematic or symbol
// the tool, the cursor position, a hint, the selection, the grid and the
// zoom; for anything else its status words and editor; and the keyboard
// profile. Every item opens a small menu of what can be done about it.
import { useRef, type ReactNode } from "react";
import { CONTEXT_LABELS, PRESETS, type Context } from "../commands/presets";
import { getCommand } from "../commands/registry";
import { notify } from "../dialogs/toasts";
import { prompt } from "../dialogs/modal";
import { popupStore, showPopupMenu, type MenuEntry } from "../dialogs/popup";
import type { EditorDocument } from "../documents/document";
import { NetlistDocument } from "../netlist/document";
import { SchematicDocument } from "../schematic/document";
import { SymbolDocument } from "../symbol/document";
import { workspace } from "../documents/workspace";
import { tipHandlers } from "../icons/tooltip";
import { diagnosticsOf } from "../schematic/diagnostics";
import { describeHit, type Hit } from "../schematic/hit";
import { schematicStatusText, type SchematicSession } from "../schematic/session";
import { settings, updateSettings } from "../settings/settings";
import { useStore, useVersion } from "../settings/useStore";
import { sheetOpHover } from "../parts/results";
import { ProblemsStatus } from "./ProblemsStatus";

// The item whose menu was closed last, and when: a click on it within 250 ms does not reopen it.
let closed: { id: string; at: number } | null = null;
let openId: string | null = null;
popupStore.subscribe(() => {
  if (!popupStore.get() && openId) {
    document.querySelector(`[data-status-id="${openId}"]`)?.classList.remove("menu-open");
    closed = { id: openId, at: performance.now() };
    openId = null;
  }
});

/** Opens an item's menu above it, at its left edge. */
export function openStatusMenu(el: HTMLElement, id: string, entries: MenuEntry[], label: string): void {
  if (closed?.id === id && performance.now() - closed.at < 250) return;
  const box = el.getBoundingClientRect();
  const shown = entries.filter((e) => !("command" in e) || !e.command || getCommand(e.command));
  showPopupMenu(box.left, box.top - 2, shown, { label });
  el.classList.add("menu-open");
  openId = id;
}

function Item({ id, tip, menu, className = "", children }: { id: string; tip: string; menu: () => MenuEntry[]; className?: string; children: ReactNode }) {
  const ref = useRef<HTMLSpanElement>(null);
  return (
    <span ref={ref} data-status-id={id} className={`vm-status-item ${className}`} {...tipHandlers({ title: tip })} onClick={() => ref.current && openStatusMenu(ref.current, id, menu(), tip)}>
      {children}
    </span>
  );
}

const cmdEntries = (p: string, names: (string | null)[]): MenuEntry[] => names.map((n) => (n ? { command: `${p}.${n}` } : { separator: true }));

/** "x, y" of a position answer, or null when it is no position. */
export function readPosition(answer: string): { x: number; y: number } | null {
  const m = /^\s*(-?\d+(?:\.\d+)?)\s*(?:,\s*|\s+)(-?\d+(?:\.\d+)?)\s*$/.exec(answer);
  return m ? { x: Number(m[1]), y: Number(m[2]) } : null;
}

async function copyPosition(text: string): Promise<void> {
  try {
    await navigator.clipboard.writeText(text);
    notify(`Copied ${text}`, { kind: "success", duration: 1800 });
  } catch {
    notify("Couldn't copy to the clipboard.", { kind: "error" });
  }
}

async function goToPosition(session: SchematicSession, at: string | null): Promise<void> {
  const answer = await prompt("Go to Position", "Position (x, y)", at ?? "0, 0");
  if (answer === null) return;
  const p = readPosition(answer);
  if (!p) return void notify(`"${answer}" isn't a position. Type it as x, y (for example 128, -64).`, { kind: "warn" });
  session.view.recenterAt(p);
  session.repaint();
}

const SCH_TOOLS = ["wire", "component", "ground", "netname", "comment", "directive", null, "move", "drag", "duplicate", "delete"];
const SYM_TOOLS = ["addPin", "drawLine", "drawRect", "drawCircle", "drawArc", "text", null, "move", "drag", "duplicate", "delete"];
const ZOOMS = [25, 50, 75, 100, 150, 200, 300, 400];

function selectionText(doc: SchematicDocument | SymbolDocument): string {
  const ed = doc.session.editor;
  const count = ed.selectedCount();
  if (!count) return "No selection";
  if (count > 1) return `${count} selected`;
  const sel = ed.selection();
  if (doc instanceof SymbolDocument) return `${sel[0].kind} selected`;
  return `${describeHit(doc.session.scene(), sel[0] as unknown as Hit)} selected`;
}

function SheetItems({ doc }: { doc: SchematicDocument | SymbolDocument }) {
  useVersion(doc.changed);
  // Cursor and hover words come on their own signal, once per frame.
  useVersion(schematicStatusText);
  const showGrid = useStore(settings).showGrid;
  const session = doc.session;
  const ed = session.editor;
  const p = doc instanceof SymbolDocument ? "sym" : "sch";
  const active = ed.modeKind() !== "none";
  const tool = active ? ed.modeLabel() : "Select";
  const c = ed.cursorPoint();
  const at = c ? `${c.x}, ${c.y}` : null;
  const hint = diagnosticsOf(session).hoverText() || sheetOpHover(session) || session.describeHover();
  const zoom = Math.round(session.view.scale * 100);
  const selected = ed.selectedCount();
  const oneNet = p === "sch" && selected === 1 && ["wire", "flag"].includes(ed.selection()[0]?.kind ?? "");
  const toolMenu = (): MenuEntry[] => [
    ...(active ? [{ label: `Leave ${tool}`, run: () => ed.escape() }, { separator: true } as MenuEntry] : []),
    ...cmdEntries(p, p === "sym" ? SYM_TOOLS : SCH_TOOLS),
  ];
  const posMenu = (): MenuEntry[] => [
    { label: "Copy Position", enabled: !!at, run: () => at && copyPosition(at) },
    { label: "Go to Position…", run: () => goToPosition(session, at) },
    { command: `${p}.recenter` },
  ];
  const selMenu = (): MenuEntry[] =>
    !selected
      ? [{ command: `${p}.selectAll` }, { command: "edit.find" }]
      : [
          { command: p === "sym" ? "sym.attributes" : "sch.editSelection", bold: true },
          ...(p === "sch" ? [{ command: "sch.zoomSelection" }] : []),
          ...(oneNet ? [{ label: "Highlight Net", run: () => (ed.highlightNet(ed.selectedSet()), session.repaint()) }] : []),
          ...cmdEntries(p, [null, "cut", "copy", "duplicate", "delete", null, "rotate", "mirror", null, "selectAll"]),
        ];
  const gridMenu = (): MenuEntry[] =>
    p === "sym" ? cmdEntries(p, ["grid", "anchors"]) : cmdEntries(p, ["grid", null, "unconnPins", "danglingWires", "anchors", "showHiddenText", null, "draftingOptions"]);
  const zoomMenu = (): MenuEntry[] => [
    ...cmdEntries(p, ["zoomIn", "zoomOut", null]),
    ...ZOOMS.map((n) => ({ label: `${n}%`, checked: n === zoom, run: () => (session.view.zoomBy(n / 100 / session.view.scale), session.repaint()) })),
    ...cmdEntries(p, [null, "zoomFit", ...(p === "sch" ? ["zoomSelection"] : []), "zoomArea", "zoomBack"]),
  ];
  const reference = p === "sch" ? ed.probeReference() : null;
  const referenceMenu = (): MenuEntry[] => [{ label: "Measure Against Ground", run: () => ed.setProbeReference(null) }];
  return (
    <>
      <Item id="tool" tip="Current tool: click for tools" menu={toolMenu} className={active ? "active" : ""}>
        {tool}
      </Item>
      <Item id="coords" tip="Cursor position (schematic units): click to copy it or go to a position" menu={posMenu} className="run-status-num">
        {at ?? "—"}
      </Item>
      <span className="vm-status-item run-status-hint">{hint}</span>
      {reference ? (
        <Item id="probe-reference" tip="Voltage probes measure against this net: click to measure against ground again" menu={referenceMenu}>
          Probe reference: {reference}
        </Item>
      ) : null}
      <Item id="selection" tip="Selection: click for what you can do with it" menu={selMenu}>
        {selectionText(doc)}
      </Item>
      <ProblemsStatus />
      <Item id="grid" tip="Grid and sheet marks: click for options" menu={gridMenu}>
        {showGrid ? "Grid on" : "Grid off"}
      </Item>
      <Item id="zoom" tip="Zoom level: click for zoom options" menu={zoomMenu} className="run-status-num">
        {zoom}%
      </Item>
    </>
  );
}

function contextOf(doc: EditorDocument): Context {
  return doc.kind === "schematic" || doc.kind === "symbol" || doc.kind === "waveform" || doc.kind === "netlist" ? doc.kind : "global";
}

/** Line and column follow every keystroke alone, without the rest of the window. */
function NetlistStatusText({ doc }: { doc: NetlistDocument }) {
  useVersion(doc.edited);
  return <span className="vm-status-item run-status-hint">{doc.statusText}</span>;
}

/** The left part of the status bar, for the active document. */
export function DocumentStatus() {
  useVersion(workspace.changed);
  const doc = workspace.activeDoc();
  if (doc instanceof SchematicDocument || doc instanceof SymbolDocument) return <SheetItems doc={doc} />;
  return (
    <>
      {doc instanceof NetlistDocument ? <NetlistStatusText doc={doc} /> : <span className="vm-status-item run-status-hint">{doc?.statusText || "Ready"}</span>}
      {doc ? <span className="vm-status-item">{CONTEXT_LABELS[contextOf(doc)]}</span> : null}
    </>
  );
}

/** The keyboard profile, switched or customised from its menu. */
export function KeymapStatus() {
  const preset = useStore(settings).keymapPreset;
  const info = PRESETS.find((x) => x.id === preset) ?? PRESETS[0];
  const tip = "Keyboard profile: click to switch or customize";
  const menu = (): MenuEntry[] => [
    ...PRESETS.map((x) => ({ label: x.label, checked: x.id === info.id, run: () => updateSettings({ keymapPreset: x.id as typeof preset, keymapChosen: true }) })),
    { separator: true },
    { command: "app.keymap", label: "Customize Shortcuts…" },
    { command: "help.cheatSheet" },
  ];
  return (
    <Item id="keymap" tip={tip} menu={menu}>
      {info.label} keys
    </Item>
  );
}
