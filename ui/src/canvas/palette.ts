// Writes the drawing palette onto the page: the classic palette sets every
// slot (then its overrides), the modern one only its theme's overrides, the
// stylesheet supplying the rest. Properties written earlier are removed.
import { CLASSIC_PALETTE, clearColorCache } from "./colors";

const written = new WeakMap<HTMLElement, Set<string>>();

export function applyPalette(root: HTMLElement, palette: "modern" | "classic", theme: "light" | "dark", overrides: Record<string, Record<string, string>>): void {
  const next: Record<string, string> = {};
  if (palette === "classic") Object.assign(next, CLASSIC_PALETTE, overrides.classic ?? {});
  else Object.assign(next, overrides["modern-" + theme] ?? {});
  const before = written.get(root) ?? new Set<string>();
  for (const slot of before) if (!(slot in next)) root.style.removeProperty("--" + slot);
  for (const [slot, value] of Object.entries(next)) root.style.setProperty("--" + slot, String(value));
  written.set(root, new Set(Object.keys(next)));
  root.dataset.schPalette = palette;
  clearColorCache();
}
