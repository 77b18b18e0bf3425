// The help panel beside the work, opened on the topic that fits what the user
// is doing, and the floating keyboard cheat sheet of the active editor.
import { useEffect, useState, type ComponentType, type ReactNode } from "react";
import { BookOpen, Keyboard, X } from "lucide-react";
import { keyHintText } from "../commands/keyHints";
import { runCommand } from "../commands/dispatch";
import { commandDescription, getCommand, registerCommands } from "../commands/registry";
import { CONTEXT_LABELS, type Context } from "../commands/presets";
import { NetlistDocument } from "../netlist/document";
import { SchematicDocument } from "../schematic/document";
import { workspace } from "../documents/workspace";
import { commandIcon } from "../icons/commandIcons";
import { ValueStore } from "../settings/observable";
import { settings } from "../settings/settings";
import { useStore, useVersion } from "../settings/useStore";
import { fileViewOpen } from "../documents/fileViewState";
import { contextualTopic, helpTopics, searchTopics, type HelpContext, type Topic } from "./topics";
import "./help.css";

export const helpState = new ValueStore<{ open: boolean; topic: string }>({ open: false, topic: "start" });
export const cheatSheetOpen = new ValueStore<boolean>(false);

function currentContext(): HelpContext {
  const dialogs = document.querySelectorAll<HTMLElement>(".vm-modal-backdrop [role=dialog]");
  const dialog = dialogs.length ? dialogs[dialogs.length - 1].getAttribute("aria-label") : null;
  const doc = workspace.activeDoc();
  const c: HelpContext = { dialog, kind: doc ? doc.kind : null };
  if (doc instanceof NetlistDocument) c.line = doc.text.split("\n")[doc.cursorLine() - 1] ?? null;
  if (doc instanceof SchematicDocument) {
    const ids = doc.session.editor.selectedSet();
    const text = doc.session.schematic().texts.find((t) => ids.has(t.id));
    c.selectedText = text ? text.text : null;
  }
  return c;
}

export function toggleHelp(topic?: string): void {
  const id = topic ?? contextualTopic(currentContext());
  const cur = helpState.get();
  helpState.set(cur.open && cur.topic === id ? { ...cur, open: false } : { open: true, topic: id });
}

function Body({ entries, context }: { entries: string[]; context: string }) {
  const out: ReactNode[] = [];
  let list: string[] = [];
  const flush = () => {
    if (list.length) out.push(<ul key={`l${out.length}`}>{list.map((t, i) => <li key={i}>{keyHintText(t, context)}</li>)}</ul>);
    list = [];
  };
  for (const e of entries) {
    if (e.startsWith("- ")) {
      list.push(e.slice(2));
      continue;
    }
    flush();
    if (e.length > 1 && e.startsWith("`") && e.endsWith("`")) out.push(<pre key={`p${out.length}`}>{e.slice(1, -1)}</pre>);
    else out.push(<p key={`t${out.length}`}>{keyHintText(e, context)}</p>);
  }
  flush();
  return <>{out}</>;
}

function Article({ topic }: { topic: Topic }) {
  const context = workspace.activeDoc()?.context ?? "global";
  const commands = (topic.commands ?? []).filter((id) => getCommand(id));
  return (
    <article className="vm-help-article">
      <h2>{topic.title}</h2>
      <Body entries={topic.body} context={context} />
      {commands.length ? (
        <div className="vm-help-commands">
          {commands.map((id) => {
            const c = getCommand(id)!;
            const Icon = commandIcon(id) ?? c.icon;
            return (
              <button key={id} type="button" className="vm-btn" title={commandDescription(id)} onClick={() => runCommand(id)}>
                {Icon ? <Icon size={14} /> : null} {c.title.replace(/…$/, "")}
              </button>
            );
          })}
        </div>
      ) : null}
    </article>
  );
}

