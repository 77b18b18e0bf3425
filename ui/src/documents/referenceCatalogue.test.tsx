// The tables of the user-interface catalogue in the "waveforms" reference
// document are made here from the program's own tables (keys, ribbon, menus,
// help topics, settings) and from the settings pages as they render, so the
// document cannot drift from the program. OSTREL_WRITE_REFERENCE=1 rewrites
// them in place; otherwise the test fails when they differ.
import { act } from "react";
import { readFileSync, writeFileSync } from "node:fs";
import { describe, expect, it } from "vitest";
import { CONTEXTS, CONTEXT_LABELS, PRESETS, presetBindings } from "../commands/presets";
import { defaultSettings } from "../settings/settings";
import { ribbonTabs, type RibbonContext } from "../ribbon/layout";
import { menuBar, type MenuContext } from "../menus/tables";
import { WRITTEN_TOPICS } from "../help/topics";
import { installSettingsDialog } from "../app/settingsInstall";
import { settingsPages } from "../settingsDialog/registry";
import { flush, mount } from "../testing/render";

const DOC = `${process.cwd()}/../docs/reference/waveforms.md`;

const cell = (s: string) => s.replace(/\|/g, "\\|");
const keyText = (keys: string[]) => (keys.length ? cell(keys.join(", ")) : "-");

const bindingTables = () => PRESETS.map((p) => presetBindings(p.id, "linux"));

// The group a context's own commands carry, left out of its rows.
const OWN_GROUP: Record<string, string> = { schematic: "sch", symbol: "sym", waveform: "wave", netlist: "net" };

// Every command with a key in some preset, one table per context, with each
// preset's keys (as on Linux and Windows; on macOS Ctrl reads Cmd); "=" is
// the first preset's keys again. Commands whose keys are the same in every
// preset follow the table on one line.
function keysTable(): string {
  const tables = bindingTables();
  const out: string[] = [];
  for (const context of CONTEXTS) {
    const commands: string[] = [];
    for (const t of tables)
      for (const b of t) if (b.context === context && b.keys.length && !commands.includes(b.command)) commands.push(b.command);
    if (!commands.length) continue;
    const own = OWN_GROUP[context];
    const name = (id: string) => (own && id.startsWith(`${own}.`) ? id.slice(own.length + 1) : id);
    const rows: string[] = [];
    const same: string[] = [];
    for (const command of commands) {
      const keys = tables.map((t) => t.find((b) => b.context === context && b.command === command)?.keys ?? []);
      const first = keyText(keys[0]);
      if (keys.every((k) => keyText(k) === first)) {
        same.push(`${name(command)} ${first}`);
        continue;
      }
      const texts = keys.map((k, i) => (i > 0 && keyText(k) === first && k.length ? "=" : keyText(k)));
      rows.push(`| ${name(command)} | ${texts.join(" | ")} |`);
    }
    out.push("", `${CONTEXT_LABELS[context]}${own ? ` (\`${own}.\` left out)` : ""}:`, "");
    out.push(`| Command | ${PRESETS.map((p) => p.label.replace(/ \(.*\)$/, "")).join(" | ")} |`);
    out.push(`|---|${PRESETS.map(() => "---|").join("")}`);
    out.push(...rows);
    if (same.length) out.push("", `The same in every preset: ${same.join("; ")}.`);
  }
  return out.slice(1).join("\n");
}

function settingsTable(): string {
  return Object.entries(defaultSettings())
    .map(([k, v]) => `\`${k}\` ${JSON.stringify(v)}`)
    .join(", ");
}

const RIBBON_CONTEXTS: (RibbonContext | null)[] = [null, "schematic", "symbol", "waveform", "netlist"];
const contextName = (c: string | null) => c ?? "none open";

// Each ribbon tab's groups, per kind of active document where they differ.
function ribbonTable(): string {
  const tabs = new Map<string, { label: string; by: Map<string, string[]> }>();
  for (const ctx of RIBBON_CONTEXTS)
    for (const tab of ribbonTabs(ctx, ctx ? [ctx] : [])) {
      const t = tabs.get(tab.id) ?? { label: tab.label, by: new Map<string, string[]>() };
      tabs.set(tab.id, t);
      const groups = tab.groups.map((g) => g.label).join(", ");
      t.by.set(groups, [...(t.by.get(groups) ?? []), contextName(ctx)]);
    }
  const out = ["| Tab | Groups (active document) |", "|---|---|"];
  for (const t of tabs.values()) {
    const parts = [...t.by].map(([groups, ctxs]) => (t.by.size > 1 ? `${groups} (${ctxs.join(", ")})` : groups));
    out.push(`| ${t.label} | ${parts.join("; ")} |`);
  }
  return out.join("\n");
}

const MENU_CONTEXTS: (MenuContext | null)[] = [null, "schematic", "symbol", "waveform", "netlist"];

function menusTable(): string {
  const out = ["| Active document | Menus |", "|---|---|"];
  for (const ctx of MENU_CONTEXTS) out.push(`| ${contextName(ctx)} | ${menuBar(ctx).map((m) => m.label).join(", ")} |`);
  return out.join("\n");
}

function helpTable(): string {
  return WRITTEN_TOPICS.map((t) => t.title).join(", ");
}

// A section longer than this is given by its count of rows.
const LISTED_ROWS = 14;

// The settings pages as they render: each page's sections and their rows.
async function panesTable(): Promise<string> {
  const off = installSettingsDialog();
  const out = ["| Page | Sections: rows |", "|---|---|"];
  for (const page of settingsPages()) {
    const m = mount(<>{page.id === "waveforms" && page.rows ? page.rows() : page.render()}</>);
    await flush();
    await act(() => new Promise((r) => setTimeout(r, 20)));
    const sections: string[] = [];
    for (const s of m.container.querySelectorAll(".vm-set-section")) {
      const heading = s.querySelector(".vm-set-heading")?.textContent ?? "";
      const rows = [...s.querySelectorAll(".vm-set-label, .vm-check, .wv-settings-row > span:first-child")]
        .map((e) => e.textContent?.trim() ?? "")
        .filter((t) => t && t !== heading);
      const text = rows.length > LISTED_ROWS ? `${rows.length} rows` : rows.join(", ");
      sections.push(heading && text ? `${heading}: ${text}` : heading || text);
    }
    m.unmount();
    out.push(`| ${page.title} | ${cell(sections.filter((s) => s).join("; ")) || "-"} |`);
  }
  off();
  return out.join("\n");
}

const BLOCKS: Record<string, () => string | Promise<string>> = {
  ribbon: ribbonTable,
  menus: menusTable,
  help: helpTable,
  keys: keysTable,
  panes: panesTable,
  settings: settingsTable,
};

async function regenerate(text: string): Promise<string> {
  let out = text;
  for (const [name, make] of Object.entries(BLOCKS)) {
    const start = `<!-- generated: ${name} -->\n`;
    const end = `<!-- end of generated: ${name} -->`;
    const i = out.indexOf(start);
    const j = out.indexOf(end, i);
    if (i < 0 || j < 0) throw new Error(`waveforms.md lacks the generated block "${name}"`);
    out = out.slice(0, i + start.length) + (await make()) + "\n" + out.slice(j);
  }
  return out;
}

describe("the user-interface catalogue of the reference documents", () => {
  it("holds the tables the program's own tables give", async () => {
    const text = readFileSync(DOC, "utf8");
    const fresh = await regenerate(text);
    if (process.env.OSTREL_WRITE_REFERENCE === "1" && fresh !== text) writeFileSync(DOC, fresh);
    else expect(text).toBe(fresh);
  });
});
