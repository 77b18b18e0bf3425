// The effective theme on the root element: data-theme follows the setting,
// and with "system" the operating system's preference as it changes.
import { settings, type Settings } from "../settings/settings";

const DARK_QUERY = "(prefers-color-scheme: dark)";

function systemDark(): boolean {
  return typeof matchMedia === "function" && matchMedia(DARK_QUERY).matches;
}

export function effectiveTheme(s: Settings = settings.get()): "light" | "dark" {
  if (s.theme === "system") return systemDark() ? "dark" : "light";
  return s.theme === "light" ? "light" : "dark";
}

function apply(): void {
  const root = document.documentElement;
  const s = settings.get();
  const theme = effectiveTheme(s);
  if (root.dataset.theme !== theme) root.dataset.theme = theme;
  if (root.dataset.iconSize !== s.iconSize) root.dataset.iconSize = s.iconSize;
}

/** Keeps the root attributes in step with the settings; returns the stop function. */
export function installTheme(): () => void {
  apply();
  const off = settings.subscribe(apply);
  const mq = typeof matchMedia === "function" ? matchMedia(DARK_QUERY) : null;
  mq?.addEventListener?.("change", apply);
  return () => {
    off();
    mq?.removeEventListener?.("change", apply);
  };
}
