// What the editor knows of the netlist dialect: dot commands, options,
// expression functions, element parameters, source waveforms, model types and
// their parameters, and the .digital logic block. Completion, hover,
// colouring and the directive checks read it; it is indexed once on load.
// The options, the model cards (types, levels, parameter names, units,
// defaults and meanings), the element letters (what they are, their nodes,
// where a model name may stand) and the expression function names are the
// simulator's own: dialect.json is what
// `velmora-engine dialect` answers, and the build's test fails while the
// copy here is not that answer.
import dialect from "./dialect.json";

export type KeywordValue = "none" | "required" | "optional";

export interface Keyword {
  name: string;
  value: KeywordValue;
}

export interface DotCommand {
  name: string;
  aliases: string[];
  syntax: string[];
  keywords: Keyword[];
  description: string;
}

export interface OptionInfo {
  name: string;
  type: string;
  default?: string;
  unit?: string;
  description: string;
}

export type FunctionContext = "behavioral" | "param" | "string_param" | "waveform" | "waveform_complex" | "meas";

export interface FunctionInfo {
  name: string;
  signatures: string[];
  contexts: FunctionContext[];
  description: string;
}

export interface InstanceParam {
  name: string;
  named: boolean;
  default?: string;
  unit?: string;
}

export interface ElementKind {
  letter: string;
  /** What the element is, in words. */
  kind: string;
  minNodes: number;
  /** Absent: any number. */
  maxNodes?: number;
  params: InstanceParam[];
  waveforms?: { name: string; syntax: string }[];
}

export interface ModelType {
  type: string;
  aliases: string[];
  letters: string[];
  modelCard: boolean;
  levels: string[];
  description: string;
}

export interface LogicPrimitive {
  name: string;
  aliases: string[];
  pins: string;
  params: string[];
  analogPin?: number;
  text: string;
}

export interface BlockEntry {
  name: string;
  syntax: string[];
  text: string;
}

// Keywords are written as "name", "name=" (a required value) or "name[=]" (optional).
function kw(...list: string[]): Keyword[] {
  return list.map((k) =>
    k.endsWith("[=]")
      ? { name: k.slice(0, -3), value: "optional" }
      : k.endsWith("=")
        ? { name: k.slice(0, -1), value: "required" }
        : { name: k, value: "none" },
  );
}

function cmd(name: string, aliases: string[], syntax: string[], keywords: Keyword[], description: string): DotCommand {
  return { name, aliases, syntax, keywords, description };
}

const SWEEP = kw("dec", "file=", "lin", "list", "oct");
const STATE_KW = ["loadstate[=]", "savestate[=]", "savestatetime="];

