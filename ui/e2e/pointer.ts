// Pointer input the way a person gives it: the X server's own pointer moved
// and its buttons pressed (xdotool, through the test's virtual display), so
// the page gets every event a mouse makes, right-button releases and context
// menus included, which the driver's actions do not deliver here. Positions
// are the page's (client) coordinates; where the window's page lies on the
// screen is measured once from a real pointer move.
import { execFileSync } from "node:child_process";
import type { Session } from "./webdriver";

export type Button = "left" | "middle" | "right";
export type Modifier = "ctrl" | "shift" | "alt";

export interface DragOptions {
  button?: Button;
  modifiers?: Modifier[];
  /** Moves between the two points (at least 1). */
  steps?: number;
  /** Pause after each move, so the page sees each one. */
  stepMs?: number;
}

export interface Pointer {
  move(x: number, y: number): Promise<void>;
  press(button?: Button, modifiers?: Modifier[]): Promise<void>;
  release(button?: Button, modifiers?: Modifier[]): Promise<void>;
  click(x: number, y: number, button?: Button, modifiers?: Modifier[]): Promise<void>;
  /** Two left clicks in quick succession, as the X server counts a double-click. */
  doubleClick(x: number, y: number): Promise<void>;
  drag(from: [number, number], to: [number, number], options?: DragOptions): Promise<void>;
  /** Wheel notches at a point: positive turns down (towards the user), negative up. */
  wheel(x: number, y: number, notches: number): Promise<void>;
}

const X_BUTTON: Record<Button, string> = { left: "1", middle: "2", right: "3" };

export function hasXdotool(): boolean {
  try {
    execFileSync("sh", ["-c", "command -v xdotool"], { stdio: "ignore" });
    return true;
  } catch {
    return false;
  }
}

function xdotool(...args: string[]): void {
  execFileSync("xdotool", args, { stdio: ["ignore", "ignore", "pipe"] });
}

const pause = (ms: number) => new Promise((r) => setTimeout(r, ms));

/** Waits until the page has handled what came before: two animation frames. */
function settle(session: Session): Promise<unknown> {
  return session.executeAsync("const done = arguments[arguments.length - 1]; requestAnimationFrame(() => requestAnimationFrame(() => done(1)));");
}

/** The offset from page to screen coordinates: the X pointer is moved into the window and the page says where it saw it. */
async function pageOrigin(session: Session): Promise<{ x: number; y: number }> {
  await session.execute(
    `window.__realPointer = null;
     window.addEventListener('pointermove', (e) => { window.__realPointer = { x: e.clientX, y: e.clientY, sx: e.screenX, sy: e.screenY }; }, { capture: true });`,
  );
  const win = await session.windowRect();
  const sx = Math.round(win.x + win.width / 2);
  const sy = Math.round(win.y + win.height / 2);
  for (let attempt = 0; attempt < 20; attempt++) {
    xdotool("mousemove", "--sync", String(sx - 3 + (attempt % 2)), String(sy));
    xdotool("mousemove", "--sync", String(sx), String(sy));
    await pause(30);
    const seen = await session.execute<{ x: number; y: number } | null>("return window.__realPointer;");
    if (seen) return { x: sx - seen.x, y: sy - seen.y };
  }
  throw new Error("the page saw no move of the X pointer (is the window on this display?)");
}

export async function realPointer(session: Session): Promise<Pointer> {
  const origin = await pageOrigin(session);
  const keys = (action: "keydown" | "keyup", modifiers: Modifier[]) => {
    if (modifiers.length) xdotool(action, ...modifiers);
  };
  const pointer: Pointer = {
    async move(x, y) {
      // The window may have moved since the origin was measured: where the
      // page saw the pointer corrects it.
      for (let attempt = 0; attempt < 4; attempt++) {
        xdotool("mousemove", "--sync", String(Math.round(origin.x + x)), String(Math.round(origin.y + y)));
        await settle(session);
        const seen = await session.execute<{ x: number; y: number } | null>("return window.__realPointer;");
        if (!seen || (Math.abs(seen.x - x) <= 1 && Math.abs(seen.y - y) <= 1)) return;
        origin.x += Math.round(x - seen.x);
        origin.y += Math.round(y - seen.y);
      }
    },
    async press(button = "left", modifiers = []) {
      keys("keydown", modifiers);
      xdotool("mousedown", X_BUTTON[button]);
      await settle(session);
    },
    async release(button = "left", modifiers = []) {
      xdotool("mouseup", X_BUTTON[button]);
      keys("keyup", [...modifiers].reverse());
      await settle(session);
    },
    async click(x, y, button = "left", modifiers = []) {
      await pointer.move(x, y);
      await pointer.press(button, modifiers);
      await pointer.release(button, modifiers);
    },
    async doubleClick(x, y) {
      await pointer.move(x, y);
      xdotool("click", "--repeat", "2", "--delay", "80", "1");
      await settle(session);
    },
    async wheel(x, y, notches) {
      await pointer.move(x, y);
      if (notches) xdotool("click", "--repeat", String(Math.abs(notches)), "--delay", "30", notches > 0 ? "5" : "4");
      await settle(session);
    },
    async drag(from, to, { button = "left", modifiers = [], steps = 8, stepMs = 16 } = {}) {
      await pointer.move(...from);
      await pointer.press(button, modifiers);
      const n = Math.max(1, steps);
      for (let i = 1; i <= n; i++) {
        xdotool("mousemove", "--sync", String(Math.round(origin.x + from[0] + ((to[0] - from[0]) * i) / n)), String(Math.round(origin.y + from[1] + ((to[1] - from[1]) * i) / n)));
        await pause(stepMs);
      }
      await settle(session);
      await pointer.release(button, modifiers);
    },
  };
  return pointer;
}
