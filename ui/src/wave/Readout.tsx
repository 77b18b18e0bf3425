// The cursor readout beside or over the plot, its rail handle and the
// integration card.
import { useRef, type PointerEvent as ReactPointerEvent } from "react";
import { showPopupMenu, type MenuEntry } from "../dialogs/popup";
import { formatWaveValue } from "../units/valueText";
import { legendColour, plotColours } from "./colours";
import { cursorRun, readoutGrid, readoutText, type CursorReading } from "./cursors";
import { MISSING_VALUE, readoutBlocks, type ReadoutBlock } from "./readoutBlocks";
import { notify } from "../dialogs/toasts";
import type { WaveModel } from "./model";
import { updateWaveSettings, waveSettings } from "./settings";
import { type Trace } from "./viewState";

function copyText(text: string, toast: string, ms: number): void {
  void navigator.clipboard?.writeText(text).then(
    () => notify(toast, { kind: "success", duration: ms }),
    () => undefined,
  );
}

/** The cursors' values, their difference and, on time data, 1/Δt and the slope: docked at the right of the plot or floating. */
export function Readout({ m, docked }: { m: WaveModel; docked: boolean }) {
  const ws = waveSettings();
  const readings = m.cursorReadings();
  const has = !!(readings[0] || readings[1]);
  if (!has && !m.integration) return null;
  if (docked && ws.readoutCollapsed) {
    return (
      <div className="wv-rail collapsed">
        <button type="button" className="wv-tool" title="Show the readout" aria-label="Show the cursor readout" onClick={() => updateWaveSettings({ readoutCollapsed: false })}>
          Cursors
        </button>
      </div>
    );
  }
  const grid = readoutGrid(readings[0], readings[1], ws.readoutGroupDelay);
  const colours = plotColours(undefined, ws);
  const classic = colours.style.id === "classic";
  const sameTrace = !!readings[0] && !!readings[1] && readings[0].traceName === readings[1].traceName;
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
            {!classic && sameTrace ? <span className="wv-readout-head-trace">{readings[0]!.traceName}</span> : null}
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
          <ReadoutGroups
            m={m}
            readings={readings}
            look={colours.style.id}
            blocks={readoutBlocks(grid, readings.filter((r): r is CursorReading => !!r), colours, { complex, stepped: m.isStepped, medium: "window" })}
          />
        </div>
      ) : null}
      {m.integration ? <IntegrationCard m={m} /> : null}
    </div>
  );
}

type Readings = (CursorReading | null)[];

/** Previous and next step of a cursor on stepped data, around its run label. */
function RunStepper({ m, reading: r }: { m: WaveModel; reading: CursorReading }) {
  if (!r.runLabel) return null;
  const i = r.index;
  return (
    <span className="wv-run-stepper" title={`Run ${r.runIndex + 1} of ${r.runCount}`}>
      <button type="button" aria-label="Previous step" onClick={() => m.commit(cursorRun(m.cursorContext(), i, -1))}>
        ‹
      </button>
      <span className="wv-readout-run">{r.runLabel}</span>
      <button type="button" aria-label="Next step" onClick={() => m.commit(cursorRun(m.cursorContext(), i, 1))}>
        ›
      </button>
    </span>
  );
}

/**
 * The readout's groups in the look of the plot style: a group per cursor
 * with its trace and run stepper, and one for their difference. Classic puts
 * its fields in white boxes, a missing value reading "--  N/A  --"; Velmora
 * tags each cursor group in the cursor's colour; Publication draws the
 * trace's line with its dash. Outside Classic a click on a value copies it.
 */
function ReadoutGroups({ m, readings, blocks, look }: { m: WaveModel; readings: Readings; blocks: ReadoutBlock[]; look: string }) {
  const classic = look === "classic";
  const cell = ([label, v]: [string, string | null]) =>
    classic ? (
      <td className={`wv-readout-value${v === null ? " missing" : ""}`}>{v ?? MISSING_VALUE}</td>
    ) : (
      <td className={`wv-readout-value${v === null ? " missing" : ""}`} title={v === null ? undefined : "Click to copy"} onClick={() => v && copyText(v.replace(/\u2009/g, " "), `${label} copied`, 1000)}>
        {v ?? ""}
      </td>
    );
  const field = (p: [string, string | null]) => (
    <>
      <th>{classic ? `${p[0]}:` : p[0]}</th>
      {cell(p)}
    </>
  );
  return (
    <div className={`wv-readout-groups ${look}`}>
      {blocks.map((b) => {
        const reading = b.cursor === undefined ? null : readings[b.cursor];
        const stepper = reading ? <RunStepper m={m} reading={reading} /> : null;
        return (
          <section key={b.title} className="wv-readout-group" role="group" aria-label={b.title}>
            <div className="wv-readout-group-title">
              {look === "app" && b.cursor !== undefined ? <span className={`wv-cursor-tag c${b.cursor + 1}`} aria-hidden /> : null}
              <span>{b.title}</span>
              {b.trace ? null : stepper}
            </div>
            {b.trace ? (
              <div className="wv-readout-group-trace">
                {b.trace.dash ? (
                  <svg className="wv-readout-swatch" width="20" height="6" aria-hidden>
                    <line x1="0" y1="3" x2="20" y2="3" stroke={b.trace.colour} strokeWidth="2" strokeDasharray={b.trace.dash.join(" ")} />
                  </svg>
                ) : (
                  <span className="wv-readout-bar" style={{ background: b.trace.colour }} />
                )}
                <span className="wv-readout-name">{b.trace.name}</span>
                {stepper}
              </div>
            ) : null}
            <table>
              <tbody>
                {b.rows.map(([a, z]) => (
                  <tr key={a[0]}>
                    {field(a)}
                    {z ? field(z) : null}
                  </tr>
                ))}
              </tbody>
            </table>
          </section>
        );
      })}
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
