// The waveform commands whose operations the viewer has: zoom, pan, panes,
// traces, undo and redo, plot style.
import { commandStateChanged, getCommand, registerCommands, type Command } from "../commands/registry";
import { runCommand } from "../commands/dispatch";
import { notify } from "../dialogs/toasts";
import { WaveformDocument } from "./document";
import { workspace } from "../documents/workspace";
import { noteStamps } from "../documents/current";
import { diskHooks } from "../documents/files";
import type { WaveDataset } from "../host/waveMessage";
import { WaveModel, type ToolMode } from "./model";
import { ChangeEmitter } from "../settings/observable";
import { updateWaveSettings, waveSettings, type PlotThemeId } from "./settings";
import { activePaneOf, addTraceNames, findTrace, newViewState, setPaneFields } from "./viewState";
import { fileVariables } from "./data";
import { openAddTraces } from "./AddTracesDialog";
import { openAxisDialog } from "./AxisDialog";
import { openAxisLimits } from "./AxisLimitsDialog";
import { openExpressionEditor } from "./ExpressionDialog";
import { openEyeDialog } from "./EyeDialog";
import { openFftDialog } from "./FftDialog";
import { openStepSelection } from "./StepSelectionDialog";
import { openWaveformSettings } from "./WaveSettingsPage";
import { integrate } from "./measure";
import { requestCrossProbe } from "./crossProbe";
import { engineApi, openDialog, saveDialog } from "../host/host";
import { hasCursors, labelCursor } from "./cursors";
import { marginMarkers } from "./measure";
import { applyPlotFile, defaultPlotFile, savePlotFile, type PltDocument, type PltIo } from "./plt";

const models = new WeakMap<WaveformDocument, WaveModel>();
/** The view of some plot changed (traces, panes, cursors, zoom). */
export const plotViewsChanged = new ChangeEmitter();

export function waveModelOf(doc: WaveformDocument): WaveModel {
  let m = models.get(doc);
  if (!m) {
    models.set(doc, (m = new WaveModel(doc.data)));
    // Cursors attached from the legend, traces added or undone: the ribbon's plot commands follow at once.
    m.committed.subscribe(commandStateChanged);
    // Only states taken, not a drag's or a live run's passing frames: the recovery copy follows these.
    m.committed.subscribe(() => plotViewsChanged.emit());
    // A plot settings file beside the data sets up the plot when it exists.
    const mm = m;
    if (m.ds.path)
      m.opening = applyPlotFile(m, defaultPlotFile(m.ds), pltIo, true).then((applied) => {
        if (!applied) return;
        mm.markOpened();
        // The plot settings are a file of the document: watched and checked before a save like its others.
        if (mm.pltPath) void noteStamps(doc, [mm.pltPath]).catch(() => undefined);
      });
  }
  return m;
}

/** The viewer's model of a document once it was shown, else null. */
export const viewedModelOf = (doc: WaveformDocument): WaveModel | null => models.get(doc) ?? null;

// What inspection shows of a viewed waveform: traces, column requests, last frame.
WaveformDocument.viewerSummary = (doc) => {
  const m = models.get(doc);
  if (!m) return {};
  return {
    traces: m.state.panes.flatMap((p) => p.traces.map((t) => t.name)),
    columnRequests: m.ds.lazy?.requests ?? 0,
    // Times a lazily read file was read anew, and the first value of each column held, so a check can tell runs apart.
    generation: m.ds.lazy?.generation ?? 0,
    columnStarts: Object.fromEntries(m.ds.variables.flatMap((v, i) => (m.ds.runs[0]?.re[i]?.length ? [[v.name, m.ds.runs[0].re[i][0]]] : []))),
    loadedColumns: m.ds.lazy ? m.ds.lazy.loaded.size : m.ds.variables.length,
    lastFrameMs: m.lastFrameMs,
    recentFrames: m.recentFrames.slice(),
    points: m.ds.runs.reduce((a, r) => a + r.points, 0),
    variables: m.ds.variables.length,
    panes: m.isOp
      ? []
      : m.state.panes.map((p) => {
          const pm = m.paneModel(p);
          return { x: [pm.x.min, pm.x.max], axes: pm.axes.map((a) => a?.unit ?? null), logic: pm.logic?.length ?? 0, lines: pm.lines.length, missing: pm.missing.map((x) => `${x.trace.name}: ${x.error}`) };
        }),
    cursors: m.state.cursors.map((c) => c?.x ?? null),
    annotations: m.isOp ? [] : m.state.panes.map((p) => p.annotations.map((a) => ({ id: a.id, kind: a.kind, x1: a.x1, y1: a.y1, x2: a.x2, y2: a.y2 }))),
    selected: m.selected?.id ?? null,
    mode: m.mode,
    peak: peakOf(m),
    canUndo: m.canUndo,
    undoDepth: m.undoStack.length,
    live: m.live,
  };
};