export const DOT_COMMANDS: DotCommand[] = [
  cmd(
    ".ac",
    [],
    [".ac <oct|dec|lin> <Nsteps> <StartFreq> <EndFreq>", ".ac list <FirstFreq> [<NextFreq> ...]", ".ac file=<Filename>"],
    SWEEP,
    "Small-signal frequency sweep around the DC bias point. Sources with an AC magnitude excite the circuit and results are complex.",
  ),
  cmd(
    ".backanno",
    [],
    [".backanno"],
    [],
    "Ask the netlister to record pin and port mappings in the results file so traces can be cross-probed back to the schematic.",
  ),
  cmd(
    ".dc",
    [],
    [
      ".dc <sweep1> [<sweep2> [<sweep3>]]",
      "sweep: [<oct|dec|lin>] <srcnam> <start> <stop> <incr>",
      "sweep: <srcnam> list <value1> [<value2> ...]",
      "sweep: <srcnam> file=<Filename>",
    ],
    SWEEP,
    "Sweep the value of one to three independent sources (or parameters) and solve the DC operating point at each value.",
  ),
  cmd(".end", [], [".end"], [], "Marks the end of the netlist. Anything after it is ignored."),
  cmd(".ends", [], [".ends [<name>]"], [], "Closes the subcircuit definition opened by the matching .subckt."),
  cmd(
    ".four",
    [],
    [".four <frequency> [Nharmonics] [Nperiods] <data trace1> [<data trace2> ...]"],
    [],
    "After a transient run, compute the Fourier harmonics of the given traces at a fundamental frequency and print them to the log.",
  ),
  cmd(
    ".fra",
    [],
    [
      ".fra [Tstart=<val>] [dTmax=<val>] [Tstep=<val>] [Tstop=<val>] [uic] [startup] [convreport] [loadstate[=<filename>]] [savestate[=<filename>]] [savestatetime=<time>]",
    ],
    kw("convreport", ...STATE_KW.slice(0, 2), "savestatetime=", "startup", "uic"),
    "Frequency response analysis in the time domain, driven by @ analyzer devices. Useful for loop gain of switching circuits.",
  ),
  cmd(
    ".func",
    [],
    [".func <name>([args]) {<expression>}"],
    [],
    "Define a reusable expression function with named arguments, callable from parameters and behavioral expressions.",
  ),
  cmd(".global", [], [".global <node1> [<node2> ...]"], [], "Declare node names that are shared everywhere, including inside subcircuits."),
  cmd(
    ".ic",
    [],
    [".ic [V(<n>)=<voltage>] [I(<inductor>)=<current>] ..."],
    [],
    "Pin node voltages or inductor currents while the initial operating point is solved. With uic they become the transient start state.",
  ),
  cmd(".include", [".inc"], [".include <filename>"], [], "Insert the contents of another file at this point in the netlist."),
  cmd(
    ".keepnode",
    [],
    [".keepnode <node1> [, <node2> [, ...]]"],
    [],
    "Keep the named nodes in the output even if the netlist optimiser would otherwise remove them.",
  ),
  cmd(
    ".lib",
    [],
    [".lib <filename>", '.lib "<filename>" <entryname>', ".lib '<filename>' <entryname>", "(in library file) .lib <entryname> ... .endl"],
    [],
    "Pull model and subcircuit definitions from a library file, optionally only from a named section of it.",
  ),
  cmd(".loadbias", [], [".loadbias <filename>"], [], "Read a previously saved bias file to give the DC solver a head start."),
  cmd(
    ".loadstate",
    [],
    [".loadstate [<statefilename>] [reset]"],
    kw("reset"),
    "Resume a transient from a saved state file instead of starting from the operating point.",
  ),
  cmd(
    ".machine",
    [".mach"],
    [
      ".mach[ine] [<tripdt>]",
      ".state <name> <value>",
      ".rule <old state> <new state> <condition>",
      ".output (<posnode>[, <negnode>]) <expression>",
      ".endmach[ine]",
    ],
    kw("state"),
    "Start a block describing a state machine with states, transition rules and outputs. Close it with .endmachine.",
  ),
  cmd(
    ".meas",
    [".measure"],
    [
      ".MEAS[URE] [AC|DC|OP|TRAN|TF|NOISE] <name> [<FIND|DERIV|PARAM> <expr>] [WHEN <expr> | AT=<expr>] [TD=<val1>] [<RISE|FALL|CROSS>=[<count1>|LAST]]",
      ".MEAS[URE] [AC|DC|OP|TRAN|TF|NOISE] <name> [<AVG|MAX|MIN|PP|RMS|INTEG> <expr>] [TRIG <lhs1> [[VAL]=]<rhs1>] [TD=<val1>] [<RISE|FALL|CROSS>=<count1>] [TARG <lhs2> [[VAL]=]<rhs2>] [TD=<val2>] [<RISE|FALL|CROSS>=<count2>]",
    ],
    kw(
      "ac", "at=", "avg", "cross=", "dc", "deriv", "fall=", "find", "from=", "integ", "last", "max", "min", "noise", "op",
      "param", "pp", "rise=", "rms", "targ", "td=", "tf", "to=", "tran", "trig", "val[=]", "when",
    ),
    "Measure something from the simulated waveforms after the run, such as a value at a point, a delay between events, or an average. Results go to the log.",
  ),
  cmd(
    ".model",
    [],
    [
      ".model <modname>|<string expression> <type>[(<parameter list>)]",
      ".model <modname>|<string expression> ako: <modname>|<string expression> [<type>] [(<parameter list>)]",
    ],
    kw("ako:"),
    "Define a named device model: a device type plus parameter overrides that element lines can refer to.",
  ),
  cmd(
    ".net",
    [],
    [".net [V(out[,ref])|I(Rout)] <Vin|Iin> [Rin=<val>] [Rout=<val>]"],
    [],
    "During .ac, compute two-port network data (Z, Y, H, S parameters and port impedances) between an input source and an output.",
  ),
  cmd(
    ".nodeset",
    [],
    [".nodeset V(<node1>)=<voltage> [V(<node2>)=<voltage> ...]"],
    [],
    "Suggest starting voltages to help the DC solver converge. Unlike .ic the hints are released after the first pass.",
  ),
  cmd(
    ".noise",
    [],
    [
      ".noise V(<out>[,<ref>]) <src> <oct|dec|lin> <Nsteps> <StartFreq> <EndFreq>",
      ".noise V(<out>[,<ref>]) <src> list <FirstFreq> [<NextFreq> ...]",
      ".noise V(<out>[,<ref>]) <src> file=<Filename>",
    ],
    SWEEP,
    "Small-signal noise analysis over frequency, reporting output noise density and input-referred noise for a chosen source.",
  ),
  cmd(".op", [], [".op"], [], "Solve the DC operating point only: capacitors are open and inductors are shorts."),
  cmd(
    ".options",
    [".option"],
    [".options <name>[=<value>] [<name>[=<value>] ...]"],
    [],
    "Set simulator options such as tolerances, iteration limits, default temperature and output compression.",
  ),
  cmd(
    ".param",
    [],
    [".param <name>=<expr> [<name>=<expr> ...]", '.param <name>="<string>"'],
    [],
    "Define named parameters (numbers, expressions or strings) that can be used anywhere in braces.",
  ),
  cmd(
    ".save",
    [],
    [".save <trace> [<trace> ...]"],
    [],
    "Restrict which node voltages and device currents are written to the results file, to save space.",
  ),
  cmd(
    ".savebias",
    [],
    [".savebias <filename> [internal] [temp=<value>] [time=<value> [repeat]] [step=<value>] [DC1=<value>] [DC2=<value>] [DC3=<value>]"],
    kw("internal", "repeat"),
    "Write the DC operating point to a file so a later run can load it with .loadbias.",
  ),
  cmd(
    ".savestate",
    [],
    [".savestate [<statefilename>] [time=<value>]"],
    [],
    "Write the complete transient state to a file so another run can continue from it with .loadstate.",
  ),
  cmd(
    ".step",
    [],
    [
      ".step [<oct|dec|lin>] <item> <start> <end> <incr>",
      ".step <item> list <value1> [<value2> ...]",
      ".step <item> file=<filename>",
      "item: <Vname>|<Iname> | param <name> | <modeltype> <modelname>(<param>) | temp",
    ],
    kw("dec", "file=", "lin", "list", "oct", "param", "temp"),
    "Repeat the analysis for a list or range of values of a parameter, source, model parameter or temperature.",
  ),
  cmd(
    ".subckt",
    [],
    [".subckt <name> <port1> [<port2> ...] [params: <p>=<v> ...]", ".ends [<name>]"],
    kw("params:"),
    "Begin a subcircuit definition: a named block with ports and optional parameters, instantiated with X lines.",
  ),
  cmd(".temp", [], [".temp <T1> [<T2> ...]"], [], "Run the analysis at each listed temperature. Shorthand for stepping temperature."),
  cmd(
    ".text",
    [],
    ['.text <name>="<string>" (UNCERTAIN)'],
    [],
    'Define a named string value. String parameters (.param name="...") are the newer way to do this.',
  ),
  cmd(
    ".tf",
    [],
    [".tf V(<node>[,<ref>]) <source>", ".tf I(<voltage source>) <source>"],
    [],
    "Find the DC small-signal gain from a source to an output, along with input and output resistance.",
  ),
  cmd(
    ".tran",
    [],
    [
      ".tran <Tstep> <Tstop> [Tstart [dTmax]] [modifiers] [loadstate[=<filename>]] [savestate[=<filename>]] [savestatetime=<time>]",
      ".tran <Tstop> [modifiers] [loadstate[=<filename>]] [savestate[=<filename>]] [savestatetime=<time>]",
    ],
    kw("convreport", "loadstate[=]", "nodiscard", "savestate[=]", "savestatetime=", "startup", "steady", "step", "uic"),
    "Time-domain simulation from t=0 to the stop time, with automatic step control.",
  ),
  cmd(
    ".wave",
    [],
    [".wave <filename.wav>|<string expression> <Nbits> <SampleRate> V(out) [V(out2) ...]"],
    [],
    "Export the listed traces to a .wav audio file at the given bit depth and sample rate.",
  ),
];

