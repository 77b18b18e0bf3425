import { act } from "react";
import { beforeEach, describe, expect, it } from "vitest";
import { ModalHost, modalStack } from "../dialogs/modal";
import type { SymbolDef, SymbolInst } from "../schematic/records";
import { answerDialog, flush, mount, unmountAfterEach } from "../testing/render";
import { editComponent } from "./edit";
import { elementForm } from "./elements";
import type { ComponentResult } from "./fields";

const def = (prefix: string, pins = 4): SymbolDef => ({ name: "x", type: "CELL", shapes: [], texts: [], windows: [], attrs: [["Prefix", prefix]], pins: Array.from({ length: pins }, (_, i) => ({ x: 0, y: i * 16, just: "LEFT", offset: 8, name: "", order: i + 1 })), source: "" });
const inst = (value: string): SymbolInst => ({ id: "a", name: "x", x: 0, y: 0, orient: "R0", windows: [], attrs: [["InstName", "A1"], ["Value", value]] });

describe("element forms", () => {
  it.each([
    ["B", "V=V(in)*2", { type: "V", expr: "V(in)*2" }, "V=V(in)*2"],
    ["B", "i=F(...)", { type: "I", expr: "" }, "I=F(...)"],
    ["E", "10", { gain: "10" }, "10"],
    ["E", "E", { gain: "" }, "E"],
    ["E", "table(v(a), 0 0 1 1)", null, ""],
    ["H", "V1 100", { src: "V1", gain: "100" }, "V1 100"],
    ["F", "V1 2 3", null, ""],
    ["S", "MYSW off", { model: "MYSW", init: "off" }, "MYSW off"],
    ["W", "CSW maybe", null, ""],
    ["T", "Td=50n Z0=50", { Td: "50n", Z0: "50" }, "Td=50n Z0=50"],
    ["T", "Td=1n len=2", null, ""],
    ["O", " LTRA1 ", { model: "LTRA1" }, "LTRA1"],
  ])("prefix %s value %s", (prefix, value, fields, written) => {
    const f = elementForm(inst(value), def(prefix))!;
    const r = f.read(value);
    expect(r).toEqual(fields);
    if (r) expect(f.write(r)).toBe(written);
  });
  it("no form for other kinds; the control help depends on the pins", () => {
    expect(elementForm(inst("1"), def("R"))).toBeNull();
    expect(elementForm(inst("1"), def("E", 2))!.help).toBe("Control by expression: use the attribute table.");
  });
});

describe("element dialog", () => {
  beforeEach(() => (mount(<ModalHost />)));
  unmountAfterEach(() => {
    modalStack.set([]);
  });
  it.each(["MYSW   off", "table(v(a), 0 0 1 1)"])("%s confirmed unchanged writes nothing", async (value) => {
    const i = inst(value);
    let out: ComponentResult | null | undefined;
    act(() => void editComponent(i, def(value.startsWith("t") ? "E" : "S"))!.then((r) => (out = r)));
    await flush();
    if (value.startsWith("t")) expect(document.querySelector(".vm-dialog")!.textContent).toContain("This form isn't modelled by the editor; it is kept as written.");
    await answerDialog("OK");
    expect(out!.attrs).toEqual(i.attrs);
  });
});
