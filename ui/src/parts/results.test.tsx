import { act } from "react";
import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { ModalHost, modalStack } from "../dialogs/modal";
import type { NetMap, SymbolDef, SymbolInst } from "../schematic/records";
import { answerDialog, flush, mount, type Mounted } from "../testing/render";
import { editComponent } from "./edit";
import { operatingPointRows, partResults } from "./results";

const values = new Map<string, number>([["v(in)", 5], ["v(out)", 2], ["i(r1)", 0.003], ["ic(q1)", 0.0012], ["ib(q1)", 1e-5]]);

describe("operating-point rows", () => {
  it.each([
    ["a resistor between two nets", "R1", ["A", "B"], ["in", "out"], [["Current", "3mA"], ["Voltage across", "3V"], ["Power", "9mW"]]],
    ["a resistor to ground counts ground as 0", "R1", ["A", "B"], ["out", "0"], [["Current", "3mA"], ["Voltage across", "2V"], ["Power", "6mW"]]],
    ["a transistor: its collector current only", "Q1", ["C", "B", "E"], ["in", "out", "0"], [["Current", "1.2mA"]]],
    ["a net without a value gives no voltage nor power", "R1", ["A", "B"], ["in", "nowhere"], [["Current", "3mA"]]],
    ["a part without values gives nothing", "R9", ["A", "B"], ["x", "y"], []],
  ] as [string, string, string[], string[], string[][]][])("%s", (_, el, names, nets, rows) => {
    expect(operatingPointRows(el, names, nets, values).map((r) => [r.label, r.value.replace(/\s+/g, "")])).toEqual(rows);
  });

  it("needs both the values and the part's element", () => {
    const map: NetMap = { itemNet: new Map(), pinNets: new Map([["s1", ["in", "out"]]]), pinNames: new Map([["s1", ["A", "B"]]]), elements: new Map([["s1", "R1"]]), netItems: new Map() };
    expect(partResults(values, map, "s1")?.kind).toBe("operating point");
    expect(partResults(undefined, map, "s1")).toBeNull();
    expect(partResults(values, map, "s2")).toBeNull();
  });
});

describe("results card in a component dialog", () => {
  let m: Mounted;
  beforeEach(() => (m = mount(<ModalHost />)));
  afterEach(() => {
    m.unmount();
    modalStack.set([]);
  });
  const RES: SymbolDef = { name: "res", type: "CELL", shapes: [], texts: [], windows: [], attrs: [["Prefix", "R"], ["Value", "R"]], pins: [], source: "" };
  const inst: SymbolInst = { id: "s1", name: "res", x: 0, y: 0, orient: "R0", windows: [], attrs: [["InstName", "R1"], ["Value", "1k"]] };

  it.each([
    ["with results", true],
    ["without a run", false],
  ])("%s", async (_, has) => {
    act(() => void editComponent(inst, RES, has ? { results: async () => ({ kind: "operating point", rows: [{ label: "Current", value: "3 mA" }] }) } : {}));
    await flush();
    const card = document.querySelector('.vm-dialog [aria-label="Simulation results"]');
    expect(!!card).toBe(has);
    if (has) expect(card!.textContent).toContain("Simulation results operating pointCurrent3 mA");
    await answerDialog("Cancel");
  });
});
