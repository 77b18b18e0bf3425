// The text side of the "Help me Edit" composers: which kind of statement a
// line holds, and the lines the .meas, .include/.lib and .param/.ic/.options
// composers write.

export type StatementKind = "analysis" | "include" | "step" | "meas" | "statement";

const KIND_HEADS: [StatementKind, string[]][] = [
  ["analysis", [".tran", ".ac", ".dc", ".op", ".noise", ".tf"]],
  ["include", [".inc", ".include", ".lib"]],
  ["step", [".step"]],
  ["meas", [".meas", ".measure"]],
  ["statement", [".param", ".params", ".ic", ".nodeset", ".option", ".options", ".temp", ".func", ".global", ".save"]],
];

/** The kind of a statement by its first word, or null. */
export function statementKind(text: string): StatementKind | null {
  const head = text.trim().split(/\s+/)[0]?.toLowerCase() ?? "";
  for (const [kind, heads] of KIND_HEADS) if (heads.includes(head)) return kind;
  return null;
}

// ---- .meas ----

export const MEAS_ANALYSES = ["TRAN", "AC", "DC", "OP", "NOISE", "TF"];
export const MEAS_KINDS = ["FIND", "AVG", "RMS", "MAX", "MIN", "PP", "INTEG", "DERIV", "TRIG/TARG", "PARAM"];

export interface MeasRecord {
  analysis: string;
  name: string;
  kind: string;
  expr: string;
  at: string;
  when: string;
  from: string;
  to: string;
  trig: string;
  targ: string;
}

export function formatMeas(r: MeasRecord): string {
  const parts = [".meas"];
  if (r.analysis) parts.push(r.analysis);
  parts.push(r.name.trim() || "result");
  const expr = r.expr.trim();
  const when = r.when.trim();
  const at = r.at.trim();
  switch (r.kind) {
    case "FIND":
    case "DERIV":
      parts.push(r.kind, expr || "V(out)");
      if (when) parts.push("WHEN", when);
      else if (at || r.kind === "DERIV") parts.push(`AT=${at || "0"}`);
      break;
    case "PARAM":
      parts.push("PARAM", expr || "0");
      break;
    case "TRIG/TARG":
      parts.push("TRIG", r.trig.trim() || "V(in)=0.5 RISE=1", "TARG", r.targ.trim() || "V(out)=0.5 RISE=1");
      break;
    default:
      parts.push(r.kind, expr || "V(out)");
      if (r.from.trim()) parts.push(`FROM=${r.from.trim()}`);
      if (r.to.trim()) parts.push(`TO=${r.to.trim()}`);
  }
  return parts.join(" ");
}

function defaults(): MeasRecord {
  return { analysis: "TRAN", name: "result", kind: "MAX", expr: "V(out)", at: "", when: "", from: "", to: "", trig: "", targ: "" };
}

export function parseMeas(text: string): MeasRecord {
  const r = defaults();
  const words = text.trim().split(/\s+/);
  if (!/^\.meas(ure)?$/i.test(words[0] ?? "")) return r;
  let i = 1;
  if (MEAS_ANALYSES.includes((words[1] ?? "").toUpperCase())) {
    r.analysis = words[1].toUpperCase();
    i = 2;
  } else r.analysis = "";
  r.name = words[i] ?? "result";
  i++;
  const body = words.slice(i).join(" ");
  const first = (words[i] ?? "").toUpperCase();
  if (first === "TRIG") {
    r.kind = "TRIG/TARG";
    const rest = body.slice(4).trim();
    const m = /\bTARG\b/i.exec(rest);
    r.trig = (m ? rest.slice(0, m.index) : rest).trim();
    r.targ = m ? rest.slice(m.index + 4).trim() : "";
    r.expr = "";
    return r;
  }
  if (!MEAS_KINDS.includes(first)) return r;
  r.kind = first;
  let rest = body.slice(first.length);
  const w = /\bWHEN\b/i.exec(rest);
  if (w) {
    r.when = rest.slice(w.index + 4).trim();
    rest = rest.slice(0, w.index);
  }
  for (const key of ["at", "from", "to"] as const) {
    const m = new RegExp(`\\b${key}\\s*=\\s*(\\S+)`, "i").exec(rest);
    if (m) {
      r[key] = m[1];
      rest = rest.slice(0, m.index) + rest.slice(m.index + m[0].length);
    }
  }
  r.expr = rest.trim();
  return r;
}

