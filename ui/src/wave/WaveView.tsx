// The waveform view: plot tools, panes stacked with their legends and step
// keys, splitters between them, and the canvas of each pane with its input.
import { useEffect, useLayoutEffect, useRef, useState, type CSSProperties, type PointerEvent as ReactPointerEvent } from "react";
import { isMac } from "../commands/bindings";
import { runCommand } from "../commands/dispatch";
import { commandDescription, getCommand, isChecked, isEnabled, registryChanged } from "../commands/registry";
import { popupOpen } from "../dialogs/popup";
import { commandIcon } from "../icons/commandIcons";
import { tipHandlers } from "../icons/tooltip";
import type { WaveformDocument } from "./document";
import { settings } from "../settings/settings";
import { useStore, useVersion } from "../settings/useStore";
import { holdWaveCommands, waveModelOf, withWaveTarget } from "./commands";
import { plotColours } from "./colours";
import { analysisTitle } from "./data";
import { hasCursors } from "./cursors";
import { waveSettings } from "./settings";
import { splitWeights } from "./stepKey";
import { MODE_HINT, type WaveModel } from "./model";
import { OpTable } from "./OpTable";
import { PaneView } from "./PaneView";
import { Readout } from "./Readout";
import type { Pane, ViewState } from "./viewState";
import "./wave.css";

const TOOLS: [string, string][] = [
  ["wave.addTrace", "Add Trace"],
  ["wave.autorangeY", "Autoscale"],
  ["wave.zoomFit", "Fit"],
  ["wave.placeCursor", "Cursors"],
  ["wave.minMaxCursors", "Min/Max"],
  ["wave.deleteMode", "Delete"],
];

const ARROWS: Record<string, "left" | "right" | "up" | "down"> = { ArrowLeft: "left", ArrowRight: "right", ArrowUp: "up", ArrowDown: "down" };
const STYLE_TOOLS: [string, string][] = [
  ["wave.plotTheme.app", "Velmora"],
  ["wave.plotTheme.classic", "Classic"],
  ["wave.plotTheme.publication", "Publication"],
];


function useWaveSettings() {
  useStore(settings);
  return waveSettings();
}

export function WaveView({ doc, onFrame }: { doc: WaveformDocument; onFrame?: (ms: number) => void }) {
  const m = waveModelOf(doc);
  useVersion(m.view);
  useVersion(registryChanged);
  const ws = useWaveSettings();
  useEffect(() => holdWaveCommands(), []);
  const colours = plotColours(undefined, ws);
  const s = m.state;
  const body = useRef<HTMLDivElement>(null);
  const [width, setWidth] = useState<number | null>(null);
  useLayoutEffect(() => {
    const el = body.current;
    if (!el || typeof ResizeObserver === "undefined") return;
    const ro = new ResizeObserver(() => setWidth(el.clientWidth));
    ro.observe(el);
    return () => ro.disconnect();
  }, [m.isOp]);
  const docked = ws.readoutDock === "right" && (width === null || width >= 640) && (hasCursors(s) || !!m.integration);
  if (m.isOp) return <OpTable m={m} title={doc.title} />;
  const models = s.panes.map((p) => m.paneModel(p));
  const hasRight = models.some((pm) => !!pm.axes[1]);
  const totalWeight = s.panes.reduce((a, p) => a + p.weight, 0) || 1;
  const rootStyle = {
    "--plot-bg": colours.bg,
    "--plot-fg": colours.fg,
    "--plot-text": colours.text,
    "--plot-axis": colours.axis,
    background: colours.bg,
  } as CSSProperties;
  return (
    <div
      className={`wv-root${m.mode !== "normal" ? " mode-" + m.mode : ""}`}
      style={rootStyle}
      data-plot-theme={colours.style.id}
      data-kind="waveform"
      tabIndex={-1}
      onKeyDown={(e) => {
        const dir = ARROWS[e.key];
        const target = e.target as HTMLElement;
        if (!dir || e.defaultPrevented || popupOpen() || target.closest("input, textarea, select")) return;
        e.preventDefault();
        m.arrowKey(dir, e.shiftKey, isMac ? e.metaKey : e.ctrlKey);
      }}
    >
      <div className="wv-tools" role="toolbar" aria-label="Plot tools">
        {TOOLS.map(([id, label]) => (
          <ToolButton key={id} m={m} id={id} label={label} on={id === "wave.deleteMode" && m.mode === "delete"} />
        ))}
        <span className="wv-tools-sep" />
        <span className="wv-tools-group" role="group" aria-label="Plot style">
          {STYLE_TOOLS.map(([id, label]) => (
            <ToolButton key={id} m={m} id={id} label={label} />
          ))}
        </span>
        <span className="wv-tools-fill" />
        {m.live ? (
          <button
            type="button"
            className={`wv-live${m.livePaused ? " paused" : ""}`}
            title={m.livePaused ? "Resume plot updates" : "Pause plot updates (the simulation keeps running)"}
            onClick={() => m.setLivePaused(!m.livePaused)}
          >
            {m.livePaused ? "Updates paused" : "Live"}
          </button>
        ) : null}
        <span className="wv-title">{m.ds.title || analysisTitle(m.ds)}</span>
      </div>
      {m.mode !== "normal" ? (
        <div className="wv-mode-chip">
          {MODE_HINT[m.mode]} <kbd>Esc</kbd>
        </div>
      ) : null}
      <div className="wv-body" ref={body}>
      <div className="wv-panes">
        {s.panes.map((p, i) => {
          const pm = models[i];
          const next = s.panes[i + 1];
          const nyq = (k: number) => models[k]?.xKind === "nyquist";
          const xLabels = !s.syncX || i === s.panes.length - 1 || nyq(i) || nyq(i + 1);
          return (
            <PaneSlot key={p.id} grow={p.weight / totalWeight} minHeight={pm.logic ? pm.logic.length * 18 + 40 : undefined}>
              <PaneView m={m} pane={p} pm={pm} models={models} hasRight={hasRight} xLabels={xLabels} colours={colours} onFrame={onFrame} />
              {next ? <Splitter m={m} upper={p} lower={next} /> : null}
            </PaneSlot>
          );
        })}
      </div>
      {docked ? <Readout m={m} docked /> : null}
      </div>
      {!docked ? <Readout m={m} docked={false} /> : null}
      <StatusLine m={m} />
    </div>
  );
}


