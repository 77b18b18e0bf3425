import { describe, expect, it, vi } from "vitest";
import { SeriesCache } from "./data";
import { WaveModel } from "./model";
import type { WaveDataset } from "../host/waveMessage";
import { applyPlotFile, applyPlotSettings, buildPlotSettings, defaultPlotFile, mergePlotSettings, rawNumber, savePlotFile, type PltDocument, type PltProp } from "./plt";
import { col, waveData } from "./testData";
import { newViewState, type ViewState } from "./viewState";

function tran(): WaveDataset {
  const t = Float64Array.from({ length: 101 }, (_, i) => i / 1000);
  return waveData({
    variables: [{ name: "time", kind: "time" }, { name: "V(in)", kind: "voltage" }, { name: "V(out)", kind: "voltage" }, { name: "I(R1)", kind: "device_current" }],
    runs: [{ params: [], points: 101, re: [t, t.map((v) => 5 * v * 10), t.map(() => 2), t.map(() => 1e-3)] }],
  });
}

const p = (key: string, value: PltProp["value"], raw: string): PltProp => ({ key, value, raw });
// As the engine sends a file written by the other program, raw lines included.
function tranDoc(): PltDocument {
  return {
    sections: [
      {
        name: " transient analysis ",
        header_raw: "[Transient Analysis]\n",
        open_raw: "{\n",
        close_raw: "}\n",
        props: [p("Npanes", { kind: "int", value: 1 }, "   Npanes: 1\n")],
        panes: [
          {
            open_raw: "   {\n",
            close_raw: "   }\n",
            props: [
              p("traces", { kind: "traces", value: [{ id: 524290, axis: 0, expr: "V(out)" }, { id: 524289, axis: 0, expr: "V(in)" }] }, '      traces: 2 {524290,0,"V(out)"} {524289,0,"V(in)"}\n'),
              p("X", { kind: "axis", value: { prefix: "m", flag: 0, lo: 0, step: 0.01, hi: 0.1 } }, "      X: ('m',0,0,0.01,0.1)\n"),
              p("Y[0]", { kind: "axis", value: { prefix: " ", flag: 1, lo: 0, step: 0.5, hi: 5.5 } }, "      Y[0]: (' ',1,0,0.5,5.5)\n"),
              p("Y[1]", { kind: "axis", value: { prefix: "_", flag: 0, lo: 1e308, step: 0, hi: -1e308 } }, "      Y[1]: ('_',0,1e+308,0,-1e+308)\n"),
              p("Volts", { kind: "unitaxis", value: { unit: null, axis: { prefix: " ", a: 0, b: 0, c: 1, lo: 0, step: 0.5, hi: 5.5 } } }, "      Volts: (' ',0,0,1,0,0.5,5.5)\n"),
              p("Log", { kind: "ints", value: [0, 0, 0] }, "      Log: 0 0 0\n"),
              p("GridStyle", { kind: "int", value: 1 }, "      GridStyle: 1\n"),
              p("Text", { kind: "label", value: { style: "\"Left\"", a: 2, pos: [0.05, 1], text: "a\\nb" } }, '      Text: "Left" 2 (0.05,1) ;a\\nb\n'),
            ],
          },
        ],
      },
      { name: "AC Analysis", props: [], panes: [] },
    ],
  };
}