export const DIGITAL_BLOCK: BlockEntry = {
  name: ".digital",
  syntax: [".digital", "<name> <primitive> <pin> ... [<param>=<value> ...]", ".model <name> logic [<param>=<value> ...]", ".enddigital"],
  text: "Velmora extension (not LTspice): event-driven 4-state logic (0, 1, X, Z). Digital nets are their own namespace; a2d/adc/d2a/dac bridges connect them to analog nodes. Buses: q[3:0] stands for q[3] q[2] q[1] q[0]. Results: D(net) change lists, plotted as logic traces.",
};

export const END_DIGITAL_BLOCK: BlockEntry = { name: ".enddigital", syntax: [".enddigital"], text: "Ends a .digital block." };

export const KEYWORD_HELP: Record<string, string> = {
  oct: "Logarithmic sweep with the given number of points per octave.",
  dec: "Logarithmic sweep with the given number of points per decade.",
  lin: "Linear sweep. The count is the total number of points (or the increment for .step/.dc).",
  list: "Use an explicit list of values instead of a range.",
  file: "Read the sweep values from a text file.",
  ".step param": "Step a parameter defined with .param.",
  ".step temp": "Step the circuit temperature.",
  ".tran uic": "Skip the operating-point solve and start from the initial conditions given with .ic or ic= instead.",
  ".tran steady": "Stop the run once a switching circuit reaches steady state.",
  ".tran nodiscard": "With steady, keep the data from before steady state was reached.",
  ".tran startup": "Start with sources at zero and ramp them up, instead of solving the operating point first.",
  ".tran step": "Measure step-load response using a current source stepped through a list of values.",
  convreport: "Add a convergence difficulty report to the log.",
  loadstate: "Start from a saved state file instead of the operating point.",
  savestate: "Save the state at the end (or at savestatetime) so another run can continue from it.",
  savestatetime: "The time at which savestate writes its file.",
  uic: "Use the given initial conditions rather than solving the operating point.",
  startup: "Ramp sources up from zero at the start of the run.",
  ".meas ac": "Measure from AC analysis data.",
  ".meas dc": "Measure from DC sweep data.",
  ".meas op": "Measure from the operating point.",
  ".meas tran": "Measure from transient analysis data.",
  ".meas tf": "Measure from transfer function data.",
  ".meas noise": "Measure from noise analysis data.",
  find: "Report the value of an expression, at a point picked by WHEN or AT.",
  deriv: "Report the derivative of an expression, at a point picked by WHEN or AT.",
  ".meas param": "Compute an expression from earlier measurements and parameters.",
  when: "The point at which a condition first becomes true (or the Nth time, with RISE/FALL/CROSS).",
  at: "Evaluate at this x-axis value.",
  td: "Ignore events before this delay.",
  rise: "Count rising crossings and use the Nth (or LAST).",
  fall: "Count falling crossings and use the Nth (or LAST).",
  cross: "Count crossings in either direction and use the Nth (or LAST).",
  last: "Use the last matching crossing.",
  avg: "Average of an expression over the measurement interval.",
  max: "Largest value over the interval.",
  min: "Smallest value over the interval.",
  pp: "Peak-to-peak value over the interval.",
  rms: "Root-mean-square over the interval.",
  integ: "Integral over the interval.",
  trig: "Start event of an interval, given as a condition.",
  targ: "End event of an interval, given as a condition.",
  val: "The threshold value for a TRIG or TARG condition.",
  from: "Start of the measurement interval on the x axis.",
  to: "End of the measurement interval on the x axis.",
  internal: "Also save device-internal nodes.",
  repeat: "Write the bias file again every time interval.",
  reset: "Plot time from zero rather than continuing from the saved time.",
  state: "Inside .machine outputs, the current state value.",
  "ako:": "Copy another model, then apply these parameter changes on top.",
  "params:": "Introduce the subcircuit's parameters and their default values.",
};

interface DialectOption {
  name: string;
  kind: "number" | "integer" | "flag" | "text";
  choices?: string[];
  default?: string;
  unit?: string;
  description: string;
}

export interface ModelParam {
  name: string;
  synonyms?: string[];
  default?: string;
  unit?: string;
  description: string;
}

interface DialectCard {
  letter: string;
  types: string[];
  levels: number[];
  family: string;
  params?: string;
}

interface DialectLetter {
  letter: string;
  kind: string;
  min_nodes: number;
  max_nodes?: number;
  model?: number;
  params?: EngineParamRow[];
}

interface DialectFunction {
  name: string;
  same_as?: string;
  host?: boolean;
}

interface DialectPrimitive {
  name: string;
  aliases: string[];
  params: string[];
  analog_pin?: number;
}

interface Dialect {
  options: DialectOption[];
  cards: DialectCard[];
  lists: Record<string, { params: ModelParam[]; flags?: string[] }>;
  letters: DialectLetter[];
  functions: DialectFunction[];
  primitives: DialectPrimitive[];
}

const DIALECT = dialect as unknown as Dialect;

export const OPTIONS: OptionInfo[] = DIALECT.options.map((o) => {
  const info: OptionInfo = { name: o.name, type: o.choices ? `enum[${o.choices.join(",")}]` : o.kind, description: o.description };
  if (o.default !== undefined) info.default = o.default;
  if (o.unit) info.unit = o.unit;
  return info;
});

const B = "behavioral";
const P = "param";
const W = "waveform";
const BPW: FunctionContext[] = [B, P, W];

function fn(name: string, signatures: string | string[], contexts: FunctionContext[], description: string): FunctionInfo {
  return { name, signatures: Array.isArray(signatures) ? signatures : [signatures], contexts, description };
}

