// Exporting and importing the keyboard-shortcut file through the host's dialogs.
import { notify } from "../dialogs/toasts";
import * as host from "../host/host";
import { readUserFile } from "../settings/userFile";
import { normalizePreset, settings, updateSettings } from "../settings/settings";
import { effectiveBindings, findConflicts } from "../commands/bindings";
import { keyFileText, parseKeyFile } from "../commands/keyfile";
import { PRESETS } from "../commands/presets";

const FILTER = { name: "Velmora keyboard shortcuts", extensions: ["json"] };

export async function exportKeys(): Promise<void> {
  const s = settings.get();
  const path = await host.saveDialog({
    title: "Export Keyboard Shortcuts",
    filters: [FILTER],
    defaultPath: `velmora-keys-${s.keymapPreset}.json`,
  });
  if (!path) return;
  await host.writeFile(path, new TextEncoder().encode(keyFileText(s.keymapPreset, s.keyOverrides)));
  notify("Keyboard shortcuts exported", { kind: "success", duration: 2000 });
}

export async function importKeys(): Promise<void> {
  try {
    const paths = await host.openDialog({ title: "Import Keyboard Shortcuts", filters: [FILTER] });
    if (!paths || !paths.length) return;
    const { preset, overrides } = parseKeyFile(await readUserFile(paths[0], "not a Velmora keyboard file"));
    updateSettings({ keymapPreset: normalizePreset(preset), keyOverrides: overrides, keymapChosen: true });
    const label = PRESETS.find((p) => p.id === preset)?.label ?? preset;
    const conflicts = findConflicts(effectiveBindings(preset, overrides)).length;
    let text = `Imported ${label} with ${overrides.length} custom ${overrides.length === 1 ? "key" : "keys"}`;
    if (conflicts) text += `; ${conflicts} ${conflicts === 1 ? "conflict" : "conflicts"} to resolve`;
    notify(text, { kind: conflicts ? "warn" : "success", duration: 3500 });
  } catch (e) {
    notify(`Import failed: ${e instanceof Error ? e.message : String(e)}`, { kind: "error" });
  }
}
