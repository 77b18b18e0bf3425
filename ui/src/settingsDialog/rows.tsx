// The row components every settings page is built from. Each row decides
// from the filter passed down whether it shows, and marks a changed value
// with a button that puts it back.
import { createContext, useContext, useEffect, useState, type ReactNode } from "react";
import { RotateCcw } from "lucide-react";
import { groupMod, highlightPieces, rowPasses, type Mod, type Option, type RowFilter } from "./registry";

interface FilterState {
  filter: RowFilter | null;
  section: string;
}
const FilterContext = createContext<FilterState>({ filter: null, section: "" });

export function FilterScope({ filter, children }: { filter: RowFilter | null; children: ReactNode }) {
  return <FilterContext.Provider value={{ filter, section: "" }}>{children}</FilterContext.Provider>;
}

export function useRowFilter(): FilterState {
  return useContext(FilterContext);
}

export function Highlight({ text }: { text: string }) {
  const { filter } = useContext(FilterContext);
  const words = filter && !filter.changedOnly ? filter.words : [];
  const pieces = highlightPieces(text, words);
  return <>{pieces.map((p, i) => (p.hit ? <mark key={i}>{p.text}</mark> : <span key={i}>{p.text}</span>))}</>;
}

export function Section({ title, tip, children }: { title?: string; tip?: string; children: ReactNode }) {
  const state = useContext(FilterContext);
  const heading = title ? (state.filter ? `${state.filter.pane} › ${title}` : title) : state.filter ? state.filter.pane : "";
  return (
    <FilterContext.Provider value={{ filter: state.filter, section: title ?? "" }}>
      <section className="vm-set-section">
        {heading ? (
          <h3 className="vm-set-heading" title={tip}>
            {heading}
          </h3>
        ) : null}
        {children}
      </section>
    </FilterContext.Provider>
  );
}

function ResetButton({ mod, label }: { mod: Mod; label: string }) {
  return (
    <button
      type="button"
      className="vm-icon-btn vm-set-reset"
      title={mod.def !== undefined ? `Reset to default (${mod.def})` : "Reset to default"}
      aria-label={`Reset ${label || "setting"}`}
      onClick={mod.reset}
    >
      <RotateCcw size={12} />
    </button>
  );
}

export interface RowProps {
  label: string;
  tip?: string;
  mod?: Mod;
  keywords?: string;
  stack?: boolean;
  active?: boolean;
  rowRef?: (el: HTMLDivElement | null) => void;
  children?: ReactNode;
}

export function Row({ label, tip, mod, keywords, stack, active, rowRef, children }: RowProps) {
  const { filter, section } = useContext(FilterContext);
  if (!rowPasses(filter, section, [label, keywords], mod)) return null;
  return (
    <div ref={rowRef} className={"vm-set-row" + (stack ? " stack" : "") + (active ? " active" : "")} data-changed={mod?.changed ? "" : undefined}>
      <div className="vm-set-label" title={tip}>
        <Highlight text={label} />
        {mod?.changed ? <ResetButton mod={mod} label={label} /> : null}
      </div>
      <div className="vm-set-control">
        {children}
        {filter?.changedOnly && mod?.def !== undefined ? <span className="vm-set-def">Default: {mod.def}</span> : null}
      </div>
    </div>
  );
}

export function Checkbox({ label, checked, onChange, tip, disabled }: { label: string; checked: boolean; onChange: (v: boolean) => void; tip?: string; disabled?: boolean }) {
  return (
    <label className="vm-check" title={tip}>
      <input type="checkbox" checked={checked} disabled={disabled} onChange={(e) => onChange(e.target.checked)} />
      <Highlight text={label} />
    </label>
  );
}

export interface GroupItem {
  label: string;
  checked: boolean;
  onChange: (v: boolean) => void;
  tip?: string;
  disabled?: boolean;
  keywords?: string;
  mod?: Mod;
}

export function CheckboxGroup({ label, tip, keywords, items }: { label: string; tip?: string; keywords?: string; items: GroupItem[] }) {
  const { filter } = useContext(FilterContext);
  const mod = groupMod(items);
  const texts = [keywords, ...items.flatMap((i) => [i.label, i.keywords])].join(" ");
  const shown = filter?.changedOnly ? items.filter((i) => i.mod?.changed) : items;
  return (
    <Row label={label} tip={tip} mod={mod} keywords={texts} stack={shown.length > 1}>
      {shown.map((i) => (
        <Checkbox key={i.label} label={i.label} checked={i.checked} onChange={i.onChange} tip={i.tip} disabled={i.disabled} />
      ))}
    </Row>
  );
}

export function Select<V extends string | number | boolean>({ value, options, onChange, label, width, disabled }: { value: V; options: Option<V>[]; onChange: (v: V) => void; label: string; width?: number; disabled?: boolean }) {
  const selected = options.find((o) => String(o.value) === String(value));
  return (
    <select
      className="vm-input vm-set-select"
      aria-label={label}
      title={selected?.tip}
      value={String(value)}
      disabled={disabled}
      style={width ? { width } : undefined}
      onChange={(e) => {
        const o = options.find((x) => String(x.value) === e.target.value);
        if (o) onChange(o.value);
      }}
    >
      {options.map((o) => (
        <option key={String(o.value)} value={String(o.value)} title={o.tip}>
          {o.label}
        </option>
      ))}
    </select>
  );
}

/** A text field edited locally and handed on when the user leaves it or presses Enter. */
export function CommitField({ value, onCommit, label, placeholder, width, invalid }: { value: string; onCommit: (text: string) => void; label: string; placeholder?: string; width?: number; invalid?: (text: string) => boolean }) {
  const [text, setText] = useState(value);
  useEffect(() => setText(value), [value]);
  const bad = invalid ? invalid(text) : false;
  return (
    <input
      className={"vm-input" + (bad ? " invalid" : "")}
      aria-label={label}
      aria-invalid={bad || undefined}
      placeholder={placeholder}
      style={width ? { width } : undefined}
      value={text}
      onChange={(e) => setText(e.target.value)}
      onBlur={() => {
        if (text !== value) onCommit(text);
      }}
      onKeyDown={(e) => {
        if (e.key === "Enter") {
          e.preventDefault();
          onCommit(text);
        } else if (e.key === "Escape" && text !== value) {
          e.preventDefault();
          e.stopPropagation();
          setText(value);
        }
      }}
    />
  );
}

/** A number field: the typed text goes to the caller, which stores its reading. */
export function NumberField({ value, onChange, label }: { value: number; onChange: (text: string) => void; label: string }) {
  return <CommitField value={String(value)} label={label} width={70} onCommit={onChange} />;
}
