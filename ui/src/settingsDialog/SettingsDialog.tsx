// The Settings dialog: the page list, the search across every page, the
// Changed view, and the settings-file actions.
import { useEffect, useLayoutEffect, useRef, useState, type ReactNode } from "react";
import { MoreHorizontal, Settings as Gear, X } from "lucide-react";
import { Dialog, choose, showModal } from "../dialogs/modal";
import { showPopupMenu } from "../dialogs/popup";
import { notify } from "../dialogs/toasts";
import { exportSettings, importSettings } from "../settings/file";
import { defaultSettings, settings } from "../settings/settings";
import { useStore, useVersion } from "../settings/useStore";
import { FilterScope } from "./rows";
import { pagesChanged, queryWords, settingsPage, settingsPages, type SettingsPage } from "./registry";

const CHANGED = "changed";

/** The page an id opens: aliases, then General for anything unknown. */
export function resolvePageId(id: string): string {
  if (id === "library" || id === "paths") return "paths";
  if (id === "operation") return "simulator";
  if (id === CHANGED || settingsPage(id)) return id;
  return "general";
}

const message = (e: unknown) => (e instanceof Error ? e.message : String(e));

export async function resetAllSettings(): Promise<void> {
  const answer = await choose(
    "Reset all settings",
    "Reset every setting, including keyboard shortcuts and paths?",
    [
      { key: "cancel", label: "Cancel" },
      { key: "reset", label: "Reset everything", danger: true },
    ],
    "cancel",
  );
  if (answer !== "reset") return;
  for (const p of settingsPages()) p.reset?.();
  const { recentFiles, pinnedRecent } = settings.get();
  settings.set({ ...structuredClone(defaultSettings()), recentFiles, pinnedRecent });
}

function fileMenu(anchor: HTMLElement): void {
  const r = anchor.getBoundingClientRect();
  showPopupMenu(
    r.left,
    r.top - 88,
    [
      {
        label: "Export Settings…",
        run: () =>
          exportSettings().then(
            (path) => path && notify("Settings exported", { kind: "success", duration: 1600 }),
            (e) => notify(message(e), { kind: "error" }),
          ),
      },
      {
        label: "Import Settings…",
        run: () =>
          importSettings().then(
            (path) => path && notify("Settings imported", { kind: "success", duration: 1600 }),
            (e) => notify(`Import failed: ${message(e)}`, { kind: "error" }),
          ),
      },
      { separator: true },
      { label: "Reset All Settings…", run: () => resetAllSettings() },
    ],
    { label: "Settings file" },
  );
}

function MoreButton() {
  return (
    <button type="button" className="vm-btn vm-set-more" aria-label="More settings actions" title="Export, import, reset all" onClick={(e) => fileMenu(e.currentTarget)}>
      <MoreHorizontal size={14} />
    </button>
  );
}

/** One page's rows under a filter, in a block the dialog counts rows in. */
function Results({ page, words, changedOnly, hidden }: { page: SettingsPage; words: string[]; changedOnly: boolean; hidden?: boolean }) {
  const draw = page.rows === undefined ? page.render : page.rows;
  if (!draw) return null;
  return (
    <div className="vm-set-results" data-page={page.id} hidden={hidden}>
      <FilterScope filter={{ words, changedOnly, pane: page.title }}>{draw()}</FilterScope>
    </div>
  );
}

type Counts = Record<string, number>;
const countsIn = (root: HTMLElement | null, selector: string): Counts => {
  const out: Counts = {};
  root?.querySelectorAll<HTMLElement>(selector).forEach((el) => {
    out[el.dataset.page!] = el.querySelectorAll(".vm-set-row").length;
  });
  return out;
};
const sameCounts = (a: Counts, b: Counts) => Object.keys(a).length === Object.keys(b).length && Object.keys(a).every((k) => a[k] === b[k]);
const total = (c: Counts) => Object.values(c).reduce((s, n) => s + n, 0);

