// The simulation commands and panels, registered once at start-up.
import { bottomDock, bottomShows } from "../commands/panelRequests";
import { toggleProblemsPanel } from "./ProblemsStatus";
import { registerCommands, type Command } from "../commands/registry";
import { runCommand } from "../commands/dispatch";
import { notify } from "../dialogs/toasts";
import { NetlistDocument } from "../netlist/document";
import { SchematicDocument } from "../schematic/document";
import { WaveformDocument } from "../wave/document";
import { workspace } from "../documents/workspace";
import { problemsPanelOpen } from "../schematic/diagnostics";
import { dialogContext } from "../schematic/flows";
import { sheetAnalysisDialog } from "./sheetAnalysis";
import { analysisLines, netlistAnalysisLines, onlyActiveNetlist, onlyActiveTexts, replaceAnalysisLine } from "./analysis";
import { openStepDialog } from "./dialogs";
import { registerResultCommands } from "./resultCommands";
import { expandedListing, gotoProblem, openLogDocument, plotSteppedMeasurements, refreshGeneratedView, repeatedNames, runMeasScript, saveGeneratedNetlist, showLogPanel, viewNetlist } from "./outputs";
import { anyRunning, canRun, clearWaveforms, designOf, forgetChosenLine, outputsChanged, outputsOf, resultsViewOf, runActive, shareWithBlockViews, stopRun, togglePause } from "./service";

function cmd(id: string, title: string, category: string, extra: Partial<Command> & { run: () => unknown }): Command {
  return { id, title, category, context: "global", ...extra };
}

/** Configure Analysis on a schematic: edits its first analysis line, or places a new one. */
async function configureSchematic(doc: SchematicDocument): Promise<void> {
  const s = doc.session.schematic();
  const lines = analysisLines(s.texts);
  const first = lines[0];
  const line = await sheetAnalysisDialog(doc.session, first?.text ?? ".tran 1m");
  if (!line) return;
  if (!first) {
    doc.focus();
    doc.session.editor.startPlaceText(line, "directive", 2, "Left");
    doc.session.repaint();
    return;
  }
  const cur = doc.session.schematic();
  const texts = cur.texts.map((t) => (t.id === first.id ? { ...t, text: replaceAnalysisLine(t.text, first.text, line) } : t));
  doc.session.commit({ ...cur, texts }, "Configure Analysis");
}

/** The sources and parameters of a sheet, for the dialogs' suggestions. */
function sheetContext(doc: SchematicDocument): { sources: string[]; params: string[] } {
  const { sources, params } = dialogContext(doc.session.schematic(), (n) => doc.session.symbolDef(n), doc.session.netMap);
  return { sources, params };
}

/** Parameter Sweep on a schematic: edits its first .step line, or places a new one. */
async function configureStep(doc: SchematicDocument): Promise<void> {
  const s = doc.session.schematic();
  let found: { id: string; line: string } | null = null;
  for (const t of s.texts) {
    if (t.kind !== "directive" || found) continue;
    const line = t.text.split("\n").find((l) => /^\s*\.step\b/i.test(l));
    if (line) found = { id: t.id, line: line.trim() };
  }
  const line = await openStepDialog(found?.line ?? null, sheetContext(doc));
  if (!line) return;
  if (!found) {
    doc.focus();
    doc.session.editor.startPlaceText(line, "directive", 2, "Left");
    doc.session.repaint();
    return;
  }
  const cur = doc.session.schematic();
  const at = found;
  const texts = cur.texts.map((t) => (t.id === at.id ? { ...t, text: t.text.split("\n").map((l) => (l.trim() === at.line ? line : l)).join("\n") } : t));
  doc.session.commit({ ...cur, texts }, "Parameter Sweep");
}

/** Comments out every analysis but the one at the cursor or selected. */
function makeActive(): void {
  const doc = workspace.activeDoc();
  let line: string | null = null;
  if (doc instanceof NetlistDocument && !doc.readOnly) {
    const at = doc.cursorLine() - 1;
    const found = netlistAnalysisLines(doc.text).find((l) => l.line === at);
    if (!found) return void notify("Put the cursor on an analysis line (.tran, .ac, ...) first.");
    doc.setText(onlyActiveNetlist(doc.text, at), false);
    line = found.text;
  } else if (doc instanceof SchematicDocument) {
    const s = doc.session.schematic();
    const ids = doc.session.editor.selectedSet();
    const chosen = analysisLines(s.texts).find((l) => ids.has(l.id));
    if (ids.size !== 1 || !chosen) return void notify("Select an analysis directive (.tran, .ac, ...) first.");
    const changed = onlyActiveTexts(s.texts, chosen);
    if (changed.size) doc.session.commit({ ...s, texts: s.texts.map((t) => (changed.has(t.id) ? { ...t, text: changed.get(t.id)! } : t)) }, "Make Analysis Active");
    line = chosen.text;
  }
  if (!line || !doc) return;
  forgetChosenLine(doc);
  notify(`${line} is now the only active analysis.`, { kind: "success", duration: 2500 });
}

