// The ribbon: title bar, tab strip and the selected tab's groups of buttons.
// Buttons run registry commands; the ribbon keeps only layout and tab state.
import { useEffect, useLayoutEffect, useRef, useState, type ReactNode } from "react";
import { ChevronDown, ChevronUp, CircleDot, Moon, Pin, Search, Sun } from "lucide-react";
import { isMac, keysForCommand } from "../commands/bindings";
import { runCommand } from "../commands/dispatch";
import { keyLabel } from "../commands/keys";
import { commandDescription, commandRan, getCommand, isChecked, isEnabled, registryChanged } from "../commands/registry";
import { SchematicDocument } from "../schematic/document";
import { SymbolDocument } from "../symbol/document";
import { workspace } from "../documents/workspace";
import { fileViewOpen } from "../documents/fileViewState";
import { commandIcon } from "../icons/commandIcons";
import { hideTip, tipHandlers } from "../icons/tooltip";
import { runState } from "../run/service";
import { settings, updateSettings } from "../settings/settings";
import { useSelector, useStore, useVersion } from "../settings/useStore";
import { effectiveTheme } from "../theme/theme";
import { dockLayout } from "../panels/dock";
import { activeToolCommand, foldCount, iconTint, packColumns, pickTab, quickAccessItems, ribbonTabRequest, ribbonTabs, type RibbonContext, type RibbonGroup, type RibbonItem, type RibbonTab } from "./layout";
import "./ribbon.css";

const TAB_KEY = "ostrel.ribbonTab";
const NOT_NOW = "Not available for the current document or state.";
const NOT_YET = "Not available yet.";

function storedTab(): string {
  try {
    return sessionStorage.getItem(TAB_KEY) ?? "home";
  } catch {
    return "home";
  }
}
function storeTab(id: string): void {
  try {
    sessionStorage.setItem(TAB_KEY, id);
  } catch {
    // Without session storage the tab is not remembered.
  }
}

export function firstKeyText(id: string, ctx: string): string {
  const k = keysForCommand(id, ctx)[0];
  return k ? keyLabel(k, isMac) : "";
}

/** A command's icon: its drawn one, else its outline tinted by the colour table. */
export function CommandIcon({ id, size }: { id: string; size: number }) {
  const Drawn = commandIcon(id);
  if (Drawn) return <Drawn size={size} />;
  const c = getCommand(id);
  const tint = iconTint(id, size, (c as { iconColor?: string } | undefined)?.iconColor);
  const Outline = (c?.icon ?? CircleDot) as unknown as (p: Record<string, unknown>) => ReactNode;
  return <Outline size={size} color={tint.stroke} strokeWidth={tint.width} fill={tint.fill ?? "none"} fillOpacity={tint.fill ? 0.35 : undefined} />;
}

/** The pressed tool of the schematic or symbol editor the ribbon acts on. */
function activeTool(): string | null {
  const active = workspace.activeDoc();
  const doc = active instanceof SchematicDocument || active instanceof SymbolDocument ? active : workspace.targetDoc("schematic");
  if (!(doc instanceof SchematicDocument || doc instanceof SymbolDocument)) return null;
  return activeToolCommand(doc instanceof SymbolDocument ? "sym" : "sch", doc.session.editor.mode);
}

interface ButtonProps {
  item: RibbonItem;
  keyContext: string;
  tool: string | null;
  iconSize: "large" | "small";
  onRan?: () => void;
  forceSmall?: boolean;
}

export function RibbonButton({ item, keyContext, tool, iconSize, onRan, forceSmall }: ButtonProps) {
  const c = getCommand(item.command);
  const enabled = !!c && isEnabled(item.command);
  const pressed = isChecked(item.command) === true || tool === item.command;
  const large = item.size === "large" && !forceSmall;
  const label = item.label || (c ? c.title.replace(/…$/, "").replace(/^Place /, "") : item.command);
  const tip = {
    title: c ? c.title.replace(/…$/, "") : label,
    description: commandDescription(item.command),
    shortcut: firstKeyText(item.command, keyContext) || undefined,
    disabledReason: !c ? NOT_YET : enabled ? undefined : NOT_NOW,
  };
  const px = large ? (iconSize === "small" ? 22 : 32) : 16;
  return (
    <button
      type="button"
      className={"vm-rb-btn " + (large ? "large" : "small") + (pressed ? " on" : "")}
      aria-label={label}
      aria-pressed={pressed}
      // Not the disabled attribute: a disabled button gets no pointer events, and its tooltip says why it is off.
      aria-disabled={!enabled}
      data-command={item.command}
      {...tipHandlers(tip)}
      onClick={() => {
        hideTip();
        if (!enabled) return;
        runCommand(item.command);
        onRan?.();
      }}
    >
      <CommandIcon id={item.command} size={px} />
      <span className="vm-rb-label">{label}</span>
    </button>
  );
}

