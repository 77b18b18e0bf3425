import { describe, expect, it } from "vitest";
import { classifyDigital, formatDigital, nearestEdge, nextEdge, preferDigital, sliceDigital } from "../wave/digital";
import { CHANGED_SINCE_HEADER, COLUMN_PIECE, LiveAccumulator, attachLoader, readLiveMessage, readWaveMessage, type DigitalTrace, type WaveDataset } from "./waveMessage";

/** Lays a message out the way the shell's encoder does. */
export function encode(header: object | string, samples: number[], opts: { magic?: string; version?: number; h?: number; cut?: number } = {}): Uint8Array {
  const text = new TextEncoder().encode(typeof header === "string" ? header : JSON.stringify(header));
  const start = (12 + text.length + 7) & ~7;
  const buf = new ArrayBuffer(start + samples.length * 8);
  const bytes = new Uint8Array(buf);
  bytes.set(new TextEncoder().encode(opts.magic ?? "OSWV"));
  const view = new DataView(buf);
  view.setUint32(4, opts.version ?? 1, true);
  view.setUint32(8, opts.h ?? text.length, true);
  bytes.set(text, 12);
  samples.forEach((v, i) => view.setFloat64(start + i * 8, v, true));
  return opts.cut !== undefined ? bytes.subarray(0, opts.cut) : bytes;
}

const vars = [
  { name: "time", kind: "time" },
  { name: "V(out)", kind: "voltage" },
];

