import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { executeCommand, isEnabled, registerCommands } from "../commands/registry";
import { toasts } from "../dialogs/toasts";
import { WaveformDocument } from "./document";
import { workspace } from "../documents/workspace";
import { installFakeHost, type FakeHost } from "../testing/fakeHost";
import { fastAccessCommand } from "./fastAccess";

const plot = (path: string, flags = "real") => {
  return new WaveformDocument({ title: "", analysis: "tran", complex: false, logX: false, variables: [{ name: "time", kind: "time" }], runs: [], meta: { Flags: flags }, path }, path);
};

describe("Convert to Fast Access", () => {
  let fake: FakeHost;
  let off = () => {};
  beforeEach(() => {
    fake = installFakeHost();
    toasts.set([]);
    off = registerCommands([fastAccessCommand()]);
  });
  afterEach(() => {
    off();
    for (const d of workspace.allDocs()) workspace.close(d.id);
  });

  it("asks the shell to rewrite the open .raw file once, then offers nothing more", async () => {
    const asked: unknown[] = [];
    fake.commands.wave_fastaccess = (a) => (asked.push(a), "converted");
    const doc = plot("/w/a.raw");
    workspace.open(doc);
    expect(isEnabled("wave.convertFastAccess")).toBe(true);
    executeCommand("wave.convertFastAccess");
    await new Promise((r) => setTimeout(r, 0));
    expect(asked).toEqual([{ path: "/w/a.raw" }]);
    expect(toasts.get().map((t) => t.message)).toEqual(["a.raw now has the fast-access layout"]);
    expect(isEnabled("wave.convertFastAccess")).toBe(false);
  });

  it("is not offered for a file already converted or one that is no .raw", () => {
    workspace.open(plot("/w/b.raw", "real fastaccess"));
    expect(isEnabled("wave.convertFastAccess")).toBe(false);
    workspace.open(plot("/w/c.csv"));
    expect(isEnabled("wave.convertFastAccess")).toBe(false);
  });
});
