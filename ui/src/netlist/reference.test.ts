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
  MODEL_TYPES,
  modelCardTypes,
  OPTIONS,
  resolveDotCommand,
  diagnosticReference,
} from "./reference";

describe("netlist reference", () => {
  it("holds what completion and the checks rely on, each name once", () => {
    const must: [string[], string[]][] = [
      [DOT_COMMANDS.map((c) => c.name), [".ac", ".tran", ".dc", ".op", ".noise", ".tf", ".fra", ".meas", ".step", ".param", ".include", ".lib", ".options", ".end"]],
      [OPTIONS.map((o) => o.name), ["abstol", "reltol", "vntol", "gmin", "method", "temp"]],
      [FUNCTIONS.map((f) => f.name), ["abs", "sin", "exp", "ddt", "idt", "if", "limit", "table"]],
      [ELEMENT_KINDS.map((k) => k.letter), "ABCDEFGHIJKLMOQRSTUVWXZ".split("")],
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

  it("knows every simulator option, in alphabetical order", () => {
    const names = OPTIONS.map((o) => o.name);
    expect(names).toEqual(
      expect.arrayContaining(
        `abstol allow_ambiguous_models autognd baudrate chgtol cshunt cshuntintern debugtran defad defas defl defw delay fastaccess
         flagloads gfarad gfloat gmin gminsteps gshunt itl1 itl2 itl4 itl6 list logopinfo logparams maxclocks maxstep meascplxfmt
         measdgt method minclocks mindeltagmin no_caret_warning nomarch noopiter numdgt pivrel pivtol plotabstol plotreltol plotvntol
         plotwinsize ptranmax ptrantau referencenode reject_number_tails reltol solver srcstepmethod srcsteps sstol ststclocks
         ststdelay temp thev_induc tnom topologycheck trtol trytocompact vntol`.split(/\s+/),
      ),
    );
    expect(names).toEqual([...names].sort());
    expect(OPTIONS.filter((o) => /clocks$/.test(o.name))).toEqual([
      { name: "maxclocks", type: "integer", default: "inf", description: "Upper limit on how many clock cycles of a steady-state run are kept." },
      { name: "minclocks", type: "integer", default: "10", description: "Lower limit on how many clock cycles of a steady-state run are kept." },
      { name: "ststclocks", type: "integer", default: "10", description: "Extra clock cycles simulated after steady state is detected." },
    ]);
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

  it("finds logic primitives by alias", () => {
    expect(findLogicPrimitive("LATCH")?.name).toBe("dlatch");
    expect(findLogicPrimitive("not")?.name).toBe("inv");
    expect(findLogicPrimitive("a2d")?.analogPin).toBe(1);
  });
});
