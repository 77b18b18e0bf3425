// What a run leaves behind, as documents: the netlist written from a
// schematic, the expanded listing, a .meas script run against results,
// stepped measurements plotted against their parameter, and the bar that
// heads every read-only text with what can be done with it.
import { Lock } from "lucide-react";
import { useSyncExternalStore } from "react";
import { bottomShows, requestPanel } from "../commands/panelRequests";
import { runCommand } from "../commands/dispatch";
import { keyHintText } from "../commands/keyHints";
import { notify } from "../dialogs/toasts";
import type { EditorDocument } from "../documents/document";
import { NetlistDocument } from "../netlist/document";
import { SchematicDocument } from "../schematic/document";
import { WaveformDocument } from "../wave/document";
import { workspace } from "../documents/workspace";
import { engineApi, openDialog, readFile, saveDialog, writeFile } from "../host/host";
import { fileName } from "../host/paths";
import { libraryConfig } from "../settings/settings";
import { waveModelOf } from "../wave/commands";
import type { WaveDataset } from "../host/waveMessage";
import { collapseRepeatedOpLines, numeric, repeatedNames } from "./texts";

export { repeatedNames };
import { designKey, designOf, knownKey, markGenerated, outputsOf, resultsViewOf, setOutputs } from "./service";
import type { Measurement } from "./texts";

const message = (e: unknown) => (e instanceof Error ? e.message : String(e));
const withoutExt = (name: string) => name.replace(/\.[^./\\]*$/, "");

/** A log, listing, netlist or other text, by the title of a read-only document. */
export function generatedKind(title: string): "log" | "listing" | "netlist" | "other" {
  const t = title.toLowerCase();
  if (t.endsWith(".log")) return "log";
  if (t.includes("expanded")) return "listing";
  if (t.endsWith(".net")) return "netlist";
  return "other";
}

/** The design a generated view came from, if it is still open. */
function sourceOf(doc: EditorDocument): EditorDocument | null {
  return designOf(doc) !== doc ? designOf(doc) : null;
}

function showGenerated(name: string, text: string, source: EditorDocument): void {
  const open = workspace.allDocs().find((d) => d instanceof NetlistDocument && d.readOnly && d.title === name && designOf(d) === source) as NetlistDocument | undefined;
  if (open) {
    open.setText(text, true);
    workspace.activate(open.id);
    return;
  }
  const view = new NetlistDocument(text, null, { readOnly: true, name });
  markGenerated(view, source);
  workspace.open(view);
}

// ---- the netlist of a schematic ----

export async function viewNetlist(doc: EditorDocument | null = workspace.activeDoc()): Promise<void> {
  const sch = designOf(doc);
  if (!(sch instanceof SchematicDocument)) return void notify("Open a schematic to view its netlist.", { kind: "info" });
  let reply: { text?: string; diagnostics?: unknown[] };
  try {
    reply = ((await engineApi.netlistSchematic(sch.path ?? "", sch.doc, libraryConfig())) ?? {}) as typeof reply;
  } catch (e) {
    return void notify(`Netlisting failed: ${message(e)}`, { kind: "error" });
  }
  for (const d of reply.diagnostics ?? []) {
    const text = typeof d === "string" ? d : String((d as { message?: unknown })?.message ?? "");
    if (text) notify(text, { kind: "warn", duration: 5000 });
  }
  showGenerated(`${withoutExt(sch.title)}.net`, reply.text ?? "", sch);
}

/** Edit as Netlist: the generated text saved as a .cir file and opened for editing. */
export async function saveGeneratedNetlist(doc: EditorDocument | null = workspace.activeDoc()): Promise<string | null> {
  if (!(doc instanceof NetlistDocument)) return null;
  const base = sourceOf(doc)?.path ?? doc.path;
  const suggested = base ? base.replace(/\.[^./\\]*$/, "") + ".cir" : withoutExt(doc.title) + ".cir";
  const path = await saveDialog({ title: "Save netlist as", filters: [{ name: "SPICE netlist", extensions: ["cir", "net", "sp"] }], defaultPath: suggested });
  if (!path) return null;
  try {
    await writeFile(path, new TextEncoder().encode(doc.text.replace(/\r?\n/g, "\r\n")));
  } catch (e) {
    notify(`Couldn't save ${fileName(path)}: ${message(e)}`, { kind: "error" });
    return null;
  }
  // A copy already open shows what was just written, as saved.
  const open = workspace.findByPath(path);
  if (open instanceof NetlistDocument && !open.readOnly) {
    open.setText(doc.text, true);
    workspace.activate(open.id);
  } else workspace.open(await NetlistDocument.open(path));
  return path;
}

// ---- the expanded listing ----

const cleanDiag = (m: string) => m.replace(/^\s*(setup|simulation) error:\s*/i, "");