function StatusLine({ m }: { m: WaveModel }) {
  useVersion(m.status);
  return (
    <div className="wv-status" aria-live="polite">
      {m.statusText()}
    </div>
  );
}

function ToolButton({ m, id, label, on }: { m: WaveModel; id: string; label: string; on?: boolean }) {
  const cmd = getCommand(id);
  const checked = on || withWaveTarget(m, () => isChecked(id)) === true;
  const Icon = commandIcon(id) ?? cmd?.icon;
  return (
    <button
      type="button"
      className={`wv-tool${checked ? " on" : ""}`}
      data-command={id}
      disabled={!cmd || !withWaveTarget(m, () => isEnabled(id))}
      aria-pressed={checked}
      {...tipHandlers({ title: (cmd?.title ?? label).replace(/…$/, ""), description: commandDescription(id) })}
      onClick={() => withWaveTarget(m, () => runCommand(id))}
    >
      {Icon ? <Icon size={14} /> : null}
      {label}
    </button>
  );
}

function PaneSlot({ grow, minHeight, children }: { grow: number; minHeight?: number; children: React.ReactNode }) {
  return (
    <div className="wv-pane-slot" style={{ flexGrow: grow, flexBasis: 0, minHeight }}>
      {children}
    </div>
  );
}

function Splitter({ m, upper, lower }: { m: WaveModel; upper: Pane; lower: Pane }) {
  const drag = useRef<{ y: number; hu: number; hl: number; wu: number; wl: number; base: ViewState } | null>(null);
  const down = (e: ReactPointerEvent<HTMLDivElement>) => {
    const el = e.currentTarget;
    const a = el.parentElement;
    const b = a?.nextElementSibling;
    if (!a || !b) return;
    el.setPointerCapture?.(e.pointerId);
    drag.current = { y: e.clientY, hu: a.getBoundingClientRect().height, hl: b.getBoundingClientRect().height, wu: upper.weight, wl: lower.weight, base: m.state };
  };
  const move = (e: ReactPointerEvent<HTMLDivElement>) => {
    const d = drag.current;
    if (!d) return;
    const [wu, wl] = splitWeights(d.hu, d.hl, d.wu, d.wl, e.clientY - d.y);
    m.setPaneWeights({ [upper.id]: wu, [lower.id]: wl }, true);
  };
  const up = () => {
    if (drag.current) m.endLive(drag.current.base);
    drag.current = null;
  };
  return <div className="wv-splitter" role="separator" aria-orientation="horizontal" onPointerDown={down} onPointerMove={move} onPointerUp={up} onPointerCancel={up} />;
}
