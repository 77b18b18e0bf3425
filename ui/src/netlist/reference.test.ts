import {
  DOT_COMMANDS,
  ELEMENT_KINDS,
  findLogicPrimitive,
  findModelType,
  FUNCTIONS,
  keywordHelp,
  KEYWORD_HELP,
  LOGIC_PARAMS,
  LOGIC_PRIMITIVES,
  WORDED_PRIMITIVES,
  MODEL_TYPES,
  modelCardTypes,
  OPTIONS,
  resolveDotCommand,
  diagnosticReference,
  findModelParam,
  findFunction,
  findElementKind,
  ELEMENT_MODEL_POSITION,
  PAGE_ONLY_ROWS,
  WORDING,
  ROWS_NOT_OFFERED,
  routeCard,
} from "./reference";
import dialect from "./dialect.json";
import { spiceValue } from "../units/valueText";
import routing from "../../../libs/ostrel-devices/tests/data/card_routing.json";

describe("netlist reference", () => {
  it("holds what completion and the checks rely on, each name once", () => {
    const must: [string[], string[]][] = [
      [DOT_COMMANDS.map((c) => c.name), [".ac", ".tran", ".dc", ".op", ".noise", ".tf", ".fra", ".meas", ".step", ".param", ".include", ".lib", ".options", ".end"]],
      [OPTIONS.map((o) => o.name), ["abstol", "reltol", "vntol", "gmin", "method", "temp"]],
      [FUNCTIONS.map((f) => f.name), ["abs", "sin", "exp", "ddt", "idt", "if", "limit", "table"]],
      [ELEMENT_KINDS.map((k) => k.letter), "ABCDEFGHIJKLMOPQRSTUVWXYZ@&".split("")],
      [MODEL_TYPES.map((m) => m.type), ["A-DEVICE", "D", "NPN", "NMOS", "NJF", "SW", "VDMOS"]],
      [LOGIC_PRIMITIVES.map((p) => p.name), ["buf", "inv", "and", "or", "xor", "dff", "clock"]],
      [LOGIC_PARAMS.map((p) => p.name), ["vol", "voh"]],
      [Object.keys(KEYWORD_HELP), ["oct", "dec", "uic"]],
    ];
    for (const [names, wanted] of must) {
      expect(new Set(names).size).toBe(names.length);
      for (const w of wanted) expect(names).toContain(w);
    }
  });

  it("takes every simulator option from the engine's rows, with kinds, defaults and units", () => {
    expect(OPTIONS.map((o) => o.name)).toEqual(dialect.options.map((o) => o.name));
    expect(OPTIONS.map((o) => o.name)).toEqual(OPTIONS.map((o) => o.name).sort());
    const by = new Map(OPTIONS.map((o) => [o.name, o]));
    for (const name of ["bypass", "gmax", "maxord", "threads"]) expect(by.has(name)).toBe(true);
    // The simulator reads no clock limits of steady-state runs; what it refuses is not offered.
    expect(by.has("maxclocks") || by.has("minclocks")).toBe(false);
    expect(by.get("trtol")).toMatchObject({ type: "number", default: "2" });
    expect(by.get("abstol")).toMatchObject({ default: "1e-12", unit: "A" });
    expect(by.get("method")?.type).toBe("enum[trap,modtrap,gear]");
    expect(by.get("itl1")?.type).toBe("integer");
    expect(by.get("noopiter")).toMatchObject({ type: "flag", default: "off" });
  });

  it("takes model types and levels from the simulator's cards", () => {
    expect(findModelType("NMOS")?.levels).toEqual(["1", "2", "3", "4", "5", "6", "7", "8", "9", "12", "14", "44", "49", "54", "55", "73"]);
    expect(findModelType("NPN")?.levels).toEqual(["2", "4", "9", "504", "other"]);
    expect(findModelType("LPNP")?.type).toBe("NPN");
    expect(findModelType("D")?.description).toMatch(/diode/);
  });

  it("offers every function the simulator accepts and none it refuses", () => {
    expect(FUNCTIONS.map((f) => f.name).sort()).toEqual(dialect.functions.map((f) => f.name).sort());
    expect(findFunction("arcsinh")).toMatchObject({ signatures: ["arcsinh(x)"], description: "Same as asinh." });
    expect(findFunction("tbl")?.signatures).toEqual(['tbl(x, .include "<filename>")', "tbl(x,a,b,c,d,...)"]);
    expect(findFunction("ddt")?.contexts).toEqual(["behavioral"]);
  });

  it("takes the element letters, their nodes and model places from the simulator", () => {
    expect(ELEMENT_KINDS.map((k) => k.letter)).toEqual(dialect.letters.map((l) => l.letter));
    expect(findElementKind("M")).toMatchObject({ kind: "MOSFET", minNodes: 3, maxNodes: 7 });
    expect(findElementKind("V")?.waveforms?.map((w) => w.name)).toContain("PULSE");
    expect(ELEMENT_MODEL_POSITION).toMatchObject({ D: 3, Q: 4, M: 4, S: 5, W: 4, X: 1 });
    expect(ELEMENT_MODEL_POSITION.R).toBeUndefined();
  });

  // The engine's schema test reads the same table.
  it.each(routing.cases.map((c) => [c.type, c.level, c] as const))("routes a %s card at level %s as the simulator does", (type, level, c) => {
    const got = routeCard(type, level === "nan" ? NaN : (level as number | undefined));
    if ("refused" in c) expect(got).toBe("refused");
    else expect(got === "refused" ? "refused" : (got?.params ?? null)).toBe(c.card);
  });

  it("finds a model parameter by name or synonym at the card's level", () => {
    expect(findModelParam("npn", undefined, "IK")).toMatchObject({ name: "ikf", unit: "A" });
    expect(findModelParam("nmos", 49, "vth0")?.name).toBe("vth0");
    expect(findModelParam("nmos", 1, "vth0")).toBeUndefined();
    expect(findModelParam("nosuch", undefined, "is")).toBeUndefined();
  });

  it.each([
    [".tr", undefined],
    [".tra", ".tran"],
    [".opt", ".options"],
    [".sav", undefined],
    [".inc", ".include"],
    [".end", ".end"],
    [".MEAS", ".meas"],
    [".measure", ".meas"],
    [".mach", ".machine"],
  ])("resolves %s", (text, name) => {
    expect(resolveDotCommand(text)?.name).toBe(name);
  });

  it("finds model types by alias and keeps A-DEVICE off model cards", () => {
    expect(findModelType("pmos")?.type).toBe("NMOS");
    expect(findModelType("A-DEVICE")?.modelCard).toBe(false);
    for (const t of "CAP CSW D NJF PJF NMOS PMOS NPN PNP RES SW VDMOS".split(" ")) expect(modelCardTypes).toContain(t);
    expect(modelCardTypes).not.toContain("A-DEVICE");
  });

  it("answers keyword help for a command first, then in general", () => {
    expect(keywordHelp(".tran", "UIC")).toBe(KEYWORD_HELP[".tran uic"]);
    expect(keywordHelp(".fra", "uic")).toBe(KEYWORD_HELP.uic);
    expect(keywordHelp(".tran", "nothing")).toBeUndefined();
  });

  it("tells the schematic's checks the commands, options and model types it knows", () => {
    const r = diagnosticReference();
    expect([".tran", ".TRAN", ".tra", ".tarn", ".xyzzy", ".digital", ".Params"].map(r.resolveDotCommand)).toEqual([true, true, true, false, false, true, true]);
    expect(r.dotCommandNames).toHaveLength(DOT_COMMANDS.length);
    expect(r.optionNames).toContain("reltol");
    expect(r.modelTypes).toEqual(expect.arrayContaining(["NPN", "VDMOS", "RES", "R"]));
  });

  it("offers on each element only the instance parameters the simulator reads, in its units and defaults", () => {
    type Row = { name: string; synonyms?: string[]; default?: string; unit?: string };
    const rows = new Map((dialect.letters as { letter: string; params: Row[] }[]).map((l) => [l.letter, l.params]));
    // The page's spelling of a unit; a row that several letters share may give
    // one unit for each ("V or A"), of which the page names its letter's.
    const spelled: Record<string, string> = { ohm: "Ohm" };
    const reading = (letter: string, name: string) => {
      const n = name.toLowerCase();
      const named = (r: Row, w: string) => r.name === w || (r.synonyms ?? []).includes(w);
      // A list (IC=vds,vgs,vbs) is read as IC1, IC2, ...
      return rows.get(letter)?.find((r) => named(r, n)) ?? rows.get(letter)?.find((r) => named(r, `${n}1`));
    };
    const disagree: string[] = [];
    for (const k of ELEMENT_KINDS)
      for (const p of k.params) {
        const where = `${k.letter} ${p.name}`;
        const row = reading(k.letter, p.name);
        if (PAGE_ONLY_ROWS[k.letter]?.some((x) => x.param.name === p.name)) {
          if (row) disagree.push(`${where}: the simulator reads it now`);
          continue;
        }
        if (!row) disagree.push(`${where}: the simulator does not read it`);
        else if (p.unit && row.unit && ![row.unit, ...row.unit.split(" or ")].includes(spelled[p.unit] ?? p.unit)) disagree.push(`${where}: ${p.unit}, the simulator's ${row.unit}`);
        else if (p.default && row.default !== undefined && spiceValue(p.default) !== null && spiceValue(p.default) !== Number(row.default))
          disagree.push(`${where}: default ${p.default}, the simulator's ${row.default}`);
      }
    expect(disagree).toEqual([]);
  });

  it("offers every row the simulator reads, or names why not", () => {
    type Row = { name: string; synonyms?: string[] };
    const silent: string[] = [];
    const stale: string[] = [];
    for (const l of dialect.letters as { letter: string; params?: Row[] }[]) {
      const offered = new Set(findElementKind(l.letter)?.params.map((p) => p.name.toLowerCase()) ?? []);
      const rows = l.params ?? [];
      for (const r of rows) {
        const names = [r.name, ...(r.synonyms ?? [])];
        const shown = names.some((n) => offered.has(n)) || Object.keys(WORDING[l.letter] ?? {}).includes(r.name);
        if (!shown && !ROWS_NOT_OFFERED[l.letter]?.[r.name]) silent.push(`${l.letter} ${r.name}`);
      }
      // The page's own lists name only rows there are.
      for (const n of [...Object.keys(ROWS_NOT_OFFERED[l.letter] ?? {}), ...Object.keys(WORDING[l.letter] ?? {})])
        if (!rows.some((r) => r.name === n)) stale.push(`${l.letter} ${n}`);
    }
    expect(silent).toEqual([]);
    expect(stale).toEqual([]);
  });

  it("speaks of the simulator's digital primitives, each of them and no other", () => {
    const engine = (dialect as { primitives: { name: string }[] }).primitives.map((p) => p.name);
    expect([...WORDED_PRIMITIVES].sort()).toEqual([...engine].sort());
    for (const p of LOGIC_PRIMITIVES) expect(p.pins && p.text, p.name).toBeTruthy();
  });

  it("finds logic primitives by alias", () => {
    expect(findLogicPrimitive("LATCH")?.name).toBe("dlatch");
    expect(findLogicPrimitive("not")?.name).toBe("inv");
    expect(findLogicPrimitive("a2d")?.analogPin).toBe(1);
  });
});