/** Where the first drawn line of the first pane is largest, on the first shown run. */
function peakOf(m: WaveModel): { x: number; y: number } | null {
  const pane = m.state.panes[0];
  if (!pane || m.isOp) return null;
  const pm = m.paneModel(pane);
  const line = pm.lines[0];
  if (!line) return null;
  const s = m.cache.getXY(pm.runs[0] ?? 0, line.xs, line.varIdx, line.quantity);
  let best = -1;
  for (let i = 0; i < s.y.length; i++) if (Number.isFinite(s.y[i]) && (best < 0 || s.y[i] > s.y[best])) best = i;
  return best < 0 ? null : { x: s.x[best], y: s.y[best] };
}

let aimed: WaveModel | null = null;
/** Runs f with the waveform commands aimed at one plot (from its own tool strip), whatever document is active. */
export function withWaveTarget<T>(m: WaveModel, f: () => T): T {
  const before = aimed;
  aimed = m;
  try {
    return f();
  } finally {
    aimed = before;
  }
}

/** The plot waveform commands act on: the active one, else the one shown beside the active document (the results above a schematic). */
export function activeWaveModel(): WaveModel | null {
  if (aimed) return aimed;
  const d = workspace.targetDoc("waveform");
  return d instanceof WaveformDocument ? waveModelOf(d) : null;
}

export async function addTracesDialog(m: WaveModel): Promise<void> {
  await openAddTraces(m, "add");
}

/** The active trace when still plotted, else the first trace of the active pane. */
function theTrace(m: WaveModel): string | null {
  if (findTrace(m.state, m.state.activeTrace)) return m.state.activeTrace;
  const first = activePaneOf(m.state).traces[0];
  if (first) return first.id;
  notify("Plot a trace first", { kind: "warn" });
  return null;
}

/** A spectrum opens as a new document beside the plot: all traces in one pane, magnitude in dB, no phase. */
export function openFftResult(ds: WaveDataset): WaveformDocument {
  const doc = new WaveformDocument(ds, null);
  const m = new WaveModel(ds);
  const names = ds.variables.slice(1).map((v) => v.name);
  const start = addTraceNames(newViewState(), names, 0);
  m.resetView(setPaneFields(start, start.panes[0].id, { phase: "none", yScale: "db" }));
  models.set(doc, m);
  workspace.open(doc);
  return doc;
}

export async function fftCommand(m: WaveModel, traceIds?: string[]): Promise<void> {
  if (fileVariables(m.ds)[0]?.kind !== "time" || m.ds.complex) {
    notify("FFT needs transient data", { kind: "warn" });
    return;
  }
  if (!m.hasTraces) {
    notify("Plot a trace first", { kind: "warn" });
    return;
  }
  const ds = await openFftDialog(m, traceIds);
  if (ds) openFftResult(ds);
}

function toolToggle(m: WaveModel, mode: ToolMode): void {
  m.setMode(m.mode === mode ? "normal" : mode);
}

const PLT_FILTERS = [{ name: "LTspice plot settings", extensions: ["plt"] }];

/** Plot settings files through the engine, with toasts for what happened. */
export const pltIo: PltIo = {
  open: (path) => engineApi.openPlotSettings<PltDocument | null>(path),
  save: (path, plt) => engineApi.savePlotSettings(path, plt),
  notify: (message, kind, duration) => notify(message, { kind, ...(duration ? { duration } : {}) }),
};

export async function openPlotFile(m: WaveModel): Promise<void> {
  const chosen = await openDialog({ title: "Open plot settings", filters: PLT_FILTERS, defaultPath: m.pltPath ?? defaultPlotFile(m.ds) });
  if (chosen?.[0]) await applyPlotFile(m, chosen[0], pltIo);
}

/** The document a plot's model belongs to. */
function docOfModel(m: WaveModel): WaveformDocument | null {
  for (const d of workspace.allDocs()) if (d instanceof WaveformDocument && models.get(d) === m) return d;
  return null;
}

