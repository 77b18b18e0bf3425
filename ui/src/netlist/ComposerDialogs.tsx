// The "Help me Edit" forms: each shows its line as a live preview and
// answers one line of text, or nothing when cancelled.
import { useState } from "react";
import { Dialog, showModal } from "../dialogs/modal";
import { openDialog } from "../host/host";
import { dirName } from "../host/paths";
import {
  formatMeas,
  includeFileName,
  includeLine,
  MEAS_ANALYSES,
  MEAS_KINDS,
  parseIncludeForm,
  parseMeas,
  parseStatement,
  STATEMENT_CHOICES,
  statementLine,
  type IncludeForm,
  type MeasRecord,
} from "./composers";

function Field(props: { label: string; title?: string; children: React.ReactNode }) {
  return (
    <label className="vm-field vm-composer-field">
      <span title={props.title}>{props.label}</span>
      {props.children}
    </label>
  );
}

function Preview({ line }: { line: string }) {
  return (
    <div className="vm-composer-preview">
      <span>Directive</span>
      <code aria-label="Directive">{line}</code>
    </div>
  );
}

function Footer(props: { ok: () => void; cancel: () => void; okEnabled?: boolean }) {
  return (
    <>
      <button type="button" className="vm-btn" onClick={props.cancel}>
        Cancel
      </button>
      <button type="button" className="vm-btn primary" disabled={props.okEnabled === false} onClick={props.ok}>
        OK
      </button>
    </>
  );
}

function MeasBody({ text, close }: { text: string | null; close: (v: string | null) => void }) {
  const [r, setR] = useState<MeasRecord>(() => parseMeas(text ?? ".meas TRAN result MAX V(out)"));
  const set = (patch: Partial<MeasRecord>) => setR((old) => ({ ...old, ...patch }));
  const line = formatMeas(r);
  const input = (key: keyof MeasRecord, placeholder: string) => (
    <input className="vm-input" value={r[key]} placeholder={placeholder} onChange={(e) => set({ [key]: e.target.value })} />
  );
  return (
    <Dialog title=".meas Statement" width={560} onClose={() => close(null)} onSubmit={() => close(line)} footer={<Footer ok={() => close(line)} cancel={() => close(null)} />}>
      <Field label="Analysis">
        <select className="vm-input" value={r.analysis} onChange={(e) => set({ analysis: e.target.value })}>
          <option value="">(any)</option>
          {MEAS_ANALYSES.map((a) => (
            <option key={a} value={a}>
              {a}
            </option>
          ))}
        </select>
      </Field>
      <Field label="Result name">
        <input className="vm-input" value={r.name} onChange={(e) => set({ name: e.target.value.replace(/\s/g, "_") })} />
      </Field>
      <Field label="Measurement">
        <select className="vm-input" value={r.kind} onChange={(e) => set({ kind: e.target.value })}>
          {MEAS_KINDS.map((k) => (
            <option key={k} value={k}>
              {k}
            </option>
          ))}
        </select>
      </Field>
      {r.kind === "TRIG/TARG" ? (
        <>
          <Field label="Trigger (start)">{input("trig", "V(in)=0.5 RISE=1")}</Field>
          <Field label="Target (end)">{input("targ", "V(out)=0.5 RISE=1")}</Field>
        </>
      ) : (
        <>
          <Field label={r.kind === "PARAM" ? "Expression of other results" : "Expression"}>{input("expr", "V(out)")}</Field>
          {r.kind === "FIND" || r.kind === "DERIV" ? (
            <>
              <Field label="At (x value)">{input("at", "1m")}</Field>
              <Field label="Or when (condition)">{input("when", "V(out)=1")}</Field>
            </>
          ) : r.kind !== "PARAM" ? (
            <>
              <Field label="From">{input("from", "start")}</Field>
              <Field label="To">{input("to", "end")}</Field>
            </>
          ) : null}
        </>
      )}
      <Preview line={line} />
    </Dialog>
  );
}

