import { describe, expect, it } from "vitest";
import { SchematicDocument } from "../schematic/document";
import { WaveformDocument } from "../wave/document";
import { Workspace } from "../documents/workspace";
import { installFakeHost } from "../testing/fakeHost";
import { PLOT_SHARE, placeResults, plotShare } from "./resultsArea";

const wave = (path: string) => new WaveformDocument({ variables: [], runs: [], path, analysis: "tran" } as never, path);

/** A workspace and the placing of results above their designs, as the run service does it. */
function placing() {
  installFakeHost();
  const ws = new Workspace();
  const pairs: [WaveformDocument, SchematicDocument][] = [];
  const place = (v: WaveformDocument, d: SchematicDocument) => {
    pairs.push([v, d]);
    placeResults(ws, v, d, () => pairs);
  };
  return { ws, pairs, place };
}

describe("where results open", () => {
  it("a design opened while a plot is shown goes where sheets go, and its run's results join the plot's tabs", () => {
    const { ws, place } = placing();
    const a = new SchematicDocument({ items: [] }, "/w/a.asc");
    ws.open(a);
    const va = wave("/w/a.raw");
    place(va, a);
    ws.activate(va.id);
    const b = new SchematicDocument({ items: [] }, "/w/b.asc");
    ws.open(b);
    expect(ws.layout.groups.map((g) => [g.tabs, g.active])).toEqual([[[va.id], va.id], [[a.id, b.id], b.id]]);
    const vb = wave("/w/b.raw");
    place(vb, b);
    expect(ws.layout.groups.map((g) => g.tabs)).toEqual([[va.id, vb.id], [a.id, b.id]]);
    // A plot file opened from the plot's group stays there.
    const c = wave("/w/c.raw");
    ws.activate(vb.id);
    ws.open(c);
    expect(ws.layout.groups[0].tabs).toEqual([va.id, vb.id, c.id]);
  });

  it("above their design with a readable share, later results as tabs of the same area, the user's splitter kept per design", () => {
    const { ws, pairs, place } = placing();
    const a = new SchematicDocument({ items: [] }, "/w/a.asc");
    const b = new SchematicDocument({ items: [] }, "/w/b.asc");
    ws.open(a);
    ws.open(b);
    const va = wave("/w/a.raw");
    place(va, a);
    expect(ws.layout.orientation).toBe("column");
    expect(ws.layout.groups.map((g) => g.tabs)).toEqual([[va.id], [a.id, b.id]]);
    expect(plotShare(ws, va, a)).toBeCloseTo(PLOT_SHARE);
    ws.activate(b.id);
    const vb = wave("/w/b.raw");
    place(vb, b);
    expect(ws.layout.groups.map((g) => g.tabs)).toEqual([[va.id, vb.id], [a.id, b.id]]);
    // The user gives the plot three quarters; after closing it, the next results of that design get them again.
    ws.setWeights([3, 1]);
    ws.close(va.id);
    ws.close(vb.id);
    pairs.length = 0;
    const again = wave("/w/b.raw");
    place(again, b);
    expect(plotShare(ws, again, b)).toBeCloseTo(0.75);
  });
});
