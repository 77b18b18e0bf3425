import { describe, expect, it } from "vitest";
import { collapseRepeatedOpLines, fileLinks, measRows, measRowsFromLog, netlistMarks, opEntries, opValueText } from "./panels";
import { segmentView } from "./RunSegment";
import { elapsedText, measSummary, progressDetail, stoppedText } from "./texts";
import type { PublishedRun } from "./service";

const base: PublishedRun = { running: false, source: "/w/rc.asc", startedAt: 1, progress: null, last: null, paused: false, stopping: false, x: null, xEnd: null, step: null, steps: null, elapsedMs: null, runNumber: 1, kind: "tran", jobs: 0 };

describe("run texts", () => {
  it.each([
    [-1, "—"],
    [0.5, "under 1 ms"],
    [999.4, "999 ms"],
    [1234, "1.23 s"],
  ])("elapsed %s", (ms, text) => expect(elapsedText(ms)).toBe(text));

  it("tells progress and where a run stopped", () => {
    expect(progressDetail({ kind: "tran", x: 2e-3, xEnd: 5e-3, progress: 0.4, step: 2, steps: 3, elapsedMs: 1500 })).toBe("t = 2ms / 5ms · step 2/3 · 1.5 s");
    expect(progressDetail({ kind: "op", x: 1, xEnd: null, progress: 0.5, step: null, steps: null, elapsedMs: null })).toBe("50%");
    expect(stoppedText("tran", 1.5e-3)).toBe("Stopped at t = 1.5ms");
    expect(stoppedText("ac", null)).toBe("Stopped");
  });

  it.each([
    [{ ...base, running: true, progress: 0.5, x: 1e-3, xEnd: 2e-3, jobs: 2 }, "running", "Simulating rc.asc · t = 1ms / 2ms · +1 running"],
    [{ ...base, running: true, paused: true, jobs: 1, runNumber: 3 }, "running", "Paused rc.asc · run 3"],
    [{ ...base, last: { ok: false, elapsedMs: 5, message: null, stopped: true, stoppedAt: 2e-3, kind: "tran", warnings: 0 } }, "stopped", "Stopped at t = 2ms"],
    [{ ...base, last: { ok: true, elapsedMs: 1500, message: null, stopped: false, stoppedAt: null, kind: "tran", warnings: 2 } }, "done", "Done in 1.50 s · 2 warnings"],
    [{ ...base, last: { ok: false, elapsedMs: 5, message: "no ground", stopped: false, stoppedAt: null, kind: "tran", warnings: 0 } }, "failed", "Simulation failed: no ground"],
    [{ ...base, runNumber: 0 }, "never", "Not simulated"],
  ] as [PublishedRun, string, string][])("segment %#", (r, state, text) => expect(segmentView(r)).toMatchObject({ state, text }));

  it("tells the run number and the other runs apart, each with its own tooltip", () => {
    expect(segmentView({ ...base, running: true, runNumber: 3, jobs: 2 }).counts).toEqual([
      { text: "run 3", tip: "Runs of this document in this session" },
      { text: "+1 running", tip: "Other documents are simulating too" },
    ]);
  });

  it("summarises measurements", () => {
    expect(measSummary([])).toBeNull();
    expect(measSummary([{ name: "a", value: 1e-3 }, { name: "b", ok: false }, { name: "c", text: "x" }])).toBe("a=1m, b=FAILED (+1 more)");
    expect(measSummary([{ name: "a", step: 0, value: 1 }, { name: "a", step: 1, value: 2 }])).toBe("a: 2 steps");
  });
});

describe("output panels", () => {
  it("collapses repeated .op lines and links file references", () => {
    const log = "start\n" + ".OP point found by inspection.\n".repeat(20) + "end";
    expect(collapseRepeatedOpLines(log)).toBe("start\n.OP point found by inspection.\nend");
    expect(fileLinks("error in models.lib(12) and C:\\x\\amp.cir(12:5).")).toEqual([
      { start: 9, end: 23, file: "models.lib", line: 12, col: null },
      { start: 28, end: 46, file: "C:\\x\\amp.cir", line: 12, col: 5 },
    ]);
  });

  it("lists stepped measurements by parameter and reads them from logs", () => {
    const rows = measRows([1000, 2000, 3000].map((r, i) => ({ name: "vmax", step: i, params: { R: r }, value: i + 0.5, at: 1e-3 })));
    expect(rows.map((r) => r.step)).toEqual(["R=1k", "R=2k", "R=3k"]);
    expect(rows[0]).toMatchObject({ value: "500m", detail: "at 1m" });
    expect(measRowsFromLog("Measurement: gain\n  1\t2.5\t3\n  2\t2.6\nvout: MAX(v(out))=1.2 FROM 0 TO 1\ntemp=27\nrms=0.5")).toEqual([
      { name: "gain", step: "1", value: "2.5", detail: "3" },
      { name: "gain", step: "2", value: "2.6", detail: "" },
      { name: "vout", step: "", value: "1.2", detail: "MAX(v(out)) FROM 0 TO 1" },
      { name: "rms", step: "", value: "0.5", detail: "" },
    ]);
  });

  it("sorts operating-point entries and shows tiny values as 0", () => {
    const col = (v: number) => [new Float64Array([v])];
    const ds = { analysis: "op", variables: [{ name: "x", kind: "other" }, { name: "I(R1)", kind: "device_current" }, { name: "V(out)", kind: "voltage" }, { name: "Ix(q1:B)", kind: "device_current" }], runs: [{ re: [...col(0), ...col(3e-16), ...col(2.5), ...col(1e-3)] }] };
    const e = opEntries(ds);
    expect(e.map((x) => x.name)).toEqual(["V(out)", "I(R1)", "Ix(q1:B)"]);
    expect(e.map(opValueText)).toEqual(["2.5V", "0A", "1mA"]);
  });
});

describe("live netlist marks", () => {
  it.each([
    ["R§Load a b 1k", { letter: "R", inst: "Load", doubled: false }, " a b 1k", null],
    ["R§R1 a b 1k", { letter: "R", inst: "R1", doubled: true }, " a b 1k", null],
    ["X§U1 in out opamp ;§pnba In+) In-) Out)", { letter: "X", inst: "U1", doubled: false }, " in out opamp ", ["In+", "In-", "Out"]],
    ["V1 a 0 1", null, "V1 a 0 1", null],
  ])("%s", (line, element, body, pins) => {
    const m = netlistMarks(line);
    expect(m.element).toEqual(element);
    expect(m.body).toBe(body);
    expect(m.note?.pins ?? null).toEqual(pins);
  });
});
