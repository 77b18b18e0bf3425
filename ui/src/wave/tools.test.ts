import { afterEach, describe, expect, it } from "vitest";
import { keysForCommand } from "../commands/bindings";
import { commandRan, getCommand, isEnabled } from "../commands/registry";
import { WaveformDocument } from "./document";
import { workspace } from "../documents/workspace";
import { defaultSettings, settings, updateSettings } from "../settings/settings";
import { holdWaveCommands, waveModelOf } from "./commands";
import { paneMenu } from "./menus";
import { MODE_HINT, WaveModel } from "./model";
import { waveData } from "./testData";

const t = Float64Array.from({ length: 11 }, (_, i) => i / 10);
const data = () => waveData({ variables: [{ name: "time", kind: "time" }, { name: "V(a)", kind: "voltage" }], runs: [{ params: [], points: 11, re: [t, t] }] });

afterEach(() => {
  for (const d of workspace.allDocs()) workspace.close(d.id);
  settings.set(defaultSettings());
});

describe("tool modes", () => {
  it.each([
    ["move", "Move: drag an annotation · Shift repeats · Esc to exit", "Move: drag an annotation"],
    ["stretch", "Stretch: drag an end point · Shift repeats · Esc to exit", "Stretch: drag an end point"],
    ["duplicate", "Duplicate: drag an annotation · Shift repeats · Esc to exit", "Duplicate: drag an annotation"],
    ["text", "Text: click to place · Esc to cancel", "Place text: click in the plot"],
    ["arrow", "Arrow: drag tail to head · Shift repeats · Esc to exit", "Draw arrow: drag"],
  ] as const)("%s reads %j in the status bar and %j in its chip", (mode, status, hint) => {
    updateSettings({ repeatTools: "off" });
    const m = new WaveModel(data());
    m.setMode(mode);
    expect(m.statusText()).toBe(status);
    expect(MODE_HINT[mode]).toBe(hint);
  });
});

describe("the ribbon follows the plot", () => {
  it("a cursor attached outside a command run (the legend's menu) enables Clear Cursors and Label Cursor on the next frame", async () => {
    const release = holdWaveCommands();
    try {
      const doc = new WaveformDocument(data(), null);
      workspace.open(doc);
      const m = waveModelOf(doc);
      m.addTraces(["V(a)"]);
      const enabled = () => ["wave.clearCursors", "wave.labelCursor"].map((id) => isEnabled(id));
      expect(enabled()).toEqual([false, false]);
      let told = 0;
      const off = commandRan.subscribe(() => told++);
      m.attachCursor(m.state.panes[0].traces[0].id, 0);
      m.attachCursor(m.state.panes[0].traces[0].id, "both");
      await new Promise((r) => setTimeout(r, 50));
      off();
      // Once for both changes, and the buttons drawn then are enabled.
      expect(told).toBe(1);
      expect(enabled()).toEqual([true, true]);
    } finally {
      release();
    }
  });
});

describe("annotation commands", () => {
  it.each([
    ["wave.move", "Move Annotation", "move", "M"],
    ["wave.stretch", "Stretch Annotation", "stretch", "S"],
    ["wave.duplicate", "Duplicate Annotation", "duplicate", "Ctrl+D"],
  ] as const)("%s (%s) toggles its tool and has its preset key", (id, title, mode, key) => {
    const release = holdWaveCommands();
    try {
      const doc = new WaveformDocument({ path: "", title: "w", analysis: "tran", complex: false, logX: false, variables: [], runs: [], meta: {} }, null);
      workspace.open(doc);
      const m = waveModelOf(doc);
      const cmd = getCommand(id)!;
      expect(cmd.title).toBe(title);
      expect(keysForCommand(id, "waveform")).toContain(key);
      cmd.run();
      expect(m.mode).toBe(mode);
      expect(cmd.checked?.()).toBe(true);
      cmd.run();
      expect(m.mode).toBe("normal");
    } finally {
      release();
    }
  });
});

describe("pane menu", () => {
  it("exports data, pictures, the clipboard picture and plot settings from its Export submenu", () => {
    const m = new WaveModel(data());
    const exp = paneMenu(m, m.state.panes[0]).find((e) => "label" in e && e.label === "Export");
    const items = exp && "submenu" in exp ? exp.submenu! : [];
    expect(items.map((e) => ("label" in e ? [e.label, e.command] : null))).toEqual([
      ["Data as Text…", "wave.exportCsv"],
      ["Image (PNG)…", "wave.exportPng"],
      ["Image (SVG)…", "wave.exportSvg"],
      ["Copy Image", "wave.copyImage"],
      ["Save Plot Settings…", "wave.savePlt"],
    ]);
  });
});
