import { act } from "react";
import { describe, expect, it } from "vitest";
import { WaveformDocument } from "./document";
import { defaultSettings, settings } from "../settings/settings";
import { mount, type Mounted, unmountAfterEach } from "../testing/render";
import { waveModelOf } from "./commands";
import { updateWaveSettings } from "./settings";
import { WaveView } from "./WaveView";
import { toasts } from "../dialogs/toasts";

const n = 200;
const t = Float64Array.from({ length: n }, (_, i) => i * 1e-6);

function doc(): WaveformDocument {
  return new WaveformDocument(
    {
      path: "/r.raw",
      title: "* readout",
      analysis: "tran",
      complex: false,
      variables: [{ name: "time", kind: "time" }, { name: "V(out)", kind: "voltage" }, { name: "I(R1)", kind: "device_current" }],
      logX: false,
      runs: [{ params: [], points: n, re: [t, t.map((v) => -1.234567 + v * 1e3), t.map((v) => v * 2)] }],
      meta: {},
    },
    "/r.raw",
  );
}

let m: Mounted | null = null;
unmountAfterEach(() => {
  settings.set(defaultSettings());
});

const groups = (root: HTMLElement) =>
  [...root.querySelectorAll<HTMLElement>(".wv-readout-group")].map((g) => ({
    title: g.querySelector(".wv-readout-group-title")!.textContent,
    trace: g.querySelector(".wv-readout-name")?.textContent ?? null,
    fields: [...g.querySelectorAll("tr")].map((tr) => [...tr.children].map((c) => c.textContent)),
  }));

/** The view in a plot style with cursor 1 on V(out) and cursor 2 on I(R1). */
function cursorsOnTwoTraces(theme: "classic" | "app" | "publication"): HTMLElement {
  updateWaveSettings({ plotTheme: theme });
  const d = doc();
  const model = waveModelOf(d);
  model.addTraces(["V(out)", "I(R1)"]);
  m = mount(<WaveView doc={d} />);
  const [v, i] = model.state.panes[0].traces;
  act(() => {
    model.attachCursor(v.id, 0);
    model.attachCursor(i.id, 1);
  });
  return m.container;
}

describe("the readout in the window", () => {
  it("takes the Classic look: cursor groups, Horz and Vert fields to 6 digits, and N/A where a difference has no meaning", () => {
    const g = groups(cursorsOnTwoTraces("classic"));
    expect(g.map((x) => x.title)).toEqual(["Cursor 1", "Cursor 2", "Diff (Cursor2 − Cursor1)"]);
    expect(g.map((x) => x.trace)).toEqual(["V(out)", "I(R1)", null]);
    // The first field alone, the rest in pairs; the value with an ASCII minus.
    expect(g[0].fields[0]).toEqual(["Horz:", "69.65\u2009µs"]);
    expect(g[0].fields[1][0]).toBe("Vert:");
    expect(g[0].fields[1][1]).toBe("-1.16492\u2009V");
    // Volts and amperes do not subtract.
    const diff = Object.fromEntries(g[2].fields.flatMap((r) => [[r[0], r[1]], ...(r.length > 2 ? [[r[2], r[3]]] : [])]));
    expect(diff["Vert:"]).toBe("--  N/A  --");
    expect(diff["Freq:"]).toMatch(/Hz$/);
    expect(diff["Slope:"]).toBe("--  N/A  --");
  });

  it.each([
    ["app", "2 − 1"],
    ["publication", "Δ (2 − 1)"],
  ] as const)("takes the %s look: cursor groups and their difference titled %j, the one trace named in the head, a value copied by a click", async (theme, delta) => {
    updateWaveSettings({ plotTheme: theme });
    const d = doc();
    const model = waveModelOf(d);
    model.addTraces(["V(out)"]);
    m = mount(<WaveView doc={d} />);
    act(() => {
      model.placeCursor();
      model.placeCursor();
    });
    expect(m.container.querySelector(`.wv-readout-groups.${theme}`)).not.toBeNull();
    const g = groups(m.container);
    expect(g.map((x) => x.title)).toEqual(["Cursor 1", "Cursor 2", delta]);
    // Both read V(out): the head names it once and the groups leave it out.
    expect(g.map((x) => x.trace)).toEqual([null, null, null]);
    expect(m.container.querySelector(".wv-readout-head-trace")!.textContent).toBe("V(out)");
    expect(g[0].fields.map((f) => f[0])).toEqual(["Time", "Value"]);
    expect(g[2].fields.map((f) => f[0])).toEqual(["Time", "Value", "1/Δt", "Slope"]);
    expect(g[2].fields[3][1]).toMatch(/V\/s$/);
    expect(m.container.querySelectorAll(".wv-cursor-tag").length).toBe(theme === "app" ? 2 : 0);
    const written: string[] = [];
    Object.defineProperty(navigator, "clipboard", { configurable: true, value: { writeText: async (t: string) => void written.push(t) } });
    const value = m.container.querySelectorAll<HTMLElement>(".wv-readout-group")[0].querySelectorAll<HTMLElement>("td")[1];
    await act(async () => value.click());
    expect(written).toEqual([value.textContent!.replace(/\u2009/g, " ")]);
    expect(toasts.get().map((t) => t.message)).toContain("Value copied");
  });

  it("draws the trace's line with its dash in the Publication look when the cursors read different traces", () => {
    expect(groups(cursorsOnTwoTraces("publication")).map((x) => x.trace)).toEqual(["V(out)", "I(R1)", null]);
    expect(m!.container.querySelectorAll(".wv-readout-swatch line").length).toBe(2);
    expect(m!.container.querySelector(".wv-readout-head-trace")).toBeNull();
  });
});
