// The property panel: what is selected in the active schematic, edited in
// place, each edit one undoable change of the document.
import { useEffect, useMemo, useState, type KeyboardEvent, type ReactNode } from "react";
import { Eye, EyeOff, RotateCcw } from "lucide-react";
import { runCommand } from "../commands/dispatch";
import { notify } from "../dialogs/toasts";
import { NetlistDocument } from "../netlist/document";
import { SchematicDocument } from "../schematic/document";
import { SymbolDocument } from "../symbol/document";
import { WaveformDocument } from "../wave/document";
import { workspace } from "../documents/workspace";
import type { EditorDocument } from "../documents/document";
import { dirName } from "../host/paths";
import { tipHandlers } from "../icons/tooltip";
import {
  applyAttrChanges, attributeRows, componentKind, isAttrWindowVisible, isInstNameTaken, setAttrOnSymbols, setAttrWindowVisible, sharedAttributes, type ComponentKind, type Definition,
} from "../parts/attributes";
import { getAttr, instNameProblem, type SchematicRecord, type SymbolInst } from "../schematic/records";
import type { SchematicSession } from "../schematic/session";
import { useVersion } from "../settings/useStore";
import { valueHint } from "../units/valueText";
import { designOf, outputsOf, topSheetOf } from "../run/service";
import { generatedKind } from "../run/outputs";
import { waveModelOf } from "../wave/commands";
import { textFacts, waveformFacts, whereWritten } from "./facts";
import { ResultsCard, sheetOpValues, sheetPartResults, sheetResultsData } from "../parts/results";
import "../parts/parts.css";
import "./properties.css";

export const KIND_TITLES: Record<ComponentKind, string> = {
  res: "Resistor", cap: "Capacitor", ind: "Inductor", bead: "Ferrite bead", vsrc: "Voltage source", isrc: "Current source", diode: "Diode",
  bjt: "Bipolar transistor", mos: "MOSFET", jfet: "JFET", subckt: "Subcircuit", block: "Hierarchical block", bsrc: "Behavioural source",
  dep: "Dependent source", switch: "Switch", tline: "Transmission line", ltra: "Lossy line", generic: "Part",
};
const UNITS: Partial<Record<ComponentKind, string>> = { res: "Ω", cap: "F", ind: "H", bead: "H", vsrc: "V", isrc: "A" };
const VALUE_CLASS: Partial<Record<ComponentKind, "res" | "cap" | "ind">> = { res: "res", cap: "cap", ind: "ind", bead: "ind" };
const SIM_LINE = /^\s*\.(tran|ac|dc|op|noise|tf|four|fra|step|meas|param)\b/im;

interface FieldProps {
  label: string;
  value: string;
  tooltip?: string;
  onCommit?: (text: string) => void;
  mono?: boolean;
  multiline?: boolean;
  placeholder?: string;
  dim?: boolean;
  after?: ReactNode;
  below?: ReactNode;
}

/** The panel's one input: commits on leaving when the text changed; Escape puts the value back. */
export function Field({ label, value, tooltip, onCommit, mono, multiline, placeholder, dim, after, below }: FieldProps) {
  const [draft, setDraft] = useState(value);
  const [editing, setEditing] = useState(false);
  useEffect(() => {
    if (!editing) setDraft(value);
  }, [value, editing]);
  const commit = () => {
    setEditing(false);
    if (onCommit && draft !== value) onCommit(draft);
  };
  const onKeyDown = (e: KeyboardEvent<HTMLInputElement | HTMLTextAreaElement>) => {
    if (e.key === "Escape") {
      e.preventDefault();
      e.stopPropagation();
      setDraft(value);
      setEditing(false);
      requestAnimationFrame(() => (e.target as HTMLElement).blur());
    } else if (e.key === "Enter" && (!multiline || !e.shiftKey)) {
      e.preventDefault();
      (e.target as HTMLElement).blur();
    }
  };
  const common = {
    className: "vm-input vm-pp-input" + (mono ? " mono" : "") + (dim ? " dim" : ""),
    "aria-label": label,
    value: draft,
    placeholder,
    readOnly: !onCommit,
    onFocus: () => setEditing(true),
    onChange: (e: { target: { value: string } }) => setDraft(e.target.value),
    onBlur: commit,
    onKeyDown,
  };
  return (
    <div className="vm-pp-row">
      <label className="vm-pp-label" title={tooltip ?? label}>
        {label}
      </label>
      <div className="vm-pp-value">
        <div className="vm-pp-line">
          {multiline ? <textarea {...common} rows={Math.min(6, draft.split("\n").length + 1)} /> : <input {...common} />}
          {after}
        </div>
        {below}
      </div>
    </div>
  );
}

