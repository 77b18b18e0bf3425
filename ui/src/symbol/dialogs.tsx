// The symbol editor's dialogs: pin, text, attributes, line style, attribute
// windows and pin order. Each resolves with the answer, or null on Cancel.
import { type ReactNode, useEffect, useState } from "react";
import { openDialog } from "../host/host";
import { netlistEngine } from "../netlist/document";
import { Dialog, showModal } from "../dialogs/modal";
import type { SchematicRecord } from "../schematic/records";
import "./symbol.css";
import { LINE_STYLES, type LineStyle, TEXT_SIZES, movePin, netlistPreview, pinJust, windowLabel } from "./model";

export const PREFIXES: [string, string][] = [
  ["R", "Resistor"], ["C", "Capacitor"], ["L", "Inductor"], ["D", "Diode"], ["Q", "Bipolar transistor"], ["M", "MOSFET"], ["J", "JFET"],
  ["V", "Voltage source"], ["I", "Current source"], ["E", "Voltage-controlled voltage source"], ["G", "Voltage-controlled current source"],
  ["F", "Current-controlled current source"], ["H", "Current-controlled voltage source"], ["B", "Behavioral source"], ["S", "Voltage-controlled switch"],
  ["W", "Current-controlled switch"], ["T", "Transmission line"], ["X", "Subcircuit"], ["A", "Special function (digital)"],
];
export const KNOWN_ATTRS: [string, string][] = [
  ["Prefix", "SPICE element letter the part netlists as: R, C, L, D, Q, M, J, V, I, … or X for a subcircuit. Leave empty for a hierarchical block."],
  ["InstName", "Name stem for new instances, e.g. U gives U1, U2, …"],
  ["SpiceModel", "Model or subcircuit name the part uses."],
  ["Value", "Default value, shown on the schematic and written to the netlist."],
  ["Value2", "Written to the netlist instead of Value (e.g. a subcircuit name plus parameters); such parts can't be edited per instance."],
  ["SpiceLine", "Extra parameters appended to the part's netlist line."],
  ["SpiceLine2", "More parameters, appended after SpiceLine."],
  ["Description", "One-line summary shown in the part browser."],
  ["ModelFile", "Library file automatically included (as .lib) wherever the part is used."],
  ["Def_Sub", "Default substrate node for parts that have one."],
  ["SpiceLine3", "Further parameters, appended after SpiceLine2."],
];
/** Help text of a symbol attribute. */
export function attrHelp(key: string): string {
  if (key === "InstName") return "The instance's name (R1, U3, …).";
  if (/^User[1-5]$/.test(key)) return "A free-form instance attribute.";
  return KNOWN_ATTRS.find(([k]) => k.toLowerCase() === key.toLowerCase())?.[1] ?? "Custom attribute.";
}

const SIDES = [
  ["Left", "label to the right of the pin (pin on the left edge)"],
  ["Right", "label to the left of the pin (pin on the right edge)"],
  ["Top", "label below the pin (pin on the top edge)"],
  ["Bottom", "label above the pin (pin on the bottom edge)"],
  ["Hidden", "no label is drawn"],
] as const;
type Side = (typeof SIDES)[number][0];
const ANCHORS = ["Left", "Right", "Center", "Top", "Bottom"];

function Footer({ cancel, ok, okLabel = "OK" }: { cancel: () => void; ok: () => void; okLabel?: string }) {
  return (
    <>
      <button type="button" className="vm-btn" onClick={cancel}>Cancel</button>
      <button type="button" className="vm-btn primary" onClick={ok}>{okLabel}</button>
    </>
  );
}
function Field({ label, children }: { label: string; children: ReactNode }) {
  return (
    <label className="vm-field">
      <span>{label}</span>
      {children}
    </label>
  );
}
function SizeSelect({ value, onChange }: { value: number; onChange: (n: number) => void }) {
  return (
    <select className="vm-input" value={value} onChange={(e) => onChange(Number(e.target.value))}>
      {TEXT_SIZES.map((m, i) => (
        <option key={i} value={i}>{m + (i === 2 ? " (default)" : "")}</option>
      ))}
    </select>
  );
}

