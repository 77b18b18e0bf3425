// Real pointer input for window tests: presses, drags and modifier keys go
// through the X server of the test's display (xdotool), so the page gets the
// events a person's mouse makes, which WebDriver's pointer actions do not all
// deliver. Positions are page (client) pixels; the offset to the screen is
// measured once by moving the pointer and reading where the page saw it.
import { execFileSync } from "node:child_process";
import type { Session } from "./webdriver";

export function hasXdotool(): boolean {
  try {
    execFileSync("xdotool", ["version"], { stdio: "ignore" });
    return true;
  } catch {
    return false;
  }
}

const xdo = (...args: string[]) => execFileSync("xdotool", args, { stdio: ["ignore", "ignore", "inherit"] });
const sleep = (ms: number) => new Promise((r) => setTimeout(r, ms));

export interface XPointer {
  move(x: number, y: number): Promise<void>;
  click(x: number, y: number, o?: { button?: number; alt?: boolean; shift?: boolean; double?: boolean }): Promise<void>;
  drag(from: { x: number; y: number }, to: { x: number; y: number }, o?: { steps?: number }): Promise<void>;
}

export async function xPointer(session: Session): Promise<XPointer> {
  await session.execute(
    "window.__xptr = null; window.addEventListener('pointermove', (e) => { window.__xptr = { x: e.clientX, y: e.clientY }; }, { capture: true });",
  );
  let offset: { x: number; y: number } | null = null;
  for (let i = 0; i < 20 && !offset; i++) {
    const sx = 400 + i;
    const sy = 300 + i;
    xdo("mousemove", String(sx - 1), String(sy - 1));
    xdo("mousemove", String(sx), String(sy));
    await sleep(60);
    const seen = await session.execute<{ x: number; y: number } | null>("return window.__xptr;");
    if (seen) offset = { x: sx - seen.x, y: sy - seen.y };
  }
  if (!offset) throw new Error("the page saw no pointer move from the X server");
  const o = offset;
  const to = (x: number, y: number) => xdo("mousemove", String(Math.round(x + o.x)), String(Math.round(y + o.y)));
  return {
    async move(x, y) {
      to(x, y);
      await sleep(30);
    },
    async click(x, y, { button = 1, alt = false, shift = false, double = false } = {}) {
      const keys = [...(alt ? ["Alt_L"] : []), ...(shift ? ["Shift_L"] : [])];
      to(x - 2, y);
      await sleep(20);
      to(x, y);
      await sleep(40);
      for (const k of keys) xdo("keydown", k);
      try {
        xdo("click", ...(double ? ["--repeat", "2", "--delay", "80"] : []), String(button));
      } finally {
        for (const k of keys.reverse()) xdo("keyup", k);
      }
      await sleep(60);
    },
    async drag(from, dest, { steps = 8 } = {}) {
      to(from.x, from.y);
      await sleep(40);
      xdo("mousedown", "1");
      for (let i = 1; i <= steps; i++) {
        to(from.x + ((dest.x - from.x) * i) / steps, from.y + ((dest.y - from.y) * i) / steps);
        await sleep(25);
      }
      await sleep(40);
      xdo("mouseup", "1");
      await sleep(60);
    },
  };
}
