// @vitest-environment node
// The page's declarations of the engine commands (engineContract.ts) hold
// against the engine itself: every declared command exists, its argument
// keys are the fields the engine's record reads (required where the engine
// requires them), and the replies of real runs carry exactly the declared
// keys, nested records included. A key renamed on either side fails here.
// Runs when a built velmora-engine is found (VELMORA_ENGINE, or the build
// folder of this tree).
import { spawnSync } from "node:child_process";
import { copyFileSync, existsSync, mkdtempSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join, resolve } from "node:path";
import ts from "typescript";

const engine = process.env.VELMORA_ENGINE ?? resolve(__dirname, "../../../build/bin/velmora-engine");
const present = existsSync(engine);
const example = resolve(__dirname, "../../../examples/rc_filter.asc");

// Keys the page sends that the engine's commands pass over on purpose: the
// model folders are the agent side's (the engine finds models by the design).
const PASSED_OVER = new Set(["libPaths"]);

function run(cmd: string, args?: unknown): unknown {
  const argv = args === undefined ? [cmd] : [cmd, JSON.stringify(args)];
  const r = spawnSync(engine, argv, { encoding: "utf8", timeout: 60000, maxBuffer: 64 << 20 });
  if (r.status !== 0) throw new Error(`${cmd}: ${r.stderr || r.error}`);
  return JSON.parse(r.stdout);
}

// ---- the declarations, read with the compiler ----

const program = ts.createProgram([resolve(__dirname, "engineContract.ts")], { strict: true, noEmit: true });
const checker = program.getTypeChecker();
const source = program.getSourceFile(resolve(__dirname, "engineContract.ts"))!;
const commandsNode = source.statements.find((s): s is ts.InterfaceDeclaration => ts.isInterfaceDeclaration(s) && s.name.text === "EngineCommands")!;
const commandsType = checker.getTypeAtLocation(commandsNode);

const optional = (p: ts.Symbol) => (p.flags & ts.SymbolFlags.Optional) !== 0;
const typeOf = (p: ts.Symbol) => checker.getTypeOfSymbolAtLocation(p, commandsNode);
function member(t: ts.Type, name: string): ts.Type {
  const p = t.getProperty(name);
  if (!p) throw new Error(`no ${name}`);
  return typeOf(p);
}
/** The type without null and undefined. */
function present_(t: ts.Type): ts.Type {
  if (!t.isUnion()) return t;
  const rest = t.types.filter((u) => !(u.flags & (ts.TypeFlags.Null | ts.TypeFlags.Undefined)));
  return rest.length === 1 ? rest[0] : checker.getNonNullableType(t);
}
/** A record with named keys (not a map with a string index, not unknown). */
function isRecord(t: ts.Type): boolean {
  return !!(t.flags & ts.TypeFlags.Object) && !checker.isArrayType(t) && !checker.getIndexInfoOfType(t, ts.IndexKind.String) && t.getProperties().length > 0;
}

const declared = new Map<string, ts.Type>(commandsType.getProperties().map((p) => [p.name, typeOf(p)]));

/** What a reply has that is not declared, and what is declared required but missing, at any depth. */
function replyProblems(t: ts.Type, value: unknown, where: string, out: string[]): void {
  if (value === null || value === undefined) return;
  const type = present_(t);
  if (Array.isArray(value)) {
    if (checker.isArrayType(type)) for (const v of value.slice(0, 3)) replyProblems(checker.getTypeArguments(type as ts.TypeReference)[0], v, `${where}[]`, out);
    return;
  }
  if (typeof value !== "object" || !isRecord(type)) return;
  const got = value as Record<string, unknown>;
  for (const k of Object.keys(got)) {
    const p = type.getProperty(k);
    if (!p) out.push(`${where}.${k} is in the reply but not declared`);
    else replyProblems(typeOf(p), got[k], `${where}.${k}`, out);
  }
  for (const p of type.getProperties()) if (!optional(p) && !(p.name in got)) out.push(`${where}.${p.name} is declared but not in the reply`);
}

