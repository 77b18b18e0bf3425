// A live plot follows its run, in the real window: probes clicked on the
// sheet while a fast transient runs (one, then two, then four traces) each
// take the points already there at once, and the plot's last point trails
// the run's reported time by about one update at most.
import { writeFileSync } from "node:fs";
import { loadavg } from "node:os";
import { join } from "node:path";
import { expect, it } from "vitest";
import { inspect, oneWindow, runFromPalette, sheetPoint, shot, shotsDir, waitFor } from "./helpers";
import { median, rcStages } from "./waveHelpers";

// Three RC stages driven by a slow sine, five million points of 5 µs: the
// step stays at its largest, so a point's index is its time.
const STEP = 5e-6;
const END = 25;
const DESIGN = rcStages(3, "0 1 0.2", "100u", `.tran 0 ${END} 0 ${STEP * 1e6}u`);
// A wire of each net, in sheet units.
const WIRES = { mid: [184, 16], out: [392, 16], n001: [40, 16], out2: [552, 16] } as const;

const win = oneWindow("live", (dir) => {
  writeFileSync(join(dir, "live.asc"), DESIGN);
  return [join(dir, "live.asc")];
});

interface Sample {
  at: number; // ms, test clock
  runX: number | null; // the time the status bar reports
  plotX: number | null; // the plot's last point
  traces: number;
  done: boolean;
}
// Read off the window without the inspector's snapshot, whose summaries cost
// the page more than the plot itself on five million points: the plot's
// canvas tells how far its data reach. A page without that (an older build)
// is asked the snapshot's point count instead.
const SAMPLE = `
  const seg = document.querySelector('.run-segment')?.textContent ?? '';
  const cv = document.querySelector('.wv-canvas');
  const traces = document.querySelectorAll('.wv-legend-item').length;
  if (cv && cv.dataset.lastX !== undefined) return { seg, lastX: cv.dataset.lastX === '' ? null : Number(cv.dataset.lastX), points: 0, traces };
  const w = window.velmoraInspect.snapshot().docs.find((d) => d.kind === 'waveform');
  return { seg, lastX: null, points: w ? w.summary.points ?? 0 : 0, traces };`;
const UNIT: Record<string, number> = { "": 1, m: 1e-3, "µ": 1e-6, u: 1e-6, n: 1e-9 };

async function sample(started: number): Promise<Sample> {
  const r = await win.app.session.execute<{ seg: string; lastX: number | null; points: number; traces: number }>(SAMPLE);
  const m = /([\d.]+)\s*(m|µ|u|n)?s\s*\/\s*25\s*s/.exec(r.seg);
  // A page that does not report its last point: the point's index is its time.
  const plotX = r.lastX ?? (r.points ? (r.points - 1) * STEP : null);
  return { at: Date.now() - started, runX: m ? Number(m[1]) * UNIT[m[2] ?? ""] : null, plotX, traces: r.traces, done: /^Done/.test(r.seg) };
}

async function probe(net: keyof typeof WIRES): Promise<void> {
  const p = await sheetPoint(win.app.session, "live.asc", WIRES[net][0], WIRES[net][1]);
  await win.xp.click(p.x, p.y);
}

it.skipIf(!win.usable)("follows a fast run with one, two and four traces, each probe keeping the points already there", async () => {
  const { app } = win;
  const started = Date.now();
  await runFromPalette(app.session, "Run Simulation");
  const samples: Sample[] = [];
  const until = async (stop: (s: Sample) => boolean) => {
    for (;;) {
      const s = await sample(started);
      samples.push(s);
      if (stop(s) || s.done) return s;
      await new Promise((r) => setTimeout(r, 100));
    }
  };
  // The net names come a moment after the run starts.
  await waitFor(async () => {
    const st = (await inspect(app.session))!;
    return st.docs.find((d) => d.title === "live.asc")?.summary.probing;
  }, "probing with the net names");
  const probes: { traces: number; before: Sample; after: Sample }[] = [];
  const addProbes = async (nets: (keyof typeof WIRES)[], want: number) => {
    const before = samples[samples.length - 1];
    for (const n of nets) await probe(n);
    const after = await until((s) => s.traces >= want && s.plotX !== null);
    probes.push({ traces: want, before, after });
  };
  // Each count of traces is watched for a few updates before the next probe,
  // however fast the run goes on this machine; few enough that the four
  // traces still get theirs before a quick run ends.
  const watched = (traces: number) => until(() => samples.filter((x) => x.traces === traces && x.plotX !== null).length >= 5);
  await until((s) => (s.runX ?? 0) > 0.5);
  await addProbes(["mid"], 1);
  await watched(1);
  await addProbes(["out"], 2);
  await shot(app.session, "live-follow-two");
  await watched(2);
  await addProbes(["n001", "out2"], 4);
  const last = await until((s) => s.done);
  await shot(app.session, "live-follow-done");
  expect(last.done).toBe(true);

  // The run's speed in its own time per second, and each sample's lag as the
  // seconds since the run reported the plot's last point.
  const moving = samples.filter((s) => s.runX !== null && !s.done);
  const first = moving[0];
  const end = moving[moving.length - 1];
  const speed = (end.runX! - first.runX!) / ((end.at - first.at) / 1000);
  const lagByTraces: Record<number, number[]> = { 1: [], 2: [], 4: [] };
  for (const s of moving) if (s.plotX !== null && lagByTraces[s.traces]) lagByTraces[s.traces].push((s.runX! - s.plotX) / speed);
  // The first sample after the traces show is the one before their first update.
  const worst = Object.fromEntries(Object.entries(lagByTraces).map(([k, v]) => [k, v.length > 2 ? Math.max(...v.slice(1)) : null]));
  // One update: the usual time between two changes of the plot's last point.
  const changes = moving.filter((s, i) => i > 0 && s.plotX !== moving[i - 1].plotX).map((s) => s.at);
  const update = median(changes.slice(1).map((t, i) => (t - changes[i]) / 1000));
  const figures = { speed, update, worstLagSeconds: worst, lags: lagByTraces, probes, samples, load: loadavg() };
  writeFileSync(join(shotsDir(), "live-follow.json"), JSON.stringify(figures, null, 2));
  console.log(JSON.stringify({ speed, update, worst, probes, load: loadavg() }));

  // A probe keeps what the plot held: its first data reach as far as before.
  for (const p of probes) expect(p.after.plotX!, `${p.traces} traces`).toBeGreaterThanOrEqual(p.before.plotX! - 0.2);
  // About one update behind at most (and a second however quick the updates).
  for (const [k, v] of Object.entries(worst)) expect(v, `${k} traces`).not.toBeNull();
  for (const [k, v] of Object.entries(worst)) expect(v!, `${k} traces`).toBeLessThan(Math.max(1, 1.5 * update));
}, 300_000);