function SettingsBody({ initial, close }: { initial: string; close: () => void }) {
  useStore(settings);
  useVersion(pagesChanged);
  const [selected, setSelected] = useState(resolvePageId(initial));
  const [query, setQuery] = useState("");
  const [hits, setHits] = useState<Counts>({});
  const [changed, setChanged] = useState<Counts>({});
  // The Changed view's rows (every page's, hidden) are built after the first
  // frame, so the dialog paints without waiting for them.
  const [warm, setWarm] = useState(initial === CHANGED);
  const search = useRef<HTMLInputElement>(null);
  const body = useRef<HTMLDivElement>(null);
  const words = queryWords(query);
  const searching = words.length > 0;
  const pages = settingsPages();
  const page = selected === CHANGED ? null : (settingsPage(selected) ?? settingsPage("general") ?? pages[0]);

  useLayoutEffect(() => {
    const h = searching ? countsIn(body.current, ".vm-set-results.search") : {};
    const c = countsIn(body.current, ".vm-set-results.changed > .vm-set-results");
    if (!sameCounts(h, hits)) setHits(h);
    if (!sameCounts(c, changed)) setChanged(c);
  });

  useEffect(() => {
    let timer: ReturnType<typeof setTimeout> | undefined;
    const frame = typeof requestAnimationFrame === "function" ? requestAnimationFrame(() => (timer = setTimeout(() => setWarm(true), 0))) : undefined;
    if (frame === undefined) timer = setTimeout(() => setWarm(true), 0);
    return () => {
      if (frame !== undefined) cancelAnimationFrame(frame);
      clearTimeout(timer);
    };
  }, []);

  useEffect(() => {
    search.current?.focus();
    const onKey = (e: KeyboardEvent) => {
      const mod = e.ctrlKey || e.metaKey;
      if (!mod || e.altKey || e.shiftKey || e.key.toLowerCase() !== "f") return;
      e.preventDefault();
      e.stopPropagation();
      search.current?.focus();
      search.current?.select();
    };
    window.addEventListener("keydown", onKey, true);
    return () => window.removeEventListener("keydown", onKey, true);
  }, []);

  const changedCount = total(changed);
  const show = (id: string) => {
    if (searching) {
      if (hits[id]) {
        body.current?.querySelector(`.vm-set-results.search[data-page="${id}"]`)?.scrollIntoView({ block: "start" });
        return;
      }
      setQuery("");
    }
    setSelected(id);
  };

  const header = (
    <div className="vm-set-search">
      <input
        ref={search}
        className="vm-input"
        type="search"
        placeholder="Search settings"
        aria-label="Search settings"
        value={query}
        onChange={(e) => setQuery(e.target.value)}
        onKeyDown={(e) => {
          if (e.key === "Escape" && query) {
            e.preventDefault();
            e.stopPropagation();
            setQuery("");
          }
        }}
      />
      {query ? (
        <button type="button" className="vm-icon-btn" aria-label="Clear search" title="Clear search" onClick={() => setQuery("")}>
          <X size={12} />
        </button>
      ) : (
        <span className="vm-kbd">Ctrl+F</span>
      )}
    </div>
  );

  let main: ReactNode;
  if (searching) {
    const none = pages.every((p) => !hits[p.id]) && Object.keys(hits).length > 0;
    main = (
      <>
        {pages.map((p) => (
          <div key={p.id} className="vm-set-results search" data-page={p.id} hidden={!hits[p.id] && Object.keys(hits).length > 0}>
            <Results page={p} words={words} changedOnly={false} />
          </div>
        ))}
        {none ? <p className="vm-set-empty">No settings match “{query.trim()}”.</p> : null}
      </>
    );
  } else if (selected === CHANGED) {
    main = changedCount ? null : <p className="vm-set-empty">Every setting is at its default.</p>;
  } else {
    main = page ? <div className="vm-set-page" data-page={page.id}>{page.render()}</div> : null;
  }

  const footer = (
    <>
      {searching ? (
        <MoreButton />
      ) : selected === CHANGED ? (
        <>
          <button type="button" className="vm-btn" title="Put every setting back to its default" disabled={!changedCount} onClick={() => void resetAllSettings()}>
            Reset All…
          </button>
          <MoreButton />
        </>
      ) : page ? (
        <>
          {page.reset ? (
            <button type="button" className="vm-btn" title="Put this page's settings back to their defaults" onClick={page.reset}>
              Reset {page.title}
            </button>
          ) : null}
          <MoreButton />
          {page.footer?.()}
        </>
      ) : null}
      <span className="vm-tb-fill" />
      <button type="button" className="vm-btn primary" onClick={close}>
        Close
      </button>
    </>
  );

  return (
    <Dialog title="Settings" width={900} className="vm-settings" onClose={close} headerExtra={header} footer={footer}>
      <div className="vm-set-frame">
        <nav className="vm-set-nav" aria-label="Settings pages">
          {pages.map((p) => {
            const Icon = p.icon ?? Gear;
            const n = hits[p.id] ?? 0;
            const cls = "vm-set-nav-item" + (!searching && selected === p.id ? " active" : "") + (searching ? (n ? " hit" : " dim") : "");
            return (
              <button key={p.id} type="button" className={cls} aria-current={!searching && selected === p.id ? "page" : undefined} onClick={() => show(p.id)}>
                <Icon size={15} />
                <span>{p.title}</span>
                {searching && n ? <span className="vm-set-count">{n}</span> : null}
              </button>
            );
          })}
          <hr />
          <button
            type="button"
            className={"vm-set-nav-item" + (!searching && selected === CHANGED ? " active" : "")}
            title="Settings that differ from their defaults"
            onClick={() => {
              setQuery("");
              setSelected(CHANGED);
            }}
          >
            <span>Changed</span>
            {changedCount ? <span className="vm-set-count">{changedCount}</span> : null}
          </button>
        </nav>
        <div className="vm-set-body" ref={body}>
          {main}
          {warm || selected === CHANGED ? (
            <div className="vm-set-results changed" hidden={searching || selected !== CHANGED}>
              {pages.map((p) => (
                <Results key={p.id} page={p} words={[]} changedOnly />
              ))}
            </div>
          ) : null}
        </div>
      </div>
    </Dialog>
  );
}

export function openSettings(pageId = "general"): Promise<void> {
  return showModal<void>((close) => <SettingsBody initial={pageId} close={() => close()} />);
}

export function openAbout(): Promise<void> {
  return openSettings("about");
}
