// Usage reports in the real window against a loopback collector: nothing
// arrives until the user switches reporting on in Settings; then only the
// known events arrive, and no text, path or name of the document opened.
import { mkdtempSync, writeFileSync } from "node:fs";
import { createServer } from "node:http";
import type { AddressInfo } from "node:net";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { afterAll, expect, it } from "vitest";
import { pageReady, runFromPalette, shot, waitFor } from "./helpers";
import { launch, removeDir, type Launched } from "./launcher";

const EVENTS = new Set(["session_started", "profile_updated", "simulation_run", "file_opened", "file_open_failed", "file_saved", "document_created", "example_opened", "command_executed"]);
const dir = mkdtempSync(join(tmpdir(), "velmora-e2e-private-folder-"));
const file = join(dir, "secret-divider.cir");
writeFileSync(file, "* SECRETTITLE divider\nV1 SECRETNODE 0 5\nR1 SECRETNODE out 1k\nR2 out 0 1k\n.op\n.end\n");

const bodies: string[] = [];
const collector = createServer((req, res) => {
  let body = "";
  req.on("data", (c) => (body += c));
  req.on("end", () => {
    bodies.push(body);
    res.writeHead(204).end();
  });
});
await new Promise<void>((r) => collector.listen(0, "127.0.0.1", r));
const endpoint = `http://127.0.0.1:${(collector.address() as AddressInfo).port}/batch`;
const events = () => bodies.flatMap((b) => (JSON.parse(b) as { batch: { event: string }[] }).batch);

let app: Launched | undefined;
afterAll(async () => {
  await app?.stop();
  collector.close();
  removeDir(dir);
});

it("sends only the known events once switched on, and nothing of the document", async () => {
  app = await launch({ env: { VELMORA_TEST_ANALYTICS_ENDPOINT: endpoint } });
  const s = app.session;
  await pageReady(s, 60_000);
  await runFromPalette(s, "Settings…");
  await waitFor(() => s.execute<boolean>("return (document.querySelector('.vm-settings')?.textContent ?? '').includes('Share anonymous usage data');"), "the usage switch");
  const state = await s.execute<{ shown: boolean; checked: boolean }>(
    `const l = [...document.querySelectorAll('.vm-settings label')].find((x) => x.textContent.includes('Share anonymous usage data'));
     const i = l?.querySelector('input'); return { shown: !!i, checked: !!i?.checked };`,
  );
  expect(state).toEqual({ shown: true, checked: false });
  // Off from the first start: the file opens and commands run unreported.
  await s.execute("window.dispatchEvent(new CustomEvent('ostrel:open', { detail: arguments[0] }));", file);
  await new Promise((r) => setTimeout(r, 2500));
  expect(bodies).toEqual([]);

  await s.execute(`[...document.querySelectorAll('.vm-settings label')].find((x) => x.textContent.includes('Share anonymous usage data')).querySelector('input').click();`);
  await shot(s, "settings-usage-on");
  await s.execute("document.querySelector('.vm-settings .vm-dialog-header > button[aria-label=Close]').click();");
  await waitFor(() => events().some((e) => e.event === "session_started"), "the session report", 20_000);

  // Reopened by name after closing, then simulated: events with the document's ext and counters.
  await runFromPalette(s, "Close");
  await s.execute("window.dispatchEvent(new CustomEvent('ostrel:open', { detail: arguments[0] }));", file);
  await waitFor(() => s.execute<boolean>("return document.title.includes('secret-divider');"), "the netlist open");
  await runFromPalette(s, "Run Simulation");
  await waitFor(() => events().some((e) => e.event === "simulation_run") && events().some((e) => e.event === "file_opened"), "the run and open reports", 30_000);

  for (const e of events()) expect(EVENTS.has(e.event), e.event).toBe(true);
  const all = bodies.join("\n");
  for (const secret of ["SECRETNODE", "SECRETTITLE", "secret-divider", "private-folder", dir, "R1 "]) expect(all).not.toContain(secret);
  expect(events().find((e) => e.event === "file_opened")).toMatchObject({ properties: { ext: "cir" } });
});
