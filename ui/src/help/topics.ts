// The help topics: written for this program, plus one per dot command of the
// netlist reference; their search and the topic that fits where the user is.
import { DOT_COMMANDS } from "../netlist/reference";

export interface Topic {
  id: string;
  title: string;
  group: string;
  keywords?: string;
  body: string[];
  commands?: string[];
}

export const WRITTEN_TOPICS: Topic[] = [
  {
    id: "start",
    title: "Getting started",
    group: "Guide",
    commands: ["file.new", "file.openExamples", "sch.configureAnalysis", "sim.run", "app.commandPalette"],
    body: [
      "Velmora draws circuits as schematics, simulates them and plots the results. A netlist editor and a symbol editor sit beside the schematic editor, and every command is also in the command palette ([[app.commandPalette]]).",
      "A typical session:",
      "- Start a new schematic with File › New Schematic ([[file.new]]), or open one of the examples.",
      "- Place parts from the Components panel or with their keys: [[sch.resistor]] for a resistor, [[sch.capacitor]] for a capacitor, [[sch.component]] for any part.",
      "- Draw wires with [[sch.wire]] and place a ground with [[sch.ground]].",
      "- Add an analysis with Simulate › Configure Analysis, then run it with [[sim.run]].",
      "- Click a wire to plot its voltage, or a part to plot its current.",
    ],
  },
  {
    id: "editing",
    title: "Editing a schematic",
    group: "Editing",
    keywords: "verb noun move drag stretch delete duplicate rotate mirror",
    commands: ["sch.move", "sch.drag", "sch.duplicate", "sch.delete", "sch.rotate", "sch.mirror"],
    body: [
      "Editing works command first, then object: choose Move, Drag or Delete, then click the items it applies to. With items selected first, the command acts on the selection at once.",
      "- Move ([[sch.move]]) moves items; their wires stay where they are.",
      "- Drag ([[sch.drag]]) stretches: the wires stay attached and follow.",
      "- Rotate ([[sch.rotate]]) and Mirror ([[sch.mirror]]) turn the selection or the part being placed.",
      "- Duplicate ([[sch.duplicate]]) copies items and lets you place the copy; Copy and Paste work across schematics.",
      "- Undo ([[sch.undo]]) and Redo ([[sch.redo]]) step through every change, agents' edits included.",
    ],
  },
  {
    id: "wiring",
    title: "Wires, labels and ground",
    group: "Editing",
    keywords: "wire net label ground port junction",
    commands: ["sch.wire", "sch.netname", "sch.ground"],
    body: [
      "Click to start a wire, click again for each corner, and right-click or press Esc to end it. A wire ending on another wire joins it with a junction.",
      "A wire drawn straight through a two-pin part puts the part in series with the wire.",
      "Net labels ([[sch.netname]]) connect every wire carrying the same name, without drawing the wire between them. The ground flag ([[sch.ground]]) is node 0, the reference of every voltage.",
    ],
  },
  {
    id: "parts",
    title: "Placing parts",
    group: "Editing",
    keywords: "component library symbol resistor capacitor search",
    commands: ["sch.component", "sch.resistor", "app.settings"],
    body: [
      "The common parts have single-letter keys: [[sch.resistor]] resistor, [[sch.capacitor]] capacitor, [[sch.inductor]] inductor, [[sch.diode]] diode. Every other part is in the part browser ([[sch.component]]), which searches names and descriptions.",
      "Right-click a placed part for its guided editor, or double-click it to edit its value.",
      "The resistor's drawing (zigzag or box) and the folders searched for symbols are in Settings, on the General and Search Paths pages.",
    ],
  },
  {
    id: "directives",
    title: "Directives and comments",
    group: "Editing",
    keywords: "spice directive text comment dot command",
    commands: ["sch.directive", "sch.comment"],
    body: [
      "Text on a schematic is either a comment, which is only shown, or a SPICE directive, which goes into the netlist: analyses such as .tran and .ac, .param, .meas, .step, .include and .model.",
      "Shift+Alt+click a text to switch it between comment and directive.",
      "Select a directive and press F1 to open the help of its dot command.",
    ],
  },
  {
    id: "probing",
    title: "Probing results",
    group: "Simulation",
    keywords: "probe plot voltage current click",
    body: [
      "After a run, the schematic becomes a probe:",
      "- Click a wire to plot its voltage.",
      "- Click a part's body to plot its current.",
      "- Drag from one net to another to plot the voltage between them.",
      "- Alt+click a part to plot its power.",
      "After an operating-point run, hovering a net shows its voltage.",
    ],
  },
  {
    id: "waveforms",
    title: "Waveform viewer",
    group: "Waveforms",
    keywords: "plot trace cursor pane zoom",
    commands: ["wave.addTrace", "wave.placeCursor", "wave.zoomFit", "wave.addPaneAbove"],
    body: [
      "Drag across the plot to zoom into a range; Zoom to Fit ([[wave.zoomFit]]) shows everything again. Add Traces ([[wave.addTrace]]) lists every saved vector and takes expressions such as V(out)/V(in).",
      "Cursors ([[wave.placeCursor]]) read values and differences; the arrow keys move the active cursor. Panes stack plots above one another.",
      "The plotted traces and panes are kept in a .plt file beside the circuit, so the next run opens with the same plot.",
    ],
  },
  {
    id: "keyboard",
    title: "Keyboard shortcuts",
    group: "App",
    keywords: "keys shortcuts classic preset cheat sheet",
    commands: ["help.cheatSheet", "app.keymap"],
    body: [
      "Four keyboard profiles are offered: Velmora's own, the keys of LTspice 26, the function keys of LTspice XVII and IV, and KiCad's. Choose one on the Keyboard page of Settings, where every key can also be changed, exported and imported.",
      "Keys are shown in the notation of your platform. The cheat sheet ([[help.cheatSheet]]) lists the keys of the editor you are in.",
    ],
  },
  {
    id: "settings",
    title: "Settings",
    group: "App",
    keywords: "options preferences search paths operation",
    commands: ["app.settings"],
    body: [
      "Settings ([[app.settings]]) are grouped in pages, with a search across all of them and a Reset button for each page; the Changed view lists every setting that differs from its default.",
      "They are kept in settings.json in the program's configuration folder; the ⋯ button of the dialog exports and imports them.",
    ],
  },
  {
    id: "printing",
    title: "Printing and PDF",
    group: "App",
    keywords: "print pdf export monochrome page",
    commands: ["file.print", "file.exportPdf"],
    body: [
      "Print ([[file.print]]) puts the schematic or plot on one page, with a preview, the orientation, the paper size, black and white, and an optional title block.",
      "Export PDF writes the same page to a PDF file.",
    ],
  },
  {
    id: "ai",
    title: "AI assistants (MCP)",
    group: "App",
    keywords: "mcp claude copilot cursor assistant agent",
    commands: ["app.connectAi"],
    body: [
      "Velmora has an MCP server through which AI assistants open, edit and simulate the circuits you have open; their edits land in the same undo history as yours.",
      "Set a client up with Tools › Connect AI Assistant: it adds Velmora to Claude Code, Codex and other clients.",
    ],
  },
];

