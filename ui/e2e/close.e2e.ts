// WebDriver's Close Window reaches the page as the close request: a page that
// holds it keeps the window until it destroys it; one that does not lets the
// program end.
import { existsSync, readFileSync } from "node:fs";
import { join } from "node:path";
import { afterEach, expect, it } from "vitest";
import { pageReady, waitFor } from "./helpers";
import { alive, childrenOf, launch, type Launched } from "./launcher";

let app: Launched | undefined;

afterEach(async () => {
  await app?.stop();
  app = undefined;
});

function program(a: Launched): number {
  const [pid] = childrenOf(a.driver.pid!);
  expect(pid, "the program the driver started").toBeTruthy();
  return pid;
}

it("keeps the window while the page holds the close", async () => {
  app = await launch();
  await pageReady(app.session);
  const pid = program(app);
  // The driver stops driving a window it asked to close, so the page itself
  // writes down what it was sent, and destroys its window 3 s later.
  const proof = join(app.home, "close-requested.json");
  await app.session.execute(
    `window.velmoraSkeleton.holdClose = true;
     const prev = window.__velmoraEvent;
     window.__velmoraEvent = (event, payload) => {
       if (event === "close-requested") {
         fetch("velmora://localhost/__cmd/write_file", { method: "POST", body: JSON.stringify(payload),
               headers: { "x-path": encodeURIComponent(arguments[0]) } });
         setTimeout(() => window.webkit.messageHandlers.velmora.postMessage(
           { cmd: "plugin:window|destroy", args: {} }), 3000);
       }
       return prev(event, payload);
     };`,
    proof,
  );
  await app.session.closeWindow().catch(() => undefined);
  await waitFor(() => existsSync(proof) && readFileSync(proof, "utf8").length > 0, "the close request");
  expect(JSON.parse(readFileSync(proof, "utf8"))).toEqual({ label: "main" });
  await new Promise((r) => setTimeout(r, 2500));
  expect(alive(pid)).toBe(true);
  await waitFor(() => !alive(pid), "the window to go", 5000);
});

it("lets the window go when the page does not hold it", async () => {
  app = await launch();
  await pageReady(app.session);
  const pid = program(app);
  await app.session.closeWindow().catch(() => undefined);
  await waitFor(() => !alive(pid), "the window to go", 1500);
});
