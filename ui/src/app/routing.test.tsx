import { act } from "react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { matchScore, paletteEntries, paletteOpen, rankEntries, type PaletteEntry } from "./paletteEntries";
import { registerCommands } from "../commands/registry";
import { modalStack, showModal } from "../dialogs/modal";
import { NetlistDocument } from "../netlist/document";
import { SchematicDocument } from "../schematic/document";
import { WaveformDocument } from "../wave/document";
import { workspace } from "../documents/workspace";
import { defaultSettings, settings } from "../settings/settings";
import { key, mount } from "../testing/render";
import { claimEditorKeys, installKeyRouting, keyBelongsToField } from "./keyRouting";
import { claimListKeys } from "../commands/fields";
import { fileViewOpen } from "../documents/fileViewState";
import { narrowSheet } from "../narrow/tools";
import { Palette } from "./Palette";

const entry = (title: string, extra: Partial<PaletteEntry> = {}): PaletteEntry => ({
  key: title, title, subtitle: "View", hint: "", enabled: true, action: () => {}, ...extra,
});

describe("palette ranking", () => {
  it("finds Zoom to Fit by zf with word-start bonuses, and ranks Fit above it for fit", () => {
    expect(matchScore("zf", "Zoom to Fit")).toBe(10 + 5 + 15 + (10 - 7) + 15);
    const ranked = rankEntries([entry("Zoom to Fit"), entry("Fit")], "fit");
    expect(ranked.map((e) => e.title)).toEqual(["Fit", "Zoom to Fit"]);
  });

  it("keeps a description-only match at score 1, below title matches, and disabled entries last", () => {
    const ranked = rankEntries(
      [entry("Alpha", { description: "does the widget" }), entry("Widget Off", { enabled: false }), entry("Widget")],
      "widget",
    );
    expect(ranked.map((e) => e.title)).toEqual(["Widget", "Alpha", "Widget Off"]);
    expect(rankEntries([entry("B"), entry("A", { enabled: false }), entry("A2")], "").map((e) => e.title)).toEqual(["A2", "B"]);
  });
});

