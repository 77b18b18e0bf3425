import { afterEach, describe, expect, it } from "vitest";
import { defaultSettings, settings } from "../settings/settings";
import { paneScales } from "./draw";
import { PaneGestures, pointerShape, type GestureHost, type PointerIn } from "./gestures";
import { WaveModel, type ToolMode } from "./model";
import { waveData } from "./testData";
import type { Annotation } from "./viewState";

const n = 101;
const t = Float64Array.from({ length: n }, (_, i) => i / 100);
const rect = { w: 800, h: 300, dpr: 1, l: 76, t: 10, r: 726, b: 274 };

function harness(mode: ToolMode = "normal") {
  const m = new WaveModel(
    waveData({
      variables: [{ name: "time", kind: "time" }, { name: "V(out)", kind: "voltage" }],
      runs: [{ params: [], points: n, re: [t, t.map((v) => Math.sin(6 * v))] }],
    }),
  );
  m.addTraces(["V(out)"]);
  m.resetView(m.state);
  m.setMode(mode);
  let clock = 0;
  const timers = new Map<number, () => void>();
  const calls = { menus: [] as { x: number; y: number; at?: number }[], dialogs: [] as string[], notes: [] as string[], shapes: [] as string[] };
  const host: GestureHost = {
    model: m,
    pane: () => m.state.panes[0],
    paneModel: () => m.paneModel(m.state.panes[0]),
    rect: () => rect,
    focus: () => {},
    capture: () => {},
    setShape: (s) => void calls.shapes.push(s),
    setTip: () => {},
    paneMenu: (x, y, at) => void calls.menus.push({ x, y, at }),
    annotationDialog: (id) => void calls.dialogs.push(`annotation ${id ?? "new"}`),
    axisDialog: (axis) => void calls.dialogs.push(`axis ${axis}`),
    notify: (text) => void calls.notes.push(text),
    vibrate: () => {},
    setTimer: (run) => {
      const id = timers.size + 1;
      timers.set(id, run);
      return id;
    },
    clearTimer: (id) => void timers.delete(id),
    now: () => clock,
  };
  const g = new PaneGestures(host);
  m.abort.subscribe(() => g.abort());
  const ev = (x: number, y: number, extra: Partial<PointerIn> = {}): PointerIn => ({ x, y, clientX: x + 100, clientY: y + 50, button: 0, id: 1, touch: false, shift: false, ctrl: false, alt: false, ...extra });
  const drag = (from: [number, number], to: [number, number], extra: Partial<PointerIn> = {}) => {
    g.down(ev(...from, extra));
    for (let i = 1; i <= 4; i++) g.move(ev(from[0] + ((to[0] - from[0]) * i) / 4, from[1] + ((to[1] - from[1]) * i) / 4, extra));
    g.up(ev(...to, extra));
  };
  const sc = () => paneScales(rect, m.paneModel(m.state.panes[0]));
  /** A data point's pixel position. */
  const px = (x: number, y: number): [number, number] => [sc().x.toPx(x), sc().y[0]!.toPx(y)];
  const fireTimers = () => {
    for (const [id, run] of [...timers]) {
      timers.delete(id);
      run();
    }
  };
  return { m, g, ev, drag, px, calls, fireTimers, tick: (ms: number) => (clock += ms), pane: () => m.state.panes[0] };
}

const LINE: Omit<Annotation, "id"> = { kind: "line", x1: 0.2, y1: -0.5, x2: 0.6, y2: 0.5, style: "dash", file: { style: "1", a: 0, b: 0 } };

function withLine(mode: ToolMode = "normal") {
  const h = harness();
  h.m.addAnnotation(h.pane().id, LINE);
  h.m.resetView(h.m.state);
  h.m.setMode(mode);
  return { ...h, note: () => h.pane().annotations[0] };
}

afterEach(() => settings.set(defaultSettings()));

