// How a page keeps answering while it works: a light question asked every
// 100 ms, and the longest gap between the page's frames since the last one.
import type { Launched } from "./launcher";

// A light question (the inspector's snapshot would itself cost seconds on
// this sheet), and the longest gap between the page's frames since the last.
export const PROBE = `
  if (!window.__gapWatch) {
    window.__gapWatch = { last: performance.now(), max: 0 };
    const tick = () => { const now = performance.now(); window.__gapWatch.max = Math.max(window.__gapWatch.max, now - window.__gapWatch.last); window.__gapWatch.last = now; requestAnimationFrame(tick); };
    requestAnimationFrame(tick);
  }
  const gap = window.__gapWatch.max;
  window.__gapWatch.max = 0;
  const tab = document.querySelector('.vm-tab.active, .vm-tab[aria-selected="true"]');
  return { drawn: !!document.querySelector('.vm-schematic .sch-canvas, .sch-canvas'), tab: tab ? tab.getAttribute('title') || '' : '', gap, status: document.querySelector('.vm-status')?.textContent ?? '' };`;
export type Probe = { drawn: boolean; tab: string; gap: number; status: string };

/**
 * Asks the page every 100 ms until `done` holds and then five quiet seconds
 * pass (answers and frames within 100 ms), so what follows is done too: how
 * long until `done`, the longest answer and frame gap, and the slow ones.
 */
export async function watchPage(s: Launched["session"], done: (p: Probe) => boolean, what: string, limitMs: number) {
  const started = Date.now();
  let answer = 0;
  let gap = 0;
  let doneAt = 0;
  let quietSince = 0;
  const slow: [number, number, number][] = [];
  let p: Probe | null = null;
  for (;;) {
    const t0 = Date.now();
    p = await s.execute<Probe>(PROBE);
    const took = Date.now() - t0;
    answer = Math.max(answer, took);
    gap = Math.max(gap, p.gap);
    if (took > 250 || p.gap > 250) slow.push([t0 - started, took, Math.round(p.gap)]);
    if (!doneAt && done(p)) doneAt = Date.now();
    if (took > 100 || p.gap > 100 || !doneAt) quietSince = Date.now();
    if (doneAt && Date.now() - quietSince > 5000) break;
    if (Date.now() - started > limitMs) throw new Error(`${what}: not done and quiet within ${limitMs / 1000} s (done: ${!!doneAt}; status "${p.status}"; slow ${JSON.stringify(slow)})`);
    await new Promise((r) => setTimeout(r, 100));
  }
  return { doneMs: doneAt - started, longestAnswerMs: answer, longestFrameGapMs: Math.round(gap), slow };
}

