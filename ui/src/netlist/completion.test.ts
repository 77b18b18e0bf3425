import { Text } from "@codemirror/state";
import { complete, documentNames, filterOptions, hoverAt, inLogicBlock, splitStatement, statementHead, type Providers } from "./completion";
import dialect from "./dialect.json";
import { MODEL_TYPES, OPTIONS } from "./reference";

const providers: Providers = { models: () => ["2N2222", "IRF540", ""], nets: () => ["out", "in", "out"], params: () => ["rload"] };

/** Completion at the "|" of a text. */
function at(source: string, explicit = false, p: Providers = providers) {
  const pos = source.indexOf("|");
  const doc = Text.of(source.replace("|", "").split("\n"));
  return complete({ doc, pos, explicit }, p);
}
const labels = (source: string, explicit = false) => at(source, explicit)?.options.map((o) => o.label) ?? null;

describe("statements", () => {
  it("joins continuation lines into the head", () => {
    const doc = Text.of([".tran 1m", "+ 2m", "  + u"]);
    expect(statementHead(doc, doc.length)).toEqual({ head: ".tran 1m  2m  u", tail: "" });
  });

  it.each([
    ["R1 a b {1k ; x}", { tokens: ["R1", "a", "b", "{1k ; x}"], braces: 0, inComment: false, inString: false }],
    ["R1 a ; c", { tokens: ["R1", "a"], braces: 0, inComment: true, inString: false }],
    ["  * c", { tokens: [], braces: 0, inComment: true, inString: false }],
    ['.param s="a b', { tokens: [".param", 's="a b'], braces: 0, inComment: false, inString: true }],
    ["V1 a 0 SINE(0 1 1k) $x", { tokens: ["V1", "a", "0", "SINE(0 1 1k)", "$x"], braces: 0, inComment: false, inString: false }],
    ["B1 a 0 V={x", { tokens: ["B1", "a", "0", "V={x"], braces: 1, inComment: false, inString: false }],
  ])("splits %s", (text, expected) => {
    expect(splitStatement(text)).toEqual(expected);
  });

  it("finds the parameter and function names of a text", () => {
    const text = ".param a=1 b={c=2} ; d=3\n.PARAMS e = 4\n+ f=5\n.subckt x 1 2 params: g=1 h={a}\n.subckt y 1 2\n.func sq(x) {x*x}";
    expect(documentNames(text)).toEqual({ params: ["a", "b", "e", "f", "g", "h"], funcs: ["sq"] });
  });

  it("tells a .digital block, reading at most 2000 lines upwards", () => {
    const block = (n: number) => Text.of([".digital", ...Array(n).fill("U1 and y a b"), "U2 "]);
    expect(inLogicBlock(block(10), block(10).length)).toBe(true);
    expect(inLogicBlock(block(5000), block(5000).length)).toBe(false);
    const ended = Text.of([".digital", ".enddigital", "U1 "]);
    expect(inLogicBlock(ended, ended.length)).toBe(false);
  });
});

