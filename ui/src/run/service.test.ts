// The run state against a stand-in shell: progress, pause, a stop the engine
// refuses, a run that ends while paused, a second start of a running design.
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { toasts } from "../dialogs/toasts";
import { NetlistDocument } from "../netlist/document";
import { SchematicDocument } from "../schematic/document";
import { WaveformDocument } from "../wave/document";
import { workspace } from "../documents/workspace";
import { installFakeHost, type FakeHost } from "../testing/fakeHost";
import { liveBytes, waveBytes } from "../testing/waveBytes";
import { waveModelOf } from "../wave/commands";
import { segmentView } from "./RunSegment";
import { recordOf, resetRuns, resultsViewOf, runDesign, runState, startRun, stopRun, subcircuitUnsaved, togglePause, type RunResult } from "./service";

let fake: FakeHost;
let finish: (r: RunResult) => void;
let progress: Record<string, unknown>;

const NET = "* t\nR1 1 0 1k\nV1 1 0 1\n.tran 1m\n.end\n";
const PATH = "/w/rc.cir";

beforeEach(() => {
  fake = installFakeHost();
  resetRuns();
  progress = { running: true, fraction: 0.25, x: 0.25e-3, xEnd: 1e-3, step: 1, steps: 1, paused: false, elapsedMs: 40 };
  fake.engine.sim_run = (a) => {
    // The shell tells the run's progress, as the engine has it, once it has started.
    setTimeout(() => {
      let now: unknown;
      try {
        now = fake.engine.sim_progress({ path: a.path });
      } catch {
        return;
      }
      fake.emit("sim-progress", { path: a.path, ...(now as object) });
    }, 0);
    return new Promise<RunResult>((r) => (finish = r));
  };
  fake.engine.sim_progress = () => progress;
  fake.engine.sim_pause = (a) => {
    progress = { ...progress, paused: a.paused };
    return true;
  };
  fake.engine.sim_stop = () => {
    throw new Error("the engine is busy");
  };
  fake.commands.file_exists = () => false;
});

afterEach(() => {
  for (const d of workspace.allDocs()) workspace.close(d.id);
  resetRuns();
  fake.uninstall();
  vi.useRealTimers();
});

function openNetlist(): NetlistDocument {
  const doc = new NetlistDocument(NET, PATH);
  workspace.open(doc);
  return doc;
}

const until = async (probe: () => boolean) => {
  for (let i = 0; i < 6000 && !probe(); i++) await new Promise((r) => setTimeout(r, 5));
  expect(probe()).toBe(true);
};

