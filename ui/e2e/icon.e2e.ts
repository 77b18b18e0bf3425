// The program's mark: the window's icon as the X server holds it, and the
// page's head, icons and manifest as the window loads them; a build without
// update or report addresses says so on About and General.
import { execFileSync } from "node:child_process";
import { afterAll, expect, it } from "vitest";
import { pageReady, runFromPalette, shot, waitFor } from "./helpers";
import { launch, type Launched } from "./launcher";

let app: Launched | undefined;
afterAll(async () => {
  await app?.stop();
});

const x = (...args: string[]) => execFileSync(args[0], args.slice(1), { encoding: "utf8" });

it("gives the window its 32 by 32 icon and the page its head and icons", async () => {
  app = await launch();
  const s = app.session;
  await pageReady(s, 60_000);

  // The toolkit's window of the program, found by its class.
  const ids = await waitFor(() => x("xdotool", "search", "--class", "Velmora").trim().split("\n").filter(Boolean), "the program's X window");
  const icons = ids.map((id) => x("xprop", "-id", id, "-notype", "32c", "_NET_WM_ICON")).find((out) => /=\s*32,\s*32,/.test(out));
  expect(icons, "a window with a 32 by 32 _NET_WM_ICON").toBeTruthy();
  // Not a blank square: the mark's colours are in it.
  const pixels = icons!.split("=")[1].split(",").slice(2).map((v) => Number(v.trim()));
  expect(pixels).toHaveLength(32 * 32);
  expect(new Set(pixels).size).toBeGreaterThan(20);
  expect(pixels.filter((p) => p >>> 24 === 0).length, "transparent corners").toBeGreaterThan(0);

  const head = await s.execute<Record<string, string | null>>(
    `const m = (sel, attr) => document.querySelector(sel)?.getAttribute(attr) ?? null;
     return { theme: m('meta[name=theme-color]', 'content'), svg: m('link[rel=icon][type="image/svg+xml"]', 'href'),
              png: m('link[rel=icon][sizes="32x32"]', 'href'), touch: m('link[rel=apple-touch-icon]', 'href'),
              manifest: m('link[rel=manifest]', 'href'), noscript: document.querySelector('noscript')?.textContent ?? null };`,
  );
  expect(head).toMatchObject({ theme: "#0b1a4a", svg: "/favicon.svg", png: "/favicon-32.png", touch: "/apple-touch-icon.png", manifest: "/site.webmanifest" });
  expect(head.noscript).toMatch(/turn scripts on/);

  const served = await s.executeAsync<Record<string, string>>(
    `const done = arguments[arguments.length - 1];
     Promise.all(['/', '/favicon.svg', '/brand-mark.svg', '/favicon-32.png', '/icon-192.png', '/icon-512.png', '/apple-touch-icon.png', '/site.webmanifest']
       .map((p) => fetch(p).then(async (r) => [p, r.headers.get('content-type') + ' ' + (await r.text()).slice(0, 600)])))
       .then((all) => done(Object.fromEntries(all)), (e) => done({ error: String(e) }));`,
  );
  // The page's own title until the program names the window after its document.
  expect(served["/"]).toContain("<title>Velmora: SPICE circuit simulator in your browser</title>");
  expect(served["/favicon.svg"]).toMatch(/^image\/svg\+xml .*viewBox="0 0 1024 1024"/s);
  expect(served["/brand-mark.svg"]).toMatch(/viewBox="150 150 724 724"/);
  for (const p of ["/favicon-32.png", "/icon-192.png", "/icon-512.png", "/apple-touch-icon.png"]) expect(served[p]).toMatch(/^image\/png /);
  expect(served["/site.webmanifest"]).toContain('"short_name": "Velmora"');

  // About shows the same mark.
  await runFromPalette(s, "About Velmora");
  await waitFor(() => s.execute<boolean>("const i = document.querySelector('.vm-about img.vm-about-logo'); return !!i && i.complete && i.naturalWidth > 0;"), "the mark on the About page");
  // A build without an update address says so instead of offering a check.
  const updates = await s.execute<string>("return [...document.querySelectorAll('.vm-about .vm-set-section')].find((x) => x.querySelector('h3')?.textContent === 'Updates')?.textContent ?? '';");
  expect(updates).toContain("has no update address");
  expect(updates).not.toContain("Check Now");
  await shot(s, "about-mark");

  // Nor does it report usage: no switch, and the page says so.
  await s.execute("document.querySelector('.vm-settings .vm-dialog-header > button[aria-label=Close]').click();");
  await runFromPalette(s, "Settings…");
  const privacy = await waitFor(() => s.execute<string | null>("return document.querySelector('.vm-set-privacy')?.textContent ?? null;"), "the privacy note");
  expect(privacy).toBe("This build of Velmora sends no usage data: nothing leaves this machine.");
  expect(await s.execute<boolean>("return (document.querySelector('.vm-settings')?.textContent ?? '').includes('Share anonymous usage data');")).toBe(false);
});
