// The Settings dialog and the examples in the real window: the dialog opens
// with its search, the ten examples open and simulate, and all the while the
// page sends nothing out (every request of the webview would go through the
// proxy listening here).
import { createServer, type Socket } from "node:net";
import { afterAll, beforeAll, expect, it } from "vitest";
import { KEY, pageReady, press, rootShot, runFromPalette, shot, waitFor } from "./helpers";
import { freePort, launch, type Launched } from "./launcher";

let app: Launched | undefined;
const seen: string[] = [];
const sockets: Socket[] = [];
const listener = createServer((sock) => {
  sockets.push(sock);
  sock.on("data", (d) => seen.push(d.toString("latin1").split("\r\n")[0]));
});
let proxy = "";

beforeAll(async () => {
  const port = await freePort();
  await new Promise<void>((r) => listener.listen(port, "127.0.0.1", () => r()));
  proxy = `http://127.0.0.1:${port}`;
});

afterAll(async () => {
  await app?.stop();
  sockets.forEach((s) => s.destroy());
  await new Promise((r) => listener.close(r));
});

it("opens Settings, finds Reltol, opens and simulates every example, and sends nothing out", async () => {
  app = await launch({ env: { http_proxy: proxy, https_proxy: proxy, no_proxy: "127.0.0.1,localhost" } });
  const s = app.session;
  await pageReady(s, 60_000);
  // The click is timed on the classic toolbar's Settings button; the ribbon is the default.
  await runFromPalette(s, "Classic Toolbar (instead of the Ribbon)");
  await waitFor(() => s.execute<boolean>("return !!document.querySelector('.vm-toolbar button[aria-label=Settings]');"), "the classic toolbar");

  await runFromPalette(s, "Settings…");
  await waitFor(() => s.execute<boolean>("return !!document.querySelector('.vm-settings input[aria-label=\"Search settings\"]');"), "the Settings dialog");
  // Time from the click to the first frame painted with the dialog, five times.
  const times: unknown[] = [];
  for (let i = 0; i < 5; i++) {
    times.push(
      await s.executeAsync<unknown>(
        `const done = arguments[arguments.length - 1];
         document.querySelector('.vm-settings .vm-dialog-header > button[aria-label=Close]')?.click();
         setTimeout(() => requestAnimationFrame(() => {
           const t0 = performance.now();
           let tIn = -1;
           const obs = new MutationObserver(() => { if (tIn < 0 && document.querySelector('.vm-settings')) { tIn = performance.now() - t0; obs.disconnect(); } });
           obs.observe(document.body, { subtree: true, childList: true });
           document.querySelector('.vm-toolbar button[aria-label=Settings]').click();
           const wait = () => document.querySelector('.vm-settings .vm-set-nav-item') ? requestAnimationFrame(() => done([Math.round(performance.now() - t0), Math.round(tIn)])) : requestAnimationFrame(wait);
           wait();
         }), 300);`,
      ),
    );
  }
  // For comparison, the command palette opened the same way.
  const palette = await s.executeAsync<number>(
    `const done = arguments[arguments.length - 1];
     document.querySelector('.vm-settings .vm-dialog-header > button[aria-label=Close]')?.click();
     setTimeout(() => requestAnimationFrame(() => {
       const t0 = performance.now();
       document.querySelector('.vm-tb-search').click();
       const wait = () => document.querySelector('.vm-palette') ? requestAnimationFrame(() => done(Math.round(performance.now() - t0))) : requestAnimationFrame(wait);
       wait();
     }), 300);`,
  );
  console.log(`Command palette to its first painted frame: ${palette} ms`);
  await s.execute("document.querySelector('.vm-palette-input')?.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape', bubbles: true }));");
  await waitFor(async () => !(await s.execute<boolean>("return !!document.querySelector('.vm-palette');")), "the palette to close");
  await s.execute("document.querySelector('.vm-toolbar button[aria-label=Settings]').click();");
  await waitFor(() => s.execute<boolean>("return !!document.querySelector('.vm-settings');"), "Settings again");
  console.log(`Settings dialog to its first painted frame: ${JSON.stringify(times)} ms`);
  await shot(s, "settings-general");
  const field = await s.find('.vm-settings input[aria-label="Search settings"]');
  await field.sendKeys("reltol");
  await waitFor(() => s.execute<boolean>("return !!document.querySelector('.vm-settings .vm-set-results.search:not([hidden]) input[aria-label=Reltol]');"), "Reltol among the results");
  await shot(s, "settings-search-reltol");
  rootShot("settings-search-reltol");
  await s.execute("document.querySelector('.vm-settings .vm-dialog-header > button[aria-label=Close]').click();");

  // On a loaded machine a keystroke into the palette can come late; try again then.
  const paletteRun = async (title: string) => {
    for (let attempt = 1; ; attempt++) {
      try {
        return await runFromPalette(s, title);
      } catch (e) {
        if (attempt === 3) throw e;
        await shot(s, `palette-miss-${attempt}`);
        await press(s, KEY.escape);
      }
    }
  };
  for (let i = 0; i < 10; i++) {
    await paletteRun("Open Examples…");
    const file = await waitFor(
      () => s.execute<string | null>(`const c = document.querySelectorAll('.vm-ex-card')[${i}]; return c ? c.dataset.file : null;`),
      "the examples browser",
    );
    if (i === 0) {
      await waitFor(() => s.execute<boolean>("return document.querySelectorAll('.vm-ex-card img.vm-ex-thumb').length === 10;"), "the ten thumbnails", 60_000);
      await shot(s, "examples-browser");
    }
    await s.execute(`document.querySelectorAll('.vm-ex-card')[${i}].querySelector('button').click();`);
    await waitFor(() => s.execute<boolean>("return !document.querySelector('.vm-ex-card');"), "the browser to close");
    const title = await s.execute<string>(`return document.querySelector('.vm-tab.active .vm-tab-title')?.textContent ?? '';`);
    expect(title.length).toBeGreaterThan(0);
    // The segment may still show the last example's result: wait for this run to start first.
    await s.execute(
      `window.__ran = false;
       const e = document.querySelector('.run-segment');
       const obs = new MutationObserver(() => { if (document.querySelector('.run-segment')?.dataset.runState === 'running') { window.__ran = true; obs.disconnect(); } });
       obs.observe(document.querySelector('.vm-status') || document.body, { subtree: true, attributes: true, childList: true });`,
    );
    await paletteRun("Run Simulation");
    const state = await waitFor(
      async () => {
        const st = await s.execute<string | null>("const e = document.querySelector('.run-segment'); return window.__ran && e ? e.dataset.runState : null;");
        return st === "done" || st === "failed" ? st : null;
      },
      `${file} to finish its run`,
      120_000,
    );
    expect(state, file ?? "").toBe("done");
    if (file === "sync_buck_showcase.asc") await shot(s, "example-sync-buck");
  }
  expect(seen).toEqual([]);
});
