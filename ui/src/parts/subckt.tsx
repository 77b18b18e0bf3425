// The dialog of subcircuit parts and hierarchical blocks: the subcircuit's
// name checked against the scanned libraries (its pins and declared
// parameters), the model file or Value2, and the parameter lists edited
// against the declared defaults. A symbol that fixes its subcircuit is shown
// read-only.
import { useEffect, useMemo, useState } from "react";
import { showModal } from "../dialogs/modal";
import { engine, engineApi } from "../host/host";
import { includedLibraries } from "../schematic/parts";
import { getAttr, type SchematicRecord, schematicFromDoc, type SymbolInst } from "../schematic/records";
import { libraryConfig } from "../settings/settings";
import {
  attributeRule, attrWindowId, type AttrRule, componentKind, type Definition, effectiveAttr, formatParamList, nameAttribute, type ParamTable,
  paramTableAttributes, parseParamList,
} from "./attributes";
import { type ComponentResult, ComponentFrame, ShowSwitch, useInstanceState, ValueField } from "./fields";
import { type ResultsSource } from "./results";

export interface DeclaredParam {
  name: string;
  default: string;
  description: string;
}
export interface ScannedSubckt {
  name: string;
  pins: string[];
  params: DeclaredParam[];
  description: string;
  file: string;
  bundled: boolean;
}
export interface ScanResult {
  files: string[];
  subckts: ScannedSubckt[];
  error: string | null;
  bundledKnown: boolean;
}

export interface SubcktContext extends ResultsSource {
  sch?: SchematicRecord;
  schematicDir?: string | null;
  all?: boolean;
  blockSheet?: () => Promise<string | null>;
  openSheet?: () => void;
  openSymbol?: () => void;
}

const fileOf = (p: string) => p.split(/[\\/]/).pop() ?? p;

/** The subcircuits of one `library_scan` answer, in order. */
export function subcktsOfScan(answer: unknown, bundled: boolean): { subckts: ScannedSubckt[]; errors: string[]; files: string[] } {
  const out: ScannedSubckt[] = [];
  const errors: string[] = [];
  const files: string[] = [];
  for (const a of Array.isArray(answer) ? (answer as Record<string, unknown>[]) : []) {
    const file = String(a.file ?? a.path ?? "");
    if (typeof a.error === "string" && a.error) {
      errors.push(a.error);
      continue;
    }
    files.push(fileOf(String(a.path ?? file)));
    for (const s of Array.isArray(a.subckts) ? (a.subckts as Record<string, unknown>[]) : []) {
      out.push({
        name: String(s.name ?? ""),
        pins: Array.isArray(s.pins) ? s.pins.map(String) : [],
        params: (Array.isArray(s.params) ? (s.params as Record<string, unknown>[]) : []).map((p) => ({
          name: String(p.name ?? ""), default: String(p.default ?? ""), description: String(p.description ?? ""),
        })),
        description: String(s.description ?? ""),
        file: fileOf(String(a.path ?? file)),
        bundled,
      });
    }
  }
  return { subckts: out, errors, files };
}

/** The libraries a part's subcircuit is looked up in, scanned; failing files drop out with their error kept. */
export async function scanLibraries(files: string[], withBundled: boolean, dir: string | null, call: typeof engine = engine): Promise<ScanResult> {
  const lib = libraryConfig();
  const parts = [];
  let bundledKnown = false;
  if (files.length) {
    try {
      parts.push(subcktsOfScan(await call("library_scan", { files, schematicDir: dir, ...lib }), false));
    } catch (e) {
      parts.push({ subckts: [], errors: [e instanceof Error ? e.message : String(e)], files: [] });
    }
  }
  if (withBundled) {
    try {
      const b = subcktsOfScan(await call("library_scan", { files: [], schematicDir: null, bundled: true, ...lib }), true);
      bundledKnown = b.files.length > 0;
      parts.push(b);
    } catch {
      // Without the shipped libraries only the sheet's own are offered.
    }
  }
  return {
    files: parts.flatMap((p) => p.files),
    subckts: parts.flatMap((p) => p.subckts),
    error: parts.flatMap((p) => p.errors)[0] ?? null,
    bundledKnown,
  };
}

