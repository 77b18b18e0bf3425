// The attribute dialogs of one placed part: the quick editor (six common
// attributes with their visibility) and the full list (every attribute of
// the part and its symbol: adding, removing, restoring). Both answer the
// instance's new attributes and windows, or null when cancelled.
import { useState } from "react";
import { Plus } from "lucide-react";
import { Dialog, showModal } from "../dialogs/modal";
import { notify } from "../dialogs/toasts";
import { type Attr, getAttr, instNameProblem, singleLineProblem, WINDOW_ATTRS, type WindowRec } from "../schematic/records";
import {
  applyAttrChanges, ATTR_HELP, attrWindowId, type Definition, effectiveAttr, type Instance, isAttrWindowVisible, setAttrWindowVisible,
} from "./attributes";
import "./parts.css";

export interface AttrEdit {
  attrs: Attr[];
  windows: WindowRec[];
}

export const QUICK_KEYS = ["InstName", "Value", "Value2", "SpiceLine", "SpiceLine2", "SpiceModel"];
export const POSSIBLE_KEYS = ["InstName", "Prefix", "Value", "Value2", "SpiceModel", "SpiceLine", "SpiceLine2", "ModelFile", "Description"];

const same = (a: string, b: string) => a.toLowerCase() === b.toLowerCase();
const helpOf = (key: string) => Object.entries(ATTR_HELP).find(([k]) => same(k, key))?.[1];

/** Sets one attribute on the instance's own list, as typed (an existing entry keeps its spelling). */
function setOwn(attrs: Attr[], key: string, value: string): Attr[] {
  let i = -1;
  attrs.forEach((a, k) => same(a[0], key) && (i = k));
  if (i < 0) return [...attrs, [key, value]];
  return attrs.map((a, k) => (k === i ? [a[0], value] : a));
}

export interface QuickRow {
  key: string;
  value: string;
  visible: boolean;
  inherited: boolean;
}

export function quickRows(inst: Instance, def: Definition): QuickRow[] {
  return QUICK_KEYS.map((key) => ({
    key,
    value: effectiveAttr(inst, def, key),
    visible: isAttrWindowVisible(inst, def, attrWindowId(key)!),
    inherited: getAttr(inst.attrs, key) === undefined,
  }));
}

/** The quick editor's answer: changed values stored on the instance as typed, changed visibility applied. */
export function quickResult(inst: Instance, def: Definition, rows: QuickRow[]): AttrEdit {
  const before = quickRows(inst, def);
  let attrs = inst.attrs.slice();
  let windows = inst.windows.slice();
  rows.forEach((r, i) => {
    if (r.value !== before[i].value) attrs = setOwn(attrs, r.key, r.value);
    if (r.visible !== before[i].visible) windows = setAttrWindowVisible(inst, def, windows, attrWindowId(r.key)!, r.visible);
  });
  return { attrs, windows };
}

/** Line breaks, and an instance name the netlist wouldn't read whole, are refused with the reason. */
function refuseBad(inst: Instance, def: Definition, rows: { key: string; value: string }[]): boolean {
  const own = effectiveAttr(inst, def, "InstName");
  const bad = rows.map((r) => singleLineProblem(r.value) ?? (same(r.key, "InstName") && r.value.trim() !== own ? instNameProblem(r.value) : null)).find(Boolean);
  if (bad) notify(bad, { kind: "warn" });
  return !!bad;
}

export function quickAttributes(inst: Instance, def: Definition, onAll?: (edits: AttrEdit) => void): Promise<AttrEdit | null> {
  return showModal((close: (v: AttrEdit | null) => void) => <QuickBody inst={inst} def={def} onAll={onAll} close={close} />);
}

