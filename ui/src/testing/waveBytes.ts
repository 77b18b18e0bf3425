// A small waveform message as the shell sends it: one point of time and V(out).
export function waveBytes(title: string, analysis = "tran"): Uint8Array {
  const json = new TextEncoder().encode(
    JSON.stringify({ title, analysis, complex: false, variables: [{ name: "time", kind: "time" }, { name: "V(out)", kind: "voltage" }], runs: [{ params: [], points: 1 }], meta: [] }),
  );
  const start = (12 + json.length + 7) & ~7;
  const buf = new Uint8Array(start + 16);
  buf.set(new TextEncoder().encode("OSWV"));
  new DataView(buf.buffer).setUint32(4, 1, true);
  new DataView(buf.buffer).setUint32(8, json.length, true);
  buf.set(json, 12);
  return buf;
}

/** A live message of a watch: per run its new points, the columns given (the axis first), values column after column. */
export function liveBytes(variables: string[], columns: number[], runs: { start: number; points: number; values: number[] }[], fill = false): Uint8Array {
  const header = {
    analysis: "tran",
    complex: false,
    variables: variables.map((name, i) => ({ name, kind: i ? "voltage" : "time" })),
    runs: runs.map((r) => ({ params: [], start: r.start, points: r.points })),
    columns,
    ...(fill ? { fill: true } : {}),
  };
  const json = new TextEncoder().encode(JSON.stringify(header));
  const start = (12 + json.length + 7) & ~7;
  const values = runs.flatMap((r) => r.values);
  const buf = new Uint8Array(start + 8 * values.length);
  const view = new DataView(buf.buffer);
  buf.set(new TextEncoder().encode("OSWV"));
  view.setUint32(4, 1, true);
  view.setUint32(8, json.length, true);
  buf.set(json, 12);
  values.forEach((v, i) => view.setFloat64(start + 8 * i, v, true));
  return buf;
}
