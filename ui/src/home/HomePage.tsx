// The page a tab group shows without a document: new documents, examples,
// and the pinned and recent files with their folders and dates.
import { useEffect, useState, type KeyboardEvent } from "react";
import { FolderOpen, Pin, PinOff, Trash2 } from "lucide-react";
import { choosePreset } from "../commands/bindings";
import { PRESETS } from "../commands/presets";
import { runCommand } from "../commands/dispatch";
import { commandDescription, getCommand, isEnabled, registryChanged } from "../commands/registry";
import { openPath } from "../documents/files";
import * as host from "../host/host";
import { revealInFolder } from "../host/calls";
import { dirName } from "../host/paths";
import { tipHandlers } from "../icons/tooltip";
import { homeRelative, recentDate, removeRecent, togglePinned } from "../menus/recent";
import { showContextMenu } from "../menus/popup";
import { recentTarget } from "../documents/fileViewState";
import { settings, updateSettings, type PresetId } from "../settings/settings";
import { useSelector, useStore, useVersion } from "../settings/useStore";
import { CommandIcon, firstKeyText } from "../ribbon/Ribbon";
import { homeTables, recentKind, type RecentRow } from "./recentRows";
import { NARROW_QUERY } from "../narrow/tools";
import { ExampleGallery } from "../examples/ExamplesBrowser";
import "./home.css";

export interface FileStat {
  exists: boolean;
  modified: number | null;
}

/** Existence and times of the listed files: all at once, else one by one. */
export async function statFiles(paths: string[]): Promise<Map<string, FileStat>> {
  const out = new Map<string, FileStat>();
  try {
    const answer = await host.engineApi.filesStat(paths);
    if (!Array.isArray(answer) || answer.length !== paths.length) throw new Error("files_stat answered no list");
    paths.forEach((p, i) => out.set(p, { exists: answer[i]?.exists !== false, modified: typeof answer[i]?.modified === "number" ? answer[i].modified! : null }));
  } catch {
    await Promise.all(
      paths.map(async (p) => {
        let exists = true;
        try {
          exists = await host.fileExists(p);
        } catch {
          exists = true;
        }
        out.set(p, { exists, modified: null });
      }),
    );
  }
  return out;
}

const ACTION_ICON: Record<ReturnType<typeof recentKind>, string> = {
  schematic: "file.new",
  symbol: "file.newSymbol",
  waveform: "wave.addTrace",
  log: "view.panelLog",
  text: "file.newNetlist",
};

function CommandTile({ id, label }: { id: string; label: string }) {
  useVersion(registryChanged);
  const c = getCommand(id);
  if (!c) return null;
  return (
    <button
      type="button"
      className="vm-home-tile"
      disabled={!isEnabled(id)}
      {...tipHandlers({ title: c.title.replace(/…$/, ""), description: commandDescription(id), shortcut: firstKeyText(id, "global") || undefined })}
      onClick={() => runCommand(id)}
    >
      <CommandIcon id={id} size={40} />
      <span>{label}</span>
    </button>
  );
}

async function reveal(path: string): Promise<void> {
  try {
    await revealInFolder(path);
  } catch {
    // The shell reports what it could not show.
  }
}

