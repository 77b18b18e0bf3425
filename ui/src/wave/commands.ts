// The waveform commands whose operations the viewer has: zoom, pan, panes,
// traces, undo and redo, plot style.
import { registerCommands, type Command } from "../commands/registry";
import { prompt } from "../dialogs/modal";
import { notify } from "../dialogs/toasts";
import { WaveformDocument } from "../docs/kinds";
import { workspace } from "../docs/workspace";
import type { WaveDataset as DocDataset } from "../host/wave";
import type { WaveDataset } from "./message";
import { WaveModel, type ToolMode } from "./model";
import { updateWaveSettings, waveSettings, type PlotThemeId } from "./settings";
import { activePaneOf } from "./viewState";
import { engine, openDialog, saveDialog } from "../host/host";
import { hasCursors, labelCursor } from "./cursors";
import { marginMarkers } from "./measure";
import { applyPlotFile, defaultPlotFile, savePlotFile, type PltDocument, type PltIo } from "./plt";

const models = new WeakMap<WaveformDocument, WaveModel>();

/** The viewer's form of a document's data: the reader's own, or one built over the same columns. */
export function viewDataset(d: DocDataset): WaveDataset {
  if (d.view) return d.view;
  const meta: Record<string, string> = Object.create(null);
  for (const [k, v] of d.meta) meta[k] = v;
  return {
    title: d.title,
    analysis: d.analysis,
    complex: d.complex,
    logX: (meta.Flags ?? "").split(/\s+/).includes("log"),
    variables: d.variables,
    runs: d.runs.map((r) => ({
      params: Array.isArray(r.params) ? (r.params as [string, number][]) : [],
      points: r.points,
      re: r.columns,
      im: d.complex ? r.imag.map((c) => c ?? new Float64Array(r.points)) : undefined,
      digital: r.digital,
    })),
    meta,
    path: d.path ?? "",
  };
}

export function waveModelOf(doc: WaveformDocument): WaveModel {
  let m = models.get(doc);
  if (!m) {
    models.set(doc, (m = new WaveModel(viewDataset(doc.data))));
    // A plot settings file beside the data sets up the plot when it exists.
    if (m.ds.path) void applyPlotFile(m, defaultPlotFile(m.ds), pltIo, true);
  }
  return m;
}

// What inspection shows of a viewed waveform: traces, column requests, last frame.
WaveformDocument.viewerSummary = (doc) => {
  const m = models.get(doc);
  if (!m) return {};
  return {
    traces: m.state.panes.flatMap((p) => p.traces.map((t) => t.name)),
    columnRequests: m.ds.lazy?.requests ?? 0,
    lastFrameMs: m.lastFrameMs,
    points: m.ds.runs.reduce((a, r) => a + r.points, 0),
    live: m.live,
  };
};

export function activeWaveModel(): WaveModel | null {
  const d = workspace.activeDoc();
  return d instanceof WaveformDocument ? waveModelOf(d) : null;
}

/** Splits a list of traces at blanks and commas outside parentheses. */
export function splitTraceList(text: string): string[] {
  const out: string[] = [];
  let depth = 0;
  let cur = "";
  for (const ch of text) {
    if (ch === "(") depth++;
    else if (ch === ")") depth = Math.max(0, depth - 1);
    if (depth === 0 && (ch === "," || ch === ";" || ch === "\n")) {
      if (cur.trim()) out.push(cur.trim());
      cur = "";
    } else cur += ch;
  }
  if (cur.trim()) out.push(cur.trim());
  return out;
}

export async function addTracesDialog(m: WaveModel): Promise<void> {
  const text = await prompt("Add Traces", "Traces or expressions, separated by commas");
  if (!text) return;
  const errors = m.addTraces(splitTraceList(text));
  if (errors.length) notify(errors.join("\n"), { kind: "error" });
}

function toolToggle(m: WaveModel, mode: ToolMode): void {
  m.setMode(m.mode === mode ? "normal" : mode);
}

const PLT_FILTERS = [{ name: "LTspice plot settings", extensions: ["plt"] }];

