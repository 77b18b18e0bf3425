import { afterEach, describe, expect, it, vi } from "vitest";
import { IdleTask } from "./idle";

describe("IdleTask", () => {
  afterEach(() => {
    vi.useRealTimers();
    vi.unstubAllGlobals();
  });

  it("runs work due right after a key once its frame is drawn, or after a bounded wait when no frame comes", () => {
    vi.useFakeTimers({ toFake: ["setTimeout", "clearTimeout"] });
    const frames: FrameRequestCallback[] = [];
    vi.stubGlobal("requestAnimationFrame", (f: FrameRequestCallback) => frames.push(f));
    vi.stubGlobal("cancelAnimationFrame", () => {});
    const run = vi.fn();
    const task = new IdleTask(run, 0);

    window.dispatchEvent(new KeyboardEvent("keydown"));
    task.schedule();
    vi.advanceTimersByTime(0);
    expect(frames).toHaveLength(1);
    frames[0](0);
    vi.advanceTimersByTime(0);
    expect(run).toHaveBeenCalledTimes(1);
    vi.advanceTimersByTime(2000);
    expect(run).toHaveBeenCalledTimes(1);

    // A hidden window draws no frame: the work still runs, once.
    window.dispatchEvent(new KeyboardEvent("keydown"));
    task.schedule();
    vi.advanceTimersByTime(999);
    expect(run).toHaveBeenCalledTimes(1);
    vi.advanceTimersByTime(1);
    expect(run).toHaveBeenCalledTimes(2);
    expect(task.pending).toBe(false);
  });
});