describe("completion", () => {
  it("lists dot commands for a word starting with a dot, nothing for a bare word", () => {
    const list = labels(".tr|")!;
    expect(list).toContain(".tran");
    expect(list).toContain(".measure");
    expect(list.at(-1)).toBe(".digital");
    expect(labels("tr|")).toBeNull();
    expect(at(".tr|")!.from).toBe(0);
    expect(at(".tr|")!.options.find((o) => o.label === ".tran")).toMatchObject({ apply: ".tran ", boost: 1, detail: DOT_TRAN_DETAIL });
  });

  it.each<[string, string, boolean, string[] | null]>([
    ["resistor parameters, no models", "R1 a b 1k |", true, ["l", "w", "tce", "tc", "temp", "m", "tol", "pwr"]],
    ["models and MOSFET parameters", "M1 d g s b |", true, ["2N2222", "IRF540", "L", "W", "AD", "AS", "PD", "PS", "NRD", "NRS", "m", "temp", "IC", "nqsmod"]],
    ["nets inside V(", ".meas tran x FIND V(|", false, ["out", "in"]],
    ["nets after V(out,", ".noise V(out,|", false, ["out", "in"]],
    ["option values of method", ".options method=|", false, ["trap", "modtrap", "gear"]],
    ["models after ako:", ".model M2 ako: |", true, ["2N2222", "IRF540"]],
    ["parameters after .step param", ".param r=1\n.step param |", true, ["r", "rload"]],
    ["models after a model type on .step", ".step NPN |", true, ["2N2222", "IRF540"]],
    ["nothing after .include", ".include |", true, null],
    ["nets on .global", ".global |", true, ["out", "in"]],
    ["nothing for an unknown command", ".frob |", true, null],
    ["nothing in a comment", "R1 a b ; |", true, null],
    ["nothing in a string", '.param s="a |', true, null],
    ["only models for a word starting with a digit", "Q1 c b e 2|", false, ["2N2222", "IRF540"]],
  ])("offers %s", (_n, source, explicit, expected) => {
    expect(labels(source, explicit)).toEqual(expected);
  });

  it("details element parameters with default and unit", () => {
    const opts = at("R1 a b 1k |", true)!.options;
    expect(opts.map((o) => [o.label, o.detail, o.apply])).toEqual(
      expect.arrayContaining([
        ["l", "m", "l="],
        ["tce", "default 0 %/K", "tce="],
        ["tc", "default 0", "tc="],
        ["temp", "degC", "temp="],
      ]),
    );
  });

  it("offers parameters and functions after = and inside braces, never waveform-only functions", () => {
    const list = labels(".func sq(x) {x*x}\n.param k=1\nM1 d g s b L=|", true)!;
    expect(list.slice(0, 2)).toEqual(["k", "rload"]);
    expect(list).toContain("sqrt");
    expect(list).toContain("sq");
    expect(list).not.toContain("d");
    expect(list).not.toContain("mag");
    expect(list).not.toContain("ph");
    expect(labels("B1 a 0 V={lo|")).toContain("log");
  });

  it("offers options not yet named, and parameters after a numeric option's =", () => {
    const list = labels(".options gmin=1e-9 |", true)!;
    expect(list).toHaveLength(OPTIONS.length - 1);
    expect(list).not.toContain("gmin");
    expect(labels(".options reltol=|", true)).toContain("sqrt");
    expect(labels(".options reltol=|", false)).toBeNull();
    expect(at(".options |", true)!.options.find((o) => o.label === "abstol")?.detail).toBe("number, default 1e-12 A");
    expect(at(".options |", true)!.options.find((o) => o.label === "list")).toMatchObject({ detail: "flag, default off", apply: "list" });
  });

  it("offers .step keywords and model types while there are at most two tokens", () => {
    const list = labels(".step oct |", true)!;
    expect(list.slice(0, 7)).toEqual(["dec", "file", "lin", "list", "oct", "param", "temp"]);
    expect(list).toContain("NMOS");
    expect(labels(".step oct param x 1 2 |", true)).not.toContain("NMOS");
  });

  it("completes a continuation line as part of its statement", () => {
    expect(labels(".tran 1m\n+ u|")).toEqual(["convreport", "loadstate", "nodiscard", "savestate", "savestatetime", "startup", "steady", "step", "uic"]);
  });

  it.each<[string, string[] | null]>([
    [".digital\nU1 |", null],
    [".digital\nU1 d|", LOGIC_NAMES],
    [".digital\n.|", [".model", ".enddigital"]],
    [".digital\n.model m |", null],
    [".digital\n.model m l|", ["logic"]],
    [".digital\n.model m logic v|", LOGIC_PARAMS],
    [".digital\nU1 dff q qb d clk t|", LOGIC_PARAMS],
    [".digital\nU1 const y value=|", null],
  ])("in a logic block completes %s", (source, expected) => {
    expect(labels(source)).toEqual(expected);
  });

  it("looks for a logic block no further than 2,000 lines up", () => {
    const lines = [".digital", ...Array(5000).fill("U1 and y a b")];
    const doc = Text.of([...lines, "U9 d"]);
    const r = complete({ doc, pos: doc.length, explicit: false });
    // More than 2000 lines up, the block is not seen: element rules apply.
    expect(r).toBeNull();
  });

  it("filters prefix matches before fuzzy ones and weighs boosts", () => {
    const opts = at(".tr|")!.options;
    expect(filterOptions(opts, ".tr").slice(0, 1).map((o) => o.label)).toEqual([".tran"]);
    expect(filterOptions(opts, ".ms").map((o) => o.label)).toContain(".meas");
  });
});

const DOT_TRAN_DETAIL = ".tran <Tstep> <Tstop> [Tstart [dTmax]] [modifiers] [loadstate[=<filename>]] [savestate[=<filename>]] [savestatetime=<time>]";
const LOGIC_NAMES = "buf inv not and nand or nor xor xnor tbuf mux dff tff jkff dlatch latch counter shift cmp const ram rom clock a2d adc d2a dac block".split(" ");
const LOGIC_PARAMS = "vol voh vth vil vih xband rout rz trise tfall ttol vlsb voffset signed tpd tplh tphl model ic modulus op value data period duty delay type".split(" ");