export async function expandedListing(doc: EditorDocument | null = workspace.activeDoc()): Promise<void> {
  const circuit = designOf(doc) ?? (doc instanceof NetlistDocument ? doc : null);
  if (!circuit) return;
  if (!circuit.path) return void notify("Save the circuit first to see its expanded listing.", { kind: "info" });
  let reply: { text?: string; diagnostics?: { severity?: string; message?: string; line?: number }[] };
  try {
    const text = circuit instanceof SchematicDocument ? await engineApi.schematicText(circuit.doc) : (circuit as NetlistDocument).text;
    reply = ((await engineApi.expandedListing(circuit.path, text, libraryConfig())) ?? {}) as typeof reply;
  } catch (e) {
    return void notify(`Expanded listing failed: ${message(e)}`, { kind: "error" });
  }
  let content = reply.text ?? "";
  if (!content)
    content = (reply.diagnostics ?? [])
      .filter((d) => d.severity === "error")
      .map((d) => `* error: ${cleanDiag(d.message ?? "")}${d.line ? ` (line ${d.line})` : ""}`)
      .join("\n");
  showGenerated(`${fileName(circuit.path).replace(/\.[^.]*$/, "").replace(/\.op$/i, "")} (expanded).txt`, content, circuit);
}

/** Refresh: a listing lists again, a log reads again, a netlist is written again. */
export async function refreshGeneratedView(doc: EditorDocument | null = workspace.activeDoc()): Promise<void> {
  if (!(doc instanceof NetlistDocument) || !doc.readOnly) return;
  const kind = generatedKind(doc.title);
  const source = sourceOf(doc);
  if (kind === "listing") return expandedListing(source ?? doc);
  if (kind === "log") {
    const log = source ? outputsOf(source)?.log : null;
    if (log) return void doc.setText(log, true);
    const path = doc.path ?? (source?.path ? source.path.replace(/\.[^./\\]*$/, ".log") : null);
    if (path) {
      const bytes = await readFile(path).catch(() => null);
      if (bytes) doc.setText(decodeLog(bytes), true);
    }
    return;
  }
  if (source) return viewNetlist(source);
}

/** A log written as UTF-16 (its second byte is 0) or as UTF-8. */
export function decodeLog(bytes: Uint8Array): string {
  return new TextDecoder(bytes.length > 1 && bytes[1] === 0 ? "utf-16le" : "utf-8").decode(bytes);
}

// ---- the log ----

const logPathOf = (path: string) => path.replace(/\.[^./\\]*$/, "") + ".log";

/** The log panel, reading the design's log file when this page has no log text for it. */
export async function showLogPanel(doc: EditorDocument | null = workspace.activeDoc(), toggle = false): Promise<void> {
  if (toggle && bottomShows("log")) return requestPanel("log", true);
  const design = designOf(doc);
  const key = design ? (knownKey(design) ?? design.path) : knownKey(doc);
  if (key && !outputsOf(design ?? doc)?.log) {
    const bytes = await readFile(logPathOf(key)).catch(() => null);
    if (bytes) setOutputs(key, { log: decodeLog(bytes), measurements: outputsOf(design ?? doc)?.measurements ?? [] });
  }
  requestPanel("log");
}

/** The log as a read-only document named after its file. */
export async function openLogDocument(doc: EditorDocument | null = workspace.activeDoc()): Promise<void> {
  const design = designOf(doc);
  const path = design?.path ?? doc?.path ?? null;
  if (!path) return void notify("No simulation log yet.", { kind: "info" });
  const logPath = logPathOf(path);
  let text = outputsOf(design ?? doc)?.log || null;
  if (!text) {
    const bytes = await readFile(logPath).catch(() => null);
    text = bytes ? decodeLog(bytes) : null;
  }
  if (!text) return void notify("No simulation log yet.", { kind: "info" });
  text = collapseRepeatedOpLines(text);
  const open = workspace.findByPath(logPath);
  if (open instanceof NetlistDocument && open.readOnly) {
    open.setText(text, true);
    workspace.activate(open.id);
    return;
  }
  const view = new NetlistDocument(text, logPath, { readOnly: true });
  if (design) markGenerated(view, design);
  workspace.open(view);
}

// ---- measurements ----

/** The stepped measurements as one data set: x the swept parameter, a column per name. */
export function steppedDataset(list: Measurement[], names: string[], title: string): WaveDataset {
  const steps = [...new Set(list.map((m) => m.step ?? 0))].sort((a, b) => a - b);
  const paramsOf = (s: number) => list.find((m) => (m.step ?? 0) === s)?.params ?? {};
  const first = Object.keys(paramsOf(steps[0] ?? 0));
  const xVar = first.find((k) => new Set(steps.map((s) => paramsOf(s)[k])).size > 1) ?? first[0] ?? null;
  const xOf = (s: number) => {
    const v = xVar ? paramsOf(s)[xVar] : undefined;
    return typeof v === "number" ? v : s + 1;
  };
  const order = [...steps].sort((a, b) => xOf(a) - xOf(b));
  const value = (s: number, name: string) => {
    const m = list.find((x) => (x.step ?? 0) === s && x.name === name);
    return m && m.ok !== false ? (numeric(m) ?? NaN) : NaN;
  };
  const re = [Float64Array.from(order, xOf), ...names.map((n) => Float64Array.from(order, (s) => value(s, n)))];
  return {
    title,
    analysis: "dc",
    complex: false,
    logX: false,
    variables: [{ name: xVar ?? "step", kind: "other" }, ...names.map((name) => ({ name, kind: "other" }))],
    runs: [{ params: [], points: order.length, re }],
    meta: { "Measurement plot": names.join(", ") },
    path: "",
  } as unknown as WaveDataset;
}

