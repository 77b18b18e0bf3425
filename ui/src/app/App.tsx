// The application root: toolbar, workspace of tab groups, docks, status bar and overlay hosts.
import { memo, useEffect, useRef, useState, type DragEvent, type MouseEvent as RMouseEvent, type PointerEvent as RPointerEvent } from "react";
import { FileCode2, FileText, LineChart, CircuitBoard, Shapes, X, Search, Sun, Moon, Settings as SettingsIcon, PanelLeft, PanelRight, PanelBottom, ChevronDown } from "lucide-react";
import { isMac, keysForCommand } from "../commands/bindings";
import { runCommand } from "../commands/dispatch";
import { keyLabel } from "../commands/keys";
import { commandRan, getCommand, isChecked, isEnabled, registryChanged } from "../commands/registry";
import { ModalHost, modalOpened } from "../dialogs/modal";
import { PopupHost } from "../dialogs/popup";
import { showContextMenu } from "../menus/popup";
import { CommandIcon, Ribbon } from "../ribbon/Ribbon";
import { HomePage } from "../home/HomePage";
import { FileView } from "../home/FileView";
import { NarrowShell, useNarrow } from "../narrow/NarrowShell";
import { ToastHost } from "../dialogs/toasts";
import { closeDoc } from "../documents/files";
import type { EditorDocument } from "../documents/document";
import { workspace, type TabGroup } from "../documents/workspace";
import { tipHandlers, TipHost } from "../icons/tooltip";
import { settings, updateSettings } from "../settings/settings";
import { useSelector, useStore, useVersion } from "../settings/useStore";
import { effectiveTheme } from "../theme/theme";
import { agentCount } from "./agent";
import { dockLayout, listPanels, panels, setDock, setLeftSplit, showBottomTab, toggleDock, type DockPanel, type DockSide } from "../panels/dock";
import { Palette } from "./Palette";
import { DocumentView } from "./views";
import { RunSegment } from "../run/RunSegment";
import { DocumentStatus, KeymapStatus } from "../run/StatusItems";
import { HelpOverlays } from "../help/HelpPanel";

const TAB_MIME = "application/x-ostrel-tab";

function DocIcon({ doc }: { doc: EditorDocument }) {
  const size = 14;
  if (doc.kind === "symbol") return <Shapes size={size} />;
  if (doc.kind === "schematic") return <CircuitBoard size={size} />;
  if (doc.kind === "waveform") return <LineChart size={size} />;
  return doc.readOnly ? <FileText size={size} /> : <FileCode2 size={size} />;
}

function firstKey(id: string): string {
  const ctx = workspace.activeDoc()?.context ?? "global";
  const k = keysForCommand(id, ctx)[0];
  return k ? keyLabel(k, isMac) : "";
}

function CommandButton({ id }: { id: string }) {
  const c = getCommand(id);
  if (!c) return null;
  const key = firstKey(id);
  const enabled = isEnabled(id);
  return (
    <button
      type="button"
      className={"vm-icon-btn" + (isChecked(id) ? " on" : "")}
      disabled={!enabled}
      aria-label={c.title}
      {...tipHandlers({ title: c.title, shortcut: key || undefined, description: undefined })}
      onClick={() => runCommand(id)}
    >
      {/* Every command has an icon here, as on the ribbon: a toolbar of words would wrap. */}
      <CommandIcon id={id} size={20} />
    </button>
  );
}

const TOOLSETS: Record<string, string[]> = {
  global: [],
  schematic: ["sch.zoomFit", "sch.zoomArea", "sch.zoomBack", "|", "sch.wire", "sch.ground", "sch.netname", "|", "sch.resistor", "sch.capacitor", "sch.inductor", "sch.diode", "sch.voltage", "sch.component", "|", "sch.move", "sch.drag", "sch.duplicate", "sch.delete", "sch.rotate", "sch.mirror", "|", "sch.undo", "sch.redo", "|", "sch.comment", "sch.directive"],
  waveform: ["wave.zoomFit", "wave.zoomArea", "wave.zoomBack", "wave.autorangeY", "|", "wave.addTrace", "wave.addPaneAbove", "wave.addPaneBelow", "|", "wave.placeCursor", "wave.clearCursors", "|", "wave.undo", "wave.redo"],
  netlist: ["net.undo", "net.redo", "|", "net.find", "net.gotoLine"],
  symbol: ["sym.zoomFit", "sym.zoomArea", "sym.zoomBack", "|", "sym.addPin", "sym.attributes", "|", "sym.drawLine", "sym.drawRect", "sym.drawCircle", "sym.drawArc", "sym.text", "|", "sym.move", "sym.drag", "sym.duplicate", "sym.delete", "sym.rotate", "sym.mirror", "|", "sym.undo", "sym.redo"],
};
const SHORT_SETS: Record<string, string[]> = {
  schematic: ["sch.wire", "sch.component", "sch.ground", "sch.zoomFit"],
  waveform: ["wave.addTrace", "wave.zoomFit", "wave.placeCursor"],
};

