// The four key presets, built per platform from the base table.
import { BASE_TABLE } from "./baseTable";

export type Platform = "mac" | "windows" | "linux";
export type Context = "global" | "schematic" | "symbol" | "waveform" | "netlist";
export const CONTEXTS: Context[] = ["global", "schematic", "symbol", "waveform", "netlist"];
export const CONTEXT_LABELS: Record<Context, string> = {
  global: "Global",
  schematic: "Schematic editor",
  symbol: "Symbol editor",
  waveform: "Waveform viewer",
  netlist: "Netlist editor",
};

export interface Binding {
  context: string;
  command: string;
  keys: string[];
}

export interface PresetInfo {
  id: string;
  label: string;
  blurb: string;
  samples: [string, string][];
}

export const PRESETS: PresetInfo[] = [
  {
    id: "velmora",
    label: "Velmora",
    blurb: "One-key tools plus your platform's standard shortcuts for copy, paste, undo, redo, find, select all and quit.",
    samples: [["Wire", "W"], ["Resistor", "R"], ["Copy", "Ctrl+C"], ["Duplicate", "Ctrl+D"]],
  },
  {
    id: "ltspice26",
    label: "LTspice 26",
    blurb: "The default keys of LTspice 26: letters for tools and parts, Alt+R to run.",
    samples: [["Wire", "W"], ["Component", "P"], ["Run", "Alt+R"], ["Anchors", "Ctrl+A"]],
  },
  {
    id: "ltspiceClassic",
    label: "LTspice classic (XVII/IV)",
    blurb: "The function-key set of LTspice XVII and IV: F3 wire, F5 delete, F9 undo.",
    samples: [["Wire", "F3"], ["Delete", "F5"], ["Undo", "F9"], ["Component", "F2"]],
  },
  {
    id: "kicad",
    label: "KiCad (eeschema)",
    blurb: "KiCad's Schematic Editor hotkeys: A add symbol, P power, L label, E properties, Home zoom to fit.",
    samples: [["Add symbol", "A"], ["Power", "P"], ["Drag", "G"], ["Properties", "E"]],
  },
];

export function normalizePresetId(id: string | undefined): string {
  return PRESETS.some((p) => p.id === id) ? (id as string) : "velmora";
}

export function detectPlatform(text: string = typeof navigator === "undefined" ? "" : `${navigator.platform} ${navigator.userAgent}`): Platform {
  if (/Mac|iPhone|iPad/.test(text)) return "mac";
  if (/Win/.test(text)) return "windows";
  if (/Linux|X11|CrOS/.test(text)) return "linux";
  return "windows";
}

function ltspice(column: 2 | 3, platform: Platform): Binding[] {
  return BASE_TABLE.map((row) => {
    let keys = [...row[column]];
    if (platform === "mac") {
      keys = keys.filter(
        (k) => !k.endsWith("Insert") && !(k === "Shift+Delete" && row[1].endsWith(".cut")) && !(k === "Alt+Backspace" && row[1].endsWith(".undo")),
      );
      if (row[1] === "help.contents") keys.push("Ctrl+Shift+/");
    }
    return { context: row[0], command: row[1], keys };
  });
}

function platformRows(p: Platform): Binding[] {
  return [
    { context: "global", command: "file.exit", keys: p === "windows" ? [] : ["Ctrl+Q"] },
    { context: "global", command: "file.close", keys: p === "windows" ? ["Ctrl+W", "Ctrl+F4"] : ["Ctrl+W"] },
    { context: "global", command: "help.contents", keys: p === "mac" ? ["F1", "Ctrl+Shift+/"] : ["F1", "Shift+F1"] },
  ];
}