function Section({ title, action, children }: { title: string; action?: { label: string; tip: string; run: () => void }; children: ReactNode }) {
  return (
    <section className="vm-pp-section" aria-label={title}>
      <h4>
        <span>{title}</span>
        {action ? (
          <button type="button" className="vm-pp-action" {...tipHandlers({ title: action.tip })} onClick={action.run}>
            {action.label}
          </button>
        ) : null}
      </h4>
      {children}
    </section>
  );
}

const Facts = ({ rows }: { rows: [string, string][] }) => (
  <>
    {rows.map(([k, v]) => (
      <Field key={k} label={k} value={v} />
    ))}
  </>
);

function EyeButton({ session, inst, def, windowId }: { session: SchematicSession; inst: SymbolInst; def: Definition; windowId: number }) {
  const shown = isAttrWindowVisible(inst, def, windowId);
  return (
    <button
      type="button"
      className="vm-icon-btn"
      aria-label={shown ? "Hide on schematic" : "Show on schematic"}
      {...tipHandlers({ title: shown ? "Shown on the schematic (click to hide)" : "Hidden (click to show on the schematic)" })}
      onClick={() => {
        const v = session.schematic();
        const windows = setAttrWindowVisible(inst, def, inst.windows, windowId, !shown);
        session.commit({ ...v, symbols: v.symbols.map((s) => (s.id === inst.id ? { ...s, windows } : s)) }, shown ? "Hide attribute" : "Show attribute");
      }}
    >
      {shown ? <Eye size={13} /> : <EyeOff size={13} />}
    </button>
  );
}

function updateSymbol(session: SchematicSession, id: string, attrs: (s: SymbolInst) => SymbolInst["attrs"], label: string): void {
  const v = session.schematic();
  session.commit({ ...v, symbols: v.symbols.map((s) => (s.id === id ? { ...s, attrs: attrs(s) } : s)) }, label);
}

function OnePart({ session, inst }: { session: SchematicSession; inst: SymbolInst }) {
  const def = session.symbolDef(inst.name);
  const kind = componentKind(inst, def);
  const name = getAttr(inst.attrs, "InstName") ?? "";
  const description = def ? getAttr(def.attrs, "Description") : undefined;
  const setAttr = (key: string, text: string) => updateSymbol(session, inst.id, (s) => applyAttrChanges(s, def, { [key]: text === "" ? null : text }), `Set ${key}`);
  const pins = session.pinsOf(inst);
  const nets = session.netMap?.pinNets.get(inst.id);
  const pinNames = session.netMap?.pinNames.get(inst.id) ?? def?.pins.map((p) => getAttr((p as { attrs?: [string, string][] }).attrs ?? [], "PinName") ?? "") ?? [];
  return (
    <>
      <Section title={KIND_TITLES[kind]} action={{ label: "Edit…", tip: "Open the component editor (right-click)", run: () => session.editSymbol(inst.id, false) }}>
        <Field
          label="Name"
          value={name}
          onCommit={(text) => {
            const t = text.trim();
            if (!t) return;
            const bad = instNameProblem(t);
            if (bad) {
              notify(bad, { kind: "warn" });
              return;
            }
            if (isInstNameTaken(session.schematic(), inst.id, t)) {
              notify(`Another part is already called ${t}.`, { kind: "warn" });
              return;
            }
            updateSymbol(session, inst.id, (s) => applyAttrChanges(s, def, { InstName: t }), "Rename part");
          }}
          after={<EyeButton session={session} inst={inst} def={def} windowId={0} />}
        />
        <Field label="Symbol" value={inst.name} dim />
        {description ? <Field label="Description" value={description} /> : null}
      </Section>
      <Section title="Attributes" action={{ label: "All…", tip: "All attributes (Ctrl+right-click)", run: () => session.editSymbol(inst.id, true) }}>
        {attributeRows(inst, def).map((row) => {
          const unit = UNITS[kind];
          const hint = row.key.toLowerCase() === "value" && unit !== undefined ? valueHint(row.effective, unit, VALUE_CLASS[kind] ?? "other") : null;
          return (
            <Field
              key={row.key}
              label={row.key}
              value={row.own}
              placeholder={row.dflt}
              dim={!row.own}
              tooltip={row.dflt !== undefined ? `${row.key} (symbol default: ${row.dflt || "empty"})` : row.key}
              onCommit={row.readOnly ? undefined : (text) => setAttr(row.key, text)}
              after={
                <>
                  {row.own && row.dflt !== undefined && row.own !== row.dflt ? (
                    <button type="button" className="vm-icon-btn" aria-label={`Reset ${row.key}`} {...tipHandlers({ title: `Back to the symbol's value: ${row.dflt}` })} onClick={() => setAttr(row.key, "")}>
                      <RotateCcw size={12} />
                    </button>
                  ) : null}
                  {row.windowId !== undefined ? <EyeButton session={session} inst={inst} def={def} windowId={row.windowId} /> : null}
                </>
              }
              below={
                hint && (hint.text || hint.warning) ? (
                  <div className={"vm-pp-hint" + (hint.warning ? " warn" : "")}>
                    {hint.warning ?? hint.text}
                    {hint.fix ? (
                      <button type="button" className="vm-pp-action" onClick={() => setAttr("Value", hint.fix!)}>
                        Use {hint.fix}
                      </button>
                    ) : null}
                  </div>
                ) : null
              }
            />
          );
        })}
      </Section>
      <PartResultsCard session={session} id={inst.id} />
      <Section title="Pins">
        {pins.length ? (
          pins.map((_, i) => <Field key={i} label={pinNames[i] || String(i + 1)} value={nets ? (nets[i] ?? "") : "…"} />)
        ) : (
          <p className="vm-pp-note">No pins.</p>
        )}
      </Section>
    </>
  );
}

