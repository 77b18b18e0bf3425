// About with its credits and the licence list, and the AI-client setup
// writing Codex's configuration, in the real window.
import { existsSync, mkdtempSync, mkdirSync, readFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { afterAll, expect, it } from "vitest";
import { pageReady, rootShot, runFromPalette, shot, waitFor } from "./helpers";
import { launch, removeDir, type Launched } from "./launcher";
import { version as VERSION } from "../package.json";

const codexHome = mkdtempSync(join(tmpdir(), "velmora-e2e-codex-"));
mkdirSync(codexHome, { recursive: true });
const config = join(codexHome, "config.toml");
let app: Launched | undefined;

afterAll(async () => {
  await app?.stop();
  removeDir(codexHome);
});

const click = (s: Launched["session"], text: string, scope = ".vm-dialog") =>
  s.execute<boolean>(
    `const b = [...document.querySelectorAll(arguments[1] + ' button')].find((x) => x.textContent.trim() === arguments[0] || (x.classList.contains('vm-ai-tab') && x.textContent.endsWith(arguments[0])));
     if (b) b.click(); return !!b;`,
    text,
    scope,
  );

it("shows About with the model credits and the package licences", async () => {
  app = await launch({ env: { CODEX_HOME: codexHome } });
  const s = app.session;
  await pageReady(s, 60_000);
  await runFromPalette(s, "About Velmora");
  await waitFor(() => s.execute<boolean>("return !!document.querySelector('.vm-about');"), "the About page");
  const models = await s.execute<number>("return document.querySelectorAll('.vm-about-model').length;");
  expect(models).toBe(10);
  await shot(s, "about");
  rootShot("about");
  expect(await click(s, "View their licenses")).toBe(true);
  await waitFor(() => s.execute<boolean>("return document.querySelectorAll('.vm-lic-item').length > 20;"), "the licence list");
  const filter = await s.find('input[aria-label="Filter by package or license"]');
  await filter.sendKeys("webkit");
  await waitFor(() => s.execute<boolean>("return /webkit/i.test(document.querySelector('.vm-lic-right h3')?.textContent ?? '');"), "a WebKit package shown");
  await shot(s, "about-licenses");
  await s.execute("document.querySelectorAll('.vm-dialog .vm-dialog-header > button[aria-label=Close]').forEach((b) => b.click());");
});

it("adds Velmora to Codex in the folder CODEX_HOME names", async () => {
  const s = app!.session;
  await runFromPalette(s, "Connect AI Assistant…");
  await waitFor(() => click(s, "Codex CLI"), "the Codex CLI tab");
  // The command line program beside the window answers with the window's version.
  await waitFor(() => s.execute<boolean>(`return (document.querySelector('.vm-dialog')?.textContent ?? '').includes('responds (ostrel ${VERSION})');`), "the command's version");
  await waitFor(() => click(s, "Add Velmora to Codex"), "the Add button");
  const text = await waitFor(() => (existsSync(config) ? readFileSync(config, "utf8") : null), "Codex's config.toml");
  expect(text).toContain("[mcp_servers.velmora]");
  expect(text).toMatch(/args = \["mcp"\]/);
  await waitFor(
    () => s.execute<number>("return document.querySelectorAll('.vm-ai-tab svg[aria-label=Connected]').length;").then((n) => (n === 2 ? n : null)),
    "both Codex clients connected",
  );
  await shot(s, "connect-ai");
});

it("shows the Colors and Keyboard pages, the help panel and the cheat sheet", async () => {
  const s = app!.session;
  await s.execute("document.querySelectorAll('.vm-dialog .vm-dialog-header > button[aria-label=Close]').forEach((b) => b.click());");
  await runFromPalette(s, "Color Preferences…");
  await waitFor(() => s.execute<boolean>("return !!document.querySelector('.vm-set-colors canvas');"), "the Colors page");
  await shot(s, "settings-colors");
  await s.execute("document.querySelector('.vm-settings .vm-dialog-header > button[aria-label=Close]').click();");
  await runFromPalette(s, "Keyboard Shortcuts…");
  await waitFor(() => s.execute<number>("return document.querySelectorAll('.vm-key-row').length;").then((n) => (n > 50 ? n : null)), "the Keyboard page");
  await shot(s, "settings-keyboard");
  await s.execute("document.querySelector('.vm-settings .vm-dialog-header > button[aria-label=Close]').click();");
  await runFromPalette(s, "Velmora Help");
  await waitFor(() => s.execute<string | null>("return document.querySelector('.vm-help-article h2')?.textContent ?? null;"), "the help panel");
  expect(await s.execute<string>("return document.querySelector('.vm-help-article h2').textContent;")).toBe("Getting started");
  await shot(s, "help-panel");
  await s.execute("document.querySelector('.vm-help button[aria-label=\"Close help\"]').click();");
  await runFromPalette(s, "Keyboard Cheat Sheet");
  await waitFor(() => s.execute<boolean>("return !!document.querySelector('.vm-cheat-float .vm-cheat-row');"), "the cheat sheet");
  await shot(s, "cheat-sheet");
});