// What the functions do and how they are called; the simulator's names say
// which there are.
const FUNCTION_HELP: FunctionInfo[] = [
  fn("abs", "abs(x)", BPW, "Absolute value."),
  fn("absdelay", "absdelay(x,t[,tmax])", [B], "The input delayed by a fixed time t. tmax bounds the delay if t varies."),
  fn("acos", "acos(x)", BPW, "Inverse cosine, in radians."),
  fn("acosh", "acosh(x)", BPW, "Inverse hyperbolic cosine."),
  fn("arccos", "arccos(x)", BPW, "Same as acos."),
  fn("arcsin", "arcsin(x)", BPW, "Same as asin."),
  fn("arctan", "arctan(x)", BPW, "Same as atan."),
  fn("asin", "asin(x)", BPW, "Inverse sine, in radians."),
  fn("asinh", "asinh(x)", BPW, "Inverse hyperbolic sine."),
  fn("atan", "atan(x)", BPW, "Inverse tangent, in radians."),
  fn("atan2", "atan2(y,x)", BPW, "Angle of the point (x, y) in radians, using both signs to pick the quadrant."),
  fn("atanh", "atanh(x)", BPW, "Inverse hyperbolic tangent."),
  fn("buf", "buf(x)", BPW, "Logic buffer: 1 if the argument is above 0.5, else 0."),
  fn("cbrt", "cbrt(x)", [B, P], "Cube root."),
  fn("ceil", "ceil(x)", BPW, "Round up to the next integer."),
  fn("conj", "conj(x)", ["meas", "waveform_complex"], "Complex conjugate."),
  fn("cos", "cos(x)", BPW, "Cosine of an angle in radians."),
  fn("cosh", "cosh(x)", BPW, "Hyperbolic cosine."),
  fn("d", "d()", [W], "Derivative of a waveform with respect to the x axis."),
  fn("db", "db(x)", ["meas", W], "Magnitude in decibels, 20*log10(|x|)."),
  fn("ddt", "ddt(x)", [B], "Time derivative of the argument."),
  fn("delay", "delay(x,t[,tmax])", [B], "The input delayed by time t. tmax bounds the delay if t varies."),
  fn("dnlim", "dnlim(x,A,Δ)", [B], "Smoothly limits x from below at A, with a transition width set by the third argument."),
  fn("exp", "exp(x)", BPW, "e raised to the argument."),
  fn("fabs", "fabs(x)", [P], "Absolute value (C-style name)."),
  fn("flat", "flat(x)", [P], "Random value uniformly spread between -x and +x. Useful for Monte Carlo runs."),
  fn("floor", "floor(x)", BPW, "Round down to the previous integer."),
  fn("gauss", "gauss(x)", [P], "Random value from a normal distribution with standard deviation x."),
  fn("hypot", "hypot(x,y)", BPW, "sqrt(x*x + y*y)."),
  fn("idt", "idt(x[,ic[,a]])", [B], "Time integral of x, with optional initial condition and reset."),
  fn("idtmod", "idtmod(x[,ic[,m[,o]]])", [B], "Time integral of x that wraps around modulo m, with optional offset."),
  fn("if", "if(x,y,z)", BPW, "Returns y when x is true (above 0.5), otherwise z."),
  fn("im", "im(x)", ["meas", "waveform_complex"], "Imaginary part of a complex value."),
  fn("int", "int(x)", BPW, "Integer part, rounding toward zero."),
  fn("inv", "inv(x)", BPW, "Logic inverter: 0 if the argument is above 0.5, else 1."),
  fn("limit", "limit(x,y,z)", BPW, "Clamp x to lie between y and z."),
  fn("ln", "ln(x)", BPW, "Natural logarithm."),
  fn("log", "log(x)", BPW, "Natural logarithm."),
  fn("log10", "log10(x)", BPW, "Base-10 logarithm."),
  fn("mag", "mag(x)", ["meas", "waveform_complex"], "Magnitude of a complex value."),
  fn("max", "max(x,y)", BPW, "The larger of two values."),
  fn("mc", "mc(x,y)", [P], "Monte Carlo value: x varied randomly by up to a relative tolerance y."),
  fn("min", "min(x,y)", BPW, "The smaller of two values."),
  fn("mod", "mod(x,y)", [B, P], "Remainder of x divided by y."),
  fn("noise", "noise()", [B], "Noise source term for behavioral expressions."),
  fn("ph", "ph(x)", ["meas", "waveform_complex"], "Phase of a complex value."),
  fn("pow", "pow(x,y)", BPW, "x raised to the power y, real part only."),
  fn("pwr", "pwr(x,y)", BPW, "|x| raised to the power y."),
  fn("pwrs", "pwrs(x,y)", BPW, "|x| raised to the power y, keeping the sign of x."),
  fn("rand", "rand(x)", BPW, "Repeatable pseudo-random value in [0, 1) that changes at each integer value of x."),
  fn("random", "random(x)", BPW, "Like rand, but blends smoothly between successive values."),
  fn("re", "re(x)", ["meas", "waveform_complex"], "Real part of a complex value."),
  fn("round", "round(x)", BPW, "Round to the nearest integer."),
  fn("sdt", "sdt(x[,ic[,assert]])", [B], "Time integral of x, with optional initial condition and reset."),
  fn("select", "select(x,a,b,c,d,...)", [P, "string_param"], "Picks one of the following values using x as the index."),
  fn("sgn", "sgn(x)", BPW, "Sign: -1, 0 or 1."),
  fn("sin", "sin(x)", BPW, "Sine of an angle in radians."),
  fn("sinh", "sinh(x)", BPW, "Hyperbolic sine."),
  fn("smallsig", "smallsig()", [B], "True during small-signal analyses, so an expression can behave differently there."),
  fn("sqrt", "sqrt(x)", BPW, "Square root."),
  fn("square", "square(x)", [B], "Square of the argument."),
  fn(
    "table",
    ['table(x, .include "<filename>")', "table(x,a,b,c,d,...)"],
    [B, P, "string_param", W],
    "Piecewise-linear lookup: interpolate x in a list of x,y pairs.",
  ),
  fn("tan", "tan(x)", BPW, "Tangent of an angle in radians."),
  fn("tanh", "tanh(x)", BPW, "Hyperbolic tangent."),
  fn("u", "u(x)", BPW, "Unit step: 1 if x is positive, else 0."),
  fn("uplim", "uplim(x,y,z)", [B], "Smoothly limits x from above at y, with a transition width set by the third argument."),
  fn("uramp", "uramp(x)", BPW, "Ramp: x if positive, else 0."),
  fn("white", "white(x)", [B, W], "Band-limited white noise that varies smoothly with x. Useful for noise injection in transient runs."),
  fn("xor", "xor(x,y)", [B, P], "Logic exclusive-or of two values, each true when above 0.5."),
];

const helpByName = new Map(FUNCTION_HELP.map((f) => [f.name, f]));

