// The popup menu used for context menus: one at a time, keyboard driven.
import { useEffect, useLayoutEffect, useRef, useState, type KeyboardEvent, type ReactNode } from "react";
import { ChevronRight } from "lucide-react";
import { isMac, keysForCommand } from "../commands/bindings";
import { runCommand } from "../commands/dispatch";
import { keyLabel } from "../commands/keys";
import { getCommand, isEnabled } from "../commands/registry";
import { commandIcon } from "../icons/commandIcons";
import { ValueStore } from "../settings/observable";
import { useStore } from "../settings/useStore";

export interface MenuItem {
  separator?: false;
  command?: string;
  run?: () => unknown;
  label?: string;
  id?: string;
  icon?: (props: { size?: number }) => ReactNode;
  shortcut?: string;
  enabled?: boolean;
  checked?: boolean;
  bold?: boolean;
  /** Shown as the item's tooltip. */
  description?: string;
  submenu?: MenuEntry[];
}
export type MenuEntry = { separator: true } | MenuItem;

interface PopupState {
  x: number;
  y: number;
  entries: MenuEntry[];
  label: string;
  restore: Element | null;
}

export const popupStore = new ValueStore<PopupState | null>(null);

export function popupOpen(): boolean {
  return popupStore.get() !== null;
}

export function showPopupMenu(x: number, y: number, entries: MenuEntry[], options: { label?: string } = {}): void {
  closePopup();
  popupStore.set({ x, y, entries, label: options.label ?? "Menu", restore: document.activeElement });
}

export function closePopup(): void {
  const cur = popupStore.get();
  if (!cur) return;
  popupStore.set(null);
  (cur.restore as HTMLElement | null)?.focus?.();
}

const isSep = (e: MenuEntry): e is { separator: true } => e.separator === true;

export function entryLabel(e: MenuItem): string {
  return e.label ?? (e.command ? (getCommand(e.command)?.title ?? e.command) : "");
}

export function entryEnabled(e: MenuItem): boolean {
  if (e.enabled !== undefined) return e.enabled;
  if (e.submenu) return e.submenu.some((s) => !isSep(s) && entryEnabled(s));
  return !e.command || isEnabled(e.command);
}

function entryKey(e: MenuItem): string {
  if (e.shortcut) return e.shortcut;
  const c = e.command ? getCommand(e.command) : undefined;
  const k = c ? keysForCommand(c.id, c.context)[0] : undefined;
  return k ? keyLabel(k, isMac) : "";
}

function activate(e: MenuItem): void {
  closePopup();
  if (e.run) {
    Promise.resolve()
      .then(() => e.run!())
      .catch((err) => console.error("menu action failed", err));
  } else if (e.command) runCommand(e.command);
}

function MenuPanel(props: { entries: MenuEntry[]; x: number; y: number; label: string; onClose: () => void; parentLeft?: number }) {
  const ref = useRef<HTMLDivElement>(null);
  const [active, setActive] = useState(-1);
  const [open, setOpen] = useState<{ index: number; x: number; y: number; left: number } | null>(null);
  const [pos, setPos] = useState({ left: props.x, top: props.y });
  useLayoutEffect(() => {
    const el = ref.current;
    if (!el) return;
    const r = el.getBoundingClientRect();
    let left = props.x;
    let top = props.y;
    if (props.parentLeft !== undefined && left + r.width > window.innerWidth - 4) left = props.parentLeft + 2 - r.width;
    if (left + r.width > window.innerWidth - 4) left = window.innerWidth - 4 - r.width;
    if (top + r.height > window.innerHeight - 4) top = Math.max(4, window.innerHeight - 4 - r.height);
    setPos({ left: Math.max(4, left), top });
    el.focus();
  }, [props.x, props.y, props.parentLeft]);
  const enabledIdx = props.entries.map((e, i) => (!isSep(e) && entryEnabled(e) ? i : -1)).filter((i) => i >= 0);
  const openSub = (i: number) => {
    const row = ref.current?.querySelector<HTMLElement>(`[data-index="${i}"]`);
    const r = row?.getBoundingClientRect();
    setOpen({ index: i, x: (r?.right ?? 0) - 2, y: (r?.top ?? 0) - 4, left: r?.left ?? 0 });
  };
  const onKeyDown = (e: KeyboardEvent) => {
    e.stopPropagation();
    e.preventDefault();
    const pos = enabledIdx.indexOf(active);
    if (e.key === "ArrowDown" && enabledIdx.length) setActive(enabledIdx[(pos + 1) % enabledIdx.length]);
    else if (e.key === "ArrowUp" && enabledIdx.length) setActive(enabledIdx[(pos - 1 + enabledIdx.length) % enabledIdx.length]);
    else if (e.key === "ArrowRight" && active >= 0 && (props.entries[active] as MenuItem).submenu) openSub(active);
    else if (e.key === "Enter" || e.key === " ") {
      const item = props.entries[active] as MenuItem | undefined;
      if (item && entryEnabled(item)) (item.submenu ? openSub(active) : activate(item));
    } else if (e.key === "Escape") props.onClose();
    else if (e.key === "ArrowLeft" && props.parentLeft !== undefined) props.onClose();
  };
  return (
    <>
      <div ref={ref} className="vm-cm" role="menu" aria-label={props.label} tabIndex={-1} style={pos} onKeyDown={onKeyDown}>
        {props.entries.map((e, i) => {
          if (isSep(e)) return <div key={i} className="vm-cm-sep" role="separator" />;
          const enabled = entryEnabled(e);
          const Icon = e.icon ?? (e.command ? commandIcon(e.command) : null);
          return (
            <div
              key={e.id ?? i}
              data-index={i}
              role="menuitem"
              aria-disabled={!enabled}
              title={e.description}
              className={"vm-cm-item" + (enabled ? "" : " disabled") + (i === active ? " active" : "") + (e.bold ? " bold" : "")}
              onMouseEnter={() => {
                setActive(i);
                if (e.submenu && enabled) openSub(i);
                else setOpen(null);
              }}
              onClick={() => enabled && (e.submenu ? openSub(i) : activate(e))}
            >
              <span className="vm-cm-icon">{Icon ? <Icon size={15} /> : e.checked ? "✓" : null}</span>
              <span>{entryLabel(e)}</span>
              <span className="vm-cm-key">{entryKey(e)}</span>
              <span>{e.submenu ? <ChevronRight size={12} /> : null}</span>
            </div>
          );
        })}
      </div>
      {open ? (
        <MenuPanel
          entries={(props.entries[open.index] as MenuItem).submenu ?? []}
          x={open.x}
          y={open.y}
          parentLeft={open.left}
          label={props.label}
          onClose={() => {
            setOpen(null);
            ref.current?.focus();
          }}
        />
      ) : null}
    </>
  );
}

export function PopupHost() {
  const state = useStore(popupStore);
  useEffect(() => {
    if (!state) return;
    const close = () => closePopup();
    window.addEventListener("blur", close);
    window.addEventListener("resize", close);
    return () => {
      window.removeEventListener("blur", close);
      window.removeEventListener("resize", close);
    };
  }, [state]);
  if (!state) return null;
  return (
    <div
      className="vm-cm-layer"
      onMouseDown={(e) => e.target === e.currentTarget && closePopup()}
      onContextMenu={(e) => e.preventDefault()}
    >
      <MenuPanel entries={state.entries} x={state.x} y={state.y} label={state.label} onClose={closePopup} />
    </div>
  );
}
