// The narrow layout for small touch screens: an app bar, the workspace, a
// tool bar that follows the editor (with a banner telling the next tap), and
// bottom sheets for the ribbon's tools, the panels and the open documents.
import { useEffect, useRef, useState, type ReactNode } from "react";
import { ChevronDown, Loader2, Menu as MenuIcon, Moon, Play, Redo2, Search, Sun, Undo2, X } from "lucide-react";
import { runCommand } from "../commands/dispatch";
import { getCommand, isEnabled, registryChanged, commandRan } from "../commands/registry";
import { anyModalOpen } from "../dialogs/modal";
import { popupOpen } from "../dialogs/popup";
import { closeDoc } from "../documents/files";
import { SchematicDocument } from "../schematic/document";
import { SymbolDocument } from "../symbol/document";
import { workspace } from "../documents/workspace";
import type { EditorDocument } from "../documents/document";
import { fileViewOpen } from "../documents/fileViewState";
import { panels, reveal, type DockPanel } from "../panels/dock";
import { RibbonButton } from "../ribbon/Ribbon";
import { ribbonTabs, type RibbonContext } from "../ribbon/layout";
import { runState } from "../run/service";
import { settings } from "../settings/settings";
import { useSelector, useStore, useVersion } from "../settings/useStore";
import { effectiveTheme } from "../theme/theme";
import { modeSignature, NARROW_QUERY, narrowSheet, narrowSplit, narrowTools, sheetDragCloses, type EditorState, type NarrowTool } from "./tools";
import "./narrow.css";

/** Follows the narrow media query live. */
export function useNarrow(): boolean {
  const query = typeof matchMedia === "function" ? matchMedia(NARROW_QUERY) : null;
  const [narrow, setNarrow] = useState(!!query?.matches);
  useEffect(() => {
    if (!query) return;
    const on = () => setNarrow(query.matches);
    query.addEventListener("change", on);
    on();
    return () => query.removeEventListener("change", on);
  }, [query?.media]);
  return narrow;
}

const UNDO: Record<string, string> = { schematic: "sch", symbol: "sym", waveform: "wave", netlist: "net" };
const TOOLS_TAB_KEY = "ostrel.phoneToolsTab";
let lastPanel = "";

function editorState(doc: EditorDocument | null): EditorState | null {
  if (!(doc instanceof SchematicDocument || doc instanceof SymbolDocument)) return null;
  const e = doc.session.editor;
  return { prefix: doc instanceof SymbolDocument ? "sym" : "sch", mode: e.mode, label: e.modeLabel(), selected: e.selectedCount() };
}

function CommandIconButton({ id, label, children }: { id: string; label: string; children: ReactNode }) {
  return (
    <button type="button" className="vm-icon-btn" aria-label={label} disabled={!getCommand(id) || !isEnabled(id)} onClick={() => runCommand(id)}>
      {children}
    </button>
  );
}

function RunButton() {
  const run = useStore(runState);
  const id = run.running ? "sim.stop" : "sim.run";
  const pct = run.progress === null ? null : Math.round(run.progress * 100);
  return (
    <button type="button" className="vm-nb-run" aria-label={run.running ? "Stop the simulation" : "Run the simulation"} disabled={!getCommand(id) || !isEnabled(id)} onClick={() => runCommand(id)}>
      {run.running ? (
        <>
          <Loader2 size={14} className="vm-spin" /> {pct === null ? "Stop" : `${pct}%`}
        </>
      ) : (
        <>
          <Play size={14} /> Run
        </>
      )}
    </button>
  );
}