function IncludeBody({ text, netlistPath, close }: { text: string | null; netlistPath: string | null; close: (v: string | null) => void }) {
  const [f, setF] = useState<IncludeForm>(() => parseIncludeForm(text));
  const line = includeLine(f);
  const ok = f.file.trim() !== "";
  const browse = async () => {
    const chosen = await openDialog({
      title: "Choose a model file",
      defaultPath: netlistPath ? dirName(netlistPath) : undefined,
      filters: [
        { name: "Model libraries", extensions: ["lib", "sub", "mod", "inc", "txt", "cir"] },
        { name: "All files", extensions: ["*"] },
      ],
    });
    if (chosen?.[0]) setF((o) => ({ ...o, file: includeFileName(chosen[0], netlistPath) }));
  };
  return (
    <Dialog
      title=".include / .lib Statement"
      width={560}
      onClose={() => close(null)}
      onSubmit={() => ok && close(line)}
      footer={<Footer ok={() => close(line)} cancel={() => close(null)} okEnabled={ok} />}
    >
      <div className="vm-segmented" role="radiogroup">
        <label>
          <input type="radio" checked={!f.lib} onChange={() => setF((o) => ({ ...o, lib: false }))} /> .include (whole file)
        </label>
        <label>
          <input type="radio" checked={f.lib} onChange={() => setF((o) => ({ ...o, lib: true }))} /> .lib (library, optional section)
        </label>
      </div>
      <Field label="File" title="A relative file is looked up next to this netlist, then on the library search paths">
        <span className="vm-composer-row">
          <input className="vm-input" value={f.file} placeholder="models.lib" onChange={(e) => setF((o) => ({ ...o, file: e.target.value }))} />
          <button type="button" className="vm-btn" onClick={() => void browse()}>
            Browse…
          </button>
        </span>
      </Field>
      {f.lib ? (
        <Field label="Section (optional)">
          <input className="vm-input" value={f.section} placeholder="tt" onChange={(e) => setF((o) => ({ ...o, section: e.target.value }))} />
        </Field>
      ) : null}
      <Preview line={line} />
    </Dialog>
  );
}

function StatementBody({ text, close }: { text: string | null; close: (v: string | null) => void }) {
  const parsed = text ? parseStatement(text) : null;
  const [directive, setDirective] = useState(parsed?.directive ?? ".param");
  const [contents, setContents] = useState(parsed?.body ?? "");
  const choice = STATEMENT_CHOICES.find((c) => c.directive === directive)!;
  const line = statementLine(directive, contents);
  return (
    <Dialog
      title=".param / .ic / .options Statement"
      width={560}
      onClose={() => close(null)}
      onSubmit={() => line && close(line)}
      footer={<Footer ok={() => close(line)} cancel={() => close(null)} okEnabled={!!line} />}
    >
      <Field label="Statement">
        <select className="vm-input" value={directive} title={choice.explanation} onChange={(e) => setDirective(e.target.value)}>
          {STATEMENT_CHOICES.map((c) => (
            <option key={c.directive} value={c.directive} title={c.explanation}>
              {c.directive}
            </option>
          ))}
        </select>
      </Field>
      <Field label="Contents">
        <input className="vm-input" value={contents} placeholder={choice.example} onChange={(e) => setContents(e.target.value)} />
      </Field>
      <Preview line={line ?? `${directive} ${choice.example}`} />
    </Dialog>
  );
}

export const openMeasComposer = (text: string | null) => showModal<string | null>((close) => <MeasBody text={text} close={close} />);
export const openIncludeComposer = (text: string | null, netlistPath: string | null) =>
  showModal<string | null>((close) => <IncludeBody text={text} netlistPath={netlistPath} close={close} />);
export const openStatementComposer = (text: string | null) => showModal<string | null>((close) => <StatementBody text={text} close={close} />);
