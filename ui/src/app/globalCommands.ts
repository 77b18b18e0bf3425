// The commands that work whatever editor is active.
import { openWebsite } from "../help/website";
import { isMac } from "../commands/bindings";
import { paletteOpen } from "./paletteEntries";
import { fileName } from "../host/paths";
import { revealInFolder } from "../host/calls";
import { registerCommands, type Command } from "../commands/registry";
import { notify } from "../dialogs/toasts";
import * as files from "../documents/files";
import { NetlistDocument } from "../netlist/document";
import { exportCommands } from "../export/commands";
import { dockActive, floatDocument, isFloating } from "../float/float";
import { clearRecent, removeRecent, togglePinned } from "../menus/recent";
import { requestRibbonTab } from "../ribbon/layout";
import { workspace } from "../documents/workspace";
import { settings, updateSettings, type Settings } from "../settings/settings";
import { effectiveTheme } from "../theme/theme";
import { recentTarget } from "../documents/fileViewState";
import { dockLayout, resetLayout, showBottomTab, toggleDock } from "../panels/dock";

/** Asks the window to close, as the window's own close button does. */
export const windowClose = { request: (): void => {} };

const doc = () => workspace.activeDoc();
const hasDoc = () => !!doc();
const canSave = () => !!doc()?.saveFilters;
const readOnlyText = () => doc() instanceof NetlistDocument && !!doc()?.readOnly;
// Commands whose behaviour arrives with their own editors and panels are
// listed already, but stay off until then.
const later = () => false;

function toggle(key: keyof Settings): () => void {
  return () => updateSettings({ [key]: !settings.get()[key] } as Partial<Settings>);
}
const checkedSetting = (key: keyof Settings) => () => !!settings.get()[key];

async function closeEach(ids: string[]): Promise<void> {
  for (const id of ids) {
    const d = workspace.docs.get(id);
    if (d && !(await files.closeDoc(d))) return;
  }
}

import { copyText } from "../dialogs/clipboard";

async function reveal(path: string): Promise<void> {
  try {
    await revealInFolder(path);
  } catch (e) {
    notify(`Couldn't show ${fileName(path)}: ${e instanceof Error ? e.message : String(e)}`, { kind: "error" });
  }
}

function findInfo(which: "open" | "next" | "previous" = "open"): void {
  if (workspace.activeDoc()?.find(which)) return;
  notify("Find works in schematics and netlists");
}

function cmd(id: string, title: string, category: string, extra: Partial<Command> & { run?: () => unknown } = {}): Command {
  return { id, title, category, context: "global", run: () => {}, ...extra };
}

