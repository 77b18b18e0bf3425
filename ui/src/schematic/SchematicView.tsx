// The schematic canvas: sizes and paints the drawing once per frame, turns
// pointer and wheel input into editor calls, and shows the find bar, the zoom
// bar, the tool hint and the inline attribute editor.
import { PENCIL, PROBE_CURSORS, SCISSORS } from "./cursors";
import { useEffect, useLayoutEffect, useRef, useState, type KeyboardEvent as ReactKeyboardEvent } from "react";
import { paletteOf } from "../canvas/colors";
import { LayerCache } from "../canvas/painter";
import { context2d } from "../canvas/surface";
import { frameScheduler } from "../settings/frame";
import { runCommand } from "../commands/dispatch";
import { commandKeyText } from "../commands/keyHints";
import { settings } from "../settings/settings";
import { hideTip, showTipAt } from "../icons/tooltip";
import { sheetHoverValues } from "./probe";
import { useStore, useVersion } from "../settings/useStore";
import { openContextMenu } from "./contextMenu";
import { drawDiagnostics, diagnosticsOf, drawMarks, marksKey } from "./diagnostics";
import type { PointerEv } from "./editor";
import { isUnconnectedPin, itemBox } from "./hit";
import { renderOptions, viewOptions } from "./options";
import { paintOverlay, paintScene, type PaintOptions } from "./paint";
import { isBigSheet, type SchematicSession } from "./session";
import { toolHint } from "./commands";
import "./schematic.css";
import "../canvas/slots.css";

/** CSS pixel rows of a big sheet's layer drawn in one frame. */
const BAND_ROWS = 160;

const sceneIds = new WeakMap<object, number>();
let sceneCounter = 0;
const idOf = (o: object) => {
  let n = sceneIds.get(o);
  if (n === undefined) {
    n = ++sceneCounter;
    sceneIds.set(o, n);
  }
  return n;
};