function Buttons({ ids }: { ids: string[] }) {
  const shown = ids.filter((id) => id === "|" || getCommand(id));
  return (
    <>
      {shown.map((id, i) => (id === "|" ? <span key={`sep${i}`} className="vm-tb-sep" /> : <CommandButton key={id} id={id} />))}
    </>
  );
}

function ClassicToolbar() {
  useVersion(workspace.changed);
  useVersion(registryChanged);
  useVersion(commandRan);
  const classic = useSelector(settings, (s) => s.uiMode === "classic");
  const dark = useSelector(settings, (s) => effectiveTheme(s) === "dark");
  useSelector(settings, (s) => s.keymapPreset + JSON.stringify(s.keyOverrides));
  const ctx = workspace.activeDoc()?.context ?? "global";
  const others = workspace.visibleContexts().filter((c) => c !== ctx && SHORT_SETS[c]);
  return (
    <div className="vm-toolbar" role="toolbar" aria-label="Toolbar">
      <Buttons ids={["file.new", "file.open", "file.save", "|", "sim.run", "sim.stop", "|"]} />
      <Buttons ids={TOOLSETS[ctx] ?? []} />
      {others.map((c) => (
        <Buttons key={c} ids={["|", ...SHORT_SETS[c]]} />
      ))}
      <span className="vm-tb-fill" />
      {classic ? (
        <button type="button" className="vm-btn vm-tb-text" {...tipHandlers({ title: "Switch back to the ribbon toolbar (View › Classic Toolbar)" })} onClick={() => runCommand("view.classicToolbar")}>
          Show Ribbon
        </button>
      ) : null}
      <button type="button" className="vm-btn vm-tb-text vm-tb-search" onClick={() => runCommand("app.commandPalette")}>
        <Search size={14} /> Search commands <span className="vm-kbd">{firstKey("app.commandPalette")}</span>
      </button>
      <button type="button" className="vm-icon-btn" aria-label="Toggle theme" {...tipHandlers({ title: "Toggle theme" })} onClick={() => runCommand("view.toggleTheme")}>
        {dark ? <Sun size={18} /> : <Moon size={18} />}
      </button>
      <button type="button" className="vm-icon-btn" aria-label="Settings" disabled={!isEnabled("app.settings")} onClick={() => runCommand("app.settings")}>
        <SettingsIcon size={18} />
      </button>
    </div>
  );
}

// Each tab draws again only when what it shows changes, so a long strip stays cheap.
const Tab = memo(function Tab({ doc, active, dirty, title, path }: { doc: EditorDocument; active: boolean; dirty: boolean; title: string; path: string | null }) {
  const id = doc.id;
  const el = useRef<HTMLDivElement>(null);
  // A tab made active off the end of a long strip (Ctrl+Tab, a file opened) is brought into sight.
  useEffect(() => {
    if (active) el.current?.scrollIntoView?.({ block: "nearest", inline: "nearest" });
  }, [active]);
  return (
    <div
      ref={el}
      role="tab"
      aria-selected={active}
      className={"vm-tab" + (active ? " active" : "") + (dirty ? " dirty" : "")}
      title={path ?? title}
      draggable
      onDragStart={(e) => e.dataTransfer.setData(TAB_MIME, id)}
      onMouseDown={(e) => {
        if (e.button === 0) workspace.activate(id);
      }}
      onAuxClick={(e) => {
        if (e.button === 1) void closeDoc(doc);
      }}
      onContextMenu={(e) => {
        e.preventDefault();
        workspace.activate(id);
        showContextMenu(e.clientX, e.clientY, "tab");
      }}
    >
      <DocIcon doc={doc} />
      <span className="vm-tab-title">{title}</span>
      <button type="button" className="vm-tab-close" aria-label={`Close ${title}`} onMouseDown={(e) => e.stopPropagation()} onClick={() => void closeDoc(doc)}>
        {dirty ? <span className="vm-tab-dot">●</span> : <X size={12} />}
      </button>
    </div>
  );
});