describe("waveform messages", () => {
  it("reads the full form in place, with samples after the padding", () => {
    for (const title of ["", "x", "abcd", "abcdefgh"]) {
      const header = { title, analysis: "tran", complex: false, variables: vars, runs: [{ params: [["R", 1000]], points: 2 }], meta: [["Flags", "real forward"]] };
      const bytes = encode(header, [0, 1, 5, 6]);
      const ds = readWaveMessage(bytes, "/a.raw");
      expect(ds.title).toBe(title);
      expect(Array.from(ds.runs[0].re[0])).toEqual([0, 1]);
      expect(Array.from(ds.runs[0].re[1])).toEqual([5, 6]);
      expect(ds.runs[0].re[1].buffer).toBe(bytes.buffer);
      expect(ds.runs[0].params).toEqual([["R", 1000]]);
      expect(ds.logX).toBe(false);
    }
  });

  it("puts a 13-byte header's samples at offset 32", () => {
    const h = '{"runs":[  ]}';
    expect(h.length).toBe(13);
    const bytes = encode(h, []);
    expect(bytes.length).toBe(32);
    expect(readWaveMessage(bytes, "").runs).toEqual([]);
  });

  it("reads complex runs as re(x), im(x), re(y), im(y) and sets logX from Flags", () => {
    const header = { analysis: "ac", complex: true, variables: [{ name: "frequency", kind: "frequency" }, { name: "V(o)", kind: "voltage" }], runs: [{ points: 3 }], meta: [["Flags", "complex log"]] };
    const ds = readWaveMessage(encode(header, [1, 2, 3, 0, 0, 0, 4, 5, 6, 7, 8, 9]), "");
    expect(ds.logX).toBe(true);
    expect(Array.from(ds.runs[0].re[1])).toEqual([4, 5, 6]);
    expect(Array.from(ds.runs[0].im![1])).toEqual([7, 8, 9]);
    expect(Array.from(ds.runs[0].im![0])).toEqual([0, 0, 0]);
  });

  it("keeps the unit the engine sends with a variable, and none where it sends none", () => {
    const variables = [{ name: "time", kind: "time", unit: "s" }, { name: "temp", kind: "other", unit: "°C" }, { name: "g", kind: "other" }];
    const ds = readWaveMessage(encode({ analysis: "tran", complex: false, variables, runs: [{ points: 1 }] }, [0, 27, 1]), "");
    expect(ds.variables).toEqual(variables);
  });

  const good = { analysis: "tran", variables: vars, runs: [{ points: 2 }] };
  it.each([
    ["wrong magic", encode(good, [0, 1, 2, 3], { magic: "NOPE" }), "not a OSWV buffer"],
    ["version 2", encode(good, [0, 1, 2, 3], { version: 2 }), "unsupported OSWV version 2"],
    ["header past the end", encode(good, [0, 1, 2, 3], { h: 100000 }), "truncated"],
    ["truncated samples", encode(good, [0, 1, 2, 3], { cut: 40 }), "truncated"],
    ["points beyond the bytes", encode({ ...good, runs: [{ points: 3 }] }, [0, 1, 2, 3]), "truncated"],
    ["points short of the bytes", encode({ ...good, runs: [{ points: 1 }] }, [0, 1, 2, 3]), "16 bytes beyond"],
    ["negative points", encode({ ...good, runs: [{ points: -1 }] }, []), "bad point count"],
    ["a bad header", encode("{not json", []), "JSON"],
    ["a header that is a list", encode("[]", []), "not a JSON object"],
    ["eleven bytes", new Uint8Array(11), "not a OSWV buffer"],
  ])("refuses %s", (_name, bytes, message) => {
    expect(() => readWaveMessage(bytes, "")).toThrow(message);
  });

  it("carries the reader's warnings, bounded in count and length", () => {
    const header = { analysis: "tran", complex: false, variables: vars, runs: [{ points: 1 }], meta: [] };
    expect(readWaveMessage(encode(header, [0, 1]), "").warnings).toBeUndefined();
    const many = readWaveMessage(encode({ ...header, warnings: ["data has 1 complete points, header says 1000000000", ...Array(99).fill("w".repeat(9000))] }, [0, 1]), "").warnings!;
    expect(many[0]).toBe("data has 1 complete points, header says 1000000000");
    expect(many.length).toBe(50);
    expect(many[1].length).toBeLessThan(600);
  });

  it("survives large metadata, empty and tiny runs, many steps and odd samples", () => {
    const meta = Array.from({ length: 200000 }, (_, i) => ["k" + i, "v".repeat(40)]);
    expect(Object.keys(readWaveMessage(encode({ ...good, runs: [], meta }, []), "").meta).length).toBe(200000);
    const edge = readWaveMessage(encode({ ...good, runs: [{ points: 0 }, { points: 1 }] }, [0, NaN]), "");
    expect(edge.runs.map((r) => r.points)).toEqual([0, 1]);
    expect(Number.isNaN(edge.runs[1].re[1][0])).toBe(true);
    const steps = Array.from({ length: 10000 }, () => ({ points: 3 }));
    const many = readWaveMessage(encode({ ...good, runs: steps }, new Array(60000).fill(Infinity)), "");
    expect(many.runs.length).toBe(10000);
    expect(many.runs[9999].re[1][2]).toBe(Infinity);
  });

  it("reads the lazy form's axis and loads a column into every run once", async () => {
    const header = { analysis: "ac", complex: true, lazy: true, variables: [{ name: "frequency", kind: "frequency" }, { name: "V(o)", kind: "voltage" }], runs: [{ points: 2 }, { points: 1 }], meta: [] };
    const ds = readWaveMessage(encode(header, [1, 10, 1]), "/big.raw");
    expect(Array.from(ds.runs[1].re[0])).toEqual([1]);
    expect(ds.runs[0].re[1].length).toBe(0);
    let asked = 0;
    attachLoader(ds, async () => {
      asked++;
      return encode("{}", [5, 6, 7, 8, 9, 10]).subarray(16);
    });
    await Promise.all([ds.lazy!.load([1]), ds.lazy!.load([1])]);
    expect(asked).toBe(1);
    expect(ds.lazy!.requests).toBe(1);
    expect(Array.from(ds.runs[0].re[1])).toEqual([5, 6]);
    expect(Array.from(ds.runs[1].re[1])).toEqual([7]);
    expect(Array.from(ds.runs[1].im![1])).toEqual([10]);
  });

  it("remembers why a column's load failed, a later load reporting the same", async () => {
    const ds = readWaveMessage(encode({ lazy: true, variables: vars, runs: [{ points: 1 }] }, [0]), "/gone.raw");
    attachLoader(ds, async () => {
      throw new Error("the file is gone");
    });
    await expect(ds.lazy!.load([1])).rejects.toThrow("the file is gone");
    expect(ds.lazy!.failed?.get(1)).toBe("the file is gone");
    await expect(ds.lazy!.load([1])).rejects.toThrow("the file is gone");
    expect(ds.lazy!.requests).toBe(1);
  });

  it("reads a lazy file anew when it was rewritten, fetching the held columns again", async () => {
    const lazyVars = [...vars, { name: "V(b)", kind: "voltage" }];
    const open = (n: number) => readWaveMessage(encode({ lazy: true, variables: lazyVars, runs: [{ points: n }] }, Array.from({ length: n }, (_, i) => i)), "/c.raw");
    const ds = open(2);
    let size = 2;
    const asked: number[] = [];
    const col = (v: number) => Array.from({ length: size }, (_, i) => 10 * v + i);
    attachLoader(
      ds,
      async (_p, v) => {
        asked.push(v);
        return new Uint8Array(Float64Array.from(col(v)).buffer);
      },
      async () => open(size),
    );
    await ds.lazy!.load([1]);
    size = 3;
    await ds.lazy!.load([2]);
    expect(ds.runs[0].points).toBe(3);
    expect(Array.from(ds.runs[0].re[1])).toEqual([10, 11, 12]);
    expect(Array.from(ds.runs[0].re[2])).toEqual([20, 21, 22]);
    expect(ds.lazy!.generation).toBe(1);
    expect(asked.sort()).toEqual([1, 1, 2, 2]);
  });

  it("never mixes two runs of one length: a column refused as of another version reads the file anew", async () => {
    const lazyVars = [...vars, { name: "V(b)", kind: "voltage" }];
    let run = 1;
    const stampOf = (r: number) => ({ dev: "1", ino: "2", size: "3", mtime_ns: String(r) });
    const open = () => readWaveMessage(encode({ lazy: true, variables: lazyVars, runs: [{ points: 2 }], stamp: stampOf(run) }, [0, 1]), "/c.raw");
    const ds = open();
    expect(ds.stamp).toEqual(stampOf(1));
    const asked: string[] = [];
    attachLoader(
      ds,
      async (_p, v, _from, _count, stamp) => {
        asked.push(`${v}@${stamp?.mtime_ns}`);
        if (stamp?.mtime_ns !== String(run)) throw new Error(`/c.raw: ${CHANGED_SINCE_HEADER}; open it again`);
        return new Uint8Array(Float64Array.from([100 * run + v, 100 * run + v]).buffer);
      },
      async () => open(),
    );
    await ds.lazy!.load([1]);
    // Another run of the same length replaces the file.
    run = 2;
    await ds.lazy!.load([2]);
    expect([ds.runs[0].re[1][0], ds.runs[0].re[2][0]]).toEqual([201, 202]);
    expect([ds.lazy!.generation, ds.stamp]).toEqual([1, stampOf(2)]);
    expect(asked.sort()).toEqual(["1@1", "1@2", "2@1", "2@2"]);
  });

  it("takes a large file's axis and columns in pieces, runs split as the header says", async () => {
    const n = COLUMN_PIECE + 5;
    const ds = readWaveMessage(encode({ lazy: true, axis: false, variables: vars, runs: [{ points: n - 3 }, { points: 3 }] }, []), "/big.raw");
    expect(ds.lazy!.loaded.size).toBe(0);
    const asked: [number, number | undefined, number | undefined][] = [];
    attachLoader(ds, async (_p, v, from, count) => {
      asked.push([v, from, count]);
      return new Uint8Array(Float64Array.from({ length: count ?? n }, (_, i) => 1000 * v + (from ?? 0) + i).buffer);
    });
    await ds.lazy!.load([0, 1]);
    expect(asked.sort((a, b) => a[0] - b[0])).toEqual([[0, 0, COLUMN_PIECE], [0, COLUMN_PIECE, 5], [1, 0, COLUMN_PIECE], [1, COLUMN_PIECE, 5]]);
    expect(ds.runs[0].re[0].length).toBe(n - 3);
    expect(ds.runs[0].re[0][COLUMN_PIECE - 1]).toBe(COLUMN_PIECE - 1);
    expect(Array.from(ds.runs[1].re[1])).toEqual([1000 + n - 3, 1000 + n - 2, 1000 + n - 1]);
    expect([...ds.lazy!.loaded].sort()).toEqual([0, 1]);
  });

  it("takes the columns the header lists as singles as singles, whole or in pieces", async () => {
    const values = (v: number, from: number, count: number) => Float32Array.from({ length: count }, (_, i) => 0.1 * (1000 * v + from + i));
    for (const n of [3, COLUMN_PIECE + 5]) {
      const ds = readWaveMessage(encode({ lazy: true, axis: false, singles: [1], variables: vars, runs: [{ points: n }] }, []), "/s.raw");
      attachLoader(ds, async (_p, v, from, count) => {
        const at = from ?? 0;
        const k = count ?? n;
        return new Uint8Array(v === 1 ? values(v, at, k).buffer : Float64Array.from({ length: k }, (_, i) => at + i).buffer);
      });
      await ds.lazy!.load([0, 1]);
      const col = ds.runs[0].re[1];
      expect(col).toBeInstanceOf(Float32Array);
      expect(col).toEqual(values(1, 0, n));
      expect(ds.runs[0].re[0]).toBeInstanceOf(Float64Array);
      expect(ds.runs[0].re[0][n - 1]).toBe(n - 1);
    }
    expect(() => readWaveMessage(encode({ lazy: true, singles: [0], variables: vars, runs: [{ points: 1 }] }, [0]), "/s.raw")).toThrow("waveform header has a bad single column: 0");
    expect(() => readWaveMessage(encode({ lazy: true, singles: [2], variables: vars, runs: [{ points: 1 }] }, [0]), "/s.raw")).toThrow("bad single column: 2");
  });

  it("fails a piece that does not fit", async () => {
    const n = COLUMN_PIECE + 1;
    const ds = readWaveMessage(encode({ lazy: true, axis: false, variables: vars, runs: [{ points: n }] }, []), "/big.raw");
    attachLoader(ds, async () => new Uint8Array(8));
    await expect(ds.lazy!.load([1])).rejects.toThrow(`column 1 has 8 bytes at point 0, expected ${8 * COLUMN_PIECE}`);
  });

  it("keeps a failed column load as the answer of later loads", async () => {
    const ds = readWaveMessage(encode({ lazy: true, variables: vars, runs: [{ points: 1 }] }, [0]), "/b.raw");
    let asked = 0;
    attachLoader(ds, async () => {
      asked++;
      throw new Error("gone");
    });
    await expect(ds.lazy!.load([1])).rejects.toThrow("gone");
    await expect(ds.lazy!.load([1])).rejects.toThrow("gone");
    expect(asked).toBe(1);
  });
});