describe("press, move and release", () => {
  it("zooms x to a dragged band, and a press that hardly moves only clicks", () => {
    const h = harness();
    h.drag([200, 100], [202, 101]);
    expect(h.m.state.x).toBeNull();
    h.drag([200, 100], [400, 102]);
    const x = h.m.paneModel(h.pane()).x;
    expect(x.max - x.min).toBeLessThan(0.4);
    expect(h.m.undoStack).toHaveLength(1);
  });

  it.each([
    ["Ctrl pans both ways", { ctrl: true }, true, true],
    ["Ctrl+Shift pans only x", { ctrl: true, shift: true }, true, false],
    ["Ctrl+Alt pans only y", { ctrl: true, alt: true }, false, true],
    ["the right button pans both ways", { button: 2 }, true, true],
  ] as const)("%s, as one undoable zoom step", (_name, mods, movesX, movesY) => {
    const h = harness();
    h.drag([300, 100], [360, 140], mods);
    expect(h.m.state.x !== null || h.pane().x !== null).toBe(movesX);
    expect(h.pane().y !== null).toBe(movesY);
    expect(h.m.undoStack).toHaveLength(1);
    expect(h.m.zoomStack).toHaveLength(1);
  });

  it("opens the pane menu on a right click without movement, offering the x under the pointer", () => {
    const h = harness();
    h.g.down(h.ev(401, 100, { button: 2 }));
    h.g.up(h.ev(401, 100, { button: 2 }));
    expect(h.calls.menus).toHaveLength(1);
    expect(h.calls.menus[0]).toMatchObject({ x: 501, y: 150 });
    expect(h.calls.menus[0].at).toBeCloseTo(0.5, 2);
    expect(h.m.undoStack).toHaveLength(0);
  });

  it("drags a cursor within 7 px of its line, and opens the axis dialog on a click below the plot", () => {
    const h = harness();
    h.m.placeCursor();
    const x0 = h.m.state.cursors[0]!.x;
    const [cx] = h.px(x0, 0);
    h.drag([cx + 6, 100], [cx + 106, 100]);
    expect(h.m.state.cursors[0]!.x).toBeGreaterThan(x0 + 0.1);
    expect(h.m.state.x).toBeNull();
    h.g.down(h.ev(300, 285));
    h.g.up(h.ev(300, 285));
    expect(h.calls.dialogs).toEqual(["axis x"]);
  });

  it("draws a line with the line tool; a drag shorter than 4 px adds nothing", () => {
    const h = harness("line");
    h.drag([200, 100], [202, 101], { shift: true });
    expect(h.pane().annotations).toHaveLength(0);
    h.drag([200, 100], [300, 150]);
    expect(h.pane().annotations.map((a) => [a.kind, a.style])).toEqual([["line", "solid"]]);
    expect(h.m.selected?.id).toBe(h.pane().annotations[0].id);
    expect(h.m.mode).toBe("normal");
  });

  it("zooms x with the wheel about the pointer", () => {
    const h = harness();
    expect(h.g.wheel({ x: 401, y: 100, deltaX: 0, deltaY: -300, deltaMode: 0, shift: false })).toBe(true);
    const x = h.m.paneModel(h.pane()).x;
    expect((x.min + x.max) / 2).toBeCloseTo(0.5, 1);
    expect(x.max - x.min).toBeLessThan(0.6);
    expect(h.g.wheel({ x: 5, y: 295, deltaX: 0, deltaY: 100, deltaMode: 0, shift: false })).toBe(false);
  });
});

