import { describe, expect, it, vi } from "vitest";
import { withResolution } from "./plotExport";
import { finishPage, imagePdf, monochrome, printLayer, printLayerOpen, textPages } from "./print";
import { imageLayout, SvgRecorder } from "./schematicImage";
import { pdfText, VectorRecorder, writePdf, writeSvg } from "./vector";
import type { Scene } from "../schematic/scene";

const latin1 = (b: Uint8Array) => Array.from(b, (c) => String.fromCharCode(c)).join("");

describe("vector recorder and writers", () => {
  it("records a fill with the path as it was, and later strokes with more", () => {
    const r = new VectorRecorder(20, 20);
    r.moveTo(0, 0);
    r.lineTo(10, 0);
    r.fill();
    r.lineTo(10, 10);
    r.stroke();
    expect(r.ops.map((o) => (o.kind === "text" ? 0 : o.path.length))).toEqual([2, 3]);
    expect(writeSvg(r)).toContain('<path d="M0 0L10 0" fill="rgb(0,0,0)"/>');
  });

  it("shares one clip path between operations under the same clip", () => {
    const r = new VectorRecorder(20, 20);
    r.rect(0, 0, 5, 5);
    r.clip();
    r.fillRect(0, 0, 10, 10);
    r.strokeRect(1, 1, 2, 2);
    const svg = writeSvg(r);
    expect(svg.match(/<clipPath /g)).toHaveLength(1);
    expect(svg.match(/clip-path="url\(#c1\)"/g)).toHaveLength(2);
  });

  it("writes weight 600 in Helvetica-Bold and 500 in Helvetica, and spells out symbols", () => {
    const r = new VectorRecorder(100, 40);
    r.font = "600 12px sans-serif";
    r.fillText("a", 1, 1);
    r.font = "500 12px sans-serif";
    r.fillText("b", 1, 1);
    const pdf = latin1(writePdf(r));
    expect(pdf).toMatch(/BT \/F2 12 Tf .* \(a\) Tj ET/);
    expect(pdf).toMatch(/BT \/F1 12 Tf .* \(b\) Tj ET/);
    expect(writeSvg(r)).toContain('font-weight="500"');
    expect(pdfText("Ω−(1)")).toBe("Ohm-\\(1\\)");
  });

  it("leaves only q and Q for a fully transparent fill, and a valid cross-reference", () => {
    const r = new VectorRecorder(10, 10);
    r.fillStyle = "rgba(0,0,0,0)";
    r.fillRect(0, 0, 5, 5);
    const pdf = latin1(writePdf(r));
    expect(pdf).toContain("cm\nq\nQ\nendstream");
    checkXref(pdf);
  });
});

function checkXref(pdf: string): void {
  const start = Number(/startxref\n(\d+)/.exec(pdf)![1]);
  expect(pdf.slice(start, start + 4)).toBe("xref");
  const entries = pdf.slice(start).split("\n").slice(3).filter((l) => / 00000 n $/.test(l));
  entries.forEach((l, i) => expect(pdf.slice(Number(l.slice(0, 10))).startsWith(`${i + 1} 0 obj`)).toBe(true));
}

describe("plot pictures", () => {
  it("puts a resolution chunk after the header", () => {
    const png = new Uint8Array(45);
    png.set([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]);
    const out = withResolution(png, 300);
    expect(latin1(out.subarray(37, 41))).toBe("pHYs");
    expect(new DataView(out.buffer).getUint32(41)).toBe(11811);
    expect(withResolution(new Uint8Array(10), 300)).toHaveLength(10);
  });
});

