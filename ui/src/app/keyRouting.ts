// The window-wide key router: a key press anywhere becomes a command of the right editor.
import { commandForKey, isMac } from "../commands/bindings";
import { fileViewOpen } from "../documents/fileViewState";
import { narrowSheet } from "../narrow/tools";
import { runCommand } from "../commands/dispatch";
import { focusedEditorOwns, focusedListOwns, isTextField, keyBelongsToField } from "../commands/fields";
import { keyName } from "../commands/keys";
import { paletteOpen } from "./paletteEntries";
import { getCommand } from "../commands/registry";
import { anyModalOpen } from "../dialogs/modal";
import { popupOpen } from "../dialogs/popup";
import { workspace } from "../documents/workspace";

const HOVER_GLOBALS = new Set(["file.save", "file.saveAs", "file.close", "file.print", "file.printPreview", "file.exportPdf", "view.log", "view.netlist"]);

export { claimEditorKeys, isTextField, keyBelongsToField } from "../commands/fields";

function contextForKeys(): string {
  return workspace.hoveredDoc()?.context ?? workspace.activeDoc()?.context ?? "global";
}

function dispatchKey(context: string, key: string): string | null {
  const id = commandForKey(context, key);
  if (!id) return null;
  const cmd = getCommand(id);
  if (cmd && cmd.context !== "global" && cmd.context !== context) return null;
  return id;
}

function onKeyDown(e: KeyboardEvent): void {
  if (e.defaultPrevented || e.isComposing) return;
  const key = keyName(e, isMac);
  if (!key) return;
  if (anyModalOpen() && commandForKey("global", key) !== "help.contents") return;
  // The File view and the narrow layout's sheets cover the editors; their keys wait until they close.
  if (popupOpen() || fileViewOpen.get() || narrowSheet.get()) return;
  if (paletteOpen.get()) {
    if (key === "Ctrl+K") {
      e.preventDefault();
      e.stopPropagation();
      paletteOpen.set(false);
    }
    return;
  }
  if (isTextField(document.activeElement) && keyBelongsToField(key)) return;
  if (focusedListOwns(key)) return;
  const context = contextForKeys();
  const id = dispatchKey(context, key);
  if (!id) return;
  if (getCommand(id)?.context === "global" && focusedEditorOwns(key)) return;
  e.preventDefault();
  e.stopPropagation();
  const hovered = workspace.hoveredDoc();
  const active = workspace.activeDoc();
  const cmd = getCommand(id);
  if (hovered && hovered !== active && ((cmd && cmd.context !== "global") || HOVER_GLOBALS.has(id) || /^(edit|sim)\./.test(id))) {
    workspace.activate(hovered.id);
  }
  runCommand(id);
}

function onClipboard(e: ClipboardEvent): void {
  if (anyModalOpen() || isTextField(document.activeElement)) return;
  const key = e.type === "copy" ? "Ctrl+C" : e.type === "cut" ? "Ctrl+X" : "Ctrl+V";
  const id = dispatchKey(workspace.activeDoc()?.context ?? "global", key);
  if (!id) return;
  e.preventDefault();
  runCommand(id);
}

export function installKeyRouting(): () => void {
  window.addEventListener("keydown", onKeyDown, true);
  document.addEventListener("copy", onClipboard);
  document.addEventListener("cut", onClipboard);
  document.addEventListener("paste", onClipboard);
  return () => {
    window.removeEventListener("keydown", onKeyDown, true);
    document.removeEventListener("copy", onClipboard);
    document.removeEventListener("cut", onClipboard);
    document.removeEventListener("paste", onClipboard);
  };
}
