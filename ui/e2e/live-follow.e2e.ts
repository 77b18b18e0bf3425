// A live plot follows its run, in the real window: probes clicked on the
// sheet while a fast transient runs (one, then two, then four traces) each
// take the points already there at once, and the plot's last point trails
// the run's reported time by about one update at most.
import { writeFileSync, mkdtempSync } from "node:fs";
import { loadavg, tmpdir } from "node:os";
import { join } from "node:path";
import { afterAll, beforeAll, expect, it } from "vitest";
import { inspect, runFromPalette, sheetPoint, shot, shotsDir, waitFor, windowOn } from "./helpers";
import { removeDir, type Launched } from "./launcher";
import { median } from "./waveHelpers";
import { hasXdotool, type Pointer } from "./pointer";

const usable = hasXdotool();
const dir = mkdtempSync(join(tmpdir(), "velmora-e2e-live-"));
let app: Launched;
let xp: Pointer;

// Three RC stages driven by a slow sine, five million points of 5 µs: the
// step stays at its largest, so a point's index is its time.
const STEP = 5e-6;
const END = 25;
const DESIGN = `Version 4
SHEET 1 880 680
WIRE 0 16 80 16
WIRE 160 16 208 16
WIRE 208 16 288 16
WIRE 368 16 416 16
WIRE 416 16 448 16
WIRE 528 16 576 16
FLAG 0 96 0
FLAG 160 80 0
FLAG 208 16 mid
FLAG 416 16 out
FLAG 400 80 0
FLAG 576 16 out2
FLAG 560 80 0
SYMBOL voltage 0 0 R0
SYMATTR InstName V1
SYMATTR Value SINE(0 1 0.2)
SYMBOL res 176 0 R90
SYMATTR InstName R1
SYMATTR Value 1k
SYMBOL cap 144 16 R0
SYMATTR InstName C1
SYMATTR Value 100u
SYMBOL res 384 0 R90
SYMATTR InstName R2
SYMATTR Value 1k
SYMBOL cap 384 16 R0
SYMATTR InstName C2
SYMATTR Value 100u
SYMBOL res 544 0 R90
SYMATTR InstName R3
SYMATTR Value 1k
SYMBOL cap 544 16 R0
SYMATTR InstName C3
SYMATTR Value 100u
TEXT 0 152 Left 2 !.tran 0 ${END} 0 ${STEP * 1e6}u
`;
// A wire of each net, in sheet units.
const WIRES = { mid: [184, 16], out: [392, 16], n001: [40, 16], out2: [552, 16] } as const;

beforeAll(async () => {
  if (!usable) return;
  writeFileSync(join(dir, "live.asc"), DESIGN);
  ({ app, xp } = await windowOn([join(dir, "live.asc")]));
});

afterAll(async () => {
  await app?.stop();
  removeDir(dir);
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
  const r = await app.session.execute<{ seg: string; lastX: number | null; points: number; traces: number }>(SAMPLE);
  const m = /([\d.]+)\s*(m|µ|u|n)?s\s*\/\s*25\s*s/.exec(r.seg);
  // A page that does not report its last point: the point's index is its time.
  const plotX = r.lastX ?? (r.points ? (r.points - 1) * STEP : null);
  return { at: Date.now() - started, runX: m ? Number(m[1]) * UNIT[m[2] ?? ""] : null, plotX, traces: r.traces, done: /^Done/.test(r.seg) };
}

async function probe(net: keyof typeof WIRES): Promise<void> {
  const p = await sheetPoint(app.session, "live.asc", WIRES[net][0], WIRES[net][1]);
  await xp.click(p.x, p.y);
}

it.skipIf(!usable)("follows a fast run with one, two and four traces, each probe keeping the points already there", async () => {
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
  await until((s) => (s.runX ?? 0) > 1);
  await addProbes(["mid"], 1);
  await until((s) => (s.runX ?? 0) > 0.3 * END);
  await addProbes(["out"], 2);
  await shot(app.session, "live-follow-two");
  await until((s) => (s.runX ?? 0) > 0.6 * END);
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
  const worst = Object.fromEntries(Object.entries(lagByTraces).map(([k, v]) => [k, v.length ? Math.max(...v.slice(2)) : null]));
  // One update: the usual time between two changes of the plot's last point.
  const changes = moving.filter((s, i) => i > 0 && s.plotX !== moving[i - 1].plotX).map((s) => s.at);
  const update = median(changes.slice(1).map((t, i) => (t - changes[i]) / 1000));
  const figures = { speed, update, worstLagSeconds: worst, lags: lagByTraces, probes, samples, load: loadavg() };
  writeFileSync(join(shotsDir(), "live-follow.json"), JSON.stringify(figures, null, 2));
  console.log(JSON.stringify({ speed, update, worst, probes, load: loadavg() }));

  // A probe keeps what the plot held: its first data reach as far as before.
  for (const p of probes) expect(p.after.plotX!, `${p.traces} traces`).toBeGreaterThanOrEqual(p.before.plotX! - 0.2);
  // About one update behind at most (and a second however quick the updates).
  for (const [k, v] of Object.entries(worst)) expect(v ?? 0, `${k} traces`).toBeLessThan(Math.max(1, 1.5 * update));
}, 300_000);