function velmoraAdjustments(p: Platform): Binding[] {
  const mac = p === "mac";
  const win = p === "windows";
  const redo = mac ? ["Ctrl+Shift+Z"] : ["Ctrl+Y", "Ctrl+Shift+Z"];
  const stop = mac ? ["Alt+S", "Ctrl+."] : ["Alt+S"];
  const row = (context: string, command: string, keys: string[]): Binding => ({ context, command, keys });
  return [
    ...platformRows(p),
    row("global", "edit.findNext", mac ? ["Ctrl+G"] : ["F3"]),
    row("global", "edit.findPrevious", mac ? ["Ctrl+Shift+G"] : ["Shift+F3"]),
    row("global", "view.ribbon", mac ? ["Ctrl+Alt+R"] : ["Ctrl+F1"]),
    row("global", "window.nextTab", mac ? ["Control+Tab", "Ctrl+Shift+]"] : ["Control+Tab", "Ctrl+PageDown", "Ctrl+Shift+]"]),
    row("global", "window.prevTab", mac ? ["Control+Shift+Tab", "Ctrl+Shift+["] : ["Control+Shift+Tab", "Ctrl+PageUp", "Ctrl+Shift+["]),
    row("schematic", "sch.redo", redo),
    row("schematic", "sch.selectAll", ["Ctrl+A"]),
    row("schematic", "sch.anchors", ["Ctrl+Shift+A"]),
    row("schematic", "sch.copy", win ? ["Ctrl+C", "Ctrl+Insert"] : ["Ctrl+C"]),
    row("schematic", "sch.duplicate", ["Ctrl+D"]),
    row("schematic", "sch.grid", ["Ctrl+'"]),
    row("schematic", "sim.stop", stop),
    row("symbol", "sym.redo", redo),
    row("symbol", "sym.copy", win ? ["Ctrl+C", "Ctrl+Insert"] : ["Ctrl+C"]),
    row("symbol", "sym.cut", win ? ["Ctrl+X", "Shift+Delete"] : ["Ctrl+X"]),
    row("symbol", "sym.paste", win ? ["Ctrl+V", "Shift+Insert"] : ["Ctrl+V"]),
    row("symbol", "sym.duplicate", ["Ctrl+D"]),
    row("symbol", "sym.grid", ["Ctrl+'"]),
    row("symbol", "sym.selectAll", ["Ctrl+A"]),
    row("symbol", "sym.attributes", ["Ctrl+Shift+A"]),
    row("symbol", "sym.attrWindow", ["W"]),
    row("waveform", "wave.redo", redo),
    row("waveform", "wave.copyImage", win ? ["Ctrl+C", "Ctrl+Insert"] : ["Ctrl+C"]),
    row("waveform", "wave.duplicate", ["Ctrl+D"]),
    row("waveform", "wave.grid", ["Ctrl+'"]),
    row("waveform", "sim.stop", stop),
    row("waveform", "wave.autorangeY", ["Y"]),
    row("waveform", "wave.minMaxCursors", ["Shift+M"]),
    row("netlist", "net.redo", redo),
    row("netlist", "net.gotoLine", mac ? ["Control+G"] : ["Ctrl+G"]),
    row("netlist", "sim.stop", stop),
  ];
}

function overlay(base: Binding[], rows: Binding[]): Binding[] {
  const out = base.map((b) => ({ ...b, keys: [...b.keys] }));
  for (const r of rows) {
    const hit = out.find((b) => b.context === r.context && b.command === r.command);
    if (hit) hit.keys = [...r.keys];
    else out.push({ ...r, keys: [...r.keys] });
  }
  return out;
}

function kicadTable(p: Platform): Binding[] {
  const redo = p === "mac" ? ["Ctrl+Shift+Z"] : ["Ctrl+Y"];
  const rows: Binding[] = [...platformRows(p)];
  const add = (context: string, list: [string, string | string[]][]) => {
    for (const [command, keys] of list) rows.push({ context, command, keys: Array.isArray(keys) ? keys : [keys] });
  };
  add("global", [
    ["file.new", "Ctrl+N"], ["file.open", "Ctrl+O"], ["file.save", "Ctrl+S"], ["file.saveAs", "Ctrl+Shift+S"],
    ["file.print", "Ctrl+P"], ["edit.find", "Ctrl+F"], ["app.settings", "Ctrl+,"], ["help.cheatSheet", "Ctrl+F1"],
  ]);
  add("schematic", [
    ["sch.component", "A"], ["sch.ground", "P"], ["sch.wire", "W"], ["sch.busTap", "Z"], ["sch.netname", "L"], ["sch.comment", "T"],
    ["sch.drawLine", "I"], ["sch.editSelection", ["E", "Enter"]], ["sch.rotate", "R"], ["sch.mirror", "X"], ["sch.move", "M"],
    ["sch.drag", "G"], ["sch.delete", "Delete"], ["sch.duplicate", "Ctrl+D"], ["sch.copy", "Ctrl+C"], ["sch.cut", "Ctrl+X"],
    ["sch.paste", "Ctrl+V"], ["sch.selectAll", "Ctrl+A"], ["sch.undo", "Ctrl+Z"], ["sch.redo", redo], ["sch.zoomFit", "Home"],
    ["sch.zoomBack", "F2"], ["sch.recenter", "F4"], ["sch.upToParent", "Alt+Backspace"], ["sch.escape", "Escape"],
  ]);
  add("symbol", [
    ["sym.addPin", "P"], ["sym.text", "T"], ["sym.attributes", "E"], ["sym.rotate", "R"], ["sym.mirror", "X"], ["sym.move", "M"],
    ["sym.drag", "G"], ["sym.delete", "Delete"], ["sym.duplicate", "Ctrl+D"], ["sym.undo", "Ctrl+Z"], ["sym.redo", redo],
    ["sym.zoomFit", "Home"], ["sym.zoomBack", "F2"], ["sym.escape", "Escape"],
  ]);
  add("waveform", [
    ["sim.run", "R"], ["wave.zoomFit", "Home"], ["wave.zoomBack", "F2"], ["wave.redraw", "F5"], ["wave.undo", "Ctrl+Z"],
    ["wave.redo", redo], ["wave.escape", "Escape"],
  ]);
  add("netlist", [["net.undo", "Ctrl+Z"], ["net.redo", redo], ["net.find", "Ctrl+F"]]);
  return rows;
}

