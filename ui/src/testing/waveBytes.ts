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