/** Every function the simulator accepts, in alphabetical order; a synonym without words of its own is told as the same as its first name. */
export const FUNCTIONS: FunctionInfo[] = DIALECT.functions
  .map((f): FunctionInfo => {
    const own = helpByName.get(f.name);
    if (own) return own;
    const first = f.same_as ? helpByName.get(f.same_as) : undefined;
    if (!first) return fn(f.name, `${f.name}(x)`, f.host ? [B] : BPW, "");
    const call = new RegExp(`^${first.name}\\(`);
    return { name: f.name, signatures: first.signatures.map((sig) => sig.replace(call, `${f.name}(`)), contexts: first.contexts, description: `Same as ${first.name}.` };
  })
  .sort((a, b) => (a.name < b.name ? -1 : a.name > b.name ? 1 : 0));

// Named instance parameters written "name|default|unit" (either part may be empty).
const TRIGGER = " [Trigger=<expression> [tripdv=<value>] [tripdt=<value>]]";
const PWL_FORM = "PWL [TIME_SCALE_FACTOR=<time_factor>] [VALUE_SCALE_FACTOR=<value_factor>] PwlSpec [ PwlSpec [ ... ] ]";

// The source waveforms each letter takes, in the reference's words.
const LETTER_WAVEFORMS: Record<string, { name: string; syntax: string }[]> = {
  I: [
    { name: "PULSE", syntax: "PULSE(I1 I2 Tdelay Trise Tfall Ton Tperiod Ncycles)" },
    { name: "SINE", syntax: "SINE(Ioffset Iamp Freq Td Theta Phi Ncycles)" },
    { name: "EXP", syntax: "EXP(I1 I2 Td1 Tau1 Td2 Tau2)" },
    { name: "SFFM", syntax: "SFFM(Ioff Iamp Fcar MDI Fsig)" },
    { name: "PWL", syntax: PWL_FORM },
    { name: "wavefile", syntax: "wavefile=<filename> [chan=<nnn>]" },
  ],
  V: [
    { name: "PULSE", syntax: "PULSE(V1 V2 Tdelay Trise Tfall Ton Tperiod Ncycles)" + TRIGGER + " [halfsine]" },
    { name: "SINE", syntax: "SINE(Voffset Vamp Freq Td Theta Phi Ncycles)" + TRIGGER },
    { name: "EXP", syntax: "EXP(V1 V2 Td1 Tau1 Td2 Tau2)" + TRIGGER },
    { name: "SFFM", syntax: "SFFM(Voff Vamp Fcar MDI Fsig)" + TRIGGER },
    { name: "PWL", syntax: PWL_FORM + TRIGGER },
    { name: "wavefile", syntax: "wavefile=<filename> [chan=<nnn>]" },
  ],
};

// An instance parameter row as the simulator's readers take it.
export interface EngineParamRow {
  name: string;
  synonyms?: string[];
  default?: string;
  unit?: string;
}

// What the page says of a row otherwise than the simulator: the spelling it
// shows (one of the row's names), its default in words, its unit.
type Wording = { name?: string; default?: string; unit?: string };
const SPELLING: Record<string, string> = {
  rser: "Rser", rpar: "Rpar", cpar: "Cpar", lser: "Lser", rlshunt: "RLshunt", laplace: "Laplace", trigger: "Trigger",
};
export const WORDING: Record<string, Record<string, Wording>> = {
  B: { v: { name: "V" }, i: { name: "I" }, r: { name: "R" }, p: { name: "P" } },
  C: { q: { name: "Q" } },
  E: { gain: { name: "value", unit: "V" } },
  F: { gain: { name: "value", unit: "A" } },
  G: { gain: { name: "value", unit: "A" } },
  H: { gain: { name: "value", unit: "V" } },
  I: { acmag: { name: "AC", default: "0", unit: "A" }, r: { name: "R" } },
  L: {
    rser: { default: "1m" }, flux: { name: "Flux" }, hc: { name: "Hc" }, br: { name: "Br" }, bs: { name: "Bs" }, lm: { name: "Lm" },
    lg: { name: "Lg" }, a: { name: "A" }, n: { name: "N" },
  },
  M: {
    l: { name: "L", default: "defl (100u)" }, w: { name: "W", default: "defw (100u)" }, ad: { name: "AD", default: "defad (0)" },
    as: { name: "AS", default: "defas (0)" }, pd: { name: "PD", default: "0" }, ps: { name: "PS", default: "0" },
    nrd: { name: "NRD", default: "1", unit: "squares" }, nrs: { name: "NRS", default: "1", unit: "squares" }, ic1: { name: "IC" },
  },
  T: { zo: { name: "Zo" }, td: { name: "Td" }, ic1: { name: "IC" } },
  U: { l: { name: "L" }, n: { name: "N" } },
  V: { acmag: { name: "AC", default: "0", unit: "V" } },
  "@": {
    pp0: { default: "1m (gain) / 10m (impedance)" }, tsettle: { default: "10/fend" },
    rpar: { default: "1m (gain) / 1T (impedance)" }, acmag: { unit: "A" },
  },
};

// Rows the simulator reads that the page does not offer, and why.
const VALUE_ITSELF = "the element's value, written bare after its nodes";
export const ROWS_NOT_OFFERED: Record<string, Record<string, string>> = {
  C: { c: VALUE_ITSELF },
  E: { value: "the same word as the gain's, which the page offers" },
  F: { value: "the same word as the gain's, which the page offers" },
  G: { value: "the same word as the gain's, which the page offers" },
  H: { value: "the same word as the gain's, which the page offers" },
  I: { dc: VALUE_ITSELF },
  K: Object.fromEntries(
    ["l", "m", "temp", "tc", "rser", "rpar", "cpar", "ic", "ipk", "irms"].map((n) => [n, "a coupling's inductors take it, not the coupling"]),
  ),
  L: { l: VALUE_ITSELF, k: "a coupling's coefficient, written on its K line" },
  M: Object.fromEntries(["ic2", "ic3", "icvds", "icvgs", "icvbs"].map((n) => [n, "read from the IC=vds,vgs,vbs list the page offers as IC"])),
  R: {
    r: VALUE_ITSELF,
    ...Object.fromEntries(
      ["v", "i", "p", "value", "table", "laplace", "tripdv", "tripdt", "rpar", "vprx", "ic", "window", "nfft"].map((n) => [
        n,
        "a behavioural source's row, which a resistor takes only as a behavioural one (R=<expression>)",
      ]),
    ),
  },
  T: Object.fromEntries(["ic2", "ic3", "ic4"].map((n) => [n, "read from the IC=v1,i1,v2,i2 list the page offers as IC"])),
  V: { dc: VALUE_ITSELF },
};

