import { act } from "react";
import { afterEach, describe, expect, it } from "vitest";
import { SchematicDocument } from "../schematic/document";
import { workspace } from "../documents/workspace";
import { installFakeHost } from "../testing/fakeHost";
import { flush, mount, type Mounted, typeInto } from "../testing/render";
import { PartPalette, partTileTitle } from "./PartPalette";
import { engineApi } from "../host/host";
import { clearIndexCache, loadIndex } from "../schematic/symbolIndex";
import { categoryOf, displayName, groupPalette, tileTitle } from "./palette";

const e = (name: string, folder = "", description = "") => ({ name, folder, description, root: "0" });

describe("palette grouping", () => {
  it.each([
    [e("res"), "Passives"], [e("npn4"), "Semiconductors"], [e("opamps\\LT1001", "opamps"), "Op amps"],
    [e("MyParts\\x", "MyParts"), "MyParts"], [e("adc\\a", "ADC"), "Data converters"], [e("weird"), "Misc"],
  ])("%j is in %s", (entry, cat) => expect(categoryOf(entry)).toBe(cat));

  it("orders categories, and listed symbols before the rest by natural name", () => {
    const g = groupPalette([e("MyParts\\b", "MyParts"), e("zz"), e("cap"), e("res"), e("Misc\\x10", "Misc"), e("Misc\\x9", "Misc"), e("Aaa\\q", "Aaa")]);
    expect(g.map((c) => c.name)).toEqual(["Passives", "Misc", "Aaa", "MyParts"]);
    expect(g[0].entries.map((x) => x.name)).toEqual(["res", "cap"]);
    expect(g[1].entries.map((x) => x.name)).toEqual(["Misc\\x9", "Misc\\x10", "zz"]);
  });

  it("names and tooltips", () => {
    expect(displayName("NPN")).toBe("NPN");
    expect(displayName("res2")).toBe("Resistor (alt)");
    expect(tileTitle(e("res", "", "A resistor"))).toBe("Resistor (res) — A resistor\nClick to place, or drag onto the schematic");
  });
});

describe("palette panel", () => {
  let m: Mounted;
  afterEach(() => m.unmount());

  it("shows 48 tiles of a large category and a link to the browser, filters as one types", async () => {
    const entries = Array.from({ length: 50 }, (_, i) => ({ name: `opamps\\A${i}`, folder: "opamps", root: 0, description: "" }));
    m = mount(<PartPalette load={async () => ({ entries: [...entries, { name: "res", folder: "", root: 0 }] })} />);
    await flush();
    const head = [...m.container.querySelectorAll<HTMLButtonElement>(".palette-head")].find((b) => b.textContent!.includes("Op amps"))!;
    act(() => head.click());
    expect(m.container.querySelectorAll(".palette-tile").length).toBe(48 + 1);
    expect(m.container.textContent).toContain("2 more in the part browser…");
    const input = m.container.querySelector<HTMLInputElement>('input[aria-label="Search parts"]')!;
    const set = Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value")!.set!;
    act(() => {
      set.call(input, "zzzq");
      input.dispatchEvent(new Event("input", { bubbles: true }));
    });
    expect(m.container.textContent).toContain("No symbols match “zzzq”.");
  });

  it.each([["1n", true], ["op", false]])("a query %s asks for part numbers: %s", async (q, parts) => {
    m = mount(<PartPalette load={async () => ({ entries: [{ name: "diode", folder: "", root: 0, description: "" }] })} />);
    await flush();
    typeInto(m.container.querySelector<HTMLInputElement>('input[aria-label="Search parts"]')!, q);
    await flush();
    const heads = [...m.container.querySelectorAll(".palette-head")].map((h) => h.textContent);
    expect(heads.includes("Parts …")).toBe(parts);
    expect(heads.some((h) => h!.startsWith("Symbols"))).toBe(parts);
  });

  it("a part tile's tooltip names the part, its maker, source and symbol", () => {
    const hit = { part: { name: "BAT54", kind: "subckt", source: "diodes.lib", mfg: "Nexperia" }, score: 1, symbol: "diode", attrs: [["Value", "BAT54"], ["Prefix", "X"]] } as const;
    expect(partTileTitle(hit as never)).toBe("BAT54 · Nexperia\nFrom diodes.lib; placed as diode (Prefix X)");
  });

  it("follows the active sheet: switching documents reloads the index for the new sheet's folder", async () => {
    const fake = installFakeHost();
    fake.engine.symbols_load = () => [];
    const dirs: string[] = [];
    const a = new SchematicDocument(null, "/p/one/a.asc");
    const b = new SchematicDocument(null, "/p/two/b.asc");
    await act(async () => {
      workspace.open(a);
      await flush();
    });
    m = mount(<PartPalette load={async (dir) => (dirs.push(dir), { entries: [{ name: "res", folder: "", root: 0, description: "" }] })} />);
    await flush();
    await act(async () => {
      workspace.open(b);
      await flush();
    });
    await flush();
    act(() => a.changed.emit());
    await flush();
    act(() => workspace.activate(a.id));
    await flush();
    expect(dirs).toEqual(["/p/one", "/p/two", "/p/one"]);
    act(() => [a, b].forEach((d) => workspace.close(d.id)));
    await flush();
    fake.uninstall();
  });

  it("reads the index the part browser reads, once, and again after a symbol is saved", async () => {
    const fake = installFakeHost();
    let reads = 0;
    fake.engine.symbol_index = () => (reads++, { roots: [], entries: [{ name: "res", folder: "", root: 0, description: "" }] });
    fake.engine.symbol_save = () => null;
    clearIndexCache();
    m = mount(<PartPalette />);
    await flush();
    expect((await loadIndex("")).entries.map((x) => x.name)).toEqual(["res"]);
    expect(reads).toBe(1);
    await engineApi.saveSymbolDoc("/p/mine.asy", {} as never);
    await loadIndex("");
    expect(reads).toBe(2);
    fake.uninstall();
  });

  it("says when the library can't be read", async () => {
    m = mount(<PartPalette load={async () => { throw new Error("no index"); }} />);
    await flush();
    expect(m.container.textContent).toContain("Library unavailable: no index");
  });
});