/** Plot settings files through the engine, with toasts for what happened. */
export const pltIo: PltIo = {
  open: (path) => engine<PltDocument | null>("plt_open", { path }),
  save: async (path, plt) => {
    await engine("plt_save", { path, plt });
  },
  notify: (message, kind, duration) => notify(message, { kind, ...(duration ? { duration } : {}) }),
};

export async function openPlotFile(m: WaveModel): Promise<void> {
  const chosen = await openDialog({ title: "Open plot settings", filters: PLT_FILTERS, defaultPath: m.pltPath ?? defaultPlotFile(m.ds) });
  if (chosen?.[0]) await applyPlotFile(m, chosen[0], pltIo);
}

export async function savePlotFileAs(m: WaveModel): Promise<void> {
  const path = await saveDialog({ title: "Save plot settings as", filters: PLT_FILTERS, defaultPath: m.pltPath ?? defaultPlotFile(m.ds) ?? "plot.plt" });
  if (path) await savePlotFile(m, path, pltIo);
}

export function waveCommands(): Command[] {
  const on = () => {
    const m = activeWaveModel();
    return !!m && !m.isOp;
  };
  const c = (id: string, title: string, run: (m: WaveModel) => unknown, extra: Partial<Command> = {}, keepsMode = false): Command => ({
    id,
    title,
    category: "Waveform",
    context: "waveform",
    enabled: on,
    ...extra,
    run: () => {
      const m = activeWaveModel();
      if (!m || m.isOp) return;
      if (!keepsMode && m.mode !== "normal") m.setMode("normal");
      return run(m);
    },
  });
  const pane = (m: WaveModel) => activePaneOf(m.state);
  const index = (m: WaveModel) => m.state.panes.indexOf(pane(m));
  const theme = (id: PlotThemeId, title: string): Command => ({
    id: `wave.plotTheme.${id}`,
    title,
    category: "Waveform",
    context: "waveform",
    checked: () => waveSettings().plotTheme === id,
    run: () => updateWaveSettings({ plotTheme: id }),
  });
  return [
    c("wave.zoomFit", "Zoom to Fit", (m) => m.zoomFit()),
    c("wave.zoomArea", "Zoom Area", (m) => toolToggle(m, "zoomArea"), { checked: () => activeWaveModel()?.mode === "zoomArea" }, true),
    c("wave.zoomBack", "Zoom Back", (m) => m.zoomBack()),
    c("wave.autorangeY", "Autorange Y Axis", (m) => m.autorangeY()),
    c("wave.autorange", "Autoranging", (m) => m.commit(m.autorangeState({ ...m.state, autorange: !m.state.autorange })), { checked: () => !!activeWaveModel()?.state.autorange }),
    c("wave.pan", "Pan", (m) => toolToggle(m, "pan"), { checked: () => activeWaveModel()?.mode === "pan" }, true),
    c("wave.redraw", "Redraw", (m) => m.repaint.emit()),
    c("wave.escape", "Cancel Mode", (m) => m.escape(), { hidden: true }, true),
    c("wave.logAxes", "Logarithmic X Axis", (m) => m.toggleLogX(), { checked: () => !!activeWaveModel()?.xLog() }),
    c("wave.addTrace", "Add Traces…", (m) => addTracesDialog(m)),
    c("wave.deleteMode", "Delete Traces", (m) => toolToggle(m, "delete"), { checked: () => activeWaveModel()?.mode === "delete" }, true),
    c("wave.addPaneAbove", "Add Pane Above", (m) => m.addPane("above")),
    c("wave.addPaneBelow", "Add Pane Below", (m) => m.addPane("below")),
    c("wave.movePaneUp", "Move Pane Up", (m) => m.movePane(pane(m).id, -1), { enabled: () => on() && index(activeWaveModel()!) > 0 }),
    c("wave.movePaneDown", "Move Pane Down", (m) => m.movePane(pane(m).id, 1), {
      enabled: () => on() && index(activeWaveModel()!) < activeWaveModel()!.state.panes.length - 1,
    }),
    c("wave.deletePane", "Delete Pane", (m) => m.deletePane(pane(m).id), {
      enabled: () => on() && (activeWaveModel()!.state.panes.length > 1 || pane(activeWaveModel()!).traces.length > 0),
    }),
    c("wave.syncX", "Synchronize X Axes", (m) => m.toggleSyncX(), { checked: () => !!activeWaveModel()?.state.syncX }),
    c("wave.grid", "Grid", (m) => m.toggleGrid(), { checked: () => !!activeWaveModel()?.state.grid }),
    c("wave.markPoints", "Mark Data Points", (m) => m.commit({ ...m.state, markPoints: !m.state.markPoints }), { checked: () => !!activeWaveModel()?.state.markPoints }),
    c("wave.annotateSteps", "Annotate Steps", (m) => m.commit({ ...m.state, annotateSteps: !m.state.annotateSteps }), {
      enabled: () => on() && activeWaveModel()!.isStepped,
      checked: () => !!activeWaveModel()?.state.annotateSteps,
    }),
    c("wave.undo", "Undo Plot Change", (m) => m.undo(), { enabled: () => on() && activeWaveModel()!.canUndo }, true),
    c("wave.redo", "Redo Plot Change", (m) => m.redo(), { enabled: () => on() && activeWaveModel()!.canRedo }, true),
    c("wave.placeCursor", "Place Cursor on Active Trace", (m) => m.placeCursor(), { enabled: () => on() && activeWaveModel()!.hasTraces }),
    c("wave.clearCursors", "Clear All Cursors", (m) => m.clearCursors(), { enabled: () => on() && hasCursors(activeWaveModel()!.state) }),
    c("wave.labelCursor", "Label Cursor Position", (m) => {
      const next = labelCursor(m.cursorContext(), m.state.cursors[m.activeCursor] ? m.activeCursor : m.activeCursor === 0 ? 1 : 0);
      if (next) m.commit(next);
    }, { enabled: () => on() && hasCursors(activeWaveModel()!.state) }),
    c("wave.cursorLeft", "Cursor Left", (m) => m.arrowKey("left", false, false)),
    c("wave.cursorRight", "Cursor Right", (m) => m.arrowKey("right", false, false)),
    c("wave.cursorUp", "Cursor to Next Step/Trace", (m) => m.arrowKey("up", false, false)),
    c("wave.cursorDown", "Cursor to Previous Step/Trace", (m) => m.arrowKey("down", false, false)),
    c("wave.margins", "Gain and Phase Margins", (m) => {
      const r = marginMarkers(m.cursorContext());
      if (typeof r === "string") notify(r, { kind: "info" });
      else m.commit({ ...m.state, panes: m.state.panes.map((p) => (p.id === r.paneId ? { ...p, annotations: [...p.annotations, ...r.annotations] } : p)) });
    }, { enabled: () => on() && activeWaveModel()!.ds.complex && activeWaveModel()!.hasTraces }),
    c("wave.openPlt", "Open Plot Settings File…", (m) => openPlotFile(m)),
    c("wave.savePlt", "Save Plot Settings As…", (m) => savePlotFileAs(m)),
    c("wave.reloadPlt", "Reload Plot Settings File", (m) => applyPlotFile(m, m.pltPath ?? defaultPlotFile(m.ds), pltIo)),
    {
      id: "wave.autoPlotLabelled",
      title: "Plot Labelled Nets After a Run",
      category: "Waveform",
      context: "waveform",
      checked: () => waveSettings().autoPlot === "labelled",
      run: () => updateWaveSettings({ autoPlot: waveSettings().autoPlot === "labelled" ? "none" : "labelled" }),
    },
    theme("app", "Velmora Plot Style"),
    theme("classic", "Classic Plot Style"),
    theme("publication", "Publication Plot Style"),
  ];
}

let registered = 0;
let unregister: (() => void) | null = null;

/** Registers the commands while at least one waveform view is mounted. */
export function holdWaveCommands(): () => void {
  if (registered++ === 0) unregister = registerCommands(waveCommands());
  return () => {
    if (--registered === 0) {
      unregister?.();
      unregister = null;
    }
  };
}
