// The Keyboard page: profile, search by name or by pressing a key, conflicts,
// the table of every command's keys; and the printable cheat sheet.
import { useRef, useState, type KeyboardEvent } from "react";
import { Keyboard, MoreHorizontal, Plus, RotateCcw, X, Eraser } from "lucide-react";
import { choosePreset, conflictsFor, findConflicts, platform, resetAllKeys, resetKeys, resolveConflict, setKeys, stealKey, currentBindings } from "../commands/bindings";
import { exportKeys, importKeys } from "./keyFileIo";
import { keyName, platformReserved } from "../commands/keys";
import { CONTEXTS, CONTEXT_LABELS, PRESETS, type Context } from "../commands/presets";
import { getCommand } from "../commands/registry";
import { Dialog, choose, showModal } from "../dialogs/modal";
import { showPopupMenu } from "../dialogs/popup";
import { defaultSettings, settings } from "../settings/settings";
import { useStore } from "../settings/useStore";
import { bareTitle, cheatGroups, filterKeyRows, keyRows, keyText, type KeyFilter, type KeyRow } from "./keyRows";
import { registerSettingsPage, type Option } from "./registry";
import { Row, Section, Select, useRowFilter } from "./rows";

const ctxLabel = (c: string) => CONTEXT_LABELS[c as Context] ?? c;
const presetLabel = (id: string) => PRESETS.find((p) => p.id === id)?.label ?? id;
const PLATFORM_NAME = platform === "mac" ? "macOS" : platform === "windows" ? "Windows" : "Linux";

export async function assignKey(context: string, command: string, key: string, current: string[]): Promise<void> {
  const reserved = platformReserved(key, platform);
  if (reserved) {
    const a = await choose("Key used by the system", `${keyText(key)} is used by the system for ${reserved}, so Velmora may never receive it. Use it anyway?`, [
      { key: "cancel", label: "Cancel" },
      { key: "use", label: "Use anyway" },
    ], "cancel");
    if (a !== "use") return;
  }
  const others = conflictsFor(context, key, command, currentBindings());
  if (others.length) {
    const titles = [...new Set(others.map((b) => bareTitle(getCommand(b.command)?.title ?? b.command)))].join(", ");
    const mine = bareTitle(getCommand(command)?.title ?? command);
    const a = await choose(
      "Key already in use",
      `${keyText(key)} is assigned to ${titles}. Move it to ${mine}, or keep both (the conflict stays listed until you resolve it)?`,
      [
        { key: "cancel", label: "Cancel" },
        { key: "keep", label: "Keep both" },
        { key: "move", label: "Move the key", primary: true },
      ],
      "cancel",
    );
    if (a === "cancel") return;
    if (a === "move") stealKey(others, key);
  }
  setKeys(context, command, [...current.filter((k) => k !== key), key]);
}

function Caps({ keys }: { keys: string[] }) {
  if (!keys.length) return <span className="vm-set-none">None</span>;
  return (
    <>
      {keys.map((k) => (
        <span key={k} className="vm-kbd">
          {keyText(k)}
        </span>
      ))}
    </>
  );
}

const PROFILE_OPTIONS: Option<string>[] = PRESETS.map((p) => ({ value: p.id, label: p.label, tip: `${p.blurb}\n${p.samples.map(([l, k]) => `${keyText(k)} ${l}`).join(" · ")}` }));

function keyboardMenu(anchor: HTMLElement): void {
  const r = anchor.getBoundingClientRect();
  showPopupMenu(r.right - 240, r.bottom + 2, [
    { label: "Import…", run: () => importKeys() },
    { label: "Export…", run: () => exportKeys() },
    { separator: true },
    { label: "Cheat Sheet…", run: () => openCheatSheet() },
  ], { label: "Keyboard actions" });
}

function ProfileSection() {
  const s = useStore(settings);
  const def = defaultSettings().keymapPreset;
  return (
    <Section title="Profile">
      <Row label="Keyboard profile" keywords="preset ltspice kicad eeschema classic velmora" mod={{ changed: s.keymapPreset !== def, reset: () => choosePreset(def), def: presetLabel(def) }}>
        <Select label="Keyboard profile" value={s.keymapPreset} options={PROFILE_OPTIONS} onChange={(id) => choosePreset(id as typeof def)} />
        <button type="button" className="vm-btn" aria-label="More keyboard actions" title="Import, export, cheat sheet" onClick={(e) => keyboardMenu(e.currentTarget)}>
          <MoreHorizontal size={14} />
        </button>
      </Row>
    </Section>
  );
}

