// Lists that can hold tens of thousands of rows draw only the rows in view
// and a few beyond: the rest are space in the scroller, kept by the offsets
// of rows whose heights are known beforehand.
import { useCallback, useRef, useState, type RefObject, type UIEvent } from "react";
import { upperBound } from "../units/sorted";

/** Start offset of each row of the given heights, and the whole height as the last entry. */
export function rowOffsets(heights: readonly number[]): Float64Array {
  const out = new Float64Array(heights.length + 1);
  for (let i = 0; i < heights.length; i++) out[i + 1] = out[i] + heights[i];
  return out;
}

/** The first row that ends below `y` (the last row when none does). */
function rowAt(offsets: Float64Array, y: number): number {
  return upperBound(offsets, y, 1, offsets.length - 1) - 1;
}

/** The rows [first, last) that meet the band from `top` of `height`, with `margin` more rows on each side. */
export function rowsInBand(offsets: Float64Array, top: number, height: number, margin: number): [number, number] {
  const count = offsets.length - 1;
  if (count <= 0) return [0, 0];
  const first = rowAt(offsets, Math.max(0, top));
  const last = rowAt(offsets, Math.max(0, top + height - 1)) + 1;
  return [Math.max(0, first - margin), Math.min(count, last + margin)];
}

/**
 * The row a key moves to from row `at` of `count` (a page is `page` rows), or
 * null when the key does not move in a list; Home and End only when `ends`.
 */
export function keyStep(key: string, at: number, count: number, page: number, ends = true): number | null {
  if (count <= 0) return null;
  const clamp = (i: number) => Math.max(0, Math.min(count - 1, i));
  switch (key) {
    case "ArrowDown": return clamp(at + 1);
    case "ArrowUp": return clamp(at - 1);
    case "PageDown": return clamp(at + page);
    case "PageUp": return clamp(at - page);
    case "Home": return ends ? 0 : null;
    case "End": return ends ? count - 1 : null;
    default: return null;
  }
}

/** The scroll position nearest to `scroll` at which the span [top, bottom) is wholly in a view of `height`. */
export function scrollToShow(scroll: number, height: number, top: number, bottom: number): number {
  if (top < scroll) return top;
  if (bottom > scroll + height) return Math.min(top, bottom - height);
  return scroll;
}

/** The rows [first, last) of `count` rows `rowHeight` tall that meet a view `height` tall scrolled to `scroll`, with `overscan` more on each side. */
export function fixedRowsInView(scroll: number, height: number, count: number, rowHeight: number, overscan: number): [number, number] {
  const first = Math.max(0, Math.floor(scroll / rowHeight) - overscan);
  const last = Math.min(count, Math.ceil((scroll + height) / rowHeight) + overscan);
  return [first, last];
}

/**
 * A scroller of `count` rows `rowHeight` tall, given to `ref` and `onScroll`:
 * the rows to draw, with `overscan` more on each side, of a view `height`
 * tall (else as tall as the scroller is drawn, or `unmeasured` before it
 * is); `show` scrolls a row into view and `toTop` back to the first.
 */
export function useFixedRows(count: number, rowHeight: number, overscan: number, { height, unmeasured = UNMEASURED_VIEW }: { height?: number; unmeasured?: number } = {}) {
  const ref = useRef<HTMLDivElement>(null);
  const [scroll, setScroll] = useState(0);
  const view = height ?? (ref.current?.clientHeight || unmeasured);
  const [first, last] = fixedRowsInView(scroll, view, count, rowHeight, overscan);
  const show = (i: number) => {
    const el = ref.current;
    if (!el) return;
    el.scrollTop = scrollToShow(el.scrollTop, el.clientHeight, i * rowHeight, (i + 1) * rowHeight);
    setScroll(el.scrollTop);
  };
  const toTop = () => {
    if (ref.current) ref.current.scrollTop = 0;
    setScroll(0);
  };
  return { ref, first, last, height: view, onScroll: (e: UIEvent<HTMLElement>) => setScroll(e.currentTarget.scrollTop), show, toTop };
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