// Names the page offers that no row of the simulator holds: read as text
// (a file, a node's name), or taken and ignored with a warning (the Laplace
// form's tolerance has no effect here, and a JFET takes no initial
// condition).
export const PAGE_ONLY_ROWS: Record<string, { param: InstanceParam; why: string }[]> = {
  B: [{ param: { name: "mtol", named: true }, why: "ignored with a warning" }],
  E: [{ param: { name: "mtol", named: true }, why: "ignored with a warning" }],
  G: [{ param: { name: "mtol", named: true }, why: "ignored with a warning" }],
  I: [{ param: { name: "wavefile", named: true }, why: "read as a file name" }],
  J: [{ param: { name: "IC", named: true, unit: "V" }, why: "ignored with a warning" }],
  V: [{ param: { name: "wavefile", named: true }, why: "read as a file name" }],
  "@": [
    { param: { name: "refnode", named: true, default: "0" }, why: "read as a node's name" },
    { param: { name: "intnode", named: true }, why: "read as a node's name" },
  ],
};

// The page spells ohms in lower case; a row several letters share that
// gives one unit for each ("V or A") is shown with no unit unless the
// letter's wording names one.
function pageUnit(unit: string | undefined): string | undefined {
  if (!unit || unit.includes(" or ")) return undefined;
  return unit === "Ohm" ? "ohm" : unit;
}

// The page's parameters of a letter: the simulator's rows in their order,
// in the page's words, without the rows not offered, then the page's own.
export function letterParams(letter: string, rows: EngineParamRow[]): InstanceParam[] {
  const words = WORDING[letter] ?? {};
  const out: InstanceParam[] = [];
  for (const r of rows) {
    if (ROWS_NOT_OFFERED[letter]?.[r.name]) continue;
    const w = words[r.name] ?? {};
    const p: InstanceParam = { name: w.name ?? SPELLING[r.name] ?? r.name, named: true };
    const def = w.default ?? r.default;
    if (def !== undefined) p.default = def;
    const unit = w.unit ?? pageUnit(r.unit);
    if (unit) p.unit = unit;
    out.push(p);
  }
  for (const extra of PAGE_ONLY_ROWS[letter] ?? []) out.push(extra.param);
  return out;
}

export const ELEMENT_KINDS: ElementKind[] = DIALECT.letters.map((l) => {
  const k: ElementKind = { letter: l.letter, kind: l.kind, minNodes: l.min_nodes, params: letterParams(l.letter, l.params ?? []) };
  if (l.max_nodes !== undefined) k.maxNodes = l.max_nodes;
  const waveforms = LETTER_WAVEFORMS[l.letter];
  if (waveforms) k.waveforms = waveforms;
  return k;
});


export const WAVEFORM_HELP: Record<string, string> = {
  PULSE: "Trapezoidal pulse train between two levels, with delay, edge times, on time and period. Omit the cycle count to repeat forever.",
  SINE: "Sine wave with offset, amplitude and frequency, plus optional delay, exponential damping, phase and cycle count.",
  EXP: "Exponential rise toward a second value, then an exponential return, each with its own delay and time constant.",
  SFFM: "Single-frequency FM: a carrier whose phase is modulated by a sine at the signal frequency.",
  PWL: "Piecewise-linear waveform through a list of (time, value) points. Points can repeat or be loaded from a file.",
  WAVEFILE: "Drive the source from a .wav file, choosing the channel. Full scale maps to plus or minus one volt or amp.",
};

// What the model types are, in words; the simulator's schema gives their
// letters and levels. A type missing here is still offered, without words.
const TYPE_HELP: Record<string, string> = {
  CAP: "Capacitor model card.",
  CSW: "Current-controlled switch.",
  D: "Junction diode, or an idealised piecewise-linear diode when on-resistance style parameters are given.",
  CPL: "Coupled lossy transmission lines.",
  LTRA: "Lossy transmission line.",
  NIGBT: "N-channel IGBT. PIGBT is the P-channel version.",
  NJF: "N-channel JFET. PJF is the P-channel version.",
  NMF: "N-channel MESFET. PMF is the P-channel version.",
  NMOS: "N-channel MOSFET. PMOS is the P-channel version. LEVEL picks the model equations.",
  NPN: "NPN bipolar transistor. PNP is the opposite polarity, LNPN and LPNP the lateral ones. LEVEL picks Gummel-Poon or newer models.",
  RES: "Resistor model card.",
  SW: "Voltage-controlled switch with threshold and hysteresis.",
  TXL: "Lossy transmission line given per unit length.",
  URC: "Uniform distributed RC line.",
  VDMOS: "Vertical power MOSFET with body diode and nonlinear capacitances.",
};

// Types no model card of the simulator holds: blocks and elements whose
// parameters are written on the instance line.
const INSTANCE_TYPES: ModelType[] = [
  {
    type: "A-DEVICE",
    aliases: [],
    letters: ["A"],
    modelCard: false,
    levels: ["gates/schmitt/dflop/varistor/modulate", "OTA"],
    description: "Built-in behavioral blocks such as gates, flip-flops, Schmitt triggers and OTAs. They take parameters on the instance line.",
  },
  { type: "CORE", aliases: [], letters: ["L"], modelCard: false, levels: [], description: "Nonlinear magnetic core described by parameters on the inductor line." },
  { type: "TLINE", aliases: [], letters: ["T"], modelCard: false, levels: [], description: "Ideal lossless transmission line." },
];

// One record per set of types the simulator's cards share (NMOS and PMOS
// at every level are one record), levels in ascending order; "other" when
// a card of the types takes the levels no other card names.
function cardTypes(): ModelType[] {
  const byKey = new Map<string, { types: string[]; letters: Set<string>; levels: Set<number>; rest: boolean }>();
  for (const c of DIALECT.cards) {
    if (!c.params) continue;
    const key = c.types.join(" ");
    const r = byKey.get(key) ?? { types: c.types.map((t) => t.toUpperCase()), letters: new Set<string>(), levels: new Set<number>(), rest: false };
    r.letters.add(c.letter);
    for (const l of c.levels) r.levels.add(l);
    if (!c.levels.length) r.rest = true;
    byKey.set(key, r);
  }
  return [...byKey.values()].map((r) => {
    const levels = [...r.levels].sort((a, b) => a - b).map(String);
    if (levels.length && r.rest) levels.push("other");
    const [type, ...aliases] = r.types;
    return { type, aliases, letters: [...r.letters], modelCard: true, levels, description: TYPE_HELP[type] ?? "" };
  });
}

