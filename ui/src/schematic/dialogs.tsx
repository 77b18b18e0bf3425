// Dialogs of the schematic document: net names, texts and attribute
// windows. Single-line fields refuse line breaks.
import { type ReactElement, useState } from "react";
import { Dialog, showModal } from "../dialogs/modal";
import type { TextFieldProps } from "../dialogs/textField";
import { notify } from "../dialogs/toasts";
import { type SymbolDef, type SymbolInst, getAttr, singleLineProblem, WINDOW_ATTRS } from "./records";

export type NetKind = "ground" | "com" | "label" | "In" | "Out" | "BiDir";
export const NET_KINDS: [NetKind, string][] = [
  ["ground", "Ground (0)"], ["com", "COM (common)"], ["label", "Net label"], ["In", "Port: input"], ["Out", "Port: output"], ["BiDir", "Port: bidirectional"],
];

function KindPreview({ kind }: { kind: NetKind }) {
  const s = { stroke: "currentColor", fill: "none", strokeWidth: 1.4 };
  return (
    <svg width={28} height={20} viewBox="0 0 28 20" aria-hidden="true">
      {kind === "ground" ? <path d="M14 2v6M4 8h20L14 18z" {...s} /> : null}
      {kind === "com" ? <path d="M14 2v15M9 12l5 5 5-5" {...s} /> : null}
      {kind === "label" ? <><rect x={11} y={12} width={6} height={6} {...s} /><text x={14} y={9} fontSize={8} textAnchor="middle" fill="currentColor">N1</text></> : null}
      {kind === "In" ? <path d="M2 10h4l5-6h15v12H11z" {...s} /> : null}
      {kind === "Out" ? <path d="M2 4h17l6 6-6 6H2z" {...s} /> : null}
      {kind === "BiDir" ? <path d="M2 10l5-6h14l5 6-5 6H7z" {...s} /> : null}
    </svg>
  );
}

/** The answer of the net name dialog for a kind and typed name, or null when OK does nothing. */
export function netNameAnswer(kind: NetKind, name: string): { name: string; kind: NetKind } | null {
  if (kind === "ground") return { name: "0", kind };
  if (kind === "com") return { name: "COM", kind };
  const t = name.trim();
  if (!t || singleLineProblem(name)) return null;
  return { name: t, kind };
}

export function openNetNameDialog(initial: { name: string; kind: NetKind } = { name: "", kind: "label" }): Promise<{ name: string; kind: NetKind } | null> {
  return showModal((close: (v: { name: string; kind: NetKind } | null) => void) => <NetNameBody initial={initial} close={close} />);
}
function NetNameBody({ initial, close }: { initial: { name: string; kind: NetKind }; close: (v: { name: string; kind: NetKind } | null) => void }) {
  const [name, setName] = useState(initial.name);
  const [kind, setKind] = useState<NetKind>(initial.kind);
  const fixed = kind === "ground" || kind === "com";
  const ok = () => {
    if (singleLineProblem(name) && !fixed) {
      notify("A line break can't go into a net name.", { kind: "warn" });
      return;
    }
    const a = netNameAnswer(kind, name);
    if (a) close(a);
  };
  return (
    <Dialog title="Net name" width={380} onClose={() => close(null)} onSubmit={ok}
      footer={<><button type="button" className="vm-btn" onClick={() => close(null)}>Cancel</button><button type="button" className="vm-btn primary" onClick={ok}>OK</button></>}>
      <label className="vm-field">
        <span>Name</span>
        <input className="vm-input" autoFocus disabled={fixed} value={fixed ? (kind === "ground" ? "0" : "COM") : name} onChange={(e) => setName(e.target.value)} />
      </label>
      <div role="radiogroup" aria-label="Label type" className="sch-kinds">
        {NET_KINDS.map(([k, label]) => (
          <label key={k} className="vm-radio">
            <input type="radio" name="sch-net-kind" checked={kind === k} onChange={() => setKind(k)} />
            <KindPreview kind={k} /> {label}
          </label>
        ))}
      </div>
    </Dialog>
  );
}

export interface TextAnswer {
  text: string;
  kind: "comment" | "directive";
  size: number;
  just: string;
}
const SIZE_NAMES = ["0.625x", "1.0x", "1.5x (default)", "2.0x", "2.5x", "3.5x", "5.0x", "7.0x"];
const BASES = ["Left", "Center", "Right", "Top", "Bottom"];

/** Reads a stored justification into the dialog's choice and vertical flag. */
export function readTextJust(j: string): { base: string; vertical: boolean; hidden: boolean } {
  if (/^in/i.test(j)) return { base: "Left", vertical: false, hidden: true };
  const vertical = /^v/i.test(j);
  const rest = vertical ? j.slice(1) : j;
  return { base: BASES.find((b) => b.toLowerCase() === rest.toLowerCase()) ?? "Left", vertical, hidden: false };
}

/** Names a directive field completes: the sheet's parameters, nets (with instance names) and models. */
export interface TextAssist {
  params: string[];
  nets: string[];
  models: string[];
}

/** A plain text area, until the shell hands in the netlist editor's SPICE field (app/sheetFlows.ts). */
function PlainTextField(p: TextFieldProps) {
  return (
    <textarea className="vm-input" aria-label={p.label} rows={p.rows} value={p.value} placeholder={p.placeholder} autoFocus={p.autoFocus}
      onChange={(e) => p.onChange(e.target.value)}
      onKeyDown={(e) => {
        if (p.enterSubmits && p.onSubmit && e.key === "Enter" && !e.shiftKey) {
          e.preventDefault();
          p.onSubmit();
        }
      }} />
  );
}