function TabStrip({ group }: { group: TabGroup }) {
  // Titles and dirty marks change without a new layout.
  useVersion(workspace.changed);
  const [dropping, setDropping] = useState(false);
  const onDrop = (e: DragEvent) => {
    setDropping(false);
    const id = e.dataTransfer.getData(TAB_MIME);
    if (!id || !workspace.docs.has(id)) return;
    e.preventDefault();
    workspace.moveTab(id, group.id);
  };
  return (
    <div
      className={"vm-tabs" + (dropping ? " dropping" : "")}
      role="tablist"
      onDragOver={(e) => {
        if (e.dataTransfer.types.includes(TAB_MIME)) {
          e.preventDefault();
          setDropping(true);
        }
      }}
      onDragLeave={() => setDropping(false)}
      onDrop={onDrop}
      // The wheel scrolls a long strip sideways.
      onWheel={(e) => {
        if (!e.deltaX && e.deltaY) e.currentTarget.scrollLeft += e.deltaY;
      }}
      onContextMenu={(e) => {
        if (e.target !== e.currentTarget) return;
        e.preventDefault();
        showContextMenu(e.clientX, e.clientY, "workspace");
      }}
    >
      {group.tabs.map((id) => {
        const doc = workspace.docs.get(id);
        return doc ? <Tab key={id} doc={doc} active={id === group.active} dirty={doc.isDirty} title={doc.title} path={doc.path} /> : null;
      })}
    </div>
  );
}

const Group = memo(function Group({ group, active }: { group: TabGroup; active: boolean }) {
  const showTabs = useSelector(settings, (s) => s.showTabs);
  const doc = group.active ? workspace.docs.get(group.active) : undefined;
  return (
    <section
      className={"vm-group" + (active ? " active" : "")}
      style={{ flex: `${group.weight} 1 0` }}
      onPointerDown={() => workspace.focusGroup(group.id)}
    >
      {group.tabs.length && showTabs ? <TabStrip group={group} /> : null}
      <div
        className="vm-group-body"
        onMouseEnter={() => workspace.setHovered(doc?.id ?? null)}
        onMouseLeave={() => workspace.setHovered(null)}
        onContextMenu={(e) => {
          if (doc || (e.target as HTMLElement).closest("button, a, input")) return;
          e.preventDefault();
          showContextMenu(e.clientX, e.clientY, "workspace");
        }}
      >
        {doc ? <DocumentView doc={doc} /> : <HomePage />}
      </div>
    </section>
  );
});

/** New weights of two neighbouring groups: each keeps at least 10 % of the pair. */
export function splitPair(first: number, pair: number, delta: number): [number, number] {
  const a = Math.min(0.9 * pair, Math.max(0.1 * pair, first + delta));
  return [a, pair - a];
}

function Splitter({ index, vertical, container }: { index: number; vertical: boolean; container: React.RefObject<HTMLDivElement | null> }) {
  const onPointerDown = (e: RPointerEvent<HTMLDivElement>) => {
    e.preventDefault();
    const start = vertical ? e.clientY : e.clientX;
    const groups = workspace.layout.groups;
    const total = groups.reduce((w, g) => w + g.weight, 0);
    const a0 = groups[index].weight;
    const pair = a0 + groups[index + 1].weight;
    const rect = container.current?.getBoundingClientRect();
    const length = (vertical ? rect?.height : rect?.width) || 1;
    const move = (ev: PointerEvent) => {
      const delta = (((vertical ? ev.clientY : ev.clientX) - start) / length) * total;
      const weights = workspace.layout.groups.map((g) => g.weight);
      [weights[index], weights[index + 1]] = splitPair(a0, pair, delta);
      workspace.setWeights(weights);
    };
    const up = () => {
      window.removeEventListener("pointermove", move);
      window.removeEventListener("pointerup", up);
    };
    window.addEventListener("pointermove", move);
    window.addEventListener("pointerup", up);
  };
  return <div className={"vm-splitter " + (vertical ? "horizontal" : "vertical")} onPointerDown={onPointerDown} />;
}

