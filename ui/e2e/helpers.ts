// What the end-to-end tests share: waiting, screenshots of the page and of
// the whole screen, frame timing, and calls into the program from the page.
import { execFileSync } from "node:child_process";
import { mkdirSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import type { SkeletonState } from "../src/skeleton/Skeleton";
import type { Session } from "./webdriver";

export async function waitFor<T>(probe: () => Promise<T> | T, what: string, ms = 15_000): Promise<T> {
  const end = Date.now() + ms;
  let last: unknown;
  for (;;) {
    try {
      const value = await probe();
      if (value) return value;
      last = value;
    } catch (e) {
      last = e;
    }
    if (Date.now() > end) throw new Error(`timed out waiting for ${what} (last: ${String(last)})`);
    await new Promise((r) => setTimeout(r, 50));
  }
}

export function shotsDir(): string {
  const dir = process.env.VELMORA_SHOTS ?? join(process.cwd(), "shots");
  mkdirSync(dir, { recursive: true });
  return dir;
}

// A screenshot of the page. Two animation frames first: a screenshot taken at
// once can miss what was just typed.
export async function shot(session: Session, name: string): Promise<string> {
  await session.executeAsync(
    "const done = arguments[arguments.length - 1]; requestAnimationFrame(() => requestAnimationFrame(() => done(1)));",
  );
  const file = join(shotsDir(), `${name}.png`);
  writeFileSync(file, await session.screenshot());
  return file;
}

// The whole virtual screen, the toolkit's menu bar and window frame included.
export function rootShot(name: string): string {
  const file = join(shotsDir(), `${name}-root.png`);
  execFileSync("import", ["-window", "root", file]);
  return file;
}

export interface FrameStats {
  firstContentfulPaint: number | null; // ms after navigation began
  frames: number;
  meanInterval: number; // ms between animation frames
  maxInterval: number;
}

export async function frameStats(session: Session, frames = 60): Promise<FrameStats> {
  return session.executeAsync<FrameStats>(
    `const done = arguments[arguments.length - 1];
     const n = arguments[0];
     const fcp = performance.getEntriesByName("first-contentful-paint")[0];
     const times = [];
     const step = (t) => { times.push(t); if (times.length <= n) requestAnimationFrame(step); else finish(); };
     const finish = () => {
       const gaps = times.slice(1).map((t, i) => t - times[i]);
       done({ firstContentfulPaint: fcp ? fcp.startTime : null, frames: gaps.length,
              meanInterval: gaps.reduce((a, b) => a + b, 0) / gaps.length, maxInterval: Math.max(...gaps) });
     };
     requestAnimationFrame(step);`,
    frames,
  );
}

// A program command called from the page, as the page calls it; rejects
// with the program's error text.
export async function invoke<T = unknown>(session: Session, cmd: string, args: Record<string, unknown> = {}): Promise<T> {
  const out = await session.executeAsync<{ ok?: T; error?: string }>(
    `const done = arguments[arguments.length - 1];
     window.webkit.messageHandlers.velmora.postMessage({ cmd: arguments[0], args: arguments[1] })
       .then((ok) => done({ ok }), (e) => done({ error: String(e && e.message || e) }));`,
    cmd,
    args,
  );
  if (out.error !== undefined) throw new Error(out.error);
  return out.ok as T;
}


export function skeleton(session: Session): Promise<SkeletonState | null> {
  return session.execute<SkeletonState | null>("return window.velmoraSkeleton ?? null;");
}

export async function pageReady(session: Session): Promise<SkeletonState> {
  return (await waitFor(async () => {
    const s = await skeleton(session);
    return s?.ready ? s : null;
  }, "the page to be ready"))!;
}
