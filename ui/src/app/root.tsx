// Start-up of the interface and the choice of root.
import { useEffect } from "react";
import { AlertTriangle, Boxes, FolderTree, Gauge, ListTree, Ruler, ScrollText, SlidersHorizontal } from "lucide-react";
import { inDesktop, installEventEntry } from "../host/calls";
import { installNativeMenu } from "../menus/native";
import { listenForDocking } from "../float/float";
import { openPath } from "../documents/files";
import { registerNetlistCommands } from "../netlist/actions";
import { installTheme } from "../theme/theme";
import { registerPanel, type DockPanel } from "../panels/dock";
import { registerGlobalCommands } from "./globalCommands";
import { registerSchematicCommands } from "../schematic/commands";
import { registerSymbolCommands } from "../symbol/commands";
import { registerHierarchy } from "../symbol/hierarchyCommands";
import { ProjectPanel } from "../project/ProjectPanel";
import { installInspect } from "./inspect";
import { installKeyRouting } from "./keyRouting";
import { MainRoot, Overlays } from "./App";
import { isFloatingWindow, libraryStartup, startMainWindow } from "./startup";
import { WorkspaceOnly } from "./float";
import { PartPalette } from "../parts/PartPalette";
import { warmPartIndex } from "../parts/PartBrowser";
import { SchematicDocument } from "../schematic/document";
import { SymbolDocument } from "../symbol/document";
import { workspace } from "../documents/workspace";
import { PropertyPanel } from "../properties/PropertyPanel";
import { installRun } from "../run/commands";
import { LogPanel, MeasurementsPanel, NetlistPanel, OpPanel, ProblemsBadge, ProblemsPanel } from "../run/panels";
import { installSettingsDialog } from "./settingsInstall";
import { settings } from "../settings/settings";
import { installSheetFlows } from "./sheetFlows";
import { registerExamples } from "../examples/ExamplesBrowser";
import { startAnalytics } from "../analytics/analytics";
import { scheduleUpdateCheck } from "../about/updates";
import { onBeforeRun, registerCommands } from "../commands/registry";
import { installLeaveModes } from "./leaveModes";
import { fastAccessCommand } from "../wave/fastAccess";
import { warmModalEffects } from "../dialogs/modal";
import { IdleTask } from "../settings/idle";

// The standard panels; their bodies arrive with their own parts, so until
// then each has nothing to show and draws only its header.
const STANDARD_PANELS: Omit<DockPanel, "render">[] = [
  { id: "components", dock: "left", order: 0, title: "Components", icon: Boxes },
  { id: "project", dock: "left", order: 1, title: "Project", icon: FolderTree },
  { id: "properties", dock: "right", order: 0, title: "Properties", icon: SlidersHorizontal },
  { id: "problems", dock: "bottom", order: 0, title: "Problems", icon: AlertTriangle },
  { id: "log", dock: "bottom", order: 1, title: "SPICE Log", icon: ScrollText },
  { id: "netlist", dock: "bottom", order: 2, title: "Netlist", icon: ListTree },
  { id: "measurements", dock: "bottom", order: 3, title: "Measurements", icon: Ruler },
  { id: "op", dock: "bottom", order: 4, title: "Operating Point", icon: Gauge },
];

let started = false;

/** Runs once when the script loads, before the first drawing. */
export function startInterface(): void {
  if (started) return;
  started = true;
  installEventEntry();
  installTheme();
  installInspect();
  for (const p of STANDARD_PANELS) registerPanel(p.id === "project" ? { ...p, render: () => <ProjectPanel /> } : { ...p, render: () => null, idle: () => true });
  registerPanel({ ...STANDARD_PANELS[0], render: () => <PartPalette /> });
  registerPanel({ ...STANDARD_PANELS[2], render: () => <PropertyPanel /> });
  registerPanel({ ...STANDARD_PANELS[3], render: () => <ProblemsPanel />, badge: () => <ProblemsBadge /> });
  registerPanel({ ...STANDARD_PANELS[4], render: () => <LogPanel /> });
  registerPanel({ ...STANDARD_PANELS[5], render: () => <NetlistPanel /> });
  registerPanel({ ...STANDARD_PANELS[6], render: () => <MeasurementsPanel /> });
  registerPanel({ ...STANDARD_PANELS[7], render: () => <OpPanel /> });
  registerGlobalCommands();
  registerSchematicCommands();
  installSheetFlows();
  registerHierarchy();
  registerSymbolCommands();
  registerNetlistCommands();
  installRun();
  installSettingsDialog();
  registerExamples();
  installLeaveModes();
  // Needs the viewer's models, which its command table is the home of.
  registerCommands([fastAccessCommand()]);
  startAnalytics(onBeforeRun);
  warmPartsOfActiveSheet(libraryStartup());
}

/**
 * The part browser's index of the active sheet's folder is read ahead, so that
 * its first opening shows the list at once: as soon as the library settings
 * are known, and again shortly after another sheet becomes active or the
 * library settings change (a cached index answers at once).
 */
function warmPartsOfActiveSheet(libraryKnown: Promise<void>): void {
  let timer: ReturnType<typeof setTimeout> | null = null;
  const warm = () => {
    const d = workspace.activeDoc();
    if (d instanceof SchematicDocument && !(d instanceof SymbolDocument)) warmPartIndex(d.session.sheetFolder());
  };
  const soon = () => {
    if (timer) return;
    timer = setTimeout(() => {
      timer = null;
      warm();
    }, 200);
  };
  void libraryKnown.finally(() => {
    warm();
    workspace.changed.subscribe(soon);
    settings.subscribe(soon);
  });
}

function MainWindow() {
  useEffect(() => {
    const offKeys = installKeyRouting();
    const offShell = startMainWindow();
    const offMenu = inDesktop() ? installNativeMenu() : () => {};
    const offDock = listenForDocking((path) => openPath(path));
    const offUpdates = scheduleUpdateCheck();
    // Soon after start-up, at a quiet moment: the first dialog then finds
    // its effects' shaders compiled (see warmModalEffects).
    let unwarm = () => {};
    const warm = new IdleTask(() => void (unwarm = warmModalEffects()), 300);
    warm.schedule();
    return () => {
      warm.cancel();
      unwarm();
      offUpdates();
      offDock();
      offKeys();
      offShell();
      offMenu();
    };
  }, []);
  return <MainRoot />;
}

export function Root() {
  if (isFloatingWindow()) {
    return (
      <>
        <WorkspaceOnly />
        <Overlays />
      </>
    );
  }
  return <MainWindow />;
}
