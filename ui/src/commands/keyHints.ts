// Key hints for display: "[[command.id]]" placeholders become the command's
// first key, and hints such as "Ctrl+Click" take the platform's notation.
import { isMac, keysForCommand } from "./bindings";
import { keyLabel } from "./keys";

const SYMBOLS: [string, string][] = [["Control", "⌃"], ["Alt", "⌥"], ["Shift", "⇧"], ["Ctrl", "⌘"]];
const MODS = new Set(SYMBOLS.map(([m]) => m));
const MOUSE = /^(click|drag|wheel|scroll|double-click|right-click)$/i;
const KEY = /^(F([1-9]|1[0-2])|Space|Enter|Backspace|Delete|Insert|Tab|Escape|Up|Down|Left|Right|PageUp|PageDown|Home|End|[A-Z0-9]|[^\w\s])$/;

/** The first key of a command in a context, in display form ("" when unbound). */
export function commandKeyText(command: string, context: string, mac = isMac): string {
  const key = keysForCommand(command, context)[0];
  return key ? hintText(key, mac) : "";
}

/** One hint ("Ctrl+R", "Alt+Click", "Shift") in the platform's notation. */
export function hintText(hint: string, mac = isMac): string {
  if (!mac) return hint.replace(/Control\+/g, "Ctrl+");
  const parts = hint.split("+");
  const last = parts[parts.length - 1];
  const mods = parts.slice(0, -1);
  if (parts.every((p) => MODS.has(p))) {
    if (parts.length === 1 && last === "Ctrl") return "⌘";
    if (parts.length === 1 && last === "Alt") return "⌥";
    return symbols(parts);
  }
  if (!mods.every((m) => MODS.has(m))) return hint;
  if (MOUSE.test(last)) return symbols(mods) + "+" + last;
  if (KEY.test(last)) return keyLabel(hint, true);
  return hint;
}

function symbols(mods: string[]): string {
  return SYMBOLS.filter(([m]) => mods.includes(m)).map(([, s]) => s).join("");
}

/** Replaces "[[command.id]]" by the command's key (in the given context, else global). */
export function keyHintText(text: string, context = "global", mac = isMac): string {
  return text.replace(/\[\[([\w.]+)\]\]/g, (_w, id: string) => commandKeyText(id, context, mac) || commandKeyText(id, "global", mac));
}
