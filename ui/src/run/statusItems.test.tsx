// The status bar items of a schematic, their menus, Go to Position, and the
// words shown for other documents.
import { act } from "react";
import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { closePopup, popupStore } from "../dialogs/popup";
import { NetlistDocument } from "../netlist/document";
import { SchematicDocument } from "../schematic/document";
import { workspace } from "../documents/workspace";
import { flush, mount, type Mounted } from "../testing/render";
import { installFakeHost, type FakeHost } from "../testing/fakeHost";
import { DocumentStatus, KeymapStatus, readPosition } from "./StatusItems";

let fake: FakeHost;
let shown: Mounted | null = null;
beforeEach(() => {
  fake = installFakeHost();
});
afterEach(() => {
  shown?.unmount();
  shown = null;
  act(() => closePopup());
  for (const d of workspace.allDocs()) workspace.close(d.id);
  fake.uninstall();
});

const items = () => [...shown!.container.querySelectorAll(".vm-status-item")].map((e) => e.textContent);
const click = (id: string) => act(() => (shown!.container.querySelector(`[data-status-id="${id}"]`) as HTMLElement).click());
const menuLabels = () => (popupStore.get()?.entries ?? []).map((e) => ("label" in e ? e.label : "separator" in e ? "—" : undefined));

describe("status items", () => {
  it.each([
    ["128, -64", { x: 128, y: -64 }],
    ["128 -64", { x: 128, y: -64 }],
    [" 1.5 ,2 ", { x: 1.5, y: 2 }],
    ["128; -64", null],
    ["x, y", null],
  ])("reads the position %j", (text, p) => expect(readPosition(text)).toEqual(p));

  it("shows a schematic's tool, position, selection, grid and zoom, each with its menu", async () => {
    const doc = new SchematicDocument({ items: [] }, "/w/a.asc");
    workspace.open(doc);
    shown = mount(<DocumentStatus />);
    await flush();
    expect(items()).toEqual(["Select", "—", "", "No selection", " 0  0", "Grid on", `${Math.round(doc.session.view.scale * 100)}%`]);
    click("zoom");
    expect(menuLabels()).toEqual(expect.arrayContaining(["25%", "100%", "400%"]));
    act(() => closePopup());
    // A second click within 250 ms of the menu closing does not reopen it.
    click("zoom");
    expect(popupStore.get()).toBeNull();
    click("coords");
    expect(menuLabels().slice(0, 2)).toEqual(["Copy Position", "Go to Position…"]);
  });

  it("shows a netlist's status words and its editor", async () => {
    const doc = new NetlistDocument("* a\n.end\n", "/w/n.cir");
    workspace.open(doc);
    shown = mount(<DocumentStatus />);
    await flush();
    expect(items()).toEqual([doc.statusText, "Netlist editor"]);
  });

  it("names the keyboard profile and lists the others", async () => {
    shown = mount(<KeymapStatus />);
    expect(items()).toEqual(["Velmora keys"]);
    click("keymap");
    expect(menuLabels().slice(0, 4)).toEqual(["Velmora", "LTspice 26", "LTspice classic (XVII/IV)", "KiCad (eeschema)"]);
  });
});
