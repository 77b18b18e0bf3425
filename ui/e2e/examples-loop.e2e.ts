// The examples browser opened and closed again and again in the real window:
// its page process lives through every opening. CI opens it a few times;
// VELMORA_EXAMPLES_OPENINGS=1000 makes it the long run.
import { afterAll, expect, it } from "vitest";
import { KEY, pageReady, press, runFromPalette, shot, waitFor } from "./helpers";
import { launch, pageProcesses, type Launched } from "./launcher";

const OPENINGS = Math.max(1, Number(process.env.VELMORA_EXAMPLES_OPENINGS ?? 8) || 8);
let app: Launched;

afterAll(async () => {
  await app?.stop();
});

it(`opens the examples browser ${OPENINGS} times with one page process`, async () => {
  app = await launch();
  const s = app.session;
  await pageReady(s, 60_000);
  const pages = pageProcesses(app.driver.pid!);
  expect(pages.length).toBeGreaterThan(0);
  const started = Date.now();
  for (let i = 0; i < OPENINGS; i++) {
    await runFromPalette(s, "Open Examples…");
    await waitFor(() => s.execute<boolean>("return document.querySelectorAll('.vm-ex-card img.vm-ex-thumb').length === 10;"), `the ten thumbnails, opening ${i + 1}`, 60_000);
    if (i === 0) await shot(s, "examples-loop");
    await press(s, KEY.escape);
    await waitFor(() => s.execute<boolean>("return !document.querySelector('.vm-ex-card');"), `the browser to close, opening ${i + 1}`);
    if ((i + 1) % 100 === 0) console.log(`${i + 1} openings, ${Math.round((Date.now() - started) / (i + 1))} ms each`);
  }
  // The same page all along: it was never loaded again after a crash.
  expect(pageProcesses(app.driver.pid!)).toEqual(pages);
  expect(await s.execute<string>("return location.search;")).toBe("");
  console.log(`${OPENINGS} openings of the examples browser in ${Math.round((Date.now() - started) / 1000)} s`);
}, 120_000 + OPENINGS * 5_000);