describe("a run", () => {
  it("sends the text, the run options and takes the shell's progress into the published state", async () => {
    const doc = openNetlist();
    const done = startRun(doc);
    await until(() => !!recordOf(PATH)?.running);
    const call = fake.calls.find((c) => c.cmd === "engine" && c.args.cmd === "sim_run")!.args.args;
    expect(call).toMatchObject({ path: PATH, text: NET, analysis: null, defaultLines: [], saveDefaults: null, ascii: false, outDir: null });
    await until(() => runState.get().progress === 0.25);
    expect(runState.get()).toMatchObject({ running: true, source: PATH, x: 0.25e-3, xEnd: 1e-3, kind: "tran", jobs: 1, runNumber: 1 });
    finish({ ok: true, status: "ok", elapsedMs: 12, diagnostics: [], log: "done", measurements: [] });
    await done;
    expect(runState.get()).toMatchObject({ running: false, last: { ok: true, stopped: false, kind: "tran", warnings: 0 } });
  });

  it("sends a sheet across once, with the run, and shows its progress without a timer", async () => {
    const doc = new SchematicDocument({ items: [] }, "/w/rc.asc");
    workspace.open(doc);
    const s = doc.session;
    s.commit({ ...s.schematic(), texts: [{ id: "t", x: 0, y: 0, just: "Left", size: 2, kind: "directive", text: ".tran 1m" }] });
    const timers = vi.spyOn(globalThis, "setInterval");
    const done = startRun(doc);
    await until(() => !!recordOf("/w/rc.asc")?.running);
    // Progress comes as the shell's events: the run sets no timer of its own.
    await until(() => recordOf("/w/rc.asc")?.progress === 0.25);
    expect(timers).not.toHaveBeenCalled();
    expect(fake.calls.some((c) => c.args?.cmd === "sim_progress" && c.args.args?.path)).toBe(false);
    // Live checks may send the sheet for its nets; the run itself sends it once.
    const carrying = fake.calls.filter((c) => c.cmd === "engine" && ["sim_run", "schematic_text"].includes(c.args.cmd));
    expect(carrying.map((c) => c.args.cmd)).toEqual(["sim_run"]);
    expect(carrying[0].args.args.schematic).toEqual(doc.doc);
    finish({ ok: true, status: "ok", elapsedMs: 3, diagnostics: [], log: "", measurements: [] });
    await done;
  });

  it("pauses and resumes through the engine", async () => {
    const doc = openNetlist();
    const done = startRun(doc);
    await until(() => !!recordOf(PATH)?.running);
    await togglePause();
    expect(recordOf(PATH)!.paused).toBe(true);
    expect(fake.calls.filter((c) => c.args?.cmd === "sim_pause").map((c) => c.args.args)).toEqual([{ path: PATH, paused: true }]);
    await togglePause();
    expect(recordOf(PATH)!.paused).toBe(false);
    finish({ ok: true, status: "ok", diagnostics: [] });
    await done;
  });

  it("keeps showing a stopped run as running until the engine answers, even when the stop fails", async () => {
    const doc = openNetlist();
    const done = startRun(doc);
    await until(() => !!recordOf(PATH)?.running);
    await stopRun();
    expect(recordOf(PATH)).toMatchObject({ running: true, stopping: true });
    finish({ ok: false, status: "cancelled", stoppedAt: 4e-4, diagnostics: [{ severity: "error", message: "cancelled", code: "x" }] });
    await done;
    expect(recordOf(PATH)).toMatchObject({ running: false, stopping: false, last: { stopped: true, stoppedAt: 4e-4, kind: "tran" } });
    // A cancelled run files no errors as problem marks.
    expect(doc.problems()).toEqual([]);
  });

  it("ends cleanly while paused", async () => {
    const doc = openNetlist();
    const done = startRun(doc);
    await until(() => !!recordOf(PATH)?.running);
    await togglePause();
    finish({ ok: true, status: "ok", diagnostics: [{ severity: "warning", message: "w", code: "w" }] });
    await done;
    expect(recordOf(PATH)).toMatchObject({ running: false, paused: false, last: { ok: true, warnings: 1 } });
  });

  it("refuses a second run of the same design for an agent", async () => {
    const doc = openNetlist();
    const first = runDesign(doc);
    await until(() => !!recordOf(PATH)?.running);
    await expect(runDesign(doc)).rejects.toThrow("rc.cir is already simulating");
    finish({ ok: true, status: "ok", diagnostics: [] });
    await first;
  });

  it("marks the failure and moves to the first error line", async () => {
    const doc = openNetlist();
    const done = startRun(doc);
    await until(() => !!recordOf(PATH)?.running);
    finish({ ok: false, status: "error", diagnostics: [{ severity: "error", message: "setup error: unknown node", code: "e1", file: PATH, line: 3, col: 2 }, { severity: "error", message: "other file", code: "e2", file: "/w/lib.cir", line: 1 }] });
    await done;
    expect(recordOf(PATH)!.last).toMatchObject({ ok: false, message: "unknown node" });
    expect(doc.problems().map((p) => p.message)).toEqual(["setup error: unknown node"]);
    expect(doc.cursorLine()).toBe(3);
  });

  it("tells an agent when there is no analysis, and starts nothing", async () => {
    const doc = new NetlistDocument("* t\nR1 1 0 1\n.end\n", PATH);
    workspace.open(doc);
    await expect(runDesign(doc)).rejects.toThrow("no analysis directive (.tran, .ac, .dc, .op, .noise or .tf): add one first");
    expect(fake.calls.some((c) => c.args?.cmd === "sim_run")).toBe(false);
  });

  it("turns a failure to start into a stopped record", async () => {
    fake.engine.sim_run = () => {
      throw new Error("no engine");
    };
    const doc = openNetlist();
    await expect(runDesign(doc)).rejects.toThrow("no engine");
    expect(recordOf(PATH)!.running).toBe(false);
  });

  it("names the unsaved netlists it reads from disk", async () => {
    const lib = new NetlistDocument("* models\n.model D1 D\n", "/w/models.lib");
    workspace.open(lib);
    lib.setText("* models, edited\n.model D1 D\n", false);
    const doc = new NetlistDocument(NET.replace(".end", ".include models.lib\n.end"), PATH);
    workspace.open(doc);
    const done = startRun(doc);
    await until(() => !!recordOf(PATH)?.running);
    finish({ ok: true, status: "ok", diagnostics: [] });
    await done;
    expect(toasts.get().map((t) => t.message)).toContain("The run uses the saved file of models.lib: unsaved changes there are not simulated.");
  });

  it("shows the points the shell pushes, for the columns the plot asked for", async () => {
    const watches: { columns: number[]; watch: number }[] = [];
    fake.commands.wave_watch = (a) => void watches.push(a);
    fake.commands.wave_taken = () => null;
    fake.commands.wave_unwatch = () => null;
    let ready: Uint8Array | null = null;
    fake.commands.wave_live_take = () => ready;
    const names = ["time", "V(a)", "V(b)"];
    const push = (columns: number[], runs: { start: number; points: number; values: number[] }[]) => {
      ready = liveBytes(names, columns, runs);
      fake.emit("wave-live", { path: PATH, watch: watches.at(-1)!.watch, bytes: ready.length });
    };
    const doc = openNetlist();
    const done = startRun(doc);
    await until(() => runState.get().progress === 0.25 && watches.length === 1);
    expect(watches[0].columns).toEqual([0]);
    push([0], [{ start: 0, points: 2, values: [0, 1e-4] }]);
    await until(() => !!resultsViewOf(doc));
    const view = resultsViewOf(doc)!;
    expect(view.data.live).toBe(true);
    // A trace added while the run goes asks for its column; it shows once the column came.
    const m = waveModelOf(view);
    expect(m.addTraces(["V(b)"])).toEqual([]);
    await until(() => watches.length === 2);
    expect(watches[1].columns).toEqual([0, 2]);
    push([0, 2], [{ start: 0, points: 3, values: [0, 1e-4, 2e-4, 5, 6, 7] }]);
    await until(() => m.hasTraces && m.ds.runs[0].re[2].length === 3);
    expect(Array.from(m.ds.runs[0].re[2])).toEqual([5, 6, 7]);
    expect(m.ds.runs[0].re[1].length).toBe(0);
    expect(fake.calls.some((c) => c.cmd === "wave_live")).toBe(false);
    finish({ ok: true, status: "ok", elapsedMs: 12, diagnostics: [], log: "", measurements: [] });
    await done;
    expect(fake.calls.filter((c) => c.cmd === "wave_unwatch").map((c) => c.args.watch)).toEqual([watches[1].watch]);
  });

  it("survives failing progress and live requests, a run with no output and results it can't read", async () => {
    fake.engine.sim_progress = () => {
      throw new Error("busy");
    };
    const doc = openNetlist();
    let done = startRun(doc);
    await until(() => !!recordOf(PATH)?.running);
    await new Promise((r) => setTimeout(r, 400));
    expect(recordOf(PATH)).toMatchObject({ running: true, progress: 0 });
    finish({ ok: false, status: "error", rawPath: null, opRawPath: null, diagnostics: [{ severity: "error", message: "simulation error: timestep too small", code: "e" }] });
    await done;
    expect(recordOf(PATH)!.last).toMatchObject({ ok: false, message: "timestep too small" });
    expect(toasts.get().some((t) => t.message.startsWith("Simulation failed: timestep too small"))).toBe(true);
    fake.commands.file_exists = () => true;
    done = startRun(doc);
    await until(() => !!recordOf(PATH)?.running);
    finish({ ok: true, status: "ok", rawPath: "/w/rc.raw", diagnostics: [] });
    await done;
    expect(toasts.get().some((t) => t.message.startsWith("Couldn't read results: "))).toBe(true);
    expect(workspace.allDocs().some((d) => d instanceof WaveformDocument)).toBe(false);
  });

  it("tells an agent that a directive is being placed", async () => {
    fake.engine.schematic_text = () => "Version 4\n";
    const doc = new SchematicDocument({ items: [] }, "/w/a.asc");
    workspace.open(doc);
    doc.session.editor.startPlaceText(".tran 1m", "directive");
    await expect(runDesign(doc)).rejects.toThrow("a directive is being placed in the app; place or cancel it first");
    expect(fake.calls.some((c) => c.args?.cmd === "sim_run")).toBe(false);
  });

  it("marks the plot of an earlier run stale when the next run fails, and fresh again after a good one", async () => {
    const doc = openNetlist();
    fake.commands.file_exists = () => true;
    fake.commands.wave_open_lazy = () => waveBytes("* rc");
    const run = async (r: RunResult) => {
      const done = startRun(doc);
      await until(() => !!recordOf(PATH)?.running);
      finish(r);
      await done;
    };
    await run({ ok: true, status: "ok", rawPath: "/w/rc.raw", diagnostics: [], log: "", measurements: [] });
    const view = resultsViewOf(doc)!;
    expect(view.title).toBe("rc.raw");
    await run({ ok: false, status: "error", error: "timestep too small", diagnostics: [], log: "", measurements: [] });
    expect(view.title).toBe("rc.raw (stale)");
    await run({ ok: true, status: "ok", rawPath: "/w/rc.raw", diagnostics: [], log: "", measurements: [] });
    expect(resultsViewOf(doc)).toBe(view);
    expect(view.title).toBe("rc.raw");
  });

  it("names the results of two designs of one name in one folder apart, and drops the design's name once one is closed", async () => {
    fake.commands.file_exists = () => true;
    fake.commands.wave_open_lazy = () => waveBytes("* rc");
    const run = async (d: NetlistDocument) => {
      const done = startRun(d);
      await until(() => !!recordOf(d.path!)?.running);
      finish({ ok: true, status: "ok", rawPath: "/w/rc.raw", diagnostics: [], log: "", measurements: [] });
      await done;
    };
    const cir = openNetlist();
    const sp = new NetlistDocument(NET, "/w/rc.sp");
    workspace.open(sp);
    await run(cir);
    expect(resultsViewOf(cir)!.title).toBe("rc.raw");
    await run(sp);
    expect([resultsViewOf(cir)!.title, resultsViewOf(sp)!.title]).toEqual(["rc.raw (rc.cir)", "rc.raw (rc.sp)"]);
    workspace.close(resultsViewOf(sp)!.id);
    expect(resultsViewOf(cir)!.title).toBe("rc.raw");
  });

  it("offers to save subcircuit quantities that the results lack", () => {
    const doc = new SchematicDocument({ items: [] }, "/w/a.asc");
    expect(subcircuitUnsaved(doc, "V(x1:n001)", "V(x1:n001): no such vector")).toBe(true);
    expect(toasts.get().at(-1)).toMatchObject({ message: 'V(x1:n001) isn\'t in the results: subcircuit node voltages aren\'t saved. Turn on "Subcircuit node voltages" in Settings › Simulator, or save them and run again.', kind: "warn" });
    expect(toasts.get().at(-1)!.actions!.map((a) => a.label)).toEqual(["Save them and re-run", "Settings"]);
    expect(subcircuitUnsaved(doc, "Ix(U1:out)", "Ix(U1:out): no such vector")).toBe(true);
    expect(toasts.get().at(-1)!.message).toBe('Ix(U1:out) isn\'t in the results: subcircuit device currents aren\'t saved. Turn on "Subcircuit device currents" in Settings › Simulator, or save them and run again.');
    expect(subcircuitUnsaved(doc, "V(out)", "V(out): no such vector")).toBe(false);
  });
});