function normalise(text: string): string {
  return text
    .trim()
    .replace(/^\.measure\b/i, ".meas")
    .replace(/\s*=\s*/g, "=")
    .replace(/\s+/g, " ")
    .toLowerCase();
}

/** Whether the composer can show the statement without losing anything of it. */
export function measRoundTrips(text: string): boolean {
  return normalise(text) === normalise(formatMeas(parseMeas(text)));
}

// ---- .include / .lib ----

export interface IncludeForm {
  lib: boolean;
  file: string;
  section: string;
}

export function parseIncludeForm(text: string | null): IncludeForm {
  const m = /^\s*(\.inc|\.include|\.lib)\b\s*(?:"([^"]*)"|(\S+))?\s*(\S+)?/i.exec(text ?? "");
  if (!m) return { lib: false, file: "", section: "" };
  return { lib: m[1].toLowerCase() === ".lib", file: m[2] ?? m[3] ?? "", section: m[4] ?? "" };
}

export function includeLine(form: IncludeForm): string {
  const raw = form.file.trim() || "models.lib";
  const file = /\s/.test(raw) ? `"${raw}"` : raw;
  if (form.lib) return `.lib ${file}` + (form.section.trim() ? ` ${form.section.trim()}` : "");
  return `.include ${file}`;
}

/** A chosen file as the line writes it: bare when it lies in the netlist's folder. */
export function includeFileName(chosen: string, netlistPath: string | null): string {
  if (!netlistPath) return chosen;
  const dir = netlistPath.replace(/[\\/][^\\/]*$/, "");
  const cdir = chosen.replace(/[\\/][^\\/]*$/, "");
  return dir && cdir === dir ? chosen.slice(cdir.length + 1) : chosen;
}

// ---- .param / .ic / .options and kin ----

export const STATEMENT_CHOICES: { directive: string; explanation: string; example: string }[] = [
  { directive: ".param", explanation: "Parameters usable in {braces} anywhere in the netlist.", example: "R=1k C=1u" },
  { directive: ".ic", explanation: "Initial node voltages (and inductor currents) for the transient analysis.", example: "V(out)=0 I(L1)=0" },
  { directive: ".nodeset", explanation: "Starting guesses for the DC operating point.", example: "V(out)=2.5" },
  { directive: ".options", explanation: "Simulator options.", example: "reltol=1e-4 plotwinsize=0" },
  { directive: ".temp", explanation: "Circuit temperatures (°C), one run each.", example: "27 85" },
  { directive: ".func", explanation: "A user-defined function.", example: "sq(x) {x*x}" },
  { directive: ".global", explanation: "Nodes shared by every subcircuit.", example: "vdd vss" },
  { directive: ".save", explanation: "Only save these traces.", example: "V(out) I(R1)" },
];

export function parseStatement(text: string): { directive: string; body: string } | null {
  const m = /^\s*(\S+)([\s\S]*)$/.exec(text);
  if (!m) return null;
  let directive = m[1].toLowerCase();
  if (directive === ".params") directive = ".param";
  if (directive === ".option") directive = ".options";
  if (!STATEMENT_CHOICES.some((c) => c.directive === directive)) return null;
  return { directive, body: m[2].trim() };
}

/** The composed line, or null while the contents are empty. */
export function statementLine(directive: string, contents: string): string | null {
  const body = contents.trim();
  return body ? `${directive} ${body}` : null;
}
