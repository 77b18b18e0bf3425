// Key hints in the platform's own form: "[[command.id]]" becomes the
// command's first key, and on a Mac modifiers become their symbols.
import { isMac, keysForCommand } from "../commands/bindings";
import { keyLabel } from "../commands/keys";

const MODS = "(?:Ctrl|Control|Alt|Shift)";
const ACTIONS = /^(click|drag|wheel|scroll|double-click|right-click)$/i;
const KEYS = /^(F([1-9]|1[0-2])|Space|Enter|Backspace|Delete|Insert|Tab|Escape|Up|Down|Left|Right|PageUp|PageDown|Home|End|[A-Z0-9]|[^\sA-Za-z0-9])$/;
const HINT = new RegExp(`(?<![A-Za-z])(${MODS}(?:\\+${MODS})*)(?![A-Za-z])(?:\\+([A-Za-z][A-Za-z0-9-]*|[^\\sA-Za-z]))?`, "g");
const SYMBOLS: [string, string][] = [
  ["Control", "⌃"],
  ["Alt", "⌥"],
  ["Shift", "⇧"],
  ["Ctrl", "⌘"],
];

function symbols(chain: string): string {
  const mods = chain.split("+");
  return SYMBOLS.filter(([m]) => mods.includes(m))
    .map(([, s]) => s)
    .join("");
}

/** The first key of a command in display form, or "" without one. */
export function commandKeyText(id: string, context = "waveform", mac = isMac): string {
  const key = keysForCommand(id, context)[0];
  return key ? keyLabel(key, mac) : "";
}

export function keyHintText(text: string, mac = isMac): string {
  const filled = text.replace(/\[\[([\w.]+)\]\]/g, (_m, id: string) => commandKeyText(id, "waveform", mac));
  if (!mac) return filled.replace(/Control\+/g, "Ctrl+");
  return filled.replace(HINT, (whole, chain: string, rest?: string) => {
    if (rest === undefined) return symbols(chain);
    if (ACTIONS.test(rest)) return `${symbols(chain)}+${rest}`;
    if (KEYS.test(rest)) return keyLabel(`${chain}+${rest}`, true);
    return whole;
  });
}
