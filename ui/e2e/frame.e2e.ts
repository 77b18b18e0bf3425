// The real program under WebDriver: the application frame shows the files it
// was handed as tabs, runs commands from the palette, takes files from a
// second start, saves through the dialog stand-in, stays inside its
// permissions and its content policy; screenshots and timings are reported.
import { spawn } from "node:child_process";
import { existsSync, mkdirSync, mkdtempSync, readFileSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { afterAll, beforeAll, expect, it } from "vitest";
import { frameStats, inspect, KEY, press, invoke, pageReady, rootShot, runFromPalette, shot, shotsDir, tabTitles, waitFor } from "./helpers";
import { launch, velmoraBinary, removeDir, type Launched } from "./launcher";
import { version as VERSION } from "../package.json";

const AMP = `Version 4
SHEET 1 880 680
WIRE 96 96 16 96
FLAG 16 176 0
SYMBOL res 80 80 R0
SYMATTR InstName R1
SYMATTR Value 1k
TEXT 16 240 Left 2 !.op
`;
const NET = "* net\nR1 1 0 1k\nV1 1 0 1\n.op\n.end\n";

let app: Launched;
const dir = mkdtempSync(join(tmpdir(), "velmora-e2e-frame-"));
const answers = join(dir, "answers.json");
const figures: Record<string, unknown> = {};

beforeAll(async () => {
  writeFileSync(join(dir, "amp.asc"), AMP);
  writeFileSync(join(dir, "net.cir"), NET);
  writeFileSync(answers, JSON.stringify([join(dir, "saved")]));
  // One program per home, so a second start finds this one.
  app = await launch({
    files: [join(dir, "amp.asc"), join(dir, "net.cir")],
    singleInstance: true,
    env: { VELMORA_DIALOG_ANSWERS: answers },
  });
  await pageReady(app.session, 60_000);
  figures.launchToFrameMs = Date.now() - app.launchedAt;
});

afterAll(async () => {
  await app?.stop();
  writeFileSync(join(shotsDir(), "frame-figures.json"), JSON.stringify(figures, null, 2));
  console.log(JSON.stringify(figures));
  removeDir(dir);
});

// A second start of the program from another folder: it hands its files to
// the running one and ends.
function secondStart(cwd: string, files: string[]): Promise<number | null> {
  return new Promise((resolve, reject) => {
    const child = spawn(velmoraBinary(), files, { cwd, env: app.env, stdio: ["ignore", "inherit", "inherit"] });
    const timer = setTimeout(() => {
      child.kill("SIGKILL");
      reject(new Error("the second start did not end"));
    }, 60_000);
    child.once("error", reject);
    child.once("exit", (code) => {
      clearTimeout(timer);
      resolve(code);
    });
  });
}

it("is the program itself that the driver drives", () => {
  expect(app.session.capabilities).toMatchObject({ browserName: "Velmora", browserVersion: VERSION });
});

it("shows the files handed to the program as tabs", async () => {
  await waitFor(async () => (await tabTitles(app.session)).length === 2, "two tabs");
  expect(await tabTitles(app.session)).toEqual(["amp.asc", "net.cir"]);
  const docs = (await inspect(app.session))!.docs;
  expect(docs.map((d) => [d.kind, d.path, d.dirty])).toEqual([
    ["schematic", join(dir, "amp.asc"), false],
    ["netlist", join(dir, "net.cir"), false],
  ]);
  // The page took the pending opens: the list is empty now.
  expect(await invoke(app.session, "take_pending_opens")).toEqual([]);
});

it("keeps to its permissions and its content policy", async () => {
  await expect(invoke(app.session, "plugin:window|minimize")).rejects.toThrow(
    "Command plugin:window|minimize not allowed by ACL",
  );
  expect(await invoke(app.session, "plugin:app|name")).toBe("Velmora");
  expect((await inspect(app.session))!.policyViolations).toEqual([]);
});

it("opens a new netlist from the palette and saves it through the dialog", async () => {
  await runFromPalette(app.session, "New Netlist");
  await waitFor(async () => (await tabTitles(app.session)).includes("Untitled1.cir"), "the Untitled1.cir tab");
  let state = (await inspect(app.session))!;
  const fresh = state.docs.find((d) => d.title === "Untitled1.cir")!;
  expect(state.active).toBe(fresh.id);
  expect(fresh.dirty).toBe(true);

  // Typed without an extension, the netlist's own is added.
  await runFromPalette(app.session, "Save");
  const saved = join(dir, "saved.cir");
  await waitFor(() => existsSync(saved), "the saved netlist");
  expect(readFileSync(saved, "utf8")).toBe("* New netlist\n\n.tran 1m\n.end\n");
  const asked = readFileSync(`${answers}.asked`, "utf8").trim().split("\n").map((l) => JSON.parse(l));
  expect(asked).toEqual([
    {
      dialog: "save",
      title: "Save",
      filters: [{ name: "SPICE netlist", extensions: ["cir", "net", "sp", "spice", "txt"] }],
      defaultPath: "Untitled1.cir",
    },
  ]);
  state = (await waitFor(async () => {
    const s = (await inspect(app.session))!;
    return s.docs.some((d) => d.path === saved && !d.dirty) ? s : null;
  }, "the saved tab to be clean"))!;
  expect(await tabTitles(app.session)).toEqual(["amp.asc", "net.cir", "saved.cir"]);
});

it("takes the files of a second start from another folder", async () => {
  const other = join(dir, "other");
  mkdirSync(other);
  writeFileSync(join(other, "third.cir"), NET);
  expect(await secondStart(other, ["third.cir"])).toBe(0);
  await waitFor(async () => (await tabTitles(app.session)).includes("third.cir"), "the third file's tab");
  const state = (await inspect(app.session))!;
  expect(state.docs.map((d) => d.path)).toContain(join(other, "third.cir"));
  expect(state.docs.find((d) => d.id === state.active)!.title).toBe("third.cir");
});

it("is seen as a person sees it, dark and light", async () => {
  for (const theme of ["dark", "light"]) {
    const now = await app.session.execute<string>("return document.documentElement.dataset.theme;");
    if (now !== theme) {
      await runFromPalette(app.session, "Toggle Dark/Light Theme");
      await waitFor(
        async () => (await app.session.execute<string>("return document.documentElement.dataset.theme;")) === theme,
        `the ${theme} theme`,
      );
    }
    await press(app.session, "k", KEY.control);
    const input = await waitFor(() => app.session.find(".vm-palette-input"), "the command palette");
    await input.sendKeys("new");
    await shot(app.session, `palette-${theme}`);
    figures[`palette-${theme}`] = rootShot(`palette-${theme}`);
    await press(app.session, KEY.escape);
    await waitFor(async () => !(await app.session.execute<boolean>("return !!document.querySelector('.vm-palette');")), "the palette to close");
  }
  const stats = await frameStats(app.session);
  const timeOrigin = await app.session.execute<number>("return performance.timeOrigin;");
  figures.firstContentfulPaintMs = stats.firstContentfulPaint;
  figures.launchToFirstPaintMs =
    stats.firstContentfulPaint === null ? null : timeOrigin + stats.firstContentfulPaint - app.launchedAt;
  figures.frames = stats;
  // The scheme's loads leave no resource timings: the page's own files are
  // fetched again and measured.
  figures.bundle = await app.session.executeAsync<{ name: string; kind: string; bytes: number }[]>(
    `const done = arguments[arguments.length - 1];
     const files = [...document.querySelectorAll("script[src], link[rel=modulepreload], link[rel=stylesheet]")]
       .map((e) => ({ name: e.src || e.href, kind: e.tagName === "SCRIPT" || e.rel === "modulepreload" ? "script" : "style" }));
     Promise.all(files.map((f) => fetch(f.name).then((r) => r.arrayBuffer()).then((b) => ({ ...f, bytes: b.byteLength }))))
       .then(done, (e) => done([{ name: String(e), kind: "error", bytes: 0 }]));`,
  );
  expect(stats.frames).toBeGreaterThan(0);
});

it("takes 200 files from a second start", async () => {
  const many = join(dir, "many");
  mkdirSync(many);
  const names = Array.from({ length: 200 }, (_, i) => `n${String(i).padStart(3, "0")}.cir`);
  for (const n of names) writeFileSync(join(many, n), NET);
  const before = (await inspect(app.session))!.docs.length;
  const started = Date.now();
  expect(await secondStart(many, names)).toBe(0);
  await waitFor(
    async () => (await tabTitles(app.session)).at(-1) === names.at(-1),
    "the last of 200 tabs",
    120_000,
  );
  figures.secondStart200ToLastTabMs = Date.now() - started;
  const docs = (await inspect(app.session))!.docs;
  expect(docs.length).toBe(before + names.length);
});
