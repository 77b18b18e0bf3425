// Keeps the page's layers: a folder imports only folders of its own layer or
// of the layers below, and no two folders (or files) need each other. The
// folder graph is printed, so a reviewer sees what a change adds.
import { readdirSync, readFileSync } from "node:fs";
import { dirname, join, normalize, relative, sep } from "node:path";

// Lowest first. docs/architecture.md explains what each layer is for.
const LAYERS: { name: string; folders: string[] }[] = [
  { name: "base", folders: ["units", "canvas", "icons", "host", "settings", "theme", "analytics", "testing"] },
  { name: "model and services", folders: ["commands", "dialogs", "documents"] },
  { name: "editors and features", folders: ["schematic", "symbol", "netlist", "wave", "parts", "run", "export", "properties", "project", "examples", "help"] },
  { name: "shell", folders: ["app", "menus", "ribbon", "home", "narrow", "float", "agent", "panels", "settingsDialog", "about", "aiSetup", "(root)"] },
];

const SRC = normalize(join(__dirname));
const SOURCE = /\.(ts|tsx)$/;
const TEST = /\.test\.tsx?$/;

function sourceFiles(dir: string, out: string[] = []): string[] {
  for (const e of readdirSync(dir, { withFileTypes: true })) {
    const p = join(dir, e.name);
    if (e.isDirectory()) sourceFiles(p, out);
    else if (SOURCE.test(e.name) && !TEST.test(e.name) && !e.name.endsWith(".d.ts")) out.push(p);
  }
  return out;
}

const folderOf = (file: string) => {
  const parts = relative(SRC, file).split(sep);
  return parts.length > 1 ? parts[0] : "(root)";
};

export interface Edge { from: string; to: string; typeOnly: boolean }

/** Relative imports of one file that land in `ui/src`, resolved to files. */
export function importsOf(file: string, text: string, exists: (p: string) => boolean): Edge[] {
  const out: Edge[] = [];
  const re = /(?:^|\n)\s*(import|export)\s+(type\s+)?(?:[^"';]*?\sfrom\s+)?["'](\.\.?\/[^"']+)["']|import\(\s*["'](\.\.?\/[^"']+)["']\s*\)/g;
  for (const m of text.matchAll(re)) {
    const spec = m[3] ?? m[4];
    const base = normalize(join(dirname(file), spec));
    if (relative(SRC, base).startsWith("..")) continue;
    const hit = [base, base + ".ts", base + ".tsx", join(base, "index.ts")].find(exists);
    if (hit && SOURCE.test(hit)) out.push({ from: file, to: hit, typeOnly: !!m[2] });
  }
  return out;
}

/** Strongly connected parts of more than one node (Tarjan). */
export function cycles(graph: Map<string, Set<string>>): string[][] {
  let index = 0;
  const idx = new Map<string, number>(), low = new Map<string, number>(), stack: string[] = [], on = new Set<string>();
  const found: string[][] = [];
  const visit = (v: string) => {
    idx.set(v, index); low.set(v, index); index++;
    stack.push(v); on.add(v);
    for (const w of graph.get(v) ?? []) {
      if (!idx.has(w)) { visit(w); low.set(v, Math.min(low.get(v)!, low.get(w)!)); }
      else if (on.has(w)) low.set(v, Math.min(low.get(v)!, idx.get(w)!));
    }
    if (low.get(v) === idx.get(v)) {
      const part: string[] = [];
      let w: string;
      do { w = stack.pop()!; on.delete(w); part.push(w); } while (w !== v);
      if (part.length > 1) found.push(part.sort());
    }
  };
  for (const v of [...graph.keys()].sort()) if (!idx.has(v)) visit(v);
  return found;
}

