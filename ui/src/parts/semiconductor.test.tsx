import { act } from "react";
import { beforeEach, describe, expect, it } from "vitest";
import { ModalHost, modalStack } from "../dialogs/modal";
import type { SchematicRecord, SymbolDef, SymbolInst } from "../schematic/records";
import type { ModelPart } from "../schematic/symbols";
import { answerDialog, flush, mount, typeInto, unmountAfterEach } from "../testing/render";
import type { ComponentResult } from "./fields";
import { diodeTypeOf, modelStatus, openSemiconductorDialog, pinOrder, sheetModels, shownModels } from "./semiconductor";

const sch = { symbols: [], texts: [{ kind: "directive", text: ".model Q1a NPN(Bf=100)\n.model M9 VDMOS(pchan Rd=1)\n.model D1 D" }] } as unknown as SchematicRecord;
const DB: ModelPart[] = [
  { name: "2N3904", kind: "bjt", modelType: "NPN", mfg: "Generic", source: "starter" },
  { name: "2N3906", kind: "bjt", modelType: "PNP", mfg: "Generic", source: "starter" },
];

describe("semiconductor models", () => {
  it("reads the sheet's models of the kind", () => {
    expect(sheetModels(sch, "bjt").map((m) => [m.name, m.polarity])).toEqual([["Q1a", "N"]]);
    expect(sheetModels(sch, "mos").map((m) => [m.name, m.polarity])).toEqual([["M9", "P"]]);
  });
  it("filters by polarity and words, and says where a name comes from", () => {
    expect(shownModels(DB, "P", "").map((m) => m.name)).toEqual(["2N3906"]);
    expect(shownModels(DB, "", "generic 3904").map((m) => m.name)).toEqual(["2N3904"]);
    expect(modelStatus("bjt", "2n3904", DB)).toEqual({ text: "From the starter bipolar transistor list · Generic" });
    expect(modelStatus("bjt", "npn", DB)).toEqual({ text: "The simulator's default bipolar transistor model" });
    expect(modelStatus("bjt", "QX", DB).warning).toBe("Not in the lists: it must be defined by a .model or an included library");
  });
});

describe("pin order of a subcircuit call", () => {
  const pin = (name: string, order: number) => ({ x: 0, y: 0, just: "NONE", offset: 0, name, order });
  it.each([
    ["by order number", [pin("B", 2), pin("E", 3), pin("C", 1)], ["c", "b", "e"], [["C", "c"], ["B", "b"], ["E", "e"]]],
    ["unnumbered pins last", [pin("X", 0), pin("B", 2), pin("C", 1)], ["1", "2", "3"], [["C", "1"], ["B", "2"], ["X", "3"]]],
    ["a dash where the subcircuit runs out", [pin("A", 1), pin("K", 2)], ["a"], [["A", "a"], ["K", "—"]]],
    ["a dash where the symbol runs out", [pin("A", 1)], ["a", "k", "sub"], [["A", "a"], ["—", "k"], ["—", "sub"]]],
  ] as [string, ReturnType<typeof pin>[], string[], string[][]][])("%s", (_, pins, sub, rows) => {
    expect(pinOrder(pins, sub)).toEqual(rows);
  });
});

describe("MOSFET models by the symbol's pins", () => {
  const MOS: ModelPart[] = [
    { name: "IRF530", kind: "mos", modelType: "VDMOS", polarity: "N", source: "starter" },
    { name: "CMOSN", kind: "mos", modelType: "NMOS", polarity: "N", source: "starter" },
    { name: "M9", kind: "mos", modelType: "VDMOS", polarity: "P", source: "sheet" },
  ];
  it.each([[4, ["CMOSN", "M9"]], [3, ["IRF530", "M9"]]] as const)("a %d-pin symbol lists %j", (pins, names) => {
    expect(shownModels(MOS, "", "", pins).map((m) => m.name)).toEqual(names);
  });
});

describe("diode types", () => {
  it.each([["schottky", "schottky"], ["Misc\\zener2", "zener"], ["LED", "led"], ["diode", ""]])("symbol %s filters %j", (sym, t) => {
    expect(diodeTypeOf(sym)).toBe(t);
  });
  it("the type filter hides other database diodes but not the sheet's", () => {
    const ds: ModelPart[] = [
      { name: "1N4148", kind: "dio", category: "silicon", source: "starter" },
      { name: "BAT54", kind: "dio", category: "schottky", source: "LTspice" },
      { name: "DX", kind: "dio", source: "sheet" },
    ];
    expect(shownModels(ds, "", "", undefined, "schottky").map((m) => m.name)).toEqual(["BAT54", "DX"]);
  });
});

