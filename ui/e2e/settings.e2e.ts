// Settings survive a restart: the theme chosen in one run is the theme of the
// next, read back from settings.json in the program's config folder.
import { existsSync, mkdtempSync, readFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { afterAll, expect, it } from "vitest";
import { pageReady, runFromPalette, waitFor } from "./helpers";
import { launch, removeDir, type Launched } from "./launcher";
import type { Session } from "./webdriver";

const home = mkdtempSync(join(tmpdir(), "velmora-e2e-settings-"));
const file = join(home, ".config", "org.ostrel.velmora", "settings.json");
let app: Launched | undefined;

afterAll(async () => {
  await app?.stop();
  removeDir(home);
});

function theme(session: Session): Promise<string> {
  return session.execute<string>("return document.documentElement.dataset.theme;");
}

function written(): { format?: string; version?: number; settings?: { theme?: string } } | null {
  try {
    return existsSync(file) ? JSON.parse(readFileSync(file, "utf8")) : null;
  } catch {
    return null; // caught while being replaced
  }
}

it("keeps the theme across a restart", async () => {
  app = await launch({ home });
  await pageReady(app.session, 60_000);
  // The theme the program starts with, and the other one.
  const first = await waitFor(() => theme(app!.session), "a theme");
  const other = first === "dark" ? "light" : "dark";
  await runFromPalette(app.session, "Toggle Dark/Light Theme");
  await waitFor(async () => (await theme(app!.session)) === other, `the ${other} theme`);
  await waitFor(() => written()?.settings?.theme === other, "settings.json to hold the theme");
  await app.stop();
  app = undefined;

  app = await launch({ home });
  await pageReady(app.session, 60_000);
  expect(await theme(app.session)).toBe(other);
  expect(written()).toMatchObject({ format: "velmora-settings", version: 1, settings: { theme: other } });
});
