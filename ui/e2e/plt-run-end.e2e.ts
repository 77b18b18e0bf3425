// A good run of a design whose plot settings file plots expressions, in the
// real window, launch after launch: the expressions' columns load while the
// run ends, and no error toast comes while every trace is drawn.
import { writeFileSync } from "node:fs";
import { loadavg } from "node:os";
import { join } from "node:path";
import { afterEach, expect, it } from "vitest";
import { inspect, pageReady, runFromPalette, shot, shotOnFailure, shotsDir, testDir, waitFor } from "./helpers";
import { launch, type Launched } from "./launcher";
import { rcStages } from "./waveHelpers";

const LAUNCHES = 20;
let app: Launched | undefined;
const dir = testDir("pltend", () => app);

afterEach(shotOnFailure("plt-run-end", () => app));

// Two RC stages, a run of about a third of a second: long enough for its
// plot to open while it goes, short enough to end while the plot's columns load.
const DESIGN = rcStages(2, "0 1 5", "10u", ".tran 0 1 0 5u");

const PLT = `[Transient Analysis]
{
   Npanes: 1
   {
      traces: 2 {524290,0,"V(out)*2"} {524291,0,"V(out)-V(mid)"}
      X:(' ',0,0,0.1,1)
      Y[0]: (' ',1,-1,0.2,2)
      Units: "V" (' ',0,0,0,-1,0.2,2)
      Log: 0 0 0
   }
}
`;

// Every error toast the page shows, caught as it comes (a toast lasts seconds).
const WATCH = `
  window.__errorToasts = [];
  new MutationObserver(() => {
    for (const t of document.querySelectorAll('.vm-toast.error .vm-toast-text')) if (!window.__errorToasts.includes(t.textContent)) window.__errorToasts.push(t.textContent);
  }).observe(document.body, { childList: true, subtree: true });`;

it(`runs a design with an expression .plt in ${LAUNCHES} launches without an error toast`, async () => {
  writeFileSync(join(dir, "stages.asc"), DESIGN);
  writeFileSync(join(dir, "stages.plt"), PLT);
  const seen: string[][] = [];
  for (let i = 0; i < LAUNCHES; i++) {
    app = await launch({ files: [join(dir, "stages.asc")] });
    const s = app.session;
    await pageReady(s, 60_000);
    await waitFor(async () => (await inspect(s))?.docs.some((d) => d.kind === "schematic"), "the schematic", 60_000);
    await s.execute(WATCH);
    await runFromPalette(s, "Run Simulation");
    await waitFor(async () => {
      const w = (await inspect(s))?.docs.find((d) => d.kind === "waveform");
      const panes = (w?.summary.panes ?? []) as { lines: number }[];
      return w && !w.summary.live && panes[0]?.lines === 2;
    }, "both expressions drawn from the finished run", 60_000);
    const segment = await s.execute<string>("return document.querySelector('.run-segment')?.textContent ?? '';");
    expect(segment).toMatch(/^Done/);
    // A toast of the run's end comes at once; a moment more catches a late one.
    await new Promise((r) => setTimeout(r, 1000));
    seen.push(await s.execute<string[]>("return window.__errorToasts;"));
    if (i === 0) await shot(s, "plt-run-end-drawn");
    await app.stop();
    app = undefined;
  }
  writeFileSync(join(shotsDir(), "plt-run-end.json"), JSON.stringify({ seen, load: loadavg() }, null, 2));
  console.log(JSON.stringify({ launchesWithErrors: seen.filter((x) => x.length).length, seen: seen.flat(), load: loadavg() }));
  expect(seen.flat()).toEqual([]);
}, 1_200_000);
