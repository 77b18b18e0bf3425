// Puts the dialogs of the Tools and Help menus in place: Settings with its
// pages, About, the AI-client setup, the help panel and the cheat sheet.
import { registerAbout } from "../about/About";
import { registerConnectAi } from "../aiSetup/ConnectAi";
import { registerHelp } from "../help/HelpPanel";
import { registerCommands, type Command } from "../commands/registry";
import { registerColorsPage } from "../settingsDialog/ColorsPage";
import { CheatSheetContent, openCheatSheet, registerKeyboardPage } from "../settingsDialog/KeyboardPage";
import { registerBuiltinPages } from "../settingsDialog/pages";
import { openSettings } from "../settingsDialog/SettingsDialog";
import "../canvas/slots.css";
import "../settingsDialog/settings.css";

function cmd(id: string, title: string, category: string, run: () => unknown, extra: Partial<Command> = {}): Command {
  return { id, title, category, context: "global", run, ...extra };
}

export function settingsCommands(): Command[] {
  return [
    cmd("app.settings", "Settings…", "Tools", () => openSettings(), { keywords: "preferences options" }),
    cmd("app.colorPreferences", "Color Preferences…", "Tools", () => openSettings("colors"), { keywords: "colours palette schematic waveform" }),
    cmd("app.keymap", "Keyboard Shortcuts…", "Tools", () => openSettings("keyboard"), { keywords: "keymap bindings classic" }),
    cmd("sim.settings", "Simulator Settings…", "Simulate", () => openSettings("simulator")),
    cmd("sch.draftingOptions", "Drafting Options…", "Tools", () => openSettings("drafting"), {
      context: "schematic",
      description: "Set how wires, pins, the cursor and the mouse behave while drawing schematics.",
    }),
  ];
}

export function installSettingsDialog(): () => void {
  const offs = [registerBuiltinPages(), registerColorsPage(), registerKeyboardPage(), registerAbout(), registerConnectAi(), registerHelp({ Content: CheatSheetContent, print: openCheatSheet, edit: () => openSettings("keyboard") }), registerCommands(settingsCommands())];
  return () => offs.forEach((f) => f());
}
