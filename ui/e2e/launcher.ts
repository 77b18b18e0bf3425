// Starts one WebKitWebDriver and, through it, one Velmora for a test file:
// a free port, a temporary home and runtime folder, the program's own
// discovery folder unless the test is about the single instance.
import { spawn, type ChildProcess } from "node:child_process";
import { mkdtempSync, mkdirSync, readFileSync, readdirSync, rmSync } from "node:fs";
import { createServer } from "node:net";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { Session } from "./webdriver";

export interface LaunchOptions {
  files?: string[];
  binary?: string;
  env?: Record<string, string>;
  singleInstance?: boolean;
  sessionTimeoutMs?: number;
  // A home kept from an earlier launch (a restart); the caller removes it.
  home?: string;
}

export interface Launched {
  session: Session;
  home: string;
  // The environment the program was started with (homes, discovery folder).
  env: Record<string, string>;
  launchedAt: number;
  driver: ChildProcess;
  stop(): Promise<void>;
}

export function freePort(): Promise<number> {
  return new Promise((resolve, reject) => {
    const server = createServer();
    server.once("error", reject);
    server.listen(0, "127.0.0.1", () => {
      const address = server.address();
      server.close(() => (typeof address === "object" && address ? resolve(address.port) : reject(new Error("no port"))));
    });
  });
}

// The processes the driver started (the program), from /proc.
export function childrenOf(pid: number): number[] {
  const out: number[] = [];
  for (const name of readdirSync("/proc")) {
    if (!/^\d+$/.test(name)) continue;
    try {
      const stat = readFileSync(`/proc/${name}/stat`, "utf8");
      // The parent is the second field after the command's closing parenthesis.
      const ppid = Number(stat.slice(stat.lastIndexOf(")") + 2).split(" ")[1]);
      if (ppid === pid) out.push(Number(name));
    } catch {
      // gone meanwhile
    }
  }
  return out;
}

// The page processes (WebKit's web processes) below a process, however deep.
export function pageProcesses(root: number): number[] {
  return descendants(root).filter((pid) => {
    try {
      return readFileSync(`/proc/${pid}/comm`, "utf8").trim().startsWith("WebKitWebProces");
    } catch {
      return false;
    }
  });
}

/** Every process below `root`: the program the driver started, its page and network processes. */
function descendants(root: number): number[] {
  const children = childrenOf(root);
  return [...children, ...children.flatMap(descendants)];
}

export function alive(pid: number): boolean {
  try {
    process.kill(pid, 0);
    const stat = readFileSync(`/proc/${pid}/stat`, "utf8");
    return stat.slice(stat.lastIndexOf(")") + 2)[0] !== "Z";
  } catch {
    return false;
  }
}

export function velmoraBinary(): string {
  const bin = process.env.VELMORA_BIN;
  if (!bin) throw new Error("VELMORA_BIN names the Velmora program to test");
  return bin;
}

/**
 * Removes a test's folder once nothing writes into it: a program that is
 * still closing may add a file while the tree is taken down.
 */
export function removeDir(dir: string): void {
  rmSync(dir, { recursive: true, force: true, maxRetries: 20, retryDelay: 100 });
}

export async function driverReady(base: string, driver: ChildProcess, ms: number): Promise<void> {
  const end = Date.now() + ms;
  while (Date.now() < end) {
    if (driver.exitCode !== null) throw new Error(`WebKitWebDriver ended with ${driver.exitCode}`);
    try {
      const res = await fetch(`${base}/status`);
      if (res.ok) return;
    } catch {
      // not listening yet
    }
    await new Promise((r) => setTimeout(r, 50));
  }
  throw new Error("WebKitWebDriver did not start listening");
}

export async function launch(options: LaunchOptions = {}): Promise<Launched> {
  const home = options.home ?? mkdtempSync(join(tmpdir(), "velmora-e2e-"));
  const dirs = { HOME: home, XDG_CONFIG_HOME: join(home, ".config"), XDG_DATA_HOME: join(home, ".local/share"), XDG_RUNTIME_DIR: join(home, "run") };
  for (const dir of Object.values(dirs)) mkdirSync(dir, { recursive: true, mode: 0o700 });
  const env: Record<string, string> = { ...(process.env as Record<string, string>), ...dirs, ...options.env };
  if (options.singleInstance) delete env.VELMORA_DISCOVERY_DIR;
  else env.VELMORA_DISCOVERY_DIR = join(home, "discovery");

  const port = await freePort();
  const base = `http://127.0.0.1:${port}`;
  const driver = spawn("WebKitWebDriver", [`--port=${port}`], { env, stdio: ["ignore", "inherit", "inherit"] });
  const stopDriver = async () => {
    // Ended by a signal, the driver has no exit code: a second stop must not wait for it again.
    if (driver.exitCode === null && driver.signalCode === null) {
      const started = driver.pid ? descendants(driver.pid) : [];
      driver.kill("SIGTERM");
      await new Promise((r) => driver.once("exit", r));
      // The program and its page outlive the driver for a moment, writing their settings and caches.
      for (let waited = 0; started.some(alive) && waited < 60_000; waited += 50) await new Promise((r) => setTimeout(r, 50));
    }
    if (!options.home) removeDir(home);
  };
  try {
    // Limits that only end a start that never comes: a loaded machine takes
    // many seconds to start the driver, the program and its page.
    await driverReady(base, driver, 60_000);
    const launchedAt = Date.now();
    const capabilities = {
      "webkitgtk:browserOptions": {
        binary: options.binary ?? velmoraBinary(),
        args: ["--automation", ...(options.files ?? [])],
      },
    };
    const session = await Promise.race([
      Session.create(base, capabilities),
      new Promise<never>((_, reject) =>
        setTimeout(() => reject(new Error("no WebDriver session")), options.sessionTimeoutMs ?? 90_000),
      ),
    ]);
    // Scripts that wait in the page for a state (a run's end, a file shown)
    // get as long as a test's own waits, not the driver's 30 s.
    await session.call("POST", "/timeouts", { script: 120_000 });
    return {
      session,
      home,
      env,
      launchedAt,
      driver,
      async stop() {
        await session.delete().catch(() => undefined);
        await stopDriver();
      },
    };
  } catch (e) {
    await stopDriver();
    throw e;
  }
}