function AppBar() {
  const doc = workspace.activeDoc();
  const dark = useSelector(settings, (s) => effectiveTheme(s) === "dark");
  const count = workspace.allDocs().length;
  return (
    <header className="vm-nb-appbar">
      <button type="button" className="vm-icon-btn" aria-label="File menu" onClick={() => fileViewOpen.set(true)}>
        <MenuIcon size={18} />
      </button>
      {doc ? (
        <>
          <button type="button" className="vm-nb-title" aria-label={`${doc.title}: switch document`} onClick={() => narrowSheet.set({ kind: "docs" })}>
            {doc.isDirty ? <span className="vm-nb-dot" aria-label="Edited" /> : null}
            <span className="vm-nb-name">{doc.title}</span>
            {count > 1 ? <span className="vm-nb-count">{count}</span> : null}
            <ChevronDown size={14} />
          </button>
          <CommandIconButton id={`${UNDO[doc.context]}.undo`} label="Undo">
            <Undo2 size={18} />
          </CommandIconButton>
          <CommandIconButton id={`${UNDO[doc.context]}.redo`} label="Redo">
            <Redo2 size={18} />
          </CommandIconButton>
          {doc.context !== "symbol" ? <RunButton /> : null}
        </>
      ) : (
        <>
          <span className="vm-nb-brand">Velmora</span>
          <button type="button" className="vm-icon-btn" aria-label="Search commands" onClick={() => runCommand("app.commandPalette")}>
            <Search size={18} />
          </button>
          <button type="button" className="vm-icon-btn" aria-label={dark ? "Light theme" : "Dark theme"} onClick={() => runCommand("view.toggleTheme")}>
            {dark ? <Sun size={18} /> : <Moon size={18} />}
          </button>
        </>
      )}
    </header>
  );
}

function SplitChooser() {
  const split = useStore(narrowSplit);
  const groups = workspace.layout.groups;
  if (groups.length < 2) return null;
  return (
    <div className="vm-nb-split" role="group" aria-label="Show">
      <button type="button" className={split === "all" ? "on" : ""} onClick={() => narrowSplit.set("all")}>
        Both
      </button>
      {groups.map((g) => {
        const d = g.active ? workspace.docs.get(g.active) : undefined;
        if (!d) return null;
        return (
          <button
            key={g.id}
            type="button"
            className={split === "one" && g.id === workspace.layout.activeGroup ? "on" : ""}
            onClick={() => {
              workspace.focusGroup(g.id);
              narrowSplit.set("one");
            }}
          >
            {d.kind === "waveform" ? "Plot" : d.title}
          </button>
        );
      })}
    </div>
  );
}

function allPanels(): DockPanel[] {
  const order = { left: 0, right: 1, bottom: 2 } as const;
  return [...panels.get()].sort((a, b) => order[a.dock] - order[b.dock] || (a.order ?? 0) - (b.order ?? 0));
}

function openPanels(): void {
  const list = allPanels();
  const pick = list.find((p) => p.id === lastPanel) ?? list.find((p) => p.id === "properties" && !p.idle?.()) ?? list.find((p) => !p.idle?.()) ?? list[0];
  if (pick) narrowSheet.set({ kind: "panel", id: pick.id });
}

function ToolBar({ doc }: { doc: EditorDocument }) {
  const editor = editorState(doc);
  const { tools, banner } = narrowTools(doc.context, editor);
  const act = (t: NarrowTool) => {
    if (t.command) return void runCommand(t.command);
    if (t.action === "panels") openPanels();
    else if (t.action === "more") narrowSheet.set({ kind: "tools" });
    else if (t.action === "parts") narrowSheet.set({ kind: "panel", id: "components" });
    else if (t.action === "done") doc.endMode();
    else if (t.action === "clear" && (doc instanceof SchematicDocument || doc instanceof SymbolDocument)) doc.session.editor.select(null);
  };
  return (
    <>
      {banner ? (
        <div className="vm-nb-banner" role="status">
          <b>{banner.label}</b> {banner.hint}
        </div>
      ) : null}
      <nav className="vm-nb-tools" aria-label="Tools">
        {tools.map((t) => (
          <button
            key={t.label}
            type="button"
            className={(t.primary ? "primary" : "") + (t.on ? " on" : "")}
            disabled={!!t.command && (!getCommand(t.command) || !isEnabled(t.command))}
            onClick={() => act(t)}
          >
            {t.label}
          </button>
        ))}
      </nav>
    </>
  );
}

