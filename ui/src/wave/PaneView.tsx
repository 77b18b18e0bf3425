// One pane of a plot: its legend and step key, the canvas sized to the device
// pixels and drawn at most once a frame, and the DOM events handed to the
// pane's gesture machine.
import { useEffect, useLayoutEffect, useRef, useState, type PointerEvent as ReactPointerEvent } from "react";
import { isMac } from "../commands/bindings";
import { showPopupMenu } from "../dialogs/popup";
import { notify } from "../dialogs/toasts";
import { addTracesDialog } from "./commands";
import type { PlotColours } from "./colours";
import { cursorMarks } from "./cursors";
import { drawPaneNotes, drawPaneOverlay, drawPanePlot, plotRect, stepLabels, vertexBuffer, type DrawOptions, type PlotRect, type VertexBuffer } from "./draw";
import { PaneGestures, type GestureHost, type PointerIn, type Tip } from "./gestures";
import { ComplexSelect, Legend } from "./Legend";
import { paneMenu } from "./menus";
import { emptyPlotText } from "./crossProbe";
import type { WaveModel } from "./model";
import { openAnnotationDialog } from "./AnnotationDialog";
import { openAxisDialog } from "./AxisDialog";
import { waveSettings } from "./settings";
import { StepKey } from "./StepKey";
import { inJsdom, textWidth } from "./textWidth";
import type { Pane, PaneModel } from "./viewState";
import { useVersion } from "../settings/useStore";

export interface PaneProps {
  m: WaveModel;
  pane: Pane;
  pm: PaneModel;
  models: PaneModel[];
  hasRight: boolean;
  xLabels: boolean;
  colours: PlotColours;
  onFrame?: (ms: number) => void;
}

interface Layer {
  key: string;
  ds: unknown;
  cache: unknown;
  canvas: HTMLCanvasElement;
}

const coarsePointer = () => typeof matchMedia === "function" && matchMedia("(pointer: coarse)").matches;

function pointerIn(e: ReactPointerEvent<HTMLElement>, r: DOMRect): PointerIn {
  return {
    x: e.clientX - r.left,
    y: e.clientY - r.top,
    clientX: e.clientX,
    clientY: e.clientY,
    button: e.button,
    id: e.pointerId,
    touch: e.pointerType === "touch",
    shift: e.shiftKey,
    ctrl: isMac ? e.metaKey : e.ctrlKey,
    alt: e.altKey,
  };
}