function WorkspaceView() {
  useVersion(workspace.changed);
  const ref = useRef<HTMLDivElement>(null);
  const { orientation, groups } = workspace.layout;
  return (
    <div ref={ref} className={`vm-workspace ${orientation}` + (groups.length > 1 ? " tiled" : "")}>
      {groups.map((g, i) => [
        i > 0 ? <Splitter key={`s${g.id}`} index={i - 1} vertical={orientation === "column"} container={ref} /> : null,
        <Group key={g.id} group={g} active={g.id === workspace.layout.activeGroup} />,
      ])}
    </div>
  );
}

function dragSize(side: DockSide, e: RMouseEvent) {
  e.preventDefault();
  const start = side === "bottom" ? e.clientY : e.clientX;
  const size0 = dockLayout.get()[side].size;
  const move = (ev: MouseEvent) => {
    const d = (side === "bottom" ? ev.clientY : ev.clientX) - start;
    setDock(side, { size: side === "left" ? size0 + d : size0 - d });
  };
  const up = () => {
    window.removeEventListener("mousemove", move);
    window.removeEventListener("mouseup", up);
  };
  window.addEventListener("mousemove", move);
  window.addEventListener("mouseup", up);
}

function PanelBox({ panel, side, style }: { panel: DockPanel; side: DockSide; style?: React.CSSProperties }) {
  const idle = panel.idle?.() ?? false;
  const Icon = panel.icon;
  return (
    <div className={"vm-panel" + (idle ? " idle" : "")} style={idle ? undefined : style}>
      <div className="vm-panel-head">
        {Icon ? <Icon size={14} /> : null}
        <span>{panel.title}</span>
        {panel.badge?.()}
        <span className="vm-tb-fill" />
        <button type="button" className="vm-icon-btn" aria-label="Hide panel" {...tipHandlers({ title: `Hide the ${side} panel` })} onClick={() => toggleDock(side, false)}>
          <X size={12} />
        </button>
      </div>
      {idle ? null : <div className="vm-panel-body">{panel.render()}</div>}
    </div>
  );
}

function SideDock({ side }: { side: "left" | "right" }) {
  useStore(panels);
  const layout = useStore(dockLayout);
  const list = listPanels(side);
  if (!list.length) return null;
  const { open, size } = layout[side];
  if (!open) {
    return (
      <div className={`vm-rail ${side}`}>
        {list.map((p) => {
          const Icon = p.icon ?? (side === "left" ? PanelLeft : PanelRight);
          return (
            <button key={p.id} type="button" className="vm-icon-btn" aria-label={p.title} {...tipHandlers({ title: `Show ${p.title}` })} onClick={() => toggleDock(side, true)}>
              <Icon size={16} />
            </button>
          );
        })}
      </div>
    );
  }
  const shared = side === "left" && list.length === 2 && !list.some((p) => p.idle?.());
  return (
    <aside className={`vm-dock ${side}`} style={{ width: size }}>
      {side === "right" ? <div className="vm-dock-splitter" onMouseDown={(e) => dragSize(side, e)} /> : null}
      <div className="vm-dock-panels">
        {list.map((p, i) => [
          shared && i === 1 ? (
            <div
              key="split"
              className="vm-splitter horizontal"
              onMouseDown={(e) => {
                const start = e.clientY;
                const s0 = layout.leftSplit;
                const h = (e.currentTarget.parentElement?.getBoundingClientRect().height || 600) || 600;
                const move = (ev: MouseEvent) => setLeftSplit(s0 + (ev.clientY - start) / h);
                const up = () => {
                  window.removeEventListener("mousemove", move);
                  window.removeEventListener("mouseup", up);
                };
                window.addEventListener("mousemove", move);
                window.addEventListener("mouseup", up);
              }}
            />
          ) : null,
          <PanelBox key={p.id} panel={p} side={side} style={{ flex: shared ? `${i === 0 ? layout.leftSplit : 1 - layout.leftSplit} 1 0` : "1 1 0" }} />,
        ])}
      </div>
      {side === "left" ? <div className="vm-dock-splitter" onMouseDown={(e) => dragSize(side, e)} /> : null}
    </aside>
  );
}

