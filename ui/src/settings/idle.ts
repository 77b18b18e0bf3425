// Work that waits for a pause in typing and then for a moment the page has
// nothing else to do, so it never runs between a key and its painted
// character; scheduling it again (the next key) cancels the wait.

interface IdleGlobal {
  requestIdleCallback?: (fn: () => void, options?: { timeout: number }) => number;
  cancelIdleCallback?: (handle: number) => void;
}

/** How long an idle moment is waited for before the work runs anyway. */
const PATIENCE_MS = 1000;
/** Input this recent may still be on its way to the screen. */
const QUIET_MS = 100;

// Without idle callbacks (WebKitGTK has none), work due right after a key
// or click waits for the frame that paints it.
let lastInput = -Infinity;
if (typeof window !== "undefined" && !(window as IdleGlobal).requestIdleCallback) {
  const seen = () => void (lastInput = performance.now());
  for (const type of ["keydown", "beforeinput", "pointerdown"]) window.addEventListener(type, seen, { capture: true, passive: true });
}

export class IdleTask {
  private timer: ReturnType<typeof setTimeout> | null = null;
  private idle: number | null = null;
  private frame: number | null = null;

  constructor(
    private readonly run: () => void,
    private readonly delayMs: number,
  ) {}

  /** Runs the work `delay` ms after the last call, in the next idle moment after that. */
  schedule(delay = this.delayMs): void {
    this.cancel();
    this.timer = setTimeout(() => {
      this.timer = null;
      const g = globalThis as IdleGlobal;
      if (g.requestIdleCallback) {
        this.idle = g.requestIdleCallback(() => {
          this.idle = null;
          this.run();
        }, { timeout: PATIENCE_MS });
      } else if (performance.now() - lastInput < QUIET_MS && typeof requestAnimationFrame === "function") {
        // After the frame: a task queued from its callback runs once it is
        // drawn. A hidden window draws no frames, so the wait is bounded as
        // an idle callback's is.
        const done = () => {
          this.cancel();
          this.run();
        };
        this.frame = requestAnimationFrame(() => {
          this.frame = null;
          if (this.timer !== null) clearTimeout(this.timer);
          this.timer = setTimeout(done, 0);
        });
        this.timer = setTimeout(done, PATIENCE_MS);
      } else this.run();
    }, delay);
  }

  get pending(): boolean {
    return this.timer !== null || this.idle !== null || this.frame !== null;
  }

  cancel(): void {
    if (this.timer !== null) clearTimeout(this.timer);
    this.timer = null;
    if (this.idle !== null) (globalThis as IdleGlobal).cancelIdleCallback?.(this.idle);
    this.idle = null;
    if (this.frame !== null) cancelAnimationFrame(this.frame);
    this.frame = null;
  }
}