function Capture({ row, done }: { row: KeyRow; done: () => void }) {
  const onKey = (e: KeyboardEvent<HTMLInputElement>) => {
    e.preventDefault();
    e.stopPropagation();
    if (e.key === "Escape") return done();
    const k = keyName(e, platform === "mac");
    if (!k) return;
    done();
    void assignKey(row.context, row.command, k, row.keys);
  };
  return <input className="vm-input vm-set-capture" readOnly autoFocus placeholder="Press a key…" title="Esc cancels" onKeyDown={onKey} onBlur={done} />;
}

function KeyTableRow({ row, capturing, setCapturing }: { row: KeyRow; capturing: boolean; setCapturing: (r: KeyRow | null) => void }) {
  const tip = row.customised ? `Customized. Profile: ${row.profileKeys.map(keyText).join(", ") || "none"}` : row.category;
  return (
    <div
      className={"vm-key-row" + (row.customised ? " custom" : "")}
      onContextMenu={(e) => {
        e.preventDefault();
        showPopupMenu(e.clientX, e.clientY, [
          { label: "Add Key…", run: () => setCapturing(row) },
          { label: "Clear Keys", enabled: row.keys.length > 0, run: () => setKeys(row.context, row.command, []) },
          { label: "Reset to Profile", enabled: row.customised, run: () => resetKeys(row.context, row.command) },
        ]);
      }}
    >
      <span className="vm-key-title" title={tip}>
        {row.title}
      </span>
      <span className="vm-key-actions">
        <button type="button" className="vm-icon-btn" aria-label="Add a key" title="Add a key" onClick={() => setCapturing(row)}>
          <Plus size={12} />
        </button>
        {row.keys.length ? (
          <button type="button" className="vm-icon-btn" aria-label="Clear keys" title="Clear keys" onClick={() => setKeys(row.context, row.command, [])}>
            <Eraser size={12} />
          </button>
        ) : null}
        {row.customised ? (
          <button type="button" className="vm-icon-btn" aria-label="Reset to the profile" title="Reset to the profile" onClick={() => resetKeys(row.context, row.command)}>
            <RotateCcw size={12} />
          </button>
        ) : null}
      </span>
      <span className="vm-key-chips">
        {capturing ? <Capture row={row} done={() => setCapturing(null)} /> : null}
        {row.keys.map((k) => (
          <span key={k} className={"vm-key-chip" + (row.clashing.has(k) ? " clash" : "")} title={row.clashing.has(k) ? "Also bound to another command here" : undefined}>
            {keyText(k)}
            <button type="button" aria-label={`Remove ${keyText(k)}`} onClick={() => setKeys(row.context, row.command, row.keys.filter((x) => x !== k))}>
              <X size={10} />
            </button>
          </span>
        ))}
      </span>
    </div>
  );
}

const FIXED: [string, string][] = [
  ["Esc / right-click", "Leave the current tool (right-click first drops a wire in progress)"],
  ["Mouse wheel", "Zoom around the cursor"],
  ["Drag with the middle button", "Pan"],
  ["Double-click a part", "Edit the part"],
  ["Right-click a part / its text", "Guided editor / edit that attribute"],
  ["Ctrl+right-click a part", "Every attribute of the part"],
  ["Shift+Alt+click a text", "Switch between comment and SPICE directive"],
  ["Click a wire / part (after a run)", "Plot its voltage / current"],
  ["Drag from net to net (after a run)", "Plot the voltage between them"],
  ["Alt+click a part", "Plot its power"],
  ["Ctrl+click a trace name", "Average and RMS over the visible range"],
  ["Arrow keys (waveform)", "Move the active cursor"],
  ["F10", "Menu bar from the keyboard (browser)"],
];