describe("plot settings mapping", () => {
  it("maps an unchanged file to the view and back to the same document", () => {
    const ds = tran();
    const doc = tranDoc();
    const applied = applyPlotSettings(newViewState(), doc, ds)!;
    expect(applied.missing).toEqual([]);
    const s = applied.state;
    expect(s.panes[0].traces.map((t) => [t.name, t.color])).toEqual([["V(out)", 0], ["V(in)", 1]]);
    expect(s.panes[0].y).toEqual({ min: 0, max: 5.5 });
    expect(s.panes[0].annotations[0]).toMatchObject({ kind: "text", text: "a\nb" });
    expect(mergePlotSettings(s, ds, new SeriesCache(ds), doc)).toEqual(doc);
  });

  it("replaces only the props the view changed, keeping the rest as read", () => {
    const ds = tran();
    const doc = tranDoc();
    const s = applyPlotSettings(newViewState(), doc, ds)!.state;
    const changed: ViewState = { ...s, grid: false };
    const out = mergePlotSettings(changed, ds, new SeriesCache(ds), doc);
    const before = doc.sections[0].panes[0].props;
    const after = out.sections[0].panes[0].props;
    expect(after.map((x) => x.key)).toEqual(before.map((x) => x.key));
    after.forEach((x, i) => (x.key === "GridStyle" ? expect(x).toEqual({ key: "GridStyle", value: { kind: "int", value: 0 } }) : expect(x).toBe(before[i])));
    expect(out.sections[1]).toBe(doc.sections[1]);
  });

  it("writes a trace on a computed expression with code 0 and current codes by name", () => {
    const ds = tran();
    let s = applyPlotSettings(newViewState(), tranDoc(), ds)!.state;
    s = { ...s, panes: [{ ...s.panes[0], traces: [...s.panes[0].traces, { id: "x", name: "V(out)*2", color: 2 }, { id: "y", name: "I(R1)", color: 3 }] }] };
    const tr = buildPlotSettings(s, ds, new SeriesCache(ds)).panes[0].props[0].value.value as { id: number }[];
    expect(tr.map((t) => t.id)).toEqual([524290, 524289, 0, 34603011]);
  });

  it("opens an AC file with Log 0 2 0 in dB and writes the magnitudes back", () => {
    const f = Float64Array.from({ length: 31 }, (_, i) => 10 ** (i / 10));
    const ds = waveData({ analysis: "ac", complex: true, logX: true, variables: [{ name: "frequency", kind: "frequency" }, { name: "V(o)", kind: "voltage" }], runs: [{ params: [], points: 31, re: [f, f.map(() => 1)], im: [new Float64Array(31), new Float64Array(31)] }] });
    const doc: PltDocument = { sections: [{ name: "AC Analysis", props: [], panes: [{ props: [{ key: "traces", value: { kind: "traces", value: [{ id: 524289, axis: 0, expr: "V(o)" }] } }, { key: "Y[0]", value: { kind: "axis", value: { prefix: " ", flag: 1, lo: 0.001, step: 0, hi: 10 } } }, { key: "Log", value: { kind: "ints", value: [1, 2, 0] } }] }] }] };
    const s = applyPlotSettings(newViewState(), doc, ds)!.state;
    expect(s.panes[0].yScale).toBe("db");
    expect(s.panes[0].y!.min).toBeCloseTo(-60, 12);
    expect(s.panes[0].y!.max).toBeCloseTo(20, 12);
    const y0 = buildPlotSettings(s, ds, new SeriesCache(ds)).panes[0].props.find((x) => x.key === "Y[0]")!.value.value as { lo: number; hi: number };
    expect(y0.lo).toBeCloseTo(0.001, 15);
    expect(y0.hi).toBeCloseTo(10, 12);
  });

  it("reads colours, radixes, missing traces and refuses files without a usable section", () => {
    const ds = tran();
    const doc: PltDocument = { sections: [{ name: "Transient Analysis", props: [], panes: [{ props: [{ key: "traces", value: { kind: "traces", value: [{ id: 0, axis: 0, expr: "V(in)" }, { id: 0, axis: 0, expr: "" }, { id: 0, axis: 0, expr: "V(out)" }, { id: 0, axis: 0, expr: "V(gone)" }, { id: 0, axis: 0, expr: "v(IN)" }] } }, { key: "TraceColors", value: { kind: "raw", value: "#ff0000 - 13" } }, { key: "TraceRadix", value: { kind: "raw", value: "- - bin" } }] }] }] };
    const a = applyPlotSettings(newViewState(), doc, ds)!;
    expect(a.missing).toEqual(["V(gone)"]);
    expect(a.state.panes[0].traces.map((t) => [t.name, t.color, t.rgb, t.radix])).toEqual([["V(in)", 0, "#ff0000", undefined], ["V(out)", 3, undefined, "bin"]]);
    for (const bad of [null, {}, { sections: 5 }, { sections: [{ name: "Transient Analysis", props: null, panes: [] }] }, { sections: [{ name: 7 }] }] as unknown as PltDocument[])
      expect(applyPlotSettings(newViewState(), bad, ds)).toBeNull();
  });

  it("survives a damaged section and caps 1,000 panes", () => {
    const ds = tran();
    const junk = { props: [null, { key: "X", value: { kind: "axis", value: { prefix: "m", flag: 1, lo: 5, step: 0, hi: 1 } } }, { key: "Y[0]", value: { kind: "axis", value: "nope" } }, { key: "PaneWeight", value: { kind: "raw", value: "\"abc\"" } }] };
    const doc = { sections: [{ name: "Transient Analysis", props: [{ key: "Active Pane", value: { kind: "int", value: 5000 } }], panes: Array.from({ length: 1000 }, () => junk) }] } as unknown as PltDocument;
    const s = applyPlotSettings(newViewState(), doc, ds)!.state;
    expect(s.panes.length).toBe(100);
    expect(s.x).toBeNull();
    expect(s.activePane).toBe(s.panes[99].id);
    expect(s.panes[0].weight).toBe(1);
  });

  it.each([
    [0.1, "0.1"],
    [1 / 3, "0.333333333333333"],
    [1e-9, "1e-9"],
  ])("writes %s as %s", (v, want) => expect(rawNumber(v)).toBe(want));

  it("appends a new section to a file without one", () => {
    const ds = tran();
    const s = applyPlotSettings(newViewState(), tranDoc(), ds)!.state;
    const other: PltDocument = { sections: [{ name: "AC Analysis", props: [], panes: [] }] };
    const out = mergePlotSettings(s, ds, new SeriesCache(ds), other);
    expect(out.sections.map((x) => x.name)).toEqual(["AC Analysis", "Transient Analysis"]);
    expect(mergePlotSettings(s, ds, new SeriesCache(ds)).sections.length).toBe(1);
  });
});

