import { act } from "react";
import { beforeEach, describe, expect, it } from "vitest";
import { ModalHost, modalStack } from "../dialogs/modal";
import type { SchematicRecord, SymbolDef, SymbolInst } from "../schematic/records";
import { answerDialog, flush, mount, typeInto, unmountAfterEach } from "../testing/render";
import type { ComponentResult } from "./fields";
import { editComponent } from "./edit";
import { type ScanResult, sheetParams, subcktHint, subcktsOfScan } from "./subckt";

const SCAN = [
  { file: "amps.lib", path: "/w/amps.lib", error: null, models: [], subckts: [{ name: "OPA1", pins: ["in+", "in-", "out"], params: [{ name: "gain", default: "10", description: "Open-loop gain" }], description: "An op amp" }] },
  { file: "gone.lib", path: "gone.lib", error: "gone.lib: no such file", models: [], subckts: [] },
];

describe("subcircuit lookups", () => {
  it("a scan answer's failing file drops out and its error is kept", () => {
    const r = subcktsOfScan(SCAN, false);
    expect(r.subckts.map((s) => [s.name, s.file, s.pins.length])).toEqual([["OPA1", "amps.lib", 3]]);
    expect(r.errors).toEqual(["gone.lib: no such file"]);
  });

  const scan: ScanResult = { files: ["amps.lib"], subckts: subcktsOfScan(SCAN, false).subckts, error: "gone.lib: no such file", bundledKnown: true };
  it.each([
    ["scanning", undefined, null, 1, "Reading the library…"],
    ["found", scan.subckts[0], scan, 1, "Defined in amps.lib · pins in+ in- out · An op amp"],
    ["not found", undefined, scan, 1, "1 subcircuits in amps.lib"],
    ["no own files", undefined, { ...scan, files: [], subckts: [] }, 0, "Not a bundled model: add a .lib or .inc directive that defines it"],
    ["nothing read", undefined, { ...scan, files: [], subckts: [] }, 1, "gone.lib: no such file"],
  ] as const)("hint when %s", (_, chosen, s, own, want) => {
    expect(subcktHint(chosen, s as ScanResult | null, own)).toBe(want);
  });

  it("a block's sheet declares its .param names", () => {
    const sch = { texts: [{ kind: "directive", text: ".param gain=2 R = 1k ; comment\n.tran 1m" }, { kind: "comment", text: ".param x=1" }] } as unknown as SchematicRecord;
    expect(sheetParams(sch).map((p) => [p.name, p.default])).toEqual([["gain", "2"], ["R", "1k"]]);
  });
});

describe("subcircuit dialog", () => {
  beforeEach(() => (mount(<ModalHost />)));
  unmountAfterEach(() => {
    modalStack.set([]);
  });
  const def = (attrs: [string, string][]): SymbolDef => ({ name: "amp", type: "CELL", shapes: [], texts: [], windows: [], attrs, pins: [], source: "/w/amp.asy" });
  const inst = (attrs: [string, string][]): SymbolInst => ({ id: "x", name: "amp", x: 0, y: 0, orient: "R0", windows: [], attrs });
  const sch = { symbols: [], texts: [{ kind: "directive", text: ".lib amps.lib" }] } as unknown as SchematicRecord;
  const field = (label: string) => document.querySelector<HTMLInputElement>(`.vm-dialog input[aria-label="${label}"]`)!;
  const text = () => document.querySelector(".vm-dialog")!.textContent ?? "";

  async function open(i: SymbolInst, d: SymbolDef) {
    let out: ComponentResult | null | undefined;
    act(() => void editComponent(i, d, { sch })!.then((r) => (out = r)));
    await flush();
    return () => out;
  }

  it("a locked symbol shows its subcircuit read-only and changes nothing", async () => {
    const result = await open(inst([["InstName", "U1"]]), def([["Prefix", "X"], ["Value", "LT1001"], ["Value2", "LT1001"], ["SpiceModel", "LTC.lib"]]));
    expect(text()).toContain("This symbol fixes the subcircuit it calls");
    expect(text()).toContain("Fixed by the symbol");
    await answerDialog("OK");
    expect(result()!.attrs).toEqual([["InstName", "U1"]]);
  });

  it("a subcircuit's name and parameters are written back; untouched lists keep their text", async () => {
    const own: [string, string][] = [["InstName", "X1"], ["Value", "OPA1"], ["SpiceLine", "gain = 5"]];
    let result = await open(inst(own), def([["Prefix", "X"], ["Value", "SUB"]]));
    expect(text()).toContain("Value = subcircuit");
    await answerDialog("OK");
    expect(result()!.attrs).toEqual(own);

    result = await open(inst(own), def([["Prefix", "X"], ["Value", "SUB"]]));
    typeInto(field("Subcircuit name (Value)"), "OPA2");
    typeInto(field("SpiceLine parameter 1 value"), "7");
    await answerDialog("OK");
    expect(result()!.attrs).toEqual([["InstName", "X1"], ["Value", "OPA2"], ["SpiceLine", "gain=7"]]);
  });
});