function KeyboardPageBody() {
  const s = useStore(settings);
  const [query, setQuery] = useState("");
  const [recorded, setRecorded] = useState<string | null>(null);
  const [recording, setRecording] = useState(false);
  const [context, setContext] = useState("all");
  const [show, setShow] = useState<KeyFilter["show"]>("all");
  const [capturing, setCapturing] = useState<KeyRow | null>(null);
  const field = useRef<HTMLInputElement>(null);
  const rows = keyRows(s.keymapPreset, s.keyOverrides);
  const conflicts = findConflicts();
  const shown = filterKeyRows(rows, { context, show, query, recorded });
  const nCustom = s.keyOverrides.length;
  const clear = () => {
    setQuery("");
    setRecorded(null);
  };
  return (
    <div className="vm-keys">
      <ProfileSection />
      <div className="vm-keys-tools">
        <input
          ref={field}
          className="vm-input"
          aria-label="Search shortcuts"
          placeholder={recording ? "Press a key…" : "Search commands or keys"}
          readOnly={recording}
          value={recorded ? keyText(recorded) : query}
          onChange={(e) => {
            setRecorded(null);
            setQuery(e.target.value);
          }}
          onKeyDown={(e) => {
            if (!recording) return;
            e.preventDefault();
            e.stopPropagation();
            const k = keyName(e, platform === "mac");
            if (!k) return;
            setRecorded(k);
            setRecording(false);
          }}
        />
        {query || recorded ? (
          <button type="button" className="vm-icon-btn" aria-label="Clear search" title="Clear search" onClick={clear}>
            <X size={12} />
          </button>
        ) : null}
        <button
          type="button"
          className={"vm-btn" + (recording ? " on" : "")}
          aria-pressed={recording}
          title="Search by pressing the key"
          onClick={() => {
            setRecording(!recording);
            field.current?.focus();
          }}
        >
          Record key
        </button>
        <Select label="Editor" value={context} options={[{ value: "all", label: "All editors" }, ...CONTEXTS.map((c) => ({ value: c, label: ctxLabel(c) }))]} onChange={setContext} />
        <Select
          label="Show"
          value={show}
          options={[
            { value: "all", label: "All commands" },
            { value: "custom", label: nCustom ? `Customized (${nCustom})` : "Customized" },
            { value: "conflicts", label: conflicts.length ? `Conflicts (${conflicts.length})` : "Conflicts" },
          ]}
          onChange={(v) => setShow(v as KeyFilter["show"])}
        />
      </div>
      {conflicts.length ? (
        <div className="vm-keys-conflicts" role="note">
          <strong title="A key bound twice runs only the first command; keep it on one">{conflicts.length === 1 ? "1 key conflict" : `${conflicts.length} key conflicts`}</strong>
          {conflicts.map((c) => (
            <div key={`${c.context}\n${c.key}`} className="vm-keys-conflict">
              <span className="vm-kbd">{keyText(c.key)}</span> <span>{ctxLabel(c.context)}</span>
              {c.bindings.map((b) => {
                const title = bareTitle(getCommand(b.command)?.title ?? b.command);
                return (
                  <button key={`${b.context}\n${b.command}`} type="button" className="vm-btn" title={`Keep ${keyText(c.key)} on ${title} and take it off the others`} onClick={() => resolveConflict(c, b)}>
                    Keep {title}
                  </button>
                );
              })}
            </div>
          ))}
        </div>
      ) : null}
      <div className="vm-keys-table">
        {CONTEXTS.map((c) => {
          const list = shown.filter((r) => r.context === c);
          if (!list.length) return null;
          return (
            <section key={c} className="vm-keys-block">
              <h3 className="vm-set-heading">{ctxLabel(c)}</h3>
              {list.map((r) => (
                <KeyTableRow key={`${r.context}\n${r.command}`} row={r} capturing={capturing?.context === r.context && capturing.command === r.command} setCapturing={setCapturing} />
              ))}
            </section>
          );
        })}
        {!shown.length ? <p className="vm-set-empty">No matches</p> : null}
        {context === "all" && show === "all" && !query.trim() && !recorded ? (
          <section className="vm-keys-block">
            <h3 className="vm-set-heading">Mouse and fixed keys</h3>
            {FIXED.map(([input, action]) => (
              <div key={input} className="vm-key-row fixed">
                <span className="vm-key-title">{input}</span>
                <span>{action}</span>
              </div>
            ))}
          </section>
        ) : null}
      </div>
    </div>
  );
}

