// The bottom-dock panels that follow the active design: problems, the SPICE
// log, the live netlist, measurements and the operating point.
import { useEffect, useLayoutEffect, useMemo, useRef, useState, type ReactNode } from "react";
import { AlertCircle, AlertTriangle, CheckCircle2, ChevronDown, ChevronRight, Info } from "lucide-react";
import { claimListKeys } from "../commands/fields";
import { keyHintText } from "../commands/keyHints";
import { tipHandlers } from "../icons/tooltip";
import { keyStep, rowOffsets, rowsInBand, useScrollBand } from "../dialogs/virtualRows";
import { collapseRepeatedOpLines, repeatedNames } from "./texts";

export { collapseRepeatedOpLines };
import { runCommand } from "../commands/dispatch";
import { notify } from "../dialogs/toasts";
import type { EditorDocument } from "../documents/document";
import * as files from "../documents/files";
import { NetlistDocument } from "../netlist/document";
import { SchematicDocument } from "../schematic/document";
import { SymbolDocument } from "../symbol/document";
import { workspace } from "../documents/workspace";
import { WaveformDocument } from "../wave/document";
import type { Column } from "../host/waveMessage";
import { engineApi } from "../host/host";
import { dirName, fileName } from "../host/paths";
import { diagnosticsOf, problemCategory, problemCounts, runProblemFix, sortProblems, type Problem } from "../schematic/diagnostics";
import { libraryConfig, settings, updateSettings } from "../settings/settings";
import { useStore, useVersion } from "../settings/useStore";
import { formatEngineering } from "../units/engineering";
import { designOf, opDataOf, outputsChanged, outputsOf, runChanged, runDiagnosticsOf, type RunDiag } from "./service";
import { measValueText, type Measurement } from "./texts";
import { analysisLines } from "./analysis";

const SEVERITY_ORDER: Record<string, number> = { error: 0, warning: 1, note: 2, info: 2 };

function SeverityIcon({ severity }: { severity: string }) {
  if (severity === "error") return <AlertCircle size={13} className="run-sev error" />;
  if (severity === "warning") return <AlertTriangle size={13} className="run-sev warning" />;
  return <Info size={13} className="run-sev info" />;
}

async function copy(text: string, what: string): Promise<void> {
  try {
    await navigator.clipboard.writeText(text);
    notify(`${what} copied`, { kind: "success", duration: 1500 });
  } catch {
    notify("Couldn't copy to the clipboard", { kind: "warn" });
  }
}

function useActive(): EditorDocument | null {
  useVersion(workspace.changed);
  useVersion(runChanged);
  useVersion(outputsChanged);
  return workspace.activeDoc();
}

/** Puts the cursor of a text document at a line and column (both from 1). */
export function gotoLineCol(doc: NetlistDocument, line: number, col = 1): void {
  doc.gotoLine(line);
  const text = doc.editorState.doc;
  const l = text.line(Math.min(Math.max(1, Math.trunc(line) || 1), text.lines));
  const at = l.from + Math.min(Math.max(0, Math.trunc(col) - 1), l.length);
  doc.dispatch({ selection: { anchor: at }, scrollIntoView: true });
}

/** Opens a file (or the open document of it) with the cursor at a line and column. */
export async function openFileAtLine(path: string, line: number, col = 1, near: string | null = null): Promise<void> {
  let target = path;
  if (!/^([A-Za-z]:)?[\\/]/.test(path) && near) target = `${dirName(near)}/${path}`;
  const doc = workspace.findByPath(target) ?? (await files.openPath(target));
  if (!doc) return;
  workspace.activate(doc.id);
  if (doc instanceof NetlistDocument) {
    const go = () => gotoLineCol(doc, line, col);
    go();
    setTimeout(go, 0);
  }
}

// ---- problems ----