describe("schematic pictures", () => {
  it("lays an empty sheet out as 176 pixels square at scale 2", () => {
    const l = imageLayout({ bounds: [Infinity, Infinity, -Infinity, -Infinity] } as unknown as Scene, 2, 24);
    expect([l.w, l.h]).toEqual([176, 176]);
    const wide = imageLayout({ bounds: [0, 0, 10000, 10] } as unknown as Scene, 2, 24);
    expect(wide.w).toBe(16000);
  });

  it("flattens arcs by their sweep and writes colours with their opacity", () => {
    const segs = (a1: number) => {
      const r = new SvgRecorder(10, 10);
      r.arc(0, 0, 5, 0, a1);
      r.stroke();
      return (r.elements[0].match(/L/g) ?? []).length;
    };
    expect([segs(Math.PI / 2), segs(2 * Math.PI), segs(0.01)]).toEqual([16, 64, 8]);
    const r = new SvgRecorder(10, 10);
    r.strokeStyle = "rgba(0, 0, 0, 0.5)";
    r.globalAlpha = 0.5;
    r.strokeRect(0, 0, 1, 1);
    r.fillText('<&">', 0, 0);
    expect(r.elements[0]).toContain('stroke="rgb(0,0,0)" stroke-opacity="0.25"');
    expect(r.elements[1]).toContain(">&lt;&amp;&quot;&gt;</text>");
  });
});

describe("print pages", () => {
  it("puts a 100-line netlist on two Letter pages counted in the title block", () => {
    const text = Array.from({ length: 100 }, (_, i) => `R${i} a b 1k`).join("\n");
    const pages = textPages(text, { orientation: "auto", paper: "letter", titleBlock: true });
    expect(pages).toHaveLength(2);
    expect(pages[0].svg.match(/<text /g)).toHaveLength(62);
    const done = pages.map((p, i) => finishPage(p, "/designs/amp.net", i + 1, 2, { titleBlock: true, monochrome: false }));
    expect(done[1].svg).toContain("page 2 of 2");
    expect(textPages("", { orientation: "auto", paper: "a4", titleBlock: false })).toHaveLength(1);
    const huge = "R1 a b 1k\r\n".repeat(100_000);
    expect(textPages(huge, { orientation: "landscape", paper: "letter", titleBlock: true })).toHaveLength(Math.ceil(100_001 / Math.floor((1224 - 80) / 24)));
  });

  it("cuts a long path from the left and turns colours grey", () => {
    const p = finishPage({ svg: "<svg/>", width: 200, height: 100 }, "/a/very/long/path/to/some/design/file.asc", 1, 1, { titleBlock: true, monochrome: false });
    expect(p.svg).toMatch(/>…[^<]*file\.asc</);
    expect(monochrome('<path fill="#d13438" stroke="#ffffff"/><g fill="none">')).toBe('<path fill="rgb(30,30,30)" stroke="rgb(255,255,255)"/><g fill="none">');
  });

  it("writes the fallback PDF with offsets at each object's first line", () => {
    const pdf = imagePdf([{ jpeg: new Uint8Array([0xff, 0xd8, 0xff, 0xd9]), width: 10, height: 20 }], [612, 792], "A (b) é");
    const text = latin1(pdf);
    expect(Array.from(pdf.subarray(10, 18))).toEqual([0xc3, 0xa2, 0xc3, 0xa3, 0xc3, 0x8f, 0xc3, 0x93]);
    expect(text).toContain("/Title (A \\(b\\) ?)");
    checkXref(text);
  });
});

describe("print layer", () => {
  const page = { svg: '<svg xmlns="http://www.w3.org/2000/svg" width="10" height="10"/>', width: 10, height: 10 };
  it.each([
    ["afterprint", true],
    ["the 60 s timeout", false],
  ])("is built for the web view's print and removed on %s", async (_, fire) => {
    const print = vi.spyOn(window, "print").mockImplementation(() => {
      expect(document.querySelectorAll("[data-print-layer] img")).toHaveLength(2);
    });
    URL.createObjectURL ??= () => "blob:x";
    URL.revokeObjectURL ??= () => undefined;
    (HTMLImageElement.prototype as { decode?: () => Promise<void> }).decode ??= () => Promise.resolve();
    await printLayer([page, page], { orientation: "auto", paper: "letter" }, fire ? 60_000 : 20);
    expect(print).toHaveBeenCalledOnce();
    expect(printLayerOpen()).toBe(true);
    if (fire) window.dispatchEvent(new Event("afterprint"));
    else await vi.waitFor(() => expect(printLayerOpen()).toBe(false), { timeout: 30000 });
    expect(printLayerOpen()).toBe(false);
    print.mockRestore();
  });
});