export async function savePlotFileAs(m: WaveModel): Promise<void> {
  const path = await saveDialog({ title: "Save plot settings as", filters: PLT_FILTERS, defaultPath: m.pltPath ?? defaultPlotFile(m.ds) ?? "plot.plt" });
  if (!path) return;
  const doc = docOfModel(m);
  // Another program's change to the plot settings is never replaced without asking.
  if (doc && !(await diskHooks.confirmOverwrite(doc, path))) return;
  if (!(await savePlotFile(m, path, pltIo))) return;
  m.markOpened();
  if (doc) await noteStamps(doc, [path]).catch(() => undefined);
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
    c("wave.visibleTraces", "Visible Traces…", (m) => openAddTraces(m, "visible")),
    c("wave.selectSteps", "Select Steps…", (m) => openStepSelection(m), { enabled: () => on() && activeWaveModel()!.isStepped }),
    c("wave.manualLimits", "Manual Limits…", (m) => openAxisLimits(m)),
    c("wave.axisX", "Horizontal Axis…", (m) => openAxisDialog(m, pane(m).id, "x")),
    c("wave.axisY", "Left Vertical Axis…", (m) => openAxisDialog(m, pane(m).id, 0)),
    c("wave.axisY2", "Right Vertical Axis…", (m) => openAxisDialog(m, pane(m).id, 1)),
    c("wave.eye", "Eye Diagram…", (m) => openEyeDialog(m), {
      enabled: () => on() && fileVariables(activeWaveModel()!.ds)[0]?.kind === "time",
      checked: () => !!activeWaveModel()?.state.eye,
    }),
    c("wave.fft", "FFT…", (m) => fftCommand(m), { enabled: () => on() && fileVariables(activeWaveModel()!.ds)[0]?.kind === "time" && !activeWaveModel()!.ds.complex && activeWaveModel()!.hasTraces }),
    c("wave.editTrace", "Edit Expression…", (m) => {
      const id = theTrace(m);
      if (id) return openExpressionEditor(m, id);
    }, { enabled: () => on() && activeWaveModel()!.hasTraces }),
    c("wave.integrate", "Integrate (Average, RMS)", (m) => {
      const id = theTrace(m);
      if (id) m.setIntegration(id, integrate(m.cursorContext(), id));
    }, { enabled: () => on() && activeWaveModel()!.hasTraces }),
    c("wave.crossProbe", "Highlight in Schematic", (m) => {
      const id = theTrace(m);
      const t = id ? findTrace(m.state, id) : null;
      if (t) requestCrossProbe(m, t.trace.name);
    }, { enabled: () => on() && activeWaveModel()!.hasTraces }),
    c("wave.restart", "Restart Simulation", () => runCommand("sim.run"), { enabled: () => on() && !!getCommand("sim.run") }),
    c("wave.resetColors", "Reset Trace Colours", (m) => m.resetColors(), { enabled: () => on() && activeWaveModel()!.hasTraces }),
    c("wave.recenter", "Recenter on Cursor", (m) => {
      const c = m.state.cursors[m.activeCursor] ?? m.state.cursors[0] ?? m.state.cursors[1];
      if (c) m.recenter(pane(m).id, c.x);
    }, { enabled: () => on() && hasCursors(activeWaveModel()!.state) }),
    c("wave.pauseLive", "Pause Plot Updates", (m) => m.setLivePaused(!m.livePaused), { enabled: () => on() && activeWaveModel()!.live, checked: () => !!activeWaveModel()?.livePaused }),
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
    c("wave.minMaxCursors", "Min/Max Cursors", (m) => toolToggle(m, "minmax"), { enabled: () => on() && activeWaveModel()!.hasTraces, checked: () => activeWaveModel()?.mode === "minmax" }, true),
    ...(
      [
        ["wave.placeText", "Place Text", "text"],
        ["wave.drawLine", "Draw Line", "line"],
        ["wave.drawArrow", "Draw Arrow", "arrow"],
        ["wave.drawBox", "Draw Box", "box"],
        ["wave.drawEllipse", "Draw Ellipse", "ellipse"],
        ["wave.duplicate", "Duplicate Annotation", "duplicate"],
        ["wave.move", "Move Annotation", "move"],
        ["wave.stretch", "Stretch Annotation", "stretch"],
        ["wave.lineStyle", "Line Style/Colour…", "lineStyle"],
      ] as const
    ).map(([id, title, mode]) => c(id, title, (m) => toolToggle(m, mode), { checked: () => activeWaveModel()?.mode === mode }, true)),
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
    { id: "wave.settings", title: "Waveform Settings…", category: "Waveform", context: "waveform", run: () => openWaveformSettings(activeWaveModel()) },
    { id: "wave.plotDefs", title: "Edit Plot Defs…", category: "Waveform", context: "waveform", run: () => openWaveformSettings(activeWaveModel()) },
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