function RunDiagRows({ list, near }: { list: RunDiag[]; near: string | null }) {
  return (
    <>
      {list.map((d, i) => {
        const where = d.file ? `${fileName(d.file)}${d.line ? `(${d.line}${d.col ? ":" + d.col : ""})` : ""}` : null;
        return (
          <div key={i} className="run-problem" data-severity={d.severity}>
            <SeverityIcon severity={d.severity} />
            <span className="run-problem-msg">{d.message}</span>
            {where && d.line ? (
              <a href="#" className="run-link" title={`Open ${fileName(d.file!)} at line ${d.line}`} onClick={(e) => (e.preventDefault(), void openFileAtLine(d.file!, d.line!, d.col ?? 1, near))}>
                {where}
              </a>
            ) : (
              <span className="run-problem-where">{where ?? d.code ?? ""}</span>
            )}
          </div>
        );
      })}
    </>
  );
}

function NetlistProblems({ doc }: { doc: NetlistDocument }) {
  useVersion(doc.lintChanged);
  const list = [...doc.problems()].sort((a, b) => (SEVERITY_ORDER[a.severity] ?? 3) - (SEVERITY_ORDER[b.severity] ?? 3) || (a.line ?? 0) - (b.line ?? 0));
  const others = runDiagnosticsOf(doc).filter((d) => d.file && doc.path && d.file.replace(/\\/g, "/").toLowerCase() !== doc.path.replace(/\\/g, "/").toLowerCase());
  if (!list.length && !others.length)
    return (
      <div className="run-empty">
        <CheckCircle2 size={14} /> No problems found in {doc.title}.
      </div>
    );
  return (
    <div className="run-problems" role="list">
      {list.map((p, i) => {
        const go = () => p.line && gotoLineCol(doc, p.line, p.col ?? 1);
        return (
          <div
            key={i}
            role="listitem"
            tabIndex={0}
            className={"run-problem" + (p.line ? "" : " static")}
            data-severity={p.severity}
            title={p.line ? `Go to line ${p.line}` : undefined}
            onClick={go}
            onKeyDown={(e) => (e.key === "Enter" || e.key === " ") && (e.preventDefault(), go())}
          >
            <SeverityIcon severity={p.severity} />
            <span className="run-problem-msg">{p.message}</span>
            <span className="run-problem-where">{p.line ? `Line ${p.line}` : (p.code ?? "")}</span>
          </div>
        );
      })}
      <RunDiagRows list={others} near={doc.path} />
    </div>
  );
}

const GROUPS: [Problem["severity"], string][] = [
  ["error", "Errors"],
  ["warning", "Warnings"],
  ["info", "Notes"],
];

// A line's height until it has been drawn and measured (a long message wraps).
const HEAD_HEIGHT = 24;
const ROW_HEIGHT = 20;
const FIX_ROW_HEIGHT = 33;
const MARGIN_ROWS = 8;
// The keys the list keeps from the editor's bindings while a line has the focus.
const LIST_KEYS: ReadonlySet<string> = new Set(["Up", "Down", "PageUp", "PageDown", "Home", "End", "Enter", "Space"]);

type ProblemItem = { head: Problem["severity"]; label: string; count: number; shut: boolean } | { row: Problem };

/** The list's lines: each group's head with its true count, then its rows unless collapsed. */
export function problemItems(list: Problem[], collapsed: ReadonlySet<string>): ProblemItem[] {
  const out: ProblemItem[] = [];
  for (const [sev, label] of GROUPS) {
    const rows = list.filter((p) => p.severity === sev);
    if (!rows.length) continue;
    const shut = collapsed.has(sev);
    out.push({ head: sev, label, count: rows.length, shut });
    if (!shut) for (const p of rows) out.push({ row: p });
  }
  return out;
}

const itemHeight = (it: ProblemItem) => ("head" in it ? HEAD_HEIGHT : it.row.fix ? FIX_ROW_HEIGHT : ROW_HEIGHT);

/**
 * A sheet's problems by group. A sheet can hold tens of thousands, so only the
 * lines in view and a few beyond are drawn; the focused line stays drawn
 * while scrolled away, so Tab and the arrows carry on from it.
 */