export const MODEL_TYPES: ModelType[] = [...INSTANCE_TYPES, ...cardTypes()].sort((a, b) => (a.type < b.type ? -1 : a.type > b.type ? 1 : 0));

// Rounded as the simulator reads a level: half away from zero, NaN as 0.
function roundLevel(level: number): number {
  return Number.isNaN(level) ? 0 : Math.sign(level) * Math.round(Math.abs(level));
}

/**
 * The card a `.model` of this type selects at this level (1 when none is given), as the simulator picks it:
 * "refused" when the type's cards hold no such level, undefined when no card takes the type.
 */
export function routeCard(type: string, level?: number): DialectCard | "refused" | undefined {
  const t = type.toLowerCase();
  const lv = level === undefined ? 1 : roundLevel(level);
  let rest: DialectCard | undefined;
  let any = false;
  for (const c of DIALECT.cards) {
    if (!c.types.includes(t)) continue;
    any = true;
    if (!c.levels.length) rest ??= c;
    else if (c.levels.includes(lv)) return c;
  }
  return rest ?? (any ? "refused" : undefined);
}

function cardFor(type: string, level?: number): DialectCard | undefined {
  const c = routeCard(type, level);
  return c === "refused" ? undefined : c;
}

const byListName = new Map<string, Map<string, ModelParam>>();
function paramIndex(list: string): Map<string, ModelParam> {
  let index = byListName.get(list);
  if (!index) {
    index = new Map();
    for (const p of DIALECT.lists[list]?.params ?? []) for (const n of [p.name, ...(p.synonyms ?? [])]) index.set(n, p);
    byListName.set(list, index);
  }
  return index;
}

/** The parameters a `.model` card of this type and level accepts; none for a type without a card. */
export function modelParams(type: string, level?: number): ModelParam[] {
  const list = cardFor(type, level)?.params;
  return list ? (DIALECT.lists[list]?.params ?? []) : [];
}

/** The words a card of this type and level may give bare, without a value. */
export function modelFlags(type: string, level?: number): string[] {
  const list = cardFor(type, level)?.params;
  return list ? (DIALECT.lists[list]?.flags ?? []) : [];
}

/** A parameter of the card by its name or a synonym (any case). */
export function findModelParam(type: string, level: number | undefined, name: string): ModelParam | undefined {
  const list = cardFor(type, level)?.params;
  return list ? paramIndex(list).get(name.toLowerCase()) : undefined;
}

/** Tokens before the model name on element lines that name a model or subcircuit. */
export const ELEMENT_MODEL_POSITION: Record<string, number> = Object.fromEntries(
  DIALECT.letters.filter((l) => l.model).map((l) => [l.letter, l.model as number]),
);

const GATES = "Any number of inputs; a bus pin adds all its bits.";

// How each digital primitive's pins are written and what it does; the
// simulator's primitives say which there are, their other names, their own
// parameters and their analog pin.
const PRIMITIVE_WORDS: Record<string, { pins: string; text: string }> = {
  buf: { pins: "y a", text: "Buffer: y = a." },
  inv: { pins: "y a", text: "Inverter: y = not a." },
  and: { pins: "y a b ...", text: "AND gate. " + GATES },
  nand: { pins: "y a b ...", text: "NAND gate. " + GATES },
  or: { pins: "y a b ...", text: "OR gate. " + GATES },
  nor: { pins: "y a b ...", text: "NOR gate. " + GATES },
  xor: { pins: "y a b ...", text: "XOR gate (odd parity). " + GATES },
  xnor: { pins: "y a b ...", text: "XNOR gate (even parity). " + GATES },
  tbuf: { pins: "y a en", text: "Tri-state buffer: y = a while en = 1, Z while en = 0, X while en is X." },
  mux: { pins: "y[w] sel[k] d0[w] ... d(2^k-1)[w]", text: "Multiplexer: y = d[sel]. With an unknown select, a bit is known only where every data word agrees." },
  dff: { pins: "q qb d clk [rst] [set]", text: "Rising-edge D flip-flop with optional asynchronous, active-high reset and set." },
  tff: { pins: "q qb t clk [rst] [set]", text: "Toggle flip-flop: q toggles on a rising clk edge while t = 1." },
  jkff: { pins: "q qb j k clk [rst] [set]", text: "Rising-edge JK flip-flop." },
  dlatch: { pins: "q qb d en [rst] [set]", text: "D latch, transparent while en = 1." },
  counter: { pins: "q[w] clk [rst] [en] [up]", text: "Binary counter of rising clk edges, modulo `modulus` (default 2^w); counts down while up = 0." },
  shift: { pins: "q[w] clk d [rst]", text: "Shift register: on a rising clk edge bit 0 takes d and bit i takes bit i-1." },
  cmp: { pins: "y a[w] b[w2]", text: "Unsigned magnitude comparator: y = (a op b)." },
  const: { pins: "y[w]", text: "Constant word: value=<integer>, value=x or value=z." },
  ram: { pins: "dout[w] addr[k] din[w] we clk", text: "RAM: writes din on the rising clk edge while we = 1, reads asynchronously; k <= 16." },
  rom: { pins: "dout[w] addr[k]", text: "ROM: data=w0,w1,... (decimal, 0x.., 0b..; commas or spaces, never `;`, which starts a comment)." },
  clock: { pins: "y", text: "Clock: low until `delay`, then high for duty*period at the start of each period." },
  a2d: { pins: "y node", text: "Analog to digital bridge: y goes to 1 when the node rises above vih and to 0 when it falls below vil. The crossing is located to ttol and posted at its interpolated time." },
  adc: { pins: "q[w] node [clk]", text: "ADC: quantizes the node voltage to (v - voffset)/vlsb, continuously (every code boundary located like a2d) or on the rising clk edge." },
  d2a: { pins: "node a", text: "Digital to analog bridge: drives the node to vol (0) or voh (1) behind rout, with trise/tfall ramps; X drives the midpoint, Z switches to rz." },
  dac: { pins: "node d[w]", text: "DAC: drives the node to voffset + code*vlsb behind rout (mid-scale if any bit is X or Z)." },
  block: { pins: "<pins in port order>", text: "User block (the `blocks` build feature): type=<block type>." },
};