function HelpPanel() {
  const state = useStore(helpState);
  useVersion(workspace.changed);
  const [query, setQuery] = useState("");
  if (!state.open) return null;
  const listed = searchTopics(query);
  const topic = helpTopics().find((t) => t.id === state.topic) ?? helpTopics()[0];
  const groups = [...new Set(listed.map((t) => t.group))];
  return (
    <aside className="vm-help" aria-label="Help">
      <div className="vm-help-head">
        <BookOpen size={16} />
        <strong>Help</strong>
        <span className="vm-tb-fill" />
        <button type="button" className="vm-icon-btn" aria-label="Close help" onClick={() => helpState.set({ ...helpState.get(), open: false })}>
          <X size={14} />
        </button>
      </div>
      <input className="vm-input" placeholder="Search help…" aria-label="Search help" value={query} onChange={(e) => setQuery(e.target.value)} />
      <div className="vm-help-main">
        <nav className="vm-help-nav">
          {groups.map((g) => (
            <div key={g}>
              <h4>{g}</h4>
              {listed
                .filter((t) => t.group === g)
                .map((t) => (
                  <button key={t.id} type="button" className={"vm-help-topic" + (t.id === topic.id ? " active" : "")} onClick={() => helpState.set({ open: true, topic: t.id })}>
                    {t.title}
                  </button>
                ))}
            </div>
          ))}
        </nav>
        <Article topic={topic} />
      </div>
    </aside>
  );
}

function CheatSheetOverlay() {
  // The File view covers the editor whose keys the sheet lists; the flag stays as it is.
  const flag = useStore(cheatSheetOpen);
  const covered = useStore(fileViewOpen);
  const open = flag && !covered;
  useStore(settings);
  useVersion(workspace.changed);
  useEffect(() => {
    if (!open) return;
    const onKey = (e: KeyboardEvent) => {
      if (e.key === "Escape" && !e.defaultPrevented) {
        e.preventDefault();
        cheatSheetOpen.set(false);
      }
    };
    window.addEventListener("keydown", onKey);
    return () => window.removeEventListener("keydown", onKey);
  }, [open]);
  if (!open) return null;
  const ctx = (workspace.activeDoc()?.context ?? "global") as Context;
  const contexts = ctx === "global" ? ["global"] : [ctx, "global"];
  return (
    <div className="vm-cheat-float" role="dialog" aria-label="Keyboard cheat sheet">
      <div className="vm-help-head">
        <Keyboard size={16} />
        <strong>Keys · {CONTEXT_LABELS[ctx] ?? ctx}</strong>
        <span className="vm-tb-fill" />
        <button type="button" className="vm-ai-link" onClick={() => void sheet?.edit()}>
          Edit…
        </button>
        <button type="button" className="vm-ai-link" onClick={() => void sheet?.print()}>
          Print…
        </button>
        <button type="button" className="vm-icon-btn" aria-label="Close cheat sheet" title="Close (Esc)" onClick={() => cheatSheetOpen.set(false)}>
          <X size={14} />
        </button>
      </div>
      {sheet ? <sheet.Content contexts={contexts} merged /> : null}
    </div>
  );
}

export function HelpOverlays() {
  return (
    <>
      <HelpPanel />
      <CheatSheetOverlay />
    </>
  );
}

/** The keyboard sheet's body and its printable and editable forms, which the settings dialog owns. */
export interface CheatSheetParts {
  Content: ComponentType<{ contexts: readonly string[]; merged?: boolean }>;
  print(): Promise<void>;
  edit(): Promise<void>;
}
let sheet: CheatSheetParts | null = null;

export function registerHelp(parts: CheatSheetParts): () => void {
  sheet = parts;
  return registerCommands([
    { id: "help.contents", title: "Velmora Help", category: "Help", context: "global", keywords: "help manual f1 docs documentation", run: () => toggleHelp() },
    { id: "help.cheatSheet", title: "Keyboard Cheat Sheet", category: "Help", context: "global", keywords: "keys shortcuts", checked: () => cheatSheetOpen.get(), run: () => cheatSheetOpen.set(!cheatSheetOpen.get()) },
  ]);
}