function live(runs: { start: number; points: number; values: number[] }[], variables = vars, columns?: number[]) {
  const header = { analysis: "tran", complex: false, variables, runs: runs.map((r) => ({ params: [], start: r.start, points: r.points })), ...(columns ? { columns } : {}) };
  return readLiveMessage(encode(header, runs.flatMap((r) => r.values), { magic: "XXXX", version: 9 }));
}

describe("live accumulation", () => {
  it("appends pieces into the same data as the whole", () => {
    const n = 3000;
    const t = Array.from({ length: n }, (_, i) => i);
    const v = t.map((i) => Math.sin(i));
    const acc = new LiveAccumulator("/d.asc");
    for (let at = 0; at < n; at += 700) {
      const e = Math.min(n, at + 700);
      expect(acc.add(live([{ start: at, points: e - at, values: [...t.slice(at, e), ...v.slice(at, e)] }]))).toBe(true);
    }
    const whole = acc.dataset()!;
    expect(Array.from(whole.runs[0].re[1])).toEqual(v);
    expect(acc.have).toEqual([n]);
  });

  it("ignores increments that don't continue a run, and keeps runs apart", () => {
    const acc = new LiveAccumulator("/d.asc");
    acc.add(live([{ start: 0, points: 1, values: [0, 1] }, { start: 0, points: 1, values: [0, 2] }]));
    const v = acc.version;
    expect(acc.add(live([{ start: 5, points: 1, values: [9, 9] }]))).toBe(false);
    expect(acc.version).toBe(v);
    acc.add(live([{ start: 1, points: 0, values: [] }, { start: 1, points: 0, values: [] }, { start: 0, points: 2, values: [0, 1, 3, 4] }]));
    expect(acc.have).toEqual([1, 1, 2]);
    expect(acc.dataset()!.runs[2].re[1][1]).toBe(4);
  });

  it("holds only the columns a watched message carries, and starts anew when they change", () => {
    const three = [...vars, { name: "V(b)", kind: "voltage" }];
    const acc = new LiveAccumulator("/d.asc");
    acc.add(live([{ start: 0, points: 2, values: [0, 1, 20, 21] }], three, [0, 2]));
    acc.add(live([{ start: 2, points: 1, values: [2, 22] }], three, [0, 2]));
    const ds = acc.dataset()!;
    expect(acc.columns).toEqual([0, 2]);
    expect(ds.variables.map((v) => v.name)).toEqual(["time", "V(out)", "V(b)"]);
    expect(ds.runs[0].re.map((c) => Array.from(c))).toEqual([[0, 1, 2], [], [20, 21, 22]]);
    // A watch of more columns sends everything again from the first point.
    acc.add(live([{ start: 0, points: 1, values: [0, 10, 20] }], three, [0, 1, 2]));
    expect(acc.have).toEqual([1]);
    expect(acc.dataset()!.runs[0].re[1][0]).toBe(10);
  });

  it.each([
    ["an index past the variables", [0, 2]],
    ["no axis", [1]],
    ["a repeated index", [0, 1, 1]],
    ["not a list", "all"],
  ])("refuses a live header whose columns have %s", (_what, columns) => {
    const header = { analysis: "tran", complex: false, variables: vars, runs: [{ params: [], start: 0, points: 0 }], columns };
    expect(() => readLiveMessage(encode(header, []))).toThrow(/bad column/);
  });

  it("drops the runs when the output changes, and estimates the end", () => {
    const acc = new LiveAccumulator("/d.asc");
    expect(acc.dataset()).toBeNull();
    acc.add(live([{ start: 0, points: 2, values: [1, 2, 0, 0] }]));
    expect(acc.estimateXEnd(0.5, 2)).toBe(3);
    expect(acc.estimateXEnd(0.005, 2)).toBeNull();
    expect(acc.dataset(10)!.xSpan).toEqual({ min: 1, max: 10 });
    acc.add(live([{ start: 0, points: 1, values: [0, 0, 0] }], [...vars, { name: "V(b)", kind: "voltage" }]));
    expect(acc.have).toEqual([1]);
  });
});