function groupContext(g: RibbonGroup, tab: RibbonTab, active: string): string {
  return g.companion ?? tab.contextual ?? active;
}

function GroupBody({ g, tab, active, tool, iconSize, onRan }: { g: RibbonGroup; tab: RibbonTab; active: string; tool: string | null; iconSize: "large" | "small"; onRan?: () => void }) {
  return (
    <div className="vm-rb-cols">
      {packColumns(g.items).map((col, i) => (
        <div key={i} className={"vm-rb-col" + (col[0].size === "large" ? " large" : "")}>
          {col.map((it) => (
            <RibbonButton key={it.command + it.label} item={it} keyContext={groupContext(g, tab, active)} tool={tool} iconSize={iconSize} onRan={onRan} />
          ))}
        </div>
      ))}
    </div>
  );
}

function FoldedGroup({ g, tab, active, tool, iconSize, onRan }: { g: RibbonGroup; tab: RibbonTab; active: string; tool: string | null; iconSize: "large" | "small"; onRan?: () => void }) {
  const [open, setOpen] = useState<{ left: number; top: number } | null>(null);
  const ref = useRef<HTMLDivElement>(null);
  const popup = useRef<HTMLDivElement>(null);
  useEffect(() => {
    if (!open) return;
    const down = (e: PointerEvent) => {
      if (!popup.current?.contains(e.target as Node) && !ref.current?.contains(e.target as Node)) setOpen(null);
    };
    const key = (e: KeyboardEvent) => {
      if (e.key === "Escape") {
        e.stopPropagation();
        setOpen(null);
      }
    };
    window.addEventListener("pointerdown", down, true);
    window.addEventListener("keydown", key, true);
    return () => {
      window.removeEventListener("pointerdown", down, true);
      window.removeEventListener("keydown", key, true);
    };
  }, [open]);
  const anyEnabled = g.items.some((it) => isEnabled(it.command));
  return (
    <div ref={ref} className="vm-rb-group folded" data-group={g.id}>
      <button
        type="button"
        className="vm-rb-btn large"
        aria-disabled={!anyEnabled}
        aria-label={g.label}
        aria-expanded={!!open}
        {...tipHandlers({ title: g.label, description: g.items.map((i) => i.label).join(", ") })}
        onClick={(e) => {
          if (!anyEnabled) return;
          const r = e.currentTarget.getBoundingClientRect();
          setOpen(open ? null : { left: Math.max(4, Math.min(r.left, window.innerWidth - 8)), top: r.bottom + 2 });
        }}
      >
        <CommandIcon id={g.items[0].command} size={iconSize === "small" ? 22 : 32} />
        <span className="vm-rb-label">
          {g.label} <ChevronDown size={10} />
        </span>
      </button>
      {open ? (
        <div ref={popup} className="vm-rb-popup" style={{ left: open.left, top: open.top }} role="group" aria-label={g.label}>
          <GroupBody g={g} tab={tab} active={active} tool={tool} iconSize={iconSize} onRan={() => (setOpen(null), onRan?.())} />
          <div className="vm-rb-glabel">{g.label}</div>
        </div>
      ) : null}
    </div>
  );
}

// Group widths measured on screen, by context, tab and group.
const widthCache = new Map<string, number>();
let foldedWidth = 76;

function outerWidth(el: HTMLElement): number {
  const cs = getComputedStyle(el);
  return el.getBoundingClientRect().width + parseFloat(cs.marginLeft || "0") + parseFloat(cs.marginRight || "0");
}

