// The editor's texts agree with the engine: every dot command and option of
// the reference passes the engine's check without an "unknown" diagnostic, the
// engine's dialect is the copy the reference reads, a composed .meas line
// checks clean, and a subcircuit symbol reads back with
// the ports as pins. Runs when a built velmora-engine is found (VELMORA_ENGINE, or the build
// folder of this tree), and is skipped otherwise.
import { execFileSync } from "node:child_process";
import { existsSync, mkdtempSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join, resolve } from "node:path";
import { formatMeas, parseMeas } from "./composers";
import { subcktSymbolText } from "./navigation";
import dialect from "./dialect.json";
import { DOT_COMMANDS, ENGINE_ONLY_COMMANDS, OPTIONS } from "./reference";

const engine = process.env.VELMORA_ENGINE ?? resolve(__dirname, "../../../build/bin/velmora-engine");
const present = existsSync(engine);

/** A statement that uses each command in a form it accepts. */
const SAMPLES: Record<string, string> = {
  ".ac": ".ac dec 10 1 1k",
  ".backanno": ".backanno",
  ".dc": ".dc V1 0 1 0.1",
  ".end": "* .end closes the netlist below",
  ".ends": ".subckt e p\nR1 p 0 1\n.ends e",
  ".four": ".four 1k V(a)",
  ".fra": ".fra",
  ".func": ".func sq(x) {x*x}",
  ".global": ".global a",
  ".ic": ".ic V(a)=0",
  ".include": ".include m.lib",
  ".keepnode": ".keepnode a",
  ".lib": '.lib "s.lib" tt',
  ".loadbias": ".loadbias b.txt",
  ".loadstate": ".loadstate",
  ".machine": ".machine\n.state s0 0\n.rule s0 s0 1\n.output (a) 1\n.endmachine",
  ".meas": ".meas tran x MAX V(a)",
  ".model": ".model dm D",
  ".net": ".net V(a) V1",
  ".nodeset": ".nodeset V(a)=1",
  ".noise": ".noise V(a) V1 dec 10 1 1k",
  ".op": ".op",
  ".options": ".options reltol=1e-3",
  ".param": ".param k=1",
  ".save": ".save V(a)",
  ".savebias": ".savebias bias.txt",
  ".savestate": ".savestate",
  ".step": ".step param k 1 2 1",
  ".subckt": ".subckt sub p\nR1 p 0 1\n.ends sub",
  ".temp": ".temp 27",
  ".text": '.text s="x"',
  ".tf": ".tf V(a) V1",
  ".tran": ".tran 1m",
  ".wave": ".wave out.wav 16 44100 V(a)",
};

let folder = "";

function call(cmd: string, args: unknown): any {
  return JSON.parse(execFileSync(engine, [cmd, JSON.stringify(args)], { encoding: "utf8" }));
}

function check(text: string): { code?: string; message: string }[] {
  const path = join(folder, "n.cir");
  const out = execFileSync(engine, ["netlist_check", JSON.stringify({ path, text })], { encoding: "utf8" });
  return JSON.parse(out);
}

describe.skipIf(!present)("the reference and the engine", () => {
  beforeAll(() => {
    folder = mkdtempSync(join(tmpdir(), "velmora-ref-"));
    writeFileSync(join(folder, "m.lib"), ".model dm D\n");
    writeFileSync(join(folder, "s.lib"), ".lib tt\n.model dq D\n.endl\n");
    writeFileSync(join(folder, "b.txt"), "* bias\n");
  });
  afterAll(() => rmSync(folder, { recursive: true, force: true }));

  it("knows every dot command", () => {
    // One netlist holds them all (.end last): only "unknown" diagnostics matter here.
    expect(DOT_COMMANDS.filter((c) => !SAMPLES[c.name]).map((c) => c.name)).toEqual([]);
    const body = DOT_COMMANDS.map((c) => SAMPLES[c.name]).join("\n");
    const unknown = check(`* t\nV1 a 0 1\nR1 a 0 1k\n${body}\n.end\n`).filter((d) => /unknown/i.test(`${d.code} ${d.message}`));
    expect(unknown.map((d) => d.message)).toEqual([]);
  });

  it("reads the other words the schematic's checks let pass", () => {
    for (const word of ENGINE_ONLY_COMMANDS) {
      const unknown = check(`* t\nV1 a 0 1\nR1 a 0 1k\n${word}\n.op\n.end\n`).filter((d) => /unknown/i.test(`${d.code} ${d.message}`));
      expect([word, unknown]).toEqual([word, []]);
    }
  });

  it("knows every option", () => {
    const value = (o: (typeof OPTIONS)[number]) => (o.type === "flag" ? o.name : `${o.name}=${/enum\[([^,\]]+)/.exec(o.type)?.[1] ?? "1"}`);
    const line = OPTIONS.map(value).join(" ");
    const unknown = check(`* t\nV1 a 0 1\nR1 a 0 1k\n.options ${line}\n.op\n.end\n`).filter((d) => /unknown/i.test(`${d.code} ${d.message}`));
    expect(unknown).toEqual([]);
  });

  it("holds the engine's dialect in dialect.json", () => {
    expect(call("dialect", {})).toEqual(dialect);
  });

  it("checks a composed .meas line clean", () => {
    const line = formatMeas({ ...parseMeas(".meas TRAN result MAX V(out)"), kind: "FIND", at: "0.5m" });
    expect(check(`* t\nV1 out 0 SINE(0 1 1k)\nR1 out 0 1k\n.tran 1m\n${line}\n.end\n`)).toEqual([]);
  });

  it("reads a subcircuit symbol back with its ports as pins", () => {
    const { text } = subcktSymbolText({ name: "amp", ports: ["in", "out", "vcc", "vee", "en"], params: [{ name: "g", default: "10" }] }, "amp.lib");
    const path = join(folder, "amp.asy");
    call("symbol_save", { path, symbol: call("symbol_parse", { text }) });
    const pins = call("symbol_read", { path }).items.filter((i: any) => i.type === "pin");
    expect(pins.map((p: any) => p.attrs.find((a: any) => a.key === "PinName").value)).toEqual(["in", "out", "vcc", "vee", "en"]);
  });
});