/** Every primitive the simulator's .digital blocks accept, with the words for it (none where it has none yet). */
export const LOGIC_PRIMITIVES: LogicPrimitive[] = DIALECT.primitives.map((d) => {
  const words = PRIMITIVE_WORDS[d.name];
  const p: LogicPrimitive = { name: d.name, aliases: d.aliases, pins: words?.pins ?? "", params: d.params, text: words?.text ?? "" };
  if (d.analog_pin !== undefined) p.analogPin = d.analog_pin;
  return p;
});

/** The primitives the words above speak of, for the test that holds them to the simulator's. */
export const WORDED_PRIMITIVES: string[] = Object.keys(PRIMITIVE_WORDS);

export const LOGIC_PARAMS: { name: string; text: string }[] = [
  { name: "vol", text: "Output low level (d2a) and bottom of the adc/dac scale; default 0 V." },
  { name: "voh", text: "Output high level (d2a) and top of the adc/dac scale; default 1 V." },
  { name: "vth", text: "Input threshold (sets vil and vih); default (vol+voh)/2." },
  { name: "vil", text: "Input falls to 0 below this voltage (hysteresis)." },
  { name: "vih", text: "Input rises to 1 above this voltage (hysteresis)." },
  { name: "xband", text: "1: the band between vil and vih reads as X instead of holding." },
  { name: "rout", text: "Output resistance of d2a/dac; default 1 ohm." },
  { name: "rz", text: "Output resistance while the input is Z (tri-state); default 1 Gohm." },
  { name: "trise", text: "Output rise time (0: an ideal step); default 1 ns." },
  { name: "tfall", text: "Output fall time; default trise." },
  { name: "ttol", text: "How closely an input threshold crossing is located in time; default max(1 ns, Tstop*1e-6)." },
  { name: "vlsb", text: "adc/dac volts per code; default (voh-vol)/2^bits." },
  { name: "voffset", text: "adc/dac voltage of code 0; default vol." },
  { name: "signed", text: "1: two's complement codes." },
  { name: "tpd", text: "Propagation delay (both edges)." },
  { name: "tplh", text: "Propagation delay to 1." },
  { name: "tphl", text: "Propagation delay to 0." },
  { name: "model", text: "The logic model (`.model <name> logic`) this instance uses; default: a model called `default`." },
  { name: "ic", text: "Initial state (default 0; ic=x starts unknown)." },
  { name: "modulus", text: "Counter modulus (an integer, default 2^w)." },
  { name: "op", text: "Comparison: lt (default), le, eq, ne, gt, ge." },
  { name: "value", text: "The constant: an integer, x or z." },
  { name: "data", text: "Initial words: decimal, 0x.., 0b.., separated by commas or spaces." },
  { name: "period", text: "Clock period." },
  { name: "duty", text: "Clock duty cycle (0.5)." },
  { name: "delay", text: "Time the clock stays low before its first rising edge." },
  { name: "type", text: "The block type." },
];

// Indexes, built once.
const byCommand = new Map<string, DotCommand>();
for (const c of DOT_COMMANDS) for (const n of [c.name, ...c.aliases]) byCommand.set(n, c);
const byOption = new Map(OPTIONS.map((o) => [o.name, o]));
const byFunction = new Map(FUNCTIONS.map((f) => [f.name, f]));
const byLetter = new Map(ELEMENT_KINDS.map((k) => [k.letter, k]));
const byModelType = new Map<string, ModelType>();
for (const m of MODEL_TYPES) for (const n of [m.type, ...m.aliases]) byModelType.set(n, m);
const byPrimitive = new Map<string, LogicPrimitive>();
for (const p of LOGIC_PRIMITIVES) for (const n of [p.name, ...p.aliases]) byPrimitive.set(n, p);
const byLogicParam = new Map(LOGIC_PARAMS.map((p) => [p.name, p]));

export function findDotCommand(name: string): DotCommand | undefined {
  return byCommand.get(name);
}

/** An exact name or alias, else the one command that a prefix of at least 4 characters names. */
export function resolveDotCommand(text: string): DotCommand | undefined {
  const t = text.toLowerCase();
  const exact = byCommand.get(t);
  if (exact || t.length < 4) return exact;
  const hits = new Set<DotCommand>();
  for (const [n, c] of byCommand) if (n.startsWith(t)) hits.add(c);
  return hits.size === 1 ? [...hits][0] : undefined;
}

export const findOption = (name: string) => byOption.get(name);
export const findFunction = (name: string) => byFunction.get(name.toLowerCase());
export const findElementKind = (letter: string) => byLetter.get(letter);
export const findModelType = (name: string) => byModelType.get(name.toUpperCase());
export const findLogicPrimitive = (name: string) => byPrimitive.get(name.toLowerCase());
export const findLogicParam = (name: string) => byLogicParam.get(name.toLowerCase());

export const modelCardTypes: string[] = MODEL_TYPES.filter((m) => m.modelCard).flatMap((m) => [m.type, ...m.aliases]);

export function keywordHelp(command: string, keyword: string): string | undefined {
  const k = keyword.toLowerCase();
  return KEYWORD_HELP[`${command} ${k}`] ?? KEYWORD_HELP[k];
}

/** The allowed words of an `enum[...]` option type, or null. */
export function enumWords(type: string): string[] | null {
  const m = /^enum\[(.*)\]$/.exec(type);
  return m ? m[1].split(",") : null;
}

// Words the simulator reads that have no entry here (other spellings, blocks
// and output commands it passes over): a schematic using them is not warned.
export const ENGINE_ONLY_COMMANDS = new Set([".params", ".function", ".fourier", ".opts", ".digital", ".enddigital", ".endmach", ".plot", ".print", ".width", ".probe", ".timedomain"]);

/** What the schematic's live diagnostics need to know of the language: commands, options and model types. */
export function diagnosticReference(): { resolveDotCommand(word: string): boolean; dotCommandNames: string[]; optionNames: string[]; modelTypes: string[] } {
  return {
    resolveDotCommand: (word) => resolveDotCommand(word) !== undefined || ENGINE_ONLY_COMMANDS.has(word.toLowerCase()),
    dotCommandNames: DOT_COMMANDS.map((c) => c.name),
    optionNames: OPTIONS.map((o) => o.name),
    modelTypes: MODEL_TYPES.flatMap((m) => [m.type, ...m.aliases]),
  };
}
