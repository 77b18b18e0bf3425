// The File view: a full-window page with Info, New, Open and Export, over
// the editor; commands run after it closed, so their dialogs open on the editor.
import { useEffect, useState, type ReactNode } from "react";
import { ArrowLeft, FolderOpen, Pin, PinOff, X } from "lucide-react";
import { runCommand } from "../commands/dispatch";
import { getCommand, isEnabled, registryChanged } from "../commands/registry";
import { openPath } from "../documents/files";
import { SchematicDocument } from "../schematic/document";
import { SymbolDocument } from "../symbol/document";
import { workspace } from "../documents/workspace";
import { dirName } from "../host/paths";
import { revealInFolder } from "../host/calls";
import { tipHandlers } from "../icons/tooltip";
import { clearRecent, removeRecent, togglePinned } from "../menus/recent";
import { showContextMenu } from "../menus/popup";
import { recentTarget } from "../documents/fileViewState";
import { settings } from "../settings/settings";
import { useStore, useVersion } from "../settings/useStore";
import { CommandIcon, firstKeyText } from "../ribbon/Ribbon";
import { ExampleGallery } from "../examples/ExamplesBrowser";
import { fileViewOpen } from "../documents/fileViewState";
import { fileViewRows, recentKind } from "./recentRows";
import "./home.css";

type Page = "info" | "new" | "open" | "export";

/** Closes the view, then runs the command on the next turn. */
function later(id: string): void {
  fileViewOpen.set(false);
  setTimeout(() => runCommand(id), 0);
}

function NavCommand({ id, label }: { id: string; label: string }) {
  if (!getCommand(id)) return null;
  const key = firstKeyText(id, workspace.activeDoc()?.context ?? "global");
  return (
    <button type="button" disabled={!isEnabled(id)} onClick={() => later(id)}>
      {label}
      {key ? <span className="vm-kbd">{key}</span> : null}
    </button>
  );
}

function Tile({ id, label }: { id: string; label: string }) {
  if (!getCommand(id)) return null;
  return (
    <button type="button" className="vm-home-tile" disabled={!isEnabled(id)} onClick={() => later(id)}>
      <CommandIcon id={id} size={40} />
      <span>{label}</span>
    </button>
  );
}

const KIND_ICON = { schematic: "file.new", symbol: "file.newSymbol", waveform: "wave.addTrace", log: "file.newNetlist", text: "file.newNetlist" } as const;

function RecentList() {
  const s = useStore(settings);
  const rows = fileViewRows(s.recentFiles, s.pinnedRecent);
  if (!rows.length) return <p className="vm-fv-none">No recent files</p>;
  const pinned = rows.filter((r) => r.pinned);
  const rest = rows.filter((r) => !r.pinned);
  const row = (r: (typeof rows)[number]) => (
    <div
      key={r.path}
      className="vm-fv-row"
      title={r.path}
      data-path={r.path}
      onClick={() => {
        fileViewOpen.set(false);
        void openPath(r.path);
      }}
      onContextMenu={(e) => {
        e.preventDefault();
        recentTarget.set(r.path);
        showContextMenu(e.clientX, e.clientY, "recent");
      }}
    >
      <CommandIcon id={KIND_ICON[recentKind(r.path)]} size={20} />
      <span className="grow">
        <span className="name">{r.display}</span>
        <span className="folder">{dirName(r.path)}</span>
      </span>
      <span onClick={(e) => e.stopPropagation()}>
        <button type="button" className="vm-icon-btn" aria-label={`${r.pinned ? "Unpin" : "Pin"} ${r.name}`} {...tipHandlers({ title: r.pinned ? "Unpin from the top of the list" : "Pin to the top of the list" })} onClick={() => togglePinned(r.path)}>
          {r.pinned ? <PinOff size={13} /> : <Pin size={13} />}
        </button>
        <button type="button" className="vm-icon-btn" aria-label={`Show in folder: ${r.name}`} {...tipHandlers({ title: "Show in folder" })} onClick={() => void revealInFolder(r.path).catch(() => {})}>
          <FolderOpen size={13} />
        </button>
        <button type="button" className="vm-icon-btn" aria-label={`Remove ${r.name} from the list`} {...tipHandlers({ title: "Remove from the list" })} onClick={() => removeRecent(r.path)}>
          <X size={13} />
        </button>
      </span>
    </div>
  );
  return (
    <div className="vm-fv-list" role="list" aria-label="Recent files">
      {pinned.length ? <div className="vm-fv-head">Pinned</div> : null}
      {pinned.map(row)}
      {pinned.length && rest.length ? <div className="vm-fv-head">Older</div> : null}
      {rest.map(row)}
    </div>
  );
}

