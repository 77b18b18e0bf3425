// Joins the schematic sheet to the part dialogs, the part browser and the
// analysis dialog, which the editor may not import itself.
import { sheetHooks } from "../schematic/flows";
import { browseParts, editSymbol } from "../parts/sheet";
import { configureAnalysisText } from "../run/sheetAnalysis";

export function installSheetFlows(): void {
  sheetHooks.editSymbol = editSymbol;
  sheetHooks.browseParts = browseParts;
  sheetHooks.configureAnalysis = configureAnalysisText;
}
