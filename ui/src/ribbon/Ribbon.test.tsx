import { act } from "react";
import { beforeAll, beforeEach, describe, expect, it, vi } from "vitest";
import { registerGlobalCommands } from "../app/globalCommands";
import { NetlistDocument } from "../netlist/document";
import { workspace } from "../documents/workspace";
import { defaultSettings, settings } from "../settings/settings";
import { tipStore } from "../icons/tooltip";
import { installFakeHost, type FakeHost } from "../testing/fakeHost";
import { flush, mount, type Mounted, unmountAfterEach } from "../testing/render";
import { requestRibbonTab } from "./layout";
import { Ribbon } from "./Ribbon";

let fake: FakeHost;
let m: Mounted | null = null;
beforeAll(() => void registerGlobalCommands());
beforeEach(() => {
  fake = installFakeHost();
  settings.set(defaultSettings());
  sessionStorage.clear();
});
unmountAfterEach(() => {
  for (const d of workspace.allDocs()) workspace.close(d.id);
  fake.uninstall();
});

const q = (css: string) => m!.container.querySelector<HTMLElement>(css);
const tabs = () => [...m!.container.querySelectorAll<HTMLElement>(".vm-rb-tab")].map((t) => t.dataset.tab);
const click = (el: HTMLElement | null) => act(() => el!.click());

describe("ribbon", () => {
  it("remembers the shown tab, falls back to Home when a context lacks it, and follows tab requests", async () => {
    sessionStorage.setItem("ostrel.ribbonTab", "waveform");
    m = mount(<Ribbon />);
    expect(q(".vm-rb-tab[aria-selected=true]")!.dataset.tab).toBe("home");
    expect(sessionStorage.getItem("ostrel.ribbonTab")).toBe("home");
    click(q('.vm-rb-tab[data-tab="view"]'));
    expect(sessionStorage.getItem("ostrel.ribbonTab")).toBe("view");
    act(() => requestRibbonTab("insert"));
    await flush();
    expect(q(".vm-rb-tab[aria-selected=true]")!.dataset.tab).toBe("insert");
    act(() => workspace.open(new NetlistDocument("* n\n", "/w/n.cir")));
    expect(tabs()).toEqual(["home", "insert", "simulate", "view", "tools"]);
    expect(q(".vm-rb-doctitle")!.textContent).toBe("n.cir - Velmora");
  });

  it("disables a button whose command no one registers, with the reason", async () => {
    m = mount(<Ribbon />);
    click(q('.vm-rb-tab[data-tab="simulate"]'));
    const b = q('.vm-rb-btn[data-command="sch.configureAnalysis"]') as HTMLButtonElement;
    expect(b.getAttribute("aria-disabled")).toBe("true");
    act(() => b.dispatchEvent(new MouseEvent("mouseover", { bubbles: true })));
    // The tip shows after its delay.
    await vi.waitFor(() => expect(tipStore.get()?.disabledReason).toBe("Not available yet."), { timeout: 30000 });
  });

  it("collapses to a dropdown that a tab opens and a command closes", () => {
    m = mount(<Ribbon />);
    expect(q(".vm-rb-body")).not.toBeNull();
    click(q('.vm-ribbon .vm-rb-tabs > .vm-icon-btn'));
    expect(settings.get().ribbonCollapsed).toBe(true);
    expect(q(".vm-rb-body")).toBeNull();
    click(q('.vm-rb-tab[data-tab="view"]'));
    expect(q(".vm-rb-body.dropdown")).not.toBeNull();
    click(q('.vm-rb-btn[data-command="view.statusbar"]'));
    expect(q(".vm-rb-body")).toBeNull();
    expect(settings.get().showStatusBar).toBe(false);
  });
});
