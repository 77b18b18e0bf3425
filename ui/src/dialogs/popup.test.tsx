import { act } from "react";
import { afterEach, describe, expect, it, vi } from "vitest";
import { key, mount, type Mounted } from "../testing/render";
import { closePopup, PopupHost, showPopupMenu } from "./popup";

let m: Mounted;
afterEach(() => {
  act(() => closePopup());
  m?.unmount();
  vi.restoreAllMocks();
});

const items = () => [...document.querySelectorAll<HTMLElement>(".vm-cm-item")];

describe("popup menu", () => {
  it("does nothing on Down when every item is disabled", () => {
    m = mount(<PopupHost />);
    act(() => showPopupMenu(10, 10, [{ label: "A", enabled: false }, { separator: true }, { label: "B", enabled: false }], { label: "Netlist editor" }));
    const menu = document.querySelector<HTMLElement>(".vm-cm")!;
    expect(menu.getAttribute("aria-label")).toBe("Netlist editor");
    key(menu, "ArrowDown");
    expect(document.querySelector(".vm-cm-item.active")).toBeNull();
  });

  it("moves, wraps, runs the active item and closes", () => {
    m = mount(<PopupHost />);
    const run = vi.fn();
    act(() => showPopupMenu(10, 10, [{ label: "A", run }, { label: "Off", enabled: false }, { label: "C", run: () => {} }]));
    const menu = document.querySelector<HTMLElement>(".vm-cm")!;
    key(menu, "ArrowDown");
    key(menu, "ArrowDown");
    key(menu, "ArrowDown");
    expect(document.querySelector(".vm-cm-item.active")?.textContent).toContain("A");
    key(menu, "Enter");
    expect(document.querySelector(".vm-cm")).toBeNull();
    return Promise.resolve().then(() => expect(run).toHaveBeenCalled());
  });

  it("opens a submenu near the right edge to the left of its parent", () => {
    vi.spyOn(HTMLElement.prototype, "getBoundingClientRect").mockImplementation(function (this: HTMLElement) {
      if (this.classList.contains("vm-cm")) return { left: 0, top: 0, right: 240, bottom: 100, width: 240, height: 100, x: 0, y: 0, toJSON() {} } as DOMRect;
      return { left: 780, top: 40, right: 1010, bottom: 64, width: 230, height: 24, x: 780, y: 40, toJSON() {} } as DOMRect;
    });
    m = mount(<PopupHost />);
    act(() => showPopupMenu(780, 30, [{ label: "More", submenu: [{ label: "Inner", run: () => {} }] }]));
    act(() => items()[0].dispatchEvent(new MouseEvent("mouseover", { bubbles: true })));
    const menus = document.querySelectorAll<HTMLElement>(".vm-cm");
    expect(menus).toHaveLength(2);
    expect(parseFloat(menus[1].style.left)).toBe(780 + 2 - 240);
    expect(parseFloat(menus[0].style.left)).toBe(1024 - 4 - 240);
  });
});