function TabBody({ tab, active, tool, iconSize, collapsed, onRan }: { tab: RibbonTab; active: string; tool: string | null; iconSize: "large" | "small"; collapsed: boolean; onRan?: () => void }) {
  const body = useRef<HTMLDivElement>(null);
  const [fold, setFold] = useState(0);
  const [width, setWidth] = useState(0);
  const keyOf = (g: RibbonGroup) => `${active}|${tab.id}|${g.id}`;
  useLayoutEffect(() => {
    const el = body.current;
    if (!el) return;
    for (const node of el.querySelectorAll<HTMLElement>(".vm-rb-group")) {
      const id = node.dataset.group!;
      if (node.classList.contains("folded")) foldedWidth = outerWidth(node);
      else widthCache.set(`${active}|${tab.id}|${id}`, outerWidth(node));
    }
    if (tab.groups.some((g) => !widthCache.has(keyOf(g)))) {
      if (fold !== 0) setFold(0);
      return;
    }
    const cs = getComputedStyle(el);
    const avail = el.clientWidth - parseFloat(cs.paddingLeft || "0") - parseFloat(cs.paddingRight || "0");
    const next = foldCount(tab.groups.map((g) => widthCache.get(keyOf(g))!), avail, foldedWidth);
    if (next !== fold) setFold(next);
  });
  useEffect(() => {
    const el = body.current;
    if (!el || typeof ResizeObserver === "undefined") return;
    const ro = new ResizeObserver(() => setWidth(el.clientWidth));
    ro.observe(el);
    return () => ro.disconnect();
  }, []);
  void width;
  const n = tab.groups.length;
  return (
    <div ref={body} className={"vm-rb-body" + (collapsed ? " dropdown" : "")} role="tabpanel" aria-label={tab.label}>
      {tab.groups.map((g, i) =>
        i >= n - fold ? (
          <FoldedGroup key={g.id} g={g} tab={tab} active={active} tool={tool} iconSize={iconSize} onRan={onRan} />
        ) : (
          <div key={g.id} className={"vm-rb-group" + (g.companion ? " companion" : "")} data-group={g.id}>
            <GroupBody g={g} tab={tab} active={active} tool={tool} iconSize={iconSize} onRan={onRan} />
            <div className="vm-rb-glabel">{g.label}</div>
          </div>
        ),
      )}
    </div>
  );
}

function TitleBar({ ctx }: { ctx: string }) {
  const doc = workspace.activeDoc();
  const dark = useSelector(settings, (s) => effectiveTheme(s) === "dark");
  const paletteKey = firstKeyText("app.commandPalette", ctx);
  return (
    <div className="vm-rb-title">
      <span className="vm-rb-brand" aria-hidden="true">
        <svg width={18} height={18} viewBox="0 0 24 24">
          <path d="M2 12h4l3-7 6 14 3-7h4" fill="none" stroke="var(--accent)" strokeWidth={2.4} strokeLinecap="round" strokeLinejoin="round" />
        </svg>
      </span>
      <div className="vm-rb-qat" role="toolbar" aria-label="Quick access">
        {quickAccessItems(ctx === "global" ? null : (ctx as RibbonContext)).map((it) => (
          <RibbonButton key={it.command} item={{ ...it, size: "small" }} keyContext={ctx} tool={null} iconSize="small" forceSmall />
        ))}
      </div>
      <div className="vm-rb-doctitle">
        {doc ? (
          <>
            <b>{doc.title}</b>
            {doc.isDirty ? " • Edited" : ""} - Velmora
          </>
        ) : (
          "Velmora"
        )}
      </div>
      <button type="button" className="vm-rb-search" {...tipHandlers({ title: "Search commands", shortcut: paletteKey || undefined })} onClick={() => runCommand("app.commandPalette")}>
        <Search size={13} /> Search commands and parts {paletteKey ? <span className="vm-kbd">{paletteKey}</span> : null}
      </button>
      <button type="button" className="vm-icon-btn" aria-label={dark ? "Light theme" : "Dark theme"} {...tipHandlers({ title: dark ? "Light theme" : "Dark theme" })} onClick={() => runCommand("view.toggleTheme")}>
        {dark ? <Sun size={16} /> : <Moon size={16} />}
      </button>
    </div>
  );
}

