// Preparing the text of a run: the analysis to run, chosen or added.
import { dismiss, notify } from "../dialogs/toasts";
import type { EditorDocument } from "../documents/document";
import { NetlistDocument } from "../netlist/document";
import { SchematicDocument } from "../schematic/document";
import { workspace } from "../documents/workspace";
import { type EngineDoc } from "../host/host";
import { analysisKindOf, analysisLines, commentedAnalyses, insertBeforeEnd, netlistAnalysisLines, onlyActiveNetlist, onlyActiveTexts } from "./analysis";
import { openAnalysisChoice, openAnalysisDialog, openNoAnalysis } from "./dialogs";
import { chosenLine, KINDS, runAgain } from "./state";

// ---- preparing the text ----

export interface Prepared {
  /** The text to run, or null for a sheet, which the engine writes out itself. */
  text: string | null;
  schematic?: EngineDoc;
  analysis: string | null;
  kind: string | null;
}
class AgentError extends Error {}

async function chooseAmong(design: EditorDocument, lines: string[], asAgent: boolean): Promise<{ line: string; index: number; makeActive: boolean } | null> {
  const remembered = chosenLine.get(design.id);
  const at = remembered ? lines.indexOf(remembered) : -1;
  if (asAgent) return at >= 0 ? { line: lines[at], index: at, makeActive: false } : { line: "", index: -1, makeActive: false };
  const pick = await openAnalysisChoice(lines, Math.max(0, at));
  if (!pick) return null;
  chosenLine.set(design.id, lines[pick.index]);
  return { line: lines[pick.index], index: pick.index, makeActive: pick.makeActive };
}

export function kindOfLine(line: string | null | undefined): string | null {
  const k = line ? analysisKindOf(line) : null;
  return k && KINDS.includes(k) ? k : null;
}

export async function prepareSchematic(doc: SchematicDocument, asAgent: boolean): Promise<Prepared | null> {
  const session = doc.session;
  if (session.editor.mode.kind === "place") {
    if (asAgent) throw new AgentError("a directive is being placed in the app; place or cancel it first");
    session.editor.escape();
    if (session.editor.mode.kind === "place") return null;
  }
  const texts = session.schematic().texts;
  const lines = analysisLines(texts);
  let analysis: string | null = null;
  if (!lines.length) {
    if (asAgent) throw new AgentError("no analysis directive (.tran, .ac, .dc, .op, .noise or .tf): add one first");
    const seeds = texts.flatMap((t) => commentedAnalyses(t.text));
    const line = await openAnalysisDialog(".tran 1m", { seeds });
    if (!line) return null;
    // The new directive is placed by the user; the run starts once it lands.
    doc.focus();
    const toast = notify("Click on the sheet to place the analysis directive; the simulation starts once it is placed.", { duration: 6000 });
    let placed = false;
    session.editor.startPlaceText(line, "directive", 2, "Left", {
      then: "start the simulation",
      onPlaced: () => {
        placed = true;
        dismiss(toast);
        if (workspace.docs.has(doc.id)) runAgain.start(doc);
      },
      onEnd: () => {
        if (!placed) dismiss(toast);
      },
    });
    session.repaint();
    return null;
  } else if (lines.length > 1) {
    const pick = await chooseAmong(doc, lines.map((l) => l.text), asAgent);
    if (!pick) return null;
    if (pick.makeActive) {
      const changed = onlyActiveTexts(texts, lines[pick.index]);
      const s = session.schematic();
      session.commit({ ...s, texts: s.texts.map((t) => (changed.has(t.id) ? { ...t, text: changed.get(t.id)! } : t)) }, "Make Analysis Active");
    } else analysis = pick.line || null;
  }
  // The sheet crosses once, with the run; the engine writes its text.
  const first = analysisLines(session.schematic().texts)[0]?.text;
  return { text: null, schematic: doc.doc, analysis, kind: kindOfLine(analysis ?? first) };
}

export async function prepareNetlist(doc: NetlistDocument, asAgent: boolean): Promise<Prepared | null> {
  let text = doc.text;
  let lines = netlistAnalysisLines(text);
  let analysis: string | null = null;
  if (!lines.length) {
    if (asAgent) throw new AgentError("no analysis directive (.tran, .ac, .dc, .op, .noise or .tf): add one first");
    if (!(await openNoAnalysis(doc.title))) return null;
    const line = await openAnalysisDialog(".tran 1m", { seeds: commentedAnalyses(text) });
    if (!line) return null;
    text = insertBeforeEnd(text, line);
    doc.setText(text);
    lines = netlistAnalysisLines(text);
  } else if (lines.length > 1) {
    const pick = await chooseAmong(doc, lines.map((l) => l.text), asAgent);
    if (!pick) return null;
    if (pick.makeActive) {
      text = onlyActiveNetlist(text, lines[pick.index].line);
      doc.setText(text);
    } else analysis = pick.line || null;
  }
  return { text, analysis, kind: kindOfLine(analysis ?? lines[0]?.text) };
}