describe("the status of a document with no run in this page", () => {
  const stat = (mtimes: Record<string, number>) => (a: { paths: string[] }) =>
    a.paths.map((p) => (p in mtimes ? { exists: true, modified: mtimes[p], stamp: { dev: "1", ino: `${p.length}`, size: "9", mtime_ns: `${mtimes[p]}000000` } } : { exists: false, modified: null, stamp: null }));

  const complete = { end: "complete", stoppedAt: null, lastRun: null, writing: false, elapsedMs: 1500 };
  it.each([
    ["no results beside the design", { "/w/rc.cir": 1000 }, { ...complete, end: "unknown", elapsedMs: null }, () => openNetlist(), "never", "Not simulated"],
    ["results written after the design was saved", { "/w/rc.cir": 1000, "/w/rc.raw": 2000 }, complete, () => openNetlist(), "done", "Done in 1.50 s"],
    ["results of another program, or whose record does not say how long the run took", { "/w/rc.cir": 1000, "/w/rc.raw": 2000 }, { ...complete, elapsedMs: null }, () => openNetlist(), "done", "Done in —"],
    ["results older than the design's file", { "/w/rc.cir": 3000, "/w/rc.raw": 2000 }, complete, () => openNetlist(), "never", "Not simulated"],
    ["results a stopped run left", { "/w/rc.cir": 1000, "/w/rc.raw": 2000 }, { ...complete, end: "stopped", stoppedAt: 2e-3 }, () => openNetlist(), "stopped", "Stopped at x = 2m"],
    ["results in place after a later run failed", { "/w/rc.cir": 1000, "/w/rc.raw": 2000 }, { ...complete, lastRun: "failed" }, () => openNetlist(), "failed", "Simulation failed"],
    ["a plot opened on its own", { "/w/p.raw": 2000 }, complete, () => workspace.open(new WaveformDocument({ title: "", analysis: "tran", complex: false, logX: false, variables: [], runs: [], meta: {}, path: "/w/p.raw" }, "/w/p.raw")), "done", "Done in 1.50 s"],
  ] as const)("%s", async (_, mtimes, record, open, state, text) => {
    fake.engine.files_stat = stat(mtimes);
    fake.engine.results_state = () => record;
    open();
    await until(() => fake.calls.some((c) => c.args?.cmd === "files_stat"));
    await new Promise((r) => setTimeout(r, 20));
    expect(segmentView(runState.get())).toMatchObject({ state, text });
  });

  it("looks again when the window comes back to a design saved over its results", async () => {
    const mtimes: Record<string, number> = { "/w/rc.cir": 1000, "/w/rc.raw": 2000 };
    fake.engine.files_stat = stat(mtimes);
    fake.engine.results_state = () => complete;
    openNetlist();
    await until(() => runState.get().last?.ok === true);
    mtimes["/w/rc.cir"] = 3000;
    window.dispatchEvent(new Event("focus"));
    await until(() => runState.get().last === null);
  });
});

