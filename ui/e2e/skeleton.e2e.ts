// The real program under WebDriver: the page built from ui/ shows the file it
// was handed, takes clicks and typing, stays inside its permissions and its
// content policy; a screenshot of the page and of the whole screen.
import { writeFileSync } from "node:fs";
import { join } from "node:path";
import { afterAll, beforeAll, expect, it } from "vitest";
import { frameStats, invoke, pageReady, rootShot, shot, shotsDir, skeleton, waitFor } from "./helpers";
import { launch, type Launched } from "./launcher";

let app: Launched;
let file: string;
let readyAfterMs = 0;
let launchToDriverMs = 0;

beforeAll(async () => {
  const started = Date.now();
  const { mkdtempSync } = await import("node:fs");
  const { tmpdir } = await import("node:os");
  const dir = mkdtempSync(join(tmpdir(), "velmora-e2e-files-"));
  file = join(dir, "a.cir");
  writeFileSync(file, "* a\nR1 1 0 1k\n.end\n");
  app = await launch({ files: [file] });
  await pageReady(app.session);
  // From asking the driver for a session (it starts the program) to the
  // page's ready flag; the driver's own start is reported apart.
  readyAfterMs = Date.now() - app.launchedAt;
  launchToDriverMs = app.launchedAt - started;
});

afterAll(async () => {
  await app?.stop();
});

it("is the program itself that the driver drives", () => {
  expect(app.session.capabilities).toMatchObject({ browserName: "Velmora", browserVersion: "0.1.1" });
});

it("shows the file handed to the program", async () => {
  const state = await skeleton(app.session);
  expect(state!.files).toEqual([file]);
  expect(state!.errors).toEqual([]);
  const list = await app.session.find("#files li");
  expect(await list.text()).toBe(file);
  // The page took the pending opens: the list is empty now.
  expect(await invoke(app.session, "take_pending_opens")).toEqual([]);
});

it("counts clicks and takes typed text", async () => {
  const button = await app.session.find("#clicker");
  await button.click();
  await button.click();
  await waitFor(async () => (await button.text()) === "Clicked 2", "two clicks");
  const note = await app.session.find("#note");
  await note.sendKeys("R1 1k");
  await waitFor(async () => (await (await app.session.find("#echo")).text()) === "R1 1k", "typed text");
});

it("keeps to its permissions and its content policy", async () => {
  await expect(invoke(app.session, "plugin:window|minimize")).rejects.toThrow(
    "Command plugin:window|minimize not allowed by ACL",
  );
  expect(await invoke(app.session, "plugin:app|name")).toBe("Velmora");
  expect((await skeleton(app.session))!.cspViolations).toEqual([]);
});

it("is seen as a person sees it", async () => {
  const page = await shot(app.session, "skeleton");
  const screen = rootShot("skeleton");
  const stats = await frameStats(app.session);
  const sizes = await app.session.execute<{ name: string; size: number }[]>(
    `return performance.getEntriesByType("resource").map((e) => ({ name: e.name, size: e.decodedBodySize }));`,
  );
  const timeOrigin = await app.session.execute<number>("return performance.timeOrigin;");
  const launchToFirstPaintMs =
    stats.firstContentfulPaint === null ? null : timeOrigin + stats.firstContentfulPaint - app.launchedAt;
  const figures = { launchToDriverMs, launchToFirstPaintMs, readyAfterMs, ...stats, resources: sizes, page, screen };
  writeFileSync(join(shotsDir(), "skeleton-figures.json"), JSON.stringify(figures, null, 2));
  console.log(JSON.stringify(figures));
  expect(stats.frames).toBeGreaterThan(0);
});