/** A bottom sheet: backdrop, a head to drag down, Escape closes it. */
function Sheet({ title, tall, children }: { title: string; tall?: boolean; children: ReactNode }) {
  const [dy, setDy] = useState(0);
  const [leaving, setLeaving] = useState(false);
  const start = useRef<number | null>(null);
  const close = () => narrowSheet.set(null);
  useEffect(() => {
    const key = (e: KeyboardEvent) => {
      if (e.key !== "Escape" || e.defaultPrevented || anyModalOpen() || popupOpen()) return;
      e.preventDefault();
      close();
    };
    window.addEventListener("keydown", key);
    return () => window.removeEventListener("keydown", key);
  }, []);
  return (
    <>
      <div className="vm-nb-backdrop" onClick={close} />
      <div
        className={"vm-nb-sheet" + (tall ? " tall" : "") + (start.current !== null ? " dragging" : "")}
        role="dialog"
        aria-label={title}
        style={{ transform: leaving ? "translateY(100%)" : dy ? `translateY(${dy}px)` : undefined }}
      >
        <div
          className="vm-nb-sheet-head"
          onPointerDown={(e) => {
            if ((e.target as HTMLElement).closest("button, input, select, textarea")) return;
            start.current = e.clientY;
            (e.currentTarget as HTMLElement).setPointerCapture?.(e.pointerId);
          }}
          onPointerMove={(e) => start.current !== null && setDy(Math.max(0, e.clientY - start.current))}
          onPointerUp={(e) => {
            if (start.current === null) return;
            const moved = e.clientY - start.current;
            start.current = null;
            if (sheetDragCloses(moved)) {
              setLeaving(true);
              setTimeout(close, 160);
            } else setDy(0);
          }}
        >
          <span className="vm-nb-grabber" />
          <h3>{title}</h3>
          <button type="button" className="vm-icon-btn" aria-label="Close" onClick={close}>
            <X size={16} />
          </button>
        </div>
        <div className="vm-nb-sheet-body">{children}</div>
      </div>
    </>
  );
}

function ToolsSheet() {
  const doc = workspace.activeDoc();
  const ctx = (doc?.context ?? null) as RibbonContext | null;
  const tabs = ribbonTabs(ctx, workspace.visibleContexts() as RibbonContext[]);
  const [tab, setTab] = useState(() => {
    try {
      return sessionStorage.getItem(TOOLS_TAB_KEY) ?? "home";
    } catch {
      return "home";
    }
  });
  const shown = tabs.find((t) => t.id === tab) ?? tabs[0];
  const choose = (id: string) => {
    setTab(id);
    try {
      sessionStorage.setItem(TOOLS_TAB_KEY, id);
    } catch {
      // Not remembered without session storage.
    }
  };
  return (
    <Sheet title="Tools">
      <button type="button" className="vm-nb-search" onClick={() => (narrowSheet.set(null), runCommand("app.commandPalette"))}>
        <Search size={14} /> Search commands and parts
      </button>
      <div className="vm-nb-chips" role="tablist">
        {tabs.map((t) => (
          <button key={t.id} type="button" role="tab" aria-selected={t.id === shown.id} className={t.id === shown.id ? "on" : ""} onClick={() => choose(t.id)}>
            {t.label}
          </button>
        ))}
      </div>
      {shown.groups.map((g) => (
        <section key={g.id} className="vm-nb-group">
          <h4>{g.label}</h4>
          <div className="vm-nb-grid">
            {g.items.map((it) => (
              <RibbonButton key={it.command + it.label} item={{ ...it, size: "large" }} keyContext={g.companion ?? shown.contextual ?? ctx ?? "global"} tool={null} iconSize="small" onRan={() => narrowSheet.set(null)} />
            ))}
          </div>
        </section>
      ))}
    </Sheet>
  );
}

