import { act } from "react";
import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { ModalHost, modalStack } from "../dialogs/modal";
import { flush, mount, type Mounted } from "../testing/render";
import type { EngineCall } from "./fft";
import { traceUnit } from "./data";
import { completions, openAddTraces } from "./AddTracesDialog";
import { openFftDialog } from "./FftDialog";
import { WaveModel } from "./model";
import { waveData } from "./testData";

const n = 101;
const t = Float64Array.from({ length: n }, (_, i) => i / 100);
const data = () =>
  waveData({
    path: "/a.raw",
    variables: [
      { name: "time", kind: "time" },
      { name: "V(out)", kind: "voltage" },
      { name: "I(R1)", kind: "device_current" },
    ],
    runs: [{ params: [], points: n, re: [t, t.map((v) => Math.sin(10 * v)), t.map((v) => v * 1e-3)] }],
  });

function withTrace(): { m: WaveModel; id: string } {
  const m = new WaveModel(data());
  m.addTraces(["V(out)"]);
  return { m, id: m.state.panes[0].traces[0].id };
}

describe("editing a plot from the dialogs", () => {
  it("edits a trace's expression: empty and unknown texts are refused, a variable takes its own name", () => {
    const { m, id } = withTrace();
    expect(m.editTrace(id, "  ")).toBe("Enter an expression");
    expect(m.editTrace(id, "V(nowhere)")).toMatch(/nowhere/i);
    expect(m.state.panes[0].traces[0].name).toBe("V(out)");
    expect(m.editTrace(id, "i(r1)", 3)).toBeUndefined();
    expect(m.state.panes[0].traces[0]).toMatchObject({ name: "I(R1)", color: 3 });
    expect(m.editTrace(id, "V(out)*I(R1)", undefined, "#123456")).toBeUndefined();
    expect(m.state.panes[0].traces[0]).toMatchObject({ name: "V(out)*I(R1)", rgb: "#123456" });
  });

  it("attaches cursors at 35 % and 65 % of the range and takes them off again", () => {
    const { m, id } = withTrace();
    m.attachCursor(id, "both");
    expect(m.state.cursors.map((c) => c?.x)).toEqual([0.35, 0.65]);
    expect(m.attachment(id)).toBe("both");
    m.attachCursor(id, "none");
    expect(m.state.cursors).toEqual([null, null]);
    m.attachCursor(id, 1);
    expect(m.attachment(id)).toBe(1);
    expect(m.activeCursor).toBe(1);
  });

  it("sets all limits of a pane in one undoable zoom step", () => {
    const { m } = withTrace();
    const depth = m.undoStack.length;
    m.setLimits(m.state.activePane, { min: 0.2, max: 0.4 }, { min: -2, max: 2 }, null);
    expect(m.undoStack.length).toBe(depth + 1);
    expect(m.paneModel(m.state.panes[0]).x).toEqual({ min: 0.2, max: 0.4 });
    expect(m.state.panes[0].y).toEqual({ min: -2, max: 2 });
    m.undo();
    expect(m.state.panes[0].y).toBeNull();
  });

  it("refuses an x quantity that does not resolve and resets the cursors for one that does", () => {
    const { m, id } = withTrace();
    m.attachCursor(id, "both");
    expect(m.setXAxis({ expr: "V(nowhere)" })).toMatch(/nowhere/i);
    expect(m.setXAxis({ expr: "I(R1)" })).toBeUndefined();
    expect(m.state.xExpr).toBe("I(R1)");
    expect(m.state.cursors).toEqual([null, null]);
    expect(m.setXAxis({ expr: "time" })).toBeUndefined();
    expect(m.state.xExpr).toBeNull();
  });

  it("gives every trace the palette in order and drops custom colours", () => {
    const m = new WaveModel(data());
    m.addTraces(["V(out)", "I(R1)"]);
    m.editTrace(m.state.panes[0].traces[0].id, "V(out)", 7, "#abcdef");
    m.resetColors();
    expect(m.state.panes[0].traces.map((x) => [x.color, x.rgb])).toEqual([
      [0, undefined],
      [1, undefined],
    ]);
  });

  it("works out an expression's unit without adding its column, and names an unknown one", () => {
    const ds = data();
    const before = ds.variables.length;
    expect(traceUnit(ds, "V(out)*I(R1)")).toBe("W");
    expect(traceUnit(ds, "v(out)")).toBe("V");
    expect(traceUnit(ds, "V(load)")).toBe("");
    expect(ds.variables.length).toBe(before);
  });

  it("completes the word before the caret with variables, then functions", () => {
    const ds = data();
    expect(completions(ds, "V(o", 3).items).toEqual(["V(out)"]);
    expect(completions(ds, "2*ou", 4).items).toEqual(["V(out)"]);
    expect(completions(ds, "ab", 2).items).toContain("abs(");
    expect(completions(ds, "V(out)", 6).items).toEqual([]);
  });
});

describe("the dialogs in the page", () => {
  let host: Mounted;
  beforeEach(() => {
    host = mount(<ModalHost />);
  });
  afterEach(() => {
    act(() => modalStack.set([]));
    host.unmount();
  });
  const input = (el: HTMLInputElement, value: string) =>
    act(() => {
      Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value")!.set!.call(el, value);
      el.dispatchEvent(new Event("input", { bubbles: true }));
    });
  const button = (label: string) => [...document.querySelectorAll<HTMLButtonElement>(".vm-dialog button")].find((b) => b.textContent === label)!;

  it("adds V(a) / V(b) as one trace and two names as two", async () => {
    const m = new WaveModel(data());
    act(() => void openAddTraces(m));
    input(document.querySelector<HTMLInputElement>(".wv-expr")!, "V(out) / I(R1)");
    act(() => button("Add").click());
    expect(m.state.panes[0].traces.map((x) => x.name)).toEqual(["V(out) / I(R1)"]);
    act(() => void openAddTraces(m));
    input(document.querySelector<HTMLInputElement>(".wv-expr")!, "v(out)  I(R1)");
    expect(document.querySelector(".wv-expr-units")!.textContent).toBe("v(out) → VI(R1) → A");
    act(() => button("Add").click());
    expect(m.state.panes.flatMap((p) => p.traces.map((x) => x.name))).toEqual(["V(out) / I(R1)", "V(out)", "I(R1)"]);
  });

  it("keeps the FFT dialog open with the engine's refusal, and the point count's range", async () => {
    const m = new WaveModel(data());
    m.addTraces(["V(out)"]);
    const call: EngineCall = async <T,>(cmd: string): Promise<T> => {
      if (cmd === "wave_windows") return [{ id: "none", param: null }] as T;
      if (cmd === "wave_window") return [] as T;
      throw new Error("number of points 99 is out of range");
    };
    let result: unknown = "open";
    act(() => void openFftDialog(m, undefined, call).then((r) => (result = r)));
    await flush();
    const points = [...document.querySelectorAll<HTMLLabelElement>(".wv-fft .vm-field")].find((l) => l.textContent?.startsWith("Number of points"))!.querySelector("input")!;
    input(points, "15");
    act(() => button("OK").click());
    expect(document.querySelector(".wv-fft .wv-dialog-error")!.textContent).toBe("Number of points: 16 … 16777216");
    input(points, "1024");
    await act(async () => button("OK").click());
    await flush();
    expect(document.querySelector(".wv-fft .wv-dialog-error")!.textContent).toBe("number of points 99 is out of range");
    expect(result).toBe("open");
    act(() => button("Cancel").click());
    await flush();
    expect(result).toBeNull();
  });
});
