import {
  formatMeas,
  includeFileName,
  includeLine,
  measRoundTrips,
  parseIncludeForm,
  parseMeas,
  parseStatement,
  statementKind,
  statementLine,
  type MeasRecord,
} from "./composers";

const meas = (r: Partial<MeasRecord>) =>
  formatMeas({ analysis: "TRAN", name: "result", kind: "MAX", expr: "", at: "", when: "", from: "", to: "", trig: "", targ: "", ...r });

describe("statement composers", () => {
  it.each<[string, string | null]>([
    [".TRAN 1m", "analysis"],
    [".inc x.lib", "include"],
    [".lib x.lib tt", "include"],
    [".step param r 1 2 1", "step"],
    [".measure tran x max v(out)", "meas"],
    [".option reltol=1e-4", "statement"],
    [".fra", null],
    ["R1 a b 1k", null],
  ])("knows the kind of %s", (text, kind) => {
    expect(statementKind(text)).toBe(kind);
  });

  it.each<[Partial<MeasRecord>, string]>([
    [{ kind: "FIND", expr: "V(out)", when: "V(in)=1" }, ".meas TRAN result FIND V(out) WHEN V(in)=1"],
    [{ kind: "FIND", expr: "V(out)", at: " 1m " }, ".meas TRAN result FIND V(out) AT=1m"],
    [{ kind: "FIND" }, ".meas TRAN result FIND V(out)"],
    [{ kind: "DERIV", expr: "V(a)" }, ".meas TRAN result DERIV V(a) AT=0"],
    [{ kind: "PARAM", analysis: "", name: "ratio" }, ".meas ratio PARAM 0"],
    [{ kind: "TRIG/TARG" }, ".meas TRAN result TRIG V(in)=0.5 RISE=1 TARG V(out)=0.5 RISE=1"],
    [{ kind: "RMS", expr: "I(R1)", from: "1m", to: "2m", analysis: "AC" }, ".meas AC result RMS I(R1) FROM=1m TO=2m"],
    [{ kind: "AVG", name: " " }, ".meas TRAN result AVG V(out)"],
  ])("writes %o as its line", (record, line) => {
    expect(meas(record)).toBe(line);
  });

  it("reads a .meas back into its record", () => {
    expect(parseMeas(".measure TRAN vmax MAX V(out) FROM = 1m TO=2m")).toMatchObject({ analysis: "TRAN", name: "vmax", kind: "MAX", expr: "V(out)", from: "1m", to: "2m" });
    expect(parseMeas(".meas t1 FIND v(out) WHEN v(in)=0.5")).toMatchObject({ analysis: "", name: "t1", kind: "FIND", expr: "v(out)", when: "v(in)=0.5" });
    expect(parseMeas(".meas tran d TRIG V(a)=1 RISE=1 TARG V(b)=1 FALL=2")).toMatchObject({ kind: "TRIG/TARG", trig: "V(a)=1 RISE=1", targ: "V(b)=1 FALL=2" });
    expect(parseMeas(".param x=1")).toMatchObject({ analysis: "TRAN", name: "result", kind: "MAX", expr: "V(out)" });
  });

  it.each<[string, boolean]>([
    [".measure TRAN vmax MAX V(out) FROM=1m TO=2m", true],
    [".meas tran t1 when v(out)=1", false],
    [".meas AC g FIND mag(V(out)) AT=1k", true],
    [".meas tran x AVG V(out) TD=1m", true],
    [".meas tran x FIND V(out) WHEN V(in)=1 RISE=2", true],
  ])("knows whether %s round-trips", (text, ok) => {
    expect(measRoundTrips(text)).toBe(ok);
  });

  it("composes .include and .lib lines", () => {
    expect(includeLine({ lib: false, file: "my models.lib", section: "" })).toBe('.include "my models.lib"');
    expect(includeLine({ lib: true, file: "x.lib", section: " tt " })).toBe(".lib x.lib tt");
    expect(includeLine({ lib: true, file: "", section: "" })).toBe(".lib models.lib");
    expect(parseIncludeForm('.lib "a b.lib" ff')).toEqual({ lib: true, file: "a b.lib", section: "ff" });
    expect(parseIncludeForm(".inc x.sub")).toEqual({ lib: false, file: "x.sub", section: "" });
    expect(includeFileName("/w/models/x.lib", "/w/models/net.cir")).toBe("x.lib");
    expect(includeFileName("/lib/x.lib", "/w/net.cir")).toBe("/lib/x.lib");
  });

  it("reads and writes the third composer's statements", () => {
    expect(parseStatement(".option reltol=1e-4")).toEqual({ directive: ".options", body: "reltol=1e-4" });
    expect(parseStatement(".PARAMS a=1\n+ b=2")).toEqual({ directive: ".param", body: "a=1\n+ b=2" });
    expect(parseStatement(".tran 1m")).toBeNull();
    expect(statementLine(".ic", " V(out)=0 ")).toBe(".ic V(out)=0");
    expect(statementLine(".ic", "  ")).toBeNull();
  });
});