function QuickBody({ inst, def, onAll, close }: { inst: Instance; def: Definition; onAll?: (e: AttrEdit) => void; close: (v: AttrEdit | null) => void }) {
  const [rows, setRows] = useState(() => quickRows(inst, def));
  const set = (i: number, patch: Partial<QuickRow>) => setRows((rs) => rs.map((r, k) => (k === i ? { ...r, ...patch } : r)));
  const done = (all: boolean) => {
    if (refuseBad(inst, def, rows)) return;
    const r = quickResult(inst, def, rows);
    if (all && onAll) {
      onAll(r);
      close(null);
    } else close(r);
  };
  const prefix = def ? getAttr(def.attrs, "Prefix") : undefined;
  const desc = def ? getAttr(def.attrs, "Description") : undefined;
  return (
    <Dialog title={`${getAttr(inst.attrs, "InstName") || inst.name} — attributes`} width={560} onClose={() => close(null)} onSubmit={() => done(false)}
      footer={<>
        {onAll && <button type="button" className="vm-btn" onClick={() => done(true)}>All attributes…</button>}
        <span style={{ flex: 1 }} />
        <button type="button" className="vm-btn" onClick={() => close(null)}>Cancel</button>
        <button type="button" className="vm-btn primary" onClick={() => done(false)}>OK</button>
      </>}>
      <div className="attr-head">
        <b>{inst.name}</b>
        {prefix && <span className="parts-chip">Prefix {prefix}</span>}
        {def === null && <span className="parts-chip warn">symbol not found</span>}
        {desc && <span className="parts-hint">{desc}</span>}
      </div>
      <table className="attr-table">
        <thead><tr><th>Attribute</th><th>Value</th><th title="Show on schematic">Vis.</th></tr></thead>
        <tbody>
          {rows.map((r, i) => (
            <tr key={r.key} className={r.inherited ? "sch-attr-inherited" : undefined}>
              <td title={helpOf(r.key)}>{r.key}</td>
              <td><input className="vm-input mono" spellCheck={false} aria-label={r.key} autoFocus={r.key === "Value"} value={r.value} onChange={(e) => set(i, { value: e.target.value })} /></td>
              <td><input type="checkbox" aria-label={"Show " + r.key} checked={r.visible} onChange={(e) => set(i, { visible: e.target.checked })} /></td>
            </tr>
          ))}
        </tbody>
      </table>
    </Dialog>
  );
}

export interface FullRow {
  key: string;
  value: string;
  dflt?: string;
  own: boolean;
  isNew?: boolean;
}

/** The full list's rows at the start: the instance's own, then the symbol's others. */
export function fullRows(inst: Instance, def: Definition): FullRow[] {
  const defVal = (k: string) => (def ? getAttr(def.attrs, k) : undefined);
  const rows: FullRow[] = [];
  for (const [k, v] of inst.attrs) {
    const at = rows.findIndex((r) => same(r.key, k));
    const row = { key: k, value: v, dflt: defVal(k), own: true };
    if (at >= 0) rows[at] = row;
    else rows.push(row);
  }
  for (const [k, v] of def?.attrs ?? []) if (!rows.some((r) => same(r.key, k))) rows.push({ key: k, value: v, dflt: v, own: false });
  return rows;
}

/** The full list's answer: attributes no longer kept are removed, every kept row sets its value. */
export function fullResult(inst: Instance, def: Definition, rows: FullRow[], windows: WindowRec[]): AttrEdit {
  const kept = rows.filter((r) => r.own && r.key.trim());
  const changes: Record<string, string | null> = {};
  for (const [k] of inst.attrs) if (!kept.some((r) => same(r.key.trim(), k))) changes[k] = null;
  for (const r of kept) changes[r.key.trim()] = r.value;
  return { attrs: applyAttrChanges(inst, def, changes), windows };
}

export function allAttributes(inst: Instance, def: Definition, initial?: AttrEdit): Promise<AttrEdit | null> {
  const start = initial ? { ...inst, attrs: initial.attrs, windows: initial.windows } : inst;
  return showModal((close: (v: AttrEdit | null) => void) => <FullBody inst={start} def={def} close={close} />);
}

