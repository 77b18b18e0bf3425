// Key names ("Ctrl+Shift+Z", "F5", "Escape"), their display forms and menu accelerators.

const NAMED_CODES: Record<string, string> = {
  Space: "Space", Backspace: "Backspace", Delete: "Delete", Escape: "Escape", Enter: "Enter", NumpadEnter: "Enter",
  Tab: "Tab", Period: ".", Comma: ",", Slash: "/", Minus: "-", Equal: "=", BracketLeft: "[", BracketRight: "]",
  Semicolon: ";", Quote: "'", Backquote: "`", ArrowUp: "Up", ArrowDown: "Down", ArrowLeft: "Left", ArrowRight: "Right",
  Home: "Home", End: "End", PageUp: "PageUp", PageDown: "PageDown", Insert: "Insert",
};

const MODIFIER_KEYS = new Set(["Control", "Shift", "Alt", "Meta", "OS", "AltGraph", "CapsLock", "Fn"]);

export interface KeyLike {
  code?: string;
  key: string;
  ctrlKey: boolean;
  metaKey: boolean;
  altKey: boolean;
  shiftKey: boolean;
}

/** The key name of a key press, or null for a lone modifier or an unknown key. */
export function keyName(e: KeyLike, isMac: boolean): string | null {
  if (MODIFIER_KEYS.has(e.key)) return null;
  const code = e.code ?? "";
  let base: string | null = null;
  let m: RegExpExecArray | null;
  if ((m = /^Key([A-Z])$/.exec(code))) base = m[1];
  else if ((m = /^(?:Digit|Numpad)(\d)$/.exec(code))) base = m[1];
  else if (/^F([1-9]|1[0-2])$/.test(code)) base = code;
  else if (NAMED_CODES[code]) base = NAMED_CODES[code];
  else if ([...e.key].length === 1) base = e.key.toUpperCase();
  if (!base) return null;
  const mods: string[] = [];
  if (isMac) {
    if (e.metaKey) mods.push("Ctrl");
    if (e.ctrlKey) mods.push("Control");
  } else if (e.ctrlKey) mods.push("Ctrl");
  if (e.altKey) mods.push("Alt");
  if (e.shiftKey) mods.push("Shift");
  return [...mods, base].join("+");
}

export function isChord(key: string): boolean {
  return /^(Ctrl|Control|Alt)\+/.test(key);
}

function split(key: string): { mods: string[]; base: string } {
  // The key itself may be "+" only as the last character after a separator; none of ours is.
  const parts = key.split("+");
  const base = parts.pop() ?? "";
  return { mods: parts, base };
}

const MAC_KEYS: Record<string, string> = {
  Backspace: "⌫", Delete: "⌦", Escape: "⎋", Enter: "↩", Tab: "⇥", Up: "↑", Down: "↓", Left: "←", Right: "→",
  PageUp: "⇞", PageDown: "⇟", Home: "↖", End: "↘",
};
const OTHER_KEYS: Record<string, string> = { Escape: "Esc", Delete: "Del", Insert: "Ins", PageUp: "PgUp", PageDown: "PgDn" };

export function keyLabel(key: string, isMac: boolean): string {
  const { mods, base } = split(key);
  if (isMac) {
    const sym = [["Control", "⌃"], ["Alt", "⌥"], ["Shift", "⇧"], ["Ctrl", "⌘"]]
      .filter(([m]) => mods.includes(m))
      .map(([, s]) => s)
      .join("");
    return sym + (MAC_KEYS[base] ?? base);
  }
  const shown = [...new Set(mods.map((m) => (m === "Control" ? "Ctrl" : m)))];
  return [...shown, OTHER_KEYS[base] ?? base].join("+");
}

const ACCEL_KEYS: Record<string, string> = {
  ".": "Period", ",": "Comma", "/": "Slash", "=": "Equal", "-": "Minus", "`": "Backquote", "[": "BracketLeft",
  "]": "BracketRight", Escape: "Esc",
};

/** The native menu accelerator of a key, or null when it has none. */
export function menuAccelerator(key: string): string | null {
  const { mods, base } = split(key);
  const fkey = /^F([1-9]|1[0-2])$/.test(base);
  if (!isChord(key) && !(fkey && mods.every((m) => m === "Shift"))) return null;
  const m = mods.map((x) => (x === "Ctrl" ? "CmdOrCtrl" : x === "Control" ? "Ctrl" : x));
  return [...m, ACCEL_KEYS[base] ?? base].join("+");
}

export function labelWithKey(label: string, key: string | null | undefined, isMac: boolean): string {
  if (!key || menuAccelerator(key)) return label;
  return isMac ? `${label}  (${keyLabel(key, true)})` : `${label}\t${keyLabel(key, false)}`;
}

const MAC_RESERVED: Record<string, string> = {
  "Ctrl+Space": "Spotlight", "Ctrl+Alt+Space": "Finder search", "Control+Space": "switching input source",
  "Ctrl+H": "Hide Velmora", "Ctrl+Alt+H": "Hide Others", "Ctrl+M": "Minimize", "Ctrl+Q": "Quit",
  "Ctrl+Tab": "the app switcher", "Ctrl+`": "cycling windows", "Ctrl+Alt+D": "showing the Dock",
  "Ctrl+Shift+3": "screenshots", "Ctrl+Shift+4": "screenshots", "Ctrl+Shift+5": "screenshots",
  "Ctrl+Control+F": "full screen", "Control+Up": "Mission Control", "Control+Down": "App Exposé",
};
const OTHER_RESERVED: Record<string, string> = {
  "Alt+F4": "closing the window", "Alt+Tab": "the window switcher", "Ctrl+Alt+Delete": "the system security screen",
};

export function platformReserved(key: string, platform: string): string | null {
  return (platform === "mac" ? MAC_RESERVED : OTHER_RESERVED)[key] ?? null;
}

const BASE_NAMES = new Set([
  "Space", "Backspace", "Delete", "Escape", "Enter", "Tab", "Up", "Down", "Left", "Right", "Home", "End", "PageUp", "PageDown", "Insert",
]);

/** A key name as keyName writes it: modifiers in order, then one key. */
export function isValidKeyName(key: string): boolean {
  const parts = key.split("+");
  const base = parts.pop() ?? "";
  const order = ["Ctrl", "Control", "Alt", "Shift"];
  let last = -1;
  for (const m of parts) {
    const i = order.indexOf(m);
    if (i <= last) return false;
    last = i;
  }
  if (BASE_NAMES.has(base) || /^F([1-9]|1[0-2])$/.test(base)) return true;
  return [...base].length === 1 && base === base.toUpperCase() && base.trim() !== "";
}