describe("key routing and palette", () => {
  let stop: () => void;
  let ran: string[];
  let offCmds: () => void;
  beforeEach(() => {
    settings.set(defaultSettings());
    ran = [];
    const cmd = (id: string, context: string) => ({ id, title: id, category: "T", context, run: () => void ran.push(id) });
    offCmds = registerCommands([
      cmd("app.commandPalette", "global"),
      cmd("app.settings", "global"),
      cmd("wave.autorangeY", "waveform"),
      cmd("sch.wire", "schematic"),
      cmd("net.undo", "netlist"),
      cmd("sim.nextProblem", "netlist"),
      cmd("sim.run", "global"),
    ]);
    stop = installKeyRouting();
    for (const d of workspace.allDocs()) workspace.close(d.id);
  });
  afterEach(() => {
    stop();
    offCmds();
    paletteOpen.set(false);
    modalStack.set([]);
    for (const d of workspace.allDocs()) workspace.close(d.id);
    vi.useRealTimers();
  });
  const press = (code: string, k: string, init: KeyboardEventInit = {}, target: EventTarget = document.body) => {
    vi.advanceTimersByTime(100);
    return key(target, k, { code, ...init });
  };

  it("runs the hovered waveform's key there and activates it, but not for a global command", () => {
    vi.useFakeTimers();
    const sch = new SchematicDocument({ items: [] }, "/a.asc");
    const wave = new WaveformDocument({ path: "/a.raw", title: "", analysis: "tran", complex: false, logX: false, variables: [], runs: [], meta: {} }, "/a.raw");
    workspace.open(sch);
    workspace.openSplit(wave);
    workspace.activate(sch.id);
    workspace.setHovered(wave.id);
    press("KeyY", "y");
    expect(ran).toEqual(["wave.autorangeY"]);
    expect(workspace.activeDoc()).toBe(wave);
    workspace.activate(sch.id);
    press("Comma", ",", { ctrlKey: true });
    expect(ran).toEqual(["wave.autorangeY", "app.settings"]);
    expect(workspace.activeDoc()).toBe(sch);
  });

  it("leaves editing keys to a text field but routes function keys and foreign chords", () => {
    vi.useFakeTimers();
    workspace.open(new NetlistDocument("x", "/n.cir"));
    const input = document.createElement("textarea");
    document.body.appendChild(input);
    input.focus();
    press("KeyZ", "z", { ctrlKey: true }, input);
    press("F8", "F8", {}, input);
    expect(ran).toEqual(["sim.nextProblem"]);
    expect(keyBelongsToField("Ctrl+R")).toBe(false);
    expect(keyBelongsToField("W")).toBe(true);
    input.remove();
  });

  it("leaves a focused code editor its own keys over global bindings, not over its document's commands", () => {
    vi.useFakeTimers();
    workspace.open(new NetlistDocument("x", "/n.cir"));
    const off = registerCommands([{ id: "help.cheatSheet", title: "Sheet", category: "T", context: "global", run: () => void ran.push("help.cheatSheet") }]);
    const editor = document.createElement("div");
    const content = document.createElement("textarea");
    editor.appendChild(content);
    document.body.appendChild(editor);
    content.focus();
    press("Slash", "/", { ctrlKey: true }, content);
    expect(ran).toEqual(["help.cheatSheet"]);
    claimEditorKeys(editor, new Set(["Ctrl+/", "F8"]));
    const e = press("Slash", "/", { ctrlKey: true }, content);
    expect(e.defaultPrevented).toBe(false);
    press("F8", "F8", {}, content);
    expect(ran).toEqual(["help.cheatSheet", "sim.nextProblem"]);
    off();
    editor.remove();
  });

  it("leaves a focused list the keys it claims over the active sheet's bindings", () => {
    vi.useFakeTimers();
    workspace.open(new SchematicDocument({ items: [] }, "/a.asc"));
    const off = registerCommands([{ id: "sch.zoomFit", title: "Fit", category: "T", context: "schematic", run: () => void ran.push("sch.zoomFit") }]);
    const list = document.createElement("div");
    const row = document.createElement("div");
    row.tabIndex = 0;
    list.appendChild(row);
    document.body.appendChild(list);
    row.focus();
    press("Space", " ", {}, row);
    expect(ran).toEqual(["sch.zoomFit"]);
    claimListKeys(list, new Set(["Space", "Enter"]));
    const e = press("Space", " ", {}, row);
    expect(e.defaultPrevented).toBe(false);
    expect(ran).toEqual(["sch.zoomFit"]);
    off();
    list.remove();
  });

  it("ignores keys under a modal dialog", () => {
    vi.useFakeTimers();
    act(() => void showModal(() => null));
    press("KeyK", "k", { ctrlKey: true });
    expect(ran).toEqual([]);
  });

  it.each([
    ["the File view", () => fileViewOpen.set(true), () => fileViewOpen.set(false)],
    ["a narrow layout's sheet", () => narrowSheet.set({ kind: "tools" }), () => narrowSheet.set(null)],
  ])("ignores keys under %s", (_what, open, close) => {
    vi.useFakeTimers();
    open();
    press("KeyK", "k", { ctrlKey: true });
    close();
    expect(ran).toEqual([]);
  });

  it("opens with Ctrl+K, swallows other keys, closes with Ctrl+K and runs New Netlist", async () => {
    vi.useFakeTimers();
    const m = mount(<Palette />);
    const offNew = registerCommands([{ id: "file.newNetlist", title: "New Netlist", category: "File", context: "global", run: () => void ran.push("file.newNetlist") }]);
    press("KeyK", "k", { ctrlKey: true });
    expect(ran).toEqual(["app.commandPalette"]);
    act(() => paletteOpen.set(true));
    press("Comma", ",", { ctrlKey: true });
    expect(ran).toEqual(["app.commandPalette"]);
    press("KeyK", "k", { ctrlKey: true });
    expect(paletteOpen.get()).toBe(false);
    act(() => paletteOpen.set(true));
    const input = m.container.querySelector<HTMLInputElement>("input")!;
    expect(input.placeholder).toBe("Type a command or file name…");
    act(() => {
      const set = Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value")!.set!;
      set.call(input, "new netl");
      input.dispatchEvent(new Event("input", { bubbles: true }));
    });
    expect(m.container.querySelector(".vm-palette-row.selected")?.textContent).toContain("New Netlist");
    key(input, "Enter");
    expect(paletteOpen.get()).toBe(false);
    act(() => vi.advanceTimersByTime(1));
    expect(ran).toContain("file.newNetlist");
    offNew();
    m.unmount();
  });

  it("lists recent files after the commands", () => {
    settings.set({ ...defaultSettings(), recentFiles: ["/x/amp.asc"] });
    const e = paletteEntries();
    expect(e[e.length - 1]).toMatchObject({ key: "recent:/x/amp.asc", title: "Open Recent: amp.asc", subtitle: "/x/amp.asc" });
  });
});