describe("plot settings files", () => {
  function target() {
    const ds = { ...tran(), path: "/w/run.raw" };
    const t = { ds, cache: new SeriesCache(ds), state: newViewState(), commits: 0, pltPath: undefined as string | undefined, commit(s: ViewState) { this.state = s; this.commits++; } };
    return t;
  }
  function io(files: Record<string, PltDocument | Error>) {
    const said: string[] = [];
    const saved: Record<string, PltDocument> = {};
    return {
      said, saved,
      open: async (p: string) => { const f = files[p]; if (f instanceof Error) throw f; return f ?? null; },
      save: async (p: string, d: PltDocument) => { saved[p] = d; },
      notify: (m: string, kind: string) => said.push(`${kind}: ${m}`),
    };
  }

  it("applies a file as one change and says what it lacks", async () => {
    const t = target();
    const doc = tranDoc();
    (doc.sections[0].panes[0].props[0].value.value as { expr: string }[]).push({ expr: "V(gone)" } as never);
    const f = io({ "/w/run.plt": doc });
    expect(await applyPlotFile(t, defaultPlotFile(t.ds), f)).toBe(true);
    expect(t.commits).toBe(1);
    expect(t.pltPath).toBe("/w/run.plt");
    expect(f.said).toEqual(["warn: Not in this dataset: V(gone)"]);
    const other = io({ "/w/x.plt": { sections: [] }, "/w/bad.plt": new Error("line 3: bad axis") });
    await applyPlotFile(t, "/w/x.plt", other);
    await applyPlotFile(t, "/w/bad.plt", other);
    await applyPlotFile(t, "/w/none.plt", other, true);
    // Asked for (a reload), a file gone says so.
    await applyPlotFile(t, "/w/gone.plt", other);
    expect(other.said).toEqual(["warn: x.plt has no settings for this analysis", "error: Couldn't read bad.plt: line 3: bad axis", "error: Couldn't read gone.plt: No such file"]);
  });

  it("saves through the merge, and leaves an unreadable file alone", async () => {
    const t = target();
    const doc = tranDoc();
    const f = io({ "/w/run.plt": doc, "/w/bad.plt": new Error("damaged") });
    await applyPlotFile(t, "/w/run.plt", f);
    expect(await savePlotFile(t, "/w/run.plt", f)).toBe(true);
    expect(f.saved["/w/run.plt"]).toEqual(doc);
    expect(await savePlotFile(t, "/w/bad.plt", f)).toBe(false);
    expect(f.saved["/w/bad.plt"]).toBeUndefined();
    expect(f.said.slice(-2)).toEqual(["success: Saved run.plt", "error: Couldn't save bad.plt: damaged"]);
    expect(defaultPlotFile({ ...t.ds, path: "" })).toBeUndefined();
  });
});

