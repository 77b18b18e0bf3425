import { act } from "react";
import { afterAll, beforeAll, beforeEach, describe, expect, it } from "vitest";
import { getCommand, isEnabled } from "../commands/registry";
import { runCommand } from "../commands/dispatch";
import { modalStack } from "../dialogs/modal";
import { toasts } from "../dialogs/toasts";
import { NetlistDocument } from "../netlist/document";
import { workspace } from "../documents/workspace";
import { deliver } from "../host/shell";
import { defaultSettings, settings } from "../settings/settings";
import { installFakeHost, type FakeHost } from "../testing/fakeHost";
import { flush, mount, unmountAfterEach } from "../testing/render";
import { answerAgent } from "./agent";
import { defaultDockLayout, normalizeDockLayout } from "../panels/dock";
import { Root, startInterface } from "./root";
import { windowTitle } from "./startup";

let fake: FakeHost;
let pending: string[] = [];

beforeAll(() => startInterface());
beforeEach(() => {
  fake = installFakeHost();
  settings.set(defaultSettings());
  toasts.set([]);
  pending = [];
  fake.commands.take_pending_opens = () => {
    const out = pending;
    pending = [];
    return out;
  };
  fake.engine.schematic_open = () => ({ schematic: { items: [{ type: "wire" }, { type: "symbol" }] } });
  fake.engine.schematic_text = () => "Version 4\n";
  fake.engine.library_info = () => ({ roots: [], bundled: "/app/library/sym" });
  fake.engine.library_is_shipped = () => false;
  fake.engine.sim_run = (a) => ({ ok: true, path: a.path });
  fake.put("/w/amp.asc", "Version 4\n");
  fake.put("/w/net.cir", "* net\nR1 a 0 1k\n.end\n");
});
unmountAfterEach(() => {
  for (const d of workspace.allDocs()) workspace.close(d.id);
  modalStack.set([]);
  fake.uninstall();
  history.replaceState(null, "", "/");
});
afterAll(() => localStorage.clear());

const tabTitles = () => [...document.querySelectorAll(".vm-tab-title")].map((e) => e.textContent);
async function settle() {
  for (let i = 0; i < 10; i++) await flush();
}
// Start-up takes its steps one after another: waits for what a test reads.
async function until(cond: () => boolean): Promise<void> {
  for (let i = 0; i < 3000 && !cond(); i++) {
    await act(() => new Promise((r) => setTimeout(r, 10)));
  }
}
// The editors load on first use: waits for the element they draw.
async function drawn(css: string): Promise<Element | null> {
  await until(() => !!document.querySelector(css));
  return document.querySelector(css);
}