function FullBody({ inst, def, close }: { inst: Instance; def: Definition; close: (v: AttrEdit | null) => void }) {
  const [rows, setRows] = useState(() => fullRows(inst, def));
  const [windows, setWindows] = useState(inst.windows.slice());
  const [all, setAll] = useState(false);
  const [focus, setFocus] = useState("InstName");
  const shown = all ? [...rows, ...POSSIBLE_KEYS.filter((k) => !rows.some((r) => same(r.key, k))).map((k): FullRow => ({ key: k, value: "", own: false }))] : rows;
  const hasNew = rows.some((r) => r.isNew);
  const type = (i: number, patch: Partial<FullRow>) => {
    const row = shown[i];
    setRows((rs) => {
      const at = rs.indexOf(row);
      const next = { ...row, ...patch, own: true };
      return at >= 0 ? rs.map((r, k) => (k === at ? next : r)) : [...rs, next];
    });
  };
  const remove = (row: FullRow) => setRows((rs) => (row.dflt === undefined
    ? rs.filter((r) => r !== row)
    : rs.map((r) => (r === row ? { key: r.key, value: r.dflt!, dflt: r.dflt, own: false } : r))));
  const ok = () => {
    if (refuseBad(inst, def, rows)) return;
    close(fullResult(inst, def, rows, windows));
  };
  const help = helpOf(focus) ?? (focus.trim() ? "A custom attribute; it doesn't change the netlist unless the symbol uses it." : "");
  const who = effectiveAttr(inst, def, "InstName") || inst.name;
  return (
    <Dialog title={`${who} — all attributes`} width={680} onClose={() => close(null)} onSubmit={ok}
      footer={<>
        <button type="button" className="vm-btn" onClick={() => setRows((rs) => [...rs, { key: "", value: "", own: true, isNew: true }])}><Plus size={14} /> Add</button>
        <label className="parts-switch"><input type="checkbox" checked={all} onChange={(e) => setAll(e.target.checked)} /> List all possible attributes</label>
        <span style={{ flex: 1 }} />
        <button type="button" className="vm-btn" onClick={() => close(null)}>Cancel</button>
        <button type="button" className="vm-btn primary" onClick={ok}>OK</button>
      </>}>
      <div className="attr-head">
        <b>{inst.name}</b>
        {def === null && <span className="parts-chip warn">symbol not found</span>}
        {def && def.source && !def.source.startsWith("builtin:") && <span className="parts-hint">{def.source}</span>}
      </div>
      <div className="attr-help">{focus && <b>{focus}</b>} {help}</div>
      <table className="attr-table">
        <thead><tr><th>Attribute</th><th>Value</th><th title="Show on schematic">Vis.</th><th /></tr></thead>
        <tbody>
          {shown.map((r, i) => {
            const win = attrWindowId(r.key);
            return (
              <tr key={i} className={r.own ? undefined : "sch-attr-inherited"}>
                <td>
                  {r.isNew ? (
                    <input className="vm-input mono" placeholder="Name" aria-label="Attribute name" autoFocus spellCheck={false} value={r.key}
                      onFocus={() => setFocus(r.key)} onChange={(e) => { type(i, { key: e.target.value }); setFocus(e.target.value); }} />
                  ) : <span title={r.own ? "Set on this part" : "From the symbol"}>{r.key}</span>}
                </td>
                <td>
                  <input className="vm-input mono" spellCheck={false} aria-label={r.key + " value"} placeholder={r.dflt} value={r.value}
                    autoFocus={!hasNew && same(r.key, "Value")} onFocus={() => setFocus(r.key)} onChange={(e) => type(i, { value: e.target.value })} />
                </td>
                <td>
                  {win !== undefined && (
                    <input type="checkbox" aria-label={"Show " + r.key} checked={isAttrWindowVisible({ ...inst, windows }, def, win)}
                      onChange={(e) => setWindows((w) => setAttrWindowVisible(inst, def, w, win, e.target.checked))} />
                  )}
                </td>
                <td>
                  {r.own && (
                    <button type="button" className="vm-btn small" aria-label={"Remove " + r.key} onClick={() => remove(r)}>
                      {r.dflt === undefined ? "Remove" : "Back to the symbol's value"}
                    </button>
                  )}
                </td>
              </tr>
            );
          })}
        </tbody>
      </table>
    </Dialog>
  );
}

export const JUST_CHOICES = ["(not visible)", "Left", "Right", "Center", "Top", "Bottom"];
export const SIZE_FACTORS = [0.625, 1, 1.5, 2, 2.5, 3.5, 5, 7];

export interface WindowChoice {
  value: string;
  just: string;
  size: number;
  vertical: boolean;
}

