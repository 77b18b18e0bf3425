// The page's engine vocabulary agrees with the engine: every sub-command the
// host sends exists there, the host sends no other, and the progress reply
// carries the keys the run service reads, spelled one way. Runs when a built
// velmora-engine is found (VELMORA_ENGINE, or the build folder of this tree).
import { spawnSync } from "node:child_process";
import { existsSync, readFileSync, readdirSync } from "node:fs";
import { join, resolve } from "node:path";
import { ENGINE_COMMANDS } from "./host";

const engine = process.env.VELMORA_ENGINE ?? resolve(__dirname, "../../../build/bin/velmora-engine");
const present = existsSync(engine);

function run(cmd: string, args: unknown): { out: string; err: string; ok: boolean } {
  const r = spawnSync(engine, [cmd, JSON.stringify(args)], { encoding: "utf8", timeout: 20000 });
  return { out: r.stdout, err: r.stderr, ok: r.status === 0 };
}

/** The sub-command names the page's sources send through `engine`. */
function namesSent(): Set<string> {
  const names = new Set<string>();
  const walk = (dir: string) => {
    for (const e of readdirSync(dir, { withFileTypes: true })) {
      const p = join(dir, e.name);
      if (e.isDirectory()) walk(p);
      else if (/\.tsx?$/.test(e.name) && !/\.test\.tsx?$/.test(e.name)) {
        for (const m of readFileSync(p, "utf8").matchAll(/\bengine(?:<[^(]*>)?\(\s*"([a-z_]+)"/g)) names.add(m[1]);
      }
    }
  };
  walk(resolve(__dirname, ".."));
  return names;
}

describe("the host's engine vocabulary", () => {
  it("lists every sub-command the page sends", () => {
    const listed = new Set<string>(ENGINE_COMMANDS);
    expect([...namesSent()].filter((n) => !listed.has(n))).toEqual([]);
    expect(ENGINE_COMMANDS.filter((n) => !namesSent().has(n))).toEqual([]);
  });

  it.skipIf(!present)("names only sub-commands the engine knows", () => {
    const unknown = ENGINE_COMMANDS.filter((cmd) => /unknown engine command/.test(run(cmd, { path: 3 }).err));
    expect(unknown).toEqual([]);
    expect(run("no_such_command", {}).err).toMatch(/unknown engine command/);
  });

  it.skipIf(!present)("gets progress with the keys the run service reads, in camel case", () => {
    const r = run("sim_progress", {});
    expect(r.ok).toBe(true);
    const keys = Object.keys(JSON.parse(r.out));
    for (const k of ["running", "fraction", "x", "xEnd", "step", "steps", "paused", "elapsedMs", "jobs"]) expect(keys).toContain(k);
    expect(keys.filter((k) => k.includes("_"))).toEqual([]);
  });
});
