// A stand-in for the desktop shell in tests: the script message handler and
// the velmora scheme, over an in-memory file table.
import { deliver } from "../host/shell";

export type Handler = (args: any) => unknown;

export interface FakeHost {
  files: Map<string, Uint8Array>;
  calls: { cmd: string; args: any }[];
  commands: Record<string, Handler>;
  engine: Record<string, Handler>;
  text(path: string): string | undefined;
  put(path: string, text: string | Uint8Array): void;
  emit(name: string, payload: unknown): void;
  uninstall(): void;
}

export function installFakeHost(): FakeHost {
  const files = new Map<string, Uint8Array>();
  const calls: { cmd: string; args: any }[] = [];
  const notFound = (p: string) => `${p}: No such file or directory (os error 2)`;
  const host: FakeHost = {
    files,
    calls,
    engine: {},
    commands: {
      file_exists: (a) => files.has(a.path),
      make_dir: () => null,
      default_paths: () => ({ home: "/home/u", libRoots: [], platform: "linux" }),
      take_pending_opens: () => [],
      agent_status: () => 0,
      agent_reply: () => null,
      "plugin:window|set_title": () => null,
      "plugin:window|destroy": () => null,
      "plugin:path|resolve_directory": (a) => `/home/u/.config/org.ostrel.velmora/${a.path}`,
      delete_sim_outputs: () => [],
      engine: (a) => {
        const h = host.engine[a.cmd];
        if (!h) throw new Error(`unknown engine command ${a.cmd}`);
        return h(a.args);
      },
    },
    text: (p) => (files.has(p) ? new TextDecoder().decode(files.get(p)) : undefined),
    put: (p, t) => void files.set(p, typeof t === "string" ? new TextEncoder().encode(t) : t),
    emit: (name, payload) => deliver(name, payload),
    uninstall() {
      delete (window as any).webkit;
      globalThis.fetch = savedFetch;
    },
  };
  const run = async (cmd: string, args: any) => {
    calls.push({ cmd, args });
    const h = host.commands[cmd];
    if (!h) throw new Error(`unknown command ${cmd}`);
    return h(args);
  };
  (window as any).webkit = {
    messageHandlers: {
      velmora: {
        postMessage: async (msg: { cmd: string; args: any }) => {
          if (["read_file", "wave_open", "wave_live", "wave_open_lazy", "wave_column"].includes(msg.cmd)) {
            throw "this command answers with bytes: call it through the velmora scheme";
          }
          try {
            return await run(msg.cmd, msg.args);
          } catch (e) {
            // The shell rejects with the bare error text.
            throw e instanceof Error ? e.message : e;
          }
        },
      },
    },
  };
  const savedFetch = globalThis.fetch;
  globalThis.fetch = (async (url: string, init: RequestInit) => {
    const name = String(url).replace("velmora://localhost/__cmd/", "");
    const headers = new Headers(init.headers);
    try {
      if (name === "write_file") {
        const path = decodeURIComponent(headers.get("x-path") ?? "");
        calls.push({ cmd: name, args: { path } });
        if (host.commands.write_file) await host.commands.write_file({ path, body: init.body });
        files.set(path, new Uint8Array(init.body as Uint8Array));
        return new Response("null", { status: 200 });
      }
      const args = JSON.parse(String(init.body));
      if (name === "read_file") {
        calls.push({ cmd: name, args });
        if (host.commands.read_file) return new Response((await host.commands.read_file(args)) as BodyInit, { status: 200 });
        const bytes = files.get(args.path);
        if (!bytes) return new Response(notFound(args.path), { status: 500 });
        return new Response(bytes as unknown as BodyInit, { status: 200 });
      }
      const out = await run(name, args);
      // The shell answers JSON commands sent through the scheme as JSON text.
      if (name === "engine") return new Response(JSON.stringify(out ?? null), { status: 200, headers: { "content-type": "application/json" } });
      return new Response(out as BodyInit, { status: 200 });
    } catch (e) {
      return new Response(e instanceof Error ? e.message : String(e), { status: 500 });
    }
  }) as typeof fetch;
  return host;
}
