import { act } from "react";
import { beforeEach, describe, expect, it } from "vitest";
import { ModalHost, modalStack } from "../dialogs/modal";
import type { NetMap, SymbolDef, SymbolInst } from "../schematic/records";
import { answerDialog, flush, mount, unmountAfterEach } from "../testing/render";
import { editComponent } from "./edit";
import type { WaveDataset } from "../host/waveMessage";
import { operatingPointRows, partResults, transientRows } from "./results";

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

  it("needs both the values and the part's element", async () => {
    const map: NetMap = { itemNet: new Map(), pinNets: new Map([["s1", ["in", "out"]]]), pinNames: new Map([["s1", ["A", "B"]]]), elements: new Map([["s1", "R1"]]), netItems: new Map() };
    expect((await partResults(values, map, "s1"))?.kind).toBe("operating point");
    expect(await partResults(undefined, map, "s1")).toBeNull();
    expect(await partResults(values, map, "s2")).toBeNull();
  });
});

const F = (...v: number[]) => Float64Array.from(v);
const compact = (rows: { label: string; value: string }[]) => rows.map((r) => [r.label, r.value.replace(/\s+/g, "")]);

describe("transient figures", () => {
  it("a steady part: RMS and peak are the current, power is v·i", () => {
    expect(compact(transientRows(F(0, 1, 2), F(2, 2, 2), F(3, 3, 3), [[F(3, 3, 3), F(2, 2, 2)]])))
      .toEqual([["RMS current", "2A"], ["Peak current", "2A"], ["Peak |V| across", "3V"], ["Average power", "6W"]]);
  });
  it("power of two ramps is integrated between the points, not as a trapezoid of the product", () => {
    const rows = compact(transientRows(F(0, 1), F(0, -1), F(0, 1), [[F(0, 1), F(0, 1)]]));
    expect(rows[0]).toEqual(["RMS current", "707.1mA"]);
    expect(rows[1]).toEqual(["Peak current", "1A"]);
    expect(rows[3][1]).toMatch(/^333\.\dmW$/);
  });
  it("a single point uses its values", () => {
    expect(compact(transientRows(F(0), F(-0.5), null, [[F(2), F(-0.5)]]))).toEqual([["RMS current", "500mA"], ["Peak current", "500mA"], ["Average power", "-1W"]]);
  });
});

describe("transient results of a part", () => {
  const map: NetMap = {
    itemNet: new Map(), netItems: new Map(),
    pinNets: new Map([["q", ["n1", "n2", "0"]], ["r", ["n1", "0"]]]),
    pinNames: new Map([["q", ["C", "B", "E"]], ["r", ["A", "B"]]]),
    elements: new Map([["q", "Q1"], ["r", "R1"]]),
  };
  const names = ["time", "V(n1)", "V(n2)", "Ic(Q1)", "Ib(Q1)", "I(R1)"];
  const full = [F(0, 1), F(5, 5), F(0.7, 0.7), F(1e-3, 1e-3), F(1e-5, 1e-5), F(2e-3, 2e-3)];
  const data = (lazy: boolean, asked: number[][] = []): WaveDataset => {
    const run = { params: [], points: 2, re: lazy ? full.map(() => new Float64Array(0)) : full };
    const loaded = new Set<number>();
    return {
      title: "", analysis: "tran", complex: false, logX: false, meta: {}, path: "",
      variables: names.map((name) => ({ name, type: "" })) as unknown as WaveDataset["variables"], runs: [run],
      lazy: lazy ? { loaded, load: async (ix) => void (asked.push(ix), ix.forEach((i) => ((run.re[i] = full[i]), loaded.add(i)))) } : undefined,
    };
  };
  it("a transistor's power sums each pin's voltage and current", async () => {
    const r = await partResults(undefined, map, "q", data(false));
    expect(r!.kind).toBe("transient");
    expect(compact(r!.rows)).toEqual([["RMS current", "1mA"], ["Peak current", "1mA"], ["Average power", "5.007mW"]]);
  });
  it("a lazily read file loads only the part's columns", async () => {
    const asked: number[][] = [];
    const r = await partResults(undefined, map, "r", data(true, asked));
    expect(asked).toEqual([[0, 5, 1]]);
    expect(compact(r!.rows)).toEqual([["RMS current", "2mA"], ["Peak current", "2mA"], ["Peak |V| across", "5V"], ["Average power", "10mW"]]);
  });
});

describe("stepped transient results", () => {
  const map: NetMap = { itemNet: new Map(), netItems: new Map(), pinNets: new Map([["r", ["a", "0"]]]), pinNames: new Map([["r", ["A", "B"]]]), elements: new Map([["r", "R1"]]) };
  const run = (r: number) => ({ params: [["R", r]] as [string, number][], points: 2, re: [F(0, 1), F(1, 1), F(1 / r, 1 / r)] });
  const data = { title: "", analysis: "tran", complex: false, logX: false, meta: {}, path: "", runs: [run(1000), run(2000)],
    variables: [{ name: "time" }, { name: "V(a)" }, { name: "I(R1)" }] } as unknown as WaveDataset;
  it("gives the chosen run's figures and every run's step text", async () => {
    const r = (await partResults(undefined, map, "r", data, 1))!;
    expect(r.steps).toEqual(["R=1k", "R=2k"]);
    expect(r.step).toBe(1);
    expect(compact(r.rows)[0]).toEqual(["RMS current", "500µA"]);
  });
});

describe("results card in a component dialog", () => {
  beforeEach(() => (mount(<ModalHost />)));
  unmountAfterEach(() => {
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

  it("a stepped result offers its steps and shows the chosen one's values", async () => {
    const asked: (number | undefined)[] = [];
    const results = async (run?: number) => (asked.push(run), { kind: "transient" as const, rows: [{ label: "Peak current", value: run ? "2 mA" : "1 mA" }], steps: ["R=1k", "R=2k"], step: run ?? 0 });
    act(() => void editComponent(inst, RES, { results }));
    await flush();
    const select = document.querySelector<HTMLSelectElement>('.vm-dialog select[aria-label="Step"]')!;
    expect([...select.options].map((o) => o.textContent)).toEqual(["Step 1: R=1k", "Step 2"]);
    act(() => {
      select.value = "1";
      select.dispatchEvent(new Event("change", { bubbles: true }));
    });
    await flush();
    const card = document.querySelector('.vm-dialog [aria-label="Simulation results"]')!;
    expect(card.textContent).toContain("Peak current2 mA");
    expect(card.textContent).toContain("Values for R=2k.");
    expect(asked).toEqual([0, 1]);
    await answerDialog("Cancel");
  });
});
