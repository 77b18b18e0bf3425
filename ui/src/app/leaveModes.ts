// Opening the File view or starting a run ends every document's editing
// mode, so no tool is left half done behind the view or under a running
// simulation's results.
import { SchematicDocument } from "../schematic/document";
import { WaveformDocument } from "../wave/document";
import { workspace } from "../documents/workspace";
import { fileViewOpen } from "../documents/fileViewState";
import { runState } from "../run/service";
import { SymbolDocument } from "../symbol/document";
import { waveModelOf } from "../wave/commands";

export function leaveAllModes(): void {
  for (const d of workspace.allDocs()) {
    if (d instanceof SchematicDocument || d instanceof SymbolDocument) d.session.editor.leaveMode();
    else if (d instanceof WaveformDocument) {
      const m = waveModelOf(d);
      if (m.mode !== "normal") m.setMode("normal");
    }
  }
}

export function installLeaveModes(): () => void {
  let fileView = fileViewOpen.get();
  let running = runState.get().running;
  const offView = fileViewOpen.subscribe(() => {
    const now = fileViewOpen.get();
    if (now && !fileView) leaveAllModes();
    fileView = now;
  });
  const offRun = runState.subscribe(() => {
    const now = runState.get().running;
    if (now && !running) leaveAllModes();
    running = now;
  });
  return () => {
    offView();
    offRun();
  };
}
