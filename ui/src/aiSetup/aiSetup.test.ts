import { describe, expect, it } from "vitest";
import { filterPackages, licenceIds, linkText } from "../about/licenses";
import { CLIENT_MARKS, clientsFor, homeFile, looksTransient, pillText, quoteCommand, tomlEntry } from "./clients";

const info = (command: string, os: "linux" | "windows" | "mac" = "linux") => ({ os, command, args: ["mcp"], version: "0.1.1", error: null });

describe("AI-client setup", () => {
  it("lists the Linux clients without Claude Desktop", () => {
    expect(clientsFor(info("/usr/bin/ostrel")).map((c) => c.name)).toEqual(["Claude Code", "Codex CLI", "Codex app", "Other clients"]);
    expect(clientsFor(info("C:\\V\\ostrel.exe", "windows")).map((c) => c.id)).toContain("claude-desktop");
  });

  it("quotes a command for the shell it will be typed into", () => {
    expect(quoteCommand("/opt/v/ostrel", "linux")).toBe("/opt/v/ostrel");
    expect(quoteCommand("/home/a b/it's/ostrel", "linux")).toBe(`'/home/a b/it'\\''s/ostrel'`);
    expect(quoteCommand("C:\\Program Files\\Velmora\\ostrel.exe", "windows")).toBe('"C:\\Program Files\\Velmora\\ostrel.exe"');
    expect(clientsFor(info("/home/a b/ostrel"))[0].setups[0].text).toBe("claude mcp add --scope user velmora -- '/home/a b/ostrel' mcp");
  });

  it("writes the TOML table and home-relative names", () => {
    expect(tomlEntry('/x/"q"/ostrel')).toBe('[mcp_servers.velmora]\ncommand = "/x/\\"q\\"/ostrel"\nargs = ["mcp"]');
    expect(homeFile(".codex/config.toml", "windows")).toBe("%USERPROFILE%\\.codex\\config.toml");
    expect(homeFile(".codex/config.toml", "mac")).toBe("~/.codex/config.toml");
  });

  it("warns about temporary places and names each status", () => {
    expect(looksTransient(info("/home/u/Downloads/Velmora.AppImage"))).toBe(true);
    expect(looksTransient({ ...info("/home/u/Downloads/x"), transient: false })).toBe(false);
    expect(looksTransient(info("/opt/velmora/ostrel"))).toBe(false);
    expect(pillText({ id: "codex", state: "missing", present: false, files: [] })).toBe("Not installed");
    expect(pillText({ id: "codex", state: "outdated", present: true, files: [] })).toBe("Needs updating");
  });
});

describe("licence list", () => {
  const pkgs = [
    { ecosystem: "npm", name: "react", version: "19", license: "MIT", url: "", files: [] },
    { ecosystem: "npm", name: "mit-apache", version: "1", license: "MIT OR Apache-2.0", url: "", files: [] },
  ];
  it("filters by every word of name and licence, and links each licence identifier", () => {
    expect(filterPackages(pkgs, "mit apache").map((p) => p.name)).toEqual(["mit-apache"]);
    expect(filterPackages(pkgs, "  ").length).toBe(2);
    expect(licenceIds("MIT OR Apache-2.0")).toEqual(["MIT", "Apache-2.0"]);
    expect(licenceIds("GPL-2.0+ WITH Classpath-exception-2.0")).toEqual(["GPL-2.0+", "Classpath-exception-2.0"]);
    expect(linkText("git+https://github.com/facebook/react.git")).toBe("github.com/facebook/react");
    expect(linkText("https://example.org/a/")).toBe("example.org/a");
  });
});

describe("client marks", () => {
  it("gives every client a mark of its own", () => {
    const marks = clientsFor(info("C:\\V\\ostrel.exe", "windows")).map((c) => CLIENT_MARKS[c.id]);
    expect(marks.every(Boolean)).toBe(true);
    expect(new Set(marks).size).toBe(marks.length);
  });
});
