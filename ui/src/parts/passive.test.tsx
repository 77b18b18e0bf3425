import { act } from "react";
import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { ModalHost, modalStack } from "../dialogs/modal";
import { toasts } from "../dialogs/toasts";
import { emptySchematic, type SymbolDef, type SymbolInst } from "../schematic/records";
import { answerDialog, flush, mount, type Mounted, typeInto } from "../testing/render";
import type { ComponentResult } from "./fields";
import { editComponent } from "./edit";
import { standardChips } from "./passive";

const def = (attrs: [string, string][]): SymbolDef => ({
  name: "res", type: "CELL", shapes: [], texts: [], windows: [{ id: 0, x: 36, y: 40, just: "Left", size: 2 }, { id: 3, x: 36, y: 76, just: "Left", size: 2 }], attrs, pins: [], source: "",
});
const RES = def([["Prefix", "R"], ["Value", "R"]]);
const inst = (attrs: [string, string][] = [["InstName", "R1"]], name = "res"): SymbolInst => ({ id: "s1", name, x: 0, y: 0, orient: "R0", windows: [], attrs });

const field = (label: string) => document.querySelector<HTMLInputElement>(`.vm-dialog input[aria-label="${label}"]`)!;
const text = () => document.querySelector(".vm-dialog")!.textContent ?? "";

let m: Mounted;
beforeEach(() => (m = mount(<ModalHost />)));
afterEach(() => {
  m.unmount();
  modalStack.set([]);
});

async function open(i: SymbolInst, d: SymbolDef = RES, directives?: string[]) {
  let out: ComponentResult | null | undefined;
  const sch = directives && { ...emptySchematic(), texts: directives.map((text, k) => ({ id: "t" + k, x: 0, y: 0, just: "Left", size: 2, kind: "directive" as const, text })) };
  act(() => void editComponent(i, d, sch ? { sch } : undefined)!.then((r) => (out = r)));
  await flush();
  return () => out;
}

