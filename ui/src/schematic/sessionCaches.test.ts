import { afterEach, beforeEach, expect, it, vi } from "vitest";
import { emptySchematic, type SymbolInst } from "./records";
import { BIG_SHEET_ITEMS, SchematicSession, isBigSheet } from "./session";
import { installFakeHost, type FakeHost } from "../testing/fakeHost";

let fake: FakeHost;
let session: SchematicSession;
const res: SymbolInst = { id: "s1", name: "res", x: 0, y: 0, orient: "R0", windows: [], attrs: [["InstName", "R1"]] };

beforeEach(() => {
  fake = installFakeHost();
  fake.engine.symbols_load = (a) => (a.names as string[]).map(() => null);
  session = new SchematicSession({ ...emptySchematic(), symbols: [res] }, { path: () => "/w/x.asc", changed: vi.fn() });
});
afterEach(() => {
  session.dispose();
  fake.uninstall();
});

it("keeps the sheet's scene while symbols it doesn't use arrive, and lays it out anew when its own are read again", async () => {
  session.scene();
  await vi.waitFor(() => expect(session.scene().symbols[0].def).toBeTruthy());
  const laid = session.scene();
  const version = session.symbols.version;
  await session.symbols.load("cap");
  await vi.waitFor(() => expect(session.symbols.version).toBeGreaterThan(version));
  expect(session.scene()).toBe(laid);
  // Read again, the sheet's symbol is pending: its place is laid out without it.
  session.symbols.invalidate();
  await Promise.resolve();
  expect(session.scene()).not.toBe(laid);
  expect(session.scene().symbols[0].def).toBeUndefined();
});

it("reads the nets once for callers that ask before the sheet changes, and again after an edit or a failed read", async () => {
  let reads = 0;
  let fail = false;
  fake.engine.schematic_nets = () => {
    reads++;
    if (fail) throw new Error("engine busy");
    return { nets: [{ name: "N1", pins: [[0, 0]] }], pin_names: [[0, ["A"]]] };
  };
  const [a, b] = await Promise.all([session.fetchNetMap(), session.fetchNetMap()]);
  expect(a).toBe(b);
  expect(await session.fetchNetMap()).toBe(a);
  expect(reads).toBe(1);
  session.commit({ ...session.schematic(), symbols: [{ ...res, x: 16 }] });
  fail = true;
  expect(await session.fetchNetMap()).toBeNull();
  fail = false;
  expect(await session.fetchNetMap()).not.toBeNull();
  expect(reads).toBe(3);
});

it("lays a big sheet out again in slices when its symbols arrive, showing the scene it had until the new one is whole", async () => {
  const wires = Array.from({ length: 5000 }, (_, i) => ({ id: `w${i}`, x1: i * 64, y1: 200, x2: i * 64, y2: 264 }));
  const big = new SchematicSession({ ...emptySchematic(), symbols: [res], wires }, { path: () => "/w/big.asc", changed: vi.fn() });
  const before = big.scene();
  expect(before.symbols[0].def).toBeUndefined();
  const repainted = vi.fn();
  big.repaintRequested.subscribe(repainted);
  const meanwhile: unknown[] = [];
  big.symbols.changed.subscribe(() => meanwhile.push([big.layingOut(), big.shownSceneOf(big.schematic())]));
  await vi.waitFor(() => expect(meanwhile.length).toBeGreaterThan(0));
  expect(meanwhile[0]).toEqual([true, before]);
  await vi.waitFor(() => expect(big.layingOut()).toBe(false));
  expect(repainted).toHaveBeenCalled();
  expect(big.scene()).not.toBe(before);
  expect(big.scene().symbols[0].def).toBeTruthy();
  big.dispose();
});

it.each([
  ["parts, wires and labels short of the count", [2000, 2000, 999], false],
  ["parts, wires and labels reaching it", [2000, 2000, 1000], true],
  ["labels alone", [0, 0, BIG_SHEET_ITEMS], true],
])("a sheet of %s is big: %s", (_name, [symbols, wires, flags], big) => {
  const many = <T>(n: number, f: (i: number) => T) => Array.from({ length: n }, (_, i) => f(i));
  const sheet = { ...emptySchematic(), symbols: many(symbols, (i) => ({ ...res, id: `s${i}` })), wires: many(wires, (i) => ({ id: `w${i}`, x1: 0, y1: i, x2: 16, y2: i })), flags: many(flags, (i) => ({ id: `f${i}`, x: 0, y: i, name: "n" })) };
  expect(isBigSheet(sheet)).toBe(big);
});