function RecentTable({ title, rows, stats, home }: { title: string; rows: RecentRow[]; stats: Map<string, FileStat>; home: string | null }) {
  return (
    <section className="vm-home-table" aria-label={title}>
      <h3>{title}</h3>
      <table>
        <thead>
          <tr>
            <th aria-label="Kind" />
            <th>Name</th>
            <th>Folder</th>
            <th>Modified</th>
            <th aria-label="Tools" />
          </tr>
        </thead>
        <tbody>
          {rows.length ? (
            rows.map((r) => {
              const st = stats.get(r.path);
              const missing = st ? !st.exists : false;
              const open = () => void openPath(r.path);
              return (
                <tr
                  key={r.path}
                  tabIndex={0}
                  className={"vm-home-row" + (missing ? " missing" : "") + (r.pinned ? " pinned" : "")}
                  title={r.path}
                  data-path={r.path}
                  onClick={open}
                  onKeyDown={(e: KeyboardEvent) => e.key === "Enter" && open()}
                  onContextMenu={(e) => {
                    e.preventDefault();
                    recentTarget.set(r.path);
                    showContextMenu(e.clientX, e.clientY, "recent");
                  }}
                >
                  <td>
                    <CommandIcon id={ACTION_ICON[recentKind(r.path)]} size={16} />
                  </td>
                  <td className="name">{r.name}</td>
                  <td className="folder">{homeRelative(dirName(r.path), home)}</td>
                  <td className="date">{missing ? "Missing" : st?.modified != null ? recentDate(st.modified) : ""}</td>
                  <td className="tools" onClick={(e) => e.stopPropagation()}>
                    <button type="button" className="vm-icon-btn" aria-label={r.pinned ? "Unpin" : "Pin"} {...tipHandlers({ title: r.pinned ? "Unpin" : "Pin" })} onClick={() => togglePinned(r.path)}>
                      {r.pinned ? <PinOff size={13} /> : <Pin size={13} />}
                    </button>
                    <button type="button" className="vm-icon-btn" aria-label="Show in folder" disabled={missing} {...tipHandlers({ title: "Show in folder" })} onClick={() => void reveal(r.path)}>
                      <FolderOpen size={13} />
                    </button>
                    <button type="button" className="vm-icon-btn" aria-label="Remove from list" {...tipHandlers({ title: "Remove from list" })} onClick={() => removeRecent(r.path)}>
                      <Trash2 size={13} />
                    </button>
                  </td>
                </tr>
              );
            })
          ) : (
            <tr>
              <td colSpan={5} className="none">
                None
              </td>
            </tr>
          )}
        </tbody>
      </table>
    </section>
  );
}

function KeyboardProfile() {
  const preset = useSelector(settings, (s) => s.keymapPreset);
  return (
    <section className="vm-home-section" aria-label="Keyboard profile">
      <h3>Keyboard profile</h3>
      <div className="vm-row">
        <select className="vm-select" value={preset} aria-label="Keyboard profile" onChange={(e) => updateSettings({ keymapPreset: e.target.value as PresetId })}>
          {PRESETS.map((p) => (
            <option key={p.id} value={p.id}>
              {p.label}
            </option>
          ))}
        </select>
        <button type="button" className="vm-btn primary" onClick={() => choosePreset(preset)}>
          OK
        </button>
      </div>
    </section>
  );
}

export function HomePage() {
  const s = useStore(settings);
  const { pinned, recent } = homeTables(s.recentFiles, s.pinnedRecent);
  const [stats, setStats] = useState(new Map<string, FileStat>());
  const [home, setHome] = useState<string | null>(null);
  const key = [...pinned, ...recent].map((r) => r.path).join("\n");
  useEffect(() => {
    let live = true;
    host.defaultPaths().then(
      (p) => live && setHome(p?.home ?? null),
      () => {},
    );
    return () => {
      live = false;
    };
  }, []);
  useEffect(() => {
    let live = true;
    const paths = key ? key.split("\n") : [];
    if (!paths.length) return;
    void statFiles(paths).then((m) => live && setStats(m));
    return () => {
      live = false;
    };
  }, [key]);
  const narrow = typeof matchMedia === "function" && matchMedia(NARROW_QUERY).matches;
  return (
    <div className="vm-homepage">
      <div className="vm-home-left">
        <div className="vm-home-brand">
          <svg width={34} height={34} viewBox="0 0 24 24" aria-hidden="true">
            <path d="M2 12h4l3-7 6 14 3-7h4" fill="none" stroke="var(--accent)" strokeWidth={2.4} strokeLinecap="round" strokeLinejoin="round" />
          </svg>
          <span>Velmora</span>
        </div>
        {!s.keymapChosen && !narrow ? <KeyboardProfile /> : null}
        <section className="vm-home-section" aria-label="New">
          <h3>New</h3>
          <div className="vm-home-tiles">
            <CommandTile id="file.new" label="Blank schematic" />
            <CommandTile id="file.newNetlist" label="Blank netlist" />
            <CommandTile id="file.newSymbol" label="Blank symbol" />
            <CommandTile id="file.open" label="Open…" />
          </div>
        </section>
        <section className="vm-home-section" aria-label="Examples">
          <h3>Examples</h3>
          <ExampleGallery tiles more />
        </section>
      </div>
      <div className="vm-home-right">
        {pinned.length ? <RecentTable title="Pinned" rows={pinned} stats={stats} home={home} /> : null}
        <RecentTable title="Recent" rows={recent} stats={stats} home={home} />
      </div>
    </div>
  );
}