describe("main window", () => {
  it("opens the files named at start as tabs and keeps the title", async () => {
    pending = ["/w/amp.asc", "/w/net.cir"];
    mount(<Root />);
    await until(() => tabTitles().length >= 2);
    expect(tabTitles()).toEqual(["amp.asc", "net.cir"]);
    expect(document.title).toBe("net.cir - Velmora");
    expect(fake.calls.filter((c) => c.cmd === "plugin:window|set_title").at(-1)?.args).toEqual({ value: "net.cir - Velmora" });
    expect((await drawn(".vm-netlist .cm-content"))?.textContent).toContain("R1 a 0 1k");
    // A second start hands over another file.
    fake.put("/other/third.cir", "* 3\n");
    pending = ["/other/third.cir"];
    act(() => void deliver("open-files", null));
    await until(() => tabTitles().length >= 3);
    expect(tabTitles()).toEqual(["amp.asc", "net.cir", "third.cir"]);
    // Dropped files open too, each once.
    act(() => void deliver("drag-drop", { paths: ["/w/amp.asc"] }));
    await settle();
    expect(tabTitles()).toHaveLength(3);
    expect(windowTitle()).toBe("amp.asc - Velmora");
    expect(fake.calls.some((c) => c.cmd === "make_dir")).toBe(true);
  });

  it("opens a long hand-over once per file, in order", async () => {
    const paths = Array.from({ length: 200 }, (_, i) => `/many/f${i}.cir`);
    paths.forEach((p) => fake.put(p, "* x\n"));
    pending = [...paths, ...paths.slice(0, 20)];
    const t0 = performance.now();
    mount(<Root />);
    while (workspace.allDocs().length < 200 && performance.now() - t0 < 90000) await settle();
    await settle();
    expect(workspace.allDocs().map((d) => d.path)).toEqual(paths);
  }, 120000);

  it("asks once before closing with unsaved work; Cancel keeps the window, Don't save closes it", async () => {
    mount(<Root />);
    await settle();
    const doc = new NetlistDocument("x", null);
    act(() => workspace.open(doc));
    act(() => doc.setText("changed"));
    expect(document.title).toBe(`● ${doc.title} - Velmora`);
    expect(document.querySelector(".vm-tab.dirty .vm-tab-dot")?.textContent).toBe("●");
    let held: boolean | undefined;
    act(() => void (held = deliver("close-requested", { label: "main" })));
    expect(held).toBe(true);
    await settle();
    expect(document.querySelectorAll(".vm-dialog")).toHaveLength(1);
    act(() => [...document.querySelectorAll<HTMLButtonElement>(".vm-dialog button")].find((b) => b.textContent === "Cancel")!.click());
    await settle();
    expect(workspace.allDocs()).toEqual([doc]);
    expect(fake.calls.some((c) => c.cmd === "plugin:window|destroy")).toBe(false);
    act(() => void (held = deliver("close-requested", { label: "main" })));
    await settle();
    act(() => [...document.querySelectorAll<HTMLButtonElement>(".vm-dialog button")].find((b) => b.textContent === "Don't save")!.click());
    await settle();
    expect(fake.calls.find((c) => c.cmd === "plugin:window|destroy")?.args).toEqual({ label: "main" });
    expect(deliver("close-requested", { label: "main" })).toBeUndefined();
  });

  it("lets a floating window neither take handed-over files nor sync settings.json", async () => {
    history.replaceState(null, "", "/?float=/w/net.cir");
    pending = ["/w/amp.asc"];
    mount(<Root />);
    await settle();
    act(() => void deliver("open-files", null));
    await settle();
    expect(fake.calls.some((c) => c.cmd === "take_pending_opens")).toBe(false);
    expect(fake.calls.some((c) => c.cmd === "plugin:path|resolve_directory")).toBe(false);
    expect(workspace.allDocs().map((d) => d.title)).toEqual(["net.cir"]);
  });

  it("exposes a read-only inspection object", async () => {
    pending = ["/w/amp.asc"];
    mount(<Root />);
    // A sheet opens in steps that let the page answer in between.
    for (let i = 0; i < 2000 && workspace.allDocs().length === 0; i++) {
      await settle();
      await act(() => new Promise((r) => setTimeout(r, 0)));
    }
    const inspect = (window as any).velmoraInspect;
    expect(inspect.docs).toEqual([
      { id: expect.any(String), kind: "schematic", title: "amp.asc", path: "/w/amp.asc", dirty: false, summary: expect.objectContaining({ items: 2, counts: { wire: 1, symbol: 1 }, symbols: 1, wires: 1, labels: [] }) },
    ]);
    expect(inspect.active).toBe(inspect.docs[0].id);
    await drawn(".sch-canvas");
    expect(typeof inspect.frames[inspect.active]).toBe("number");
    expect(inspect.policyViolations).toEqual([]);
    expect(() => {
      "use strict";
      inspect.docs[0].title = "x";
    }).toThrow();
    expect(() => ((window as any).velmoraInspect = null)).toThrow();
    expect(inspect.docs[0].title).toBe("amp.asc");
  });
});

describe("global commands", () => {
  it("are off without a document where the table says so", () => {
    for (const id of ["file.save", "file.close", "window.splitRight", "window.splitDown", "file.print"]) expect(isEnabled(id)).toBe(false);
    for (const id of ["file.new", "file.open", "file.newNetlist", "app.commandPalette"]) expect(isEnabled(id)).toBe(true);
    expect(getCommand("help.downloadApp")).toBeUndefined();
  });

  it("each have a one-sentence description", async () => {
    const { globalCommands } = await import("./globalCommands");
    const { commandDescription } = await import("../commands/registry");
    for (const c of globalCommands()) expect(commandDescription(c.id), c.id).toMatch(/^[A-Z].*\.$/);
  });

  it("switches to the classic toolbar and back through the notification's Undo", () => {
    runCommand("view.classicToolbar", 1e9);
    expect(settings.get().uiMode).toBe("classic");
    const t = toasts.get().at(-1)!;
    expect(t.message).toBe("Switched to the classic toolbar. Use “Show Ribbon” at the right of the toolbar to switch back.");
    expect(t.duration).toBe(10000);
    t.actions[0].action();
    expect(settings.get().uiMode).toBe("ribbon");
  });

  it("reveals the active document's file through the opener", async () => {
    fake.commands["plugin:opener|reveal_item_in_dir"] = () => null;
    const doc = new NetlistDocument("x", "/w/net.cir");
    workspace.open(doc);
    runCommand("tab.reveal", 4e9);
    await settle();
    expect(fake.calls.find((c) => c.cmd === "plugin:opener|reveal_item_in_dir")?.args).toEqual({ path: "/w/net.cir" });
  });

  it("tells where Find works", () => {
    runCommand("edit.find", 2e9);
    expect(toasts.get().at(-1)?.message).toBe("Find works in schematics and netlists");
  });

  it("opens a new netlist from the palette command", () => {
    runCommand("file.newNetlist", 3e9);
    expect(workspace.activeDoc()?.title).toMatch(/^Untitled\d+\.cir$/);
  });
});

