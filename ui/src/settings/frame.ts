// Work that waits for the next frame: asked for many times before it, it
// runs once.

/** Coalesces requests to one call of `run` per animation frame. */
export function frameScheduler(run: () => void): { request(): void; cancel(): void } {
  // Looked up when asked, so a page (or a test) that sets the frame clock later is heard.
  let pending: { id: number; cancel: (id: number) => void } | null = null;
  return {
    request() {
      if (pending) return;
      const fire = () => {
        pending = null;
        run();
      };
      if (typeof requestAnimationFrame === "function") {
        const caf = cancelAnimationFrame;
        pending = { id: requestAnimationFrame(fire), cancel: (n) => caf(n) };
      } else {
        pending = { id: setTimeout(fire, 16) as unknown as number, cancel: (n) => clearTimeout(n) };
      }
    },
    cancel() {
      if (pending) pending.cancel(pending.id);
      pending = null;
    },
  };
}