describe("the page's engine contract", () => {
  it("declares argument keys the page's own calls type-check against", () => {
    // A sanity check of the reading above: a known command and its keys.
    const args = member(declared.get("sim_pause")!, "args");
    expect(args.getProperties().map((p) => [p.name, optional(p)])).toEqual([["path", true], ["paused", false]]);
  });

  it.skipIf(!present)("names commands the engine has, with the fields its records read", () => {
    const schemas = run("--commands") as Record<string, { record: string | null; fields: { key: string; required: boolean }[] }>;
    const problems: string[] = [];
    for (const [cmd, t] of declared) {
      const schema = schemas[cmd];
      if (!schema) {
        problems.push(`${cmd} is not an engine command`);
        continue;
      }
      const args = new Map(member(t, "args").getProperties().map((p) => [p.name, optional(p)] as const));
      const fields = new Map(schema.fields.map((f) => [f.key, f.required] as const));
      for (const [key, isOptional] of args) {
        if (PASSED_OVER.has(key)) continue;
        if (!fields.has(key)) problems.push(`${cmd}: the page declares ${key}, which ${schema.record ?? "the command"} does not read`);
        else if (fields.get(key) === isOptional) problems.push(`${cmd}: ${key} is ${isOptional ? "optional" : "required"} here but not in the engine`);
      }
      for (const key of fields.keys()) if (!args.has(key)) problems.push(`${cmd}: the engine reads ${key}, which the page does not declare`);
    }
    expect(problems).toEqual([]);
  });

  it.skipIf(!present || !existsSync(example))("gets replies with the declared keys, nested records too", () => {
    const dir = mkdtempSync(join(tmpdir(), "velmora-contract-"));
    try {
      const asc = join(dir, "rc_filter.asc");
      copyFileSync(example, asc);
      const cir = join(dir, "amp.cir");
      writeFileSync(cir, "* amp\nV1 in 0 1\nR1 in out 1k\nR2 out 0 1k\n.subckt half a b\nR1 a b 1k\n.ends\n.op\n.end\n");
      const lib = { searchPaths: [], libRoot: null };
      const sheet = (run("schematic_open", { path: asc }) as { schematic: unknown }).schematic;
      const result = run("sim_run", { path: asc, schematic: sheet, ...lib }) as { rawPath: string };
      const calls: [string, unknown, unknown][] = [
        ["sim_run", {}, result],
        ["sim_run", {}, run("sim_run", { path: join(dir, "missing.cir"), ...lib })],
        ["schematic_open", { path: asc }, undefined],
        ["schematic_netlist", { path: asc, schematic: sheet, ...lib }, undefined],
        ["schematic_subckt", { path: asc, schematic: sheet, name: "rc", ...lib }, undefined],
        ["sim_listing", { path: cir, ...lib }, undefined],
        ["netlist_check", { path: cir, text: "* bad\nR1 a\n.op\n.end\n", ...lib }, undefined],
        ["netlist_subckts", { path: cir }, undefined],
        ["sim_progress", {}, undefined],
        ["library_info", lib, undefined],
        ["files_stat", { paths: [asc, join(dir, "none")] }, undefined],
        ["meas_run", { raw: result.rawPath, script: ".meas tran vmax MAX V(out)\n" }, undefined],
        ["results_state", { path: result.rawPath }, undefined],
        ["wave_windows", {}, undefined],
        ["wave_fft", { x: [0, 1, 2, 3], y: [0, 1, 0, 1], t0: 0, t1: 3, n: 4 }, undefined],
        ["wave_digital", { path: result.rawPath }, undefined],
      ];
      const problems: string[] = [];
      for (const [cmd, args, held] of calls) replyProblems(member(declared.get(cmd)!, "reply"), held ?? run(cmd, args), cmd, problems);
      expect(problems).toEqual([]);
    } finally {
      rmSync(dir, { recursive: true, force: true });
    }
  });
});
