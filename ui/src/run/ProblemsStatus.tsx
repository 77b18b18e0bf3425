// The problem counts of the active schematic or symbol in the status bar, with
// a menu of the first problems and the live-check switch.
import { useRef } from "react";
import { AlertCircle, AlertTriangle } from "lucide-react";
import { bottomDock, bottomShows, requestCloseBottom, requestPanel } from "../commands/panelRequests";
import { showPopupMenu, type MenuEntry } from "../dialogs/popup";
import { SchematicDocument } from "../schematic/document";
import { SymbolDocument } from "../symbol/document";
import { workspace } from "../documents/workspace";
import { tipHandlers } from "../icons/tooltip";
import { diagnosticsOf, problemCounts, sortProblems } from "../schematic/diagnostics";
import { settings, updateSettings } from "../settings/settings";
import { useStore, useVersion } from "../settings/useStore";

const plural = (n: number, word: string) => `${n} ${word}${n === 1 ? "" : "s"}`;

export function problemsTip(errors: number, warnings: number): string {
  return `${plural(errors, "error")}, ${plural(warnings, "warning")}: click for the list`;
}

/** Shows the problems panel, or closes the bottom dock when it shows it already. */
export function toggleProblemsPanel(show?: boolean): void {
  const shown = bottomShows("problems");
  if (show ?? !shown) requestPanel("problems");
  else if (shown) requestCloseBottom();
}

function Counts({ doc }: { doc: SchematicDocument | SymbolDocument }) {
  const diag = diagnosticsOf(doc.session);
  useVersion(diag.changed);
  useStore(bottomDock);
  const ref = useRef<HTMLSpanElement>(null);
  const list = sortProblems(diag.problems());
  const c = problemCounts(list);
  const tip = problemsTip(c.error, c.warning);
  const b = bottomDock.get();
  const open = () => {
    const box = ref.current!.getBoundingClientRect();
    const check: MenuEntry = { label: "Check While Editing", checked: settings.get().liveDiagnostics, run: () => updateSettings({ liveDiagnostics: !settings.get().liveDiagnostics }) };
    const entries: MenuEntry[] = list.slice(0, 10).map((p) => ({
      label: p.message,
      run: () => (p.at || p.ids.length ? (doc.session.editor.selectIds(p.ids), diag.reveal(p)) : toggleProblemsPanel(true)),
    }));
    if (list.length > 10) entries.push({ label: `All ${list.length} Problems…`, run: () => toggleProblemsPanel(true) });
    entries.push({ separator: true }, { command: "sch.problems" }, check);
    showPopupMenu(box.left, box.top - 2, entries, { label: tip });
  };
  return (
    <span ref={ref} className={"vm-status-item run-problem-counts" + (b.open && b.tab === "problems" ? " open" : "")} {...tipHandlers({ title: tip })} onClick={open}>
      <AlertCircle size={12} className={c.error ? "run-sev error" : ""} /> {c.error} <AlertTriangle size={12} className={c.warning ? "run-sev warning" : ""} /> {c.warning}
    </span>
  );
}

export function ProblemsStatus() {
  useVersion(workspace.changed);
  const live = useStore(settings).liveDiagnostics;
  const doc = workspace.activeDoc();
  if (!live || !(doc instanceof SchematicDocument || doc instanceof SymbolDocument)) return null;
  return <Counts doc={doc} />;
}
