import { afterEach, describe, expect, it, vi } from "vitest";
import { mount } from "../testing/render";
import { commandIcon, ICON_ALIASES, ICON_KEYS, iconKeyFor } from "./commandIcons";
import { hideTip, placeTip, showTipAt, tipStore } from "./tooltip";

describe("command icons", () => {
  it("finds drawings by the name after the first dot, then by alias", () => {
    expect(iconKeyFor("sch.wire")).toBe("wire");
    expect(iconKeyFor("net.wire")).toBe("wire");
    expect(iconKeyFor("wire")).toBe("wire");
    expect(iconKeyFor("wave.deleteMode")).toBe("delete");
    expect(commandIcon("wave.plotTheme.classic")).toBeNull();
    for (const key of ["wire", "delete", "run", "newSymbol", "openExamples"]) expect(ICON_KEYS).toContain(key);
    for (const alias of Object.keys(ICON_ALIASES)) expect(commandIcon(`x.${alias}`)).not.toBeNull();
  });

  it("draws a 24-unit svg marked as an office icon", () => {
    const Icon = commandIcon("sim.run")!;
    const m = mount(<Icon size={16} />);
    const svg = m.container.querySelector("svg")!;
    expect(svg.getAttribute("viewBox")).toBe("0 0 24 24");
    expect(svg.getAttribute("width")).toBe("16");
    expect(svg.hasAttribute("data-office-icon")).toBe(true);
    expect(svg.getAttribute("aria-hidden")).toBe("true");
    m.unmount();
  });
});

describe("tooltips", () => {
  afterEach(() => {
    hideTip();
    vi.useRealTimers();
  });

  it("shows after 550 ms, and after 60 ms while warm", () => {
    vi.useFakeTimers();
    showTipAt(10, 10, { title: "Run" });
    vi.advanceTimersByTime(549);
    expect(tipStore.get()).toBeNull();
    vi.advanceTimersByTime(1);
    expect(tipStore.get()).toMatchObject({ title: "Run", x: 22, y: 28, top: 2 });
    hideTip();
    vi.advanceTimersByTime(300);
    showTipAt(40, 10, { title: "Stop" });
    vi.advanceTimersByTime(60);
    expect(tipStore.get()?.title).toBe("Stop");
  });

  it("opens above a control near the bottom of the window", () => {
    const tip = { title: "x", x: 790, y: 590, top: 570 };
    expect(placeTip(tip, 100, 40, 800, 600)).toEqual({ left: 694, top: 524 });
    expect(placeTip({ ...tip, y: 100 }, 100, 40, 800, 600).top).toBe(100);
  });
});
