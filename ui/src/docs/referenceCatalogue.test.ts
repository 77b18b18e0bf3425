// The tables of the user-interface catalogue in the "waveforms" reference
// document are made here from the command, key and settings tables, so the
// document cannot drift from the program. OSTREL_WRITE_REFERENCE=1 rewrites
// them in place; otherwise the test fails when they differ.
import { readFileSync, writeFileSync } from "node:fs";
import { CONTEXTS, CONTEXT_LABELS, PRESETS, presetBindings } from "../commands/presets";
import { DESCRIPTIONS } from "../commands/descriptions";
import { defaultSettings } from "../settings/settings";

const DOC = `${process.cwd()}/../docs/reference/waveforms.md`;

const cell = (s: string) => s.replace(/\|/g, "\\|");
const keyText = (keys: string[]) => (keys.length ? cell(keys.join(", ")) : "-");

const bindingTables = () => PRESETS.map((p) => presetBindings(p.id, "linux"));

function keyed(): Set<string> {
  const out = new Set<string>();
  for (const t of bindingTables()) for (const b of t) if (b.keys.length) out.add(b.command);
  return out;
}

// Every command with a key in some preset, one table per context, with each
// preset's keys (as on Linux and Windows; on macOS Ctrl reads Cmd); "=" is
// the first preset's keys again.
function keysTable(): string {
  const tables = bindingTables();
  const out: string[] = [];
  for (const context of CONTEXTS) {
    const commands: string[] = [];
    for (const t of tables)
      for (const b of t) if (b.context === context && b.keys.length && !commands.includes(b.command)) commands.push(b.command);
    if (!commands.length) continue;
    out.push("", `${CONTEXT_LABELS[context]}:`, "");
    out.push(`| Command | ${PRESETS.map((p) => p.label).join(" | ")} |`);
    out.push(`|---|${PRESETS.map(() => "---|").join("")}`);
    for (const command of commands) {
      const keys = tables.map((t) => t.find((b) => b.context === context && b.command === command)?.keys ?? []);
      const first = keyText(keys[0]);
      const texts = keys.map((k, i) => (i > 0 && keyText(k) === first && k.length ? "=" : keyText(k)));
      out.push(`| ${command} | ${texts.join(" | ")} |`);
    }
  }
  return out.slice(1).join("\n");
}

// The commands no preset gives a key, by group (the word before the dot).
function commandsTable(): string {
  const withKeys = keyed();
  const groups = new Map<string, string[]>();
  for (const id of Object.keys(DESCRIPTIONS).sort()) {
    if (withKeys.has(id)) continue;
    const g = id.split(".")[0];
    groups.set(g, [...(groups.get(g) ?? []), id]);
  }
  const out = ["| Group | Commands without a key |", "|---|---|"];
  for (const [g, ids] of groups) out.push(`| \`${g}\` | ${ids.map((id) => id.slice(g.length + 1)).join(", ")} |`);
  return out.join("\n");
}

function settingsTable(): string {
  const out = ["| Key | Default |", "|---|---|"];
  for (const [k, v] of Object.entries(defaultSettings())) out.push(`| \`${k}\` | \`${cell(JSON.stringify(v))}\` |`);
  return out.join("\n");
}

const BLOCKS: Record<string, () => string> = { commands: commandsTable, keys: keysTable, settings: settingsTable };

function regenerate(text: string): string {
  let out = text;
  for (const [name, make] of Object.entries(BLOCKS)) {
    const start = `<!-- generated: ${name} -->\n`;
    const end = `<!-- end of generated: ${name} -->`;
    const i = out.indexOf(start);
    const j = out.indexOf(end, i);
    if (i < 0 || j < 0) throw new Error(`waveforms.md lacks the generated block "${name}"`);
    out = out.slice(0, i + start.length) + make() + "\n" + out.slice(j);
  }
  return out;
}

describe("the user-interface catalogue of the reference documents", () => {
  it("holds the tables the program's own tables give", () => {
    const text = readFileSync(DOC, "utf8");
    const fresh = regenerate(text);
    if (process.env.OSTREL_WRITE_REFERENCE === "1" && fresh !== text) writeFileSync(DOC, fresh);
    else expect(text).toBe(fresh);
  });
});