describe("model cards", () => {
  it("offers every simulator model type after .model name, then ako:", () => {
    const list = labels(".model M1 |", true)!;
    const types = new Set(dialect.cards.filter((c) => "params" in c).flatMap((c) => c.types.map((t) => t.toUpperCase())));
    expect(list.filter((l) => types.has(l)).sort()).toEqual([...types].sort());
    expect(list.at(-1)).toBe("ako:");
    expect(list.indexOf("CAP")).toBeLessThan(list.indexOf("VDMOS"));
  });

  it("offers every parameter of every card at its type and level", () => {
    for (const c of dialect.cards) {
      if (!("params" in c) || !c.params) continue;
      const level = c.levels.length ? ` level=${c.levels[0]}` : "";
      const list = new Set(labels(`.model x ${c.types[0]}${level} |`, true));
      const missing = (dialect.lists as Record<string, { params: { name: string }[] }>)[c.params].params.filter((p) => !list.has(p.name) && p.name !== "level");
      expect([c.family, c.params, missing]).toEqual([c.family, c.params, []]);
    }
  });

  it("details a model parameter with its default and unit, and leaves out those given", () => {
    const opts = at(".model qn NPN(Is=1e-15 |", true)!.options;
    expect(opts.find((o) => o.label === "vaf")).toMatchObject({ type: "property", detail: "default inf V", apply: "vaf=" });
    expect(opts.find((o) => o.label === "ikf")?.info?.text).toMatch(/also ik/);
    expect(opts.map((o) => o.label)).not.toContain("is");
    expect(opts.find((o) => o.label === "level")?.detail).toBe(`levels ${MODEL_TYPES.find((m) => m.type === "NPN")!.levels.join(", ")}`);
  });

  it("follows the level to the card it selects", () => {
    const bsim3 = labels(".model m1 nmos(level=8 |", true)!;
    expect(bsim3).toContain("vth0");
    expect(labels(".model m1 nmos |", true)).not.toContain("vth0");
    expect(labels(".model m1 pmos level=1.4 |", true)).toEqual(labels(".model m1 nmos level=1 |", true));
    expect(labels(".model m1 nosuch |", true)).toBeNull();
  });
});

describe("hover", () => {
  const hover = (source: string) => {
    const pos = source.indexOf("|");
    const doc = Text.of(source.replace("|", "").split("\n"));
    return hoverAt(doc, pos);
  };

  it.each<[string, string, string | undefined]>([
    ["X§U1 a b amp", "X§U1", "Subcircuit instance U1."],
    ["R§Rload a b 1k", "R§Rload", "Rload, a R element whose name doesn't start with R."],
    [".tr|an 1m", ".tran", "Time-domain simulation"],
    [".inc|lude x.lib", ".include / .inc", "Insert the contents"],
    ["V1 a 0 s|in(0 1 1k)", "SINE", "Sine wave"],
    [".param a={lo|g(2)}", "log()", "Natural logarithm."],
    [".tran 1m u|ic", ".tran uic", "Skip the operating-point solve"],
    [".options gm|in=1e-9", "gmin (option)", "conductance added across every semiconductor junction"],
    [".model qn NPN(B|F=100)", "bf (model parameter)", "ideal forward beta"],
    [".model m1 nmos level=49 vt|h0=0.5", "vth0 (model parameter)", undefined],
    [".model m1 pm|os", "NMOS / PMOS (model type)", "N-channel MOSFET"],
    [".digital\nU1 d|ff q qb d clk", "dff (logic primitive)", "Rising-edge D flip-flop"],
    [".digital\nU1 dff q qb d clk tp|d=1n", "tpd (logic parameter)", "Propagation delay"],
    [".dig|ital", ".digital", "Velmora extension"],
  ])("explains %s", (source, title, text) => {
    const h = hover(source.includes("|") ? source : "|" + source)!;
    expect(h.doc.title).toBe(title);
    if (text) expect(h.doc.text?.startsWith(text.split(".")[0])).toBe(true);
  });

  it("shows the syntax of a logic primitive and the X§ text", () => {
    expect(hover(".digital\nU1 d|ff q qb d clk")!.doc.syntax).toEqual(["<name> dff q qb d clk [rst] [set] [tpd=..] [tplh=..] [tphl=..] [ic=..]"]);
    expect(hover("|X§U1 a b amp")!.doc.text).toBe(
      "Subcircuit instance U1. LTspice writes every subcircuit instance as X§<name>, so the results call it U1 (V(u1:node), Ix(u1:pin)). The § is part of LTspice's netlist format, not a typo.",
    );
  });

  it.each(["R1 a b 1k ; u|ic", "R1 a| b", "* .tr|an"])("shows nothing for %s", (source) => {
    expect(hover(source)).toBeNull();
  });

  it("covers exactly the word, without a trailing dot", () => {
    const doc = Text.of([".tran. 1m"]);
    expect(hoverAt(doc, 2)).toMatchObject({ from: 0, to: 5 });
  });
});

describe("bad input", () => {
  it("offers and explains nothing on a 10 MB line", () => {
    const doc = Text.of([".tran 1m " + "x".repeat(10_000_000)]);
    expect(complete({ doc, pos: doc.length, explicit: true })).toBeNull();
    expect(hoverAt(doc, 2)).toBeNull();
  });
});
