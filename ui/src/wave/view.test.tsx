import { act } from "react";
import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { WaveformDocument } from "./document";
import { popupStore } from "../dialogs/popup";
import { mount, type Mounted, unmountAfterEach } from "../testing/render";
import { plotColours } from "./colours";
import { waveModelOf } from "./commands";
import { drawPane, plotRect, vertexBuffer } from "./draw";
import type { DigitalTrace } from "../host/waveMessage";
import { WAVE_DEFAULTS, updateWaveSettings, waveSettings, type PlotThemeId } from "./settings";
import { defaultSettings, settings } from "../settings/settings";
import { WaveView } from "./WaveView";

const n = 200;
const t = Float64Array.from({ length: n }, (_, i) => i * 1e-6);

function stepped(): WaveformDocument {
  const run = (r: number) => ({ params: [["R", r]] as [string, number][], points: n, re: [t, t.map((v) => Math.sin(v * 1e5) * r)] });
  return new WaveformDocument(
    {
      path: "/s.raw",
      title: "* stepped",
      analysis: "tran",
      complex: false,
      variables: [{ name: "time", kind: "time" }, { name: "V(out)", kind: "voltage" }],
      logX: false,
      runs: [run(1000), run(2000), run(3000)],
      meta: {},
    },
    "/s.raw",
  );
}

let m: Mounted | null = null;
beforeEach(() => updateWaveSettings({ autoPlot: "labelled" }));
unmountAfterEach(() => {
  settings.set(defaultSettings());
  popupStore.set(null);
});

describe("waveform view", () => {
  it("shows the traces, the step key, and hides a step on click", () => {
    updateWaveSettings({ plotTheme: "app" });
    const doc = stepped();
    m = mount(<WaveView doc={doc} />);
    const legend = [...m.container.querySelectorAll(".wv-legend-item")].map((e) => e.getAttribute("data-trace"));
    expect(legend).toEqual(["V(out)"]);
    const keys = [...m.container.querySelectorAll<HTMLButtonElement>(".wv-stepkey-item")];
    expect(keys.map((k) => k.textContent)).toEqual(["R=1k", "R=2k", "R=3k"]);
    act(() => keys[1].click());
    expect(waveModelOf(doc).state.steps).toEqual([0, 2]);
    expect(m.container.querySelectorAll(".wv-stepkey-item.off").length).toBe(1);
  });

  it("removes a trace with its button, and undo brings it back", () => {
    const doc = stepped();
    m = mount(<WaveView doc={doc} />);
    act(() => m!.container.querySelector<HTMLButtonElement>(".wv-legend-x")!.click());
    expect(m.container.querySelector(".wv-empty")!.textContent).toContain("No traces yet: add some to plot them");
    act(() => waveModelOf(doc).undo());
    expect(m.container.querySelectorAll(".wv-legend-item").length).toBe(1);
  });

  it("opens the trace menu on a right click of its name", () => {
    const doc = stepped();
    m = mount(<WaveView doc={doc} />);
    const name = m.container.querySelector(".wv-legend-name")!;
    act(() => {
      name.dispatchEvent(new MouseEvent("contextmenu", { bubbles: true, clientX: 5, clientY: 5 }));
    });
    const labels = (popupStore.get()?.entries ?? []).map((e) => ("label" in e ? e.label : "-"));
    expect(labels).toEqual(["Edit Expression…", "Colour", "Attach Cursor", "Move to Pane", "Integrate (Average, RMS)", "Highlight in Schematic", "FFT of This Trace…", "-", "Delete"]);
  });
});

/** A 2-D context that accepts every call, measuring text by its length. */
function fakeContext(): CanvasRenderingContext2D {
  const calls = { strokes: 0, texts: [] as string[] };
  return new Proxy(
    {},
    {
      get: (_t, prop) => {
        if (prop === "measureText") return (s: string) => ({ width: s.length * 7 });
        if (prop === "stroke") return () => void calls.strokes++;
        if (prop === "fillText") return (t: string) => void calls.texts.push(t);
        if (prop === "__calls") return calls;
        return () => undefined;
      },
      set: () => true,
    },
  ) as unknown as CanvasRenderingContext2D;
}