describe("passive dialog", () => {
  it("a resistor typed 4k7 shows its hint and stores only the value", async () => {
    const result = await open(inst());
    typeInto(field("Resistance"), "4k7");
    expect(text()).toContain("= 4.7 kΩ");
    expect(text()).toContain("E12 4.7k");
    await answerDialog("OK");
    expect(result()!.attrs).toEqual([["InstName", "R1"], ["Value", "4k7"]]);
  });

  it("a name the netlist would not read whole is refused with the reason under the field, no toast, the field keeping the keys", async () => {
    const result = await open(inst());
    typeInto(field("Instance name"), "s.dc V1 0 5 10m");
    const why = '"s.dc V1 0 5 10m" can\'t be an instance name: the netlist ends a name at its first blank and reads the rest as the part\'s nodes and value.';
    expect(text()).toContain(why);
    toasts.set([]);
    await answerDialog("OK");
    expect(result()).toBeUndefined();
    expect(document.querySelector(".vm-dialog")).not.toBeNull();
    expect(toasts.get()).toEqual([]);
    expect(document.activeElement).toBe(field("Instance name"));
    typeInto(field("Instance name"), "s.dc");
    expect(text()).not.toContain("can't be an instance name");
    await answerDialog("OK");
    expect(result()!.attrs).toEqual([["InstName", "s.dc"]]);
  });

  it.each([["res", "1M", "1Meg"], ["res", "10M", "10Meg"], ["cap", "1M", "1Meg"]] as const)("%s typed %s warns that M is milli, fix %s", async (k, typed, fix) => {
    await open(inst(), def([["Prefix", k === "res" ? "R" : "C"], ["Value", ""]]));
    typeInto(field(k === "res" ? "Resistance" : "Capacitance"), typed);
    expect(text()).toContain("M means milli");
    const b = [...document.querySelectorAll<HTMLButtonElement>(".vm-dialog button")].find((x) => x.textContent === "Use " + fix)!;
    act(() => b.click());
    expect(field(k === "res" ? "Resistance" : "Capacitance").value).toBe(fix);
    await answerDialog("Cancel");
  });

  it.each([
    [undefined, "{R0*2}", "A parameter expression", "", false],
    [[".param R0=1k"], "{R0*2}", "= 2 kΩ", "", true],
    [[".param R0=1k", ".step param R0 list 1k 2k"], "{R0*2}", "= 2 kΩ (first .step value; this is stepped)", "Stepped", true],
    [[".step param R0 list 1k 2k"], "{R0*2}", "Can't evaluate: R0 is only set by .step", "", false],
    [[".param R0=1k"], "{V(out)}", "Can't evaluate: V(out) can't be evaluated before a simulation", "", false],
  ])("with the directives %j, a resistor of %s says %s", async (directives, typed, note, badge, chips) => {
    await open(inst(), RES, directives);
    typeInto(field("Resistance"), typed);
    const f = field("Resistance").closest(".parts-value")!;
    expect(f.querySelector(".parts-warning, .parts-hint")?.textContent).toBe(note);
    expect(f.querySelector(".parts-badge")?.textContent ?? "").toBe(badge);
    expect(text().includes("E96 2k")).toBe(chips);
    await answerDialog("Cancel");
  });

  it("a capacitor of 0.5M has no milli warning", async () => {
    await open(inst(), def([["Prefix", "C"], ["Value", ""]]));
    typeInto(field("Capacitance"), "0.5M");
    expect(text()).not.toContain("M means milli");
    await answerDialog("Cancel");
  });

  it("closed with OK and no change writes nothing back, however the text was spelled", async () => {
    const own: [string, string][] = [["InstName", "L1"], ["Value", "10µ"], ["SpiceLine", "Rser = 10m  Ipk=2"]];
    const result = await open(inst(own, "ind"), def([["Prefix", "L"], ["Value", "L"]]));
    await answerDialog("OK");
    expect(result()!.attrs).toEqual(own);
    expect(result()!.windows).toEqual([]);
  });

  it("an inductor with Rser cleared shows the 1 mΩ note and writes SpiceLine without SpiceLine2", async () => {
    const result = await open(inst([["InstName", "L1"], ["SpiceLine", "Rser=10m"], ["SpiceLine2", "Ipk=1"]], "ind"), def([["Prefix", "L"], ["Value", "1µ"]]));
    typeInto(field("Series resistance"), "");
    expect(text()).toContain("Rser blank: 1 mΩ is added.");
    await answerDialog("OK");
    expect(result()!.attrs).toEqual([["InstName", "L1"], ["SpiceLine", "Ipk=1"]]);
  });

  it("a long value with § is kept as typed", async () => {
    const result = await open(inst());
    const long = "§".repeat(10000);
    typeInto(field("Resistance"), long);
    expect(text()).toContain("Not a number: it is passed to SPICE as written");
    await answerDialog("OK");
    expect(result()!.attrs).toEqual([["InstName", "R1"], ["Value", long]]);
  });

  it("chips mark an exact standard value", () => {
    expect(standardChips(4700).map((c) => [c.series, c.text, c.exact])).toEqual([["E12", "4.7k", true], ["E24", "4.7k", true], ["E96", "4.75k", false]]);
  });
});

describe("stock resistors", () => {
  it("4.7k near lists only parts between about 4.21k and 5.25k, closest first, and a choice fills the parameters", async () => {
    const { stockRows, applyStockResistor } = await import("./passive");
    const { e96Series } = await import("../schematic/symbols");
    const rows = stockRows(e96Series(), 4700, true, "");
    expect(rows.every((r) => r.value >= 4210 && r.value <= 5250)).toBe(true);
    expect(rows[0].value).toBe(4750);
    expect(stockRows(e96Series(), null, true, "").length).toBe(481);
    const t = applyStockResistor({ params: [["tol", "5"], ["pn", '"old"']], extra: [] }, rows[0]);
    expect(t.params).toEqual([["tol", "1"], ["pwr", "0.25"], ["mfg", '"E96 series"']]);
  });
});

