// The 2D context of a canvas, or null where there is none (test pages).
export function context2d(canvas: HTMLCanvasElement): CanvasRenderingContext2D | null {
  if (typeof navigator !== "undefined" && /jsdom/i.test(navigator.userAgent)) return null;
  try {
    return canvas.getContext("2d");
  } catch {
    return null;
  }
}

/** Coalesces repaint requests to one per animation frame. */
export function frameScheduler(paint: () => void): { request(): void; cancel(): void } {
  let id: number | null = null;
  const raf = typeof requestAnimationFrame === "function" ? requestAnimationFrame : (f: FrameRequestCallback) => setTimeout(() => f(performance.now()), 16) as unknown as number;
  const caf = typeof cancelAnimationFrame === "function" ? cancelAnimationFrame : (n: number) => clearTimeout(n);
  return {
    request() {
      if (id !== null) return;
      id = raf(() => {
        id = null;
        paint();
      });
    },
    cancel() {
      if (id !== null) caf(id);
      id = null;
    },
  };
}
