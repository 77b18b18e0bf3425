import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { SchematicDocument } from "../schematic/document";
import { workspace } from "../documents/workspace";
import { emptySchematic, schematicToDoc, symbolRecordToDoc, type SchematicRecord } from "../schematic/records";
import { installFakeHost, type FakeHost } from "../testing/fakeHost";
import { flush, mount } from "../testing/render";
import { generateBlockSymbol } from "../symbol/hierarchy";
import { registerHierarchy } from "../symbol/hierarchyCommands";
import { findBlocks } from "./blocks";
import { ProjectPanel, openChain } from "./ProjectPanel";

let fake: FakeHost;
const inst = (name: string, instName: string): SchematicRecord["symbols"][number] => ({ id: "s" + instName, name, x: 0, y: 0, orient: "R0", windows: [], attrs: [["InstName", instName]] });
const sheets: Record<string, SchematicRecord> = {
  "/p/top.asc": { ...emptySchematic(), symbols: [inst("amp", "X1"), inst("res", "R1")] },
  "/p/amp.asc": { ...emptySchematic(), symbols: [inst("stage", "U2")] },
  "/p/stage.asc": emptySchematic(),
};
const blockDoc = symbolRecordToDoc(generateBlockSymbol(emptySchematic(), "b"));
const resDoc = { version: null, symbol_type: { value: "Cell", raw: null }, items: [{ type: "attr", key: "Prefix", value: "R" }] };

beforeEach(() => {
  fake = installFakeHost();
  for (const p of Object.keys(sheets)) fake.put(p, "Version 4\n");
  fake.engine.schematic_open = (a) => ({ schematic: schematicToDoc(sheets[a.path]).doc });
  fake.engine.symbols_load = (a) => a.names.map((n: string) => (n === "res" ? { symbol: resDoc, path: "/lib/res.asy" } : { symbol: blockDoc, path: `/p/${n}.asy` }));
});
afterEach(() => {
  for (const d of workspace.allDocs()) workspace.close(d.id);
  fake.uninstall();
});

describe("blocks of a sheet", () => {
  it("lists block instances with their sheets, not ordinary parts", async () => {
    expect(await findBlocks("/p/top.asc")).toEqual([{ instName: "X1", symbolName: "amp", sheet: "/p/amp.asc", pending: false }]);
    delete sheets["/p/stage.asc"];
    fake.files.delete("/p/stage.asc");
    expect(await findBlocks("/p/amp.asc")).toEqual([{ instName: "U2", symbolName: "stage", sheet: null, pending: false }]);
    sheets["/p/stage.asc"] = emptySchematic();
    fake.put("/p/stage.asc", "Version 4\n");
  });

  it("lists what the engine runs as a block: a CELL symbol with a sheet of its name, in the case the disk has it", async () => {
    fake.engine.symbols_load = (a) => a.names.map((n: string) => n === "res"
      ? { symbol: resDoc, path: "/lib/res.asy", block: false, sheet: null }
      : { symbol: { ...resDoc, items: [] }, path: `/p/${n}.asy`, block: true, sheet: `/p/${n.toUpperCase()}.asc` });
    expect(await findBlocks("/p/top.asc")).toEqual([{ instName: "X1", symbolName: "amp", sheet: "/p/AMP.asc", pending: false }]);
  });
});

describe("opening a block from the tree", () => {
  it("walks the chain down, naming each view by its instance, and the breadcrumb shows the path", async () => {
    const off = registerHierarchy();
    const top = new SchematicDocument(schematicToDoc(sheets["/p/top.asc"]).doc, "/p/top.asc");
    workspace.open(top);
    await openChain(top.id, ["X1", "U2"]);
    await flush();
    expect(workspace.activeDoc()?.title).toBe("stage.asc [X1:U2]");
    const m = mount(<ProjectPanel />);
    await flush();
    const crumbs = [...m.container.querySelectorAll("nav[aria-label='Hierarchy path'] .vm-crumb")].map((b) => b.textContent);
    expect(crumbs).toEqual(["top", "X1 amp", "U2 stage"]);
    m.unmount();
    off();
  });
});