/** The rows the Settings dialog's search and Changed view list. */
function KeyboardRows() {
  const s = useStore(settings);
  const { filter } = useRowFilter();
  const rows = keyRows(s.keymapPreset, s.keyOverrides).filter((r) => (filter?.changedOnly ? r.customised : r.keys.length || r.customised));
  const passing = filter && !filter.changedOnly ? rows.filter((r) => {
    const hay = ["Keyboard", "Shortcuts", r.title, r.category, ctxLabel(r.context), ...r.keys.map(keyText)].join(" ").toLowerCase();
    return filter.words.every((w) => hay.includes(w));
  }) : rows;
  const limit = filter && !filter.changedOnly ? 30 : Infinity;
  return (
    <>
      <ProfileSection />
      <Section title="Shortcuts">
        {passing.slice(0, limit).map((r) => (
          <Row
            key={`${r.context}\n${r.command}`}
            label={r.title}
            tip={`${r.category} · ${ctxLabel(r.context)}`}
            keywords={[r.category, ctxLabel(r.context), ...r.keys.map(keyText)].join(" ")}
            mod={{ changed: r.customised, reset: () => resetKeys(r.context, r.command), def: r.profileKeys.map(keyText).join(", ") || "none" }}
          >
            <Caps keys={r.keys} />
            <span className="vm-set-dim">{ctxLabel(r.context)}</span>
          </Row>
        ))}
        {passing.length > limit ? <p className="vm-set-more-note">{passing.length - limit} more on the Keyboard page</p> : null}
      </Section>
    </>
  );
}

/** The sheet: every listed context in its own block, or (merged) all in one. */
export function CheatSheetContent({ contexts, merged = false }: { contexts: readonly string[]; merged?: boolean }) {
  const s = useStore(settings);
  const groups = cheatGroups(keyRows(s.keymapPreset, s.keyOverrides), contexts, merged);
  const n = s.keyOverrides.length;
  return (
    <div className="vm-cheat">
      {merged ? null : (
        <div className="vm-cheat-head">
          <strong>Velmora keyboard shortcuts</strong> {presetLabel(s.keymapPreset)} profile · {PLATFORM_NAME}
          {n ? ` · ${n} custom` : ""}
        </div>
      )}
      <div className="vm-cheat-cols">
        {groups.map((g) => (
          <section key={g.context} className="vm-cheat-ctx">
            {merged ? null : <h3>{ctxLabel(g.context)}</h3>}
            {g.categories.map((c) => (
              <div key={c.name} className="vm-cheat-cat">
                <h4>{c.name}</h4>
                {c.rows.map((r) => (
                  <div key={r.command} className="vm-cheat-row">
                    <span>{r.title}</span>
                    <span>
                      <Caps keys={r.keys} />
                    </span>
                  </div>
                ))}
              </div>
            ))}
          </section>
        ))}
      </div>
    </div>
  );
}

function printSheet(sheet: HTMLElement | null): void {
  if (!sheet) return;
  const layer = document.createElement("div");
  layer.className = "vm-print-layer";
  const style = document.createElement("style");
  style.textContent =
    "@media print { @page { size: letter landscape; margin: 8mm; } body > *:not(.vm-print-layer) { display: none !important; } .vm-print-layer { display: block !important; } }" +
    " @media screen { .vm-print-layer { display: none; } }";
  layer.appendChild(style);
  layer.appendChild(sheet.cloneNode(true));
  document.body.appendChild(layer);
  let removed = false;
  const remove = () => {
    if (removed) return;
    removed = true;
    layer.remove();
    window.removeEventListener("afterprint", remove);
  };
  window.addEventListener("afterprint", remove);
  requestAnimationFrame(() => {
    setTimeout(remove, 60000);
    window.print();
  });
}

export function openCheatSheet(): Promise<void> {
  return showModal<void>((close) => <CheatSheetDialog close={() => close()} />);
}

function CheatSheetDialog({ close }: { close: () => void }) {
  const ref = useRef<HTMLDivElement>(null);
  return (
    <Dialog
      title="Keyboard Cheat Sheet"
      width={1080}
      onClose={close}
      footer={
        <>
          <span className="vm-set-dim">One landscape page with every editor's keys.</span>
          <span className="vm-tb-fill" />
          <button type="button" className="vm-btn primary" onClick={() => printSheet(ref.current)}>
            Print…
          </button>
          <button type="button" className="vm-btn" onClick={close}>
            Close
          </button>
        </>
      }
    >
      <div ref={ref}>
        <CheatSheetContent contexts={CONTEXTS} />
      </div>
    </Dialog>
  );
}

export function registerKeyboardPage(): () => void {
  return registerSettingsPage({ id: "keyboard", title: "Keyboard", order: 90, icon: Keyboard, render: () => <KeyboardPageBody />, rows: () => <KeyboardRows />, reset: resetAllKeys });
}
