// The page's side of the shell: JSON calls through the script-message
// handler, raw bodies through the velmora scheme, and the one entry through
// which the program sends events to this window.

type Listener = (payload: unknown) => unknown;

declare global {
  interface Window {
    webkit?: { messageHandlers: { velmora: { postMessage(message: unknown): Promise<unknown> } } };
    __velmoraEvent?: (event: string, payload: unknown) => unknown;
  }
}

const listeners = new Map<string, Set<Listener>>();

export function invoke<T = unknown>(cmd: string, args: Record<string, unknown> = {}): Promise<T> {
  const handler = window.webkit?.messageHandlers.velmora;
  if (!handler) return Promise.reject(new Error("not running inside Velmora"));
  return handler.postMessage({ cmd, args }) as Promise<T>;
}

// A command whose arguments or answer are bytes. JSON arguments are sent
// with their content type; the answer is JSON or an ArrayBuffer by its type.
export async function invokeRaw(
  cmd: string,
  body: BodyInit,
  headers: Record<string, string> = {},
): Promise<unknown> {
  const res = await fetch(`velmora://localhost/__cmd/${cmd}`, { method: "POST", body, headers });
  if (!res.ok) throw new Error(await res.text());
  const type = res.headers.get("content-type") ?? "";
  return type.startsWith("application/json") ? res.json() : res.arrayBuffer();
}

export function listen(event: string, fn: Listener): () => void {
  let set = listeners.get(event);
  if (!set) listeners.set(event, (set = new Set()));
  set.add(fn);
  return () => set!.delete(fn);
}

// Every listener of the event runs. The answer is true when one of them
// answered true (or a promise of true): the program reads it for the close
// request, where true keeps the window open.
export function dispatch(event: string, payload: unknown): boolean | Promise<boolean> {
  const results: unknown[] = [];
  for (const fn of listeners.get(event) ?? []) {
    try {
      results.push(fn(payload));
    } catch (e) {
      console.error(e);
    }
  }
  if (results.some((r) => r instanceof Promise)) {
    return Promise.all(results.map((r) => Promise.resolve(r).catch(() => false))).then((rs) =>
      rs.some((r) => r === true),
    );
  }
  return results.some((r) => r === true);
}

window.__velmoraEvent = dispatch;
