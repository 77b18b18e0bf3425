// Searches over sorted numbers (sample times, row offsets, wire ends): the
// one binary search the page uses.

/**
 * The first index in [lo, hi) at which `before` no longer holds, given that it
 * holds for a leading run of the indices and for none after (hi when it holds
 * for all of them).
 */
export function partitionPoint(lo: number, hi: number, before: (i: number) => boolean): number {
  while (lo < hi) {
    const mid = (lo + hi) >>> 1;
    if (before(mid)) lo = mid + 1;
    else hi = mid;
  }
  return lo;
}

/** The first index in [lo, hi) whose value is not below v: the first of equal values, hi past the end; a NaN v gives lo. */
export function lowerBound(xs: ArrayLike<number>, v: number, lo = 0, hi = xs.length): number {
  return partitionPoint(lo, hi, (i) => xs[i] < v);
}

/** The first index in [lo, hi) whose value is above v: just past equal values, hi past the end; a NaN v gives lo. */
export function upperBound(xs: ArrayLike<number>, v: number, lo = 0, hi = xs.length): number {
  return partitionPoint(lo, hi, (i) => xs[i] <= v);
}