export const textDialogField: { Field: (p: TextFieldProps) => ReactElement } = { Field: PlainTextField };

export function openTextDialog(title: string, initial: TextAnswer, full = true, assist?: TextAssist): Promise<TextAnswer | null> {
  return showModal((close: (v: TextAnswer | null) => void) => <TextBody title={title} initial={initial} full={full} assist={assist} close={close} />);
}
function TextBody({ title, initial, full, assist, close }: { title: string; initial: TextAnswer; full: boolean; assist?: TextAssist; close: (v: TextAnswer | null) => void }) {
  const [text, setText] = useState(initial.text);
  const [kind, setKind] = useState(initial.kind);
  const [size, setSize] = useState(initial.size);
  const j0 = readTextJust(initial.just);
  const [base, setBase] = useState(j0.hidden ? "(not visible)" : j0.base);
  const [vertical, setVertical] = useState(j0.vertical);
  const ok = () => {
    const just = base === "(not visible)" ? "Invisible" : (vertical ? "V" : "") + base;
    close({ text, kind, size, just });
  };
  return (
    <Dialog title={title} width={560} onClose={() => close(null)} onSubmit={ok}
      footer={<><span className="vm-dialog-hint">Enter to accept · Shift+Enter for a new line</span><button type="button" className="vm-btn" onClick={() => close(null)}>Cancel</button><button type="button" className="vm-btn primary" onClick={ok}>OK</button></>}>
      <div role="radiogroup" aria-label="Text type" className="sch-kinds">
        <label className="vm-radio"><input type="radio" checked={kind === "comment"} onChange={() => setKind("comment")} /> Comment</label>
        <label className="vm-radio"><input type="radio" checked={kind === "directive"} onChange={() => setKind("directive")} /> SPICE directive</label>
      </div>
      <textDialogField.Field value={text} kind={kind} onChange={setText} onSubmit={ok} enterSubmits autoFocus rows={6} label="Text"
        placeholder={kind === "directive" ? ".tran 1m" : "Notes…"}
        providers={assist && { params: () => assist.params, nets: () => assist.nets, models: () => assist.models }} />
      {full ? (
        <div className="sch-text-options">
          <label className="vm-field"><span>Size</span>
            <select className="vm-input" value={size} onChange={(e) => setSize(Number(e.target.value))}>{SIZE_NAMES.map((n, i) => <option key={i} value={i}>{n}</option>)}</select>
          </label>
          <label className="vm-field"><span>Justification</span>
            <select className="vm-input" value={base} onChange={(e) => setBase(e.target.value)}>{[...BASES, "(not visible)"].map((b) => <option key={b}>{b}</option>)}</select>
          </label>
          <label className="vm-check"><input type="checkbox" checked={vertical} disabled={base === "(not visible)"} onChange={(e) => setVertical(e.target.checked)} /> Vertical text</label>
        </div>
      ) : null}
    </Dialog>
  );
}

export const OFFERED_WINDOWS: [number, string][] = [[0, "Name (InstName)"], [3, "Value"], [123, "Value2"], [38, "SpiceModel"], [39, "SpiceLine"], [40, "SpiceLine2"]];

/** Rows of the attribute window dialog and the preselected window. */
export function attributeWindowRows(inst: SymbolInst, def: SymbolDef | null | undefined) {
  const rows = OFFERED_WINDOWS.map(([id, label]) => {
    const key = WINDOW_ATTRS[id];
    const value = getAttr(inst.attrs, key) ?? (def ? getAttr(def.attrs, key) : undefined);
    const w = inst.windows.find((x) => x.id === id) ?? def?.windows.find((x) => x.id === id);
    const shown = !!w && w.size > 0 && !/^in/i.test(w.just);
    return { id, label, value, shown };
  });
  const pre = rows.find((r) => !r.shown && r.value) ?? rows[0];
  return { rows, preselected: pre.id };
}

export function openAttributeWindowDialog(inst: SymbolInst, def: SymbolDef | null | undefined): Promise<number | null> {
  const { rows, preselected } = attributeWindowRows(inst, def);
  return showModal((close: (v: number | null) => void) => <AttrWindowBody inst={inst} rows={rows} pre={preselected} close={close} />);
}
function AttrWindowBody({ inst, rows, pre, close }: { inst: SymbolInst; rows: ReturnType<typeof attributeWindowRows>["rows"]; pre: number; close: (v: number | null) => void }) {
  const [pick, setPick] = useState(pre);
  const who = getAttr(inst.attrs, "InstName") ?? inst.name;
  return (
    <Dialog title="Show attribute" width={400} onClose={() => close(null)} onSubmit={() => close(pick)}
      footer={<><button type="button" className="vm-btn" onClick={() => close(null)}>Cancel</button><button type="button" className="vm-btn primary" onClick={() => close(pick)}>Place</button></>}>
      <p className="vm-dialog-message">Choose an attribute of {who}, then click where its text should go.</p>
      <div role="radiogroup" aria-label="Attribute">
        {rows.map((r) => (
          <label key={r.id} className="vm-radio">
            <input type="radio" checked={pick === r.id} onChange={() => setPick(r.id)} /> {r.label}: {r.value || "(empty)"}{r.shown ? " · shown" : ""}
          </label>
        ))}
      </div>
    </Dialog>
  );
}

