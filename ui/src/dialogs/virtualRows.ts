// Lists that can hold tens of thousands of rows draw only the rows in view
// and a few beyond: the rest are space in the scroller, kept by the offsets
// of rows whose heights are known beforehand.
import { useCallback, useRef, useState, type RefObject } from "react";

/** Start offset of each row of the given heights, and the whole height as the last entry. */
export function rowOffsets(heights: readonly number[]): Float64Array {
  const out = new Float64Array(heights.length + 1);
  for (let i = 0; i < heights.length; i++) out[i + 1] = out[i] + heights[i];
  return out;
}

/** The first row that ends below `y` (the last row when none does). */
function rowAt(offsets: Float64Array, y: number): number {
  let lo = 0;
  let hi = offsets.length - 2;
  while (lo < hi) {
    const mid = (lo + hi) >> 1;
    if (offsets[mid + 1] <= y) lo = mid + 1;
    else hi = mid;
  }
  return lo;
}

/** The rows [first, last) that meet the band from `top` of `height`, with `margin` more rows on each side. */
export function rowsInBand(offsets: Float64Array, top: number, height: number, margin: number): [number, number] {
  const count = offsets.length - 1;
  if (count <= 0) return [0, 0];
  const first = rowAt(offsets, Math.max(0, top));
  const last = rowAt(offsets, Math.max(0, top + height - 1)) + 1;
  return [Math.max(0, first - margin), Math.min(count, last + margin)];
}

/** The scroll position nearest to `scroll` at which the span [top, bottom) is wholly in a view of `height`. */
export function scrollToShow(scroll: number, height: number, top: number, bottom: number): number {
  if (top < scroll) return top;
  if (bottom > scroll + height) return Math.min(top, bottom - height);
  return scroll;
}

function scrollParent(el: HTMLElement): HTMLElement | null {
  for (let p = el.parentElement; p; p = p.parentElement) {
    const o = getComputedStyle(p).overflowY;
    if (o === "auto" || o === "scroll") return p;
  }
  return null;
}

// Before the first layout (or where nothing scrolls) the view is taken as this tall.
const UNMEASURED_VIEW = 600;

/**
 * The part of a list element that its scrolling ancestor shows, in the list's
 * own coordinates, followed through scrolling and resizing from when the
 * element given to `ref` is drawn (it may come and go); `show` scrolls a span
 * of the list into view.
 */
export function useScrollBand(): {
  ref: (el: HTMLElement | null) => void;
  list: RefObject<HTMLElement | null>;
  top: number;
  height: number;
  show: (top: number, bottom: number) => void;
} {
  const [band, setBand] = useState({ top: 0, height: UNMEASURED_VIEW });
  const list = useRef<HTMLElement | null>(null);
  const scroller = useRef<HTMLElement | null>(null);
  const detach = useRef<(() => void) | null>(null);
  const measure = useCallback(() => {
    const el = list.current;
    const sc = scroller.current;
    if (!el || !sc) return null;
    const offset = el.getBoundingClientRect().top - sc.getBoundingClientRect().top + sc.scrollTop;
    const next = { top: sc.scrollTop - offset, height: sc.clientHeight || UNMEASURED_VIEW };
    setBand((b) => (b.top === next.top && b.height === next.height ? b : next));
    return { offset, ...next };
  }, []);
  const ref = useCallback(
    (el: HTMLElement | null) => {
      detach.current?.();
      detach.current = null;
      list.current = el;
      const sc = el && scrollParent(el);
      if (!sc) return;
      scroller.current = sc;
      measure();
      const on = () => void measure();
      sc.addEventListener("scroll", on, { passive: true });
      const ro = typeof ResizeObserver === "function" ? new ResizeObserver(on) : null;
      ro?.observe(sc);
      detach.current = () => {
        sc.removeEventListener("scroll", on);
        ro?.disconnect();
        scroller.current = null;
      };
    },
    [measure],
  );
  const show = useCallback(
    (top: number, bottom: number) => {
      const sc = scroller.current;
      const m = measure();
      if (!sc || !m) return;
      const want = scrollToShow(m.top, m.height, top, bottom);
      if (want !== m.top) {
        sc.scrollTop = want + m.offset;
        measure();
      }
    },
    [measure],
  );
  return { ...band, ref, list, show };
}