export function runCommands(): Command[] {
  const active = () => workspace.activeDoc();
  const readOnlyText = () => active() instanceof NetlistDocument && (active() as NetlistDocument).readOnly;
  const netlistActive = () => active() instanceof NetlistDocument;
  return [
    cmd("sim.run", "Run Simulation", "Simulate", { keywords: "simulate go", enabled: canRun, run: runActive }),
    cmd("sim.stop", "Stop Simulation", "Simulate", { keywords: "halt abort", enabled: anyRunning, run: stopRun }),
    cmd("sim.pause", "Pause / Resume Simulation", "Simulate", { keywords: "halt hold continue resume", enabled: anyRunning, run: () => togglePause() }),
    cmd("sim.clearWaveforms", "Clear Waveforms", "Simulate", { keywords: "reset t=0 history marching", enabled: anyRunning, run: clearWaveforms }),
    cmd("sim.makeActive", "Make Analysis Active", "Simulate", {
      keywords: "comment out other analyses choose analysis",
      enabled: () => active() instanceof SchematicDocument || (active() instanceof NetlistDocument && !(active() as NetlistDocument).readOnly),
      run: makeActive,
    }),
    cmd("view.log", "SPICE Output Log", "View", { enabled: () => !!designOf(active()) || active() instanceof WaveformDocument, run: () => showLogPanel() }),
    cmd("view.logDocument", "Open SPICE Log as Document", "View", { enabled: () => !!(designOf(active())?.path ?? active()?.path), run: () => openLogDocument() }),
    cmd("view.netlist", "View SPICE Netlist", "View", { keywords: "netlist spice export", enabled: () => designOf(active()) instanceof SchematicDocument, run: () => viewNetlist() }),
    cmd("net.editAsNetlist", "Edit as Netlist", "File", { context: "netlist", keywords: "save generated netlist cir editable", enabled: readOnlyText, run: () => saveGeneratedNetlist() }),
    cmd("net.refreshGenerated", "Refresh from Source", "View", { context: "netlist", enabled: readOnlyText, run: () => refreshGeneratedView() }),
    cmd("sim.expandedListing", "Expanded Listing", "Simulate", {
      keywords: "flattened netlist subcircuits expanded",
      enabled: () => !!designOf(active()) || active() instanceof NetlistDocument,
      run: () => expandedListing(),
    }),
    cmd("sim.plotMeas", "Plot .meas Results vs Step", "Simulate", {
      keywords: "measurement stepped plot",
      enabled: () => repeatedNames(outputsOf(active())?.measurements ?? []).length > 0,
      run: () => plotSteppedMeasurements(),
    }),
    cmd("sim.runMeasFile", "Run .meas File…", "Simulate", {
      keywords: "measurement script results",
      enabled: () => active() instanceof WaveformDocument || !!(designOf(active()) && resultsViewOf(designOf(active())!)),
      run: () => runMeasScript(),
    }),
    cmd("sim.nextProblem", "Next Problem", "Simulate", { context: "netlist", keywords: "error lint f8", enabled: netlistActive, run: () => gotoProblem(false) }),
    cmd("sim.prevProblem", "Previous Problem", "Simulate", { context: "netlist", keywords: "error lint", enabled: netlistActive, run: () => gotoProblem(true) }),
    cmd("sch.configureAnalysis", "Configure Analysis…", "Simulate", {
      context: "schematic",
      keywords: "tran ac dc noise op tf simulation command",
      enabled: () => active() instanceof SchematicDocument,
      run: () => void configureSchematic(active() as SchematicDocument),
    }),
    cmd("sch.step", "Parameter Sweep (.step)…", "Simulate", {
      context: "schematic",
      keywords: "step sweep parameter temperature model",
      enabled: () => active() instanceof SchematicDocument,
      run: () => void configureStep(active() as SchematicDocument),
    }),
    ...(["configureAnalysis", "step", "directive"] as const).map((what) =>
      cmd(`wave.${what}`, { configureAnalysis: "Configure Analysis…", step: "Parameter Sweep (.step)…", directive: "Place SPICE Directive…" }[what], "Simulate", {
        context: "waveform",
        enabled: () => designOf(active()) instanceof SchematicDocument,
        run: () => {
          const design = designOf(active());
          if (!(design instanceof SchematicDocument)) return;
          workspace.activate(design.id);
          setTimeout(() => runCommand(`sch.${what}`), 0);
        },
      }),
    ),
  ];
}

let installed = false;

/** Commands and the schematic's problems toggle; the shell registers the bottom panels. */
export function installRun(): void {
  if (installed) return;
  installed = true;
  registerCommands(runCommands());
  registerResultCommands();
  // The schematic's own problems toggle and the bottom dock stay in step.
  problemsPanelOpen.subscribe(() => toggleProblemsPanel(problemsPanelOpen.get()));
  bottomDock.subscribe(() => problemsPanelOpen.set(bottomShows("problems")));
  workspace.changed.subscribe(shareWithBlockViews);
  outputsChanged.subscribe(shareWithBlockViews);
}