const ANALYSES = ["tran", "ac", "dc", "op", "noise", "tf"];

function schematicFacts(doc: SchematicDocument): [string, string][] {
  const v = doc.session.schematic();
  const directives = v.texts.filter((t) => t.kind === "directive");
  let analysis = "None yet";
  outer: for (const t of directives)
    for (const line of t.text.split(/\r?\n/)) {
      const m = /^\s*\.(\w+)/.exec(line);
      if (m && ANALYSES.includes(m[1].toLowerCase())) {
        analysis = "." + m[1].toLowerCase();
        break outer;
      }
    }
  return [
    ["Components", String(v.symbols.length)],
    ["Wires", String(v.wires.length)],
    ["Net labels", String(v.flags.length)],
    ["SPICE directives", String(directives.length)],
    ["Analysis", analysis],
    ["Sheet", `${v.sheet.w} × ${v.sheet.h}`],
  ];
}

const TYPE_NAMES: Record<string, string> = { schematic: "Schematic (.asc)", symbol: "Symbol (.asy)", waveform: "Waveform (.raw)", netlist: "Netlist", log: "SPICE log" };

function Link({ id, children }: { id: string; children: ReactNode }) {
  if (!getCommand(id)) return null;
  return (
    <button type="button" className="vm-fv-link" disabled={!isEnabled(id)} onClick={() => later(id)}>
      {children}
    </button>
  );
}

function InfoPage() {
  const doc = workspace.activeDoc();
  if (!doc) return null;
  const schematic = doc instanceof SchematicDocument && !(doc instanceof SymbolDocument) ? doc : null;
  const status = doc.isDirty ? "Unsaved changes" : doc.path ? "Saved" : "Not saved yet";
  const button = (id: string) => (getCommand(id) ? <button type="button" className="vm-btn primary" disabled={!isEnabled(id)} onClick={() => later(id)}>{getCommand(id)!.title.replace(/…$/, "")}</button> : null);
  return (
    <>
      <h2>Info</h2>
      <div className="vm-row">
        <CommandIcon id={KIND_ICON[recentKind(doc.path ?? "x.asc")]} size={32} />
        <div>
          <div>
            <b>{doc.title}</b>
          </div>
          <div className="folder">{doc.path ?? "Not saved"}</div>
          {doc.path ? (
            <div className="vm-row">
              <Link id="tab.reveal">Show in folder</Link>
              <Link id="tab.copyPath">Copy path</Link>
            </div>
          ) : null}
        </div>
      </div>
      <div className="vm-fv-cards">
        {schematic ? (
          <>
            <div className="vm-fv-card">
              <h3>Simulate</h3>
              {button("sim.run")}
              <Link id="sch.configureAnalysis">Configure analysis…</Link>
              <Link id="sch.step">Parameter sweep…</Link>
              <Link id="view.netlist">View SPICE netlist</Link>
            </div>
            <div className="vm-fv-card">
              <h3>Check</h3>
              {button("sch.problems")}
              <Link id="sch.unconnPins">Mark unconnected pins</Link>
            </div>
          </>
        ) : null}
        <div className="vm-fv-card">
          <h3>Properties</h3>
          <table className="vm-fv-props">
            <tbody>
              {[["Type", TYPE_NAMES[doc.kind] ?? doc.kind] as [string, string], ["Status", status] as [string, string], ...(schematic ? schematicFacts(schematic) : [])].map(([k, v]) => (
                <tr key={k}>
                  <td>{k}</td>
                  <td>{v}</td>
                </tr>
              ))}
            </tbody>
          </table>
        </div>
      </div>
    </>
  );
}

function ExportPage() {
  const sections: [string, [string, string][]][] = [
    ["Netlist", [["view.netlist", "SPICE netlist"], ["sch.exportSubckt", "Subcircuit (.sub)"]]],
    ["Drawing", [["file.exportPdf", "PDF"], ["sch.exportPng", "PNG image"], ["sch.exportSvg", "SVG image"], ["file.print", "Print…"]]],
    ["Waveforms", [["wave.exportCsv", "Data (.txt, .csv)"], ["wave.exportPng", "Plot image (PNG)"], ["wave.exportSvg", "Plot image (SVG)"], ["wave.savePlt", "Plot settings (.plt)"]]],
  ];
  return (
    <>
      <h2>Export</h2>
      {sections.map(([title, tiles]) => {
        const shown = tiles.filter(([id]) => getCommand(id) && isEnabled(id));
        if (!shown.length) return null;
        return (
          <section key={title} className="vm-home-section">
            <h3>{title}</h3>
            <div className="vm-home-tiles">
              {shown.map(([id, label]) => (
                <Tile key={id} id={id} label={label} />
              ))}
            </div>
          </section>
        );
      })}
    </>
  );
}

