// Messages written by the program's own encoder (the velmora-wave-fixture
// step of the C++ tests); skipped when that step has not run.
import { existsSync, readFileSync } from "node:fs";
import { join, resolve } from "node:path";
import { describe, expect, it } from "vitest";
import { attachLoader, readWaveMessage } from "../host/waveMessage";

const dir = resolve(process.env.VELMORA_WAVE_FIXTURES ?? join(process.cwd(), "..", "build", "ui-fixtures", "wave"));
const present = existsSync(join(dir, "tran.oswv"));

function bytes(name: string): Uint8Array {
  const b = readFileSync(join(dir, name));
  // A fresh, aligned buffer, as a fetch reply is.
  const out = new Uint8Array(new ArrayBuffer(b.length));
  out.set(b);
  return out;
}

interface Expect {
  title: string;
  runs: { params: [string, number][]; re: number[][]; im: number[][] }[];
}
const expected = (name: string): Expect => JSON.parse(readFileSync(join(dir, `${name}.expect.json`), "utf8"));

describe.skipIf(!present)("messages from the program's encoder", () => {
  it.each([
    ["tran", 4],
    ["ac", 0],
  ])("reads %s whole (12 + H ≡ %i mod 8)", (name, remainder) => {
    const b = bytes(`${name}.oswv`);
    const h = new DataView(b.buffer).getUint32(8, true);
    expect((12 + h) % 8).toBe(remainder);
    const ds = readWaveMessage(b, `/x/${name}.raw`);
    const want = expected(name);
    expect(ds.title).toBe(want.title);
    expect(ds.runs.map((r) => r.params)).toEqual(want.runs.map((r) => r.params));
    ds.runs.forEach((run, i) => {
      expect(run.re.map((c) => Array.from(c))).toEqual(want.runs[i].re);
      if (ds.complex) expect(run.im!.map((c) => Array.from(c))).toEqual(want.runs[i].im);
    });
  });

  it.each(["tran", "ac"])("reads %s lazily, its columns fetched one by one", async (name) => {
    const ds = readWaveMessage(bytes(`${name}.lazy.oswv`), `/x/${name}.raw`);
    expect(ds.lazy).toBeDefined();
    attachLoader(ds, async (_path, index) => bytes(`${name}.col${index}.bin`));
    await ds.lazy!.load(ds.variables.map((_, i) => i));
    const want = expected(name);
    ds.runs.forEach((run, i) => {
      expect(run.re.map((c) => Array.from(c))).toEqual(want.runs[i].re);
      if (ds.complex) expect(run.im!.slice(1).map((c) => Array.from(c))).toEqual(want.runs[i].im.slice(1));
    });
  });
});
