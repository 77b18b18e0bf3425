// The growing results of one run as the shell pushes them. The page watches
// only the columns its plot draws (the axis always comes); a trace added
// while the run goes asks for its column, which comes from the first point up
// to what the page holds, while what it holds stays and grows on from there.
// An event says new points are ready; the page takes them as bytes and says
// so at once, and only then does the shell make the next, so the page is
// never flooded and every event is small enough to handle within a frame.
// The page draws between events: each waits on the shell and the transfer.
import { cleanVariableName } from "../host/wave";
import { LiveAccumulator, readLiveMessage, type WaveDataset } from "../host/waveMessage";

export interface LiveShell {
  /** With what the page holds, the new columns come first, up to there, and the rest goes on from there. */
  watch(path: string, columns: number[], watch: number, held?: { holding: number[]; have: number[] }): Promise<void>;
  taken(path: string, watch: number): Promise<void>;
  unwatch(path: string, watch: number): Promise<void>;
  /** The message the watch's last event announced. */
  take(path: string, watch: number): Promise<Uint8Array>;
}

export interface LiveEvent {
  path?: unknown;
  watch?: unknown;
}

// Watch ids of this page: a new watch of a design replaces the old one, and
// events of the old one are told apart by their id.
let lastWatch = 0;

interface Waiter {
  need: number[];
  done: () => void;
  fail: (e: Error) => void;
}

export class LiveFeed {
  acc: LiveAccumulator;
  private watchId = 0;
  private columns = [0];
  private waiters: Waiter[] = [];
  // Shared by every data set handed out: one shown before a column came
  // counts it as loaded once it did, so nothing asks for it again; the
  // values come with the next data set.
  private held = new Set<number>();
  private stopped = false;
  // A new watch sends everything again: its first event starts a new accumulator.
  private restart = false;

  constructor(
    readonly key: string,
    private shell: LiveShell,
    /** New data arrived. */
    private onData: (feed: LiveFeed) => void,
  ) {
    this.acc = new LiveAccumulator(key);
  }

  /** The columns asked for, the axis first. */
  get watched(): number[] {
    return [...this.columns];
  }

  start(): Promise<void> {
    return this.rewatch();
  }

  private rewatch(): Promise<void> {
    this.watchId = ++lastWatch;
    const held = this.acc.beginFill(this.columns);
    this.restart = !held;
    return this.shell.watch(this.key, [...this.columns], this.watchId, held ?? undefined).catch(() => undefined);
  }

  /** An event of the shell; events of another design or watch are not this feed's. */
  async receive(ev: LiveEvent): Promise<void> {
    if (this.stopped || ev.path !== this.key || ev.watch !== this.watchId) return;
    const id = this.watchId;
    let bytes: Uint8Array | null = null;
    try {
      bytes = await this.shell.take(this.key, id);
    } catch {
      // Nothing to take: a newer watch's events bring the data.
    }
    // A watch replaced or a run ended meanwhile: its data are not wanted.
    if (this.stopped || id !== this.watchId) return;
    let changed = false;
    if (bytes)
      try {
        const inc = readLiveMessage(bytes);
        inc.variables = inc.variables.map((v) => ({ ...v, name: cleanVariableName(v.name) }));
        // What was shown stays until the new watch's data come.
        if (this.restart) this.acc = new LiveAccumulator(this.key);
        this.restart = false;
        changed = this.acc.add(inc);
      } catch {
        // A broken message shows nothing; the run's results file still comes.
      }
    this.settle();
    if (changed) this.onData(this);
    void this.shell.taken(this.key, id).catch(() => undefined);
  }

  /** The data so far, whose missing columns are asked for when a trace needs them. */
  dataset(xEnd?: number | null): WaveDataset | null {
    const ds = this.acc.dataset(xEnd);
    if (!ds) return null;
    ds.lazy = { loaded: this.held, load: (indices) => this.want(indices) };
    return ds;
  }

  /** Adds columns to the watch; settles once data holding them arrived. */
  want(indices: number[]): Promise<void> {
    if (this.stopped) return Promise.reject(new Error("the run has ended"));
    const added = indices.filter((i) => Number.isInteger(i) && i > 0 && !this.columns.includes(i));
    const job = new Promise<void>((done, fail) => this.waiters.push({ need: indices, done, fail }));
    if (added.length) {
      this.columns = [...this.columns, ...added].sort((a, b) => a - b);
      void this.rewatch();
    }
    this.settle();
    return job;
  }

  private settle(): void {
    const held = this.held;
    held.clear();
    for (const c of this.acc.columns) held.add(c);
    const n = this.acc.variableCount;
    // A column past the variables never comes: waiting ends without it.
    this.waiters = this.waiters.filter((w) => {
      if (!n || !w.need.every((i) => held.has(i) || i >= n)) return true;
      w.done();
      return false;
    });
  }

  /** The run ended: the shell stops sending; what was gathered stays readable. */
  stop(): void {
    if (this.stopped) return;
    this.stopped = true;
    void this.shell.unwatch(this.key, this.watchId).catch(() => undefined);
    for (const w of this.waiters) w.fail(new Error("the run has ended"));
    this.waiters = [];
  }
}
