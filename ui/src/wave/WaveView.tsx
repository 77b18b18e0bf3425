// The waveform view: plot tools, panes stacked with their legends and step
// keys, splitters between them, and the canvas of each pane with its input.
import { useEffect, useLayoutEffect, useRef, useState, type CSSProperties, type PointerEvent as ReactPointerEvent } from "react";
import { isMac } from "../commands/bindings";
import { runCommand } from "../commands/dispatch";
import { commandDescription, getCommand, isChecked, isEnabled, registryChanged } from "../commands/registry";
import { popupOpen, showPopupMenu, type MenuEntry } from "../dialogs/popup";
import { commandIcon } from "../icons/commandIcons";
import { tipHandlers } from "../icons/tooltip";
import type { WaveformDocument } from "../docs/kinds";
import { settings } from "../settings/settings";
import { formatWaveValue } from "../units/valueText";
import { useStore, useVersion } from "../settings/useStore";
import { addTracesDialog, fftCommand, holdWaveCommands, waveModelOf } from "./commands";
import { legendColour, plotColours, traceDash, type PlotColours } from "./colours";
import { analysisTitle, lineUnit, opGroups, runLabel } from "./data";
import { RADIXES, digitalValueAt, findDigitalTrace, formatDigital } from "./digital";
import { cursorMarks, cursorRun, hasCursors, moveCursorState, readoutGrid, readoutText } from "./cursors";
import { integrate, minMaxCursors, minMaxIn } from "./measure";
import { openAnnotationDialog, openAxisDialog, openExpressionEditor } from "./WaveDialogs";
import { notify } from "../dialogs/toasts";
import { describePoint, drawPane, drawPaneBase, drawPaneOverlay, hitAnnotation, hitTrace, laneAt, laneRects, lineLabels, paneScales, plotRect, stepLabels, vertexBuffer, type DrawOptions, type MinMaxMark, type PlotRect, type Scales, type VertexBuffer } from "./draw";
import { MOVE_THRESHOLD, TOUCH, boxZoom, panButton, panFractions, panLock, pinchStep, regionOf, wheelAction, wheelPixels, type PanLock, type Region, type Touch2 } from "./interact";
import type { WaveModel } from "./model";
import { updateWaveSettings, waveSettings } from "./settings";
import { keyHintText } from "./keyHints";
import { moreText, splitWeights, stepKeyClick, stepKeyFit } from "./stepKey";
import { addPane, moveTrace, type Annotation, type Pane, type PaneModel, type Trace, type ViewState } from "./viewState";
import { draggedNote, nearestEnd, type NoteEdit } from "./annotationEdit";
import "./wave.css";

const TOOL_HINTS: Record<string, string> = {
  zoomArea: "Zoom area: drag a rectangle",
  text: "Place text: click in the plot",
  line: "Draw line: drag",
  arrow: "Draw arrow: drag",
  box: "Draw box: drag",
  ellipse: "Draw ellipse: drag",
  delete: "Delete: click a trace or annotation",
  pan: "Pan: drag the plot",
  minmax: "Min/Max: drag across a range",
  move: "Move: drag a drawing",
  stretch: "Stretch: drag an end of a drawing",
  duplicate: "Duplicate: drag a drawing to place its copy",
  lineStyle: "Line style: click a drawing",
};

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