function effectiveWindow(inst: Instance, def: Definition, id: number): WindowRec | undefined {
  return inst.windows.find((w) => w.id === id) ?? def?.windows.find((w) => w.id === id);
}

/** The window editor's fields at the start. */
export function windowChoice(inst: Instance, def: Definition, id: number): WindowChoice {
  const w = effectiveWindow(inst, def, id);
  const visible = !!w && isAttrWindowVisible(inst, def, id);
  const vertical = !!w && /^v/i.test(w.just);
  const bare = w ? w.just.replace(/^v/i, "") : "";
  const just = visible ? JUST_CHOICES.find((c) => c.toLowerCase() === bare.toLowerCase()) ?? "Left" : "(not visible)";
  return { value: effectiveAttr(inst, def, WINDOW_ATTRS[id] ?? "#" + id), just, size: w && w.size > 0 ? w.size : 2, vertical };
}

/** The window editor's answer: the value written back, the window placed, sized and justified as chosen. */
export function windowResult(inst: Instance, def: Definition, id: number, c: WindowChoice): AttrEdit {
  const key = WINDOW_ATTRS[id] ?? "#" + id;
  const attrs = applyAttrChanges(inst, def, { [key]: c.value });
  if (c.just === "(not visible)") return { attrs, windows: setAttrWindowVisible(inst, def, inst.windows, id, false) };
  const just = (c.vertical ? "V" : "") + c.just;
  const w = effectiveWindow(inst, def, id);
  const same = w && w.just.toLowerCase() === just.toLowerCase() && w.size === c.size && isAttrWindowVisible(inst, def, id);
  if (same) return { attrs, windows: inst.windows };
  const placed: WindowRec = { id, x: w ? w.x : 36, y: w ? w.y : 0, just, size: c.size };
  return { attrs, windows: [...inst.windows.filter((x) => x.id !== id), placed] };
}

export function attributeWindowEditor(inst: Instance, def: Definition, windowId: number): Promise<AttrEdit | null> {
  return showModal((close: (v: AttrEdit | null) => void) => <WindowBody inst={inst} def={def} id={windowId} close={close} />);
}

function WindowBody({ inst, def, id, close }: { inst: Instance; def: Definition; id: number; close: (v: AttrEdit | null) => void }) {
  const [c, setC] = useState(() => windowChoice(inst, def, id));
  const key = WINDOW_ATTRS[id] ?? "#" + id;
  const ok = () => {
    if (refuseBad(inst, def, [{ key, value: c.value }])) return;
    close(windowResult(inst, def, id, c));
  };
  const help = helpOf(key);
  return (
    <Dialog title={`${effectiveAttr(inst, def, "InstName") || inst.name} — ${key}`} width={460} onClose={() => close(null)} onSubmit={ok}
      footer={<>
        <button type="button" className="vm-btn" onClick={() => close(null)}>Cancel</button>
        <button type="button" className="vm-btn primary" onClick={ok}>OK</button>
      </>}>
      <label className="vm-field">
        <span>{key}</span>
        <input className="vm-input mono" aria-label={key} autoFocus spellCheck={false} value={c.value} onChange={(e) => setC({ ...c, value: e.target.value })} />
        {help && <span className="parts-hint">{help}</span>}
      </label>
      <label className="vm-field">
        <span>Justification</span>
        <select className="vm-input" value={c.just} onChange={(e) => setC({ ...c, just: e.target.value })}>
          {JUST_CHOICES.map((j) => <option key={j} value={j}>{j}</option>)}
        </select>
      </label>
      <label className="vm-field">
        <span>Size</span>
        <select className="vm-input" value={c.size} onChange={(e) => setC({ ...c, size: Number(e.target.value) })}>
          {SIZE_FACTORS.map((f, i) => <option key={i} value={i}>{f}{i === 2 ? " (default)" : ""}</option>)}
        </select>
      </label>
      <label className="parts-switch">
        <input type="checkbox" checked={c.vertical} disabled={c.just === "(not visible)"} onChange={(e) => setC({ ...c, vertical: e.target.checked })} /> Vertical
      </label>
    </Dialog>
  );
}