let all: Topic[] | null = null;

/** The written topics, then one per dot command (built on first use). */
export function helpTopics(): Topic[] {
  if (!all) {
    const dots: Topic[] = DOT_COMMANDS.map((c) => ({
      id: `dot:${c.name}`,
      title: c.name,
      group: "Directives",
      keywords: c.aliases.join(" "),
      body: [...(c.description ? [c.description] : []), ...c.syntax.map((s) => "`" + s + "`")],
    }));
    all = [...WRITTEN_TOPICS, ...dots];
  }
  return all;
}

export function topicById(id: string): Topic | undefined {
  return helpTopics().find((t) => t.id === id);
}

export function searchTopics(query: string): Topic[] {
  const q = query.trim().toLowerCase();
  if (!q) return helpTopics();
  return helpTopics().filter((t) => [t.title, t.keywords ?? "", ...t.body].join(" ").toLowerCase().includes(q));
}

/** The topic of the dot command a line starts with (aliases resolved). */
export function topicForLine(text: string): Topic | undefined {
  const m = /^\s*[!;]?\s*(\.[A-Za-z]+)/.exec(text);
  if (!m) return undefined;
  const word = m[1].toLowerCase();
  const cmd = DOT_COMMANDS.find((c) => c.name === word || c.aliases.includes(word));
  return cmd ? topicById(`dot:${cmd.name}`) : undefined;
}

const DIALOG_TOPICS: [RegExp, string][] = [
  [/analysis|simulation command/i, "dot:.tran"],
  [/settings/i, "settings"],
  [/print/i, "printing"],
  [/keyboard/i, "keyboard"],
  [/component|part|symbol/i, "parts"],
  [/ai assistant|mcp/i, "ai"],
  [/trace/i, "waveforms"],
];

export interface HelpContext {
  dialog: string | null;
  kind: "schematic" | "symbol" | "netlist" | "waveform" | null;
  line?: string | null;
  selectedText?: string | null;
}

export function contextualTopic(c: HelpContext): string {
  if (c.dialog) {
    for (const [re, id] of DIALOG_TOPICS) if (re.test(c.dialog) && topicById(id)) return id;
  }
  if (c.kind === "netlist") return (c.line && topicForLine(c.line)?.id) || "directives";
  if (c.kind === "schematic" || c.kind === "symbol") {
    if (c.selectedText !== undefined && c.selectedText !== null) return topicForLine(c.selectedText.split("\n")[0])?.id ?? "directives";
    return c.kind === "symbol" ? "parts" : "editing";
  }
  if (c.kind === "waveform") return "waveforms";
  return "start";
}