/** The last run's figures for the part, with Plot links; nothing before a run. */
function PartResultsCard({ session, id }: { session: SchematicSession; id: string }) {
  const data = sheetResultsData.of(session);
  const values = sheetOpValues.get(session);
  const load = useMemo(() => sheetPartResults(session, id), [session, id, data, values]);
  return load ? <ResultsCard load={load} /> : null;
}

/** The selected parts in the order they were selected, each once. */
function selectedParts(v: SchematicRecord, sel: { kind: string; id: string }[]): SymbolInst[] {
  const ids = new Set(sel.filter((e) => e.kind === "symbol").map((e) => e.id));
  if (!ids.size) return [];
  const byId = new Map(v.symbols.filter((s) => ids.has(s.id)).map((s) => [s.id, s] as const));
  return [...ids].map((id) => byId.get(id)).filter((s): s is SymbolInst => !!s);
}

function ManyParts({ session, parts }: { session: SchematicSession; parts: SymbolInst[] }) {
  const defOf = (s: SymbolInst) => session.symbolDef(s.name);
  const shared = useMemo(() => sharedAttributes(parts.map((p) => ({ instance: p, definition: defOf(p) }))), [parts, session.symbols.version]);
  return (
    <Section title={`${parts.length} parts selected`}>
      <Field label="Kind" value={shared.kind ? KIND_TITLES[shared.kind] : "Mixed"} />
      {shared.keys.map(([k, value]) => {
        const same = value !== null;
        return (
          <Field
            key={k}
            label={k}
            value={value ?? ""}
            placeholder={same ? undefined : "—"}
            tooltip={same ? k : "The selected parts differ; typing a value sets it on all of them"}
            onCommit={(text) => session.commit(setAttrOnSymbols(session.schematic(), parts.map((p) => p.id), defOf, k, text), `Set ${k}`)}
          />
        );
      })}
      <p className="vm-pp-note">Changes apply to every selected part as one undo step.</p>
    </Section>
  );
}

function replaceItem<K extends "flags" | "texts">(v: SchematicRecord, key: K, id: string, patch: Partial<SchematicRecord[K][number]>): SchematicRecord {
  return { ...v, [key]: (v[key] as { id: string }[]).map((x) => (x.id === id ? { ...x, ...patch } : x)) };
}

function NothingSelected({ doc, session }: { doc: SchematicDocument; session: SchematicSession }) {
  const v = session.schematic();
  // Every net but ground, named by a label or by the netlister.
  const map = session.netMap;
  const nets = map ? new Set([...map.itemNet.values(), ...[...map.pinNets.values()].flat()].filter((n) => n && n !== "0")).size : null;
  return (
    <>
      <Section title="Document">
        <Facts rows={[["File", doc.title], ["Folder", doc.path ? dirName(doc.path) : "Not saved yet"], ["Parts", String(v.symbols.length)], ["Nets", nets === null ? "…" : String(nets)], ["Wires", String(v.wires.length)]]} />
      </Section>
      <SimulationCommands top={topSheetOf(doc)} below={!!doc.block} />
    </>
  );
}

/** The simulated sheet's commands: a block's view shows those of the sheet at the top, since its own sheet runs as part of that one. */
function SimulationCommands({ top, below }: { top: SchematicDocument; below: boolean }) {
  const session = top.session;
  useVersion(session.repaintRequested);
  const sims = session.schematic().texts.filter((t) => t.kind === "directive" && SIM_LINE.test(t.text));
  const configure = () => {
    if (!below) return runCommand("sch.configureAnalysis");
    workspace.activate(top.id);
    setTimeout(() => runCommand("sch.configureAnalysis"), 0);
  };
  return (
    <Section title="Simulation commands" action={{ label: "Configure…", tip: below ? `Configure the analysis of ${top.title}` : "Configure the analysis", run: configure }}>
      {below ? <p className="vm-pp-note">{`From the top sheet, ${top.title}; this block's sheet runs as part of it.`}</p> : null}
      {sims.length ? (
        sims.map((t, i) => <Field key={t.id} label={i === 0 ? "Directive" : ""} value={t.text} mono multiline onCommit={(text) => session.commit(replaceItem(session.schematic(), "texts", t.id, { text }), "Edit directive")} />)
      ) : (
        <p className="vm-pp-note">No analysis yet. Use Configure… to add .tran, .ac, .dc or .op.</p>
      )}
    </Section>
  );
}

