// The command palette: every command that applies now, and the recent files.
import { useEffect, useMemo, useRef, useState, type KeyboardEvent } from "react";
import { CornerDownLeft } from "lucide-react";
import { isMac } from "../commands/bindings";
import { keyName } from "../commands/keys";
import { paletteEntries, paletteOpen, rankEntries, type PaletteEntry } from "./paletteEntries";
import { useStore } from "../settings/useStore";

const MAX_ROWS = 200;

function run(entry: PaletteEntry | undefined): void {
  if (!entry || !entry.enabled) return;
  paletteOpen.set(false);
  setTimeout(entry.action, 0);
}

function PaletteBody() {
  const [query, setQuery] = useState("");
  const [selected, setSelected] = useState(0);
  const entries = useMemo(() => paletteEntries(), []);
  const rows = useMemo(() => rankEntries(entries, query).slice(0, MAX_ROWS), [entries, query]);
  const list = useRef<HTMLDivElement>(null);
  useEffect(() => {
    list.current?.querySelector(`[data-index="${selected}"]`)?.scrollIntoView?.({ block: "nearest" });
  }, [selected]);
  const onKeyDown = (e: KeyboardEvent<HTMLInputElement>) => {
    e.stopPropagation();
    const name = keyName(e.nativeEvent, isMac);
    if (e.key === "ArrowDown") {
      e.preventDefault();
      setSelected((s) => Math.min(rows.length - 1, s + 1));
    } else if (e.key === "ArrowUp") {
      e.preventDefault();
      setSelected((s) => Math.max(0, s - 1));
    } else if (e.key === "Enter") {
      e.preventDefault();
      run(rows[selected]);
    } else if (e.key === "Escape" || name === "Ctrl+K") {
      e.preventDefault();
      paletteOpen.set(false);
    }
  };
  return (
    <div className="vm-palette-backdrop" onMouseDown={(e) => e.target === e.currentTarget && paletteOpen.set(false)}>
      <div className="vm-palette" role="dialog" aria-label="Command palette">
        <input
          className="vm-input vm-palette-input"
          autoFocus
          placeholder="Type a command or file name…"
          value={query}
          onChange={(e) => {
            setQuery(e.target.value);
            setSelected(0);
          }}
          onKeyDown={onKeyDown}
        />
        <div className="vm-palette-list" role="listbox" ref={list}>
          {rows.length === 0 ? <div className="vm-palette-empty">No matching commands</div> : null}
          {rows.map((r, i) => {
            const Icon = r.icon;
            return (
              <div
                key={r.key}
                data-index={i}
                role="option"
                aria-selected={i === selected}
                aria-disabled={!r.enabled}
                className={"vm-palette-row" + (i === selected ? " selected" : "") + (r.enabled ? "" : " disabled")}
                onMouseMove={() => i !== selected && setSelected(i)}
                onClick={() => run(r)}
              >
                <span className="vm-palette-icon">{Icon ? <Icon size={18} /> : null}</span>
                <span className="vm-palette-text">
                  <span className="vm-palette-title">
                    {r.title} <span className="vm-palette-sub">{r.subtitle}</span>
                  </span>
                  {r.description && r.description !== r.subtitle ? <span className="vm-palette-desc">{r.description}</span> : null}
                </span>
                {r.hint ? <span className="vm-kbd">{r.hint}</span> : null}
                {i === selected ? <CornerDownLeft size={14} className="vm-palette-enter" /> : null}
              </div>
            );
          })}
        </div>
      </div>
    </div>
  );
}

export function Palette() {
  const open = useStore(paletteOpen);
  return open ? <PaletteBody /> : null;
}
