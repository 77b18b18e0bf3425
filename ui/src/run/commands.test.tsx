import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { getCommand } from "../commands/registry";
import { toasts } from "../dialogs/toasts";
import { NetlistDocument } from "../docs/kinds";
import { workspace } from "../docs/workspace";
import { installFakeHost, type FakeHost } from "../testing/fakeHost";
import { installRun } from "./commands";
import { problemsTip } from "./ProblemsStatus";

let fake: FakeHost;
beforeEach(() => {
  fake = installFakeHost();
  fake.engine.netlist_check = () => [];
  installRun();
});
afterEach(() => {
  for (const d of workspace.allDocs()) workspace.close(d.id);
  fake.uninstall();
});

describe("simulation commands", () => {
  it("makes the analysis at the cursor the only active one", () => {
    const doc = new NetlistDocument("* t\n.tran 1m\n.ac dec 10 1 1k\n.end\n", "/w/n.cir");
    workspace.open(doc);
    doc.gotoLine(3);
    getCommand("sim.makeActive")!.run();
    expect(doc.text).toBe("* t\n;.tran 1m\n.ac dec 10 1 1k\n.end\n");
    expect(toasts.get().at(-1)?.message).toBe(".ac dec 10 1 1k is now the only active analysis.");
    doc.gotoLine(1);
    getCommand("sim.makeActive")!.run();
    expect(toasts.get().at(-1)?.message).toBe("Put the cursor on an analysis line (.tran, .ac, ...) first.");
  });

  it.each([
    [0, 0, "0 errors, 0 warnings: click for the list"],
    [1, 1, "1 error, 1 warning: click for the list"],
    [2, 3, "2 errors, 3 warnings: click for the list"],
  ])("tells %i errors and %i warnings", (e, w, text) => expect(problemsTip(e, w)).toBe(text));
});