describe("stock lists of every passive kind", () => {
  it.each([
    ["res", { source: "starter", parts: [] }, "starter", 481],
    ["res", { source: "ltspice", parts: [{ name: "CRCW0603", mfg: "Vishay", values: { r: 4700, power: 0.1, tol: 1 } }] }, "ltspice", 1],
    ["cap", { source: "starter", parts: [{ name: "C1", mfg: "M", category: "X7R", values: { c: 1e-7, v: 50 } }, { name: "bad", values: {} }] }, "starter", 1],
    ["ind", { source: "none", parts: [] }, "none", 0],
  ] as const)("%s answered %j lists from %s, %d parts", async (kind, answer, source, count) => {
    const { loadStock } = await import("./passive");
    const l = await loadStock(kind, async () => answer);
    expect([l.source, l.parts.length]).toEqual([source, count]);
  });

  it("a failed request keeps the error; resistors still list the E96 series", async () => {
    const { loadStock } = await import("./passive");
    const fail = async () => { throw new Error("cmp/standard.cap: truncated record"); };
    expect(await loadStock("cap", fail)).toEqual({ parts: [], source: "none", error: "cmp/standard.cap: truncated record" });
    expect((await loadStock("res", fail)).parts.length).toBe(481);
  });

  it.each([
    ["cap", "starter", "Velmora starter capacitors: first-order fits from datasheet figures. Set the LTspice library folder in Settings › Symbol library for the full lists."],
    ["bead", "none", "No ferrite beads list available. Set the LTspice library folder in Settings › Symbol library."],
    ["ind", "ltspice", null], ["res", "starter", null],
  ] as const)("the note of %s from %s", async (kind, source, note) => {
    const { stockNote } = await import("./passive");
    expect(stockNote(kind, source)).toBe(note);
  });

  it("a capacitor choice sets its ratings, clears Rpar and Cpar, and writes maker, number and type", async () => {
    const { applyStock } = await import("./passive");
    const t = applyStock("cap", { params: [["Rpar", "1Meg"], ["V", "10"]], extra: [] }, { value: 1e-7, name: "GRM 1", mfg: 'Mu"r', category: "X7R", values: { c: 1e-7, v: 50, rser: 0.01 } });
    expect(t.params).toEqual([["V", "50"], ["Rser", "10m"], ["mfg", "\"Mu'r\""], ["pn", '"GRM 1"'], ["type", '"X7R"']]);
  });

  it("a bead's impedance at 100 MHz follows its L, Rser, Rpar and Cpar", async () => {
    const { beadImpedance } = await import("./passive");
    expect(beadImpedance({ l: 1e-6, rser: 0 }, 100e6)).toBeCloseTo(2 * Math.PI * 100, 6);
    expect(beadImpedance({ l: 1e-6, rser: 0, rpar: 600 }, 100e6)).toBeLessThan(600);
    expect(beadImpedance({}, 100e6)).toBe(Infinity);
  });
});

describe("my parts", () => {
  it.each([
    ["cap", 1e-6, "V=25 Rser=10m mfg=\"TDK\" type=\"X7R\"", { name: "C1", mfg: "TDK", category: "X7R", values: { c: 1e-6, v: 25, rser: 0.01 } }],
    ["res", 4700, "tol=1 pwr=0.25", { name: "C1", mfg: "My parts", category: "", values: { r: 4700, tol: 1, power: 0.25 } }],
    ["ind", 1e-5, "Ipk=2 Rser={x}", { name: "C1", mfg: "My parts", category: "", values: { l: 1e-5, ipk: 2 } }],
  ] as const)("%s of %d with %s is stored as its numbers", async (kind, value, line, want) => {
    const { myPart } = await import("./passive");
    const { parseParamList } = await import("./attributes");
    expect(myPart(kind, "C1", value, parseParamList(line))).toEqual(want);
  });
});