describe("annotations", () => {
  const mid = (h: ReturnType<typeof withLine>) => h.px(0.4, 0);
  const endAt = (h: ReturnType<typeof withLine>) => h.px(0.6, 0.5);

  it.each([
    ["normal mode: the body moves both points", "normal" as ToolMode, "body", {}, "moved"],
    ["normal mode: an end point moves alone", "normal" as ToolMode, "end", {}, "stretched"],
    ["move mode: an end point moves the whole", "move" as ToolMode, "end", {}, "moved"],
    ["stretch mode: a press on the body takes the end point to the pointer", "stretch" as ToolMode, "body", {}, "pulled"],
    ["duplicate mode: a copy is dragged off", "duplicate" as ToolMode, "body", {}, "copied"],
    ["Alt in normal mode duplicates", "normal" as ToolMode, "body", { alt: true }, "copied"],
  ] as const)("%s", (_name, mode, where, mods, outcome) => {
    const h = withLine(mode);
    const from = where === "body" ? mid(h) : endAt(h);
    const before = h.note();
    h.drag(from, [from[0] + 65, from[1] + 26.4], mods);
    const notes = h.pane().annotations;
    const shifted = (a: Annotation) => [a.x1 - before.x1, a.x2 - before.x2].map((v) => Number(v.toFixed(6)));
    if (outcome === "copied") {
      expect(notes).toHaveLength(2);
      expect(notes[0]).toEqual(before);
      expect(shifted(notes[1])).toEqual([0.1, 0.1]);
      expect(notes[1].style).toBe("dash");
      expect(notes[1].file).toBeUndefined();
      expect(h.m.selected?.id).toBe(notes[1].id);
    } else {
      expect(notes).toHaveLength(1);
      expect(shifted(notes[0])).toEqual(outcome === "moved" ? [0.1, 0.1] : outcome === "pulled" ? [0, -0.1] : [0, 0.1]);
      expect(h.m.selected?.id).toBe(before.id);
    }
    expect(h.m.undoStack).toHaveLength(1);
    // Neither zoomed nor panned.
    expect(h.m.state.x).toBeNull();
    expect(h.m.mode).toBe("normal");
  });

  it("a click on an annotation selects it, and a click elsewhere in a tool mode clears it and ends the tool", () => {
    const h = withLine("move");
    h.g.down(h.ev(...mid(h)));
    h.g.up(h.ev(...mid(h)));
    expect(h.m.selected?.id).toBe(h.note().id);
    expect(h.m.undoStack).toHaveLength(0);
    h.g.down(h.ev(600, 40));
    h.g.up(h.ev(600, 40));
    expect(h.m.selected).toBeNull();
    expect(h.m.mode).toBe("normal");
  });

  it("a tool with Shift held stays for the next drag", () => {
    const h = withLine("move");
    h.drag(mid(h), [mid(h)[0] + 30, mid(h)[1]], { shift: true });
    expect(h.m.mode).toBe("move");
  });

  it("an abort puts a dragged annotation back, and a duplicate's copy goes", () => {
    for (const mode of ["normal", "duplicate"] as ToolMode[]) {
      const h = withLine(mode);
      const before = h.note();
      h.g.down(h.ev(...mid(h)));
      h.g.move(h.ev(mid(h)[0] + 50, mid(h)[1] + 20));
      expect(h.pane().annotations).not.toEqual([before]);
      h.m.escape();
      h.g.up(h.ev(mid(h)[0] + 50, mid(h)[1] + 20));
      expect(h.pane().annotations).toEqual([before]);
      expect(h.m.undoStack).toHaveLength(0);
    }
  });

  it("the line style tool opens the dialog of the annotation clicked, and a click beside one opens none; either ends the tool", () => {
    const h = withLine("lineStyle");
    h.g.down(h.ev(...mid(h)));
    h.g.up(h.ev(...mid(h)));
    expect(h.calls.dialogs).toEqual([`annotation ${h.note().id}`]);
    expect(h.m.mode).toBe("normal");
    h.m.setMode("lineStyle");
    h.g.down(h.ev(600, 40));
    h.g.up(h.ev(600, 40));
    expect(h.calls.dialogs).toHaveLength(1);
    expect(h.m.mode).toBe("normal");
    expect(h.pane().annotations).toHaveLength(1);
  });

  it.each([
    ["plain", {}, "off"],
    ["with Shift", { shift: true }, "off"],
    ["with tools that repeat", {}, "on"],
  ] as const)("the text tool opens one dialog and returns to normal mode (%s)", (_name, mods, repeat) => {
    settings.set({ ...defaultSettings(), repeatTools: repeat });
    const h = harness("text");
    h.g.down(h.ev(300, 100, mods));
    h.g.up(h.ev(300, 100, mods));
    expect(h.calls.dialogs).toEqual(["annotation new"]);
    expect(h.m.mode).toBe("normal");
    h.g.down(h.ev(320, 120));
    h.g.up(h.ev(320, 120));
    expect(h.calls.dialogs).toHaveLength(1);
  });

  it("the text tool on a plot without traces says why it places nothing", () => {
    const h = harness();
    h.m.removeTrace(h.pane().traces[0].id);
    h.m.setMode("text");
    h.g.down(h.ev(300, 100));
    h.g.up(h.ev(300, 100));
    expect([h.calls.dialogs, h.calls.notes, h.m.mode]).toEqual([[], ["Plot a trace first"], "normal"]);
  });

  it("the delete tool removes the annotation under the pointer", () => {
    const h = withLine("delete");
    h.g.down(h.ev(...mid(h)));
    h.g.up(h.ev(...mid(h)));
    expect(h.pane().annotations).toEqual([]);
    expect(h.m.selected).toBeNull();
  });

  it("hovering shows a resize pointer on a line's end, and a move pointer on its body and on a text", () => {
    const h = withLine();
    h.m.addAnnotation(h.pane().id, { kind: "text", x1: 0.8, y1: 0.5, x2: 0.8, y2: 0.5, style: "solid", text: "note" });
    const shapeAt = (p: [number, number]) => {
      h.g.move(h.ev(...p));
      return h.calls.shapes.at(-1);
    };
    expect([shapeAt(endAt(h)), shapeAt(mid(h)), shapeAt(h.px(0.8, 0.5)), shapeAt([600, 250])]).toEqual(["nwse-resize", "move", "move", "crosshair"]);
  });

  it("a double click on an annotation opens its dialog, elsewhere it zooms to fit", () => {
    const h = withLine();
    h.g.doubleClick({ x: mid(h)[0], y: mid(h)[1] });
    expect(h.calls.dialogs).toEqual([`annotation ${h.note().id}`]);
    h.m.zoomBox(h.pane().id, { min: 0.2, max: 0.4 });
    h.g.doubleClick({ x: 650, y: 40 });
    expect(h.m.state.x ?? h.pane().x).toBeNull();
  });
});