export function SchematicView({ session, title }: { session: SchematicSession; title: string }) {
  const wrap = useRef<HTMLDivElement>(null);
  const canvas = useRef<HTMLCanvasElement>(null);
  const [panning, setPanning] = useState(false);
  const find = useStore(session.find);
  const inline = useStore(session.inlineEdit);
  useVersion(session.repaintRequested);

  useEffect(() => {
    const el = canvas.current;
    const box = wrap.current;
    if (!el || !box) return;
    const cache = new LayerCache();
    // The problem marks have a layer of their own over the sheet's: new checks draw only the marks again.
    const marks = new LayerCache();
    let dpr = window.devicePixelRatio || 1;
    const paint = () => {
      const t0 = performance.now();
      const ctx = context2d(el);
      const w = session.view.w;
      const h = session.view.h;
      if (!ctx || w <= 0 || h <= 0) return;
      const ed = session.editor;
      const display = ed.display();
      // A big sheet being laid out again keeps its picture until the new layout is whole.
      if (display === session.schematic() && session.layingOut()) return;
      const scene = session.sceneOf(display);
      const ov = ed.overlay();
      const r = renderOptions();
      const v = viewOptions();
      const opts: PaintOptions = {
        grid: settings.get().showGrid, unconnPins: v.unconnPins, anchors: v.anchors, sheet: session.isSymbol ? null : session.pageBox(), pageView: r.pageView && !session.isSymbol,
        palette: paletteOf(), pen: r.penThickness, symbolDoc: session.isSymbol,
      };
      const view = session.view;
      ctx.setTransform(dpr, 0, 0, dpr, 0, 0);
      // The hover is drawn over the layer, so moving over items doesn't repaint the sheet.
      const still = { ...ov, hover: null };
      const idle = !ed.hasFloat();
      // The selected set stays one object until the selection or the sheet changes.
      const key = [idOf(scene), view.scale, JSON.stringify(opts.sheet), opts.grid, opts.unconnPins, opts.anchors, opts.pageView, opts.pen,
        ov.selected ? idOf(ov.selected) : 0, [...(ov.probeNet ?? [])].join(","), [...(ov.probeHover ?? [])].join(","), ov.probePart ?? "",
        [...(ov.traceNet ?? [])].join(","), document.documentElement.dataset.theme ?? "", document.documentElement.dataset.schPalette ?? ""].join("|");
      // A floating preview changes every move: paint it directly rather than into the wider cached layer.
      // The problem marks are cached too: a sheet with many of them pans without drawing each again.
      // A big sheet's layer is drawn in bands over frames, the view keeping its picture until it is whole.
      const band = isBigSheet(scene.sch) ? BAND_ROWS : 0;
      const layer = display === session.schematic() ? cache.blit(ctx, key, w, h, dpr, view.ox, view.oy, (p, ox, oy, cw, ch) => paintScene(p, { scale: view.scale, ox, oy }, cw, ch, scene, still, opts), band) : "none";
      if (layer === "pending") return frame.request();
      const cached = layer === "shown";
      if (cached && idle) marks.blit(ctx, `${key}|${marksKey(session, idle)}`, w, h, dpr, view.ox, view.oy, (p, ox, oy, cw, ch) => drawMarks(p, session, ox - view.ox, oy - view.oy, cw, ch));
      if (!cached) paintScene(ctx, view, w, h, scene, still, opts);
      paintOverlay(ctx, view, scene, { ...ov, fullCursor: v.cursorStyle === "fullCrosshair" }, opts, (id) => itemBox(scene, id));
      drawDiagnostics(ctx, session, view, w, h, idle, cached);
      const dt = performance.now() - t0;
      const list = session.paintTimes;
      list.push(dt);
      if (list.length > 240) list.shift();
      if (dt > 50) console.debug(`schematic paint ${dt.toFixed(1)} ms`);
    };
    const frame = frameScheduler(paint);
    session.focusCanvas = () => el.focus();
    const resize = () => {
      dpr = window.devicePixelRatio || 1;
      const rect = box.getBoundingClientRect();
      const pw = Math.max(1, Math.round(rect.width * dpr));
      const ph = Math.max(1, Math.round(rect.height * dpr));
      // Told of a size it already has (the page around it moved and came back), the sheet keeps its picture.
      if (el.width === pw && el.height === ph && el.style.width === rect.width + "px" && el.style.height === rect.height + "px" && session.view.w === rect.width && session.view.h === rect.height) return;
      el.width = pw;
      el.height = ph;
      el.style.width = rect.width + "px";
      el.style.height = rect.height + "px";
      session.view.setViewport(rect.width, rect.height);
      cache.invalidate();
      marks.invalidate();
      frame.request();
    };
    resize();
    // A sheet shown in a canvas that had another one (a tab switch in the group) paints its own picture at once.
    frame.request();
    const ro = typeof ResizeObserver === "function" ? new ResizeObserver(resize) : null;
    ro?.observe(box);
    const off = session.repaintRequested.subscribe(() => frame.request());
    const offDiag = diagnosticsOf(session).changed.subscribe(() => frame.request());
    return () => {
      ro?.disconnect();
      off();
      offDiag();
      frame.cancel();
    };
  }, [session]);

  const toEv = (e: { clientX: number; clientY: number; button: number; ctrlKey: boolean; metaKey: boolean; shiftKey: boolean; altKey: boolean; pointerType?: string; detail?: number }): PointerEv => {
    const rect = canvas.current!.getBoundingClientRect();
    const sx = e.clientX - rect.left;
    const sy = e.clientY - rect.top;
    return {
      world: session.view.toWorld(sx, sy), screen: { x: sx, y: sy }, button: e.button,
      primary: e.ctrlKey || e.metaKey, shift: e.shiftKey, alt: e.altKey, touch: e.pointerType === "touch", clicks: e.detail,
    };
  };
  const pan = useRef<{ x: number; y: number } | null>(null);
  const lastScreen = useRef<{ x: number; y: number } | null>(null);

  const onPointerDown = (e: React.PointerEvent<HTMLCanvasElement>) => {
    canvas.current?.focus();
    if (e.button === 2) return;
    e.currentTarget.setPointerCapture?.(e.pointerId);
    if (e.button === 1) {
      pan.current = { x: e.clientX, y: e.clientY };
      setPanning(true);
      e.preventDefault();
      return;
    }
    session.editor.pointerDown(toEv(e));
  };
  // Auto-scroll: near an edge during a gesture, the view pans towards it.
  const scroll = useRef<{ timer: ReturnType<typeof setTimeout> | null; ev: PointerEv | null }>({ timer: null, ev: null });
  const edgePan = (ev: PointerEv) => {
    const v = session.view;
    const m = 28;
    const depth = (d: number) => (d < m ? Math.round(0.35 * (m - d)) : 0);
    return { dx: depth(ev.screen.x) - depth(v.w - ev.screen.x), dy: depth(ev.screen.y) - depth(v.h - ev.screen.y) };
  };
  const autoScroll = (ev: PointerEv) => {
    const st = scroll.current;
    st.ev = ev;
    const wants = viewOptions().autoScroll && session.editor.wantsAutoScroll();
    const { dx, dy } = edgePan(ev);
    if (!wants || (!dx && !dy)) {
      if (st.timer) clearTimeout(st.timer);
      st.timer = null;
      return;
    }
    if (st.timer) return;
    const step = () => {
      const cur = st.ev;
      if (!cur || !(viewOptions().autoScroll && session.editor.wantsAutoScroll())) { st.timer = null; return; }
      const d = edgePan(cur);
      if (!d.dx && !d.dy) { st.timer = null; return; }
      session.view.panBy(d.dx, d.dy);
      const again = { ...cur, world: session.view.toWorld(cur.screen.x, cur.screen.y) };
      st.ev = again;
      session.editor.pointerMove(again);
      st.timer = setTimeout(step, 30);
    };
    st.timer = setTimeout(step, 120);
  };
  useEffect(() => () => { if (scroll.current.timer) clearTimeout(scroll.current.timer); }, []);
  // The operating-point values under the pointer, as in the status line, also as a tooltip beside it.
  const opTip = useRef("");
  const showOpTip = (text: string, x: number, y: number) => {
    if (text === opTip.current) return;
    opTip.current = text;
    if (text) showTipAt(x, y, { title: text });
    else hideTip();
  };
  // A sheet that goes (its tab closed or another shown) takes its tooltip with it.
  useEffect(() => () => { if (opTip.current) hideTip(); }, []);
  const onPointerMove = (e: React.PointerEvent<HTMLCanvasElement>) => {
    if (pan.current) {
      session.view.panBy(e.clientX - pan.current.x, e.clientY - pan.current.y);
      pan.current = { x: e.clientX, y: e.clientY };
      return;
    }
    const ev = toEv(e);
    lastScreen.current = ev.screen;
    session.editor.pointerMove(ev);
    diagnosticsOf(session).hoverAt(ev.screen);
    showOpTip(sheetHoverValues.of(session), e.clientX, e.clientY);
    autoScroll(ev);
  };
  const onPointerUp = (e: React.PointerEvent<HTMLCanvasElement>) => {
    if (pan.current) {
      pan.current = null;
      setPanning(false);
      return;
    }
    if (e.button === 2) return;
    session.editor.pointerUp(toEv(e));
  };
  const onWheel = (e: React.WheelEvent<HTMLCanvasElement>) => {
    const unit = e.deltaMode === 1 ? 16 : e.deltaMode === 2 ? 400 : 1;
    let dx = e.deltaX * unit;
    let dy = e.deltaY * unit;
    const rev = viewOptions().reverseWheel ? -1 : 1;
    const ev = toEv(e);
    if (e.ctrlKey || e.metaKey) session.view.zoomAt(ev.screen.x, ev.screen.y, Math.exp(-dy * 0.01 * rev), true);
    else if (e.shiftKey) session.view.panBy(-(dx || dy), 0);
    else if (Math.abs(dx) > Math.abs(dy)) session.view.panBy(-dx, -dy);
    else session.view.zoomAt(ev.screen.x, ev.screen.y, Math.exp(-dy * 0.0015 * rev), true);
    dx = dy = 0;
    session.editor.pointerMove(ev);
  };
  const onContextMenu = (e: React.MouseEvent<HTMLCanvasElement>) => {
    e.preventDefault();
    openContextMenu(session, toEv({ ...e, button: 2, metaKey: e.metaKey, ctrlKey: e.ctrlKey }), { x: e.clientX, y: e.clientY }, e.shiftKey);
  };
  const onDrop = (e: React.DragEvent<HTMLCanvasElement>) => {
    const name = e.dataTransfer.getData("application/x-ostrel-part");
    if (!name) return;
    e.preventDefault();
    const ev = toEv({ ...e, button: 0 });
    void session.editor.startPlaceSymbol(name).then(() => {
      session.editor.floatTo(ev.world);
      session.editor.pointerDown({ ...ev, world: ev.world });
      session.editor.reset();
    });
  };

  const hint = toolHint(session);
  const keyOf = (id: string, fallback: string) => commandKeyText(id, "schematic") || fallback;
  return (
    <div className="sch-view" ref={wrap} data-kind="schematic">
      <canvas
        ref={canvas}
        className="sch-canvas"
        tabIndex={0}
        aria-label={title}
        style={{ cursor: panning ? "grabbing" : cursorFor(session) }}
        onPointerDown={onPointerDown}
        onPointerMove={onPointerMove}
        onPointerUp={onPointerUp}
        onPointerLeave={() => { session.editor.pointerLeave(); diagnosticsOf(session).hoverAt(null); showOpTip("", 0, 0); }}
        onDoubleClick={(e) => session.editor.doubleClick(toEv(e))}
        onWheel={onWheel}
        onContextMenu={onContextMenu}
        onDragOver={(e) => { if (e.dataTransfer.types.includes("application/x-ostrel-part")) e.preventDefault(); }}
        onDrop={onDrop}
      />
      {find ? <FindBar session={session} /> : null}
      {inline ? <InlineEditor session={session} /> : null}
      <div className="sch-bottom">
        {hint ? <span className="vm-status-item sch-hint" aria-live="polite">{hint}</span> : <span />}
        <div className="sch-zoombar" role="toolbar" aria-label="Zoom">
          <button className="vm-btn" title="Zoom out (scroll down)" aria-label="Zoom out" onClick={() => session.view.zoomBy(1 / 1.25)}>−</button>
          <span className="sch-zoom-level">{Math.round(session.view.scale * 100)}%</span>
          <button className="vm-btn" title="Zoom in (scroll up)" aria-label="Zoom in" onClick={() => session.view.zoomBy(1.25)}>+</button>
          <button className="vm-btn" title={`Zoom to rectangle (${keyOf("sch.zoomArea", "Z")})`} aria-label="Zoom to rectangle" onClick={() => runCommand("sch.zoomArea")}>▭</button>
          <button className="vm-btn" title={`Zoom back (${keyOf("sch.zoomBack", "Shift+Z")})`} aria-label="Zoom back" disabled={!session.view.canZoomBack()} onClick={() => runCommand("sch.zoomBack")}>↶</button>
          <button className="vm-btn" title={`Zoom to fit (${keyOf("sch.zoomFit", "Space")})`} aria-label="Zoom to fit" onClick={() => runCommand("sch.zoomFit")}>⤢</button>
        </div>
      </div>
    </div>
  );
}

