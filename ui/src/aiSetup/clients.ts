// What the "Connect AI Assistant" dialog shows for each AI client: the
// command line quoted for a shell, the configuration entries and the steps.
export type Os = "windows" | "mac" | "linux";

export interface CommandInfo {
  os: Os;
  command: string;
  args: string[];
  version: string | null;
  error: string | null;
  transient?: boolean;
}

export interface ClientStatus {
  id: string;
  state: "current" | "outdated" | "missing";
  present: boolean;
  files: string[];
  error?: string;
}

export interface SetUp {
  kind: "command" | "json" | "toml";
  file: string | null;
  text: string;
  steps: string[];
}

export interface Client {
  id: string;
  name: string;
  config: string | null;
  oneClick: string | null;
  setups: SetUp[];
}

export const SERVER = "velmora";

/** Each client's own mark in the dialog: two clients never share one. */
export const CLIENT_MARKS: Record<string, string> = { "claude-code": "CC", "claude-desktop": "CD", "codex-cli": "CX", "codex-app": "CA", other: "MCP" };

export function quoteCommand(command: string, os: Os): string {
  if (os === "windows") return /[\s&()^'"]/.test(command) ? `"${command}"` : command;
  if (/^[A-Za-z0-9_@%+=:,./-]+$/.test(command)) return command;
  return `'${command.replace(/'/g, `'\\''`)}'`;
}

export function homeFile(rel: string, os: Os): string {
  return os === "windows" ? `%USERPROFILE%\\${rel.replace(/\//g, "\\")}` : `~/${rel}`;
}

export const jsonEntry = (command: string) => JSON.stringify({ mcpServers: { [SERVER]: { command, args: ["mcp"] } } }, null, 2);
export const tomlEntry = (command: string) => `[mcp_servers.${SERVER}]\ncommand = ${JSON.stringify(command)}\nargs = ${JSON.stringify(["mcp"])}`;

export function guessOs(agent: string = typeof navigator === "undefined" ? "" : navigator.userAgent): Os {
  if (/Windows/i.test(agent)) return "windows";
  if (/Mac/i.test(agent)) return "mac";
  return "linux";
}

/** Whether the command runs from a place that will not last. */
export function looksTransient(info: CommandInfo): boolean {
  if (typeof info.transient === "boolean") return info.transient;
  const p = info.command.replace(/\\/g, "/");
  return p.includes("/Downloads/") || p.includes("/AppTranslocation/") || p.includes("/tmp/.mount_") || p.startsWith("/Volumes/");
}

export function clientsFor(info: CommandInfo): Client[] {
  const { os, command } = info;
  const q = quoteCommand(command, os);
  const codexFile = homeFile(".codex/config.toml", os);
  const list: Client[] = [
    {
      id: "claude-code",
      name: "Claude Code",
      config: "claude-code",
      oneClick: null,
      setups: [
        { kind: "command", file: null, text: `claude mcp add --scope user ${SERVER} -- ${q} mcp`, steps: ["Run this in a terminal. It makes Velmora available in every project.", "In Claude Code, /mcp shows velmora once it's connected."] },
        { kind: "json", file: ".mcp.json in your project's folder", text: jsonEntry(command), steps: ["Save this as .mcp.json in a project's root folder, to share Velmora with that project.", "Claude Code asks you to approve the server the next time it starts there."] },
      ],
    },
    {
      id: "claude-desktop",
      name: "Claude Desktop",
      config: "claude-desktop",
      oneClick: os === "windows" ? "Quit Claude (right-click its icon by the clock, then Quit) and open it again." : "Quit Claude (⌘Q) and open it again.",
      setups: [
        {
          kind: "json",
          file: os === "mac" ? "~/Library/Application Support/Claude/claude_desktop_config.json" : "%APPDATA%\\Claude\\claude_desktop_config.json",
          text: jsonEntry(command),
          steps: [
            "In Claude, open Settings › Developer › Edit Config.",
            "Add the velmora entry to mcpServers, keeping any servers already there.",
            ...(os === "windows" ? ["Claude from the Microsoft Store reads a different copy of this file, so prefer the Add button above."] : []),
            "Quit Claude and open it again.",
          ],
        },
      ],
    },
    {
      id: "codex-cli",
      name: "Codex CLI",
      config: "codex",
      oneClick: "Start a new Codex session. /mcp lists velmora.",
      setups: [
        { kind: "command", file: null, text: `codex mcp add ${SERVER} -- ${q} mcp`, steps: ["Run this in a terminal.", "Start a new Codex session. /mcp lists velmora."] },
        { kind: "toml", file: codexFile, text: tomlEntry(command), steps: ["Open or create the file below.", "Add this table, keeping any other servers.", "Start a new Codex session."] },
      ],
    },
    {
      id: "codex-app",
      name: "Codex app",
      config: "codex",
      oneClick: "Quit the Codex app and open it again. It shares its settings with Codex CLI.",
      setups: [{ kind: "toml", file: codexFile, text: tomlEntry(command), steps: ["Open or create the file below.", "Add this table, keeping any other servers.", "Quit the Codex app and open it again. It shares this file with Codex CLI."] }],
    },
    {
      id: "other",
      name: "Other clients",
      config: null,
      oneClick: null,
      setups: [{ kind: "json", file: null, text: jsonEntry(command), steps: ["Velmora's server speaks MCP over stdio. Most clients take an mcpServers entry like this one.", `If yours asks for a command instead, use ${q} with the argument mcp.`] }],
    },
  ];
  return os === "linux" ? list.filter((c) => c.id !== "claude-desktop") : list;
}

export function pillText(status: ClientStatus | undefined): string {
  if (!status) return "Not set up";
  if (!status.present && status.state === "missing") return "Not installed";
  return status.state === "current" ? "Connected" : status.state === "outdated" ? "Needs updating" : "Not set up";
}