function trace(width: number, a: bigint[], b: bigint[], t = a.map((_, i) => i)): DigitalTrace {
  return { name: "D(q)", width, bits: [], t: Float64Array.from(t), a: BigUint64Array.from(a), b: BigUint64Array.from(b) };
}

describe("digital traces", () => {
  it.each([
    [8, 0x00n, 0x0fn, "X"],
    [8, 0x00n, 0xffn, "Z"],
    [8, 0x12n, 0x00n, 0x12n],
    [1, 1n, 0n, "1"],
    [1, 0n, 1n, "Z"],
    [1, 1n, 1n, "X"],
  ])("classifies width %i a=%s b=%s", (w, a, b, want) => {
    expect(classifyDigital(trace(w, [a], [b]), { a, b })).toBe(want);
  });

  it("formats values in each radix", () => {
    const t4 = trace(4, [0xan], [0n]);
    expect(formatDigital(t4, { a: 0xan, b: 0n }, "sdec")).toBe("−6");
    expect(formatDigital(t4, { a: 0xan, b: 0n }, "hex", true)).toBe("Ah");
    expect(formatDigital(t4, { a: 0xan, b: 0n }, "bin")).toBe("1010");
    expect(formatDigital(t4, { a: 0x1n, b: 0x2n }, "bin")).toBe("00Z1");
  });

  it("finds edges but never the initial value", () => {
    const t = trace(1, [0n, 1n, 0n], [0n, 0n, 0n], [0, 1, 2]);
    expect(nextEdge(t, 0, 1)).toBe(1);
    expect(nextEdge(t, 1, -1)).toBeNull();
    expect(nextEdge(t, 1.5, -1)).toBe(1);
    expect(nearestEdge(t, 1.9, 0.2)).toBe(2);
    expect(nearestEdge(t, 0.05, 0.2)).toBeNull();
    expect(Array.from(sliceDigital(t, 1.5).t)).toEqual([1.5, 2]);
  });

  it("prefers a digital trace for a plain V(name) unless the net is mixed", () => {
    const ds = { runs: [{ digital: [trace(1, [0n], [0n])] }], meta: {} } as unknown as WaveDataset;
    expect(preferDigital(ds, "V(Q)")).toBe("D(Q)");
    expect(preferDigital(ds, "V(Q)*2")).toBe("V(Q)*2");
    expect(preferDigital({ ...ds, meta: { MixedNets: "a Q" } }, "V(Q)")).toBe("V(Q)");
  });
});
