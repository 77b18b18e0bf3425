import { act } from "react";
import { afterEach, describe, expect, it } from "vitest";
import { WaveformDocument } from "./document";
import { defaultSettings, settings } from "../settings/settings";
import { mount, type Mounted } from "../testing/render";
import { waveModelOf } from "./commands";
import { updateWaveSettings } from "./settings";
import { WaveView } from "./WaveView";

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
afterEach(() => {
  m?.unmount();
  m = null;
  settings.set(defaultSettings());
});

const groups = (root: HTMLElement) =>
  [...root.querySelectorAll<HTMLElement>(".wv-classic-group")].map((g) => ({
    title: g.querySelector(".wv-classic-title")!.textContent,
    trace: g.querySelector(".wv-classic-name")?.textContent ?? null,
    fields: [...g.querySelectorAll("tr")].map((tr) => [...tr.children].map((c) => c.textContent)),
  }));

describe("the readout in the window", () => {
  it("takes the Classic look: cursor groups, Horz and Vert fields to 6 digits, and N/A where a difference has no meaning", () => {
    updateWaveSettings({ plotTheme: "classic" });
    const d = doc();
    const model = waveModelOf(d);
    model.addTraces(["V(out)", "I(R1)"]);
    m = mount(<WaveView doc={d} />);
    const [v, i] = model.state.panes[0].traces;
    act(() => {
      model.attachCursor(v.id, 0);
      model.attachCursor(i.id, 1);
    });
    const g = groups(m.container);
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
    expect(m.container.querySelector(".wv-readout table thead")).toBeNull();
  });

  it.each([
    ["app", "2 − 1"],
    ["publication", "Δ (2 − 1)"],
  ] as const)("keeps the table of the %s look, its difference titled %j, the trace named once in the head", (theme, delta) => {
    updateWaveSettings({ plotTheme: theme });
    const d = doc();
    const model = waveModelOf(d);
    model.addTraces(["V(out)"]);
    m = mount(<WaveView doc={d} />);
    act(() => {
      model.placeCursor();
      model.placeCursor();
    });
    expect(m.container.querySelector(".wv-readout-classic")).toBeNull();
    expect([...m.container.querySelectorAll(".wv-readout thead th")].map((e) => e.textContent)).toEqual(["", "1", "2", delta]);
    expect(m.container.querySelector(".wv-readout-head-trace")!.textContent).toBe("V(out)");
    expect([...m.container.querySelectorAll(".wv-readout-trace")].map((e) => e.textContent)).toEqual(["1 ", "2 "]);
    expect(m.container.querySelectorAll(".wv-readout-swatch").length).toBe(theme === "publication" ? 2 : 0);
  });
});
