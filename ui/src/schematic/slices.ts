// Long work on a big sheet, run in slices between which the page answers.

/** Work that yields at its natural breaks and returns its result at the end. */
export type Steps<T> = Generator<void, T, void>;

/** Runs the steps to their end at once. */
export function drain<T>(steps: Steps<T>): T {
  for (;;) {
    const r = steps.next();
    if (r.done) return r.value;
  }
}

export interface Sliced<T> {
  /** Runs what is left at once and returns the result (done is not called). */
  finish(): T;
  /** Stops the work; done is never called. */
  cancel(): void;
}

/**
 * Runs the steps a slice at a time, each about budget milliseconds long, handing
 * the page back between slices; done gets the result unless finish or cancel came first.
 */
export function runSliced<T>(steps: Steps<T>, done: (value: T) => void, budgetMs = 12, later: (f: () => void) => void = (f) => void setTimeout(f, 0)): Sliced<T> {
  let over = false;
  let result: { value: T } | null = null;
  const slice = () => {
    if (over) return;
    const end = performance.now() + budgetMs;
    for (;;) {
      const r = steps.next();
      if (r.done) {
        over = true;
        result = { value: r.value };
        done(r.value);
        return;
      }
      if (performance.now() >= end) break;
    }
    later(slice);
  };
  later(slice);
  return {
    finish() {
      over = true;
      return result ? result.value : drain(steps);
    },
    cancel() {
      over = true;
    },
  };
}
