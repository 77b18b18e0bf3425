// The About page of the Settings dialog with its Updates section, the model
// and package licence dialogs, and the update commands.
import { useEffect, useRef, useState, useSyncExternalStore } from "react";
import { Info } from "lucide-react";
import { registerCommands } from "../commands/registry";
import { Dialog, showModal } from "../dialogs/modal";
import { notify } from "../dialogs/toasts";
import { openUrl } from "../host/calls";
import { registerSettingsPage } from "../settingsDialog/registry";
import { openAbout } from "../settingsDialog/SettingsDialog";
import { Checkbox, Section } from "../settingsDialog/rows";
import { useStore } from "../settings/useStore";
import { APP_VERSION, buildSettings } from "../host/build";
import { checkForUpdates, installUpdate, statusText, updatePrefs, updateState } from "./updates";
import { MODEL_CREDITS, MODEL_NOTICES, type ModelCredit } from "./credits";
import { filterPackages, licenceIds, linkText, loadLicenceList, type LicenceList } from "./licenses";
import "./about.css";

export const VERSION: string = APP_VERSION;
const RIGHTS = "© 2026 the Ostrel developers.";

export { checkForUpdates, installUpdate, scheduleUpdateCheck } from "./updates";

function Link({ url }: { url: string }) {
  return (
    <a
      href={url}
      onClick={(e) => {
        e.preventDefault();
        openUrl(url).catch((err) => notify(String(err instanceof Error ? err.message : err), { kind: "error" }));
      }}
    >
      {linkText(url)}
    </a>
  );
}

export function showModelLicense(credit: ModelCredit): Promise<void> {
  return showModal<void>((close) => (
    <Dialog
      title={`${credit.name} license`}
      width={680}
      onClose={() => close()}
      footer={
        <button type="button" className="vm-btn primary" onClick={() => close()}>
          Close
        </button>
      }
    >
      <p>
        {credit.copyright}
        <br />
        <Link url={credit.url} />
      </p>
      <pre className="vm-about-text">{MODEL_NOTICES[credit.notice] ?? ""}</pre>
    </Dialog>
  ));
}

function PackageLicences() {
  const [list, setList] = useState<LicenceList | null>(null);
  const [failed, setFailed] = useState(false);
  const [query, setQuery] = useState("");
  const [selected, setSelected] = useState(0);
  const listRef = useRef<HTMLDivElement>(null);
  useEffect(() => {
    let live = true;
    loadLicenceList().then(
      (l) => live && setList(l),
      () => live && setFailed(true),
    );
    return () => {
      live = false;
    };
  }, []);
  useEffect(() => {
    listRef.current?.querySelector(".selected")?.scrollIntoView({ block: "nearest" });
  });
  if (failed) return <p>The license list didn't load. Restart Velmora and try again.</p>;
  if (!list) return <p>Loading licenses…</p>;
  const shown = filterPackages(list.packages, query);
  const index = Math.min(selected, Math.max(0, shown.length - 1));
  const p = shown[index];
  return (
    <div className="vm-lic">
      <div className="vm-lic-left">
        <input
          className="vm-input"
          autoFocus
          placeholder="Filter by package or license"
          aria-label="Filter by package or license"
          value={query}
          onChange={(e) => {
            setQuery(e.target.value);
            setSelected(0);
          }}
          onKeyDown={(e) => {
            if (e.key === "ArrowDown") {
              e.preventDefault();
              setSelected(Math.min(shown.length - 1, index + 1));
            } else if (e.key === "ArrowUp") {
              e.preventDefault();
              setSelected(Math.max(0, index - 1));
            }
          }}
        />
        <div className="vm-lic-list" ref={listRef} role="listbox" aria-label="Packages">
          {shown.map((x, i) => (
            <button key={`${x.ecosystem}:${x.name}`} type="button" role="option" aria-selected={i === index} className={"vm-lic-item" + (i === index ? " selected" : "")} onClick={() => setSelected(i)}>
              <span>{x.name}</span> <span className="vm-set-dim">{x.version}</span>
            </button>
          ))}
          {!shown.length ? <p className="vm-set-empty">No package or license matches “{query.trim()}”.</p> : null}
        </div>
      </div>
      <div className="vm-lic-right">
        {p ? (
          <>
            <h3>
              {p.name} {p.version}
            </h3>
            <p>
              {p.license}
              {p.authors ? (
                <>
                  <br />
                  {p.authors}
                </>
              ) : null}
              <br />
              <Link url={p.url} />
            </p>
            {p.files.length ? (
              p.files.map((f) => (
                <div key={f.file}>
                  {p.files.length > 1 ? <h4>{f.file}</h4> : null}
                  <pre className="vm-about-text">{list.texts[f.text] ?? ""}</pre>
                </div>
              ))
            ) : (
              <p>
                This package ships without a license file. Its license is the standard text of{" "}
                {licenceIds(p.license).map((id, i) => (
                  <span key={id}>
                    {i ? " or " : ""}
                    <Link url={`https://spdx.org/licenses/${id}.html`} />
                  </span>
                ))}
                .
              </p>
            )}
          </>
        ) : null}
      </div>
    </div>
  );
}