function cursorFor(session: SchematicSession): string {
  const ed = session.editor;
  const style = viewOptions().cursorStyle;
  const probe = ed.probeCursor();
  if (probe) return PROBE_CURSORS[probe];
  switch (ed.modeKind()) {
    case "none": {
      if (ed.hasFloat()) return "move";
      const h = ed.hoverHit();
      if (h?.part === "attr") return "text";
      if (h?.kind === "wire" && (h.part === "end" || h.part === "junction")) return "move";
      if (h?.part === "pin") return h.pin !== undefined && isUnconnectedPin(session.scene(), h.id, h.pin) ? PENCIL : "crosshair";
      return "default";
    }
    case "wire":
      return style === "arrow" ? "default" : PENCIL;
    case "delete":
      return SCISSORS;
    case "move":
    case "drag":
    case "duplicate":
      return ed.hasFloat() ? "move" : ed.modeKind() === "duplicate" ? "copy" : "grab";
    case "zoomArea":
      return "zoom-in";
    default:
      return style === "arrow" ? "default" : "crosshair";
  }
}

function FindBar({ session }: { session: SchematicSession }) {
  const f = useStore(session.find)!;
  const input = useRef<HTMLInputElement>(null);
  useLayoutEffect(() => {
    input.current?.focus();
    input.current?.select();
  }, []);
  const onKey = (e: ReactKeyboardEvent<HTMLInputElement>) => {
    e.stopPropagation();
    if (e.key === "Enter") {
      e.preventDefault();
      session.findStep(e.shiftKey ? -1 : 1);
    } else if (e.key === "Escape") {
      e.preventDefault();
      session.closeFind();
    }
  };
  const count = !f.query.trim() ? "" : f.matches.length ? `${f.index + 1} of ${f.matches.length}` : "No matches";
  const none = !f.matches.length;
  return (
    <div className="sch-find" role="search" aria-label="Find in schematic" onPointerDown={(e) => e.stopPropagation()}>
      <input ref={input} placeholder="Find part, value, net label or text" spellCheck={false} value={f.query} onChange={(e) => session.setFindQuery(e.target.value)} onKeyDown={onKey} />
      <span className="sch-find-count" aria-live="polite">{count}</span>
      <span className="sch-find-label">{f.matches[f.index]?.label ?? ""}</span>
      <button className="vm-btn" title="Previous match (Shift+Enter)" aria-label="Previous match" disabled={none} onClick={() => session.findStep(-1)}>↑</button>
      <button className="vm-btn" title="Next match (Enter)" aria-label="Next match" disabled={none} onClick={() => session.findStep(1)}>↓</button>
      <button className="vm-btn" title="Close (Esc)" aria-label="Close find" onClick={() => session.closeFind()}>✕</button>
    </div>
  );
}

