// The narrow layout in WebKitGTK's own MiniBrowser, driven by the same
// WebKitWebDriver: the built page served by a loopback static server, the
// window at the driver's smallest size, the app bar, the tool bar and the
// tools sheet. The desktop window never gets this narrow (its minimum is
// 720 × 480), so only a plain browser shows it.
import { spawn, type ChildProcess } from "node:child_process";
import { existsSync, readFileSync } from "node:fs";
import { createServer, type Server } from "node:http";
import { dirname, extname, join, normalize } from "node:path";
import { afterAll, expect, it } from "vitest";
import { shot, waitFor } from "./helpers";
import { driverReady, freePort } from "./launcher";
import { Session } from "./webdriver";

const MINIBROWSER = "/usr/lib/x86_64-linux-gnu/webkit2gtk-4.1/MiniBrowser";
const dist = join(dirname(process.env.VELMORA_SHOTS ?? join(process.cwd(), "shots")), "dist");
const TYPES: Record<string, string> = { ".html": "text/html", ".js": "text/javascript", ".css": "text/css", ".svg": "image/svg+xml", ".wasm": "application/wasm", ".json": "application/json", ".png": "image/png", ".woff2": "font/woff2" };

let server: Server | undefined;
let driver: ChildProcess | undefined;
let session: Session | undefined;

afterAll(async () => {
  await session?.delete().catch(() => undefined);
  if (driver && driver.exitCode === null) {
    driver.kill("SIGTERM");
    await new Promise((r) => driver!.once("exit", r));
  }
  server?.close();
});

const ready = existsSync(MINIBROWSER) && existsSync(join(dist, "index.html"));

it.skipIf(!ready)("shows the narrow layout in a phone-sized browser window", async () => {
  // Files of the built page only, nothing above its folder.
  server = createServer((req, res) => {
    const path = normalize(decodeURIComponent(new URL(req.url ?? "/", "http://x").pathname)).replace(/^(\.\.[/\\])+/, "");
    const file = join(dist, path === "/" ? "index.html" : path);
    if (!file.startsWith(dist) || !existsSync(file)) {
      res.writeHead(404).end();
      return;
    }
    res.writeHead(200, { "content-type": TYPES[extname(file)] ?? "application/octet-stream" }).end(readFileSync(file));
  });
  await new Promise<void>((r) => server!.listen(0, "127.0.0.1", () => r()));
  const address = server.address();
  const url = `http://127.0.0.1:${typeof address === "object" && address ? address.port : 0}/index.html`;

  const port = await freePort();
  const base = `http://127.0.0.1:${port}`;
  driver = spawn("WebKitWebDriver", [`--port=${port}`], { stdio: ["ignore", "inherit", "inherit"] });
  await driverReady(base, driver, 10_000);
  session = await Session.create(base, { "webkitgtk:browserOptions": { binary: MINIBROWSER, args: ["--automation"] } });
  const s = session;
  await s.windowRect({ width: 390, height: 844 }).catch(() => undefined);
  await s.call("POST", "/url", { url });
  await waitFor(() => s.execute<boolean>("return !!document.querySelector('.vm-narrow');"), "the narrow layout", 30_000);
  const size = await s.execute<{ w: number; h: number; narrow: boolean }>(
    "return { w: innerWidth, h: innerHeight, narrow: matchMedia('(max-width: 640px), (max-height: 480px) and (pointer: coarse)').matches };",
  );
  console.log("narrow window", JSON.stringify(size));
  expect(size.narrow).toBe(true);
  // No document: the brand, search and theme in the app bar.
  expect(await s.execute<string[]>("return [...document.querySelectorAll('.vm-nb-appbar [aria-label]')].map((e) => e.getAttribute('aria-label'));")).toEqual(
    expect.arrayContaining(["File menu", "Search commands"]),
  );
  await shot(s, "narrow-home");

  // A new netlist: its title in the app bar and the tool bar below.
  await s.execute("[...document.querySelectorAll('.vm-home-tile')].find((b) => b.textContent.includes('Blank netlist')).click(); return 1;");
  await waitFor(() => s.execute<boolean>("return !!document.querySelector('.vm-nb-tools');"), "the tool bar");
  expect(await s.execute<string[]>("return [...document.querySelectorAll('.vm-nb-tools button')].map((b) => b.textContent);")).toEqual(["Panels", "More"]);
  await waitFor(() => s.execute<boolean>("return !!document.querySelector('.cm-content');"), "the netlist editor");
  await shot(s, "narrow-netlist");

  // More: the tools sheet with the ribbon's tabs as chips; Escape closes it.
  await s.execute("[...document.querySelectorAll('.vm-nb-tools button')].find((b) => b.textContent === 'More').click(); return 1;");
  await waitFor(() => s.execute<boolean>("return !!document.querySelector('.vm-nb-sheet[aria-label=Tools]');"), "the tools sheet");
  expect(await s.execute<string[]>("return [...document.querySelectorAll('.vm-nb-chips button')].map((b) => b.textContent);")).toEqual(["Home", "Insert", "Simulate", "View", "Tools"]);
  await shot(s, "narrow-tools-sheet");
  await s.execute("document.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape', bubbles: true })); return 1;");
  await waitFor(async () => !(await s.execute<boolean>("return !!document.querySelector('.vm-nb-sheet');")), "the sheet to close");

  // The documents sheet from the title.
  await s.execute("document.querySelector('.vm-nb-title').click(); return 1;");
  await waitFor(() => s.execute<boolean>("return !!document.querySelector('.vm-nb-sheet[aria-label=Documents]');"), "the documents sheet");
  await shot(s, "narrow-documents");
});