describe("plot image dialog", () => {
  it("shows the size a choice makes and refuses what is out of range", async () => {
    const { sizeHint } = await import("./plotDialog");
    const { sizePreset } = await import("./plotExport");
    expect(sizeHint("png", 1200, 900, 300)).toBe("3750 × 2813 px · 12.50 × 9.38 in at 300 DPI");
    expect(sizeHint("pdf", 1200, 900, 300)).toBe("900 × 675 pt (12.50 × 9.38 in), vector");
    expect(sizeHint("png", 8000, 8000, 300)).toBe("Size out of range");
    expect(sizeHint("svg", 8000, 8000, 300)).toBe("8000 × 8000 px viewBox, vector");
    expect(sizePreset("column", 2)).toEqual([336, 440]);
  });
});

describe("data as text", () => {
  it("writes one block per run with shortest numbers, polar for complex data", async () => {
    const { dataTable } = await import("./dataText");
    const { waveData } = await import("../wave/testData");
    const t = Float64Array.from([0, 1e-7, 2.5e21]);
    const ds = waveData({
      variables: [{ name: "time", kind: "time" }, { name: "V(out)", kind: "voltage" }],
      runs: [0, 1, 2].map((r) => ({ params: [["R", r + 1]] as [string, number][], points: 3, re: [t, Float64Array.from([0.5, NaN, r])] })),
    });
    const text = dataTable(ds, [1, 1], { separator: ",", runs: [0, 1, 2], polar: true });
    expect(text.split("\n")[0]).toBe("time,V(out)");
    expect(text.match(/^Step Information: /gm)).toHaveLength(3);
    expect(text).toContain("Step Information: R=1 (Run: 1/3)\n0,0.5\n1e-7,NaN\n2.5e+21,0\n");
    const ac = waveData({ complex: true, variables: [{ name: "frequency", kind: "frequency" }, { name: "V(a)", kind: "voltage" }], runs: [{ params: [], points: 1, re: [Float64Array.from([1]), Float64Array.from([0])], im: [Float64Array.from([0]), Float64Array.from([1])] }] });
    expect(dataTable(ac, [1], { separator: "\t", runs: [0], polar: true })).toBe("frequency\tV(a) (dB)\tV(a) (°)\n1\t0\t90\n");
  });
});

describe("raster module calls", () => {
  it("answers nothing without the module and does not fetch again", async () => {
    const { svgToPng, resetRasterModule } = await import("./raster");
    const { vi } = await import("vitest");
    resetRasterModule();
    const fetch = vi.fn(async () => new Response("", { status: 404 }));
    vi.stubGlobal("fetch", fetch);
    expect(await svgToPng("<svg/>")).toBeNull();
    expect(await svgToPng("<svg/>")).toBeNull();
    expect(fetch).toHaveBeenCalledTimes(1);
    vi.unstubAllGlobals();
  });

  it("reports a trap with the operation's label and loads afresh next time", async () => {
    const { svgsToPdf, resetRasterModule } = await import("./raster");
    const { vi } = await import("vitest");
    resetRasterModule();
    const memory = new WebAssembly.Memory({ initial: 1 });
    const exports = {
      memory,
      raster_alloc: () => 8,
      raster_free: () => {},
      raster_out_len: () => 0,
      raster_out_ptr: () => 0,
      raster_svgs_to_pdf: () => {
        throw new WebAssembly.RuntimeError("unreachable");
      },
    };
    vi.stubGlobal("fetch", vi.fn(async () => new Response(new Uint8Array([0, 97, 115, 109]), { status: 200 })));
    const inst = vi.spyOn(WebAssembly, "instantiate").mockResolvedValue({ instance: { exports } } as never);
    await expect(svgsToPdf(["<svg/>"], { pageWidth: 612, pageHeight: 792, margin: 28 })).rejects.toThrow("PDF export crashed: unreachable");
    await expect(svgsToPdf(["<svg/>"], { pageWidth: 612, pageHeight: 792, margin: 28 })).rejects.toThrow("PDF export crashed");
    expect(inst).toHaveBeenCalledTimes(2);
    inst.mockRestore();
    vi.unstubAllGlobals();
    resetRasterModule();
  });
});