function SchematicProblems({ doc }: { doc: SchematicDocument | SymbolDocument }) {
  const live = useStore(settings).liveDiagnostics;
  const diag = diagnosticsOf(doc.session);
  useVersion(diag.changed);
  const [collapsed, setCollapsed] = useState<Set<string>>(new Set());
  const [focused, setFocused] = useState<string | null>(null);
  const band = useScrollBand();
  const listRef = band.list;
  const focusNext = useRef<string | null>(null);
  const what = doc instanceof SymbolDocument ? "symbol" : "schematic";
  const list = diag.problems();
  // The run's messages are among the sheet's problems, each under its group once.
  const items = useMemo(() => problemItems(sortProblems(list), collapsed), [list, collapsed]);
  const keys = useMemo(() => items.map((it) => ("head" in it ? `head:${it.head}` : it.row.key)), [items]);
  const measured = useRef(new Map<string, number>());
  const [remeasured, setRemeasured] = useState(0);
  const offsets = useMemo(() => {
    if (measured.current.size > 4 * keys.length + 100) measured.current.clear();
    return rowOffsets(items.map((it, i) => measured.current.get(keys[i]) ?? itemHeight(it)));
  }, [items, keys, remeasured]);
  // Drawn lines whose height is not the one their place was worked out from move the lines below them.
  useLayoutEffect(() => {
    const el = listRef.current;
    if (!el) return;
    claimListKeys(el, LIST_KEYS);
    let moved = false;
    for (const line of el.children) {
      const i = Number((line as HTMLElement).dataset.index);
      const h = (line as HTMLElement).offsetHeight;
      if (!h || !(i < keys.length)) continue;
      measured.current.set(keys[i], h);
      if (h !== offsets[i + 1] - offsets[i]) moved = true;
    }
    if (moved) setRemeasured((v) => v + 1);
    const k = focusNext.current;
    if (!k) return;
    focusNext.current = null;
    for (const line of el.children) if ((line as HTMLElement).dataset.line === k) (line as HTMLElement).focus({ preventScroll: true });
  });
  if (!live)
    return (
      <div className="run-empty">
        Live checks are off.{" "}
        <button type="button" className="vm-btn" onClick={() => updateSettings({ liveDiagnostics: true })}>
          Turn on
        </button>
      </div>
    );
  if (!items.length)
    return (
      <div className="run-empty">
        <CheckCircle2 size={14} /> No problems found in this {what}.
      </div>
    );
  const [first, last] = rowsInBand(offsets, band.top, band.height, MARGIN_ROWS);
  const drawn: number[] = [];
  const at = focused === null ? -1 : keys.indexOf(focused);
  if (at >= 0 && at < first) drawn.push(at);
  for (let i = first; i < last; i++) drawn.push(i);
  if (at >= last) drawn.push(at);
  const moveTo = (i: number) => {
    focusNext.current = keys[i];
    setFocused(keys[i]);
    band.show(offsets[i], offsets[i + 1]);
  };
  const onKey = (e: React.KeyboardEvent) => {
    const from = keys.indexOf((e.target as HTMLElement).closest<HTMLElement>("[data-line]")?.dataset.line ?? "");
    if (from < 0) return;
    const to = keyStep(e.key, from, items.length, Math.max(1, Math.floor(band.height / ROW_HEIGHT) - 1));
    if (to === null) return;
    e.preventDefault();
    moveTo(to);
  };
  const toggle = (sev: string) =>
    setCollapsed((c) => {
      const n = new Set(c);
      if (!n.delete(sev)) n.add(sev);
      return n;
    });
  return (
    <div
      ref={band.ref}
      className="run-problems virtual"
      style={{ height: offsets[items.length] }}
      onKeyDown={onKey}
      onFocus={(e) => setFocused((e.target as HTMLElement).closest<HTMLElement>("[data-line]")?.dataset.line ?? null)}
    >
      {drawn.map((i) => {
        const it = items[i];
        const place = { top: offsets[i] };
        if ("head" in it)
          return (
            <button key={keys[i]} type="button" className="run-group-head" data-line={keys[i]} data-index={i} data-severity={it.head} style={place} onClick={() => toggle(it.head)}>
              {it.shut ? <ChevronRight size={12} /> : <ChevronDown size={12} />}
              <SeverityIcon severity={it.head} /> {it.label} <span className="run-count">{it.count}</span>
            </button>
          );
        const p = it.row;
        const can = !!p.at || p.ids.length > 0;
        const go = () => {
          if (!can) return;
          doc.session.editor.selectIds(p.ids);
          diag.reveal(p);
        };
        return (
          <div
            key={keys[i]}
            data-line={keys[i]}
            data-index={i}
            tabIndex={0}
            className={"run-problem" + (can ? "" : " static")}
            data-severity={p.severity}
            title={can ? "Show in schematic" : undefined}
            style={place}
            onClick={go}
            onKeyDown={(e) => e.target === e.currentTarget && (e.key === "Enter" || e.key === " ") && (e.preventDefault(), go())}
          >
            <SeverityIcon severity={p.severity} />
            <span className="run-problem-msg">{p.message}</span>
            <span className="run-problem-where">{problemCategory(p.kind)}</span>
            {p.fix ? (
              <button
                type="button"
                className="vm-btn run-problem-fix"
                onClick={(e) => {
                  e.stopPropagation();
                  void runProblemFix(p);
                }}
              >
                {p.fix.label}
              </button>
            ) : null}
          </div>
        );
      })}
    </div>
  );
}

