// The analysis dialog over a schematic sheet's directives.
import { dialogContext, firstStepLine, replaceDirectiveLine } from "../schematic/flows";
import type { TextItem } from "../schematic/records";
import type { SchematicSession } from "../schematic/session";
import { commentedAnalyses, replaceAnalysisLine } from "./analysis";
import { openAnalysisDialog, openStepDialog } from "./dialogs";

/** The analysis dialog for a line of this sheet, offering its sources, nets and commented-out analyses. */
export function sheetAnalysisDialog(session: SchematicSession, text: string): Promise<string | null> {
  const sch = session.schematic();
  const seeds = sch.texts.filter((x) => x.kind === "directive").flatMap((x) => commentedAnalyses(x.text));
  const ctx = dialogContext(sch, (n) => session.symbolDef(n), session.netMap);
  return openAnalysisDialog(text, { sources: ctx.sources, nets: ctx.nets, seeds });
}

/** Edits a one-line analysis directive in the analysis dialog, as one commit. */
export async function configureAnalysisText(session: SchematicSession, t: TextItem): Promise<void> {
  const line = await sheetAnalysisDialog(session, t.text);
  session.focusCanvas?.();
  const now = session.schematic();
  const cur = now.texts.find((x) => x.id === t.id);
  if (!line?.trim() || !cur) return;
  const text = replaceAnalysisLine(cur.text, cur.text, line);
  if (text === cur.text) return;
  session.commit({ ...now, texts: now.texts.map((x) => (x.id === t.id ? { ...x, text } : x)) }, "Configure Analysis");
}

/** Edits the first .step line of a directive text in the sweep dialog; with none, the new line is placed as a directive. */
export async function editStep(session: SchematicSession, textId: string | null): Promise<void> {
  const sch = session.schematic();
  const t = textId ? sch.texts.find((x) => x.id === textId) : undefined;
  const old = firstStepLine(t);
  const line = await openStepDialog(old?.trim() ?? null, dialogContext(sch, (n) => session.symbolDef(n), session.netMap));
  session.focusCanvas?.();
  if (!line?.trim() || (old !== null && line.trim() === old.trim())) return;
  replaceDirectiveLine(session, t?.id ?? null, old, line);
}