export interface PinAnswer {
  name: string;
  order: number;
  just: string;
  offset: number;
}
function sideOf(just: string): { side: Side; rotated: boolean } {
  const u = just.toUpperCase();
  if (u === "NONE") return { side: "Hidden", rotated: false };
  const rotated = u.startsWith("V");
  const b = rotated ? u.slice(1) : u;
  const side = (SIDES.find(([s]) => s.toUpperCase() === b)?.[0] ?? "Left") as Side;
  return { side, rotated };
}
/** Reads the pin dialog's fields: bad numbers leave the old values. */
export function pinAnswer(initial: PinAnswer, f: { name: string; order: string; side: Side; rotated: boolean; offset: string }): PinAnswer {
  const o = Number(f.order);
  const d = Number(f.offset);
  return {
    name: f.name.trim(),
    order: Number.isInteger(o) && o > 0 ? o : initial.order,
    just: pinJust(f.side, f.rotated),
    offset: f.offset.trim() !== "" && Number.isFinite(d) ? Math.max(0, d) : initial.offset,
  };
}
export function openPinDialog(initial: PinAnswer, isNew: boolean): Promise<PinAnswer | null> {
  function Body({ close }: { close: (v: PinAnswer | null) => void }) {
    const s = sideOf(initial.just);
    const [f, setF] = useState({ name: initial.name, order: String(initial.order), side: s.side, rotated: s.rotated, offset: String(initial.offset) });
    const ok = () => close(pinAnswer(initial, f));
    return (
      <Dialog className="vm-sym-dialog" title={isNew ? "New pin" : "Pin properties"} width={420} onClose={() => close(null)} onSubmit={ok} footer={<Footer cancel={() => close(null)} ok={ok} />}>
        <Field label="Pin name"><input className="vm-input" autoFocus value={f.name} onChange={(e) => setF({ ...f, name: e.target.value })} /></Field>
        <Field label="Netlist position"><input className="vm-input" type="number" min={1} value={f.order} onChange={(e) => setF({ ...f, order: e.target.value })} /></Field>
        <p className="vm-dialog-help">The name is the net it connects to inside a hierarchical sheet; the position is where the pin's node goes on the netlist line.</p>
        <fieldset>
          <legend>Label placement</legend>
          {SIDES.map(([side, help]) => (
            <label key={side} className="vm-radio">
              <input type="radio" checked={f.side === side} onChange={() => setF({ ...f, side })} /> {side} <small>{help}</small>
            </label>
          ))}
        </fieldset>
        {f.side !== "Hidden" ? (
          <label className="vm-check"><input type="checkbox" checked={f.rotated} onChange={(e) => setF({ ...f, rotated: e.target.checked })} /> Rotate label 90°</label>
        ) : null}
        <Field label="Distance from pin"><input className="vm-input" type="number" min={0} value={f.offset} onChange={(e) => setF({ ...f, offset: e.target.value })} /></Field>
      </Dialog>
    );
  }
  return showModal<PinAnswer | null>((close) => <Body close={close} />);
}

export interface TextAnswer {
  text: string;
  just: string;
  size: number;
}
const splitJust = (j: string) => {
  const vertical = /^V/.test(j) && j !== "V";
  return { anchor: vertical ? j.slice(1) : j, vertical };
};
export function openSymbolTextDialog(initial: TextAnswer): Promise<TextAnswer | null> {
  function Body({ close }: { close: (v: TextAnswer | null) => void }) {
    const j = splitJust(initial.just);
    const [text, setText] = useState(initial.text);
    const [anchor, setAnchor] = useState(ANCHORS.includes(j.anchor) ? j.anchor : "Left");
    const [vertical, setVertical] = useState(j.vertical);
    const [size, setSize] = useState(initial.size);
    const ok = () => close({ text, just: (vertical ? "V" : "") + anchor, size });
    return (
      <Dialog className="vm-sym-dialog" title="Symbol text" width={460} onClose={() => close(null)} onSubmit={ok} footer={<Footer cancel={() => close(null)} ok={ok} />}>
        <p className="vm-dialog-help">Text drawn on the symbol body. It is only a drawing and never reaches the netlist.</p>
        <input className="vm-input" autoFocus aria-label="Text" value={text} onChange={(e) => setText(e.target.value)} />
        <Field label="Anchor"><select className="vm-input" value={anchor} onChange={(e) => setAnchor(e.target.value)}>{ANCHORS.map((a) => <option key={a}>{a}</option>)}</select></Field>
        <Field label="Font size"><SizeSelect value={size} onChange={setSize} /></Field>
        <label className="vm-check"><input type="checkbox" checked={vertical} onChange={(e) => setVertical(e.target.checked)} /> Vertical text</label>
      </Dialog>
    );
  }
  return showModal<TextAnswer | null>((close) => <Body close={close} />);
}

