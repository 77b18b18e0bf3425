// Which keys a focused text field or code editor keeps for itself, so the
// window's key router leaves them alone.
import { isChord } from "./keys";

const NON_TEXT_INPUTS = new Set(["checkbox", "radio", "button", "submit", "range", "color"]);
const FIELD_CHORDS = new Set(["Ctrl+A", "Ctrl+C", "Ctrl+V", "Ctrl+X", "Ctrl+Z", "Ctrl+Y", "Ctrl+Shift+Z"]);

export function isTextField(el: Element | null): boolean {
  if (!el) return false;
  if (el instanceof HTMLElement && el.isContentEditable) return true;
  if (el instanceof HTMLTextAreaElement || el instanceof HTMLSelectElement) return true;
  return el instanceof HTMLInputElement && !NON_TEXT_INPUTS.has(el.type);
}

/** Keys a text field keeps: everything but function keys and chords other than the editing ones. */
export function keyBelongsToField(key: string): boolean {
  const base = key.split("+").pop() ?? "";
  if (/^F([1-9]|1[0-2])$/.test(base)) return false;
  if (isChord(key)) return FIELD_CHORDS.has(key);
  return true;
}

// Keys a focused code editor binds itself: they win over global bindings
// (its comment toggle, its find-next), not over its document's own commands.
const editorKeys = new WeakMap<Element, ReadonlySet<string>>();

export function claimEditorKeys(el: Element, keys: ReadonlySet<string>): void {
  editorKeys.set(el, keys);
}

export function focusedEditorOwns(key: string): boolean {
  return focusedClaims(editorKeys, key);
}

// Keys a focused list moves and acts with: while it has the focus they win
// over every binding, the active document's too.
const listKeys = new WeakMap<Element, ReadonlySet<string>>();

export function claimListKeys(el: Element, keys: ReadonlySet<string>): void {
  listKeys.set(el, keys);
}

export function focusedListOwns(key: string): boolean {
  return focusedClaims(listKeys, key);
}

function focusedClaims(claims: WeakMap<Element, ReadonlySet<string>>, key: string): boolean {
  for (let el = document.activeElement; el; el = el.parentElement) {
    const keys = claims.get(el);
    if (keys) return keys.has(key);
  }
  return false;
}