describe("agent answers", () => {
  it("answers snapshot, open, apply, close, run and plot, and refuses other methods", async () => {
    const { key } = (await answerAgent("open", { path: "/w/net.cir" })) as { key: string };
    const again = (await answerAgent("open", { path: "/w/net.cir" })) as { key: string };
    expect(again.key).toBe(key);
    const snap = (await answerAgent("snapshot", {})) as any;
    expect(snap.docs).toEqual([
      { key, path: "/w/net.cir", kind: "netlist", dirty: false, canUndo: false, canRedo: false, text: "* net\nR1 a 0 1k\n.end\n", readOnly: false },
    ]);
    expect(snap.active).toBe(key);
    await expect(answerAgent("run", { key })).rejects.toThrow("no analysis directive (.tran, .ac, .dc, .op, .noise or .tf): add one first");
    expect(await answerAgent("plot", { key, signals: ["V(out)"] })).toEqual({ errors: [] });
    expect(await answerAgent("apply", { key, steps: [] })).toEqual({ saved: null });
    await expect(answerAgent("bogus", { key })).rejects.toThrow("unknown request bogus");
    expect(await answerAgent("close", { key })).toEqual({});
    await expect(answerAgent("close", { key })).rejects.toThrow("that document is no longer open in the app");
  });

  it("replies through agent_reply", async () => {
    mount(<Root />);
    await settle();
    act(() => void deliver("agent-request", { id: 7, method: "bogus" }));
    await settle();
    expect(fake.calls.find((c) => c.cmd === "agent_reply")?.args).toEqual({ id: 7, error: "unknown request bogus" });
  });
});

describe("dock layout", () => {
  it("repairs stored layouts field by field", () => {
    expect(normalizeDockLayout({ bottom: { tab: "compare" } }).bottom.tab).toBe("problems");
    expect(normalizeDockLayout({ bottom: { tab: "x".repeat(41) } }).bottom.tab).toBe("problems");
    expect(normalizeDockLayout({ left: { size: 5000 } }).left.size).toBe(560);
    expect(normalizeDockLayout('{"leftSplit": 0.3}').leftSplit).toBe(0.3);
    expect(normalizeDockLayout({}).leftSplit).toBe(0.62);
    expect(normalizeDockLayout("not json")).toEqual(defaultDockLayout());
  });
});


describe("layout helpers", () => {
  it("keeps each of two groups at least 10 % of the pair when a splitter is dragged", async () => {
    const { splitPair } = await import("./App");
    const [a, b] = splitPair(1, 2, 5);
    expect(a).toBeCloseTo(1.8);
    expect(b).toBeCloseTo(0.2);
    expect(splitPair(1, 2, -5)).toEqual([0.2, 1.8]);
    expect(splitPair(1, 2, 0.5)).toEqual([1.5, 0.5]);
  });

  it("turns spell checking and completion off in text fields that don't set them", async () => {
    const { installInputHygiene } = await import("./startup");
    const stop = installInputHygiene();
    const a = document.createElement("input");
    const b = document.createElement("input");
    b.setAttribute("autocomplete", "on");
    document.body.append(a, b);
    a.focus();
    b.focus();
    expect(a.getAttribute("spellcheck")).toBe("false");
    expect(a.getAttribute("autocomplete")).toBe("off");
    expect(b.getAttribute("autocomplete")).toBe("on");
    stop();
    a.remove();
    b.remove();
  });
});