function BottomDock() {
  useStore(panels);
  useVersion(workspace.changed);
  const layout = useStore(dockLayout);
  const [override, setOverride] = useState<string | null>(null);
  const activeId = workspace.activeDoc()?.id ?? null;
  const [seenActive, setSeenActive] = useState(activeId);
  if (seenActive !== activeId) {
    setSeenActive(activeId);
    setOverride(null);
  }
  const list = listPanels("bottom");
  if (!list.length) return null;
  const shown = list.find((p) => p.id === layout.bottom.tab) ?? list[0];
  const idleHidden = (shown.idle?.() ?? false) && override !== shown.id;
  const open = layout.bottom.open && !idleHidden;
  return (
    <div className="vm-bottom" style={open ? { height: layout.bottom.size } : undefined}>
      {open ? <div className="vm-dock-splitter top" onMouseDown={(e) => dragSize("bottom", e)} /> : null}
      <div className="vm-bottom-tabs" role="tablist">
        {list.map((p) => {
          const Icon = p.icon;
          return (
            <button
              key={p.id}
              type="button"
              role="tab"
              aria-selected={p.id === shown.id && open}
              className={"vm-bottom-tab" + (p.id === shown.id && open ? " active" : "")}
              onClick={() => {
                setOverride(p.id);
                showBottomTab(p.id);
              }}
            >
              {Icon ? <Icon size={13} /> : null}
              {p.title}
              {p.badge?.()}
            </button>
          );
        })}
        <span className="vm-tb-fill" />
        <button
          type="button"
          className="vm-icon-btn"
          aria-label="Toggle output panel"
          {...tipHandlers({ title: open ? "Hide the output panel" : "Show the output panel" })}
          onClick={() => {
            setOverride(shown.id);
            if (open) setDock("bottom", { open: false });
            else toggleDock("bottom", true);
          }}
        >
          {open ? <ChevronDown size={14} /> : <PanelBottom size={14} />}
        </button>
      </div>
      {open ? <div className="vm-bottom-body">{shown.render()}</div> : null}
    </div>
  );
}

function StatusBar() {
  const agents = useStore(agentCount);
  return (
    <footer className="vm-status">
      <DocumentStatus />
      <span className="vm-tb-fill" />
      <RunSegment />
      {agents > 0 ? (
        <span className="vm-status-item" {...tipHandlers({ title: agents === 1 ? "An agent is attached over MCP" : `${agents} agents attached over MCP` })}>
          Agent connected
        </span>
      ) : null}
      <KeymapStatus />
    </footer>
  );
}

export function Overlays() {
  return (
    <>
      <Palette />
      <HelpOverlays />
      <ModalHost />
      <ToastHost />
      <TipHost />
      <PopupHost />
    </>
  );
}

export function MainRoot() {
  const narrow = useNarrow();
  if (narrow) return <NarrowShell workspaceView={<WorkspaceView />} overlays={<Overlays />} fileView={<FileView />} />;
  return <WideRoot />;
}

function WideRoot() {
  const ribbon = useSelector(settings, (s) => s.uiMode === "ribbon");
  const slim = useSelector(settings, (s) => s.uiMode === "classic" && !s.showToolbar);
  const iconSize = useSelector(settings, (s) => s.iconSize);
  useEffect(() => {
    document.documentElement.dataset.iconSize = iconSize;
  }, [iconSize]);
  const showStatusBar = useSelector(settings, (s) => s.showStatusBar);
  useEffect(() => modalOpened.subscribe(() => workspace.allDocs().forEach((d) => d.endMode())), []);
  return (
    <div className="vm-app">
      {ribbon ? (
        <Ribbon />
      ) : slim ? (
        <div className="vm-toolbar slim">
          <span className="vm-tb-fill" />
          <button type="button" className="vm-btn vm-tb-text" onClick={() => updateSettings({ uiMode: "ribbon" })}>
            Show Ribbon
          </button>
        </div>
      ) : (
        <ClassicToolbar />
      )}
      <div className="vm-main">
        <SideDock side="left" />
        <div className="vm-centre">
          <WorkspaceView />
          <BottomDock />
        </div>
        <SideDock side="right" />
      </div>
      {showStatusBar ? <StatusBar /> : null}
      <FileView />
      <Overlays />
    </div>
  );
}