const inJsdom = typeof navigator !== "undefined" && /jsdom/i.test(navigator.userAgent);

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
          <ToolButton key={id} id={id} label={label} on={id === "wave.deleteMode" && m.mode === "delete"} />
        ))}
        <span className="wv-tools-sep" />
        <span className="wv-tools-group" role="group" aria-label="Plot style">
          {STYLE_TOOLS.map(([id, label]) => (
            <ToolButton key={id} id={id} label={label} />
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
      {m.mode !== "normal" && TOOL_HINTS[m.mode] ? (
        <div className="wv-mode-chip">
          {TOOL_HINTS[m.mode]} <kbd>Esc</kbd>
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
            <PaneSlot key={p.id} grow={p.weight / totalWeight} minHeight={pm.logic ? pm.logic.length * 18 + 40 : 0}>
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

/** The readout's layout: one row per column label with the cursor cells and the delta, then 1/Δt and slope rows. */
function railRows(grid: ReturnType<typeof readoutGrid>): { label: string; cells: string[]; kind: string }[] {
  const cursorRows = grid.rows.filter((r) => r.kind === "cursor" || r.kind === "delta");
  const out = grid.cols.map((label, i) => ({ label, kind: "value", cells: cursorRows.map((r) => r.cells[i]) }));
  const freq = grid.rows.find((r) => r.kind === "freq");
  if (freq) out.push({ label: "1/Δt", kind: "freq", cells: [freq.cells[0]] });
  const slope = grid.rows.find((r) => r.kind === "slope");
  if (slope) {
    const named = grid.cols.map((c, i) => [c, slope.cells[i]] as const).filter(([, c]) => c);
    for (const [c, cell] of named) out.push({ label: named.length > 1 ? `Slope ${c}` : "Slope", kind: "slope", cells: [cell] });
  }
  return out;
}

function copyText(text: string, toast: string, ms: number): void {
  void navigator.clipboard?.writeText(text).then(
    () => notify(toast, { kind: "success", duration: ms }),
    () => undefined,
  );
}

/** The cursors' values, their difference and, on time data, 1/Δt and the slope: docked at the right of the plot or floating. */
function Readout({ m, docked }: { m: WaveModel; docked: boolean }) {
  const ws = waveSettings();
  const readings = m.cursorReadings();
  const has = !!(readings[0] || readings[1]);
  if (!has && !m.integration) return null;
  if (docked && ws.readoutCollapsed) {
    return (
      <div className="wv-rail collapsed">
        <button type="button" className="wv-tool" title="Show the cursor readout" onClick={() => updateWaveSettings({ readoutCollapsed: false })}>
          Cursors
        </button>
      </div>
    );
  }
  const grid = readoutGrid(readings[0], readings[1], ws.readoutGroupDelay);
  const rows = railRows(grid);
  const heads = grid.rows.filter((r) => r.kind === "cursor" || r.kind === "delta").map((r) => r.label);
  const complex = readings.some((r) => r?.complex);
  const options = (e: { currentTarget: HTMLElement }) => {
    const r = e.currentTarget.getBoundingClientRect();
    const items: MenuEntry[] = [];
    if (complex) items.push({ label: "Group Delay Column", checked: ws.readoutGroupDelay, run: () => updateWaveSettings({ readoutGroupDelay: !ws.readoutGroupDelay }) });
    items.push({ label: "Copy Values", enabled: has, run: () => copyText(readoutText(readings, grid), "Cursor values copied", 1200) });
    items.push(ws.readoutDock === "right" ? { label: "Float Readout", run: () => updateWaveSettings({ readoutDock: "float" }) } : { label: "Dock Right of Plot", run: () => updateWaveSettings({ readoutDock: "right" }) });
    showPopupMenu(r.right - 180, r.bottom + 2, items, { label: "Readout options" });
  };
  const pos = ws.readoutPos;
  // The floating panel moves by its head and stays inside the view; the place is kept when the drag ends.
  const dragHead = (e: ReactPointerEvent<HTMLDivElement>) => {
    if (docked || e.button !== 0 || (e.target as HTMLElement).closest("button")) return;
    const panel = e.currentTarget.closest<HTMLElement>(".wv-readout-float");
    const root = panel?.closest<HTMLElement>(".wv-root");
    if (!panel || !root) return;
    const head = e.currentTarget;
    head.setPointerCapture?.(e.pointerId);
    const rr = root.getBoundingClientRect();
    const pr = panel.getBoundingClientRect();
    const start = { x: e.clientX, y: e.clientY, right: rr.right - pr.right, top: pr.top - rr.top };
    let last = { right: start.right, top: start.top };
    const move = (ev: PointerEvent) => {
      last = {
        right: Math.round(Math.max(0, Math.min(rr.width - pr.width, start.right - (ev.clientX - start.x)))),
        top: Math.round(Math.max(0, Math.min(rr.height - pr.height, start.top + (ev.clientY - start.y)))),
      };
      panel.style.right = `${last.right}px`;
      panel.style.top = `${last.top}px`;
    };
    const end = () => {
      head.removeEventListener("pointermove", move);
      head.removeEventListener("pointerup", end);
      head.removeEventListener("pointercancel", end);
      updateWaveSettings({ readoutPos: last });
    };
    head.addEventListener("pointermove", move);
    head.addEventListener("pointerup", end);
    head.addEventListener("pointercancel", end);
  };
  return (
    <div
      className={docked ? "wv-rail" : "wv-readout-float"}
      style={docked ? { width: Math.max(180, Math.min(520, ws.readoutWidth)) } : pos ? { right: pos.right, top: pos.top } : undefined}
      role="group"
      aria-label="Cursor readout"
    >
      {docked ? <RailHandle /> : null}
      {has ? (
        <div className="wv-readout">
          <div className={`wv-readout-head${docked ? "" : " grip"}`} onPointerDown={dragHead}>
            <span className="wv-readout-title">Cursors</span>
            <button type="button" className="wv-tool" aria-label="Readout options" title="Readout options" onClick={options}>
              ⋯
            </button>
            {docked ? (
              <button type="button" className="wv-tool" title="Fold the readout" aria-label="Fold the readout" onClick={() => updateWaveSettings({ readoutCollapsed: true })}>
                ›
              </button>
            ) : null}
            <button type="button" className="wv-tool" onClick={() => m.clearCursors()}>
              Clear cursors
            </button>
          </div>
          <div className="wv-readout-traces">
            {readings.map((r, i) =>
              r ? (
                <div key={i} className="wv-readout-trace" style={{ "--c": r.color } as CSSProperties}>
                  <span className={`wv-cursor-tag c${i + 1}`}>{i + 1}</span> {r.traceName}
                  {r.runLabel ? (
                    <span className="wv-run-stepper" title={`Run ${r.runIndex + 1} of ${r.runCount}`}>
                      <button type="button" aria-label="Previous step" onClick={() => m.commit(cursorRun(m.cursorContext(), i as 0 | 1, -1))}>
                        ‹
                      </button>
                      <span className="wv-readout-run">{r.runLabel}</span>
                      <button type="button" aria-label="Next step" onClick={() => m.commit(cursorRun(m.cursorContext(), i as 0 | 1, 1))}>
                        ›
                      </button>
                    </span>
                  ) : null}
                </div>
              ) : null,
            )}
          </div>
          <table>
            <thead>
              <tr>
                <th />
                {heads.map((h) => (
                  <th key={h}>{h === "Δ" ? (complex ? "Ratio 2 / 1" : "2 − 1") : h}</th>
                ))}
              </tr>
            </thead>
            <tbody>
              {rows.map((r) => (
                <tr key={r.label} data-row={r.kind}>
                  <th>{r.label}</th>
                  {r.cells.map((c, i) => (
                    <td key={i} colSpan={r.kind === "value" ? 1 : heads.length} title="Click to copy" onClick={() => c && copyText(c.replace(/\u2009/g, " "), `${r.label} copied`, 1000)}>
                      {c}
                    </td>
                  ))}
                </tr>
              ))}
            </tbody>
          </table>
        </div>
      ) : null}
      {m.integration ? <IntegrationCard m={m} /> : null}
    </div>
  );
}

/** The rail's left edge: dragging left widens it (180 … 520 px), a double click restores 256. */
function RailHandle() {
  const start = useRef<{ x: number; w: number } | null>(null);
  const clamp = (w: number) => Math.round(Math.max(180, Math.min(520, w)));
  return (
    <div
      className="wv-rail-handle"
      title="Drag to resize"
      onPointerDown={(e) => {
        e.currentTarget.setPointerCapture?.(e.pointerId);
        start.current = { x: e.clientX, w: clamp(waveSettings().readoutWidth) };
      }}
      onPointerMove={(e) => {
        const s = start.current;
        if (s) updateWaveSettings({ readoutWidth: clamp(s.w - (e.clientX - s.x)) });
      }}
      onPointerUp={() => (start.current = null)}
      onPointerCancel={() => (start.current = null)}
      onDoubleClick={() => updateWaveSettings({ readoutWidth: 256 })}
    />
  );
}

/** Average and RMS, AC peak and bandwidths, or total noise of a trace over the visible range. */
function IntegrationCard({ m }: { m: WaveModel }) {
  const it = m.integration!;
  const r = it.result;
  const found = findTraceIn(m, it.traceId);
  const colour = found ? legendColour(plotColours(undefined, waveSettings()), found, m.isStepped) : "inherit";
  const f = (v: number | undefined, unit: string) => (v === undefined || !Number.isFinite(v) ? "—" : formatWaveValue(v, unit, 5));
  const stepped = r.rows.length > 1 || !!r.rows[0]?.label;
  const cols: [string, (row: (typeof r.rows)[number]) => string][] =
    r.kind === "noise"
      ? [["Total RMS noise", (row) => f(row.total, r.unit)]]
      : r.kind === "ac"
        ? [
            ["Peak", (row) => `${f(row.peak, r.unit)} @ ${row.peakAt === undefined ? "—" : formatWaveValue(row.peakAt, "Hz", 3)}`],
            ["−3 dB BW", (row) => f(row.bw3, "Hz")],
            ["Power BW", (row) => f(row.bwPower, "Hz")],
          ]
        : [
            [r.unit === "W" ? "Average dissipation" : "Average", (row) => f(row.avg, r.unit)],
            ...(r.rows.some((row) => row.rms !== undefined) ? [["RMS", (row: (typeof r.rows)[number]) => f(row.rms, r.unit)] as [string, (row: (typeof r.rows)[number]) => string]] : []),
          ];
  const text = () =>
    `${r.trace}: ${formatWaveValue(r.from, "", 6)} … ${formatWaveValue(r.to, "", 6)}\n` +
    r.rows.map((row) => (row.label ? row.label + ": " : "") + cols.map(([l, get]) => `${l} = ${get(row)}`).join(", ")).join("\n");
  return (
    <div className="wv-integration" role="group" aria-label="Integration">
      <div className="wv-readout-head">
        <span className="wv-readout-title" style={{ color: colour }}>
          {r.trace}
        </span>
        <span title="Over the visible range: zoom, then Ctrl+click the label again to update">
          {formatWaveValue(r.from, "", 4)} … {formatWaveValue(r.to, "", 4)}
        </span>
        <button type="button" className="wv-tool" onClick={() => copyText(text(), "Copied", 1200)}>
          Copy values
        </button>
        <button type="button" className="wv-tool" aria-label="Close (Esc)" title="Close (Esc)" onClick={() => m.setIntegration(it.traceId, null)}>
          ×
        </button>
      </div>
      <table>
        <thead>
          <tr>
            {stepped ? <th>Step</th> : null}
            {cols.map(([l]) => (
              <th key={l}>{l}</th>
            ))}
          </tr>
        </thead>
        <tbody>
          {r.rows.map((row) => (
            <tr key={row.run}>
              {stepped ? <td>{row.label ?? ""}</td> : null}
              {cols.map(([l, get]) => (
                <td key={l}>{get(row)}</td>
              ))}
            </tr>
          ))}
        </tbody>
      </table>
    </div>
  );
}

function findTraceIn(m: WaveModel, id: string): Trace | undefined {
  for (const p of m.state.panes) for (const t of p.traces) if (t.id === id) return t;
  return undefined;
}

/** Operating-point and transfer-function results: a table of values per run. */
function OpTable({ m, title }: { m: WaveModel; title: string }) {
  const [filter, setFilter] = useState("");
  const ds = m.ds;
  const groups = opGroups(ds, filter);
  const stepped = ds.runs.length > 1;
  return (
    <div className="wv-root wv-op" data-kind="waveform">
      <h2>{ds.analysis === "tf" ? "Transfer function" : "Operating point"}</h2>
      <p className="wv-op-sub">{ds.title || title}</p>
      <input className="wv-op-filter" type="search" placeholder="Filter" aria-label="Filter" value={filter} onChange={(e) => setFilter(e.target.value)} />
      {groups.length === 0 ? <p>No matching values</p> : null}
      {groups.map(([group, vars]) => (
        <table key={group} className="wv-op-table">
          <caption>{group}</caption>
          <thead>
            <tr>
              <th>Name</th>
              {ds.runs.map((r, i) => (
                <th key={i}>{stepped ? runLabel(r.params, i) : "Value"}</th>
              ))}
            </tr>
          </thead>
          <tbody>
            {vars.map((v) => (
              <tr key={v}>
                <td>{ds.variables[v].name}</td>
                {ds.runs.map((r, i) => (
                  <td key={i}>{r.points && r.re[v]?.length ? formatWaveValue(r.re[v][0], lineUnit(ds, v, "re"), 6) : "—"}</td>
                ))}
              </tr>
            ))}
          </tbody>
        </table>
      ))}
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

function ToolButton({ id, label, on }: { id: string; label: string; on?: boolean }) {
  const cmd = getCommand(id);
  const checked = on || isChecked(id) === true;
  const Icon = commandIcon(id) ?? cmd?.icon;
  return (
    <button
      type="button"
      className={`wv-tool${checked ? " on" : ""}`}
      data-command={id}
      disabled={!cmd || !isEnabled(id)}
      aria-pressed={checked}
      {...tipHandlers({ title: (cmd?.title ?? label).replace(/…$/, ""), description: commandDescription(id) })}
      onClick={() => runCommand(id)}
    >
      {Icon ? <Icon size={14} /> : null}
      {label}
    </button>
  );
}

function PaneSlot({ grow, minHeight, children }: { grow: number; minHeight: number; children: React.ReactNode }) {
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

// ---- legend ----

function Legend({ m, pane, pm, colours }: { m: WaveModel; pane: Pane; pm: PaneModel; colours: PlotColours }) {
  const stepped = pm.runs.length > 1;
  const ghost = useRef<HTMLDivElement | null>(null);
  const drag = useRef<{ id: string; x: number; y: number; moved: boolean } | null>(null);
  const rightAxis = new Set(pm.lines.filter((l) => l.axis === 1 && !l.dashed).map((l) => l.trace.id));
  const missing = new Set(pm.missing.filter((x) => !x.error.startsWith("Loading ")).map((x) => x.trace.id));
  const clearDrop = () => document.querySelectorAll(".wv-pane.drop").forEach((el) => el.classList.remove("drop"));
  const targetAt = (x: number, y: number) => {
    const el = document.elementFromPoint?.(x, y) as HTMLElement | null;
    const paneEl = el?.closest<HTMLElement>(".wv-pane");
    const item = el?.closest<HTMLElement>(".wv-legend-item");
    return { paneId: paneEl?.dataset.paneId ?? null, index: item ? Number(item.dataset.index) : undefined };
  };
  const copyKey = (e: { ctrlKey: boolean; metaKey: boolean; altKey: boolean }) => e.ctrlKey || e.metaKey || e.altKey;
  // A boxed legend names each drawn line of a trace that has several (magnitude and phase, Re and Im).
  const boxed = colours.style.legend === "boxed";
  const entries = pane.traces.flatMap((t, i) => {
    const labels = boxed && !stepped ? lineLabels(pm, t.id, t.name) : [];
    if (labels.length < 2) return [{ t, i, label: null as string | null, lineDash: null as number[] | null }];
    return labels.map((l) => ({ t, i, label: l.label, lineDash: l.dashed ? traceDash(i, true, false, colours.style) : traceDash(i, false, false, colours.style) }));
  });
  const click = (t: Trace, e: { shiftKey: boolean; ctrlKey?: boolean; metaKey?: boolean; altKey?: boolean }) => {
    if (m.mode === "delete") {
      m.removeTrace(t.id);
      m.finishTool(e.shiftKey);
      return;
    }
    if (isMac ? e.metaKey : e.ctrlKey) {
      m.setActiveTrace(t.id);
      m.setIntegration(t.id, integrate(m.cursorContext(), t.id));
      return;
    }
    if (e.altKey) {
      m.setActiveTrace(t.id);
      notify(`Open the schematic that produced this plot to highlight ${t.name}`, { kind: "info" });
      return;
    }
    const [c1, c2] = m.state.cursors;
    if (c1?.traceId === t.id && c2?.traceId !== t.id) m.attachCursor(t.id, "none");
    else m.attachCursor(t.id, 0);
  };
  return (
    <div className={`wv-legend${boxed ? " boxed" : ""}`} role="list" aria-label="Traces">
      {entries.map(({ t, i, label, lineDash }) => {
        const isMissing = missing.has(t.id);
        const colour = legendColour(colours, t, stepped);
        const dash = lineDash ?? traceDash(i, false, stepped && pane.traces.length > 1, colours.style);
        const hasPhase = !lineDash && pm.lines.some((l) => l.trace.id === t.id && l.axis === 1 && l.dashed) && !stepped;
        const phaseDash = hasPhase ? traceDash(i, true, false, colours.style) : null;
        const tip = isMissing
          ? `${t.name} is not in this dataset`
          : `${t.name}\nClick: attach cursor 1 · ${isMac ? "⌘" : "Ctrl+"}click: average/RMS · ${isMac ? "⌥" : "Alt+"}click: show in schematic\nRight-click: menu · Drag: move to another pane (${isMac ? "⌥/⌘" : "Ctrl"}: copy)`;
        return (
          <span
            key={`${t.id}:${label ?? ""}`}
            role="listitem"
            className={`wv-legend-item${t.id === m.state.activeTrace ? " active" : ""}${isMissing ? " missing" : ""}${m.mode === "delete" ? " deleting" : ""}`}
            style={{ "--c": colour } as CSSProperties}
            data-index={i}
            data-trace={t.name}
            title={tip}
          >
            {phaseDash ? (
              <svg className={`wv-swatch-line${t.rgb ? " custom" : ""}`} width="24" height="10" aria-hidden>
                <line x1="0" y1="2.5" x2="24" y2="2.5" stroke={colours.trace(t.color, t.rgb)} strokeWidth="2" strokeDasharray={dash.join(" ")} />
                <line className="phase" x1="0" y1="7.5" x2="24" y2="7.5" stroke={colours.trace(t.color, t.rgb)} strokeWidth="1.5" strokeDasharray={phaseDash.join(" ")} />
              </svg>
            ) : stepped || dash.length ? (
              <svg className={`wv-swatch-line${t.rgb ? " custom" : ""}`} width="24" height="6" aria-hidden>
                <line x1="0" y1="3" x2="24" y2="3" stroke={stepped ? colour : colours.trace(t.color, t.rgb)} strokeWidth="2" strokeDasharray={dash.join(" ")} />
              </svg>
            ) : (
              <span className="wv-swatch" style={{ background: colours.trace(t.color, t.rgb) }} />
            )}
            <span
              className="wv-legend-name"
              tabIndex={0}
              onPointerDown={(e) => {
                if (e.button !== 0) return;
                e.currentTarget.setPointerCapture?.(e.pointerId);
                drag.current = { id: t.id, x: e.clientX, y: e.clientY, moved: false };
              }}
              onPointerMove={(e) => {
                const d = drag.current;
                if (!d) return;
                if (!d.moved && Math.hypot(e.clientX - d.x, e.clientY - d.y) < 5) return;
                if (!d.moved) {
                  d.moved = true;
                  const g = document.createElement("div");
                  g.className = "wv-drag-ghost";
                  g.textContent = t.name;
                  g.style.color = colour;
                  document.body.appendChild(g);
                  ghost.current = g;
                }
                const g = ghost.current!;
                g.style.left = `${e.clientX + 10}px`;
                g.style.top = `${e.clientY + 8}px`;
                g.classList.toggle("copy", copyKey(e));
                clearDrop();
                const { paneId } = targetAt(e.clientX, e.clientY);
                if (paneId) document.querySelector(`.wv-pane[data-pane-id="${paneId}"]`)?.classList.add("drop");
              }}
              onPointerUp={(e) => {
                const d = drag.current;
                drag.current = null;
                ghost.current?.remove();
                ghost.current = null;
                clearDrop();
                if (!d) return;
                if (!d.moved) {
                  click(t, e);
                  return;
                }
                const { paneId, index } = targetAt(e.clientX, e.clientY);
                if (!paneId) return;
                const copy = copyKey(e);
                if (paneId === pane.id && !copy) {
                  if (index !== undefined && index !== i) m.moveTrace(t.id, paneId, false, index);
                  return;
                }
                m.moveTrace(t.id, paneId, copy, index);
              }}
              onPointerCancel={() => {
                drag.current = null;
                ghost.current?.remove();
                ghost.current = null;
                clearDrop();
              }}
              onKeyDown={(e) => {
                if (e.key === "Enter" || e.key === " ") {
                  e.preventDefault();
                  click(t, e);
                } else if (e.key === "ContextMenu" || (e.shiftKey && e.key === "F10")) {
                  e.preventDefault();
                  const r = e.currentTarget.getBoundingClientRect();
                  showPopupMenu(r.left, r.bottom, traceMenu(m, t), { label: t.name });
                }
              }}
              onContextMenu={(e) => {
                e.preventDefault();
                m.setActiveTrace(t.id);
                showPopupMenu(e.clientX, e.clientY, traceMenu(m, t), { label: t.name });
              }}
            >
              {label ?? t.name}
            </span>
            {rightAxis.has(t.id) ? (
              <span className="wv-legend-r" title="Plotted on the right axis">
                ▸R
              </span>
            ) : null}
            <button type="button" className="wv-legend-x" title="Remove trace" aria-label={`Remove ${t.name}`} onClick={() => m.removeTrace(t.id)}>
              ×
            </button>
          </span>
        );
      })}
      {m.ds.complex && pane.traces.length ? <ComplexSelect m={m} pane={pane} /> : null}
    </div>
  );
}

const COMPLEX_CHOICES: [string, string, string][] = [
  ["db", "Bode (dB)", "Magnitude in dB and phase"],
  ["lin", "Bode (linear)", "Linear magnitude and phase"],
  ["reim", "Re / Im", "Real and imaginary parts"],
  ["nyq", "Nyquist", "Imaginary against real part"],
];

function ComplexSelect({ m, pane }: { m: WaveModel; pane: Pane }) {
  const current = pane.complexMode === "reim" ? "reim" : pane.complexMode === "nyquist" ? "nyq" : pane.yScale === "db" ? "db" : "lin";
  return (
    <select
      className="wv-complex"
      aria-label="Complex display"
      value={current}
      title={COMPLEX_CHOICES.find((c) => c[0] === current)?.[2]}
      onPointerDown={(e) => e.stopPropagation()}
      onChange={(e) => {
        const v = e.target.value;
        if (v === "db") m.setComplexMode(pane.id, "bode", "db");
        else if (v === "lin") m.setComplexMode(pane.id, "bode", "lin");
        else if (v === "reim") m.setComplexMode(pane.id, "reim");
        else m.setComplexMode(pane.id, "nyquist");
      }}
    >
      {COMPLEX_CHOICES.map(([id, label, tip]) => (
        <option key={id} value={id} title={tip}>
          {label}
        </option>
      ))}
    </select>
  );
}

let measureCtx: CanvasRenderingContext2D | null | undefined;
function textWidth(text: string, font: string): number {
  if (measureCtx === undefined) measureCtx = inJsdom ? null : document.createElement("canvas").getContext("2d");
  if (!measureCtx) return text.length * 6.5;
  measureCtx.font = font;
  return measureCtx.measureText(text).width;
}

function StepKey({ m, pane, pm, colours }: { m: WaveModel; pane: Pane; pm: PaneModel; colours: PlotColours }) {
  const ref = useRef<HTMLDivElement>(null);
  const [width, setWidth] = useState(0);
  const [open, setOpen] = useState(false);
  useLayoutEffect(() => {
    const el = ref.current;
    if (!el) return;
    setWidth(el.clientWidth);
    if (typeof ResizeObserver === "undefined") return;
    const ro = new ResizeObserver(() => setWidth(el.clientWidth));
    ro.observe(el);
    return () => ro.disconnect();
  }, []);
  const count = m.ds.runs.length;
  const labels = m.ds.runs.map((r, i) => runLabel(r.params, i));
  const font = `11px ${colours.style.font}`;
  const fit = open || !width ? count : stepKeyFit(labels.map((l) => textWidth(l, font)), (h) => textWidth(moreText(h), font) + 14, width);
  const shown = pm.runs;
  const toggle = (i: number, alt: boolean) => {
    const next = stepKeyClick(shown, count, i, alt);
    if (!next) return;
    const perPane = m.state.panes.length > 1 && !!pane.steps;
    m.setSteps(next, perPane ? { paneId: pane.id } : {});
  };
  return (
    <div className="wv-stepkey" ref={ref} role="group" aria-label="Step colours" style={{ fontFamily: colours.style.font }}>
      <span className="wv-stepkey-title">Steps</span>
      {labels.slice(0, fit).map((label, i) => (
        <button
          type="button"
          key={i}
          className={`wv-stepkey-item${shown.includes(i) ? "" : " off"}`}
          style={{ "--c": colours.step(i) } as CSSProperties}
          title={`${label} (step ${i + 1} of ${count})\n${keyHintText("Click: show/hide · Alt+click: show only this step")}`}
          onClick={(e) => toggle(i, e.altKey)}
        >
          {label}
        </button>
      ))}
      {fit < count ? (
        <button type="button" className="wv-stepkey-more" title="Show every step in the key" onClick={() => setOpen(true)}>
          {moreText(count - fit)}
        </button>
      ) : null}
      {open ? (
        <button type="button" className="wv-stepkey-more" title="Fold the key back into one row" onClick={() => setOpen(false)}>
          Fewer
        </button>
      ) : null}
    </div>
  );
}

// ---- menus ----

function traceMenu(m: WaveModel, t: Trace): MenuEntry[] {
  const colours = plotColours(undefined, waveSettings());
  const found = m.state.panes.find((p) => p.traces.some((x) => x.id === t.id));
  const others = m.state.panes.filter((p) => p !== found);
  const paneName = (p: Pane) => {
    const n = m.state.panes.indexOf(p) + 1;
    const names = p.traces.slice(0, 2).map((x) => x.name).join(", ");
    return `Pane ${n} (${p.traces.length ? names + (p.traces.length > 2 ? ", …" : "") : "empty"})`;
  };
  const digital = findDigitalTrace(m.ds, 0, t.name);
  const attached = m.attachment(t.id);
  const entries: MenuEntry[] = [
    { label: "Edit Expression…", run: () => openExpressionEditor(m, t.id) },
    {
      label: "Colour",
      submenu: [
        ...Array.from({ length: 10 }, (_, i) => ({
          label: `Colour ${i + 1}`,
          checked: !t.rgb && t.color === i,
          icon: () => <span className="wv-menu-swatch" style={{ background: colours.trace(i) }} />,
          run: () => m.setTraceColor(t.id, i),
        })),
        { label: "Custom Colour…", run: () => openExpressionEditor(m, t.id, true) },
      ],
    },
    {
      label: "Attach Cursor",
      submenu: [
        { label: "1st", checked: attached === 0, run: () => m.attachCursor(t.id, 0) },
        { label: "2nd", checked: attached === 1, run: () => m.attachCursor(t.id, 1) },
        { label: "1st & 2nd", checked: attached === "both", run: () => m.attachCursor(t.id, "both") },
        { label: "None", enabled: attached !== "none", run: () => m.attachCursor(t.id, "none") },
      ],
    },
    {
      label: "Move to Pane",
      submenu: [
        ...others.map((p) => ({ label: paneName(p), run: () => m.moveTrace(t.id, p.id) })),
        { separator: true as const },
        { label: "New Pane Below", run: () => moveToNewPane(m, t.id, false) },
        { label: "Copy to New Pane", run: () => moveToNewPane(m, t.id, true) },
      ],
    },
  ];
  if (digital && digital.width > 1) {
    entries.push(
      {
        label: "Bus Values",
        submenu: RADIXES.map(([id, label]) => ({ label, checked: (t.radix ?? "hex") === id, run: () => m.setRadix(t.id, id) })),
      },
      { label: "Expand Bus Bits", enabled: digital.bits.length > 0, run: () => m.expandBus(t.id) },
    );
  }
  entries.push(
    { label: "Integrate (Average, RMS)", shortcut: keyHintText("Ctrl+Click"), run: () => m.setIntegration(t.id, integrate(m.cursorContext(), t.id)) },
    { label: "Highlight in Schematic", shortcut: keyHintText("Alt+Click"), run: () => notify(`Open the schematic that produced this plot to highlight ${t.name}`, { kind: "info" }) },
  );
  if (!m.ds.complex && m.ds.variables[0]?.kind === "time") entries.push({ label: "FFT of This Trace…", run: () => fftCommand(m, [t.id]) });
  entries.push({ separator: true }, { label: "Delete", run: () => m.removeTrace(t.id) });
  return entries;
}

function moveToNewPane(m: WaveModel, traceId: string, copy: boolean): void {
  const from = m.state.panes.find((p) => p.traces.some((t) => t.id === traceId));
  if (!from) return;
  const withPane = addPane({ ...m.state, activePane: from.id }, "below");
  m.commit(moveTrace(withPane, traceId, withPane.activePane, copy));
}

function paneMenu(m: WaveModel, pane: Pane, x?: number): MenuEntry[] {
  const pm = m.paneModel(pane);
  const complexAxes = m.ds.complex && pm.xKind !== "nyquist";
  const transient = !m.ds.complex && m.ds.variables[0]?.kind === "time";
  const i = m.state.panes.indexOf(pane);
  const last = m.state.panes.length - 1;
  return [
    { command: "wave.addTrace" },
    { command: "wave.autorangeY", label: "Autorange Y" },
    {
      label: "Zoom",
      submenu: [
        { command: "wave.zoomFit" },
        { command: "wave.zoomArea" },
        { command: "wave.zoomBack" },
        { label: "Recenter Here", enabled: x !== undefined, run: () => x !== undefined && m.recenter(pane.id, x) },
        { label: "Autorange on Zoom", command: "wave.autorange" },
      ],
    },
    {
      label: "Panes",
      submenu: [
        { command: "wave.addPaneAbove" },
        { command: "wave.addPaneBelow" },
        { label: "Move Pane Up", enabled: i > 0, run: () => m.movePane(pane.id, -1) },
        { label: "Move Pane Down", enabled: i < last, run: () => m.movePane(pane.id, 1) },
        { label: "Delete Pane", enabled: last > 0 || pane.traces.length > 0, run: () => m.deletePane(pane.id) },
        { label: "Synchronize X Axes", checked: m.state.syncX, run: () => m.toggleSyncX() },
      ],
    },
    { label: "Grid", checked: m.state.grid, run: () => m.toggleGrid() },
    {
      label: "Axes",
      submenu: [
        { label: "Horizontal Axis…", run: () => openAxisDialog(m, pane.id, "x") },
        { label: complexAxes ? "Magnitude Axis…" : "Left Vertical Axis…", run: () => openAxisDialog(m, pane.id, 0) },
        { label: complexAxes ? "Phase Axis…" : "Right Vertical Axis…", enabled: complexAxes || !!pm.axes[1], run: () => openAxisDialog(m, pane.id, 1) },
        { label: "Logarithmic X", checked: m.xLog(), run: () => m.toggleLogX() },
      ],
    },
    {
      label: "Cursors",
      submenu: [
        { label: "Place Cursor", command: "wave.placeCursor" },
        { command: "wave.minMaxCursors" },
        { label: "Clear Cursors", command: "wave.clearCursors" },
        { command: "wave.labelCursor" },
      ],
    },
    {
      label: "Annotate",
      submenu: [
        { command: "wave.placeText" },
        { command: "wave.drawLine" },
        { command: "wave.drawArrow" },
        { command: "wave.drawBox" },
        { command: "wave.drawEllipse" },
        ...(m.ds.complex ? [{ label: "Gain/Phase Margins", command: "wave.margins" }] : []),
        ...(m.isStepped ? [{ label: "Annotate Steps", command: "wave.annotateSteps" }] : []),
      ],
    },
    ...(transient && m.hasTraces ? [{ label: "FFT…", run: () => fftCommand(m) }] : []),
    { label: "Delete Traces", run: () => m.setMode("delete") },
    { label: "Export", submenu: [{ label: "Save Plot Settings…", command: "wave.savePlt" }] },
  ];
}

// ---- pane ----

type Drag =
  | { kind: "pan"; x: number; y: number; base: ViewState; lock: PanLock; moved: boolean; button: number; region: Region; touch?: boolean }
  | { kind: "axis"; x: number; y: number; base: ViewState; region: Region; moved: boolean }
  | { kind: "box"; x: number; y: number; moved: boolean }
  | { kind: "minmax"; x: number; y: number; traceId: string; moved: boolean }
  | { kind: "cursor"; x: number; y: number; base: ViewState; index: 0 | 1; moved: boolean }
  | { kind: "shape"; x: number; y: number; base: ViewState; shape: "line" | "arrow" | "box" | "ellipse"; moved: boolean }
  | { kind: "note"; x: number; y: number; base: ViewState; note: Annotation; edit: NoteEdit; end: 1 | 2; moved: boolean };

interface PaneProps {
  m: WaveModel;
  pane: Pane;
  pm: PaneModel;
  models: PaneModel[];
  hasRight: boolean;
  xLabels: boolean;
  colours: PlotColours;
  onFrame?: (ms: number) => void;
}

function PaneView(props: PaneProps) {
  const { m, pane, pm, colours } = props;
  const wrap = useRef<HTMLDivElement>(null);
  const canvas = useRef<HTMLCanvasElement>(null);
  const [size, setSize] = useState({ w: 0, h: 0, dpr: 1 });
  const frame = useRef(0);
  const buffers = useRef<VertexBuffer[]>([vertexBuffer()]);
  const baseLayer = useRef<{ key: string; ds: unknown; cache: unknown; canvas: HTMLCanvasElement } | null>(null);
  const drag = useRef<Drag | null>(null);
  const touches = useRef(new Map<number, { x: number; y: number }>());
  const pinch = useRef<{ base: ViewState; last: Touch2 } | null>(null);
  const longPress = useRef(0);
  const swallowUntil = useRef(0);
  const lastTap = useRef<{ t: number; x: number; y: number } | null>(null);
  const [tip, setTip] = useState<{ x: number; y: number; text: string } | null>(null);
  const latest = useRef(props);
  latest.current = props;
  useVersion(m.repaint);

  const rectOf = (): PlotRect => {
    const p = latest.current;
    return plotRect(size.w, size.h, size.dpr, p.hasRight, p.xLabels, p.colours.style, p.models, (t) => textWidth(t, `${p.colours.style.tickWeight === 400 ? "" : p.colours.style.tickWeight + " "}${p.colours.style.tickSize}px ${p.colours.style.font}`));
  };

  useLayoutEffect(() => {
    const el = wrap.current;
    if (!el) return;
    const update = () => setSize({ w: el.clientWidth, h: el.clientHeight, dpr: window.devicePixelRatio || 1 });
    update();
    if (typeof ResizeObserver === "undefined") return;
    const ro = new ResizeObserver(update);
    ro.observe(el);
    const mq = typeof matchMedia === "function" ? matchMedia(`(resolution: ${window.devicePixelRatio || 1}dppx)`) : null;
    mq?.addEventListener?.("change", update);
    return () => {
      ro.disconnect();
      mq?.removeEventListener?.("change", update);
    };
  }, []);

  // Drawing: at most once per animation frame.
  useEffect(() => {
    if (inJsdom || !size.w || !size.h) return;
    cancelAnimationFrame(frame.current);
    frame.current = requestAnimationFrame(() => {
      const cv = canvas.current;
      const ctx = cv?.getContext("2d");
      if (!cv || !ctx) return;
      const bw = Math.max(1, Math.round(size.w * size.dpr));
      const bh = Math.max(1, Math.round(size.h * size.dpr));
      if (cv.width !== bw) cv.width = bw;
      if (cv.height !== bh) cv.height = bh;
      const t0 = performance.now();
      const p = latest.current;
      const rect = rectOf();
      wrap.current?.parentElement?.style.setProperty("--plot-l", `${rect.l}px`);
      wrap.current?.parentElement?.style.setProperty("--plot-r", `${rect.w - rect.r}px`);
      // Where the plot area lies, for inspection from outside the page.
      cv.dataset.plot = `${rect.l},${rect.t},${rect.r},${rect.b}`;
      const overlay = m.overlay?.paneId === p.pane.id ? m.overlay : null;
      const hover = m.hoverRun?.paneId === p.pane.id ? m.hoverRun : null;
      const opts: DrawOptions = {
        ds: m.ds,
        colors: p.colours,
        grid: m.state.grid,
        markPoints: m.state.markPoints,
        xLabels: p.xLabels,
        activeTrace: m.state.activeTrace,
        hoverRun: hover?.run ?? null,
        hoverTrace: hover?.traceId ?? null,
        box: overlay?.box ?? null,
        marks: overlay?.marks,
        stepLegend: m.state.annotateSteps && m.isStepped ? stepLabels(m.ds) : null,
        traceWidth: waveSettings().traceWidth,
        buffers: buffers.current,
        cursors: cursorMarks(m.cursorContext(), p.pm),
        cursorWidth: waveSettings().cursorWidth,
        annotations: p.pane.annotations,
      };
      if (drag.current?.kind === "cursor") {
        // While a cursor is dragged only the cursors change: the rest is drawn once and copied.
        const key = JSON.stringify([
          bw, bh, rect.l, rect.t, rect.r, rect.b, p.pm.x, p.pm.xLog, p.pm.axes, p.pm.runs,
          p.pm.lines.map((l) => [l.trace.id, l.trace.name, l.trace.color, l.trace.rgb ?? "", l.varIdx, l.quantity, l.axis]),
          opts.grid, opts.markPoints, opts.xLabels, opts.activeTrace, opts.hoverRun, opts.hoverTrace, opts.stepLegend, opts.traceWidth,
          p.colours.bg, p.colours.style.id, p.pane.annotations,
        ]);
        let layer = baseLayer.current;
        if (!layer || layer.key !== key || layer.ds !== m.ds || layer.cache !== m.cache) {
          const canvas = layer?.canvas ?? document.createElement("canvas");
          canvas.width = bw;
          canvas.height = bh;
          const lctx = canvas.getContext("2d");
          if (lctx) drawPaneBase(lctx, rect, p.pm, m.cache, opts);
          layer = baseLayer.current = { key, ds: m.ds, cache: m.cache, canvas };
        }
        ctx.setTransform(1, 0, 0, 1, 0, 0);
        ctx.drawImage(layer.canvas, 0, 0);
        drawPaneOverlay(ctx, rect, p.pm, opts);
      } else {
        baseLayer.current = null;
        drawPane(ctx, rect, p.pm, m.cache, opts);
      }
      m.lastFrameMs = performance.now() - t0;
      m.recentFrames.push(m.lastFrameMs);
      if (m.recentFrames.length > 240) m.recentFrames.shift();
      p.onFrame?.(m.lastFrameMs);
    });
    return () => cancelAnimationFrame(frame.current);
  });

  // An abort ends the drag: pans restore where they started, a band just goes.
  useEffect(
    () =>
      m.abort.subscribe(() => {
        const d = drag.current;
        drag.current = null;
        if (d && d.kind !== "box" && d.kind !== "minmax" && d.moved) m.setLive(d.base);
      }),
    [m],
  );

  // The wheel must not scroll the page, so its listener is not passive.
  useEffect(() => {
    const cv = canvas.current;
    if (!cv) return;
    const wheel = (e: WheelEvent) => {
      const r = cv.getBoundingClientRect();
      const x = e.clientX - r.left;
      const y = e.clientY - r.top;
      const rect = rectOf();
      const p = latest.current;
      const region = regionOf(rect, x, y, !!p.pm.axes[1]);
      const action = wheelAction(region, wheelPixels(e.deltaX, e.deltaMode), wheelPixels(e.deltaY, e.deltaMode), e.shiftKey, rect.r - rect.l);
      if (!action) return;
      e.preventDefault();
      const sc = paneScales(rect, p.pm);
      if (action.kind === "zoomX") m.zoomX(p.pane.id, action.factor, sc.x.fromPx(Math.max(rect.l, Math.min(rect.r, x))));
      else if (action.kind === "zoomY") {
        const s = sc.y[action.axis];
        if (s) m.zoomY(p.pane.id, action.axis, action.factor, s.fromPx(y));
      } else m.commit(m.panXFrom(m.state, p.pane.id, action.fraction), { zoom: true, coalesce: "px" + p.pane.id });
    };
    cv.addEventListener("wheel", wheel, { passive: false });
    return () => cv.removeEventListener("wheel", wheel);
  });

  const local = (e: { clientX: number; clientY: number }) => {
    const r = canvas.current!.getBoundingClientRect();
    return { x: e.clientX - r.left, y: e.clientY - r.top };
  };

  const down = (e: ReactPointerEvent<HTMLCanvasElement>) => {
    m.setActivePane(pane.id);
    // The view takes the keyboard, so arrow keys and tool keys reach it.
    e.currentTarget.closest<HTMLElement>(".wv-root")?.focus({ preventScroll: true });
    const { x, y } = local(e);
    const rect = rectOf();
    const region = regionOf(rect, x, y, !!pm.axes[1]);
    if (e.pointerType === "touch") {
      touchDown(e, x, y, region);
      return;
    }
    if (drag.current?.kind === "box" && e.button === 2) {
      drag.current = null;
      m.overlay = null;
      m.repaint.emit();
      return;
    }
    const ctrl = isMac ? e.metaKey : e.ctrlKey;
    e.currentTarget.setPointerCapture?.(e.pointerId);
    if (panButton(e.button, ctrl, region, m.mode === "pan")) {
      drag.current = { kind: "pan", x, y, base: m.state, lock: e.button === 0 ? panLock(e.shiftKey, e.altKey) : null, moved: false, button: e.button, region };
      return;
    }
    if (e.button !== 0) return;
    const sc = paneScales(rect, pm);
    if (m.mode === "delete") {
      const note = region === "plot" ? hitAnnotation(sc, pane.annotations, x, y) : null;
      if (note) {
        m.deleteAnnotation(pane.id, note.id);
        m.finishTool(e.shiftKey);
        return;
      }
      const hit = region === "plot" ? hitTrace(pm, m.cache, sc, rect, x, y) : null;
      if (hit) {
        m.removeTrace(hit.traceId);
        m.finishTool(e.shiftKey);
      } else m.setMode("normal");
      return;
    }
    if ((m.mode === "move" || m.mode === "stretch" || m.mode === "duplicate" || m.mode === "lineStyle") && region === "plot" && sc.y[0]) {
      const hit = hitAnnotation(sc, pane.annotations, x, y);
      const note = hit ? pane.annotations.find((a) => a.id === hit.id) : undefined;
      if (!hit || !note) return;
      if (m.mode === "lineStyle") {
        void openAnnotationDialog(m, pane.id, note.id);
        m.finishTool(e.shiftKey);
        return;
      }
      const end = hit.handle === null ? nearestEnd(note, sc.x, sc.y[0], x, y) : hit.handle === 0 ? 1 : 2;
      drag.current = { kind: "note", x, y, base: m.state, note, edit: m.mode, end, moved: false };
      return;
    }
    if (m.mode === "text" && region === "plot") {
      const y0 = sc.y[0];
      if (y0) void openAnnotationDialog(m, pane.id, undefined, { x: sc.x.fromPx(x), y: y0.fromPx(y) });
      m.finishTool(e.shiftKey);
      return;
    }
    if ((m.mode === "line" || m.mode === "arrow" || m.mode === "box" || m.mode === "ellipse") && region === "plot" && sc.y[0]) {
      drag.current = { kind: "shape", x, y, base: m.state, shape: m.mode, moved: false };
      return;
    }
    if (m.mode === "minmax" && region === "plot") {
      const hit = hitTrace(pm, m.cache, paneScales(rect, pm), rect, x, y);
      const traceId = hit?.traceId ?? (pane.traces.some((t) => t.id === m.state.activeTrace) ? m.state.activeTrace : (pane.traces[0]?.id ?? null));
      if (!traceId || pm.xKind !== "axis") {
        notify(traceId ? "Min/Max Cursors works on plots against time or frequency" : "Plot a trace first", { kind: "info" });
        m.setMode("normal");
        return;
      }
      drag.current = { kind: "minmax", x, y, traceId, moved: false };
      return;
    }
    // A press on a cursor line drags that cursor.
    if (region === "plot" && (pm.xKind === "axis" || pm.xKind === "eye")) {
      const near = m.state.cursors
        .map((c, index) => ({ c, index: index as 0 | 1 }))
        .filter(({ c }) => c && c.paneId === pane.id && Math.abs(sc.x.toPx(c.x) - x) <= 5);
      if (near.length) {
        const { index } = near[near.length - 1];
        m.activeCursor = index;
        drag.current = { kind: "cursor", x, y, base: m.state, index, moved: false };
        return;
      }
    }
    if (region === "plot") {
      drag.current = { kind: "box", x, y, moved: false };
      return;
    }
    if (region === "left" && pm.logic) {
      const hit = hitTrace(pm, m.cache, sc, rect, rect.l + 1, y);
      if (hit) m.setActiveTrace(hit.traceId);
      return;
    }
    if (region !== "none") drag.current = { kind: "axis", x, y, base: m.state, region, moved: false };
  };

  const move = (e: ReactPointerEvent<HTMLCanvasElement>) => {
    const { x, y } = local(e);
    const rect = rectOf();
    if (e.pointerType === "touch" && touchMove(e, x, y, rect)) return;
    const d = drag.current;
    if (!d) {
      hover(x, y, rect, e.clientX, e.clientY);
      return;
    }
    const dx = x - d.x;
    const dy = y - d.y;
    if (d.kind === "note") {
      if (!d.moved && Math.hypot(dx, dy) < MOVE_THRESHOLD.box) return;
      d.moved = true;
      const sc = paneScales(rect, pm);
      const moved = draggedNote(d.note, d.edit, d.end, sc.x, sc.y[0]!, dx, dy);
      const notes = (p: Pane) => (d.edit === "duplicate" ? [...p.annotations, { ...moved, id: "preview" }] : p.annotations.map((a) => (a.id === d.note.id ? moved : a)));
      m.setLive({ ...d.base, panes: d.base.panes.map((p) => (p.id === pane.id ? { ...p, annotations: notes(p) } : p)) });
      return;
    }
    if (d.kind === "shape") {
      d.moved = true;
      const sc = paneScales(rect, pm);
      const y0 = sc.y[0]!;
      const cx = Math.max(rect.l, Math.min(rect.r, x));
      const cy = Math.max(rect.t, Math.min(rect.b, y));
      const preview = { id: "preview", kind: d.shape, x1: sc.x.fromPx(d.x), y1: y0.fromPx(d.y), x2: sc.x.fromPx(cx), y2: y0.fromPx(cy), style: "solid" as const };
      m.setLive({ ...d.base, panes: d.base.panes.map((p) => (p.id === pane.id ? { ...p, annotations: [...p.annotations, preview] } : p)) });
      return;
    }
    if (d.kind === "cursor") {
      d.moved = true;
      const sc = paneScales(rect, pm);
      const cx = Math.max(rect.l, Math.min(rect.r, x));
      m.setLive(moveCursorState({ ...m.cursorContext(), state: m.state }, d.index, sc.x.fromPx(cx)).state);
      return;
    }
    if (d.kind === "minmax") {
      if (!d.moved && Math.abs(dx) < MOVE_THRESHOLD.pan) return;
      d.moved = true;
      const cx = Math.max(rect.l, Math.min(rect.r, x));
      m.overlay = { paneId: pane.id, box: { x0: d.x, y0: rect.t, x1: cx, y1: rect.b }, marks: minMaxMarks(m, pm, paneScales(rect, pm), d.traceId, d.x, cx) };
      m.repaint.emit();
      return;
    }
    if (d.kind === "box") {
      if (!d.moved && Math.hypot(dx, dy) < MOVE_THRESHOLD.box) return;
      d.moved = true;
      const cx = Math.max(rect.l, Math.min(rect.r, x));
      const cy = Math.max(rect.t, Math.min(rect.b, y));
      m.overlay = { paneId: pane.id, box: { x0: d.x, y0: d.y, x1: cx, y1: cy } };
      const sc = paneScales(rect, pm);
      const dxv = Math.abs(sc.x.fromPx(cx) - sc.x.fromPx(d.x));
      const parts = [`Δx = ${fmt(dxv, pm.xUnit)}`];
      if (pm.xUnit === "s" && dxv > 0) parts[0] += `  ·  1/Δx = ${fmt(1 / dxv, "Hz")}`;
      const y0 = sc.y[0];
      if (y0 && pm.axes[0]) parts.push(`Δy = ${fmt(Math.abs(y0.fromPx(cy) - y0.fromPx(d.y)), pm.axes[0].unit)}`);
      m.setHover(parts.join("  ·  "));
      m.repaint.emit();
      return;
    }
    const threshold = d.kind === "pan" && d.touch ? TOUCH.slopPx : d.kind === "pan" ? MOVE_THRESHOLD.pan : MOVE_THRESHOLD.axis;
    if (!d.moved && Math.hypot(dx, dy) < threshold) return;
    d.moved = true;
    clearTimeout(longPress.current);
    const f = panFractions(rect, dx, dy, d.kind === "pan" ? d.lock : d.region === "bottom" ? "x" : "y");
    let s = d.base;
    if (d.kind === "pan") {
      if (canvas.current) canvas.current.style.cursor = "grabbing";
      if (f.x) s = m.panXFrom(s, pane.id, f.x);
      if (f.y) for (const a of [0, 1] as const) s = m.panYFrom(s, pane.id, a, f.y);
    } else if (d.region === "bottom") s = m.panXFrom(s, pane.id, f.x);
    else s = m.panYFrom(s, pane.id, d.region === "right" ? 1 : 0, f.y);
    m.setLive(s);
  };

  const up = (e: ReactPointerEvent<HTMLCanvasElement>) => {
    if (e.pointerType === "touch" && touchUp(e)) return;
    const d = drag.current;
    drag.current = null;
    if (canvas.current) canvas.current.style.cursor = "";
    if (!d) return;
    const { x, y } = local(e);
    const rect = rectOf();
    if (d.kind === "pan") {
      if (!d.moved && d.button === 2) {
        const overPlot = regionOf(rect, x, y, !!pm.axes[1]) === "plot" && pm.xKind === "axis";
        showPopupMenu(e.clientX, e.clientY, paneMenu(m, pane, overPlot ? paneScales(rect, pm).x.fromPx(x) : undefined), { label: "Plot" });
        return;
      }
      if (!d.moved && e.pointerType === "touch") {
        const now = performance.now();
        const prev = lastTap.current;
        lastTap.current = { t: now, x, y };
        if (prev && now - prev.t < TOUCH.doubleTapMs && Math.hypot(x - prev.x, y - prev.y) < TOUCH.doubleTapPx) {
          lastTap.current = null;
          if (regionOf(rect, x, y, !!pm.axes[1]) === "plot") m.zoomFit();
          return;
        }
        const hit = hitTrace(pm, m.cache, paneScales(rect, pm), rect, x, y);
        if (hit) m.setActiveTrace(hit.traceId);
        return;
      }
      m.endLive(d.base, true);
      return;
    }
    if (d.kind === "axis") {
      if (d.moved) m.endLive(d.base, true);
      return;
    }
    if (d.kind === "cursor") {
      if (d.moved) m.endLive(d.base);
      return;
    }
    if (d.kind === "minmax") {
      m.overlay = null;
      // The dragged range, or the whole visible range for a click.
      const sc = paneScales(rect, pm);
      const cx = Math.max(rect.l, Math.min(rect.r, x));
      const [x0, x1] = d.moved ? [sc.x.fromPx(d.x), sc.x.fromPx(cx)] : [pm.x.min, pm.x.max];
      const r = minMaxCursors(m.cursorContext(), d.traceId, x0, x1);
      if (r) {
        m.activeCursor = r.active;
        m.commit(r.state);
      } else notify("No samples in that range", { kind: "info" });
      m.finishTool(e.shiftKey);
      m.repaint.emit();
      return;
    }
    if (d.kind === "note") {
      const notes = m.state.panes.find((p) => p.id === pane.id)?.annotations ?? [];
      const live = notes.find((a) => a.id === (d.edit === "duplicate" ? "preview" : d.note.id));
      m.setLive(d.base);
      if (d.moved && live) {
        const { id: _id, ...fields } = live;
        void _id;
        if (d.edit === "duplicate") m.addAnnotation(pane.id, fields);
        else m.updateAnnotation(pane.id, d.note.id, { x1: live.x1, y1: live.y1, x2: live.x2, y2: live.y2 });
      }
      m.finishTool(e.shiftKey);
      return;
    }
    if (d.kind === "shape") {
      const live = m.state.panes.find((p) => p.id === pane.id)?.annotations.find((a) => a.id === "preview");
      m.setLive(d.base);
      if (d.moved && live && (live.x1 !== live.x2 || live.y1 !== live.y2)) {
        const { id: _preview, ...fields } = live;
        void _preview;
        m.addAnnotation(pane.id, fields);
      }
      m.finishTool(e.shiftKey);
      return;
    }
    m.overlay = null;
    if (!d.moved) {
      const hit = hitTrace(pm, m.cache, paneScales(rect, pm), rect, x, y);
      if (hit) m.setActiveTrace(hit.traceId);
      m.repaint.emit();
      return;
    }
    const cx = Math.max(rect.l, Math.min(rect.r, x));
    const cy = Math.max(rect.t, Math.min(rect.b, y));
    const z = boxZoom(paneScales(rect, pm), d.x, d.y, cx, cy);
    m.setHover("");
    if (z && (z.x || z.y || z.y2)) m.zoomBox(pane.id, z.x, z.y, z.y2);
    if (m.mode === "zoomArea") m.setMode("normal");
    m.repaint.emit();
  };

  // Touch: one finger pans (a long press opens the menu), two fingers pinch x.
  const touchDown = (e: ReactPointerEvent<HTMLCanvasElement>, x: number, y: number, region: Region) => {
    touches.current.set(e.pointerId, { x, y });
    e.currentTarget.setPointerCapture?.(e.pointerId);
    clearTimeout(longPress.current);
    if (touches.current.size === 2) {
      const d = drag.current;
      if (d && d.kind === "pan" && d.moved) m.setLive(d.base);
      drag.current = null;
      const [a, b] = [...touches.current.values()];
      pinch.current = { base: m.state, last: { x0: a.x, y0: a.y, x1: b.x, y1: b.y } };
      return;
    }
    if (touches.current.size > 2 || region === "none") return;
    drag.current = { kind: "pan", x, y, base: m.state, lock: null, moved: false, button: 0, region, touch: true };
    const cx = e.clientX;
    const cy = e.clientY;
    longPress.current = window.setTimeout(() => {
      const d = drag.current;
      if (!d || d.kind !== "pan" || d.moved) return;
      drag.current = null;
      navigator.vibrate?.(8);
      swallowUntil.current = performance.now() + TOUCH.swallowMs;
      showPopupMenu(cx, cy, paneMenu(m, pane), { label: "Plot" });
    }, TOUCH.longPressMs);
  };

  const touchMove = (e: ReactPointerEvent<HTMLCanvasElement>, x: number, y: number, rect: PlotRect): boolean => {
    if (!touches.current.has(e.pointerId)) return false;
    touches.current.set(e.pointerId, { x, y });
    const p = pinch.current;
    if (!p) return false;
    const [a, b] = [...touches.current.values()];
    if (!a || !b) return true;
    const next = { x0: a.x, y0: a.y, x1: b.x, y1: b.y };
    const step = pinchStep(p.last, next);
    p.last = next;
    if (!step) return true;
    const sc = paneScales(rect, m.paneModel(pane));
    let s = m.zoomXState(m.state, pane.id, step.factor, sc.x.fromPx(step.centre)) ?? m.state;
    if (step.shift) s = m.panXFrom(s, pane.id, -step.shift / Math.max(1, rect.r - rect.l));
    m.commit(s, { zoom: true, coalesce: "px" + pane.id });
    return true;
  };

  const touchUp = (e: ReactPointerEvent<HTMLCanvasElement>): boolean => {
    touches.current.delete(e.pointerId);
    clearTimeout(longPress.current);
    if (pinch.current) {
      if (touches.current.size === 0) pinch.current = null;
      return true;
    }
    if (performance.now() < swallowUntil.current) {
      drag.current = null;
      return true;
    }
    return false;
  };

  const cancel = () => {
    touches.current.clear();
    pinch.current = null;
    clearTimeout(longPress.current);
    const d = drag.current;
    drag.current = null;
    if (d && d.kind !== "box" && d.kind !== "minmax" && d.moved) m.endLive(d.base, d.kind !== "cursor");
    m.overlay = null;
    m.repaint.emit();
  };

  const hover = (x: number, y: number, rect: PlotRect, cx: number, cy: number) => {
    const region = regionOf(rect, x, y, !!pm.axes[1]);
    const cv = canvas.current;
    if (cv) {
      const ctrl = isMac ? heldKeys.meta : heldKeys.ctrl;
      const inPlot = m.mode === "delete" ? "not-allowed" : m.mode === "pan" || ctrl ? "grab" : "crosshair";
      const lanes = pm.logic && region === "left" ? "pointer" : RULER_CURSOR;
      cv.style.cursor = region === "plot" ? inPlot : region === "none" ? "default" : lanes;
    }
    if (region !== "plot") {
      m.setHover("");
      setTip(null);
      if (m.hoverRun) {
        m.hoverRun = null;
        m.repaint.emit();
      }
      return;
    }
    const sc = paneScales(rect, pm);
    m.setHover(pm.logic ? logicStatus(m, pm, rect, sc.x.fromPx(x), y) : describePoint(pm, sc, x, y));
    if (pm.runs.length > 1) {
      const hit = hitTrace(pm, m.cache, sc, rect, x, y, 5);
      const prev = m.hoverRun;
      m.hoverRun = hit ? { paneId: pane.id, traceId: hit.traceId, run: hit.run } : null;
      if (prev?.run !== m.hoverRun?.run || prev?.traceId !== m.hoverRun?.traceId) m.repaint.emit();
      if (hit) {
        const trace = pane.traces.find((t) => t.id === hit.traceId);
        const pos = pm.runs.indexOf(hit.run) + 1;
        setTip({ x: cx + 14, y: cy + 12, text: `${trace?.name ?? ""} · ${runLabel(m.ds.runs[hit.run].params, hit.run)} (${pos}/${pm.runs.length})` });
      } else setTip(null);
    }
  };

  const empty = pane.traces.length === 0;
  const onlyPane = m.state.panes.length === 1;
  return (
    <div className={`wv-pane${pane.id === m.state.activePane ? " active" : ""}`} data-pane-id={pane.id} onPointerDownCapture={() => m.setActivePane(pane.id)}>
      {colours.style.legend === "boxed" && m.ds.complex && pane.traces.length ? (
        <div className="wv-legend-bar">
          <ComplexSelect m={m} pane={pane} />
        </div>
      ) : null}
      <Legend m={m} pane={pane} pm={pm} colours={colours} />
      {m.isStepped && colours.style.stepKey && pane.traces.length ? <StepKey m={m} pane={pane} pm={pm} colours={colours} /> : null}
      <div className="wv-canvas-wrap" ref={wrap}>
        <canvas
          ref={canvas}
          className="wv-canvas"
          data-testid="wave-canvas"
          onPointerDown={down}
          onPointerMove={move}
          onPointerUp={up}
          onPointerCancel={cancel}
          onPointerLeave={() => {
            if (drag.current) return;
            m.setHover("");
            setTip(null);
            if (m.hoverRun) {
              m.hoverRun = null;
              m.repaint.emit();
            }
          }}
          onDoubleClick={(e) => {
            const { x, y } = local(e);
            if (regionOf(rectOf(), x, y, !!pm.axes[1]) !== "plot") return;
            const note = hitAnnotation(paneScales(rectOf(), pm), pane.annotations, x, y);
            if (note) void openAnnotationDialog(m, pane.id, note.id);
            else m.zoomFit();
          }}
          onContextMenu={(e) => e.preventDefault()}
        />
        {empty ? (
          <div className="wv-empty">
            <span>{onlyPane ? `${coarsePointer() ? "Tap" : "Click"} a wire or part in the schematic to plot it` : "No traces in this pane"}</span>
            <button type="button" onClick={() => void addTracesDialog(m)}>
              Add traces…
            </button>
          </div>
        ) : null}
        {pm.missing.length && !empty ? (
          <div className="wv-missing">{pm.missing.map((x) => `${x.trace.name}: ${x.error}`).join(" · ")}</div>
        ) : null}
      </div>
      {tip ? (
        <div className="wv-tip" style={{ left: tip.x, top: tip.y }}>
          {tip.text}
        </div>
      ) : null}
    </div>
  );
}

// A small ruler over the axes, where a drag pans that axis and a click will set it.
const RULER_CURSOR = `url("data:image/svg+xml,${encodeURIComponent(
  '<svg xmlns="http://www.w3.org/2000/svg" width="20" height="20"><rect x="2" y="7" width="16" height="6" fill="white" stroke="black"/><path d="M5 7v3M8 7v2M11 7v3M14 7v2" stroke="black"/></svg>',
)}") 10 10, pointer`;

const heldKeys = { ctrl: false, meta: false };
if (typeof window !== "undefined") {
  const track = (e: KeyboardEvent | PointerEvent) => {
    heldKeys.ctrl = e.ctrlKey;
    heldKeys.meta = e.metaKey;
  };
  window.addEventListener("keydown", track, true);
  window.addEventListener("keyup", track, true);
  window.addEventListener("pointermove", track, true);
}

/** "x = X · NAME = VALUE" for the lane under the pointer of a logic pane. */
/** Where the extremes of a trace between two plot x positions lie on the canvas, for the min/max drag. */
function minMaxMarks(m: WaveModel, pm: PaneModel, sc: Scales, traceId: string, xa: number, xb: number): MinMaxMark[] {
  const r = minMaxIn(m.cursorContext(), traceId, sc.x.fromPx(xa), sc.x.fromPx(xb));
  const ys = sc.y[pm.lines.find((l) => l.trace.id === traceId)?.axis ?? 0];
  if (!r || !ys) return [];
  return [
    { x: sc.x.toPx(r.min.x), y: ys.toPx(r.min.y), label: "min" },
    { x: sc.x.toPx(r.max.x), y: ys.toPx(r.max.y), label: "max" },
  ];
}

function logicStatus(m: WaveModel, pm: PaneModel, rect: PlotRect, x: number, y: number): string {
  const head = `x = ${fmt(x, pm.xUnit)}`;
  const lanes = laneRects(rect.t, rect.b, pm.logic!.length);
  const i = laneAt(lanes, y);
  const trace = i >= 0 ? pm.logic![i] : null;
  const dt = trace ? findDigitalTrace(m.ds, pm.runs[0] ?? 0, trace.name) : null;
  const v = dt ? digitalValueAt(dt, x) : null;
  return trace && dt && v ? `${head} · ${trace.name} = ${formatDigital(dt, v, trace.radix ?? "hex", true)}` : head;
}

const coarsePointer = () => typeof matchMedia === "function" && matchMedia("(pointer: coarse)").matches;

function fmt(v: number, unit: string): string {
  return formatWaveValue(v, unit, 4);
}
