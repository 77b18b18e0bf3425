import { afterEach, describe, expect, it } from "vitest";
import { workspace } from "../documents/workspace";
import { fileViewOpen } from "../documents/fileViewState";
import { runState } from "../run/service";
import { SymbolDocument } from "../symbol/document";
import { installLeaveModes } from "./leaveModes";

describe("editing modes", () => {
  let off = () => {};
  afterEach(() => {
    off();
    fileViewOpen.set(false);
    for (const d of workspace.allDocs()) workspace.close(d.id);
  });

  it("end when the File view opens and when a run starts", () => {
    off = installLeaveModes();
    const doc = new SymbolDocument(null, null);
    workspace.open(doc);
    const ed = doc.session.editor;
    ed.startWire();
    fileViewOpen.set(true);
    expect(ed.modeKind()).toBe("none");
    ed.startPlaceFlag("A");
    runState.set({ ...runState.get(), running: true });
    expect(ed.modeKind()).toBe("none");
    // A run already going starts nothing new.
    ed.startWire();
    runState.set({ ...runState.get(), progress: 0.5 });
    expect(ed.modeKind()).toBe("wire");
    runState.set({ ...runState.get(), running: false });
  });
});