export function PaneView(props: PaneProps) {
  const { m, pane, pm, colours } = props;
  const wrap = useRef<HTMLDivElement>(null);
  const canvas = useRef<HTMLCanvasElement>(null);
  const [size, setSize] = useState({ w: 0, h: 0, dpr: 1 });
  const frame = useRef(0);
  const buffers = useRef<VertexBuffer[]>([vertexBuffer()]);
  const baseLayer = useRef<Layer | null>(null);
  const [tip, setTip] = useState<Tip | null>(null);
  const latest = useRef(props);
  latest.current = props;
  const sizeRef = useRef(size);
  sizeRef.current = size;
  useVersion(m.repaint);

  const rectOf = (): PlotRect => {
    const p = latest.current;
    const s = sizeRef.current;
    const style = p.colours.style;
    return plotRect(s.w, s.h, s.dpr, p.hasRight, p.xLabels, style, p.models, (t) => textWidth(t, `${style.tickWeight === 400 ? "" : style.tickWeight + " "}${style.tickSize}px ${style.font}`));
  };

  const gestures = useRef<PaneGestures | null>(null);
  if (!gestures.current) {
    const host: GestureHost = {
      get model() {
        return latest.current.m;
      },
      pane: () => latest.current.pane,
      paneModel: () => latest.current.pm,
      rect: rectOf,
      focus: () => canvas.current?.closest<HTMLElement>(".wv-root")?.focus({ preventScroll: true }),
      capture: (id) => {
        try {
          canvas.current?.setPointerCapture?.(id);
        } catch {
          // the pointer is already gone
        }
      },
      setShape: (shape) => {
        if (canvas.current) canvas.current.style.cursor = shape;
      },
      setTip,
      paneMenu: (x, y, at) => showPopupMenu(x, y, paneMenu(latest.current.m, latest.current.pane, at), { label: "Plot" }),
      // Opened after the press is done with: the button's own focus change would take the keys from the dialog's fields.
      annotationDialog: (id, at) => void setTimeout(() => void openAnnotationDialog(latest.current.m, latest.current.pane.id, id, at), 0),
      axisDialog: (axis) => void openAxisDialog(latest.current.m, latest.current.pane.id, axis),
      notify: (text) => notify(text, { kind: "info" }),
      vibrate: () => navigator.vibrate?.(8),
      setTimer: (run, ms) => window.setTimeout(run, ms),
      clearTimer: (id) => window.clearTimeout(id),
      now: () => performance.now(),
    };
    gestures.current = new PaneGestures(host);
  }
  const g = gestures.current;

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
      // And how far its data reach (the last point of the last run), to tell how closely it follows a run.
      const lastRun = m.ds.runs[m.ds.runs.length - 1];
      cv.dataset.lastX = lastRun?.points ? String(lastRun.re[0][lastRun.points - 1]) : "";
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
        selectedAnnotation: m.selectedIn(p.pane),
      };
      // The grid, axes and traces are drawn into a layer and copied, the
      // annotations and cursors over them. While a cursor or an annotation is
      // dragged only those change, so the layer of the frame before serves.
      const kind = g.dragKind;
      const dragging = kind === "cursor" || kind === "ann" || kind === "draw";
      const key = JSON.stringify([
        bw, bh, rect.l, rect.t, rect.r, rect.b, p.pm.x, p.pm.xLog, p.pm.axes, p.pm.runs,
        p.pm.lines.map((l) => [l.trace.id, l.trace.name, l.trace.color, l.trace.rgb ?? "", l.varIdx, l.quantity, l.axis]),
        opts.grid, opts.markPoints, opts.xLabels, opts.activeTrace, opts.hoverRun, opts.hoverTrace, opts.traceWidth,
        p.colours.bg, p.colours.style.id,
      ]);
      let layer = baseLayer.current;
      if (!dragging || !layer || layer.key !== key || layer.ds !== m.ds || layer.cache !== m.cache) {
        const lc = layer?.canvas ?? document.createElement("canvas");
        if (lc.width !== bw) lc.width = bw;
        if (lc.height !== bh) lc.height = bh;
        const lctx = lc.getContext("2d");
        if (lctx) drawPanePlot(lctx, rect, p.pm, m.cache, opts);
        layer = baseLayer.current = { key, ds: m.ds, cache: m.cache, canvas: lc };
      }
      ctx.setTransform(1, 0, 0, 1, 0, 0);
      ctx.drawImage(layer.canvas, 0, 0);
      drawPaneNotes(ctx, rect, p.pm, opts);
      drawPaneOverlay(ctx, rect, p.pm, opts);
      m.lastFrameMs = performance.now() - t0;
      m.recentFrames.push(m.lastFrameMs);
      if (m.recentFrames.length > 240) m.recentFrames.shift();
      p.onFrame?.(m.lastFrameMs);
    });
    return () => cancelAnimationFrame(frame.current);
  });

  useEffect(() => m.abort.subscribe(() => g.abort()), [m, g]);
  useEffect(() => () => g.dispose(), [g]);

  // The wheel must not scroll the page, so its listener is not passive.
  useEffect(() => {
    const cv = canvas.current;
    if (!cv) return;
    const wheel = (e: WheelEvent) => {
      const r = cv.getBoundingClientRect();
      if (g.wheel({ x: e.clientX - r.left, y: e.clientY - r.top, deltaX: e.deltaX, deltaY: e.deltaY, deltaMode: e.deltaMode, shift: e.shiftKey })) e.preventDefault();
    };
    cv.addEventListener("wheel", wheel, { passive: false });
    return () => cv.removeEventListener("wheel", wheel);
  }, [g]);

  const feed = (f: (e: PointerIn) => void) => (e: ReactPointerEvent<HTMLCanvasElement>) => f(pointerIn(e, e.currentTarget.getBoundingClientRect()));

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
          onPointerDown={feed((e) => g.down(e))}
          onPointerMove={feed((e) => g.move(e))}
          onPointerUp={feed((e) => g.up(e))}
          onPointerCancel={() => g.cancel()}
          onPointerLeave={() => g.leave()}
          onDoubleClick={(e) => {
            const r = e.currentTarget.getBoundingClientRect();
            g.doubleClick({ x: e.clientX - r.left, y: e.clientY - r.top });
          }}
          onContextMenu={(e) => e.preventDefault()}
        />
        {empty ? (
          <div className="wv-empty">
            <span>{emptyPlotText(onlyPane, m.netLabels !== null, coarsePointer())}</span>
            <button type="button" onClick={() => void addTracesDialog(m)}>
              Add traces…
            </button>
          </div>
        ) : null}
        {pm.missing.length && !empty ? <div className="wv-missing">{pm.missing.map((x) => `${x.trace.name}: ${x.error}`).join(" · ")}</div> : null}
      </div>
      {tip ? (
        <div className="wv-tip" style={{ left: tip.x, top: tip.y }}>
          {tip.text}
        </div>
      ) : null}
    </div>
  );
}