describe("pane drawing", () => {
  const themes: PlotThemeId[] = ["app", "classic", "publication"];
  it.each(themes)("paints stepped, logic and AC panes in the %s style without failing", (theme) => {
    const colours = plotColours(theme, WAVE_DEFAULTS);
    const doc = stepped();
    const model = waveModelOf(doc);
    model.resetView({ ...model.state, annotateSteps: true });
    const pm = model.paneModel(model.state.panes[0]);
    const rect = plotRect(600, 300, 2, !!pm.axes[1], true, colours.style, [pm]);
    const ctx = fakeContext();
    const opts = { ds: model.ds, colors: colours, grid: true, markPoints: true, xLabels: true, activeTrace: null, hoverRun: 1, hoverTrace: pm.lines[0].trace.id, box: { x0: 1, y0: 1, x1: 50, y1: 50 }, stepLegend: ["a", "b", "c"], traceWidth: 1.25, buffers: [vertexBuffer()] };
    // Cursor 1 reads a point at its x, cursor 2 is an X–Y cursor with a point of its own.
    const cursors = [
      { x: pm.x.min + (pm.x.max - pm.x.min) / 3, index: 0 as const, points: [{ x: null, y: 0.5, axis: 0 as const }] },
      { x: null, index: 1 as const, points: [{ x: pm.x.max, y: 0.2, axis: 0 as const }] },
    ];
    const texts = (c: CanvasRenderingContext2D) => (c as unknown as { __calls: { strokes: number; texts: string[] } }).__calls;
    const bare = fakeContext();
    drawPane(bare, rect, pm, model.cache, opts);
    drawPane(ctx, rect, pm, model.cache, { ...opts, cursors });
    expect(texts(ctx).strokes).toBeGreaterThan(3);
    // Each cursor's marker names it once, beside the point it reads.
    expect(texts(ctx).texts.slice(texts(bare).texts.length)).toEqual(["1", "2"]);

    const bit: DigitalTrace = { name: "D(q)", width: 1, bits: [], t: Float64Array.from([0, 5e-5, 1e-4]), a: BigUint64Array.from([0n, 1n, 1n]), b: BigUint64Array.from([0n, 0n, 1n]) };
    const bus: DigitalTrace = { name: "D(bus)", width: 8, bits: [], t: Float64Array.from([0, 5e-5]), a: BigUint64Array.from([0x12n, 0n]), b: BigUint64Array.from([0n, 0xffn]) };
    const ddoc = stepped();
    ddoc.data.runs = ddoc.data.runs.slice(0, 1);
    ddoc.data.runs[0].digital = [bit, bus];
    const dm = waveModelOf(ddoc);
    const errors = dm.addTraces(["D(q)", "D(bus)"]);
    expect(errors).toEqual([]);
    const logicPane = dm.state.panes.find((p) => p.traces.some((x) => x.name === "D(q)"))!;
    const lpm = dm.paneModel(logicPane);
    expect(lpm.logic?.map((x) => x.name)).toEqual(["D(q)", "D(bus)"]);
    drawPane(fakeContext(), plotRect(600, 300, 1, false, true, colours.style), lpm, dm.cache, { ...opts, ds: dm.ds, hoverRun: null, hoverTrace: null });
  });
});

