import { describe, expect, it } from "vitest";
import { dataLabelText, opHoverText, partCurrent, partPower, valueText, voltageExpr, wireCurrent } from "./probe";
import type { Scene } from "./scene";
import type { NetMap, SchematicRecord } from "./records";

describe("probe expressions", () => {
  it.each([
    ["out", null, "V(out)"],
    ["0", null, null],
    ["out", "0", "V(out)"],
    ["out", "ref", "V(out,ref)"],
    ["ref", "ref", null],
    ["0", "ref", "-V(ref)"],
  ])("voltage of %s against %s", (a, r, out) => expect(voltageExpr(a, r)).toBe(out));

  it.each([
    ["R§Load", null, ["A", "B"], 1, "I(Load)"],
    ["Q1", null, ["C", "B", "E"], 1, "Ib(Q1)"],
    ["M1", null, ["D", "G", "S"], 0, "Id(M1)"],
    ["M1", null, ["D", "G", "S", "X"], 3, null],
    ["XU1", "U1", ["in", "out"], 1, "Ix(U1:out)"],
    ["XU1", "U1", [], 0, null],
    ["Q§Amp", null, ["C", "B", "E"], 0, "Ic(Amp)"],
    // Inside a block view elements carry the instance path.
    ["x1:R2", "R2", ["A", "B"], 0, "I(x1:R2)"],
    ["x1:Q3", "Q3", ["C", "B", "E"], 2, "Ie(x1:Q3)"],
    ["x1:XU2", "U2", ["in", "out"], 1, "Ix(x1:XU2:out)"],
  ] as [string, string | null, string[], number, string | null][])("current of %s at pin %#", (e, inst, pins, i, out) => expect(partCurrent(e, inst, pins, i)).toBe(out));

  it("gives the power of a part", () => {
    expect(partPower("R1", null, ["A", "B"], ["a", "b"])).toBe("V(a,b)*I(R1)");
    expect(partPower("R1", null, ["A", "B"], ["0", "b"])).toBe("(-V(b))*I(R1)");
    expect(partPower("Q1", null, ["C", "B", "E"], ["c", "b", "0"])).toBe("V(c)*Ic(Q1)+V(b)*Ib(Q1)");
  });
});

describe("operating-point values", () => {
  const values = new Map([
    ["v(out)", 2.5],
    ["i(r1)", 1e-3],
    ["ib(q1)", 3e-16],
  ]);
  it.each([
    ["V(out)", "2.5V"],
    ["I(R1)", "1mA"],
    ["Ib(Q1)", "0A"],
    ["V(nope)", null],
  ])("%s reads %s", (e, v) => expect(valueText(e, values)).toBe(v));

  it("labels data flags by the net at their point", () => {
    const sch = { wires: [{ id: "w1", x1: 0, y1: 0, x2: 100, y2: 0 }], flags: [{ id: "f1", x: 0, y: 50, name: "0" }] } as unknown as SchematicRecord;
    const map = { itemNet: new Map([["w1", "out"], ["f1", "0"]]), pinNets: new Map(), pinNames: new Map(), elements: new Map(), netItems: new Map() } as NetMap;
    expect(dataLabelText({ id: "d", x: 50, y: 0, expr: "" }, values, sch, null, map)).toBe("2.5V");
    expect(dataLabelText({ id: "d", x: 0, y: 50, expr: "" }, values, sch, null, map)).toBe("0V");
    expect(dataLabelText({ id: "d", x: 7, y: 7, expr: "" }, values, sch, null, map)).toBe("◇");
    expect(dataLabelText({ id: "d", x: 7, y: 7, expr: "I(R1)" }, values, sch, null, map)).toBe("I(R1) = 1mA");
    expect(dataLabelText({ id: "d", x: 7, y: 7, expr: "" }, null, sch, null, map)).toBe("◇");
  });

  it("tells a hovered net's voltage and a resistor's current, voltage across and power", () => {
    const v = new Map([["v(a)", 1], ["i(r1)", 1e-3]]);
    const map = { itemNet: new Map([["w1", "a"], ["w0", "0"]]), pinNets: new Map([["s1", ["a", "0"]]]), pinNames: new Map([["s1", ["A", "B"]]]), elements: new Map([["s1", "R1"]]), netItems: new Map() } as NetMap;
    const scene = { symbolById: new Map([["s1", { inst: { attrs: [["InstName", "R1"]] }, pins: [{ x: 0, y: 0 }, { x: 0, y: 64 }] }]]) } as unknown as Scene;
    expect(opHoverText({ kind: "wire", id: "w1", part: "body" }, v, map, scene)).toBe("V(a) = 1V");
    expect(opHoverText({ kind: "wire", id: "w0", part: "body" }, v, map, scene)).toBe("V(0) = 0V (ground)");
    expect(opHoverText({ kind: "symbol", id: "s1", part: "body", point: { x: 0, y: 30 } }, v, map, scene)).toBe("I(R1) = 1mA   V = 1V   P = 1mW");
  });
});

describe("current through a wire", () => {
  // V1 (0,0)-(0,64) feeds node (0,0); a wire from there to (64,0) meets R1 and R2 going to ground.
  const pins = (x: number, y: number) => [{ x, y }, { x, y: y + 64 }];
  const sym = (id: string, name: string, x: number, y: number) => ({ inst: { id, attrs: [["InstName", name]] }, pins: pins(x, y) });
  const scene = (loop = false, label = false) =>
    ({
      sch: {
        wires: [
          { id: "w1", x1: 0, y1: 0, x2: 64, y2: 0 },
          { id: "w2", x1: 64, y1: 0, x2: 128, y2: 0 },
          ...(loop ? [{ id: "w3", x1: 0, y1: 0, x2: 0, y2: -32 }, { id: "w4", x1: 0, y1: -32, x2: 128, y2: -32 }, { id: "w5", x1: 128, y1: -32, x2: 128, y2: 0 }] : []),
        ],
        flags: label ? [{ id: "f1", x: 128, y: 0, name: "out" }, { id: "f2", x: 500, y: 500, name: "out" }] : [],
      },
      symbols: [sym("v", "V1", 0, 0), sym("r1", "R1", 64, 0), sym("r2", "R2", 128, 0)],
    }) as unknown as Scene;
  const map = { itemNet: new Map(), pinNets: new Map(), pinNames: new Map(), elements: new Map([["v", "V1"], ["r1", "R1"], ["r2", "R2"]]), netItems: new Map() } as NetMap;

  it("sums the pin currents beyond the clicked piece with their signs", () => {
    expect(wireCurrent("w1", { x: 30, y: 0 }, scene(), map)).toMatchObject({ expr: "I(R1)+I(R2)", from: { x: 0, y: 0 }, to: { x: 64, y: 0 } });
    expect(wireCurrent("w2", { x: 100, y: 0 }, scene(), map)?.expr).toBe("I(R2)");
  });
  it("takes the near side when a label continues the far one, and gives nothing in a loop", () => {
    expect(wireCurrent("w2", { x: 100, y: 0 }, scene(false, true), map)?.expr).toBe("-I(V1)-I(R1)");
    expect(wireCurrent("w1", { x: 30, y: 0 }, scene(true), map)).toBeNull();
  });
});
