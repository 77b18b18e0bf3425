import { act } from "react";
import { beforeEach, describe, expect, it } from "vitest";
import { ModalHost, modalStack } from "../dialogs/modal";
import type { SymbolDef, SymbolInst } from "../schematic/records";
import { answerDialog, flush, mount, typeInto, unmountAfterEach } from "../testing/render";
import { type AttrEdit, allAttributes, fullResult, fullRows, quickAttributes, quickResult, quickRows, windowChoice, windowResult } from "./attrDialogs";

const DEF: SymbolDef = {
  name: "npn", type: "CELL", shapes: [], texts: [], pins: [], source: "/lib/sym/npn.asy",
  windows: [{ id: 0, x: 36, y: 40, just: "Left", size: 2 }, { id: 3, x: 36, y: 76, just: "Left", size: 2 }],
  attrs: [["Prefix", "QN"], ["Value", "NPN"], ["SpiceLine", "area=1"]],
};
const inst = (attrs: [string, string][]): SymbolInst => ({ id: "q1", name: "npn", x: 0, y: 0, orient: "R0", windows: [], attrs });

describe("attribute results", () => {
  it("the quick editor stores a cleared Value2 as an empty own value", () => {
    const i = inst([["InstName", "Q1"], ["Value2", "x"]]);
    const rows = quickRows(i, DEF).map((r) => (r.key === "Value2" ? { ...r, value: "" } : r));
    expect(quickResult(i, DEF, rows).attrs).toEqual([["InstName", "Q1"], ["Value2", ""]]);
  });

  it("the quick editor stores a value equal to the symbol's when it was typed", () => {
    const i = inst([["InstName", "Q1"], ["Value", "2N2222"]]);
    const rows = quickRows(i, DEF).map((r) => (r.key === "Value" ? { ...r, value: "NPN" } : r));
    expect(quickResult(i, DEF, rows).attrs).toEqual([["InstName", "Q1"], ["Value", "NPN"]]);
  });

  it("the quick editor's visibility switch shows SpiceLine at the first free place", () => {
    const i = inst([["InstName", "Q1"]]);
    const rows = quickRows(i, DEF).map((r) => (r.key === "SpiceLine" ? { ...r, visible: true } : r));
    expect(quickResult(i, DEF, rows).windows).toEqual([{ id: 39, x: 36, y: 104, just: "Left", size: 2 }]);
  });

  it.each([
    ["removing an own Value2 the symbol lacks drops it", (rs: ReturnType<typeof fullRows>) => rs.filter((r) => r.key !== "Value2"), [["InstName", "Q1"], ["SpiceLine", "area=2"]]],
    ["restoring SpiceLine to the symbol's removes the own entry", (rs: ReturnType<typeof fullRows>) => rs.map((r) => (r.key === "SpiceLine" ? { ...r, value: "area=1", own: false } : r)), [["InstName", "Q1"], ["Value2", "v"]]],
    ["a row added without a name is dropped", (rs: ReturnType<typeof fullRows>) => [...rs, { key: " ", value: "x", own: true, isNew: true }], [["InstName", "Q1"], ["Value2", "v"], ["SpiceLine", "area=2"]]],
    ["a symbol attribute typed to its own value is not stored", (rs: ReturnType<typeof fullRows>) => rs.map((r) => (r.key === "Prefix" ? { ...r, own: true } : r)), [["InstName", "Q1"], ["Value2", "v"], ["SpiceLine", "area=2"]]],
  ] as const)("full list: %s", (_, edit, want) => {
    const i = inst([["InstName", "Q1"], ["Value2", "v"], ["SpiceLine", "area=2"]]);
    expect(fullResult(i, DEF, edit(fullRows(i, DEF)), []).attrs).toEqual(want);
  });

  it("full list rows: own ones first, then the symbol's others", () => {
    expect(fullRows(inst([["InstName", "Q1"], ["Value", "BC547"]]), DEF).map((r) => [r.key, r.value, r.own])).toEqual([
      ["InstName", "Q1", true], ["Value", "BC547", true], ["Prefix", "QN", false], ["SpiceLine", "area=1", false],
    ]);
  });
});

describe("attribute window editor", () => {
  const i = inst([["InstName", "Q1"]]);
  it.each([
    ["SpiceLine shown Left, size 2", 39, { just: "Left", size: 2, vertical: false }, [{ id: 39, x: 36, y: 0, just: "Left", size: 2 }]],
    ["the symbol's Value hidden", 3, { just: "(not visible)" }, [{ id: 3, x: 0, y: 0, just: "Left", size: 0 }]],
    ["the symbol's Value vertical at the top", 3, { just: "Top", vertical: true }, [{ id: 3, x: 36, y: 76, just: "VTop", size: 2 }]],
    ["the symbol's Value unchanged", 3, {}, []],
  ] as const)("%s", (_, id, change, windows) => {
    const c = { ...windowChoice(i, DEF, id), ...change };
    expect(windowResult(i, DEF, id, c)).toEqual({ attrs: i.attrs, windows });
  });
  it("starts from the effective window, (not visible) for none", () => {
    expect(windowChoice(i, DEF, 39)).toEqual({ value: "area=1", just: "(not visible)", size: 2, vertical: false });
    expect(windowChoice(i, DEF, 3)).toEqual({ value: "NPN", just: "Left", size: 2, vertical: false });
  });
});

describe("attribute dialogs", () => {
  beforeEach(() => (mount(<ModalHost />)));
  unmountAfterEach(() => {
    modalStack.set([]);
  });
  const field = (label: string) => document.querySelector<HTMLInputElement>(`.vm-dialog input[aria-label="${label}"]`)!;

  it("the quick editor hands its edits to the full list, which continues from them", async () => {
    let handed: AttrEdit | null = null;
    let quick: AttrEdit | null | undefined;
    act(() => void quickAttributes(inst([["InstName", "Q1"]]), DEF, (e) => (handed = e)).then((r) => (quick = r)));
    await flush();
    typeInto(field("Value"), "2N3904");
    await answerDialog("All attributes…");
    expect(quick).toBeNull();
    let full: AttrEdit | null | undefined;
    act(() => void allAttributes(inst([["InstName", "Q1"]]), DEF, handed!).then((r) => (full = r)));
    await flush();
    expect(field("Value value").value).toBe("2N3904");
    typeInto(field("Value value"), "§".repeat(10_000));
    await answerDialog("OK");
    expect(full!.attrs).toEqual([["InstName", "Q1"], ["Value", "§".repeat(10_000)]]);
  });
});