export interface WindowAnswer {
  value: string;
  just: string;
  size: number;
  remove: boolean;
}
export function openWindowDialog(window: number, key: string | null, initial: Omit<WindowAnswer, "remove">): Promise<WindowAnswer | null> {
  function Body({ close }: { close: (v: WindowAnswer | null) => void }) {
    const j = splitJust(initial.just);
    const [value, setValue] = useState(initial.value);
    const [anchor, setAnchor] = useState(ANCHORS.includes(j.anchor) ? j.anchor : "Left");
    const [vertical, setVertical] = useState(j.vertical);
    const [size, setSize] = useState(initial.size);
    const [remove, setRemove] = useState(false);
    const ok = () => close({ value, just: (vertical ? "V" : "") + anchor, size, remove });
    return (
      <Dialog className="vm-sym-dialog" title={key ? "Attribute window: " + key : "Attribute " + window} width={440} onClose={() => close(null)} onSubmit={ok} footer={<Footer cancel={() => close(null)} ok={ok} />}>
        {key ? <p className="vm-dialog-help">{attrHelp(key)}</p> : null}
        {key ? <Field label="Default value"><input className="vm-input" placeholder="(none)" value={value} onChange={(e) => setValue(e.target.value)} /></Field> : null}
        <Field label="Anchor"><select className="vm-input" disabled={remove} value={anchor} onChange={(e) => setAnchor(e.target.value)}>{ANCHORS.map((a) => <option key={a}>{a}</option>)}</select></Field>
        <Field label="Font size"><SizeSelect value={size} onChange={setSize} /></Field>
        <label className="vm-check"><input type="checkbox" disabled={remove} checked={vertical} onChange={(e) => setVertical(e.target.checked)} /> Vertical text</label>
        <label className="vm-check"><input type="checkbox" checked={remove} onChange={(e) => setRemove(e.target.checked)} /> Don't show this attribute on instances (removes the window)</label>
      </Dialog>
    );
  }
  return showModal<WindowAnswer | null>((close) => <Body close={close} />);
}

/** The rows of the attributes table: common known keys (all with `every`), then the symbol's others. */
const isKnownAttr = (k: string) => KNOWN_ATTRS.some(([x]) => x.toLowerCase() === k.toLowerCase());

export function attributeRows(attrs: { key: string; value: string }[], every: boolean): [string, string][] {
  const known = KNOWN_ATTRS.slice(0, every ? KNOWN_ATTRS.length : 9).map(([k]) => k);
  const value = (k: string) => {
    let v = "";
    for (const a of attrs) if (a.key.toLowerCase() === k.toLowerCase()) v = a.value;
    return v;
  };
  const rows: [string, string][] = known.map((k) => [k, value(k)]);
  const seen = new Set(known.map((k) => k.toLowerCase()));
  for (const a of attrs) {
    if (seen.has(a.key.toLowerCase())) continue;
    seen.add(a.key.toLowerCase());
    rows.push([a.key, value(a.key)]);
  }
  return rows;
}
/** How a chosen model file is stored: by name alone in the symbol's own folder, else by full path. */
export function modelFileRef(chosen: string, folder: string | null): string {
  const dir = chosen.replace(/[\\/][^\\/]*$/, "");
  return folder && dir === folder ? chosen.slice(dir.length + 1) : chosen;
}
/** The file a ModelFile value names: absolute as given, else in the symbol's folder; null when it names none. */
export function modelFilePath(value: string, folder: string | null): string | null {
  const v = value.trim();
  if (!v) return null;
  if (/^([\\/]|[A-Za-z]:[\\/])/.test(v)) return v;
  return folder ? `${folder}/${v}` : null;
}

/** Subcircuit names of the model file, 250 ms after its value last changed; none on failure. */
function useSubcktNames(path: string | null): string[] {
  const [names, setNames] = useState<string[]>([]);
  useEffect(() => {
    if (!path) {
      setNames([]);
      return;
    }
    let live = true;
    const t = setTimeout(() => {
      netlistEngine.subckts({ path, text: null }).then(
        (list) => live && setNames(Array.isArray(list) ? list.map((x) => x.name) : []),
        () => live && setNames([]),
      );
    }, 250);
    return () => {
      live = false;
      clearTimeout(t);
    };
  }, [path]);
  return names;
}

