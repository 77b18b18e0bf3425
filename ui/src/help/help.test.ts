import { describe, expect, it } from "vitest";
import { contextualTopic, helpTopics, searchTopics, topicForLine } from "./topics";
import { helpState, toggleHelp } from "./HelpPanel";

describe("help topics", () => {
  it("lists the written topics first and one topic per dot command", () => {
    const ids = helpTopics().map((t) => t.id);
    expect(ids.slice(0, 11)).toEqual(["start", "editing", "wiring", "parts", "directives", "probing", "waveforms", "keyboard", "settings", "printing", "ai"]);
    expect(ids).toContain("dot:.tran");
  });

  it("finds only Printing and PDF for monochrome", () => {
    expect(searchTopics("monochrome").map((t) => t.title)).toEqual(["Printing and PDF"]);
    expect(searchTopics("  ").length).toBe(helpTopics().length);
  });

  it("picks the dot command of a line, through its aliases", () => {
    expect(topicForLine("  .ac dec 10 1 1meg")?.id).toBe("dot:.ac");
    expect(topicForLine("!.measure tran x MAX V(a)")?.id).toBe("dot:.meas");
    expect(topicForLine("R1 a b 1k")).toBeUndefined();
  });

  it("opens on what the user is doing", () => {
    expect(contextualTopic({ dialog: "Configure Analysis", kind: "schematic" })).toBe("dot:.tran");
    expect(contextualTopic({ dialog: null, kind: "netlist", line: ".op" })).toBe("dot:.op");
    expect(contextualTopic({ dialog: null, kind: "netlist", line: "* nothing" })).toBe("directives");
    expect(contextualTopic({ dialog: null, kind: "schematic", selectedText: null })).toBe("editing");
    expect(contextualTopic({ dialog: null, kind: "schematic", selectedText: ".step param R list 1 2" })).toBe("dot:.step");
    expect(contextualTopic({ dialog: null, kind: "waveform" })).toBe("waveforms");
    expect(contextualTopic({ dialog: null, kind: null })).toBe("start");
  });

  it("opens and then closes when asked twice in the same place", () => {
    toggleHelp();
    expect(helpState.get()).toEqual({ open: true, topic: "start" });
    toggleHelp();
    expect(helpState.get().open).toBe(false);
  });
});