describe("plot settings on data whose columns are still coming", () => {
  // V(a) and V(b) are read lazily: their values come with their load, or (live data) with the next data set.
  function lazyModel(load: "none" | "arrives" | "later" | "fails"): WaveModel {
    const t = col(0, 1, 2);
    const values = [t, col(1, 2, 3), col(4, 5, 6)];
    const ds = waveData({
      path: "/w/big.raw",
      variables: [{ name: "time", kind: "time" }, { name: "V(a)", kind: "voltage" }, { name: "V(b)", kind: "voltage" }],
      runs: [{ params: [], points: 3, re: load === "none" ? values : [t, col(), col()] }],
    });
    if (load !== "none")
      ds.lazy = {
        loaded: new Set([0]),
        load: async (need) => {
          if (load === "fails") throw new Error("No such file: /w/big.raw");
          for (const i of need) {
            ds.lazy!.loaded.add(i);
            if (load === "arrives") ds.runs[0].re[i] = values[i];
          }
        },
      };
    return new WaveModel(ds);
  }
  const pltOf = (expr: string): PltDocument => ({ sections: [{ name: "Transient Analysis", props: [], panes: [{ props: [p("traces", { kind: "traces", value: [{ id: 0, axis: 0, expr }] }, "")] }] }] });

  it.each([
    ["present", "none", "V(a)/1V", true, true, []],
    ["loading, then loaded", "arrives", "V(a)/1V", true, true, []],
    ["loading, two columns", "arrives", "V(a)-V(b)", true, true, []],
    ["loading, values with the next live data", "later", "V(a)*2", true, false, []],
    ["absent", "arrives", "V(gone)/1V", false, false, ["warn: Not in this dataset: V(gone)/1V"]],
    // The file went while its columns were read: the trace stays and the toast says the file could not be read.
    ["in a file that went meanwhile", "fails", "V(a)/1V", true, false, ["error: Couldn't read big.raw: No such file: /w/big.raw"]],
  ] as const)("a trace whose columns are %s", async (_, load, expr, kept, drawn, said) => {
    const m = lazyModel(load);
    const notes: string[] = [];
    const io = { open: async () => pltOf(expr), save: async () => {}, notify: (msg: string, kind: string) => notes.push(`${kind}: ${msg}`) };
    expect(await applyPlotFile(m, "/w/big.plt", io, true)).toBe(true);
    expect(m.state.panes[0].traces.map((x) => x.name)).toEqual(kept ? [expr] : []);
    expect(m.paneModel(m.state.panes[0]).lines.length > 0).toBe(drawn);
    expect(notes).toEqual(said);
  });

  // Live data whose run ended while their columns loaded: the columns come with the finished result, if it comes.
  function endedRun() {
    const m = lazyModel("fails");
    m.ds.live = true;
    m.ds.lazy!.load = async () => {
      throw new Error("the run has ended");
    };
    const notes: string[] = [];
    const io = { open: async () => pltOf("V(a)*2"), save: async () => {}, notify: (msg: string, kind: string) => notes.push(`${kind}: ${msg}`) };
    return { m, notes, applying: applyPlotFile(m, "/w/big.plt", io, true) };
  }

  it("reads the columns from the finished result when the run ends while they load", async () => {
    const { m, notes, applying } = endedRun();
    await new Promise((r) => setTimeout(r, 0));
    m.setDataset(lazyModel("none").ds);
    expect(await applying).toBe(true);
    expect(m.paneModel(m.state.panes[0]).lines.length).toBe(1);
    expect(notes).toEqual([]);
  });

  it("stops waiting for a finished result that does not come, and says why the columns are missing", async () => {
    vi.useFakeTimers();
    try {
      const { notes, applying } = endedRun();
      await vi.advanceTimersByTimeAsync(60_000);
      expect(await applying).toBe(true);
      expect(notes).toEqual(["error: Couldn't read big.raw: the run has ended"]);
    } finally {
      vi.useRealTimers();
    }
  });
});