export function openAttributesDialog(rec: SchematicRecord, symbolName: string | null, folder: string | null = null): Promise<{ type: string; attrs: [string, string][] } | null> {
  const part = rec.symbol ?? { type: "CELL", typeRaw: null, hasType: true, attrs: [] };
  function Body({ close }: { close: (v: { type: string; attrs: [string, string][] } | null) => void }) {
    const [type, setType] = useState(part.type);
    const [every, setEvery] = useState(false);
    const [rows, setRows] = useState<[string, string][]>(attributeRows(part.attrs, true));
    const [focus, setFocus] = useState("Prefix");
    // Empty rare attributes stay hidden until asked for; everything with a value shows.
    const shown = attributeRows(rows.filter(([k, v]) => v !== "" || !isKnownAttr(k)).map(([key, value]) => ({ key, value })), every);
    const set = (k: string, v: string) => setRows(rows.map((r) => (r[0] === k ? [k, v] : r)));
    const preview = netlistPreview({ ...rec, symbol: { ...part, type, attrs: rows.filter((r) => r[1] !== "").map(([key, value]) => ({ key, value })) } }, symbolName);
    const prefixes = PREFIXES.map(([p]) => p);
    const cur = rows.find((r) => r[0] === "Prefix")?.[1] ?? "";
    const subckts = useSubcktNames(modelFilePath(rows.find((r) => r[0] === "ModelFile")?.[1] ?? "", folder));
    const browse = async () => {
      const picked = await openDialog({
        title: "Choose the model file",
        ...(folder ? { defaultPath: folder } : {}),
        filters: [{ name: "Model libraries", extensions: ["lib", "sub", "mod", "inc", "cir", "txt"] }, { name: "All files", extensions: ["*"] }],
      });
      if (picked?.[0]) set("ModelFile", modelFileRef(picked[0], folder));
    };
    const ok = () => close({ type, attrs: rows });
    return (
      <Dialog className="vm-sym-dialog" title="Symbol attributes" width={600} onClose={() => close(null)} onSubmit={ok} footer={<Footer cancel={() => close(null)} ok={ok} />}>
        <Field label="Symbol type">
          <select className="vm-input" value={type} onChange={(e) => setType(e.target.value)}>
            <option value="CELL">Cell</option>
            <option value="BLOCK">Block</option>
            {type !== "CELL" && type !== "BLOCK" ? <option value={type}>{type}</option> : null}
          </select>
        </Field>
        <p className="vm-dialog-help">
          {type === "BLOCK"
            ? "Block: a box-shaped symbol. With no attributes it stands for the schematic sheet of the same name (hierarchy)."
            : "Cell: an ordinary part (a SPICE primitive or a library subcircuit)."}
        </p>
        <p className="vm-dialog-help"><b>{focus}</b>: {attrHelp(focus)}</p>
        <table className="vm-table">
          <thead><tr><th>Attribute</th><th>Default value</th></tr></thead>
          <tbody>
            {shown.map(([k, v]) => (
              <tr key={k}>
                <td>{k}</td>
                <td>
                  {k === "Prefix" ? (
                    <select aria-label="Prefix picker" className="vm-input" value={cur} onChange={(e) => set(k, e.target.value)}>
                      <option value="">(none: hierarchical block)</option>
                      {cur && !prefixes.includes(cur) ? <option value={cur}>(custom)</option> : null}
                      {PREFIXES.map(([p, label]) => <option key={p} value={p}>{p + " — " + label}</option>)}
                    </select>
                  ) : null}
                  <input className="vm-input" aria-label={k} placeholder={k === "ModelFile" ? "vendor.lib" : undefined} list={k === "SpiceModel" || k === "Value" ? "vm-sym-subckts" : undefined}
                    value={v} onFocus={() => setFocus(k)} onChange={(e) => set(k, e.target.value)} />
                  {k === "ModelFile" ? <button type="button" className="vm-btn" title="Choose the library file" onClick={() => void browse()}>Browse…</button> : null}
                </td>
              </tr>
            ))}
          </tbody>
        </table>
        <datalist id="vm-sym-subckts">{subckts.map((n) => <option key={n} value={n} />)}</datalist>
        <label className="vm-check"><input type="checkbox" checked={every} onChange={(e) => setEvery(e.target.checked)} /> Show every known attribute</label>
        <Field label="Netlist line of an instance"><pre className="vm-symbol-preview">{preview.join("\n")}</pre></Field>
      </Dialog>
    );
  }
  return showModal((close) => <Body close={close} />);
}

