// Joins the editors to the dialogs of the features above them, which an
// editor may not import itself: the sheet to the part dialogs, the part
// browser and the analysis and sweep dialogs; the netlist editor's composers
// to the same dialogs; the sheet's text dialog to the netlist editor's SPICE
// field and the sheet's checks to the netlist reference.
import { sheetHooks } from "../schematic/flows";
import { browseParts, editSymbol } from "../parts/sheet";
import { configureAnalysisText, editStep } from "../run/sheetAnalysis";
import { openAnalysisDialog, openStepDialog } from "../run/dialogs";
import { composerDialogs } from "../netlist/actions";
import { diagnosticReference } from "../netlist/reference";
import { SpiceTextField } from "../netlist/SpiceTextField";
import { setDiagnosticReference } from "../schematic/diagnostics";
import { textDialogField } from "../schematic/dialogs";
import { openLineStyleDialog } from "../symbol/dialogs";

export function installSheetFlows(): void {
  sheetHooks.editSymbol = editSymbol;
  sheetHooks.browseParts = browseParts;
  sheetHooks.configureAnalysis = configureAnalysisText;
  sheetHooks.editStep = editStep;
  sheetHooks.lineStyleDialog = openLineStyleDialog;
  composerDialogs.analysis = openAnalysisDialog;
  composerDialogs.step = openStepDialog;
  textDialogField.Field = SpiceTextField;
  // With the language's reference data at hand, the sheet checks its directives and options too.
  setDiagnosticReference(diagnosticReference());
}
