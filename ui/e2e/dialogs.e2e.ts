// Native dialogs answered by the stand-in: WebDriver cannot reach the
// toolkit's file chooser, so a testing build reads the answers from a file
// and writes down what it was asked.
import { mkdtempSync, readFileSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { afterAll, beforeAll, expect, it } from "vitest";
import { invoke, pageReady } from "./helpers";
import { launch, type Launched } from "./launcher";

let app: Launched;
const dir = mkdtempSync(join(tmpdir(), "velmora-e2e-dialogs-"));
const answers = join(dir, "answers.json");

beforeAll(async () => {
  writeFileSync(answers, JSON.stringify([join(dir, "out.cir"), null]));
  app = await launch({ env: { VELMORA_DIALOG_ANSWERS: answers } });
  await pageReady(app.session);
});

afterAll(async () => {
  await app?.stop();
});

it("answers a save dialog with the queued path and records what was asked", async () => {
  const filters = [{ name: "Netlist", extensions: ["cir", "net"] }];
  expect(await invoke(app.session, "plugin:dialog|save", { options: { title: "Save netlist as", filters } })).toBe(
    join(dir, "out.cir"),
  );
  expect(await invoke(app.session, "plugin:dialog|open", { options: { title: "Open", directory: true } })).toBeNull();
  const asked = readFileSync(`${answers}.asked`, "utf8").trim().split("\n").map((l) => JSON.parse(l));
  expect(asked).toEqual([
    { dialog: "save", title: "Save netlist as", filters },
    { dialog: "open", title: "Open", directory: true },
  ]);
});
