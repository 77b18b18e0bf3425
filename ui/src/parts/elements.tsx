// Small forms for the value of the remaining SPICE elements: behavioural
// sources, controlled sources, switches and transmission lines. A value the
// form can't read is edited as raw text and kept as written.
import { useMemo, useState } from "react";
import { showModal } from "../dialogs/modal";
import type { SymbolInst } from "../schematic/records";
import { componentKind, type Definition, effectiveAttr, formatParamList, parseParamList, prefixOf } from "./attributes";
import { type ComponentResult, ComponentFrame, ShowSwitch, useInstanceState, ValueField } from "./fields";
import { type ResultsSource } from "./results";

export interface ElementField {
  key: string;
  label: string;
  unit?: string;
  placeholder?: string;
  options?: [string, string][];
  wide?: boolean;
}

export interface ElementForm {
  id: "bsrc" | "eg" | "fh" | "switch" | "tline" | "ltra";
  title: string;
  fields: ElementField[];
  help: string;
  read(value: string): Record<string, string> | null;
  write(f: Record<string, string>): string;
}

const numOrBrace = (t: string) => /^\{[\s\S]*\}$/.test(t) || /^[+-]?(\d|\.\d)/.test(t);

export function elementForm(inst: Pick<SymbolInst, "name" | "attrs" | "windows">, def: Definition): ElementForm | null {
  const kind = componentKind(inst, def);
  const letter = prefixOf(inst, def).toUpperCase()[0] ?? "";
  if (kind === "bsrc") {
    return {
      id: "bsrc", title: "Behavioural source", help: "Any expression of node voltages, device currents, time and parameters.",
      fields: [
        { key: "type", label: "Output", options: [["V", "Voltage (V=…)"], ["I", "Current (I=…)"], ["R", "Resistance (R=…)"]] },
        { key: "expr", label: "Expression", placeholder: "V(in)*2", wide: true },
      ],
      read: (v) => {
        const m = /^\s*([VIR])\s*=([\s\S]*)$/i.exec(v);
        if (!m) return null;
        const expr = m[2].trim();
        return { type: m[1].toUpperCase(), expr: expr === "F(...)" ? "" : expr };
      },
      write: (f) => `${f.type}=${f.expr.trim() || "F(...)"}`,
    };
  }
  if (kind === "dep" && (letter === "E" || letter === "G")) {
    const pins = def ? def.pins.length : 4;
    return {
      id: "eg", title: letter === "E" ? "Voltage-controlled voltage source" : "Voltage-controlled current source",
      help: pins >= 4 ? "The output is the gain times V(P, N) at the control pins." : "Control by expression: use the attribute table.",
      fields: [{ key: "gain", label: letter === "E" ? "Gain" : "Transconductance", unit: letter === "E" ? "V/V" : "A/V", placeholder: "1" }],
      read: (v) => {
        const t = v.trim();
        if (t === "" || t.toUpperCase() === letter) return { gain: "" };
        return numOrBrace(t) && !/\s/.test(t) ? { gain: t } : null;
      },
      write: (f) => f.gain.trim() || letter,
    };
  }
  if (kind === "dep" && (letter === "F" || letter === "H")) {
    return {
      id: "fh", title: letter === "F" ? "Current-controlled current source" : "Current-controlled voltage source",
      help: "The output follows the current through the named voltage source.",
      fields: [
        { key: "src", label: "Controlling voltage source", placeholder: "V1" },
        { key: "gain", label: letter === "F" ? "Current gain" : "Transresistance", unit: letter === "F" ? "A/A" : "V/A", placeholder: "1" },
      ],
      read: (v) => {
        const t = v.trim();
        if (t === "" || t.toUpperCase() === letter) return { src: "", gain: "" };
        const w = t.split(/\s+/);
        return w.length === 2 ? { src: w[0], gain: w[1] } : null;
      },
      write: (f) => (f.src.trim() ? `${f.src.trim()} ${f.gain.trim() || "1"}` : letter),
    };
  }
  if (kind === "switch") {
    const cs = letter === "W";
    return {
      id: "switch", title: cs ? "Current-controlled switch" : "Voltage-controlled switch",
      help: `Define the model with .model <name> ${cs ? "CSW" : "SW"}(Ron=… Roff=… Vt=… Vh=…).`,
      fields: [
        { key: "model", label: "Model", placeholder: cs ? "CSW" : "SW" },
        { key: "init", label: "Initial state", options: [["", "From the control"], ["on", "On"], ["off", "Off"]] },
      ],
      read: (v) => {
        const w = v.trim().split(/\s+/).filter(Boolean);
        if (w.length > 2 || (w[1] !== undefined && !/^(on|off)$/i.test(w[1]))) return null;
        return { model: w[0] ?? "", init: (w[1] ?? "").toLowerCase() };
      },
      write: (f) => [f.model.trim(), f.init].filter(Boolean).join(" "),
    };
  }
  if (kind === "tline") {
    return {
      id: "tline", title: "Lossless transmission line", help: "An ideal line: the delay and characteristic impedance.",
      fields: [{ key: "Td", label: "Delay (Td)", unit: "s", placeholder: "50n" }, { key: "Z0", label: "Impedance (Z0)", unit: "Ω", placeholder: "50" }],
      read: (v) => {
        const t = parseParamList(v);
        if (t.extra.length) return null;
        const get = (k: string) => t.params.find(([n]) => n.toLowerCase() === k.toLowerCase())?.[1] ?? "";
        if (t.params.some(([n]) => !/^(td|z0)$/i.test(n))) return null;
        return { Td: get("Td"), Z0: get("Z0") };
      },
      write: (f) => formatParamList({ params: [["Td", f.Td], ["Z0", f.Z0]], extra: [] }),
    };
  }
  if (kind === "ltra") {
    return {
      id: "ltra", title: "Lossy transmission line", help: "Define the model with .model <name> LTRA(len=… R=… L=… G=… C=…).",
      fields: [{ key: "model", label: "Model", placeholder: "LTRA" }],
      read: (v) => ({ model: v.trim() }),
      write: (f) => f.model.trim(),
    };
  }
  return null;
}

