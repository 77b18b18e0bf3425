// A pane's legend: one entry per trace, which attaches cursors, integrates,
// cross-probes, and moves or copies its trace by dragging; the complex
// display selector beside it.
import { useRef, type CSSProperties } from "react";
import { isMac } from "../commands/bindings";
import { showPopupMenu } from "../dialogs/popup";
import { legendColour, traceDash, type PlotColours } from "./colours";
import { integrate } from "./measure";
import { lineLabels } from "./draw";
import { requestCrossProbe } from "./crossProbe";
import type { WaveModel } from "./model";
import { type Pane, type PaneModel, type Trace } from "./viewState";
import { traceMenu } from "./menus";

export function Legend({ m, pane, pm, colours }: { m: WaveModel; pane: Pane; pm: PaneModel; colours: PlotColours }) {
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
      requestCrossProbe(m, t.name);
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

export function ComplexSelect({ m, pane }: { m: WaveModel; pane: Pane }) {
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