const files = sourceFiles(SRC);
const known = new Set(files);
const all = new Set<string>();
(function every(dir: string) {
  for (const e of readdirSync(dir, { withFileTypes: true })) {
    const p = join(dir, e.name);
    if (e.isDirectory()) every(p); else all.add(p);
  }
})(SRC);
const edges = files.flatMap((f) => importsOf(f, readFileSync(f, "utf8"), (p) => all.has(p)).filter((e) => known.has(e.to)));
const layerOf = new Map(LAYERS.flatMap((l, i) => l.folders.map((f) => [f, i] as const)));
const folderGraph = new Map<string, Set<string>>();
const reasons = new Map<string, string[]>();
for (const e of edges) {
  const a = folderOf(e.from), b = folderOf(e.to);
  if (a === b) continue;
  if (!folderGraph.has(a)) folderGraph.set(a, new Set());
  folderGraph.get(a)!.add(b);
  const key = `${a} -> ${b}`;
  reasons.set(key, [...(reasons.get(key) ?? []), `${relative(SRC, e.from)} imports ${relative(SRC, e.to)}`]);
}

describe("layers of ui/src", () => {
  it("prints the folder graph", () => {
    const lines = LAYERS.flatMap((l) => [
      `${l.name}:`,
      ...l.folders.filter((f) => folderGraph.has(f)).map((f) => `  ${f} -> ${[...folderGraph.get(f)!].sort().join(", ")}`),
    ]);
    console.log(lines.join("\n"));
    expect(folderGraph.size).toBeGreaterThan(0);
  });

  it("places every folder in a layer", () => {
    const folders = new Set(files.map(folderOf));
    expect([...folders].filter((f) => !layerOf.has(f))).toEqual([]);
  });

  it("has no import that points up", () => {
    const up = [...reasons.entries()].filter(([k]) => {
      const [a, b] = k.split(" -> ");
      return (layerOf.get(a) ?? 0) < (layerOf.get(b) ?? 0);
    });
    expect(up.flatMap(([, why]) => why)).toEqual([]);
  });

  it("has no cycle between folders", () => {
    const found = cycles(folderGraph).map((c) => c.join(" <-> "));
    // Within a cycle, the imports between folders of one layer are the ones to look at.
    const inCycle = (a: string, b: string) => found.some((c) => c.split(" <-> ").includes(a) && c.split(" <-> ").includes(b));
    const why = [...reasons.entries()].filter(([k]) => {
      const [a, b] = k.split(" -> ");
      return inCycle(a, b) && layerOf.get(a) === layerOf.get(b);
    }).flatMap(([, w]) => w);
    expect({ found, why }).toEqual({ found: [], why: [] });
  });

  it("has no cycle between files, counting the imports of types too", () => {
    const graph = new Map<string, Set<string>>();
    for (const e of edges) {
      const a = relative(SRC, e.from), b = relative(SRC, e.to);
      if (!graph.has(a)) graph.set(a, new Set());
      graph.get(a)!.add(b);
    }
    expect(cycles(graph).map((c) => c.join(" <-> "))).toEqual([]);
  });

  it("reaches the transport only through the host", () => {
    const transport = join(SRC, "host", "shell.ts");
    const outside = edges.filter((e) => e.to === transport && !["host", "testing"].includes(folderOf(e.from)));
    expect(outside.map((e) => relative(SRC, e.from))).toEqual([]);
  });

  it("reads import forms and finds a cycle", () => {
    const f = join(SRC, "a", "x.ts");
    const exists = (p: string) => p === join(SRC, "b", "y.ts") || p === join(SRC, "a", "z.tsx");
    const text = 'import { y } from "../b/y";\nimport type { Z } from "./z";\nconst m = await import("../b/y");\nimport "../../outside";\n';
    expect(importsOf(f, text, exists).map((e) => [relative(SRC, e.to), e.typeOnly])).toEqual([["b/y.ts", false], ["a/z.tsx", true], ["b/y.ts", false]]);
    const g = new Map([["a", new Set(["b"])], ["b", new Set(["c"])], ["c", new Set(["a"])], ["d", new Set(["a"])]]);
    expect(cycles(g)).toEqual([["a", "b", "c"]]);
  });
});
