import { act } from "react";
import { beforeEach, describe, expect, it } from "vitest";
import { ModalHost, modalStack } from "../dialogs/modal";
import type { SymbolDef, SymbolInst } from "../schematic/records";
import { answerDialog, flush, mount, typeInto, unmountAfterEach } from "../testing/render";
import { editComponent } from "./edit";
import type { ComponentResult } from "./fields";
import { pasteInto, pastedPairs, pointsFilePath, previewRange, validValue } from "./sourceDialog";

const VOLT: SymbolDef = { name: "voltage", type: "CELL", shapes: [], texts: [], windows: [{ id: 0, x: 24, y: 16, just: "Left", size: 2 }, { id: 3, x: 24, y: 96, just: "Left", size: 2 }], attrs: [["Prefix", "V"], ["Value", "V"]], pins: [], source: "" };
const inst = (attrs: [string, string][]): SymbolInst => ({ id: "v1", name: "voltage", x: 0, y: 0, orient: "R0", windows: [], attrs });

beforeEach(() => (mount(<ModalHost />)));
unmountAfterEach(() => {
  modalStack.set([]);
});

async function open(i: SymbolInst) {
  let out: ComponentResult | null | undefined;
  act(() => void editComponent(i, VOLT)!.then((r) => (out = r)));
  await flush();
  return () => out;
}
const radio = (label: string) => [...document.querySelectorAll<HTMLLabelElement>('[role="radiogroup"] label')].find((l) => l.textContent!.trim() === label)!.querySelector("input")!;
const field = (label: string) => document.querySelector<HTMLInputElement>(`.vm-dialog input[aria-label="${label}"]`)!;

describe("source dialog", () => {
  it.each([
    "PULSE (0, 1, 0,1n,1n, 0.5m, 1m )",
    "dc 5  ac 1",
    "PWL REPEAT (0 0",
    "TABLE(0 a b)",
  ])("%s confirmed without change writes nothing", async (value) => {
    const own: [string, string][] = [["InstName", "V1"], ["Value", value]];
    const result = await open(inst(own));
    await answerDialog("OK");
    expect(result()!.attrs).toEqual(own);
    expect(result()!.windows).toEqual([]);
  });

  it("a changed pulse writes its new text; choosing Sine and Pulse again restores the arguments", async () => {
    const result = await open(inst([["InstName", "V1"], ["Value", "PULSE(0 1 0 1n 1n 0.5m 1m)"]]));
    typeInto(field("Pulsed value"), "5");
    act(() => radio("Sine").click());
    expect(field("Frequency").value).toBe("1k");
    act(() => radio("Pulse").click());
    expect(field("Pulsed value").value).toBe("5");
    expect(document.querySelector(".src-line")!.textContent).toBe("V1 n+ n- PULSE(0 5 0 1n 1n 0.5m 1m)");
    await answerDialog("OK");
    expect(result()!.attrs).toEqual([["InstName", "V1"], ["Value", "PULSE(0 5 0 1n 1n 0.5m 1m)"]]);
  });

  it("an AC amplitude shown on the schematic goes to Value2 with a window", async () => {
    const result = await open(inst([["InstName", "V1"], ["Value", "1"]]));
    typeInto(field("Amplitude"), "1");
    const sw = [...document.querySelectorAll("fieldset")].find((f) => f.textContent!.startsWith("AC"))!.querySelector<HTMLInputElement>("input[type=checkbox]")!;
    act(() => sw.click());
    await answerDialog("OK");
    expect(result()!.attrs).toEqual([["InstName", "V1"], ["Value", "1"], ["Value2", "AC 1"]]);
    expect(result()!.windows).toEqual([{ id: 123, x: 24, y: 124, just: "Left", size: 2 }]);
  });
});

describe("source inputs", () => {
  it.each([
    ["/w/sheets/points/a.txt", "/w/sheets", "points/a.txt"],
    ["/W/Sheets/a.txt", "/w/sheets/", "a.txt"],
    ["C:\\Work\\Sheets\\pts\\a.txt", "c:\\work\\sheets", "pts/a.txt"],
    ["/w/other/a.txt", "/w/sheets", "/w/other/a.txt"],
    ["/w/sheetsmore/a.txt", "/w/sheets", "/w/sheetsmore/a.txt"],
    ["/w/a.txt", null, "/w/a.txt"],
  ])("a points file %s chosen from %s is kept as %s", (chosen, dir, kept) => {
    expect(pointsFilePath(chosen, dir)).toBe(kept);
  });

  it("pasting three pairs into the second of three rows gives four rows", () => {
    const pairs = pastedPairs("0 0\n# note\n1m 5\n2m,0")!;
    expect(pasteInto([["a", "b"], ["c", "d"], ["e", "f"]], 1, pairs)).toEqual([["a", "b"], ["0", "0"], ["1m", "5"], ["2m", "0"]]);
    expect(pastedPairs("5")).toBeNull();
  });
  it("validity and the preview's value range", () => {
    expect([validValue("+1m", true), validValue("+1m"), validValue("{a*2}"), validValue("abc"), validValue("")]).toEqual([true, false, true, false, true]);
    expect(previewRange([5, 5])).toEqual([2.5, 7.5]);
    expect(previewRange([NaN])).toEqual([-1, 1]);
  });
});
