import { readFileSync } from "node:fs";
import { describe, expect, it } from "vitest";
import { updateSettings } from "../settings/settings";
import { installTheme } from "./theme";

describe("theme", () => {
  it("switches only the root's data-theme", () => {
    updateSettings({ theme: "light" });
    const stop = installTheme();
    expect(document.documentElement.dataset.theme).toBe("light");
    updateSettings({ theme: "dark", iconSize: "small" });
    expect(document.documentElement.dataset.theme).toBe("dark");
    expect(document.documentElement.dataset.iconSize).toBe("small");
    stop();
  });

  it("paints dark first: the page says dark and the style sheet defaults to dark", () => {
    const html = readFileSync(`${process.cwd()}/index.html`, "utf8");
    expect(html).toMatch(/<html[^>]*data-theme="dark"/);
    const css = readFileSync(`${process.cwd()}/src/theme/theme.css`, "utf8");
    expect(css.indexOf(":root")).toBeLessThan(css.indexOf('[data-theme="light"]'));
    expect(css).toMatch(/:root,\s*\[data-theme="dark"\] \{[^}]*--bg-0: #1b1b1b/);
  });
});