export function plotSteppedMeasurements(doc: EditorDocument | null = workspace.activeDoc()): boolean {
  const design = designOf(doc);
  const list = outputsOf(doc)?.measurements ?? [];
  const names = repeatedNames(list);
  if (!names.length) {
    notify("No stepped .meas results to plot (run a .step with .meas first).", { kind: "info" });
    return false;
  }
  const ds = steppedDataset(list, names, design?.path ? `${fileName(design.path)} measurements` : "Measurements");
  const view = new WaveformDocument(ds, null);
  workspace.open(view);
  waveModelOf(view).addTraces(names);
  return true;
}

export async function runMeasScript(doc: EditorDocument | null = workspace.activeDoc()): Promise<void> {
  const design = designOf(doc);
  const view = doc instanceof WaveformDocument ? doc : design ? resultsViewOf(design) : null;
  const raw = view?.path ?? null;
  if (!raw) return void notify("Open simulation results first.", { kind: "info" });
  const chosen = await openDialog({ title: "Run .meas statements from", filters: [{ name: "SPICE text", extensions: ["meas", "txt", "cir", "net", "sp"] }] });
  const file = chosen?.[0];
  if (!file) return;
  let script: string;
  try {
    script = new TextDecoder("utf-8").decode(await readFile(file));
  } catch (e) {
    return void notify(`Couldn't read ${fileName(file)}: ${message(e)}`, { kind: "error" });
  }
  let reply: { log?: string; measurements?: Measurement[] };
  try {
    reply = (await engineApi.measRun(raw, script)) ?? {};
  } catch (e) {
    return void notify(`.meas failed: ${message(e)}`, { kind: "error" });
  }
  const key = (design && (knownKey(design) ?? (await designKey(design)))) || raw;
  const old = outputsOf(design)?.log ?? "";
  setOutputs(key, { log: `${old}\n* ${fileName(file)}\n${reply.log ?? ""}`, measurements: Array.isArray(reply.measurements) ? reply.measurements : [] });
  requestPanel("measurements");
}

// ---- netlist problems ----

/** Next or previous run problem of the active netlist, wrapping at the ends. */
export function gotoProblem(backwards: boolean, doc: EditorDocument | null = workspace.activeDoc()): boolean {
  if (!(doc instanceof NetlistDocument)) return false;
  const lines = [...new Set(doc.problems().map((p) => p.line).filter((l): l is number => typeof l === "number" && l > 0))].sort((a, b) => a - b);
  if (!lines.length) return false;
  const at = doc.cursorLine();
  const next = backwards ? ([...lines].reverse().find((l) => l < at) ?? lines[lines.length - 1]) : (lines.find((l) => l > at) ?? lines[0]);
  doc.gotoLine(next);
  doc.focus();
  return true;
}

// ---- the bar above generated text ----

function useDocs(): void {
  useSyncExternalStore(
    (fn) => workspace.changed.subscribe(fn),
    () => workspace.allDocs().length,
  );
}

export function GeneratedBar({ doc }: { doc: NetlistDocument }) {
  useDocs();
  const kind = generatedKind(doc.title);
  const source = sourceOf(doc);
  const description =
    kind === "netlist"
      ? source
        ? `Netlist generated from ${source.title}`
        : "Netlist generated from a schematic"
      : kind === "listing"
        ? `Expanded listing${source ? ` of ${source.title}` : ""}`
        : kind === "log"
          ? "SPICE output log"
          : "Read-only text";
  const hasIncludes = /^\s*\.(include|inc|lib)\s/im.test(doc.text);
  const button = (label: string, title: string, command: string) => (
    <button type="button" className="vm-btn" title={title} onClick={() => runCommand(command)}>
      {label}
    </button>
  );
  return (
    <div className="run-generated-bar">
      <Lock size={13} />
      <span className="run-generated-what">{description}</span>
      <span className="run-generated-hint">read-only</span>
      <span className="run-generated-buttons">
        {kind !== "log" ? button("Edit as Netlist", "Save as a .cir file and open it for editing", "net.editAsNetlist") : null}
        {kind !== "listing" ? button("Expanded Listing", "Flattened circuit with evaluated values", "sim.expandedListing") : null}
        {source || kind === "log" ? button("Refresh", "Regenerate from the source", "net.refreshGenerated") : null}
        {hasIncludes ? button("Open Include", "Open the .include/.lib file at the cursor (or the first one)", "net.openInclude") : null}
        {button("Run", keyHintText("Simulate the source circuit ([[sim.run]])"), "sim.run")}
      </span>
    </div>
  );
}