describe("plot page layout", () => {
  it("places the plot below the legend band, the box margin or the step key", async () => {
    const { paneLayout, boxedLegendSize } = await import("./plotExport");
    const { plotStyleOf } = await import("../wave/colours");
    const cases: [string, boolean, number, number, boolean, number | null][] = [
      ["app", false, 1, 22, true, null],
      ["app", true, 2, 40, true, 22],
      ["app", true, 0, 22, true, null],
      ["classic", true, 2, 0, false, null],
      ["publication", false, 1, 8, false, null],
      ["publication", true, 1, 26, false, 22],
    ];
    for (const [id, stepped, traces, plotTop, spreadBand, stepKeyTop] of cases)
      expect(paneLayout(plotStyleOf(id as "app"), stepped, traces), `${id} ${stepped} ${traces}`).toEqual({ plotTop, spreadBand, stepKeyTop });
    expect(boxedLegendSize([30.2, 12], 11)).toEqual({ row: 17, w: 83, h: 42 });
  });

  const stepped = async () => {
    const { waveData } = await import("../wave/testData");
    const { WaveModel } = await import("../wave/model");
    const t = Float64Array.from({ length: 5 }, (_, i) => i * 1e-3);
    const m = new WaveModel(
      waveData({
        variables: [{ name: "time", kind: "time" }, { name: "V(a)", kind: "voltage" }, { name: "V(b)", kind: "voltage" }],
        runs: [1, 2, 3].map((r) => ({ params: [["R", r]] as [string, number][], points: 5, re: [t, t.map((v) => v * r), t.map(() => r)] })),
      }),
    );
    m.addTraces(["V(a)", "V(b)"]);
    return m;
  };

  it("gives legend samples for stepped panes in the foreground colour, and none for one unstepped trace", async () => {
    const { legendEntries } = await import("./plotExport");
    const { plotColours } = await import("../wave/colours");
    const { waveSettings } = await import("../wave/settings");
    const m = await stepped();
    const pane = m.state.panes[0];
    const c = plotColours("app", waveSettings());
    const many = legendEntries(m.paneModel(pane), pane.traces, c, true);
    expect(many.map((e) => [e.name, e.sample, e.dash !== null])).toEqual([["V(a)", c.fg, true], ["V(b)", c.fg, true]]);
    const one = legendEntries(m.paneModel(pane), pane.traces.slice(0, 1), c, false);
    expect(one[0].dash).toBeNull();
    const pub = legendEntries(m.paneModel(pane), pane.traces, plotColours("publication", waveSettings()), false);
    expect(pub.map((e) => e.dash)).toEqual([[], [7, 3]]);
  });

  it("draws the boxed legend inside the plot and the step key with every run's label", async () => {
    const { recordWave } = await import("./plotExport");
    const m = await stepped();
    const svg = writeSvg(recordWave(m, { format: "svg", palette: "publication", width: 1200, height: 400 }));
    for (const label of ["V(a)", "V(b)", "R=1", "R=2", "R=3"]) expect(svg).toContain(`>${label}<`);
    expect(svg).toMatch(/stroke-width="0.75"/);
    const narrow = writeSvg(recordWave(m, { format: "svg", palette: "app", width: 200, height: 300 }));
    expect(narrow).toContain(">…<");
    const classic = writeSvg(recordWave(m, { format: "svg", palette: "classic", width: 1200, height: 400 }));
    expect(classic).not.toContain(">R=2<");
  });

  it("adds the readout panel beside the plot only with a placed cursor", async () => {
    const { recordWave, readoutPlotWidth } = await import("./plotExport");
    const m = await stepped();
    const o = { format: "svg" as const, palette: "app" as const, width: 1200, height: 400, cursors: true, readout: true };
    expect(writeSvg(recordWave(m, o))).not.toContain(">Cursor 1<");
    m.placeCursor();
    m.placeCursor();
    const svg = writeSvg(recordWave(m, o));
    for (const t of [">Cursor 1<", ">Cursor 2<", ">Δ (2 − 1)<", ">1/Δt<"]) expect(svg).toContain(t);
    const classic = writeSvg(recordWave(m, { ...o, palette: "classic" }));
    for (const t of [">Diff (Cursor2 − Cursor1)<", ">Freq:<", ">Time:<"]) expect(classic).toContain(t);
    expect(writeSvg(recordWave(m, { ...o, readout: false }))).not.toContain(">Cursor 1<");
    expect([readoutPlotWidth(1200, 0), readoutPlotWidth(1200, 300), readoutPlotWidth(300, 250)]).toEqual([1200, 900, 120]);
  });

  it("draws each cursor as the pane does: its x line, a line across at the value it reads, and its tag", async () => {
    const { recordWave } = await import("./plotExport");
    const m = await stepped();
    m.placeCursor();
    const o = { format: "svg" as const, palette: "app" as const, width: 800, height: 300, cursors: true };
    const svg = writeSvg(recordWave(m, o));
    // A vertical segment at one x, then a horizontal one from the plot's left edge.
    expect(svg).toMatch(/<path d="M([\d.]+) [\d.]+L\1 [\d.]+M([\d.]+) ([\d.]+)L[\d.]+ \3"[^>]*stroke-dasharray="4 3"/);
    expect(svg).toMatch(/fill="rgb\(255,255,255\)"[^>]*font-weight="700"[^>]*>1</);
    expect(writeSvg(recordWave(m, { ...o, cursors: false }))).not.toContain('stroke-dasharray="4 3"');
  });

  it("sizes the readout columns and cuts long texts with an ellipsis", async () => {
    const { readoutWidth, fitText } = await import("./readout");
    const measure = (t: string) => t.length * 6;
    const blocks = [{ title: "Cursor 1", trace: null, rows: [[["Time", "1 ms"], ["Value", null]], [["Slope V(a)", "12.345 kV/s"], null]] as never }];
    // columns 60 and 30, value box max(56, 66 + 14) = 80
    expect(readoutWidth(blocks, measure, false)).toBe(36 + 60 + 6 + 80 + 10 + 30 + 6 + 80);
    expect(readoutWidth(blocks, measure, true)).toBe(36 + 11 + 60 + 6 + 80 + 10 + 30 + 6 + 80);
    expect(fitText("abcdefgh", 30, measure)).toBe("abcd…");
    expect(fitText("abc", 30, measure)).toBe("abc");
  });
});

describe("printed sheets", () => {
  it("take the light theme's colours of the chosen palette with the user's overrides", async () => {
    const { lightPalette } = await import("./schematicImage");
    const overrides = { classic: { "sch-wire": "#112233" }, "modern-light": { "sch-bg": "#fafafa" }, "modern-dark": { "sch-wire": "#ffffff" } };
    const cases: ["modern" | "classic", string, string][] = [
      ["modern", "sch-wire", "#0f766e"],
      ["modern", "sch-bg", "#fafafa"],
      ["classic", "sch-wire", "#112233"],
      ["classic", "sch-bg", "#c4c4c4"],
    ];
    for (const [palette, slot, colour] of cases) expect(lightPalette(palette, overrides)[slot], `${palette} ${slot}`).toBe(colour);
  });
});