function InlineEditor({ session }: { session: SchematicSession }) {
  const ie = useStore(session.inlineEdit)!;
  const input = useRef<HTMLInputElement>(null);
  const [value, setValue] = useState(ie.value);
  useLayoutEffect(() => {
    input.current?.focus();
    input.current?.select();
  }, []);
  const v = session.view;
  const a = v.toScreen(ie.box[0], ie.box[1]);
  const bw = (ie.box[2] - ie.box[0]) * v.scale;
  const bh = (ie.box[3] - ie.box[1]) * v.scale;
  const height = Math.max(20, bh + 6);
  const done = useRef(false);
  const commit = () => {
    if (done.current) return;
    if (session.commitInlineEdit(value)) done.current = true;
  };
  return (
    <input
      ref={input}
      className="sch-inline"
      aria-label={"Edit " + ie.key}
      value={value}
      style={{ left: a.x - 4, top: a.y - 3, height, width: Math.max(90, bw + 40), fontSize: Math.max(11, 0.62 * height) }}
      onChange={(e) => setValue(e.target.value)}
      onKeyDown={(e) => {
        e.stopPropagation();
        if (e.key === "Enter") commit();
        else if (e.key === "Escape") {
          done.current = true;
          session.cancelInlineEdit();
        }
      }}
      onBlur={commit}
    />
  );
}