/** The `.param` definitions of a sheet's directives, as declared parameters of its block. */
export function sheetParams(sch: SchematicRecord): DeclaredParam[] {
  const out: DeclaredParam[] = [];
  for (const t of sch.texts) {
    if (t.kind !== "directive") continue;
    for (const line of t.text.split(/\r?\n/)) {
      const m = /^\s*\.params?\s+(.*)$/i.exec(line.replace(/;.*$/, ""));
      if (!m) continue;
      for (const [k, v] of parseParamList(m[1]).params) {
        if (!out.some((p) => p.name.toLowerCase() === k.toLowerCase())) out.push({ name: k, default: v, description: "from the block's sheet" });
      }
    }
  }
  return out;
}

/** The line under the name field; `ownFiles` counts the part's own libraries (not the shipped ones). */
export function subcktHint(chosen: ScannedSubckt | undefined, scan: ScanResult | null, ownFiles: number): string {
  if (!scan) return "Reading the library…";
  if (chosen) {
    const where = chosen.bundled ? `Velmora bundled model (library/sub/${chosen.file}), used when no .lib defines it` : `Defined in ${chosen.file}`;
    return where + (chosen.pins.length ? " · pins " + chosen.pins.join(" ") : "") + (chosen.description ? " · " + chosen.description : "");
  }
  if (!ownFiles) return scan.bundledKnown ? "Not a bundled model: add a .lib or .inc directive that defines it" : "Add a .lib or .inc directive to list subcircuits";
  const names = new Set(scan.subckts.map((s) => s.name.toLowerCase()));
  if (names.size) return `${names.size} subcircuits in ${scan.files.join(", ")}`;
  return scan.error ?? "No subcircuits found";
}

export function openSubcircuitDialog(inst: SymbolInst, def: Definition, ctx: SubcktContext = {}, call: typeof engine = engine): Promise<ComponentResult | null> {
  return showModal((close: (v: ComponentResult | null) => void) => <SubcktBody inst={inst} def={def} ctx={ctx} call={call} close={close} />);
}

interface Lists {
  [attr: string]: ParamTable;
}