describe("semiconductor dialog", () => {
  beforeEach(() => (mount(<ModalHost />)));
  unmountAfterEach(() => {
    modalStack.set([]);
  });
  const def: SymbolDef = { name: "npn", type: "CELL", shapes: [], texts: [], windows: [], attrs: [["Prefix", "QN"], ["Value", "NPN"]], pins: [], source: "" };
  const inst: SymbolInst = { id: "q", name: "npn", x: 0, y: 0, orient: "R0", windows: [], attrs: [["InstName", "Q1"]] };

  it("a transistor gets its model from the list; unchanged writes nothing", async () => {
    let out: ComponentResult | null | undefined;
    act(() => void openSemiconductorDialog("bjt", inst, def, { sch }, async () => DB).then((r) => (out = r)));
    await flush();
    const rows = [...document.querySelectorAll<HTMLElement>(".part-table [role=row]")].map((r) => r.querySelector("b")!.textContent);
    expect(rows).toEqual(["Q1a", "2N3904"]);
    act(() => [...document.querySelectorAll<HTMLElement>(".part-table [role=row]")][1].click());
    await answerDialog("OK");
    expect(out!.attrs).toEqual([["InstName", "Q1"], ["Value", "2N3904"]]);

    act(() => void openSemiconductorDialog("bjt", inst, def, { sch }, async () => DB).then((r) => (out = r)));
    await flush();
    await answerDialog("OK");
    expect(out!.attrs).toEqual(inst.attrs);
  });

  it("a name a library defines as a subcircuit is netlisted as an X instance", async () => {
    let out: ComponentResult | null | undefined;
    const libraries = async (): Promise<ModelPart[]> => [{ name: "QSUB", kind: "subckt", pins: 3, pinNames: ["c", "b", "e"], source: "mine.lib" }];
    const pin = (name: string, order: number) => ({ x: 0, y: 0, just: "NONE", offset: 0, name, order });
    const npn: SymbolDef = { ...def, pins: [pin("B", 2), pin("C", 1), pin("E", 3)] };
    act(() => void openSemiconductorDialog("bjt", inst, npn, { sch, libraries }, async () => DB).then((r) => (out = r)));
    await flush();
    typeInto(document.querySelector<HTMLInputElement>('.vm-dialog input[aria-label="Model"]')!, "qsub");
    expect(document.querySelector(".vm-dialog")!.textContent).toContain("Subcircuit in mine.lib: netlisted as an X instance");
    expect(document.querySelector('.vm-dialog [aria-label="Pin order"]')!.textContent).toBe("Pin order (symbol → subcircuit):C → cB → bE → e");
    await answerDialog("OK");
    expect(out!.attrs).toEqual([["InstName", "Q1"], ["Value", "qsub"], ["Prefix", "X"]]);
  });

  it("a symbol whose pin count differs from the subcircuit's says so", async () => {
    const libraries = async (): Promise<ModelPart[]> => [{ name: "QSUB", kind: "subckt", pins: 4, pinNames: ["c", "b", "e", "sub"], source: "mine.lib" }];
    act(() => void openSemiconductorDialog("bjt", inst, def, { sch, libraries }, async () => DB));
    await flush();
    typeInto(document.querySelector<HTMLInputElement>('.vm-dialog input[aria-label="Model"]')!, "QSUB");
    expect(document.querySelector(".vm-dialog")!.textContent).toContain("The symbol has 0 pins but QSUB has 4.");
    await answerDialog("Cancel");
  });

  it("a 4-pin MOSFET writes its geometry to Value2, and leaves it as written when untouched", async () => {
    const pin = { x: 0, y: 0, just: "NONE", off: 0, attrs: [] };
    const nmos4: SymbolDef = { ...def, name: "nmos4", attrs: [["Prefix", "MN"], ["Value", "NMOS"]], pins: [pin, pin, pin, pin] as unknown as SymbolDef["pins"] };
    const m1: SymbolInst = { ...inst, name: "nmos4", attrs: [["InstName", "M1"], ["Value2", "L=1u  W=10u"]] };
    let out: ComponentResult | null | undefined;
    act(() => void openSemiconductorDialog("mos", m1, nmos4, { sch }, async () => []).then((r) => (out = r)));
    await flush();
    await answerDialog("OK");
    expect(out!.attrs).toEqual(m1.attrs);
    act(() => void openSemiconductorDialog("mos", m1, nmos4, { sch }, async () => []).then((r) => (out = r)));
    await flush();
    typeInto(document.querySelector<HTMLInputElement>('.vm-dialog input[aria-label="Parallel devices (M)"]')!, "4");
    await answerDialog("OK");
    expect(out!.attrs).toEqual([["InstName", "M1"], ["Value2", "L=1u W=10u m=4"]]);
  });
});