export function openElementDialog(inst: SymbolInst, def: Definition, form: ElementForm, ctx: ResultsSource & { all?: boolean } = {}): Promise<ComponentResult | null> {
  return showModal((close: (v: ComponentResult | null) => void) => <ElementBody inst={inst} def={def} form={form} ctx={ctx} close={close} />);
}

function ElementBody({ inst, def, form, ctx, close }: { inst: SymbolInst; def: Definition; form: ElementForm; ctx: ResultsSource & { all?: boolean }; close: (v: ComponentResult | null) => void }) {
  const state = useInstanceState(inst, def);
  const first = useMemo(() => ({ value: effectiveAttr(inst, def, "Value"), line: effectiveAttr(inst, def, "SpiceLine") }), [inst, def]);
  const read = useMemo(() => form.read(first.value), [form, first]);
  const [fields, setFields] = useState<Record<string, string> | null>(read);
  const [raw, setRaw] = useState(first.value);
  const [line, setLine] = useState(first.line);
  const value = fields ? (JSON.stringify(fields) === JSON.stringify(read) ? first.value : form.write(fields)) : raw;
  const finish = (all: boolean) => {
    const changes: Record<string, string | null> = {};
    if (value.trim() !== first.value) changes.Value = value.trim();
    if (line.trim() !== first.line) changes.SpiceLine = line.trim();
    const r = state.finish(changes, all);
    if (typeof r === "string") return;
    close(r);
  };
  return (
    <ComponentFrame title={form.title} inst={inst} def={def} state={state} width={600} results={ctx.results}
      onOk={() => finish(false)} onAll={ctx.all ? () => finish(true) : undefined} onCancel={() => close(null)}>
      {fields ? (
        <div className="parts-grid">
          {form.fields.map((f) => f.options ? (
            <label key={f.key} className="vm-field"><span>{f.label}</span>
              <select className="vm-input" aria-label={f.label} value={fields[f.key]} onChange={(e) => setFields({ ...fields, [f.key]: e.target.value })}>
                {f.options.map(([v, l]) => <option key={v} value={v}>{l}</option>)}
              </select>
            </label>
          ) : (
            <ValueField key={f.key} label={f.label} unit={f.unit ?? ""} placeholder={f.placeholder} value={fields[f.key]} wide={f.wide}
              numeric={!!f.unit} change={(v) => setFields({ ...fields, [f.key]: v })} />
          ))}
        </div>
      ) : (
        <ValueField label="Value" unit="" numeric={false} value={raw} change={setRaw} hint="This form isn't modelled by the editor; it is kept as written." autoFocus />
      )}
      <div className="parts-note">{form.help}</div>
      <div className="parts-result">
        <code title="Value attribute">{value || "(empty)"}</code>
        <ShowSwitch on={state.shown(3)} change={(v) => state.show(3, v)} />
      </div>
      <ValueField label="Other parameters (SpiceLine)" unit="" numeric={false} value={line} change={setLine} />
      <ShowSwitch on={state.shown(39)} change={(v) => state.show(39, v)} />
    </ComponentFrame>
  );
}