export function showPackageLicenses(): Promise<void> {
  return showModal<void>((close) => (
    <Dialog
      title="Open source licenses"
      width={920}
      onClose={() => close()}
      footer={
        <button type="button" className="vm-btn primary" onClick={() => close()}>
          Close
        </button>
      }
    >
      <PackageLicences />
    </Dialog>
  ));
}

/** Shown only in a build that names an update address. */
function UpdatesSection() {
  const [supported, setSupported] = useState<boolean | null>(null);
  useEffect(() => {
    let live = true;
    void buildSettings().then((s) => live && setSupported(s.updates));
    return () => {
      live = false;
    };
  }, []);
  const state = useStore(updateState);
  const prefs = useSyncExternalStore((fn) => updatePrefs.subscribe(fn), () => updatePrefs.get());
  if (supported === null) return null;
  if (!supported)
    return (
      <Section title="Updates">
        <p className="vm-set-dim">This build of Velmora has no update address, so it never checks for updates. New versions come with the release builds.</p>
      </Section>
    );
  const busy = state.kind === "checking" || state.kind === "installing";
  return (
    <Section title="Updates">
      <Checkbox label="Check for updates when Velmora starts" checked={prefs.autoCheck} onChange={(v) => updatePrefs.set({ autoCheck: v })} />
      <div className="vm-about-update">
        {state.kind === "available" ? (
          <button type="button" className="vm-btn primary" onClick={() => void installUpdate()}>
            Install and Restart
          </button>
        ) : (
          <button type="button" className="vm-btn" disabled={busy} onClick={() => void checkForUpdates()}>
            Check Now
          </button>
        )}
        <span className="vm-set-dim" role="status">
          {statusText(state, supported)}
        </span>
      </div>
    </Section>
  );
}

function AboutPage() {
  return (
    <div className="vm-about">
      <div className="vm-about-head">
        <img className="vm-about-logo" src="/brand-mark.svg" alt="" aria-hidden="true" />
        <div>
          <div className="vm-about-name">Velmora</div>
          <div className="vm-set-dim">
            Version {VERSION}. {RIGHTS}
          </div>
        </div>
      </div>
      <UpdatesSection />
      <Section title="Device models">
        {MODEL_CREDITS.map((c) => (
          <div key={c.id} className="vm-about-model">
            <span title={c.role}>{c.name}</span>
            <span className="vm-set-dim">{c.developers}</span>
            <button type="button" className="vm-btn" title={`Read the ${c.license} license`} onClick={() => void showModelLicense(c)}>
              {c.license}
            </button>
          </div>
        ))}
      </Section>
      <Section title="Open source libraries">
        <p>Velmora is built with open source libraries.</p>
        <button type="button" className="vm-btn" onClick={() => void showPackageLicenses()}>
          View their licenses
        </button>
      </Section>
    </div>
  );
}

export function registerAbout(): () => void {
  const offPage = registerSettingsPage({ id: "about", title: "About", order: 1000, icon: Info, render: () => <AboutPage />, rows: null });
  const offCommands = registerCommands([
    { id: "help.about", title: "About Velmora", category: "Help", context: "global", run: () => openAbout() },
    { id: "help.checkUpdates", title: "Check for Updates…", category: "Help", context: "global", keywords: "update upgrade new version", run: () => void checkForUpdates() },
  ]);
  return () => {
    offPage();
    offCommands();
  };
}
