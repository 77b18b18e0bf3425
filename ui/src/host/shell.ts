// The page's only road to the program: JSON commands through the script
// message handler, byte commands through the velmora scheme, and events that
// the shell delivers by calling window.__velmoraEvent.

export interface ShellGlobal {
  webkit?: { messageHandlers?: { velmora?: { postMessage(msg: unknown): Promise<unknown> } } };
  __velmoraEvent?: (name: string, payload: unknown) => unknown;
}

const BYTE_COMMANDS = new Set(["read_file", "wave_open", "wave_live", "wave_open_lazy", "wave_column", "wave_live_take"]);
// Engine commands whose arguments or answers are whole documents (many
// megabytes for a large sheet) go through the scheme as JSON text: a script
// message turns them into script objects item by item in both processes,
// which for a large schematic held the page for seconds. They answer at
// once; commands that may wait long (a run) stay script messages, so they
// never hold the scheme's requests.
const DOCUMENT_COMMANDS = new Set([
  "schematic_open",
  "schematic_parse",
  "schematic_save",
  "schematic_text",
  "schematic_nets",
  "schematic_netlist",
  "symbol_read",
  "symbol_parse",
  "symbol_save",
  "symbol_text",
]);

function win(): ShellGlobal {
  return window as unknown as ShellGlobal;
}

/** True when the page runs inside the desktop program. */
export function inDesktop(): boolean {
  return !!win().webkit?.messageHandlers?.velmora;
}

function errorText(e: unknown): Error {
  if (e instanceof Error) return e;
  return new Error(typeof e === "string" ? e : String(e));
}

/** A JSON command; rejects with the command's error text unchanged. */
export async function invoke<T = unknown>(cmd: string, args: Record<string, unknown> = {}): Promise<T> {
  if (BYTE_COMMANDS.has(cmd)) {
    return (await invokeBytes(cmd, args)) as unknown as T;
  }
  if (cmd === "engine" && DOCUMENT_COMMANDS.has(String(args.cmd)) && inDesktop()) {
    const res = await scheme(cmd, JSON.stringify(args), { "content-type": "application/json" });
    return (await res.json()) as T;
  }
  const handler = win().webkit?.messageHandlers?.velmora;
  if (!handler) throw new Error("the Velmora program is not available");
  try {
    return (await handler.postMessage({ cmd, args })) as T;
  } catch (e) {
    throw errorText(e);
  }
}

async function scheme(cmd: string, body: BodyInit, headers: Record<string, string>): Promise<Response> {
  const res = await fetch(`velmora://localhost/__cmd/${cmd}`, { method: "POST", headers, body });
  if (res.status !== 200) throw new Error(await res.text());
  return res;
}

/** A command that answers with bytes. */
export async function invokeBytes(cmd: string, args: Record<string, unknown>): Promise<Uint8Array> {
  const res = await scheme(cmd, JSON.stringify(args), { "content-type": "application/json" });
  return new Uint8Array(await res.arrayBuffer());
}

/** write_file: the bytes as the body, the path in the x-path header. */
export async function writeBytes(path: string, bytes: Uint8Array): Promise<void> {
  await scheme("write_file", bytes as unknown as BodyInit, {
    "content-type": "application/octet-stream",
    "x-path": encodeURIComponent(path),
  });
}

type Listener = (payload: unknown) => unknown;
const listeners = new Map<string, Set<Listener>>();

/** Subscribes to a shell event; returns the remover. */
export function listen(name: string, fn: Listener): () => void {
  let set = listeners.get(name);
  if (!set) listeners.set(name, (set = new Set()));
  set.add(fn);
  return () => void listeners.get(name)?.delete(fn);
}

/**
 * Delivers an event to its listeners; a throwing listener does not stop the
 * others. The answer is true when a listener answered true (close-requested
 * holds the close that way).
 */
export function deliver(name: string, payload: unknown): boolean | undefined {
  let answer: boolean | undefined;
  for (const fn of [...(listeners.get(name) ?? [])]) {
    try {
      if (fn(payload) === true) answer = true;
    } catch (e) {
      console.error(`event ${name} failed`, e);
    }
  }
  return answer;
}

/** Defines window.__velmoraEvent once. */
export function installEventEntry(): void {
  const w = win();
  if (!w.__velmoraEvent) w.__velmoraEvent = deliver;
}