export function globalCommands(): Command[] {
  return [
    // File
    cmd("file.new", "New Schematic", "File", {
      run: () => {
        // A fresh sheet starts with the parts to place at hand.
        requestRibbonTab("insert");
        return files.newSchematic();
      },
    }),
    cmd("file.example", "Open Example Circuit", "File", { keywords: "demo sample rc filter tutorial", run: () => files.openExample() }),
    cmd("file.newNetlist", "New Netlist", "File", { run: () => files.newNetlist() }),
    cmd("file.newSymbol", "New Symbol", "File", { keywords: "asy draw part block", run: () => files.newSymbol() }),
    cmd("file.open", "Open…", "File", { run: () => files.openWithDialog() }),
    cmd("file.save", "Save", "File", { enabled: canSave, run: () => files.saveDoc(doc()!) }),
    cmd("file.saveAs", "Save As…", "File", { enabled: canSave, run: () => files.saveDoc(doc()!, true) }),
    cmd("file.close", "Close", "File", { enabled: hasDoc, run: () => files.closeDoc(doc()!) }),
    cmd("file.printMonochrome", "Print Monochrome", "File", { keywords: "black white print", checked: checkedSetting("printMonochrome"), run: toggle("printMonochrome") }),
    cmd("file.openExamples", "Open Examples…", "File", { keywords: "demo sample tutorial gallery", enabled: later }),
    cmd("file.clearRecent", "Clear Recent Files", "File", {
      enabled: () => settings.get().recentFiles.length > 0,
      run: clearRecent,
    }),
    ...(isMac ? [] : [cmd("file.exit", "Exit", "File", { keywords: "quit close app", run: () => windowClose.request() })]),
    cmd("recent.open", "Open Recent File", "File", { hidden: true, enabled: () => !!recentTarget.get(), run: () => files.openPath(recentTarget.get()!) }),
    cmd("recent.reveal", "Show Recent File in Folder", "File", { hidden: true, enabled: () => !!recentTarget.get(), run: () => reveal(recentTarget.get()!) }),
    cmd("recent.copyPath", "Copy Recent File Path", "File", { hidden: true, enabled: () => !!recentTarget.get(), run: () => copyText(recentTarget.get()!) }),
    cmd("recent.pin", "Pin Recent File", "File", {
      hidden: true,
      enabled: () => !!recentTarget.get(),
      checked: () => settings.get().pinnedRecent.includes(recentTarget.get() ?? ""),
      run: () => togglePinned(recentTarget.get()!),
    }),
    cmd("recent.remove", "Remove from Recent Files", "File", {
      hidden: true,
      enabled: () => !!recentTarget.get(),
      run: () => removeRecent(recentTarget.get()!),
    }),
    cmd("net.editAsNetlist", "Edit as Netlist", "File", { context: "netlist", keywords: "save generated netlist cir editable", enabled: later }),
    cmd("net.openInclude", "Open Include File", "File", { context: "netlist", keywords: ".include .lib", enabled: later }),
    // Edit and tools
    cmd("edit.find", "Find…", "Edit", { run: () => findInfo("open") }),
    cmd("edit.findNext", "Find Next", "Edit", { keywords: "search again match", run: () => findInfo("next") }),
    cmd("edit.findPrevious", "Find Previous", "Edit", { keywords: "search again match", run: () => findInfo("previous") }),
    cmd("app.commandPalette", "Command Palette…", "View", { keywords: "commands search actions", run: () => paletteOpen.set(true) }),
    cmd("app.settings", "Settings…", "Tools", { keywords: "preferences options", enabled: later }),
    cmd("app.colorPreferences", "Color Preferences…", "Tools", { keywords: "colours palette schematic waveform", enabled: later }),
    cmd("app.connectAi", "Connect AI Assistant…", "Tools", { keywords: "mcp claude codex agent assistant", enabled: later }),
    cmd("app.keymap", "Keyboard Shortcuts…", "Tools", { keywords: "keymap bindings classic", enabled: later }),
    // View
    cmd("view.toggleTheme", "Toggle Dark/Light Theme", "View", {
      keywords: "dark light color",
      run: () => updateSettings({ theme: effectiveTheme() === "dark" ? "light" : "dark" }),
    }),
    cmd("view.toolbar", "Toolbar", "View", { checked: checkedSetting("showToolbar"), run: toggle("showToolbar") }),
    cmd("view.ribbon", "Collapse Ribbon", "View", { keywords: "ribbon minimize hide toolbar classic", checked: checkedSetting("ribbonCollapsed"), run: toggle("ribbonCollapsed") }),
    cmd("view.classicToolbar", "Classic Toolbar (instead of the Ribbon)", "View", {
      keywords: "ltspice menu toolbar ribbon compact",
      checked: () => settings.get().uiMode === "classic",
      run: () => {
        if (settings.get().uiMode === "classic") {
          updateSettings({ uiMode: "ribbon" });
          return;
        }
        updateSettings({ uiMode: "classic" });
        notify("Switched to the classic toolbar. Use “Show Ribbon” at the right of the toolbar to switch back.", {
          duration: 10000,
          actions: [{ label: "Undo", action: () => updateSettings({ uiMode: "ribbon" }) }],
        });
      },
    }),
    cmd("view.componentsPanel", "Components Panel", "View", { keywords: "parts library palette project hierarchy sidebar", checked: () => dockLayout.get().left.open, run: () => toggleDock("left") }),
    cmd("view.propertiesPanel", "Properties Panel", "View", { keywords: "inspector attributes sidebar", checked: () => dockLayout.get().right.open, run: () => toggleDock("right") }),
    cmd("view.bottomPanel", "Output Panel", "View", { keywords: "problems log netlist measurements operating point", checked: () => dockLayout.get().bottom.open, run: () => toggleDock("bottom") }),
    cmd("view.panelLog", "Show SPICE Log Panel", "View", { run: () => showBottomTab("log") }),
    cmd("view.panelNetlist", "Show Live Netlist Panel", "View", { run: () => showBottomTab("netlist") }),
    cmd("view.panelMeas", "Show Measurements Panel", "View", { keywords: ".meas results", run: () => showBottomTab("measurements") }),
    cmd("view.panelOp", "Show Operating Point Panel", "View", { keywords: ".op bias dc", run: () => showBottomTab("op") }),
    cmd("view.resetLayout", "Reset Panel Layout", "View", { run: resetLayout }),
    cmd("view.windowTabs", "Window Tabs", "View", { checked: checkedSetting("showTabs"), run: toggle("showTabs") }),
    cmd("view.statusbar", "Status Bar", "View", { checked: checkedSetting("showStatusBar"), run: toggle("showStatusBar") }),
    cmd("view.netlist", "View SPICE Netlist", "View", { keywords: "netlist spice export", enabled: later }),
    cmd("view.log", "SPICE Output Log", "View", { enabled: later }),
    cmd("view.logDocument", "Open SPICE Log as Document", "View", { enabled: later }),
    cmd("net.refreshGenerated", "Refresh from Source", "View", { context: "netlist", enabled: () => readOnlyText() && later() }),
    // Simulate
    cmd("sim.run", "Run Simulation", "Simulate", { keywords: "simulate go", enabled: later }),
    cmd("sim.stop", "Stop Simulation", "Simulate", { keywords: "halt abort", enabled: later }),
    cmd("sim.pause", "Pause / Resume Simulation", "Simulate", { keywords: "halt hold continue resume", enabled: later }),
    cmd("sim.clearWaveforms", "Clear Waveforms", "Simulate", { keywords: "reset t=0 history marching", enabled: later }),
    cmd("sim.makeActive", "Make Analysis Active", "Simulate", { keywords: "comment out other analyses choose analysis", enabled: later }),
    cmd("sim.settings", "Simulator Settings…", "Simulate", { enabled: later }),
    cmd("sim.nextProblem", "Next Problem", "Simulate", { context: "netlist", keywords: "error lint f8", enabled: later }),
    cmd("sim.prevProblem", "Previous Problem", "Simulate", { context: "netlist", keywords: "error lint", enabled: later }),
    cmd("sim.expandedListing", "Expanded Listing", "Simulate", { keywords: "flattened netlist subcircuits expanded", enabled: later }),
    cmd("sim.plotMeas", "Plot .meas Results vs Step", "Simulate", { keywords: "measurement stepped plot", enabled: later }),
    cmd("sim.runMeasFile", "Run .meas File…", "Simulate", { keywords: "measurement script results", enabled: later }),
    cmd("wave.configureAnalysis", "Configure Analysis…", "Simulate", { context: "waveform", enabled: later }),
    cmd("wave.step", "Parameter Sweep (.step)…", "Simulate", { context: "waveform", enabled: later }),
    cmd("wave.directive", "Place SPICE Directive…", "Simulate", { context: "waveform", enabled: later }),
    // Window
    cmd("window.tileH", "Tile Horizontally", "Window", { run: () => workspace.tile("column") }),
    cmd("window.tileV", "Tile Vertically", "Window", { run: () => workspace.tile("row") }),
    cmd("window.cascade", "Merge into Tabs", "Window", { keywords: "cascade", run: () => workspace.mergeAll() }),
    cmd("window.splitRight", "Split Right", "Window", { enabled: hasDoc, run: () => workspace.splitActive("row") }),
    cmd("window.splitDown", "Split Down", "Window", { enabled: hasDoc, run: () => workspace.splitActive("column") }),
    cmd("window.nextTab", "Next Tab", "Window", { enabled: hasDoc, run: () => workspace.nextTab() }),
    cmd("window.prevTab", "Previous Tab", "Window", { enabled: hasDoc, run: () => workspace.prevTab() }),
    cmd("window.closeOthers", "Close Other Tabs", "Window", {
      enabled: () => workspace.allDocs().length > 1,
      run: () => closeEach(workspace.allDocs().filter((d) => d !== doc()).map((d) => d.id)),
    }),
    cmd("window.closeAll", "Close Everything", "Window", { enabled: hasDoc, run: () => files.closeAll() }),
    cmd("window.float", "Float Window", "Window", {
      keywords: "detach monitor undock separate window",
      enabled: () => hasDoc() && !isFloating(),
      run: () => floatDocument(doc()!, (d) => files.saveDoc(d)),
    }),
    cmd("window.dock", "Dock Back", "Window", { keywords: "float attach main window", enabled: isFloating, run: () => dockActive((d) => files.saveDoc(d)) }),
    cmd("tab.close", "Close Tab", "Window", { hidden: true, enabled: hasDoc, run: () => files.closeDoc(doc()!) }),
    cmd("tab.closeOthers", "Close Other Tabs in Group", "Window", {
      enabled: () => !!doc() && workspace.othersInGroup(doc()!.id).length > 0,
      run: () => closeEach(workspace.othersInGroup(doc()!.id)),
    }),
    cmd("tab.closeRight", "Close Tabs to the Right", "Window", {
      enabled: () => !!doc() && workspace.tabsRightOf(doc()!.id).length > 0,
      run: () => closeEach(workspace.tabsRightOf(doc()!.id)),
    }),
    cmd("tab.copyPath", "Copy Path", "Window", { enabled: () => !!doc()?.path, run: () => copyText(doc()!.path!) }),
    cmd("tab.reveal", "Reveal in Folder", "Window", { keywords: "finder explorer show", enabled: () => !!doc()?.path, run: () => reveal(doc()!.path!) }),
    // Help
    cmd("help.contents", "Velmora Help", "Help", { keywords: "help manual f1 docs documentation", enabled: later }),
    cmd("help.cheatSheet", "Keyboard Cheat Sheet", "Help", { keywords: "keys shortcuts", enabled: later }),
    cmd("help.website", "Velmora on the Web", "Help", { keywords: "website homepage support", run: () => openWebsite() }),
    cmd("help.checkUpdates", "Check for Updates…", "Help", { keywords: "update upgrade new version", enabled: later }),
    cmd("help.about", "About Velmora", "Help", { enabled: later }),
  ];
}

export function registerGlobalCommands(): () => void {
  return registerCommands([...globalCommands(), ...exportCommands()]);
}