describe("touch", () => {
  const touch = { touch: true };

  it("a long press opens the pane menu and the release after it is swallowed", () => {
    const h = harness();
    h.g.down(h.ev(300, 100, touch));
    h.fireTimers();
    expect(h.calls.menus).toHaveLength(1);
    h.tick(100);
    h.g.up(h.ev(300, 100, touch));
    // Swallowed: no tap, so the next tap is not taken for the second of a double tap.
    h.tick(100);
    h.g.down(h.ev(300, 100, { ...touch, id: 2 }));
    h.g.up(h.ev(300, 100, { ...touch, id: 2 }));
    expect(h.m.state.x).toBeNull();
    expect(h.m.undoStack).toHaveLength(0);
  });

  it("a finger that moves more than 8 px pans and never opens the menu", () => {
    const h = harness();
    h.g.down(h.ev(300, 100, touch));
    h.g.move(h.ev(312, 100, touch));
    h.fireTimers();
    h.g.up(h.ev(340, 100, touch));
    expect(h.calls.menus).toHaveLength(0);
    expect(h.m.state.x ?? h.pane().x).not.toBeNull();
  });

  it("two fingers parting zoom x in about their centre as one coalesced step", () => {
    const h = harness();
    h.g.down(h.ev(300, 100, { ...touch, id: 1 }));
    h.g.down(h.ev(500, 100, { ...touch, id: 2 }));
    for (const d of [20, 40, 60]) h.g.move(h.ev(500 + d, 100, { ...touch, id: 2 }));
    h.g.up(h.ev(560, 100, { ...touch, id: 2 }));
    h.g.up(h.ev(300, 100, { ...touch, id: 1 }));
    const x = h.m.paneModel(h.pane()).x;
    expect(x.max - x.min).toBeLessThan(0.9);
    expect(h.m.undoStack).toHaveLength(1);
  });

  it("two taps within 320 ms and 28 px zoom to fit", () => {
    const h = harness();
    h.m.zoomBox(h.pane().id, { min: 0.2, max: 0.4 });
    for (const id of [1, 2]) {
      h.g.down(h.ev(300, 100, { ...touch, id }));
      h.g.up(h.ev(300, 100, { ...touch, id }));
      h.tick(150);
    }
    expect(h.m.state.x).toBeNull();
    expect(h.pane().x).toBeNull();
  });
});

describe("pointer shapes", () => {
  it.each([
    ["delete", "plot", null, false, "not-allowed"],
    ["text", "plot", null, false, "text"],
    ["line", "plot", null, false, "crosshair"],
    ["pan", "plot", null, false, "grab"],
    ["normal", "plot", { handle: 1 }, false, "nwse-resize"],
    ["move", "plot", { handle: 1 }, false, "move"],
    ["normal", "plot", { handle: null }, false, "move"],
    ["stretch", "plot", null, false, "default"],
    ["normal", "plot", null, true, "ew-resize"],
    ["normal", "plot", null, false, "crosshair"],
    ["normal", "none", null, false, "default"],
  ] as const)("%s over %s (annotation %j, cursor %s) is %s", (mode, region, note, onCursor, want) => {
    expect(pointerShape(mode, region, note as { handle: 0 | 1 | null } | null, onCursor, true, false, false)).toBe(want);
  });
});

