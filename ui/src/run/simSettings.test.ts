// Settings to run options; the .options line checks clean in the engine when a
// built velmora-engine is found (VELMORA_ENGINE, or this tree's build folder).
import { execFileSync } from "node:child_process";
import { existsSync, readFileSync } from "node:fs";
import { resolve } from "node:path";
import { describe, expect, it } from "vitest";
import { TOLERANCES, defaultSimulationSettings, normalizeSimulationSettings, optionsLines, runOptions, validTolerance, type SimulationSettings } from "./simSettings";

const engine = process.env.VELMORA_ENGINE ?? resolve(__dirname, "../../../build/bin/velmora-engine");

function with_(patch: Partial<SimulationSettings> & { tolPatch?: Partial<SimulationSettings["tol"]> }): SimulationSettings {
  const d = defaultSimulationSettings();
  const { tolPatch, ...rest } = patch;
  return { ...d, ...rest, tol: { ...d.tol, ...tolPatch } };
}

const CASES: [string, SimulationSettings, string | null][] = [
  ["defaults", defaultSimulationSettings(), null],
  ["gear, reltol, threads", with_({ method: "gear", threads: 2, tolPatch: { reltol: "1m" } }), ".options method=gear reltol=1m threads=2"],
  ["invalid tolerances left out", with_({ tolPatch: { reltol: "abc", abstol: "-1", vntol: " 1e-3 " } }), ".options vntol=1e-3"],
  ["all tolerances", with_({ method: "modtrap", tolPatch: { reltol: "1e-4", abstol: "1p", vntol: "1u", chgtol: "1e-15", trtol: "7", gmin: "1e-13" } }), ".options method=modtrap reltol=1e-4 abstol=1p vntol=1u chgtol=1e-15 trtol=7 gmin=1e-13"],
  ["convergence aids off", with_({ noopiter: true, skipGmin: true, skipSource: true }), ".options noopiter gminsteps=0 srcsteps=0"],
  ["compression off", with_({ compress: false, method: "trap" }), ".options method=trap plotwinsize=0"],
];

describe("simulation settings", () => {
  it.each(CASES)("%s", (_, s, line) => expect(optionsLines(s)).toEqual(line ? [line] : []));

  it("gives run options", () => {
    expect(runOptions(defaultSimulationSettings())).toEqual({ defaultLines: [], saveDefaults: null, ascii: false, outDir: null });
    const s = with_({ save: { device_currents: true, subckt_voltages: true, subckt_currents: false }, outDir: "  ", ascii: true });
    expect(runOptions(s)).toEqual({ defaultLines: [], saveDefaults: { device_currents: true, subckt_voltages: true, subckt_currents: false }, ascii: true, outDir: null });
    expect(runOptions(with_({ outDir: " /tmp/r " })).outDir).toBe("/tmp/r");
  });

  it.each([
    ["", true],
    ["  ", true],
    ["1e-3", true],
    ["1m", true],
    ["abc", false],
    ["-1", false],
    ["0", false],
  ])("tolerance %j valid: %s", (t, ok) => expect(validTolerance(t)).toBe(ok));

  it("merges a stored section key by key", () => {
    const s = normalizeSimulationSettings({ method: "bogus", tol: { reltol: "1m", bad: 3 }, save: { subckt_currents: true }, threads: -3 });
    expect(s.method).toBe("default");
    expect(s.tol).toMatchObject({ reltol: "1m", abstol: "" });
    expect(s.save).toEqual({ device_currents: true, subckt_voltages: false, subckt_currents: true });
    expect(s.threads).toBe(0);
  });

  it.skipIf(!existsSync(engine)).each(CASES.filter((c) => c[2]))("the engine checks the line of %s clean", (_, s) => {
    const text = `* t\nR1 1 0 1k\nV1 1 0 1\n${optionsLines(s)[0]}\n.op\n.end\n`;
    const out = JSON.parse(execFileSync(engine, ["netlist_check", JSON.stringify({ path: "/tmp/n.cir", text })], { encoding: "utf8" }));
    expect(out).toEqual([]);
  });
});

// The page's tolerance defaults are the engine's: the options reference,
// which the engine's own test holds against its option rows, gives them.
describe("tolerance defaults", () => {
  const page = readFileSync(resolve(__dirname, "../../../docs/reference/options.md"), "utf8");
  it.each(TOLERANCES.map((t) => [t.key, t.def]))("%s defaults to %s as the engine does", (key, def) => {
    const row = page.split("\n").find((l) => l.startsWith(`| \`${key}\` |`));
    expect(row, key).toBeDefined();
    const cells = row!.split("|").map((c) => c.trim());
    expect(Number(cells[3])).toBe(Number(def));
  });
});