export function Ribbon() {
  useVersion(workspace.changed);
  useVersion(workspace.hovered);
  useVersion(registryChanged);
  useVersion(commandRan);
  useStore(dockLayout);
  const run = useStore(runState);
  const collapsed = useSelector(settings, (s) => s.ribbonCollapsed);
  const iconSize = useSelector(settings, (s) => s.iconSize);
  useSelector(settings, (s) => s.keymapPreset + JSON.stringify(s.keyOverrides));
  const fileOpen = useStore(fileViewOpen);
  const request = useStore(ribbonTabRequest);
  const [wanted, setWanted] = useState(storedTab);
  const [dropdown, setDropdown] = useState(false);
  const [fresh, setFresh] = useState(false);
  const wasRunning = useRef(run.running);
  const root = useRef<HTMLDivElement>(null);

  const active = workspace.activeDoc();
  const ctx = (active?.context ?? null) as RibbonContext | null;
  const visible = workspace.visibleContexts() as RibbonContext[];
  const tabs = ribbonTabs(ctx, visible);
  const shown = pickTab(tabs, wanted);
  const tab = tabs.find((t) => t.id === shown)!;
  const keyCtx = ctx ?? "global";
  const tool = activeTool();
  const hovered = workspace.hoveredDoc();

  useEffect(() => storeTab(shown), [shown]);
  useEffect(() => {
    if (!request) return;
    setWanted(pickTab(tabs, request.tab));
    ribbonTabRequest.set(null);
  }, [request, tabs]);
  useEffect(() => {
    if (wasRunning.current && !run.running && run.last?.ok) setFresh(true);
    wasRunning.current = run.running;
  }, [run.running, run.last]);
  useEffect(() => {
    if (shown === "waveform") setFresh(false);
  }, [shown]);
  useEffect(() => {
    if (!dropdown) return;
    const down = (e: PointerEvent) => {
      if (!root.current?.contains(e.target as Node)) setDropdown(false);
    };
    window.addEventListener("pointerdown", down, true);
    return () => window.removeEventListener("pointerdown", down, true);
  }, [dropdown]);

  const choose = (id: string) => {
    if (collapsed) setDropdown(id === shown ? !dropdown : true);
    setWanted(id);
  };
  const toggleCollapsed = () => {
    setDropdown(false);
    updateSettings({ ribbonCollapsed: !collapsed });
  };
  const ribbonTip = {
    title: collapsed ? "Pin the ribbon" : "Collapse the ribbon",
    description: commandDescription("view.ribbon"),
    shortcut: firstKeyText("view.ribbon", keyCtx) || undefined,
  };
  return (
    <div ref={root} className={"vm-ribbon" + (collapsed ? " collapsed" : "")} data-context={keyCtx}>
      <TitleBar ctx={keyCtx} />
      <div className="vm-rb-tabs" role="tablist" aria-label="Ribbon">
        <button type="button" className={"vm-rb-file" + (fileOpen ? " on" : "")} aria-pressed={fileOpen} onClick={() => fileViewOpen.set(!fileOpen)}>
          File
        </button>
        {tabs.map((t) => {
          const hint = t.id === "waveform" && shown !== "waveform" && (hovered?.context === "waveform" || fresh);
          return (
            <button
              key={t.id}
              type="button"
              role="tab"
              aria-selected={t.id === shown}
              data-tab={t.id}
              className={"vm-rb-tab" + (t.id === shown && (!collapsed || dropdown) ? " active" : "") + (t.contextual ? " contextual" : "") + (hint ? (fresh ? " fresh" : " hinted") : "")}
              onClick={() => choose(t.id)}
              onDoubleClick={toggleCollapsed}
            >
              {t.contextual ? <span className="vm-rb-band">Plot Tools</span> : null}
              {t.label}
            </button>
          );
        })}
        <span className="vm-tb-fill" />
        <button type="button" className="vm-icon-btn" aria-label={ribbonTip.title} {...tipHandlers(ribbonTip)} onClick={toggleCollapsed}>
          {collapsed ? <Pin size={14} /> : <ChevronUp size={14} />}
        </button>
      </div>
      {!collapsed || dropdown ? (
        <TabBody key={`${keyCtx}|${tab.id}`} tab={tab} active={keyCtx} tool={tool} iconSize={iconSize} collapsed={collapsed} onRan={collapsed ? () => setDropdown(false) : undefined} />
      ) : null}
    </div>
  );
}