const KICAD_RESERVED: Record<string, string[]> = {
  global: ["Ctrl+H", "Ctrl+U", "Ctrl+G", "Ctrl+Y", "Ctrl+Shift+A", "Ctrl+Alt+F", "F3", "Shift+F3", "Ctrl+F5", "Ctrl+Home"],
  schematic: [
    "B", "C", "D", "F", "H", "J", "N", "O", "Q", "S", "U", "V", "Y", "Shift+N", "`", "~", "Space", "Insert", "Backspace",
    "Ctrl+E", "Ctrl+L", "Ctrl+Shift+E", "Shift+Space", "/", "F1", "F5", "F8", "PageUp", "PageDown",
  ],
  symbol: ["Y", "V", "U", "F", "Space", "Insert", "Backspace", "F1", "F5"],
  waveform: ["P", "T", "Ctrl+N", "F1"],
  netlist: ["Ctrl+Y"],
};

function kicad(p: Platform): Binding[] {
  const table = kicadTable(p);
  const used = new Map<string, Set<string>>();
  const use = (ctx: string, key: string) => {
    if (!used.has(ctx)) used.set(ctx, new Set());
    used.get(ctx)!.add(key);
  };
  for (const r of table) r.keys.forEach((k) => use(r.context, k));
  const taken = (ctx: string, key: string) =>
    !!used.get(ctx)?.has(key) ||
    !!used.get("global")?.has(key) ||
    (KICAD_RESERVED[ctx] ?? []).includes(key) ||
    (ctx !== "global" && KICAD_RESERVED.global.includes(key));
  const out = [...table];
  for (const r of velmora(p)) {
    if (table.some((t) => t.context === r.context && t.command === r.command)) continue;
    const keys: string[] = [];
    for (const k of r.keys) {
      if (taken(r.context, k)) continue;
      keys.push(k);
      use(r.context, k);
    }
    out.push({ context: r.context, command: r.command, keys });
  }
  return out;
}

function velmora(p: Platform): Binding[] {
  return overlay(ltspice(2, p), velmoraAdjustments(p));
}

const MAC_REMAP: Record<string, string> = { "Ctrl+Space": "Ctrl+Shift+Space", "Ctrl+H": "Control+H", "Ctrl+M": "Control+M" };

/** Rewrites Control+ as Ctrl+ off macOS, keeping the modifier order Ctrl, Alt, Shift. */
function platformKey(key: string, p: Platform): string {
  if (p === "mac") return MAC_REMAP[key] ?? key;
  if (!key.includes("Control+")) return key;
  const parts = key.split("+");
  const base = parts.pop()!;
  const mods = new Set(parts.map((m) => (m === "Control" ? "Ctrl" : m)));
  return [...["Ctrl", "Alt", "Shift"].filter((m) => mods.has(m)), base].join("+");
}

const cache = new Map<string, Binding[]>();

export function presetBindings(presetId: string, platform: Platform): Binding[] {
  const id = normalizePresetId(presetId);
  const cacheKey = `${id}/${platform}`;
  const held = cache.get(cacheKey);
  if (held) return held;
  const raw = id === "ltspice26" ? ltspice(2, platform) : id === "ltspiceClassic" ? ltspice(3, platform) : id === "kicad" ? kicad(platform) : velmora(platform);
  const merged: Binding[] = [];
  for (const r of raw) {
    const keys = r.keys.map((k) => platformKey(k, platform));
    const hit = merged.find((m) => m.context === r.context && m.command === r.command);
    if (hit) {
      for (const k of keys) if (!hit.keys.includes(k)) hit.keys.push(k);
    } else merged.push({ context: r.context, command: r.command, keys: [...new Set(keys)] });
  }
  cache.set(cacheKey, merged);
  return merged;
}
