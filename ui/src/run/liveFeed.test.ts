// The live feed against a stand-in shell: what it asks for, how its data
// grows, and when it tells the shell it took an event.
import { describe, expect, it } from "vitest";
import { liveBytes } from "../testing/waveBytes";
import { LiveFeed, type LiveShell } from "./liveFeed";

const NAMES = ["time", "V(a)", "V(b)", "V(c)"];

function stand() {
  const calls: string[] = [];
  // The message each watch's last event announced, as the shell keeps it until taken.
  const ready = new Map<number, Uint8Array>();
  const shell: LiveShell = {
    watch: async (path, columns, watch, held) =>
      void calls.push(`watch ${path} [${columns.join()}] #${watch}${held ? ` holding [${held.holding.join()}] have [${held.have.join()}]` : ""}`),
    taken: async (_path, watch) => void calls.push(`taken #${watch}`),
    unwatch: async (_path, watch) => void calls.push(`unwatch #${watch}`),
    take: async (_path, watch) => {
      const bytes = ready.get(watch);
      ready.delete(watch);
      if (!bytes) throw new Error("no live data to take for this watch");
      return bytes;
    },
  };
  let shown = 0;
  const feed = new LiveFeed("/w/a.asc", shell, () => shown++);
  const announce = (bytes: Uint8Array | null, watch = lastWatch(calls)) => {
    if (bytes) ready.set(watch, bytes);
    return feed.receive({ path: "/w/a.asc", watch });
  };
  const send = (columns: number[], runs: { start: number; points: number; values: number[] }[], watch = lastWatch(calls), fill = false) =>
    announce(liveBytes(NAMES, columns, runs, fill), watch);
  return { feed, calls, send, announce, shown: () => shown };
}

function lastWatch(calls: string[]): number {
  const w = [...calls].reverse().find((c) => c.startsWith("watch"));
  return Number(/#(\d+)/.exec(w ?? "")?.[1]);
}

describe("the live feed", () => {
  it("watches the axis only, grows from events and says it took each once it holds it", async () => {
    const s = stand();
    await s.feed.start();
    expect(s.calls[0]).toMatch(/^watch \/w\/a\.asc \[0\] #\d+$/);
    await s.send([0], [{ start: 0, points: 2, values: [0, 1] }]);
    expect(s.calls.at(-1)).toBe(`taken #${lastWatch(s.calls)}`);
    await s.send([0], [{ start: 2, points: 1, values: [2] }]);
    const ds = s.feed.dataset(10)!;
    expect(Array.from(ds.runs[0].re[0])).toEqual([0, 1, 2]);
    expect(ds.runs[0].re[1].length).toBe(0);
    expect([...ds.lazy!.loaded]).toEqual([0]);
    expect(ds.xSpan).toEqual({ min: 0, max: 10 });
    expect(s.shown()).toBe(2);
  });

  it.each([
    ["one new column", [2], [0, 2]],
    ["two, in any order", [3, 1], [0, 1, 3]],
    ["the axis or a held column again", [0], [0]],
  ])("asks the shell anew for %s", async (_what, want, watched) => {
    const s = stand();
    await s.feed.start();
    await s.send([0], [{ start: 0, points: 1, values: [0] }]);
    void s.feed.want(want);
    expect(s.feed.watched).toEqual(watched);
    expect(s.calls.filter((c) => c.startsWith("watch")).length).toBe(watched.length > 1 ? 2 : 1);
  });

  it("keeps what it holds when a column is wanted, settling once the column's fill caught up with it, and ignores the old watch's events", async () => {
    const s = stand();
    await s.feed.start();
    void s.feed.want([1]);
    const first = lastWatch(s.calls);
    await s.send([0, 1], [{ start: 0, points: 1, values: [0, 10] }]);
    await s.send([0, 1], [{ start: 1, points: 1, values: [1, 11] }]);
    let ready = false;
    const job = s.feed.want([3]).then(() => (ready = true));
    await Promise.resolve();
    const second = lastWatch(s.calls);
    expect(second).not.toBe(first);
    expect(s.calls.at(-1)).toBe(`watch /w/a.asc [0,1,3] #${second} holding [0,1] have [2]`);
    await s.send([0, 1], [{ start: 2, points: 1, values: [2, 12] }], first);
    // What was held is still shown while the fill comes, the new column not yet.
    await s.send([3], [{ start: 0, points: 1, values: [30] }], second, true);
    await Promise.resolve();
    expect(ready).toBe(false);
    const meanwhile = s.feed.dataset()!;
    expect([Array.from(meanwhile.runs[0].re[0]), [...meanwhile.lazy!.loaded]]).toEqual([[0, 1], [0, 1]]);
    // The held columns go on meanwhile; the fill follows them there.
    await s.send([0, 1], [{ start: 2, points: 1, values: [2, 12] }], second);
    expect(Array.from(s.feed.dataset()!.runs[0].re[1])).toEqual([10, 11, 12]);
    await s.send([3], [{ start: 1, points: 2, values: [31, 32] }], second, true);
    await job;
    await s.send([0, 1, 3], [{ start: 3, points: 1, values: [3, 13, 33] }], second);
    const ds = s.feed.dataset()!;
    expect([0, 1, 3].map((v) => Array.from(ds.runs[0].re[v]))).toEqual([[0, 1, 2, 3], [10, 11, 12, 13], [30, 31, 32, 33]]);
    expect([...ds.lazy!.loaded]).toEqual([0, 1, 3]);
    expect(s.calls.filter((c) => c.startsWith("taken"))).toEqual([`taken #${first}`, `taken #${first}`, ...Array(4).fill(`taken #${second}`)]);
  });

  it("watches anew from the first point when a column is wanted before any data came", async () => {
    const s = stand();
    await s.feed.start();
    void s.feed.want([2]);
    expect(s.calls.at(-1)).toMatch(/^watch \/w\/a\.asc \[0,2\] #\d+$/);
  });

  it("stops: the shell is told, waiting loads fail and the data stays readable", async () => {
    const s = stand();
    await s.feed.start();
    await s.send([0], [{ start: 0, points: 1, values: [5] }]);
    const job = s.feed.want([1]);
    s.feed.stop();
    await expect(job).rejects.toThrow("the run has ended");
    expect(s.calls.at(-1)).toBe(`unwatch #${lastWatch(s.calls)}`);
    expect(s.feed.dataset()!.runs[0].re[0][0]).toBe(5);
    await s.send([0], [{ start: 1, points: 1, values: [6] }]);
    expect(s.feed.acc.have).toEqual([1]);
  });

  it.each([
    ["a broken message", new Uint8Array([1, 2, 3])],
    ["nothing to take", null],
  ])("survives %s and still says it took the event", async (_what, bytes) => {
    const s = stand();
    await s.feed.start();
    await s.announce(bytes);
    expect(s.calls.at(-1)).toMatch(/^taken/);
    expect(s.feed.dataset()).toBeNull();
  });
});