function SchematicProperties({ doc }: { doc: SchematicDocument }) {
  const session = doc.session;
  useVersion(session.repaintRequested);
  const [, setNets] = useState(0);
  const v = session.schematic();
  useEffect(() => {
    let live = true;
    if (!session.netMap) void session.fetchNetMap().then(() => live && setNets((n) => n + 1));
    return () => {
      live = false;
    };
  }, [session, v]);
  // Made again only when the selection or the sheet changes: after a select-all of a big sheet the panel still draws with every frame.
  const { sel, parts } = useMemo(() => {
    const sel = session.editor.selection();
    return { sel, parts: selectedParts(v, sel) };
  }, [v, session.editor.selectedSet()]);
  if (parts.length > 1) return <ManyParts session={session} parts={parts} />;
  if (parts.length === 1) return <OnePart key={parts[0].id} session={session} inst={parts[0]} />;
  const one = sel.length ? sel[0] : null;
  if (one?.kind === "flag") {
    const f = v.flags.find((x) => x.id === one.id);
    if (f)
      return (
        <Section title={f.name === "0" ? "Ground" : "Net label"}>
          <Field label="Net" value={f.name} onCommit={(t) => t.trim() && session.commit(replaceItem(session.schematic(), "flags", f.id, { name: t.trim() }), "Rename net")} />
          <Field label="Position" value={`${f.x}, ${f.y}`} />
        </Section>
      );
  }
  if (one?.kind === "text") {
    const t = v.texts.find((x) => x.id === one.id);
    if (t)
      return (
        <Section title={t.kind === "directive" ? "SPICE directive" : "Comment"}>
          <Field label="Text" value={t.text} multiline mono={t.kind === "directive"} onCommit={(text) => session.commit(replaceItem(session.schematic(), "texts", t.id, { text }), "Edit text")} />
          <Field label="Kind" value={t.kind === "directive" ? "Directive (!)" : "Comment (;)"} />
        </Section>
      );
  }
  if (one?.kind === "wire") {
    const w = v.wires.find((x) => x.id === one.id);
    if (w) {
      const net = session.netMap?.itemNet.get(w.id);
      return (
        <Section title="Wire">
          <Facts rows={[["Net", net ?? "…"], ["From", `${w.x1}, ${w.y1}`], ["To", `${w.x2}, ${w.y2}`]]} />
        </Section>
      );
    }
  }
  return <NothingSelected doc={doc} session={session} />;
}

function WaveformFacts({ doc }: { doc: WaveformDocument }) {
  const m = waveModelOf(doc);
  useVersion(m.view);
  return (
    <Section title="Waveform">
      <Facts rows={waveformFacts(doc.title, m.ds, m.state.panes)} />
    </Section>
  );
}

function TextFacts({ doc }: { doc: NetlistDocument }) {
  const lines = (doc.summary() as { lines?: number }).lines;
  const design = designOf(doc);
  const source = design && design !== doc ? design : null;
  const where = doc.readOnly ? whereWritten(generatedKind(doc.title), doc.path, source?.path ?? null, outputsOf(doc)?.netlistPath ?? null) : null;
  return (
    <Section title={doc.readOnly ? "Text (read-only)" : "Netlist"}>
      <Facts rows={textFacts({ title: doc.title, readOnly: !!doc.readOnly, path: doc.path, source: source?.title ?? null, where, lines: typeof lines === "number" ? lines : null })} />
    </Section>
  );
}

function OtherDocument({ doc }: { doc: EditorDocument }) {
  if (doc instanceof WaveformDocument) return <WaveformFacts doc={doc} />;
  if (doc instanceof NetlistDocument) return <TextFacts doc={doc} />;
  return (
    <Section title="Document">
      <Field label="File" value={doc.title} />
    </Section>
  );
}

export function PropertyPanel() {
  useVersion(workspace.changed);
  const doc = workspace.activeDoc();
  if (!doc) return <p className="vm-pp-note vm-pp-none">None</p>;
  return (
    <div className="vm-pp" key={doc.id}>
      {doc instanceof SchematicDocument && !(doc instanceof SymbolDocument) ? <SchematicProperties doc={doc} /> : <OtherDocument doc={doc} />}
    </div>
  );
}