function SubcktBody({ inst, def, ctx, call, close }: { inst: SymbolInst; def: Definition; ctx: SubcktContext; call: typeof engine; close: (v: ComponentResult | null) => void }) {
  const block = componentKind(inst, def) === "block";
  const rule: AttrRule = block ? "value" : attributeRule(inst, def);
  const nameAttr = block ? "Value" : nameAttribute(inst, def, rule);
  const listAttrs = block ? ["SpiceLine"] : paramTableAttributes(rule);
  const state = useInstanceState(inst, def);
  const first = useMemo(() => {
    const lists: Lists = {};
    for (const a of listAttrs) lists[a] = parseParamList(effectiveAttr(inst, def, a));
    return { name: effectiveAttr(inst, def, nameAttr), modelFile: effectiveAttr(inst, def, "ModelFile"), value: effectiveAttr(inst, def, "Value"), value2: effectiveAttr(inst, def, "Value2"), lists };
  }, [inst, def]); // eslint-disable-line react-hooks/exhaustive-deps
  const [name, setName] = useState(first.name);
  const [modelFile, setModelFile] = useState(first.modelFile);
  const [value, setValue] = useState(first.value);
  const [value2, setValue2] = useState(first.value2);
  const [lists, setLists] = useState<Lists>(first.lists);
  const [scan, setScan] = useState<ScanResult | null>(null);
  const [declared, setDeclared] = useState<DeclaredParam[] | null>(null);
  const [sheet, setSheet] = useState<string | null>(null);

  const files = block ? [] : rule === "modelfile" ? (modelFile.trim() ? [modelFile.trim()] : []) : includedLibraries(ctx.sch ?? ({ texts: [] } as unknown as SchematicRecord));
  const scans = !block && rule !== "locked";
  useEffect(() => {
    if (!scans) return;
    let live = true;
    void scanLibraries(files, rule !== "modelfile", ctx.schematicDir ?? null, call).then((r) => live && setScan(r));
    return () => void (live = false);
  }, [JSON.stringify(files), scans]); // eslint-disable-line react-hooks/exhaustive-deps
  useEffect(() => {
    if (!block || !ctx.blockSheet) return;
    let live = true;
    void ctx.blockSheet().then(async (p) => {
      if (!live) return;
      setSheet(p);
      if (!p) return;
      try {
        const doc = await engineApi.openSchematic(p);
        if (live) setDeclared(sheetParams(schematicFromDoc(doc as never)));
      } catch {
        // An unreadable sheet declares nothing.
      }
    });
    return () => void (live = false);
  }, [block]); // eslint-disable-line react-hooks/exhaustive-deps

  const chosen = scan?.subckts.find((s) => s.name.toLowerCase() === name.trim().toLowerCase());
  const params = block ? declared : chosen ? chosen.params : null;
  const defTable = (a: string) => parseParamList(def ? getAttr(def.attrs, a) ?? "" : "");

  const setRow = (a: string, i: number, k: 0 | 1, v: string) =>
    setLists((ls) => ({ ...ls, [a]: { ...ls[a], params: ls[a].params.map((p, j) => (j === i ? (k === 0 ? [v, p[1]] : [p[0], v]) : p)) as [string, string][] } }));
  const dropRow = (a: string, i: number) => setLists((ls) => ({ ...ls, [a]: { ...ls[a], params: ls[a].params.filter((_, j) => j !== i) } }));
  const addRow = (a: string, k = "", v = "") => setLists((ls) => ({ ...ls, [a]: { ...ls[a], params: [...ls[a].params, [k, v]] } }));

  const finish = (all: boolean) => {
    if (rule === "locked") {
      const r = state.finish({}, all);
      if (typeof r === "string") return;
      return close(r);
    }
    const changes: Record<string, string | null> = {};
    if (name.trim() !== first.name) changes[nameAttr] = name.trim();
    if (rule === "modelfile") {
      if (modelFile.trim() !== first.modelFile) changes.ModelFile = modelFile.trim();
      if (nameAttr !== "Value" && value.trim() !== first.value) changes.Value = value.trim();
    } else if (!block && value2.trim() !== first.value2) changes.Value2 = value2.trim();
    for (const a of listAttrs) {
      const clean = { ...lists[a], params: lists[a].params.filter(([k]) => k.trim()) };
      // A list read and written back unchanged keeps its text as it was.
      if (formatParamList(clean) !== formatParamList(first.lists[a])) changes[a] = formatParamList(clean);
    }
    const r = state.finish(changes, all);
    if (typeof r === "string") return;
    close(r);
  };

  const badges = block ? null : rule === "modelfile" ? "ModelFile" : rule === "locked" ? "Fixed by the symbol" : "Value = subcircuit";
  const mentioned = new Set(listAttrs.flatMap((a) => lists[a].params.map(([k]) => k.toLowerCase())));
  const defaults = (params ?? []).filter((p) => !mentioned.has(p.name.toLowerCase()));
  const target = listAttrs.includes("SpiceLine") ? "SpiceLine" : listAttrs[0];
  const hint = scans ? subcktHint(chosen, scan, files.length) : "";
  return (
    <ComponentFrame title={block ? "Hierarchical block" : "Subcircuit"} inst={inst} def={def} sch={ctx.sch} state={state} width={680} results={ctx.results}
      onOk={() => finish(false)} onAll={ctx.all ? () => finish(true) : undefined} onCancel={() => close(null)}>
      {badges && <div className="attr-head"><span className="parts-badge">{badges}</span></div>}
      {block && (
        <div className="parts-result">
          <span className="parts-hint">{sheet ?? "The block's sheet is a schematic with the same name next to this one."}</span>
          <span>
            <button type="button" className="vm-btn small" disabled={!sheet || !ctx.openSheet} onClick={() => { close(null); ctx.openSheet?.(); }}>Open sheet</button>{" "}
            <button type="button" className="vm-btn small" disabled={!ctx.openSymbol} onClick={() => { close(null); ctx.openSymbol?.(); }}>Open symbol</button>
          </span>
        </div>
      )}
      {rule === "locked" ? (
        <>
          <div className="parts-note">This symbol fixes the subcircuit it calls and includes its library itself, so nothing here can be changed on the schematic. Edit the symbol to change it.</div>
          <table className="attr-table"><tbody>
            {(["SpiceModel", "Value", "Value2", "SpiceLine", "SpiceLine2"] as const).map((a) => {
              const v = effectiveAttr(inst, def, a);
              return v ? <tr key={a}><td>{a === "SpiceModel" ? "Library" : a}</td><td><code>{v}</code></td></tr> : null;
            })}
          </tbody></table>
        </>
      ) : (
        <>
          <ValueField label={`Subcircuit name (${nameAttr})`} unit="" numeric={false} wide autoFocus value={name} change={setName} hint={hint} list="subckt-names" />
          <datalist id="subckt-names">{[...new Set(scan?.subckts.map((s) => s.name) ?? [])].slice(0, 500).map((n) => <option key={n} value={n} />)}</datalist>
          <ShowSwitch on={state.shown(nameAttr === "Value" ? 3 : 38)} change={(v) => state.show(nameAttr === "Value" ? 3 : 38, v)} />
          {rule === "modelfile" && (
            <>
              <ValueField label="Model file (ModelFile)" unit="" numeric={false} wide value={modelFile} change={setModelFile} hint="Included with .lib when netlisting" />
              {nameAttr !== "Value" && <ValueField label="Value" unit="" numeric={false} placeholder="(none)" value={value} change={setValue} />}
            </>
          )}
          {rule === "value" && !block && (
            <div className="parts-result">
              <ValueField label="Value2" unit="" numeric={false} wide placeholder="optional extra fields" value={value2} change={setValue2} />
              <ShowSwitch on={state.shown(123)} change={(v) => state.show(123, v)} />
            </div>
          )}
          {listAttrs.map((a) => {
            const win = attrWindowId(a);
            const ref = defTable(a);
            return (
              <fieldset key={a} className="subckt-params">
                <legend>Parameters ({a})</legend>
                {win !== undefined && <ShowSwitch on={state.shown(win)} change={(v) => state.show(win, v)} />}
                {lists[a].params.map(([k, v], i) => {
                  const decl = params?.find((p) => p.name.toLowerCase() === k.toLowerCase());
                  const symbolValue = ref.params.find(([n]) => n.toLowerCase() === k.toLowerCase())?.[1];
                  const differs = symbolValue !== undefined ? symbolValue !== v : !!decl;
                  return (
                    <div key={i} className="subckt-row">
                      <input className="vm-input mono" placeholder="name" aria-label={`${a} parameter ${i + 1} name`} value={k} onChange={(e) => setRow(a, i, 0, e.target.value)} />
                      <span>=</span>
                      <input className="vm-input mono" placeholder={decl?.default || "value"} aria-label={`${a} parameter ${i + 1} value`} value={v} onChange={(e) => setRow(a, i, 1, e.target.value)} />
                      {params && k && !decl ? <span className="parts-warning" title="The subcircuit doesn't declare this parameter"> unknown</span> : <span className="parts-hint">{decl?.description ?? ""}</span>}
                      {differs ? (
                        <button type="button" className="vm-btn small" title={symbolValue !== undefined ? `Back to the symbol's value (${symbolValue})` : "Use the subcircuit's default"}
                          onClick={() => (symbolValue !== undefined ? setRow(a, i, 1, symbolValue) : dropRow(a, i))}>↺</button>
                      ) : <button type="button" className="vm-btn small" onClick={() => dropRow(a, i)}>Remove</button>}
                    </div>
                  );
                })}
                <button type="button" className="vm-btn small" onClick={() => addRow(a)}> Add parameter</button>
                {lists[a].extra.length > 0 && <div className="parts-hint">Also passed as written: {lists[a].extra.join(" ")}</div>}
              </fieldset>
            );
          })}
          {defaults.length > 0 && target && (
            <fieldset className="subckt-params">
              <legend>{block ? "Sheet parameters (defaults)" : "Declared defaults"}</legend>
              {defaults.map((p) => (
                <div key={p.name} className="subckt-row">
                  <span className="mono">{p.name}</span><span>=</span>
                  <input className="vm-input mono" aria-label={`${p.name} value`} placeholder={p.default} value="" onChange={(e) => addRow(target, p.name, e.target.value)} />
                  <span className="parts-hint">{p.description || "default"}</span>
                </div>
              ))}
            </fieldset>
          )}
          <button type="button" className="vm-btn small" title="Every parameter back to the symbol's values"
            onClick={() => setLists(Object.fromEntries(listAttrs.map((a) => [a, defTable(a)])))}> Restore defaults</button>
        </>
      )}
    </ComponentFrame>
  );
}