function PanelSheet({ id }: { id: string }) {
  useStore(panels);
  const list = allPanels();
  const panel = list.find((p) => p.id === id);
  useEffect(() => {
    if (panel) lastPanel = panel.id;
  }, [panel]);
  return (
    <Sheet title={panel?.title ?? "Panels"} tall>
      <div className="vm-nb-chips">
        {list.map((p) => {
          const Icon = p.icon;
          return (
            <button key={p.id} type="button" className={p.id === id ? "on" : ""} onClick={() => narrowSheet.set({ kind: "panel", id: p.id })}>
              {Icon ? <Icon size={13} /> : null} {p.title} {p.badge?.()}
            </button>
          );
        })}
      </div>
      <div className="vm-nb-panel">{panel?.render()}</div>
    </Sheet>
  );
}

function DocsSheet() {
  const active = workspace.activeDoc()?.id;
  return (
    <Sheet title="Documents">
      <div className="vm-nb-docs">
        {workspace.allDocs().map((d) => (
          <div key={d.id} className={"vm-nb-doc" + (d.id === active ? " on" : "")}>
            <button
              type="button"
              className="vm-nb-doc-main"
              onClick={() => {
                workspace.activate(d.id);
                narrowSheet.set(null);
              }}
            >
              <span>
                {d.title}
                {d.isDirty ? " · Edited" : ""}
              </span>
              <small>{d.path ?? ""}</small>
            </button>
            <button type="button" className="vm-icon-btn" aria-label={`Close ${d.title}`} onClick={() => void closeDoc(d)}>
              <X size={14} />
            </button>
          </div>
        ))}
      </div>
      <button type="button" className="vm-btn primary" onClick={() => (narrowSheet.set(null), fileViewOpen.set(true))}>
        New or open…
      </button>
    </Sheet>
  );
}

export function NarrowShell({ workspaceView, overlays, fileView }: { workspaceView: ReactNode; overlays: ReactNode; fileView: ReactNode }) {
  useVersion(workspace.changed);
  useVersion(registryChanged);
  useVersion(commandRan);
  const sheet = useStore(narrowSheet);
  const split = useStore(narrowSplit);
  const fileOpen = useStore(fileViewOpen);
  const revealed = useStore(reveal);
  const doc = workspace.activeDoc();
  const [sig, setSig] = useState("");
  // The tool bar follows the editor's mode; a mode entered closes an open sheet.
  useEffect(() => {
    if (!(doc instanceof SchematicDocument || doc instanceof SymbolDocument)) return;
    const check = () => setSig(modeSignature(editorState(doc)));
    check();
    return doc.session.repaintRequested.subscribe(check);
  }, [doc]);
  useEffect(() => {
    const e = editorState(doc);
    if (e && e.mode.kind !== "none" && narrowSheet.get()) narrowSheet.set(null);
  }, [sig]);
  useEffect(() => narrowSheet.set(null), [doc?.id, fileOpen]);
  useEffect(() => {
    if (revealed) narrowSheet.set({ kind: "panel", id: revealed });
  }, [revealed]);
  useEffect(() => {
    const stop = (e: Event) => e.preventDefault();
    document.addEventListener("gesturestart", stop);
    return () => document.removeEventListener("gesturestart", stop);
  }, []);
  const tiled = workspace.layout.groups.length > 1;
  return (
    <div className="vm-app vm-narrow" data-mode={sig}>
      <AppBar />
      <main className={"vm-nb-main" + (tiled ? " tiled" : "") + (tiled && split === "all" ? " all" : "")}>
        <SplitChooser />
        {workspaceView}
      </main>
      {doc ? <ToolBar doc={doc} /> : null}
      {sheet?.kind === "tools" ? <ToolsSheet /> : sheet?.kind === "panel" ? <PanelSheet id={sheet.id} /> : sheet?.kind === "docs" ? <DocsSheet /> : null}
      {overlays}
      {fileView}
    </div>
  );
}