function WaveformProblems({ warnings }: { warnings: string[] }) {
  return (
    <div className="run-problems" role="list">
      {warnings.map((w, i) => (
        <div key={i} role="listitem" className="run-problem static" data-severity="warning">
          <SeverityIcon severity="warning" />
          <span className="run-problem-msg">{w}</span>
        </div>
      ))}
    </div>
  );
}

export function ProblemsPanel() {
  const doc = useActive();
  if (doc instanceof NetlistDocument && !doc.readOnly) return <NetlistProblems doc={doc} />;
  if (doc instanceof SchematicDocument || doc instanceof SymbolDocument) return <SchematicProblems doc={doc} />;
  if (doc instanceof WaveformDocument && doc.data.warnings?.length) return <WaveformProblems warnings={doc.data.warnings} />;
  return <div className="run-empty">None</div>;
}

export function ProblemsBadge() {
  const doc = useActive();
  useStore(settings);
  if (!(doc instanceof SchematicDocument) || !settings.get().liveDiagnostics) return null;
  return <SchematicBadge doc={doc} />;
}
function SchematicBadge({ doc }: { doc: SchematicDocument }) {
  const diag = diagnosticsOf(doc.session);
  useVersion(diag.changed);
  const c = problemCounts(diag.problems());
  return (
    <span className="run-badge">
      <AlertCircle size={11} className={c.error ? "run-sev error" : ""} />
      {c.error}
      <AlertTriangle size={11} className={c.warning ? "run-sev warning" : ""} />
      {c.warning}
    </span>
  );
}

// ---- log ----

