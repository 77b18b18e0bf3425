import { act } from "react";
import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { getCommand } from "../commands/registry";
import { ModalHost } from "../dialogs/modal";
import { toasts } from "../dialogs/toasts";
import { NetlistDocument } from "../netlist/document";
import { SchematicDocument } from "../schematic/document";
import { workspace } from "../documents/workspace";
import { emptySchematic, schematicToDoc } from "../schematic/records";
import { installFakeHost, type FakeHost } from "../testing/fakeHost";
import { answerDialog, flush, mount } from "../testing/render";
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

  it("configures the sheet's analysis with its own sources and nets to offer", async () => {
    const host = mount(<ModalHost />);
    const sheet = {
      ...emptySchematic(),
      symbols: [{ id: "s", name: "voltage", x: 0, y: 0, orient: "R0", windows: [], attrs: [["InstName", "Vin"], ["Value", "1"]] as [string, string][] }],
      flags: [{ id: "f", x: 0, y: 16, name: "sig" }],
      texts: [{ id: "t", x: 0, y: 96, just: "Left", size: 2, kind: "directive" as const, text: ".op" }],
    };
    const doc = new SchematicDocument(schematicToDoc(sheet).doc, "/w/s.asc");
    workspace.open(doc);
    act(() => void getCommand("sch.configureAnalysis")!.run());
    await flush();
    const tab = [...document.querySelectorAll<HTMLButtonElement>(".vm-dialog [role=tab]")].find((b) => b.textContent === "DC Transfer")!;
    act(() => tab.click());
    await answerDialog("OK");
    expect(doc.session.schematic().texts[0].text.split("\n")[0]).toBe(".tf V(sig) Vin");
    host.unmount();
  });

  it.each([
    [0, 0, "0 errors, 0 warnings: click for the list"],
    [1, 1, "1 error, 1 warning: click for the list"],
    [2, 3, "2 errors, 3 warnings: click for the list"],
  ])("tells %i errors and %i warnings", (e, w, text) => expect(problemsTip(e, w)).toBe(text));
});