describe("pane input in the page", () => {
  const sizes = { clientWidth: 800, clientHeight: 300 };
  const saved = Object.fromEntries(Object.keys(sizes).map((k) => [k, Object.getOwnPropertyDescriptor(HTMLElement.prototype, k)]));
  beforeEach(() => {
    for (const [k, v] of Object.entries(sizes)) Object.defineProperty(HTMLElement.prototype, k, { configurable: true, get: () => v });
  });
  afterEach(() => {
    for (const [k, d] of Object.entries(saved)) if (d) Object.defineProperty(HTMLElement.prototype, k, d);
  });

  // jsdom has no PointerEvent: a mouse event carrying the pointer fields serves.
  const pointer = (type: string, x: number, y: number, button: number) => {
    const e = new MouseEvent(type, { bubbles: true, cancelable: true, clientX: x, clientY: y, button });
    Object.defineProperties(e, { pointerId: { value: 1 }, pointerType: { value: "mouse" }, isPrimary: { value: true } });
    return e;
  };

  it("zooms x with the wheel, pans with a right drag, and undo restores the range", () => {
    const doc = stepped();
    m = mount(<WaveView doc={doc} />);
    const model = waveModelOf(doc);
    const canvas = m.container.querySelector<HTMLCanvasElement>(".wv-canvas")!;
    act(() => {
      canvas.dispatchEvent(new WheelEvent("wheel", { bubbles: true, cancelable: true, clientX: 400, clientY: 100, deltaY: -200 }));
    });
    const zoomed = model.state.x!;
    expect(zoomed.max - zoomed.min).toBeLessThan(199e-6);
    act(() => {
      canvas.dispatchEvent(pointer("pointerdown", 400, 100, 2));
      canvas.dispatchEvent(pointer("pointermove", 450, 100, 2));
      canvas.dispatchEvent(pointer("pointerup", 450, 100, 2));
    });
    expect(model.state.x!.min).toBeLessThan(zoomed.min);
    expect(model.undoStack.length).toBe(2);
    act(() => model.undo());
    expect(model.state.x).toEqual(zoomed);
    act(() => model.undo());
    expect(model.state.x).toBeNull();
  });

  it("puts a pan back where it started when Escape aborts it", () => {
    const doc = stepped();
    m = mount(<WaveView doc={doc} />);
    const model = waveModelOf(doc);
    const canvas = m.container.querySelector<HTMLCanvasElement>(".wv-canvas")!;
    act(() => {
      canvas.dispatchEvent(pointer("pointerdown", 400, 100, 1));
      canvas.dispatchEvent(pointer("pointermove", 480, 100, 1));
    });
    expect(model.state.x).not.toBeNull();
    act(() => model.escape());
    expect(model.state.x).toBeNull();
    act(() => {
      canvas.dispatchEvent(pointer("pointerup", 480, 100, 1));
    });
    expect(model.undoStack).toEqual([]);
  });

  it("marks the extremes while the Min/Max tool drags, then puts the cursors on them; a click takes the visible range", () => {
    const doc = stepped();
    m = mount(<WaveView doc={doc} />);
    const model = waveModelOf(doc);
    const canvas = m.container.querySelector<HTMLCanvasElement>(".wv-canvas")!;
    act(() => model.setMode("minmax"));
    act(() => {
      canvas.dispatchEvent(pointer("pointerdown", 200, 50, 0));
      canvas.dispatchEvent(pointer("pointermove", 400, 60, 0));
    });
    expect(model.overlay?.marks?.map((k) => k.label)).toEqual(["min", "max"]);
    act(() => {
      canvas.dispatchEvent(pointer("pointerup", 400, 60, 0));
    });
    expect(model.overlay).toBeNull();
    // Cursor 1 reads the smallest value of the range, cursor 2 the largest.
    const [r1, r2] = model.cursorReadings();
    expect(r1!.values[0].value).toBeLessThan(r2!.values[0].value);
    expect(model.mode).toBe("normal");
    act(() => model.clearCursors());
    act(() => model.setMode("minmax"));
    act(() => {
      canvas.dispatchEvent(pointer("pointerdown", 300, 50, 0));
      canvas.dispatchEvent(pointer("pointerup", 300, 50, 0));
    });
    expect(model.state.cursors.every((c) => c !== null)).toBe(true);
  });

  it("zooms to a dragged band and opens the pane menu on a right click", () => {
    const doc = stepped();
    m = mount(<WaveView doc={doc} />);
    const model = waveModelOf(doc);
    const canvas = m.container.querySelector<HTMLCanvasElement>(".wv-canvas")!;
    act(() => {
      canvas.dispatchEvent(pointer("pointerdown", 200, 50, 0));
      canvas.dispatchEvent(pointer("pointermove", 300, 52, 0));
      canvas.dispatchEvent(pointer("pointerup", 300, 52, 0));
    });
    expect(model.state.x).not.toBeNull();
    expect(model.state.panes[0].y).toBeNull();
    act(() => {
      canvas.dispatchEvent(pointer("pointerdown", 200, 50, 2));
      canvas.dispatchEvent(pointer("pointerup", 200, 50, 2));
    });
    const labels = (popupStore.get()?.entries ?? []).map((e) => ("label" in e && e.label) || ("command" in e && e.command) || "-");
    expect(labels.slice(0, 4)).toEqual(["wave.addTrace", "Autorange Y", "Zoom", "Panes"]);
  });

  it("docks the readout as a rail whose steppers change a cursor's step and whose handle resets its width", () => {
    const doc = stepped();
    m = mount(<WaveView doc={doc} />);
    const model = waveModelOf(doc);
    act(() => model.placeCursor());
    expect(m.container.querySelector(".wv-rail .wv-readout")).not.toBeNull();
    const next = m.container.querySelector<HTMLButtonElement>("button[aria-label='Next step']")!;
    expect(next.parentElement!.title).toBe("Run 1 of 3");
    act(() => next.click());
    expect(model.state.cursors[0]!.run).toBe(1);
    act(() => updateWaveSettings({ readoutWidth: 400 }));
    act(() => m!.container.querySelector(".wv-rail-handle")!.dispatchEvent(new MouseEvent("dblclick", { bubbles: true })));
    expect(waveSettings().readoutWidth).toBe(256);
  });

  it("shows the readout with both cursors and clears it", () => {
    updateWaveSettings({ plotTheme: "app" });
    const doc = stepped();
    m = mount(<WaveView doc={doc} />);
    const model = waveModelOf(doc);
    expect(m.container.querySelector(".wv-readout")).toBeNull();
    act(() => {
      model.placeCursor();
      model.placeCursor();
    });
    const titles = [...m.container.querySelectorAll(".wv-readout-group-title")].map((r) => r.textContent);
    expect(titles.map((t) => t!.replace(/‹.*›/, ""))).toEqual(["Cursor 1", "Cursor 2", "2 − 1"]);
    const clear = [...m.container.querySelectorAll(".wv-readout button")].find((b) => b.textContent === "Clear cursors") as HTMLButtonElement;
    act(() => clear.click());
    expect(m.container.querySelector(".wv-readout")).toBeNull();
  });
});