const FILE_REF = /((?:[A-Za-z]:)?[^\s()"'<>|]*\.[A-Za-z0-9]+)\((\d+)(?::(\d+))?\)/g;

/** The file references name.ext(line) and name.ext(line:column) of a text. */
export function fileLinks(text: string): { start: number; end: number; file: string; line: number; col: number | null }[] {
  const out = [];
  for (const m of text.matchAll(FILE_REF)) out.push({ start: m.index!, end: m.index! + m[0].length, file: m[1], line: Number(m[2]), col: m[3] ? Number(m[3]) : null });
  return out;
}

function linked(text: string, near: string | null): ReactNode[] {
  const parts: ReactNode[] = [];
  let at = 0;
  for (const l of fileLinks(text)) {
    parts.push(text.slice(at, l.start));
    parts.push(
      <a key={l.start} href="#" className="run-link" title={`Open ${l.file} at line ${l.line}`} onClick={(e) => (e.preventDefault(), void openFileAtLine(l.file, l.line, l.col ?? 1, near))}>
        {text.slice(l.start, l.end)}
      </a>,
    );
    at = l.end;
  }
  parts.push(text.slice(at));
  return parts;
}

export function LogPanel() {
  const doc = useActive();
  const out = outputsOf(doc);
  if (!out?.log) return <div className="run-empty">{keyHintText("Run a simulation ([[sim.run]]) to see the SPICE output log here.")}</div>;
  const design = designOf(doc);
  return (
    <div className="run-panel">
      <div className="run-bar-buttons">
        <button type="button" className="vm-btn" onClick={() => void copy(out.log, "Log")}>
          Copy
        </button>
        <button type="button" className="vm-btn" onClick={() => runCommand("view.logDocument")}>
          Open as document
        </button>
      </div>
      <pre className="run-log">{linked(collapseRepeatedOpLines(out.log), design?.path ?? null)}</pre>
    </div>
  );
}

// ---- live netlist ----

export function NetlistPanel() {
  const active = useActive();
  const sch = active instanceof SchematicDocument ? ((active.block && workspace.docs.get(active.block.parentId)) as SchematicDocument) || active : null;
  const [state, setState] = useState<{ text: string; error: string | null }>({ text: "", error: null });
  const [version, setVersion] = useState(0);
  useEffect(() => (sch ? sch.changed.subscribe(() => setVersion((v) => v + 1)) : undefined), [sch]);
  useEffect(() => {
    if (!sch) return;
    let live = true;
    const t = setTimeout(() => {
      engineApi.netlistSchematic(sch.path ?? "", sch.doc, libraryConfig()).then(
        (reply) => {
          if (!live) return;
          const r = reply as { text?: string; netlist?: string } | string;
          const text = typeof r === "string" ? r : (r?.text ?? r?.netlist ?? "");
          setState({ text, error: null });
        },
        (e) => live && setState({ text: "", error: e instanceof Error ? e.message : String(e) }),
      );
    }, 300);
    return () => {
      live = false;
      clearTimeout(t);
    };
  }, [sch, version]);
  if (!sch) return <div className="run-empty">The live netlist follows the active schematic.</div>;
  if (state.error) return <div className="run-empty">Netlisting failed: {state.error}</div>;
  const lines = state.text.replace(/\n$/, "").split("\n");
  return (
    <pre className="run-log run-netlist" title={sch.path ? dirName(sch.path) : undefined}>
      {lines.map((l, i) => (
        <div key={i}>
          <span className="run-lineno">{i + 1}</span>
          {markedLine(l)}
        </div>
      ))}
    </pre>
  );
}

export interface MarkedLine {
  /** The element's device letter and §, with the instance name they mark. */
  element: { letter: string; inst: string; doubled: boolean } | null;
  body: string;
  /** A trailing ;§ back-annotation comment. */
  note: { kind: string; text: string; pins: string[] } | null;
}

/** The § marks of a netlist line: an element named after its schematic part, a back-annotation comment. */
export function netlistMarks(line: string): MarkedLine {
  let body = line;
  let note: MarkedLine["note"] = null;
  const c = /;§(\w+)\s?(.*)$/.exec(body);
  if (c) {
    body = body.slice(0, c.index);
    note = { kind: c[1], text: c[2], pins: c[2].split(")").map((p) => p.trim()).filter(Boolean) };
  }
  const e = /^([A-Za-z])§(\S+)/.exec(body);
  const element = e ? { letter: e[1], inst: e[2], doubled: e[2][0]?.toLowerCase() === e[1].toLowerCase() } : null;
  if (e) body = body.slice(e[0].length);
  return { element, body, note };
}

function markedLine(line: string) {
  if (!line.includes("§")) return line;
  const m = netlistMarks(line);
  const e = m.element;
  const tip = e ? `The schematic part ${e.inst}, written to the file as ${e.letter}§${e.inst}: LTspice's netlister marks schematic instance names with §. Results call it ${e.inst}.` : "";
  return (
    <>
      {e ? (
        <span className="run-mark" {...tipHandlers({ title: tip })}>
          {e.doubled ? e.inst : <>{e.letter}<span className="run-section">§</span>{e.inst}</>}
        </span>
      ) : null}
      {m.body}
      {m.note ? (
        <span className="run-note-mark" {...tipHandlers({ title: `Back-annotation comment (;§${m.note.kind}): the symbol's pin names in node order. The simulator ignores it.` })}>
          {m.note.kind === "pnba" ? `pins: ${m.note.pins.join(" · ")}` : `;§${m.note.kind}`}
        </span>
      ) : null}
    </>
  );
}

// ---- measurements ----

export interface MeasRow {
  name: string;
  step: string;
  value: string;
  detail: string;
}

const si = (v: number) => formatEngineering(v, "", 4).trim();

export function measRows(list: Measurement[]): MeasRow[] {
  const stepped = list.some((m) => (m.step ?? 0) > 0);
  return list.map((m) => {
    const params = Object.entries(m.params ?? {});
    const step = params.length ? params.map(([k, v]) => `${k}=${si(v)}`).join(" ") : stepped ? String((m.step ?? 0) + 1) : "";
    const detail = typeof m.at === "number" ? `at ${si(m.at)}` : typeof m.from === "number" && typeof m.to === "number" ? `from ${si(m.from)} to ${si(m.to)}` : "";
    return { name: m.name, step, value: measValueText(m), detail };
  });
}

/** Rows read from a log when the run gave no measurement list. */
export function measRowsFromLog(log: string): MeasRow[] {
  const rows: MeasRow[] = [];
  let block: string | null = null;
  for (const line of log.split("\n")) {
    const head = /^measurement:\s*(\S+)/i.exec(line);
    if (head) {
      block = head[1];
      continue;
    }
    if (block && /^\s/.test(line)) {
      const f = line.trim().split(/\s+/);
      if (f.length >= 2) {
        rows.push({ name: block, step: f[0], value: f[1], detail: f.slice(2).join(" ") });
        continue;
      }
    }
    block = null;
    const named = /^([A-Za-z_][\w.]*):\s*(.*?)=(\S+)\s*(.*)$/.exec(line);
    if (named) {
      rows.push({ name: named[1], step: "", value: named[3], detail: `${named[2]} ${named[4]}`.trim() });
      continue;
    }
    const plain = /^([A-Za-z_][\w.]*)=(\S+)$/.exec(line.trim());
    if (plain && !["tnom", "temp", "method", "solver"].includes(plain[1].toLowerCase())) rows.push({ name: plain[1], step: "", value: plain[2], detail: "" });
  }
  return rows;
}

export function MeasurementsPanel() {
  const doc = useActive();
  const out = outputsOf(doc);
  const rows = out ? (out.measurements.length ? measRows(out.measurements) : measRowsFromLog(out.log)) : [];
  return (
    <div className="run-panel">
      <div className="run-bar-buttons">
        <button
          type="button"
          className="vm-btn"
          title="Plot stepped results against the swept parameter"
          disabled={!out || !repeatedNames(out.measurements).length}
          onClick={() => runCommand("sim.plotMeas")}
        >
          Plot vs step
        </button>
        <button type="button" className="vm-btn" title="Evaluate .meas statements from a file against the open results" onClick={() => runCommand("sim.runMeasFile")}>
          Run .meas file…
        </button>
        {rows.length ? (
          <button type="button" className="vm-btn" onClick={() => void copy(rows.map((r) => [r.name, r.step, r.value, r.detail].join("\t")).join("\n"), "Measurements")}>
            Copy
          </button>
        ) : null}
      </div>
      {rows.length ? (
        <table className="run-table run-meas">
          <thead>
            <tr>
              <th>Name</th>
              <th>Step</th>
              <th className="num">Value</th>
              <th>Detail</th>
            </tr>
          </thead>
          <tbody>
            {rows.map((r, i) => (
              <tr key={i}>
                <td>{r.name}</td>
                <td>{r.step}</td>
                <td className="num">{r.value}</td>
                <td>{r.detail}</td>
              </tr>
            ))}
          </tbody>
        </table>
      ) : (
        <div className="run-empty">{out?.log ? "The last run has no .meas results." : "Add .meas directives and run to see results here."}</div>
      )}
    </div>
  );
}

// ---- operating point ----

export interface OpEntry {
  name: string;
  value: number;
  kind: string;
}

const opRank = (n: string) => (n.startsWith("V(") ? 0 : n.startsWith("I") ? 1 : 2);

export function opEntries(ds: { analysis: string; variables: { name: string; kind: string }[]; runs: { re: Column[] }[] } | null): OpEntry[] {
  if (!ds || !ds.runs.length) return [];
  const run = ds.runs[0];
  const out: OpEntry[] = [];
  ds.variables.forEach((v, i) => {
    if (ds.analysis === "op" && i === 0 && v.kind === "other" && !v.name.includes("(")) return;
    const col = run.re[i];
    if (!col || !col.length) return;
    out.push({ name: v.name, value: col[0], kind: ds.analysis === "tf" ? "transfer" : v.kind });
  });
  return out.sort((a, b) => opRank(a.name) - opRank(b.name) || (a.name < b.name ? -1 : a.name > b.name ? 1 : 0));
}

export function opValueText(e: OpEntry): string {
  const v = Math.abs(e.value) < 1e-15 ? 0 : e.value;
  const unit = /^V\(/i.test(e.name) ? "V" : /^I(\(|[a-z]\()/i.test(e.name) ? "A" : "";
  return formatEngineering(v, unit, 4).replace(" ", "");
}

export function OpPanel() {
  const doc = useActive();
  const [logForm, setLogForm] = useState(false);
  const ds = opDataOf(doc);
  const entries = opEntries(ds);
  const design = designOf(doc);
  if (!entries.length) {
    const sch = design instanceof SchematicDocument ? design : null;
    if (sch && !analysisLines(sch.session.schematic().texts).length && !sch.session.schematic().texts.some((t) => t.kind === "directive" && /^\s*\.fra\b/i.test(t.text)))
      return (
        <div className="run-empty">
          This schematic has no analysis yet. Add a .op directive to see its DC operating point here: node voltages and device currents.{" "}
          <button type="button" className="vm-btn" onClick={() => (sch.session.addDirective(".op"), runCommand("sim.run"))}>
            Add .op and run
          </button>{" "}
          <button type="button" className="vm-btn" onClick={() => sch.session.addDirective(".op")}>
            Add .op
          </button>
        </div>
      );
    return <div className="run-empty">Run an .op or .tf analysis (or any run) to see node voltages and device currents here.</div>;
  }
  const title = ds?.analysis === "tf" ? "Transfer Function" : "Operating Point";
  const width = Math.max(8, ...entries.map((e) => e.name.length));
  const text = logForm
    ? `       --- ${title} ---\n\n` + entries.map((e) => `${e.name}:\t${Number(e.value.toPrecision(6))}\t${e.kind === "current" ? "device_current" : e.kind}`).join("\n") + "\n"
    : entries.map((e) => `${e.name.padEnd(width)}  ${opValueText(e)}\n`).join("");
  return (
    <div className="run-panel">
      <div className="run-bar-buttons">
        <b>{title}</b>
        <label title="Show the values as LTspice's log lists them">
          <input type="checkbox" checked={logForm} onChange={(e) => setLogForm(e.target.checked)} /> .op labels as in the log
        </label>
        <button type="button" className="vm-btn" onClick={() => void copy(text, title)}>
          Copy as text
        </button>
      </div>
      {logForm ? (
        <pre className="run-log">{text}</pre>
      ) : (
        <table className="run-table run-op">
          <thead>
            <tr>
              <th>Quantity</th>
              <th className="num">Value</th>
              <th>Kind</th>
            </tr>
          </thead>
          <tbody>
            {entries.map((e) => (
              <tr key={e.name}>
                <td>{e.name}</td>
                <td className="num">{opValueText(e)}</td>
                <td>{e.kind.replace("_", " ")}</td>
              </tr>
            ))}
          </tbody>
        </table>
      )}
    </div>
  );
}
