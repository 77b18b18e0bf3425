// "Open Examples": the example circuits by category, each opened as a new
// unsaved schematic; and the way to an installed LTspice examples folder.
import { useEffect, useState } from "react";
import { runCommand } from "../commands/dispatch";
import { registerCommands } from "../commands/registry";
import { Dialog, showModal } from "../dialogs/modal";
import { notify } from "../dialogs/toasts";
import { openPath } from "../documents/files";
import * as host from "../host/host";
import { settings } from "../settings/settings";
import { allowExampleNames, track } from "../analytics/analytics";
import { tipHandlers } from "../icons/tooltip";
import "./examples.css";
import { EXAMPLES, exampleCategories, exampleThumbnail, installedExamplesFolder, openGalleryExample, type Example } from "./gallery";

// The gallery's examples are ours: usage reports may name them.
allowExampleNames(EXAMPLES.map((e) => e.file));

/** An example's picture: "Rendering…" until it is drawn, the fallback when it can't be. */
export function ExampleThumb({ example, fallback = "No preview" }: { example: Example; fallback?: string }) {
  const [src, setSrc] = useState<string | null | undefined>(undefined);
  useEffect(() => {
    let live = true;
    void exampleThumbnail(example.file).then((s) => live && setSrc(s));
    return () => {
      live = false;
    };
  }, [example.file]);
  if (src === undefined) return <div className="vm-ex-thumb pending">Rendering…</div>;
  if (src === null) return <div className="vm-ex-thumb">{fallback}</div>;
  return <img className="vm-ex-thumb" src={src} alt={`${example.title} schematic`} />;
}

export async function openExampleFromUi(example: Example): Promise<void> {
  try {
    const doc = await openGalleryExample(example);
    track("example_opened", { example: example.file });
    doc.changed.emit();
  } catch (e) {
    notify(`Couldn't open ${example.title}: ${e instanceof Error ? e.message : String(e)}`, { kind: "error" });
  }
}

/**
 * The examples as cards (thumbnail, title, category; the description as
 * tooltip) or as home-page tiles (thumbnail and title), with a last
 * "More examples…" that opens the browser when some are left out or asked for.
 */
export function ExampleGallery({ limit, tiles = false, more = false, beforeOpen }: { limit?: number; tiles?: boolean; more?: boolean; beforeOpen?: () => void }) {
  const shown = limit !== undefined ? EXAMPLES.slice(0, Math.max(0, limit)) : EXAMPLES;
  const open = (run: () => void) => () => {
    beforeOpen?.();
    setTimeout(run, 0);
  };
  return (
    <div className={tiles ? "vm-ex-tiles" : "vm-ex-gallery"}>
      {shown.map((e) => (
        <button
          key={e.file}
          type="button"
          className={tiles ? "vm-ex-tile" : "vm-ex-gcard"}
          data-file={e.file}
          {...(tiles ? tipHandlers({ title: e.title, description: e.description }) : { title: e.description })}
          onClick={open(() => void openExampleFromUi(e))}
        >
          <ExampleThumb example={e} />
          <strong>{e.title}</strong>
          {tiles ? null : <small>{e.category}</small>}
        </button>
      ))}
      {more || shown.length < EXAMPLES.length ? (
        <button type="button" className={(tiles ? "vm-ex-tile" : "vm-ex-gcard") + " vm-ex-more"} onClick={open(() => runCommand("file.openExamples"))}>
          <span className="vm-ex-thumb">…</span>
          <strong>More examples…</strong>
        </button>
      ) : null}
    </div>
  );
}

function Browser({ close }: { close: () => void }) {
  const [tab, setTab] = useState("All");
  const [folder, setFolder] = useState<string | null>(null);
  useEffect(() => {
    const dir = installedExamplesFolder(settings.get().ltspiceLib);
    if (!dir) return;
    let live = true;
    host.fileExists(dir).then(
      (ok) => live && ok && setFolder(dir),
      () => {},
    );
    return () => {
      live = false;
    };
  }, []);
  const shown = tab === "All" ? EXAMPLES : EXAMPLES.filter((e) => e.category === tab);
  const openInstalled = async () => {
    const paths = await host.openDialog({ title: "Open an LTspice example", defaultPath: folder!, filters: [{ name: "Schematics", extensions: ["asc"] }] });
    if (!paths?.length) return;
    close();
    await openPath(paths[0]);
  };
  return (
    <Dialog
      title="Open Examples"
      width={940}
      onClose={close}
      footer={
        <>
          {folder ? (
            <button type="button" className="vm-btn" title={folder} onClick={() => void openInstalled()}>
              Installed LTspice examples…
            </button>
          ) : null}
          <span className="vm-tb-fill" />
          <button type="button" className="vm-btn" onClick={close}>
            Close
          </button>
        </>
      }
    >
      <div className="vm-ex-tabs" role="tablist">
        {["All", ...exampleCategories()].map((c) => (
          <button key={c} type="button" role="tab" aria-selected={tab === c} className={"vm-btn" + (tab === c ? " on" : "")} onClick={() => setTab(c)}>
            {c}
          </button>
        ))}
      </div>
      <div className="vm-ex-grid">
        {shown.map((e) => (
          <div key={e.file} className="vm-ex-card" data-file={e.file}>
            <ExampleThumb example={e} />
            <strong>{e.title}</strong>
            <p>{e.description}</p>
            <button
              type="button"
              className="vm-btn primary"
              onClick={() => {
                close();
                void openExampleFromUi(e);
              }}
            >
              Open
            </button>
          </div>
        ))}
      </div>
    </Dialog>
  );
}

export function openExamplesBrowser(): Promise<void> {
  return showModal<void>((close) => <Browser close={() => close()} />);
}

export function registerExamples(): () => void {
  return registerCommands([
    { id: "file.openExamples", title: "Open Examples…", category: "File", context: "global", keywords: "demo sample tutorial gallery", run: () => openExamplesBrowser() },
  ]);
}
