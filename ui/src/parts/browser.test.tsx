import { act } from "react";
import { beforeEach, describe, expect, it } from "vitest";
import { ModalHost, modalStack } from "../dialogs/modal";
import { flush, key, mount, unmountAfterEach } from "../testing/render";
import { folderTreeRows, searchRecord, searchSymbols } from "../schematic/symbols";
import { asksForParts, datasheetUrl, descriptionMarks, moveSelection, narrowingSearch, openPartBrowser, stepFilter, visibleRows, warmPartIndex } from "./PartBrowser";
import { clearIndexCache } from "../schematic/symbolIndex";
import { installFakeHost } from "../testing/fakeHost";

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

describe("folders and part numbers", () => {
  const rec = (name: string, root: string, folder: string) => searchRecord({ name, root, folder, description: "" });
  const roots = [{ label: "Velmora", path: "/app/sym" }, { label: "Mine", path: "/home/me/sym" }];
  const records = [rec("res", "0", ""), rec("Opamps\\LT1", "0", "Opamps"), rec("Écrans\\x", "0", "Écrans"), rec("a", "0", "Analog"), rec("b", "0", "analog"), rec("mine", "1", "")];
  it("lists each root with its count, then its folders by name ignoring case and accents; a root of top-level symbols has none", () => {
    expect(folderTreeRows(records, roots).map((r) => [r.depth, r.label, r.count])).toEqual([
      [0, "Velmora", 5], [1, "(top level)", 1], [1, "Analog", 2], [1, "Écrans", 1], [1, "Opamps", 1], [0, "Mine", 1],
    ]);
  });
  it("Alt+Up and Alt+Down step through all, then every row, and stop at the ends", () => {
    const rows = folderTreeRows(records, roots);
    expect(stepFilter(rows, {}, 1)).toEqual({ root: "0" });
    expect(stepFilter(rows, { root: "0" }, 1)).toEqual({ root: "0", folder: "" });
    expect(stepFilter(rows, { root: "1" }, 1)).toEqual({ root: "1" });
    expect(stepFilter(rows, {}, -1)).toEqual({});
  });
  it.each([["2n", true], ["ab", false], ["a1", true], [" 1 ", false]])("a query %j asks for part numbers: %s", (q, want) => expect(asksForParts(q)).toBe(want));
  it("marks query words found at word starts of a description, and encodes the datasheet search", () => {
    expect(descriptionMarks("Low noise op amp", "amp no")).toEqual([13, 14, 15, 4, 5]);
    expect(datasheetUrl("Opamps\\LT 1001&")).toContain(encodeURIComponent("LT 1001& datasheet"));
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
  beforeEach(() => {
    clearIndexCache();
    mount(<ModalHost />);
  });
  unmountAfterEach(() => {
    modalStack.set([]);
  });

  it("shows its list at once when the sheet's folder was read in the background before", async () => {
    const fake = installFakeHost();
    let reads = 0;
    fake.engine.symbol_index = () => (reads++, { roots: [], entries: [{ name: "res", folder: "", root: 0, description: "" }] });
    warmPartIndex("/w");
    await flush();
    act(() => void openPartBrowser("/w"));
    await flush();
    expect(document.querySelectorAll(".pb-row").length).toBeGreaterThan(0);
    expect(reads).toBe(1);
    fake.uninstall();
  });

  it("filters 20,000 symbols as one types and answers the chosen name", async () => {
    const entries = Array.from({ length: 20000 }, (_, i) => ({ name: `lib\\part${i}`, folder: "lib", root: 0, description: i === 4242 ? "special amplifier" : "" }));
    let answer: string | null | undefined;
    act(() => void openPartBrowser("/d", { load: async () => ({ entries }) }).then((n) => (answer = n)));
    await flush();
    expect(document.querySelectorAll(".pb-row").length).toBeLessThan(40);
    const input = document.querySelector<HTMLInputElement>('input[aria-label="Search symbols"]')!;
    const set = Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value")!.set!;
    act(() => {
      set.call(input, "special amp");
      input.dispatchEvent(new Event("input", { bubbles: true }));
    });
    expect(document.querySelector(".pb-count")!.textContent).toMatch(/^1 of 20.000$/);
    key(input, "Enter");
    await flush();
    expect(answer).toBe("lib\\part4242");
  });

  it("filters by folder, places a part number directly, and lists examples of the selected symbol", async () => {
    const entries = [
      { name: "res", folder: "", root: 0, description: "Resistor" },
      { name: "Opamps\\LT1001", folder: "Opamps", root: 0, description: "Precision op amp", prefix: "X" },
      { name: "mine", folder: "", root: 1, description: "" },
    ];
    const placed: unknown[] = [];
    const opened: string[] = [];
    let answer: string | null | undefined;
    act(() => void openPartBrowser("/d", {
      load: async () => ({ roots: [{ label: "Velmora", path: "/s" }, { label: "Mine", path: "/m" }], entries }),
      parts: { load: async () => [{ name: "2N3904", kind: "bjt", modelType: "NPN", source: "starter" }], place: (s, a) => placed.push([s, a]) },
      examples: async (name) => [`/ex/${name}_demo.asc`],
      openPath: (p) => opened.push(p),
    }).then((n) => (answer = n)));
    await flush();
    const folders = () => [...document.querySelectorAll(".pb-folders [role=treeitem]")].map((r) => r.textContent);
    expect(folders()).toEqual(["All symbols 3", "▾Velmora 2", "(top level) 1", "Opamps 1", "Mine 1"]);
    const input = document.querySelector<HTMLInputElement>('input[aria-label="Search symbols"]')!;
    key(input, "ArrowDown", { altKey: true });
    key(input, "ArrowDown", { altKey: true });
    key(input, "ArrowDown", { altKey: true });
    await flush();
    expect(document.querySelector(".pb-count")!.textContent).toBe("1 of 3");
    expect(document.querySelector(".pb-detail")!.textContent).toContain("Velmora › Opamps");
    act(() => (document.querySelector(".pb-detail button[title^='Schematics']") as HTMLButtonElement).click());
    await flush();
    act(() => (document.querySelector(".pb-example") as HTMLButtonElement).click());
    await flush();
    expect(opened).toEqual(["/ex/Opamps\\LT1001_demo.asc"]);
    expect(answer).toBeNull();

    act(() => void openPartBrowser("/d", {
      load: async () => ({ roots: [], entries }),
      parts: { load: async () => [{ name: "2N3904", kind: "bjt", modelType: "NPN", source: "starter" }], place: (s, a) => placed.push([s, a]) },
    }).then((n) => (answer = n)));
    await flush();
    const again = document.querySelector<HTMLInputElement>('input[aria-label="Search symbols"]')!;
    const set = Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value")!.set!;
    act(() => {
      set.call(again, "2n3904");
      again.dispatchEvent(new Event("input", { bubbles: true }));
    });
    await flush();
    const part = document.querySelector<HTMLButtonElement>(".pb-part")!;
    expect(part.title).toBe("Place 2N3904 as npn");
    key(again, "Enter");
    await flush();
    expect(placed).toEqual([["npn", [["Value", "2N3904"]]]]);
    expect(answer).toBeNull();
  });

  it("shows a library failure", async () => {
    act(() => void openPartBrowser(null, { load: async () => { throw new Error("bad"); } }));
    await flush();
    expect(document.querySelector(".pb-dialog")!.textContent).toContain("Couldn't read the library: bad");
  });
});