export function FileView() {
  const open = useStore(fileViewOpen);
  if (!open) return null;
  return <FileViewPage />;
}

function FileViewPage() {
  useVersion(registryChanged);
  useVersion(workspace.changed);
  const s = useStore(settings);
  const hasDoc = !!workspace.activeDoc();
  const [page, setPage] = useState<Page>(hasDoc ? "info" : "new");
  const shownPage = page === "info" && !hasDoc ? "new" : page;
  useEffect(() => {
    const key = (e: KeyboardEvent) => {
      if (e.key !== "Escape") return;
      e.preventDefault();
      e.stopImmediatePropagation();
      fileViewOpen.set(false);
    };
    window.addEventListener("keydown", key, true);
    return () => window.removeEventListener("keydown", key, true);
  }, []);
  const pageButton = (p: Page, label: string, icon: string) => (
    <button type="button" className={shownPage === p ? "active" : ""} onClick={() => setPage(p)}>
      <CommandIcon id={icon} size={16} />
      {label}
    </button>
  );
  const count = s.recentFiles.length;
  return (
    <div className="vm-fileview" role="dialog" aria-label="File">
      <nav className="vm-fv-nav">
        <button type="button" aria-label="Back" onClick={() => fileViewOpen.set(false)}>
          <ArrowLeft size={16} />
        </button>
        {hasDoc ? pageButton("info", "Info", "help.about") : null}
        {pageButton("new", "New", "file.new")}
        {pageButton("open", "Open", "file.open")}
        <hr />
        <NavCommand id="file.save" label="Save" />
        <NavCommand id="file.saveAs" label="Save As" />
        {pageButton("export", "Export", "wave.exportCsv")}
        <NavCommand id="file.print" label="Print" />
        <hr />
        <NavCommand id="file.close" label="Close" />
        <span className="vm-fv-fill" />
        <NavCommand id="help.contents" label="Help" />
        <NavCommand id="app.keymap" label="Keyboard" />
        <NavCommand id="app.settings" label="Settings" />
        <NavCommand id="file.exit" label="Exit" />
      </nav>
      <div className="vm-fv-page">
        {shownPage === "info" ? <InfoPage /> : null}
        {shownPage === "new" ? (
          <>
            <h2>New</h2>
            <section className="vm-home-section">
              <h3>Blank</h3>
              <div className="vm-home-tiles">
                <Tile id="file.new" label="Schematic" />
                <Tile id="file.newNetlist" label="Netlist" />
                <Tile id="file.newSymbol" label="Symbol" />
              </div>
            </section>
            <section className="vm-home-section">
              <h3>Examples</h3>
              <ExampleGallery beforeOpen={() => fileViewOpen.set(false)} />
            </section>
          </>
        ) : null}
        {shownPage === "open" ? (
          <div className="vm-row" style={{ alignItems: "flex-start", gap: 32 }}>
            <div className="vm-fv-cards" style={{ flexDirection: "column" }}>
              <h2>Open</h2>
              <button type="button" className="vm-btn primary">
                Recent <small>{count === 0 ? "No files yet" : count === 1 ? "1 file" : `${count} files`}</small>
              </button>
              {getCommand("file.openExamples") ? <button type="button" className="vm-btn" disabled={!isEnabled("file.openExamples")} onClick={() => later("file.openExamples")}>Examples</button> : null}
              <button type="button" className="vm-btn" title=".asc .asy .cir .net .raw .plt .lib .log" onClick={() => later("file.open")}>
                Browse… <span className="vm-kbd">{firstKeyText("file.open", "global")}</span>
              </button>
            </div>
            <div style={{ flex: 1 }}>
              <h3>
                Recent files{" "}
                {count ? (
                  <button type="button" className="vm-fv-link" onClick={clearRecent}>
                    Clear unpinned
                  </button>
                ) : null}
              </h3>
              <RecentList />
            </div>
          </div>
        ) : null}
        {shownPage === "export" ? <ExportPage /> : null}
      </div>
    </div>
  );
}
