import { act } from "react";
import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { ModalHost, modalStack } from "../dialogs/modal";
import { flush, key, mount, type Mounted } from "../testing/render";
import { searchRecord, searchSymbols } from "../schematic/symbols";
import { clearIndexCache, moveSelection, narrowingSearch, openPartBrowser, visibleRows } from "./PartBrowser";

describe("part browser keys and rows", () => {
  it.each([
    ["ArrowDown", 0, false, true, 1], ["PageDown", 0, false, true, 8], ["PageUp", 3, false, true, 0],
    ["End", 0, false, true, 99], ["End", 0, false, false, null], ["End", 0, true, false, 99], ["Home", 50, false, false, null],
  ] as const)("%s from %s (ctrl %s, empty query %s) → %s", (k, sel, ctrl, empty, want) => {
    expect(moveSelection(k, sel, 100, 9, ctrl, empty)).toBe(want);
  });
  it("draws only the rows in view and six beyond", () => {
    expect(visibleRows(0, 440, 20000)).toEqual([0, 16]);
    expect(visibleRows(44 * 1000, 440, 20000)).toEqual([994, 1016]);
  });
});

describe("searching while typing", () => {
  const records = ["res", "res2", "opamps\\LT1001", "opamps\\opamp2", "misc\\ampmeter", "cap", "logic\\and2"].map((n) => {
    const cut = n.lastIndexOf("\\");
    return searchRecord({ name: n, root: "r", folder: cut < 0 ? "" : n.slice(0, cut), description: n.includes("amp") ? "Amplifier of sorts" : "" });
  });
  it.each([
    [["o", "op", "opa", "opamp", "opamp 2"]],
    [["a", "am", "amp", "amp ", "amp o"]],
    [["r", "re", "res", "re", "r"]],
    [["op", "opamps/", "opamps/l"]],
  ])("answers %j as a full search would", (typed) => {
    const search = narrowingSearch(records);
    for (const q of typed) {
      const names = (rs: ReturnType<typeof searchSymbols>) => rs.map((r) => r.record.entry.name);
      expect(names(search(q, (pool) => searchSymbols(pool, q)))).toEqual(names(searchSymbols(records, q)));
    }
  });
});

describe("part browser dialog", () => {
  let m: Mounted;
  beforeEach(() => {
    clearIndexCache();
    m = mount(<ModalHost />);
  });
  afterEach(() => {
    m.unmount();
    modalStack.set([]);
  });

  it("filters 20,000 symbols as one types and answers the chosen name", async () => {
    const entries = Array.from({ length: 20000 }, (_, i) => ({ name: `lib\\part${i}`, folder: "lib", root: 0, description: i === 4242 ? "special amplifier" : "" }));
    let answer: string | null | undefined;
    act(() => void openPartBrowser("/d", async () => ({ entries })).then((n) => (answer = n)));
    await flush();
    expect(document.querySelectorAll(".pb-row").length).toBeLessThan(40);
    const input = document.querySelector<HTMLInputElement>('input[aria-label="Search symbols"]')!;
    const set = Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value")!.set!;
    const start = performance.now();
    act(() => {
      set.call(input, "special amp");
      input.dispatchEvent(new Event("input", { bubbles: true }));
    });
    const took = performance.now() - start;
    expect(document.querySelector(".pb-count")!.textContent).toMatch(/^1 of 20.000$/);
    key(input, "Enter");
    await flush();
    expect(answer).toBe("lib\\part4242");
    expect(took).toBeLessThan(2000);
  });

  it("shows a library failure", async () => {
    act(() => void openPartBrowser(null, async () => { throw new Error("bad"); }));
    await flush();
    expect(document.querySelector(".pb-dialog")!.textContent).toContain("Couldn't read the library: bad");
  });
});
