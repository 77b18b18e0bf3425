// Text put on the clipboard, with a word to the user that it was or why not.
import { notify } from "./toasts";

export async function copyText(text: string): Promise<void> {
  try {
    await navigator.clipboard.writeText(text);
    notify("Copied to the clipboard", { kind: "success", duration: 1400 });
  } catch {
    notify("Couldn't use the clipboard", { kind: "error" });
  }
}