export function openLineStyleDialog(initial: LineStyle): Promise<LineStyle | null> {
  function Body({ close }: { close: (v: LineStyle | null) => void }) {
    const [style, setStyle] = useState(initial.style);
    const [width, setWidth] = useState(initial.width);
    const ok = () => close({ style, width });
    return (
      <Dialog className="vm-sym-dialog" title="Line style" width={360} onClose={() => close(null)} onSubmit={ok} footer={<Footer cancel={() => close(null)} ok={ok} />}>
        <p className="vm-dialog-help">Applies to the selected shape and to the lines, rectangles, ellipses and arcs you draw next.</p>
        <ul role="listbox" aria-label="Line style" className="vm-list">
          {LINE_STYLES.map((l) => (
            <li key={l.style} role="option" aria-selected={l.style === style} onClick={() => setStyle(l.style)} onDoubleClick={() => close({ style: l.style, width })}>
              <svg width={120} height={8} aria-hidden="true">
                <line x1={0} y1={4} x2={120} y2={4} stroke="currentColor" strokeWidth={width === "Wide" ? 3 : 1.5} strokeDasharray={l.dash.join(" ") || undefined} />
              </svg>{" "}
              {l.name}
            </li>
          ))}
        </ul>
        <label className="vm-radio"><input type="radio" checked={width === "Normal"} onChange={() => setWidth("Normal")} /> Normal width</label>
        <label className="vm-radio"><input type="radio" checked={width === "Wide"} onChange={() => setWidth("Wide")} /> Wide</label>
      </Dialog>
    );
  }
  return showModal((close) => <Body close={close} />);
}

export function openShowAttributeDialog(free: (rare: boolean) => number[]): Promise<number | null> {
  function Body({ close }: { close: (v: number | null) => void }) {
    const [rare, setRare] = useState(false);
    const list = free(rare);
    const [sel, setSel] = useState<number | null>(list[0] ?? null);
    const current = sel !== null && list.includes(sel) ? sel : list[0] ?? null;
    const ok = () => close(current);
    return (
      <Dialog className="vm-sym-dialog" title="Show an attribute" width={400} onClose={() => close(null)} onSubmit={ok} footer={<Footer cancel={() => close(null)} ok={ok} okLabel="Place" />}>
        <ul role="listbox" aria-label="Attribute windows" className="vm-list">
          {list.map((n) => (
            <li key={n} role="option" aria-selected={n === current} onClick={() => setSel(n)} onDoubleClick={() => close(n)}>{windowLabel(n)}</li>
          ))}
        </ul>
        <p className="vm-dialog-help">{current === null ? "Every attribute in this list is already shown." : attrHelp(windowLabel(current))}</p>
        <label className="vm-check"><input type="checkbox" checked={rare} onChange={(e) => setRare(e.target.checked)} /> Include rarely used attributes</label>
        <p className="vm-dialog-help">After choosing, click on the canvas to place where the attribute's text appears on each instance.</p>
      </Dialog>
    );
  }
  return showModal((close) => <Body close={close} />);
}

export function openPinOrderDialog(pins: { id: string; name: string; x: number; y: number }[]): Promise<string[] | null> {
  function Body({ close }: { close: (v: string[] | null) => void }) {
    const [ids, setIds] = useState(pins.map((p) => p.id));
    const [sel, setSel] = useState(0);
    const byId = new Map(pins.map((p) => [p.id, p] as const));
    const move = (d: -1 | 1) => {
      const next = movePin(ids, sel, d);
      if (next !== ids) {
        setIds(next);
        setSel(sel + d);
      }
    };
    const ok = () => close(ids);
    return (
      <Dialog className="vm-sym-dialog" title="Pin order" width={420} onClose={() => close(null)} onSubmit={ok} footer={<Footer cancel={() => close(null)} ok={ok} />}>
        <p className="vm-dialog-help">Pins in netlist order: the first pin's node is written first on the part's netlist line. Move a pin to renumber.</p>
        <table className="vm-table">
          <thead><tr><th>#</th><th>Pin</th><th>Position</th></tr></thead>
          <tbody>
            {ids.map((id, i) => {
              const p = byId.get(id)!;
              return (
                <tr key={id} aria-selected={i === sel} onClick={() => setSel(i)}>
                  <td>{i + 1}</td><td>{p.name || "(unnamed)"}</td><td>{`${p.x}, ${p.y}`}</td>
                </tr>
              );
            })}
          </tbody>
        </table>
        <div className="vm-sym-row">
          <button type="button" className="vm-btn" onClick={() => move(-1)}>Move up</button>
          <button type="button" className="vm-btn" onClick={() => move(1)}>Move down</button>
        </div>
      </Dialog>
    );
  }
  return showModal((close) => <Body close={close} />);
}
